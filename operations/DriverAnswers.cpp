/*
 * Maps a driver name, and for maintenance also the command, to the callback that receives the
 * answer. Names are compared as exact texts in a fixed order, and each function ends in a
 * fallback, so any name, even an empty one, gets an answer.
 */
#include "operations/DriverAnswers.h"

namespace nk {

DriverAnswer LoginAnswer(const std::string& driver)
{
    if (driver == "SDM705")
        return DriverAnswer::SDM705Login;
    if (driver == "TKR61VV")
        return DriverAnswer::TKR61VVLogin;
    if (driver == "ICatchDvr")
        return DriverAnswer::ICatchDvrLogin;
    return DriverAnswer::ValueIPLogin;
}

DriverAnswer MaintenanceAnswer(MaintenanceCommand command, const std::string& driver)
{
    // The driver checks come before the command check, so an Export to "SDM705" or "DVR" still
    // gets that driver's reboot answer.
    if (driver == "SDM705")
        return DriverAnswer::SDM705Reboot;
    if (driver == "TKR61VV")
        return DriverAnswer::TKR61VVReboot;
    if (driver == "DVR")
        return DriverAnswer::ZTDVRRebootProgress;
    if (driver == "ZTIPCam")
        return DriverAnswer::ZTIPCamRebootProgress;
    if (command == MaintenanceCommand::Export)
        return DriverAnswer::ValueIPSaveConfig;
    return DriverAnswer::ValueIPRebootProgress;
}

DriverAnswer SetIPAnswer(const std::string& driver)
{
    if (driver == "SDM705")
        return DriverAnswer::SDM705SetIP;
    if (driver == "TKR61VV")
        return DriverAnswer::TKR61VVSetIP;
    if (driver == "ValueIP")
        return DriverAnswer::ValueIPSetIP;
    // This fallback also covers "ICatchDvr" and any unknown or empty name.
    return DriverAnswer::ICatchDvrSetIP;
}

}  // namespace nk

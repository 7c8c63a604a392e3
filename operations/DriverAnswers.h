// Where a per-family driver's answer goes: the driver's name and the command
// choose one of the window's named driver callbacks, each of which hands the
// answer on as its {driver kind, operation} result.
#pragma once

#include <string>

#include "operations/MaintenanceRules.h"

namespace nk {

// One entry per named driver callback.
enum class DriverAnswer {
    SDM705SetIP,
    TKR61VVSetIP,
    ValueIPSetIP,
    ICatchDvrSetIP,
    SDM705Login,
    TKR61VVLogin,
    ValueIPLogin,
    ICatchDvrLogin,
    SDM705Reboot,
    TKR61VVReboot,
    ValueIPSaveConfig,
    ZTIPCamRebootProgress,
    ZTDVRRebootProgress,
    ValueIPRebootProgress,
};

// A login's answer: the SDM705, TKR61VV and iCatch recorder drivers have
// their own; every other driver answers as ValueIP does.
DriverAnswer LoginAnswer(const std::string& driver);
// A maintenance command's answer: the SDM705 and TKR61VV reboots, the
// recorder's and IP camera's reboot waits; otherwise ValueIP's export or its
// reboot wait.
DriverAnswer MaintenanceAnswer(MaintenanceCommand command, const std::string& driver);
// An address change's answer: SDM705, TKR61VV and ValueIP have their own;
// every other driver answers as the iCatch recorder does.
DriverAnswer SetIPAnswer(const std::string& driver);

}  // namespace nk

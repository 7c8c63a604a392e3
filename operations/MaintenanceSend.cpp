/*
 * Carries one maintenance command to one device by either of two roads. SendMaintenanceByDriver
 * hands the command to the driver dispatcher with a key, and the callback receives the answer
 * later. SendMaintenanceJob instead builds a one-device address map, starts a controller job and
 * returns the job's code at once. Both read the same plan and target: the plan picks the driver,
 * the key form and the category, and for an import it decides whether file bytes or the file's
 * name are sent.
 */
#include "operations/MaintenanceSend.h"

#include <utility>

#include "core/FileBuffer.h"
#include "drivers/FwInfo.h"
#include "operations/CtrlerFacade.h"

namespace nk {

void SendMaintenanceByDriver(HttpCtrl& main, MaintenanceCommand command, const MaintenancePlan& plan,
                             const MaintenanceTarget& target, HttpCtrlCallback callback)
{
    // With fwInfoKey set, the key is a record built from the target's host, MAC, path and account,
    // with an empty fourth field; without it, the MAC alone keys the operation.
    const std::string key = plan.fwInfoKey
                                ? make_fw_info(target.host, target.mac, target.path, "", target.user, target.password)
                                : target.mac;
    switch (command) {
    case MaintenanceCommand::Export:
        main.SaveConfigulation(plan.driver, key, target.host, target.user, target.password, std::move(callback));
        break;
    case MaintenanceCommand::Import:
        main.LoadConfigulation(plan.driver, key, target.host, target.user, target.password, std::move(callback));
        break;
    case MaintenanceCommand::LoadDefault:
        main.LoadDefault(plan.driver, key, target.host, target.user, target.password, std::move(callback));
        break;
    case MaintenanceCommand::Reboot:
        main.Reboot(plan.driver, key, target.host, target.user, target.password, std::move(callback));
        break;
    }
}

int SendMaintenanceJob(CtrlerFacade& ctrler, MaintenanceCommand command, const MaintenancePlan& plan,
                       const MaintenanceTarget& target, const IBuffer* content, int importOption,
                       std::int32_t timeoutMs)
{
    // The controller's config jobs take a MAC-to-host map; here it holds only the target, as {mac:
    // host}.
    DeviceAddressMap devices;
    devices[target.mac] = target.host;
    switch (command) {
    case MaintenanceCommand::Export:
        return ctrler.SaveConfig(devices, target.user, target.password, plan.category, timeoutMs);
    case MaintenanceCommand::Import: {
        if (plan.content == ImportContent::FileBytes)
            return ctrler.LoadConfig(devices, target.user, target.password, plan.category, content, importOption,
                                     timeoutMs);
        // When the plan does not send file bytes, the file's name is put in a local buffer and
        // passed as the content, with import option 0. The buffer lives only for this call.
        CFileWriter named;
        named.SetData(target.path.data(), static_cast<std::int32_t>(target.path.size()));
        return ctrler.LoadConfig(devices, target.user, target.password, plan.category, &named, 0, timeoutMs);
    }
    case MaintenanceCommand::LoadDefault:
        return ctrler.SingleLoadDefault(target.mac, target.host, target.user, target.password, plan.category,
                                        timeoutMs);
    case MaintenanceCommand::Reboot:
        return ctrler.SingleReboot(target.mac, target.host, target.user, target.password, plan.category, timeoutMs);
    }
    // Reached only by a command value outside the four cases; it returns the same -1 as any other
    // refusal.
    return -1;
}

}  // namespace nk

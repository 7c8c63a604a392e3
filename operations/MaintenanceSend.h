// How a planned maintenance command (export, import, factory default,
// reboot) reaches a row's device: an operation of the "main" driver
// dispatcher, or a job of the controller that carries the row's one device.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/HttpCtrl.h"
#include "drivers/IHttpCtrl.h"
#include "operations/MaintenanceRules.h"

class IBuffer;

namespace nk {

class CtrlerFacade;

// The device a command goes to, with the row's account (UTF-8).
struct MaintenanceTarget {
    std::string mac;
    std::string user;
    std::string password;
    // The address the plan chose (see JobHostAddressIpv6).
    std::string host;
    // The configuration file's name (an import), in UTF-8.
    std::string path;
};

// A Driver road: the command's operation on `main` for the plan's driver,
// keyed by an FWInfo record when the plan asks for one, else by the MAC.
void SendMaintenanceByDriver(HttpCtrl& main, MaintenanceCommand command, const MaintenancePlan& plan,
                             const MaintenanceTarget& target, HttpCtrlCallback callback);

// A Job road: the controller's job for the command. An import sends
// `content`'s bytes with `importOption`, or the file's name with no option,
// as the plan says; the other commands take no content. 0 when the
// controller took the job, kSameJobOnItsWay when it did not because the
// device's same job is still on its way, -1 when it did not for another
// reason (see CtrlerFacade).
int SendMaintenanceJob(CtrlerFacade& ctrler, MaintenanceCommand command, const MaintenancePlan& plan,
                       const MaintenanceTarget& target, const IBuffer* content, int importOption,
                       std::int32_t timeoutMs);

}  // namespace nk

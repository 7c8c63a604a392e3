#include "operations/MaintenanceRules.h"

#include "operations/CommandRules.h"
#include "access/HttpCommand.h"

namespace nk {

namespace {

// The port of an "address:port" text (after its last ":"); "" when none.
std::string PortOf(const std::string& hostAndPort)
{
    const std::size_t colon = hostAndPort.rfind(':');
    return colon == std::string::npos ? std::string() : hostAndPort.substr(colon + 1);
}

}  // namespace

std::string JobHostAddress(const JobHostCells& cells)
{
    if (cells.ipAddrEdited || cells.portEdited)
        return cells.oldIpAddr;
    return cells.ipAddr + ":" + cells.port;
}

std::string JobHostAddressIpv6(const JobHostCells& cells, bool useIpv6, int ipv6Interface)
{
    if (useIpv6 && cells.ipv6Addr != "N/A") {
        const std::string port = cells.portEdited ? PortOf(cells.oldIpAddr) : cells.port;
        std::string host;
        if (MakeIpv6HostAddress(cells.ipv6Addr, ipv6Interface, port, host))
            return host;
    }
    return JobHostAddress(cells);
}

// ---------------------------------------------------------------------------
// Export, import, factory default and reboot

namespace {

const char kAfreeyName[] = "Afreey";
const char kDynaColorName[] = "DynaColor";
const char kValueIPName[] = "ValueIP";

// The job category of the families whose commands all run as jobs of their
// own; -1 for every other protocol.
int JobFamilyCategory(const std::string& protocol)
{
    if (protocol == kAfreeyName)
        return CATEGORY_AFREEYIPCAM;
    if (protocol == kDynaColorName)
        return CATEGORY_DYNACOLORIPCAM;
    return -1;
}

MaintenancePlan JobPlan(int category)
{
    MaintenancePlan plan;
    plan.road = MaintenanceRoad::Job;
    plan.category = category;
    return plan;
}

MaintenancePlan DriverPlan(const std::string& driver, bool fwInfoKey)
{
    MaintenancePlan plan;
    plan.road = MaintenanceRoad::Driver;
    plan.driver = driver;
    // Only the maker's own drivers take an FWInfo key, and only they reach a
    // device by its IPv6 address.
    plan.fwInfoKey = fwInfoKey;
    plan.ipv6 = fwInfoKey;
    return plan;
}

MaintenancePlan PlanExport(const MaintenanceRow& row)
{
    if (row.protocol == kValueIPName)
        return DriverPlan(kValueIPName, false);
    const int family = JobFamilyCategory(row.protocol);
    const int category = family >= 0 ? family : CategoryIndex(row.category);
    // A category the jobs do not know selects no request: never sent.
    MaintenancePlan plan;
    plan.road = category < 0 ? MaintenanceRoad::Refused : MaintenanceRoad::Job;
    plan.category = category;
    plan.ipv6 = true;
    return plan;
}

MaintenancePlan PlanImport(const MaintenanceRow& row)
{
    MaintenancePlan plan;
    if (row.locked)
        return plan;
    // No import road reaches the iCatch recorders.
    if (IsICatchProtocol(row.protocol)) {
        plan.road = MaintenanceRoad::Refused;
        return plan;
    }
    if (const int family = JobFamilyCategory(row.protocol); family >= 0) {
        plan = JobPlan(family);
        plan.content = ImportContent::Path;
    } else if (row.protocol == kValueIPName) {
        // The driver reads the file named in its FWInfo key.
        plan = DriverPlan(kValueIPName, true);
    } else {
        plan = JobPlan(CATEGORY_IPCAM);
        plan.content = ImportContent::FileBytes;
        plan.importOptions = true;
    }
    // Every import road reaches the device by its IPv6 address when it can.
    plan.ipv6 = true;
    return plan;
}

MaintenancePlan PlanLoadDefault(const MaintenanceRow& row)
{
    if (!row.checked || row.locked)
        return MaintenancePlan();
    if (const int family = JobFamilyCategory(row.protocol); family >= 0)
        return JobPlan(family);
    if (row.protocol == kValueIPName)
        return DriverPlan(kValueIPName, false);
    return DriverPlan("ZTIPCam", true);
}

MaintenancePlan PlanReboot(const MaintenanceRow& row)
{
    if (!row.checked || row.locked)
        return MaintenancePlan();
    if (const int family = JobFamilyCategory(row.protocol); family >= 0)
        return JobPlan(family);
    for (const char* driver : {"SDM705", "TKR61VV", kValueIPName}) {
        if (row.protocol == driver)
            return DriverPlan(driver, false);
    }
    // The recorders are told apart by the driver kind their record named.
    return DriverPlan(row.kind == "DVR" ? "DVR" : "ZTIPCam", true);
}

}  // namespace

MaintenancePlan PlanMaintenance(MaintenanceCommand command, const MaintenanceRow& row)
{
    switch (command) {
    case MaintenanceCommand::Export: return PlanExport(row);
    case MaintenanceCommand::Import: return PlanImport(row);
    case MaintenanceCommand::LoadDefault: return PlanLoadDefault(row);
    case MaintenanceCommand::Reboot: return PlanReboot(row);
    }
    return MaintenancePlan();
}

int ImportOptionBits(bool excludeVideo, bool excludeNetwork, bool excludeUser)
{
    return (excludeVideo ? 1 : 0) | (excludeNetwork ? 2 : 0) | (excludeUser ? 4 : 0);
}

}  // namespace nk

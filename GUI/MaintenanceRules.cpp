#include "GUI/MaintenanceRules.h"

#include "GUI/MainFrameRules.h"
#include "access/HttpCommand.h"

namespace nk {

namespace {

// The port of an "address:port" text (after its last ":"); "" when none.
wxString PortOf(const wxString& hostAndPort)
{
    const int colon = hostAndPort.Find(':', true);
    return colon == wxNOT_FOUND ? wxString() : hostAndPort.Mid(static_cast<size_t>(colon) + 1);
}

}  // namespace

std::string JobHostAddress(const JobHostCells& cells)
{
    if (cells.ipAddrEdited || cells.portEdited)
        return cells.oldIpAddr.utf8_string();
    return (cells.ipAddr + ":" + cells.port).utf8_string();
}

std::string JobHostAddressIpv6(const JobHostCells& cells, bool useIpv6, int ipv6Interface)
{
    if (useIpv6 && cells.ipv6Addr != "N/A") {
        const wxString port = cells.portEdited ? PortOf(cells.oldIpAddr) : cells.port;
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
int JobFamilyCategory(const wxString& protocol)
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
    plan.road = MaintenanceRoad::kJob;
    plan.category = category;
    return plan;
}

MaintenancePlan DriverPlan(const std::string& driver, bool fwInfoKey)
{
    MaintenancePlan plan;
    plan.road = MaintenanceRoad::kDriver;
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
    plan.road = category < 0 ? MaintenanceRoad::kRefused : MaintenanceRoad::kJob;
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
        plan.road = MaintenanceRoad::kRefused;
        return plan;
    }
    if (const int family = JobFamilyCategory(row.protocol); family >= 0) {
        plan = JobPlan(family);
        plan.content = ImportContent::kPath;
    } else if (row.protocol == kValueIPName) {
        // The driver reads the file named in its FWInfo key.
        plan = DriverPlan(kValueIPName, true);
    } else {
        plan = JobPlan(CATEGORY_IPCAM);
        plan.content = ImportContent::kFileBytes;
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
    case MaintenanceCommand::kExport: return PlanExport(row);
    case MaintenanceCommand::kImport: return PlanImport(row);
    case MaintenanceCommand::kLoadDefault: return PlanLoadDefault(row);
    case MaintenanceCommand::kReboot: return PlanReboot(row);
    }
    return MaintenancePlan();
}

int ImportOptionBits(bool excludeVideo, bool excludeNetwork, bool excludeUser)
{
    return (excludeVideo ? 1 : 0) | (excludeNetwork ? 2 : 0) | (excludeUser ? 4 : 0);
}

}  // namespace nk

// Rules shared by the maintenance commands (firmware, configuration export
// and import, factory default, reboot) that need no window: the address a
// device's job is sent to, and the road each export, import, factory default
// and reboot plans for a row.
#pragma once

#include <string>

namespace nk {

// The cells of a row that choose where a maintenance job goes, in UTF-8.
struct JobHostCells {
    std::string ipAddr;     // IPADDR
    std::string port;       // PORT
    std::string oldIpAddr;  // OLDIPADDR: "address:port" as the device was listed
    std::string ipv6Addr;   // IPV6ADDR, "N/A" when the device has none
    // IPADDR or PORT carries an edit not yet applied (edited colour).
    bool ipAddrEdited = false;
    bool portEdited = false;
};

// IPADDR ":" PORT; OLDIPADDR while either cell carries an unapplied edit, so
// the account never goes to whatever owns a typed address.
std::string JobHostAddress(const JobHostCells& cells);

// The address by the IPv6 rule: with `useIpv6` and an IPv6 address in the
// row, "[" IPV6ADDR "%25" interface "]:" port, the port being PORT, or the
// one of OLDIPADDR while PORT carries an unapplied edit; otherwise
// JobHostAddress.
std::string JobHostAddressIpv6(const JobHostCells& cells, bool useIpv6, int ipv6Interface);

// ---- export, import, factory default and reboot --------------------------

enum class MaintenanceCommand { Export, Import, LoadDefault, Reboot };

enum class MaintenanceRoad {
    PassedOver,  // locked or no longer checked: nothing sent, the row keeps its text
    Refused,     // no road for the row: nothing sent, the row reads "Fail"
    Job,         // a job of the controller with `category`
    Driver,      // an operation of the "main" dispatcher for `driver`
};

// What an import job carries.
enum class ImportContent {
    None,       // no import job
    Path,       // the file's path text: the job sends the named file
    FileBytes,  // the file's bytes
};

// The cells and states of a checked row that decide its road, in UTF-8.
struct MaintenanceRow {
    std::string protocol;  // PROTOCOL cell
    std::string kind;      // driver kind remembered for the MAC
    std::string category;  // CATEGORY cell
    bool checked = true;
    bool locked = false;
};

struct MaintenancePlan {
    MaintenanceRoad road = MaintenanceRoad::PassedOver;
    // Driver road: the driver's protocol name.
    std::string driver;
    // Job road: the job category.
    int category = -1;
    // The device's IPv6 address is used when it has one and IPv6 is on.
    bool ipv6 = false;
    // The driver's key is an FWInfo record of the device; otherwise its MAC.
    bool fwInfoKey = false;
    // Import: the option bits apply (only the maker's cameras take them).
    bool importOptions = false;
    ImportContent content = ImportContent::None;
};

// How `command` handles one row. Export takes every checked row (locked ones
// too) and refuses one whose job category is unknown; import passes over
// locked rows and refuses iCatch rows; factory default and reboot pass over
// rows that are no longer checked or are locked.
MaintenancePlan PlanMaintenance(MaintenanceCommand command, const MaintenanceRow& row);

// Option bits of an import job: 1 leaves the video settings out, 2 the
// network settings, 4 the user accounts.
int ImportOptionBits(bool excludeVideo, bool excludeNetwork, bool excludeUser);

}  // namespace nk

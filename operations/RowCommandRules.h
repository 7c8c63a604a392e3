// The rules of the main window's row commands that need no window: the
// character rule a batch name must pass, the address and port series of the
// batch commands, the road a login takes, and the address a device's web
// page is opened on. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace nk {

// What the batch name's character rule looks at in one row.
struct NameRowKind {
    std::string protocol;  // PROTOCOL cell
    std::string encoding;  // NAMEENCTYPE cell
};

// The rule mode of BatchNameDlg for the checked unlocked rows in row order:
// 1 only rows of other protocols, all with a UTF-8 name; 2 some of them with
// an ASCII name; 3 only Afreey rows; 4 Afreey rows mixed with others; 0 when
// there is no row.
int BatchNameRuleMode(const std::vector<NameRowKind>& rows);

// The addresses of a series over rows whose MASK cells are `masks` (one per
// row, in row order), starting at `start` (four decimal numbers 0..255 joined
// by "."), the fourth number counting up by one per row. False (nothing in
// `addresses`) when the start is no such address, when the series would pass
// .255 (the fourth number never wraps and never carries into the third), or
// when a row's address is none a device can take with that row's mask
// (IsDeviceAddressText): a series that ends on its subnet's broadcast
// address is refused like one that passes .255.
bool BatchIpSeries(const std::string& start, const std::vector<std::string>& masks,
                   std::vector<std::string>& addresses);

// What Change Port writes over `count` rows.
struct BatchPortPlan {
    // False: the typed text is no port; nothing is written.
    bool valid = false;
    // One stored port text per row that is written, in row order.
    std::vector<std::string> ports;
    // Counting up ran past 65535 before every row had its port: the rows
    // after the last one written keep theirs.
    bool overflow = false;
};

// The typed text goes through the program's port rule (stored without leading
// zeros). With `increase` the rows get the port, port + 1, ...; without it
// every row gets the same port.
BatchPortPlan MakeBatchPortPlan(const std::string& text, bool increase, int count);

// How a login reaches a device of that PROTOCOL text.
enum class LoginRoad {
    Afreey,     // the controller's Afreey login jobs
    DynaColor,  // the controller's DynaColor login job
    Driver,     // a driver of the main dispatcher (LoginDriverName)
    Broadcast,  // the maker's broadcast login
};
LoginRoad ChooseLoginRoad(const std::string& protocol);
// The dispatcher's driver name for a Driver road ("ICatchDvr" for both iCatch
// texts); empty for the other roads.
std::string LoginDriverName(const std::string& protocol);
// A maker's device whose information the recorder query fills before the
// broadcast login when it is on a local subnet: a recorder, neither a camera
// nor a VQD.
bool WantsDvrInfoQuery(const std::string& category, const std::string& model);

// The cells a device's web address is made of.
struct WebHostCells {
    std::string ipAddress;    // IPADDR
    std::string port;         // PORT
    std::string ipv6Address;  // IPV6ADDR, "N/A" when the device has none
};

// The host ("address:port") a device's web page is opened on. With
// `preferIpv6` and an IPv6 cell other than "N/A" it is the bracketed IPv6
// form with the interface as zone ("[fe80::1%253]:80"); otherwise the IPv4
// address. False (host untouched) when the address chosen is no IP literal
// of its family or the port is not 1..65535 in digits.
bool MakeWebHost(const WebHostCells& cells, bool preferIpv6, int ipv6Interface, std::string& host);

// The page opened on a device: the factory page in factory mode, the start
// page otherwise.
std::string WebPage(bool factoryMode);

}  // namespace nk

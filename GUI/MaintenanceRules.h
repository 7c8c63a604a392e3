// Rules shared by the maintenance commands (firmware, configuration export
// and import, factory default, reboot) that need no window: the address a
// device's job is sent to.
#pragma once

#include <string>

#include <wx/string.h>

namespace nk {

// The cells of a row that choose where a maintenance job goes.
struct JobHostCells {
    wxString ipAddr;     // IPADDR
    wxString port;       // PORT
    wxString oldIpAddr;  // OLDIPADDR: "address:port" as the device was listed
    wxString ipv6Addr;   // IPV6ADDR, "N/A" when the device has none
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

}  // namespace nk

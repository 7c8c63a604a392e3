#include "GUI/MaintenanceRules.h"

#include "GUI/MainFrameRules.h"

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

}  // namespace nk

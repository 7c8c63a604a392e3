/*
 * Turns row cells into the decisions the row commands take without a window: a name-rule mode from
 * a table-driven state machine, an IPv4 series that stays within one last octet, a port list that
 * may count up, the login road for a protocol text, and the host and page a device's web address
 * uses.
 */
#include "operations/RowCommandRules.h"

#include <arpa/inet.h>

#include <utility>

#include "operations/CommandRules.h"
#include "operations/DeviceColumns.h"
#include "core/Ipv4Text.h"
#include "core/PortRule.h"

namespace nk {

namespace {

const char kAfreeyProtocol[] = "Afreey";
const char kDynaColorProtocol[] = "DynaColor";
const char kICatchDriver[] = "ICatchDvr";
const char* const kDriverProtocols[] = {"SDM705", "TKR61VV", "ValueIP"};
const char kFactoryPage[] = "generatrando.htm";

bool IsIpv4Literal(const std::string& text)
{
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

int BatchNameRuleMode(const std::vector<NameRowKind>& rows)
{
    // Rows: state, then the next state for an Afreey row, an ASCII-named row
    // of another protocol, any other row.
    static const int kNext[4][3] = {
        {3, 2, 1},
        {4, 2, 1},
        {4, 2, 2},
        {3, 4, 4},
    };
    // State 0 means no row yet; each row's column picks the next state, so Afreey then another row
    // gives 0 -> 3 -> 4.
    int state = 0;
    for (const NameRowKind& row : rows) {
        int column = 2;
        if (row.protocol == kProtocolVendorNames[2])
            column = 0;
        else if (row.encoding == kNameEncodingNames[0])
            column = 1;
        state = kNext[state][column];
        // State 4 has no row in kNext, so the loop must stop here rather than index past the
        // table.
        if (state == 4)
            break;
    }
    return state;
}

bool BatchIpSeries(const std::string& start, const std::vector<std::string>& masks, std::vector<std::string>& addresses)
{
    // Cleared first and filled only at the end, so every false return leaves it empty; empty masks
    // give true with no addresses.
    addresses.clear();
    in_addr parsed{};
    if (inet_pton(AF_INET, start.c_str(), &parsed) != 1)
        return false;
    const std::uint32_t first = ntohl(parsed.s_addr);
    const std::size_t last = first & 0xFF;
    // Start .250 with seven masks needs .256, so it is refused before any text is built.
    if (!masks.empty() && last + masks.size() - 1 > 255)
        return false;
    std::vector<std::string> series;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        series.push_back(Ipv4NumberToText(first + static_cast<std::uint32_t>(i)));
        if (!IsDeviceAddressText(series.back(), masks[i]))
            return false;
    }
    addresses = std::move(series);
    return true;
}

BatchPortPlan MakeBatchPortPlan(const std::string& text, bool increase, int count)
{
    BatchPortPlan plan;
    int port = PortNumberFromText(text);
    if (port == 0)
        return plan;
    plan.valid = true;
    for (int i = 0; i < count; ++i) {
        // Checked before each push: "65534" with increase and count 3 stores 65534 and 65535, then
        // sets overflow; without increase this never fires.
        if (port > kPortNumberMax) {
            plan.overflow = true;
            break;
        }
        plan.ports.push_back(PortNumberText(port));
        if (increase)
            ++port;
    }
    return plan;
}

LoginRoad ChooseLoginRoad(const std::string& protocol)
{
    if (protocol == kAfreeyProtocol)
        return LoginRoad::Afreey;
    if (protocol == kDynaColorProtocol)
        return LoginRoad::DynaColor;
    // Afreey and DynaColor are tested first; any text without a driver name falls to Broadcast.
    return LoginDriverName(protocol).empty() ? LoginRoad::Broadcast : LoginRoad::Driver;
}

std::string LoginDriverName(const std::string& protocol)
{
    if (IsICatchProtocol(protocol))
        return kICatchDriver;
    for (const char* name : kDriverProtocols) {
        if (protocol == name)
            return name;
    }
    return std::string();
}

bool WantsDvrInfoQuery(const std::string& category, const std::string& model)
{
    return category != "IPCAM" && category != "VQD" && model != "VQD";
}

bool MakeWebHost(const WebHostCells& cells, bool preferIpv6, int ipv6Interface, std::string& host)
{
    const int port = PortNumberFromText(cells.port);
    // The port is checked before either family, so a bad port fails even when the IPv6 cell is
    // usable.
    if (port == 0)
        return false;
    if (preferIpv6 && cells.ipv6Address != "N/A")
        return MakeIpv6HostAddress(cells.ipv6Address, ipv6Interface, PortNumberText(port), host);
    if (!IsIpv4Literal(cells.ipAddress))
        return false;
    host = cells.ipAddress + ":" + std::to_string(port);
    return true;
}

std::string WebPage(bool factoryMode) { return factoryMode ? kFactoryPage : std::string(); }

}  // namespace nk

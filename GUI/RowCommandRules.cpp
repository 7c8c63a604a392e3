/*
 * Pure rules the row commands use to turn cells and dialog input into batch fills, a login road, a
 * driver name and a web host. None of them touches the rows; each reads only its arguments and a
 * few fixed protocol names, so the callers decide what to write or send from the results.
 */
#include "GUI/RowCommandRules.h"

#include <arpa/inet.h>

#include "GUI/MainFrameRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/PortRule.h"

namespace nk {

namespace {

const char kAfreeyProtocol[] = "Afreey";
const char kDynaColorProtocol[] = "DynaColor";
const char kICatchDriver[] = "ICatchDvr";
const char* const kDriverProtocols[] = {"SDM705", "TKR61VV", "ValueIP"};
const char kFactoryPage[] = "generatrando.htm";

// inet_pton returns 1 only for a well-formed dotted IPv4 text; host names and IPv6 texts fail.
bool IsIpv4Literal(const std::string& text)
{
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

// Walks a state table over the rows and stops early at state 4, which no row can leave. Example: a
// first row in column 2 moves state 0 to 1, and a next row in column 0 moves 1 to 4 and ends the
// walk.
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
    int state = 0;
    for (const NameRowKind& row : rows) {
        int column = 2;
        // Column 0 is the protocol at ProtocolVendorNames[2], whatever its encoding; the encoding
        // decides only for other protocols.
        if (row.protocol == ProtocolVendorNames[2])
            column = 0;
        else if (row.encoding == NameEncodingNames[0])
            column = 1;
        state = kNext[state][column];
        if (state == 4)
            break;
    }
    return state;
}

bool BatchIpSeries(const wxString& start, int count, std::vector<wxString>& addresses)
{
    // Cleared first, so a refused series leaves no addresses behind.
    addresses.clear();
    const std::string text = start.utf8_string();
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    const std::uint32_t first = ntohl(parsed.s_addr);
    const int last = static_cast<int>(first & 0xFF);
    // Only the last octet counts up, so the series may not pass .255. Example: from x.x.x.250, six
    // addresses end at .255 and pass; seven would reach 256 and are refused. A count of zero or
    // less gives an empty series and true.
    if (count > 0 && last + count - 1 > 255)
        return false;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t address = first + static_cast<std::uint32_t>(i);
        addresses.push_back(wxString::Format("%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                                             (address >> 8) & 0xFF, address & 0xFF));
    }
    return true;
}

BatchPortPlan MakeBatchPortPlan(const wxString& text, bool increase, int count)
{
    BatchPortPlan plan;
    int port = PortNumberFromText(text);
    // A port text that PortNumberFromText turns into 0 is unusable: the plan stays invalid and
    // empty.
    if (port == 0)
        return plan;
    plan.valid = true;
    for (int i = 0; i < count; ++i) {
        // Counting up may pass kPortNumberMax; the plan then stops short and flags overflow.
        // Example: starting one below the maximum with three rows gives two ports, then overflow.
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

LoginRoad ChooseLoginRoad(const wxString& protocol)
{
    if (protocol == kAfreeyProtocol)
        return LoginRoad::Afreey;
    if (protocol == kDynaColorProtocol)
        return LoginRoad::DynaColor;
    // The two vendor protocols go through the controller; a protocol with a driver goes through
    // it, and any other falls back to the broadcast login.
    return LoginDriverName(protocol).empty() ? LoginRoad::Broadcast : LoginRoad::Driver;
}

std::string LoginDriverName(const wxString& protocol)
{
    if (IsICatchProtocol(protocol))
        return kICatchDriver;
    // A listed protocol is its own driver name; the ICatch protocols all share one driver.
    for (const char* name : kDriverProtocols) {
        if (protocol == name)
            return name;
    }
    return std::string();
}

bool WantsDvrInfoQuery(const wxString& category, const wxString& model)
{
    // Recorder information is asked for neither of a VQD model nor of an IPCAM or VQD category.
    return category != "IPCAM" && category != "VQD" && model != "VQD";
}

bool MakeWebHost(const WebHostCells& cells, bool preferIpv6, int ipv6Interface, std::string& host)
{
    const int port = PortNumberFromText(cells.port);
    if (port == 0)
        return false;
    // The IPv6 cell is used only when preferred and not "N/A"; otherwise the IPv4 address must be
    // a literal.
    if (preferIpv6 && cells.ipv6Address != "N/A")
        return MakeIpv6HostAddress(cells.ipv6Address, ipv6Interface, PortNumberText(port), host);
    const std::string address = cells.ipAddress.utf8_string();
    if (!IsIpv4Literal(address))
        return false;
    // On failure `host` is left as it was; on success it is "address:port".
    host = address + ":" + std::to_string(port);
    return true;
}

// Outside factory mode the page is empty, the device's default.
std::string WebPage(bool factoryMode) { return factoryMode ? kFactoryPage : std::string(); }

}  // namespace nk

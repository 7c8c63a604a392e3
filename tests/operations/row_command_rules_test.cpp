// The row commands' rules without a display: the batch name's character rule
// mode, the address and port series, the road of a login and the address a
// device's web page is opened on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/RowCommandRules.h"

namespace {

using namespace nk;

// One table row: the kinds of the unlocked rows in order and the mode BatchNameRuleMode must
// return for them.
struct NameModeCase {
    const char* what;
    std::vector<NameRowKind> rows;
    int mode;
};

// The table fixes the modes. 0 is for no rows, 1 when every row is UTF8 and none is Afreey, and 2
// when any row is ASCII and none is Afreey. 3 is for Afreey rows only, whatever their encoding,
// and 4 when Afreey is mixed with other protocols in any order. The protocol text is compared with
// its letter case, so "afreey" is an ordinary UTF8 row.
TEST(RowCommandRules, BatchNameModeFollowsTheProtocolsAndEncodingsOfTheRows)
{
    const NameRowKind utf8{"SDM705", "UTF8"};
    const NameRowKind ascii{"ZTIPCam", "ASCII"};
    const NameRowKind afreey{"Afreey", "UTF8"};
    const NameRowKind afreeyAscii{"Afreey", "ASCII"};
    const std::vector<NameModeCase> cases = {
        {"no unlocked row", {}, 0},
        {"only UTF-8 names", {utf8, utf8}, 1},
        {"one ASCII name among UTF-8", {utf8, ascii, utf8}, 2},
        {"ASCII first", {ascii, utf8}, 2},
        {"only Afreey", {afreey, afreeyAscii}, 3},
        {"Afreey after others", {utf8, afreey}, 4},
        {"others after Afreey", {afreey, ascii}, 4},
        {"Afreey after ASCII", {ascii, afreey, utf8}, 4},
        {"protocol letter case counts", {{"afreey", "UTF8"}}, 1},
    };
    for (const NameModeCase& c : cases)
        EXPECT_EQ(BatchNameRuleMode(c.rows), c.mode) << c.what;
}

// The number of rows in the series is masks.size(), one mask for each row; addresses is what
// BatchIpSeries must leave in its output.
struct IpSeriesCase {
    const char* start;
    std::vector<std::string> masks;  // one per row
    bool accepted;
    std::vector<std::string> addresses;
};

TEST(RowCommandRules, AddressSeriesStaysOnTheRowsSubnetsAndNeverPasses255)
{
    const std::string c24 = "255.255.255.0";
    const std::string b16 = "255.255.0.0";
    const std::vector<IpSeriesCase> cases = {
        {"192.168.1.252", {c24, c24, c24}, true, {"192.168.1.252", "192.168.1.253", "192.168.1.254"}},
        {"192.168.1.254", {c24, c24, c24}, false, {}},
        // From .250 for six rows: the last one would get the broadcast address.
        {"192.168.1.250", {c24, c24, c24, c24, c24, c24}, false, {}},
        {"192.168.1.255", {c24}, false, {}},
        {"192.168.1.255", {b16, b16}, false, {}},
        // In a larger subnet .255 is a host, and without a mask nothing says otherwise.
        {"172.16.1.254", {b16, b16}, true, {"172.16.1.254", "172.16.1.255"}},
        {"192.168.1.255", {"N/A"}, true, {"192.168.1.255"}},
        // Only the row that gets the edge address is judged by its mask.
        {"10.0.0.254", {"255.0.0.0", c24}, false, {}},
        {"10.0.0.254", {c24, "255.0.0.0"}, true, {"10.0.0.254", "10.0.0.255"}},
        {"10.0.0.0", {"255.0.0.0", "255.0.0.0"}, false, {}},
        {"10.0.1.0", {"255.0.0.0", "255.0.0.0"}, true, {"10.0.1.0", "10.0.1.1"}},
        {"0.0.0.0", {"N/A"}, false, {}},
        {"127.0.0.1", {"255.0.0.0"}, false, {}},
        {"224.0.0.1", {c24}, false, {}},
        {"255.255.255.254", {"N/A"}, false, {}},
        {"10.0.0.9", {}, true, {}},
        {"10.0.0.256", {c24}, false, {}},
        {"10.0.0", {c24}, false, {}},
    };
    for (const IpSeriesCase& c : cases) {
        // The vector starts filled, so the test shows it is replaced on success and emptied on
        // refusal.
        std::vector<std::string> addresses = {"stale"};
        EXPECT_EQ(BatchIpSeries(c.start, c.masks, addresses), c.accepted) << c.start << " x" << c.masks.size();
        EXPECT_EQ(addresses, c.addresses) << c.start << " x" << c.masks.size();
    }
}

// One row of the table: the port text, whether ports count up, the row count, and the valid, ports
// and overflow values the plan must hold.
struct PortPlanCase {
    const char* text;
    bool increase;
    int count;
    bool valid;
    std::vector<std::string> ports;
    bool overflow;
};

// Counting up from 65534 fits two ports. With three rows the plan stops there and sets overflow;
// with exactly two it does not. Without counting up, every row gets the same port. Leading zeros
// are dropped (08080 gives 8080). 0, 65536, trailing letters and empty text make the plan invalid,
// with no ports.
TEST(RowCommandRules, PortSeriesStopsAfter65535AndStoresThePlainNumber)
{
    const std::vector<PortPlanCase> cases = {
        {"65534", true, 3, true, {"65534", "65535"}, true},
        {"65534", true, 2, true, {"65534", "65535"}, false},
        {"8000", true, 3, true, {"8000", "8001", "8002"}, false},
        {"08080", false, 2, true, {"8080", "8080"}, false},
        {"65535", false, 3, true, {"65535", "65535", "65535"}, false},
        {"0", false, 1, false, {}, false},
        {"65536", true, 1, false, {}, false},
        {"80x", false, 1, false, {}, false},
        {"", false, 1, false, {}, false},
    };
    for (const PortPlanCase& c : cases) {
        const BatchPortPlan plan = MakeBatchPortPlan(c.text, c.increase, c.count);
        EXPECT_EQ(plan.valid, c.valid) << c.text;
        EXPECT_EQ(plan.ports, c.ports) << c.text;
        EXPECT_EQ(plan.overflow, c.overflow) << c.text;
    }
}

struct RoadCase {
    const char* protocol;
    LoginRoad road;
    const char* driver;
};

// The whole protocol text is matched with its letter case, so "valueip" falls to Broadcast.
// "I-Catch" and "ICatchDvr" give the same driver name. The driver name is empty on every road but
// Driver.
TEST(RowCommandRules, LoginRoadByTheWholeProtocolText)
{
    const std::vector<RoadCase> cases = {
        {"Afreey", LoginRoad::Afreey, ""},           {"DynaColor", LoginRoad::DynaColor, ""},
        {"SDM705", LoginRoad::Driver, "SDM705"},     {"TKR61VV", LoginRoad::Driver, "TKR61VV"},
        {"ValueIP", LoginRoad::Driver, "ValueIP"},   {"ICatchDvr", LoginRoad::Driver, "ICatchDvr"},
        {"I-Catch", LoginRoad::Driver, "ICatchDvr"}, {"valueip", LoginRoad::Broadcast, ""},
        {"Tarsk PSIA", LoginRoad::Broadcast, ""},    {"", LoginRoad::Broadcast, ""},
    };
    for (const RoadCase& c : cases) {
        EXPECT_EQ(ChooseLoginRoad(c.protocol), c.road) << c.protocol;
        EXPECT_EQ(LoginDriverName(c.protocol), c.driver) << c.protocol;
    }
}

// A first cell of DVR or Zentarion asks for the query and IPCAM or VQD does not; a second cell of
// VQD turns it off even after DVR.
TEST(RowCommandRules, RecorderQueryOnlyForTheMakersRecorders)
{
    EXPECT_TRUE(WantsDvrInfoQuery("DVR", "NVR-8"));
    EXPECT_TRUE(WantsDvrInfoQuery("Zentarion", "ZN-1"));
    EXPECT_FALSE(WantsDvrInfoQuery("IPCAM", "ZN-1"));
    EXPECT_FALSE(WantsDvrInfoQuery("VQD", "ZN-1"));
    EXPECT_FALSE(WantsDvrInfoQuery("DVR", "VQD"));
}

// A null host means MakeWebHost must refuse the cells.
struct WebCase {
    const char* what;
    WebHostCells cells;
    bool preferIpv6;
    const char* host;  // nullptr: refused
};

// The port is cut to its plain number (0080 gives 80). The IPv6 cell is used only when preferred
// and it holds a bare literal. The literal is bracketed and followed by %25 and the zone number
// passed in, 3 here. A refused IPv6 cell or port fails the whole call rather than falling back to
// IPv4.
TEST(RowCommandRules, WebHostOnlyFromAnAddressLiteralAndAPort)
{
    const std::vector<WebCase> cases = {
        {"IPv4 and port", {"10.77.1.40", "80", "N/A"}, false, "10.77.1.40:80"},
        {"port with leading zero", {"10.77.1.40", "0080", "N/A"}, false, "10.77.1.40:80"},
        {"IPv6 preferred", {"10.77.1.40", "8080", "fe80::1"}, true, "[fe80::1%253]:8080"},
        {"IPv6 not preferred", {"10.77.1.40", "80", "fe80::1"}, false, "10.77.1.40:80"},
        {"no IPv6 address", {"10.77.1.40", "80", "N/A"}, true, "10.77.1.40:80"},
        {"IPv6 cell no literal", {"10.77.1.40", "80", "fe80::1/64"}, true, nullptr},
        {"path in the address", {"1.2.3.4/x", "80", "N/A"}, false, nullptr},
        {"letters in the port", {"1.2.3.4", "80x", "N/A"}, false, nullptr},
        {"port 0", {"1.2.3.4", "0", "N/A"}, false, nullptr},
        {"port too large", {"1.2.3.4", "65536", "N/A"}, false, nullptr},
        {"script", {"javascript:alert(1)", "80", "N/A"}, false, nullptr},
        {"empty address", {"", "80", "N/A"}, false, nullptr},
        {"three parts", {"10.0.1", "80", "N/A"}, false, nullptr},
        {"IPv6 port refused", {"1.2.3.4", "x", "fe80::1"}, true, nullptr},
    };
    for (const WebCase& c : cases) {
        // The host starts with a marker, so a refusal is shown to leave it unchanged.
        std::string host = "untouched";
        EXPECT_EQ(MakeWebHost(c.cells, c.preferIpv6, 3, host), c.host != nullptr) << c.what;
        EXPECT_EQ(host, c.host ? c.host : "untouched") << c.what;
    }
    // WebPage returns a fixed page name for true and an empty one for false.
    EXPECT_EQ(WebPage(true), "generatrando.htm");
    EXPECT_EQ(WebPage(false), "");
}

}  // namespace

// The main window's command rules without a window: which commands the
// checked rows allow, job categories, IPv6 host addresses and the settings'
// fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "operations/CommandRules.h"

namespace {

using namespace nk;

// ---------------------------------------------------------------------------
// Command states

unsigned Bits(std::initializer_list<int> bits)
{
    // Sets each listed bit position, so Bits({0, 3}) gives 9.
    unsigned value = 0;
    for (int bit : bits)
        value |= 1u << bit;
    return value;
}

// A row that can log in but is not authorised yet; kOnvif has no capability bits at all.
const unsigned kSdm705 = Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_LOGIN, CAP_REBOOT});
const unsigned kOnvif = 0;

// Walks either the menu range or the tool range and collects enabled ids in ascending order, which
// is why With sorts.
std::vector<int> Enabled(const CommandStates& s, bool tools)
{
    std::vector<int> ids;
    const int first = tools ? kFirstToolId : kFirstMenuId;
    const int count = tools ? kToolIdCount : kMenuIdCount;
    for (int id = first; id < first + count; ++id) {
        if (tools ? s.Tool(id) : s.Item(id))
            ids.push_back(id);
    }
    return ids;
}

// Enabled in every state that is neither busy nor factory mode, whatever is checked; being busy
// takes 1013 and 2000 away from them.
const std::vector<int> kAlwaysItems = {1004, 1005, 1006, 1007, 1012, 1013, 1014, 1019, 1020};
const std::vector<int> kAlwaysTools = {2000, 2009, 2010};

// Appends the extra ids and sorts, so the result can equal Enabled's ascending output.
std::vector<int> With(std::vector<int> ids, std::initializer_list<int> more)
{
    ids.insert(ids.end(), more);
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct StateCase {
    const char* name;
    bool factory;
    bool busy;
    std::vector<std::pair<std::string, unsigned>> checked;  // MAC, bits
    std::vector<int> items;
    std::vector<int> tools;
};

TEST(CommandStates, FollowTheCheckedRowsCapabilities)
{
    std::vector<int> allItems, allTools;
    for (int id = 1000; id <= 1020; ++id)
        allItems.push_back(id);
    for (int id = 2000; id <= 2011; ++id)
        allTools.push_back(id);
    auto without = [](std::vector<int> ids, std::initializer_list<int> gone) {
        for (int id : gone)
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        return ids;
    };
    // Adds the authorised bit and drops the login bit, as the states expect a logged-in row to
    // look.
    const unsigned authorisedSdm = (kSdm705 | Bits({CAP_AUTHORISED})) & ~Bits({CAP_LOGIN});
    // One unauthorised row that can log in adds 1015, 1016, 2001 and 2007; without the login bit
    // only 1016 and 2007 are added. Mixing a logged-in and an unauthorised row adds nothing.
    // Factory mode enables all but 1015 and 2001, whatever is checked.
    const std::vector<StateCase> cases = {
        {"nothing checked", false, false, {}, kAlwaysItems, kAlwaysTools},
        {"one not logged in, can log in",
         false,
         false,
         {{"m1", kSdm705}},
         With(kAlwaysItems, {1015, 1016}),
         With(kAlwaysTools, {2001, 2007})},
        {"one not logged in, no log-in",
         false,
         false,
         {{"m1", kOnvif}},
         With(kAlwaysItems, {1016}),
         With(kAlwaysTools, {2007})},
        {"one logged in, one not", false, false, {{"m1", authorisedSdm}, {"m2", kSdm705}}, kAlwaysItems, kAlwaysTools},
        {"one logged-in SDM705",
         false,
         false,
         {{"m1", authorisedSdm}},
         With(kAlwaysItems, {1011, 1016, 1017}),
         With(kAlwaysTools, {2007, 2008})},
        {"two logged-in SDM705",
         false,
         false,
         {{"m1", authorisedSdm}, {"m2", authorisedSdm}},
         With(kAlwaysItems, {1008, 1009, 1010, 1011, 1017}),
         With(kAlwaysTools, {2002, 2003, 2008})},
        {"unknown MAC counts as no bits",
         false,
         false,
         {{"gone", ~0u}},
         With(kAlwaysItems, {1016}),
         With(kAlwaysTools, {2007})},
        {"factory mode, nothing checked", true, false, {}, without(allItems, {1015}), without(allTools, {2001})},
        {"factory mode, logged-in rows",
         true,
         false,
         {{"m1", authorisedSdm}, {"m2", authorisedSdm}},
         without(allItems, {1015}),
         without(allTools, {2001})},
        {"busy, nothing checked", false, true, {}, without(kAlwaysItems, {1013}), without(kAlwaysTools, {2000})},
        {"busy, two logged-in rows",
         false,
         true,
         {{"m1", authorisedSdm}, {"m2", authorisedSdm}},
         without(With(kAlwaysItems, {1008, 1009, 1010, 1011, 1017}), {1013}),
         without(With(kAlwaysTools, {2002, 2003, 2008}), {2000})},
        {"busy in factory mode", true, true, {}, without(allItems, {1013, 1015}), without(allTools, {2000, 2001})},
    };
    for (const StateCase& c : cases) {
        CapabilityStore store;
        std::vector<std::string> macs;
        for (const auto& [mac, bits] : c.checked) {
            macs.push_back(mac);
            // "gone" is checked but never stored, so its ~0u bits are ignored and it acts like a
            // row with no bits.
            if (mac != "gone")
                store.Set(mac, bits, "SDM705");
        }
        const CommandStates s = ComputeCommandStates(c.factory, c.busy, macs, store);
        EXPECT_EQ(Enabled(s, false), c.items) << c.name;
        EXPECT_EQ(Enabled(s, true), c.tools) << c.name;
    }
}

// TestAll is true only when each listed MAC has the bit; clearing login on "a" makes it false even
// though "b" still has it.
TEST(CapabilityStore, TestAllNeedsTheBitOnEveryMac)
{
    CapabilityStore store;
    store.Set("a", Bits({CAP_LOGIN}), "SDM705");
    store.Set("b", Bits({CAP_LOGIN, CAP_REBOOT}), "SDM705");
    EXPECT_TRUE(store.TestAll({"a", "b"}, CAP_LOGIN));
    EXPECT_FALSE(store.TestAll({"a", "b"}, CAP_REBOOT));
    store.SetBit("a", CAP_LOGIN, false);
    store.SetBit("a", CAP_AUTHORISED, true);
    EXPECT_FALSE(store.TestAll({"a", "b"}, CAP_LOGIN));
    EXPECT_TRUE(store.Test("a", CAP_AUTHORISED));
    EXPECT_EQ(store.Kind("b"), "SDM705");
    store.Clear();
    EXPECT_FALSE(store.Test("b", CAP_LOGIN));
}

// ---------------------------------------------------------------------------
// Categories and host addresses

TEST(CategoryIndex, MakerNameOrFirstMatchingCategory)
{
    // Matching is exact and case-sensitive: "dvr", "Camera" and "" give -1, while "N/A" shares
    // index 0 with the maker's name.
    const std::vector<std::pair<std::string, int>> cases = {
        {"Zentarion", 0}, {"DVR", 2},     {"NVR", 4},  {"N/A", 0}, {"IPCAM", 1},
        {"MDVR", 3},      {"Camera", -1}, {"dvr", -1}, {"", -1},
    };
    for (const auto& [text, index] : cases)
        EXPECT_EQ(CategoryIndex(text), index) << text;
}

TEST(IsICatchProtocol, VendorAndDriverNamesOnlyWholeAndCaseSensitive)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"I-Catch", true}, {"ICatchDvr", true},      {"i-catch", false},
        {"ICatch", false}, {"I-Catch ONVIF", false}, {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsICatchProtocol(text), expected) << text;
}

// The interface number follows "%25" inside the brackets, then a colon and the port. On any
// rejected input the output string is left untouched.
TEST(MakeIpv6HostAddress, BracketsTheAddressWithTheEncodedInterface)
{
    std::string host = "untouched";
    ASSERT_TRUE(MakeIpv6HostAddress("fe80::1", 3, "80", host));
    EXPECT_EQ(host, "[fe80::1%253]:80");
    ASSERT_TRUE(MakeIpv6HostAddress("2001:db8::21a:2bff:fe00:1", 0, "8080", host));
    EXPECT_EQ(host, "[2001:db8::21a:2bff:fe00:1%250]:8080");
    for (const char* bad : {"N/A", "", "192.168.1.10", "fe80::1%eth0", "fe80::1]:80/x", "[fe80::1]"}) {
        host = "untouched";
        EXPECT_FALSE(MakeIpv6HostAddress(bad, 3, "80", host)) << bad;
        EXPECT_EQ(host, "untouched") << bad;
    }
}

// ---------------------------------------------------------------------------
// Settings

TEST(Settings, MissingValuesFallBackToTheBuiltInOnes)
{
    // Values are in seconds and multiplied by 1000; -1 and 0 fall back to 6000 and 30000 ms, and a
    // negative interface becomes 0.
    EXPECT_EQ(DiscoveryTimeoutMs(-1), 6000);
    EXPECT_EQ(CommandTimeoutMs(-1), 30000);
    EXPECT_EQ(DiscoveryTimeoutMs(0), 6000);
    EXPECT_EQ(DiscoveryTimeoutMs(4), 4000);
    EXPECT_EQ(CommandTimeoutMs(45), 45000);
    EXPECT_EQ(Ipv6InterfaceOrZero(-1), 0);
    EXPECT_EQ(Ipv6InterfaceOrZero(-7), 0);
    EXPECT_EQ(Ipv6InterfaceOrZero(5), 5);
}

}  // namespace

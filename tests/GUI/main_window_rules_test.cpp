// The main window's rules that need no display: command line and title,
// which commands the checked rows allow, job categories, IPv6 host
// addresses, the settings' fallbacks and the stored column order, and the
// decoding of device texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI/AppVerInfo.h"
#include "GUI/CommandLine.h"
#include "GUI/MainFrameRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"

namespace {

using namespace nk;

class FactoryModeGuard {
public:
    ~FactoryModeGuard()
    {
        FactoryMode = false;
        ClearGridColumnTable();
    }
};

struct ArgvCase {
    std::vector<wxString> args;
    bool factory;
};

TEST(CommandLine, OnlyAWholeAcceptedLineWithFOrCapitalFSelectsFactoryMode)
{
    const std::vector<ArgvCase> cases = {
        {{}, false},           {{"-f"}, true},  {{"-F"}, true},           {{"-f", "-F"}, true},
        {{"-f", "-x"}, false}, {{"/f"}, false}, {{"-f", "extra"}, false}, {{"-h"}, false},
        {{"--help"}, false},   {{"-v"}, false}, {{"f"}, false},
    };
    for (const ArgvCase& c : cases) {
        wxString line;
        for (const wxString& a : c.args)
            line += " " + a;
        EXPECT_EQ(FactoryModeFromArguments(c.args), c.factory) << "arguments:" << line;
    }
}

TEST(AppVerInfo, TitleNamesVersionAndModeWithTwoBlanksBeforeFactory)
{
    FactoryModeGuard guard;
    FactoryMode = FactoryModeFromArguments({});
    EXPECT_EQ(AppVerInfo().GetTitle(), "Net Kestra V4.3.3_170126");
    FactoryMode = FactoryModeFromArguments({"-F"});
    EXPECT_EQ(AppVerInfo().GetTitle(), "Net Kestra  Factory V4.3.3_170126");
    FactoryMode = FactoryModeFromArguments({"-f", "-x"});
    EXPECT_EQ(AppVerInfo().GetTitle(), "Net Kestra V4.3.3_170126");
    EXPECT_EQ(AppVerInfo().GetCopyright(), "Copyright (C) Zentarion\nAll rights reserved");
}

// ---------------------------------------------------------------------------
// Command states

unsigned Bits(std::initializer_list<int> bits)
{
    unsigned value = 0;
    for (int bit : bits)
        value |= 1u << bit;
    return value;
}

const unsigned kSdm705 = Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_LOGIN, CAP_REBOOT});
const unsigned kOnvif = 0;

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

const std::vector<int> kAlwaysItems = {1004, 1005, 1006, 1007, 1012, 1013, 1014, 1019, 1020};
const std::vector<int> kAlwaysTools = {2000, 2009, 2010};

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
    const unsigned authorisedSdm = (kSdm705 | Bits({CAP_AUTHORISED})) & ~Bits({CAP_LOGIN});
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
            if (mac != "gone")
                store.Set(mac, bits, "SDM705");
        }
        const CommandStates s = ComputeCommandStates(c.factory, c.busy, macs, store);
        EXPECT_EQ(Enabled(s, false), c.items) << c.name;
        EXPECT_EQ(Enabled(s, true), c.tools) << c.name;
    }
}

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
    const std::vector<std::pair<wxString, int>> cases = {
        {"Zentarion", 0}, {"DVR", 2},     {"NVR", 4},  {"N/A", 0}, {"IPCAM", 1},
        {"MDVR", 3},      {"Camera", -1}, {"dvr", -1}, {"", -1},
    };
    for (const auto& [text, index] : cases)
        EXPECT_EQ(CategoryIndex(text), index) << text;
}

TEST(IsICatchProtocol, VendorAndDriverNamesOnlyWholeAndCaseSensitive)
{
    const std::vector<std::pair<wxString, bool>> cases = {
        {"I-Catch", true}, {"ICatchDvr", true},      {"i-catch", false},
        {"ICatch", false}, {"I-Catch ONVIF", false}, {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsICatchProtocol(text), expected) << text;
}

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
    EXPECT_EQ(DiscoveryTimeoutMs(-1), 6000);
    EXPECT_EQ(CommandTimeoutMs(-1), 30000);
    EXPECT_EQ(DiscoveryTimeoutMs(0), 6000);
    EXPECT_EQ(DiscoveryTimeoutMs(4), 4000);
    EXPECT_EQ(CommandTimeoutMs(45), 45000);
    EXPECT_EQ(Ipv6InterfaceOrZero(-1), 0);
    EXPECT_EQ(Ipv6InterfaceOrZero(-7), 0);
    EXPECT_EQ(Ipv6InterfaceOrZero(5), 5);
}

// The stored form of a grid order, as the grid writes it back.
std::vector<int> StoredFromGrid(const std::vector<int>& grid)
{
    std::vector<int> stored;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const int kind = GridColumnTable[k]->kind;
        if (kind == kColumnKindShown || kind == kColumnKindHidden)
            stored.push_back(grid[k] >= 0 ? grid[k] - 1 : grid[k] + 1);
    }
    return stored;
}

class ColumnOrder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        FactoryMode = GetParam();
        BuildGridColumnTable();
    }
    FactoryModeGuard guard_;
};

TEST_P(ColumnOrder, DefaultRoundTripsAndAValidOrderIsKept)
{
    const std::vector<int> def = DefaultStoredColumnOrder();
    ASSERT_FALSE(def.empty());
    EXPECT_TRUE(IsStoredColumnOrderValid(def));
    const std::vector<int> grid = GridColumnOrder(def);
    ASSERT_EQ(grid.size(), GridColumnTable.size());
    EXPECT_EQ(grid[0], 0);
    EXPECT_EQ(StoredFromGrid(grid), def);
    for (std::size_t k = 0; k < GridColumnTable.size(); ++k) {
        if (GridColumnTable[k]->kind == kColumnKindInternal) {
            EXPECT_EQ(grid[k], -static_cast<int>(k)) << "internal column " << k << " stays hidden in place";
        }
    }

    std::vector<int> swapped = def;
    std::swap(swapped[0], swapped[1]);
    swapped[2] = -std::abs(swapped[2]);
    EXPECT_EQ(StoredFromGrid(GridColumnOrder(swapped)), swapped);
}

TEST_P(ColumnOrder, AnUnusableStoredOrderGivesTheDefault)
{
    const std::vector<int> def = DefaultStoredColumnOrder();
    const std::vector<int> grid = GridColumnOrder(def);
    const int n = static_cast<int>(def.size());
    std::vector<std::vector<int>> bad;
    bad.push_back({});
    bad.push_back(std::vector<int>(def.begin(), def.end() - 1));  // short
    std::vector<int> longer = def;
    longer.push_back(n);
    bad.push_back(longer);
    std::vector<int> duplicated = def;
    duplicated[1] = duplicated[0];
    bad.push_back(duplicated);
    std::vector<int> outOfRange = def;
    outOfRange[0] = n;
    bad.push_back(outOfRange);
    std::vector<int> negativeOut = def;
    negativeOut[0] = -n;
    bad.push_back(negativeOut);
    // What a non-numeric entry reads as: 0, a second first column.
    std::vector<int> nonNumeric = def;
    nonNumeric[3] = 0;
    bad.push_back(nonNumeric);
    for (const std::vector<int>& stored : bad) {
        EXPECT_FALSE(IsStoredColumnOrderValid(stored)) << stored.size();
        EXPECT_EQ(GridColumnOrder(stored), grid) << stored.size();
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, ColumnOrder, ::testing::Values(false, true));

// ---------------------------------------------------------------------------
// Device texts

TEST(FromDeviceText, KeepsEveryGoodCharacterAndMarksEachBadByte)
{
    const wxString fffd(wxUniChar(0xFFFD));
    const std::vector<std::pair<std::string, wxString>> cases = {
        {"", ""},
        {"Lobby 1", "Lobby 1"},
        {"Kamera S\xC3\xBC"
         "d",
         wxString::FromUTF8("Kamera S\xC3\xBC"
                            "d")},
        {"\xE6\x91\x84\xE5\x83\x8F", wxString::FromUTF8("\xE6\x91\x84\xE5\x83\x8F")},
        {"cam\xF0\x9F\x93\xB7", wxString::FromUTF8("cam\xF0\x9F\x93\xB7")},
        {"Gate\xFF"
         "2",
         "Gate" + fffd + "2"},
        {"ab\xC3", "ab" + fffd},
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\x80x", fffd + "x"},                            // a lone continuation byte
        {"\xE2\x82"
         "A",
         fffd + fffd + "A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FromDeviceText(bytes), text) << bytes;
        EXPECT_FALSE(!bytes.empty() && FromDeviceText(bytes).empty()) << bytes;
    }
    // The strict reader of language texts refuses the same bytes as a whole.
    EXPECT_TRUE(FromUtf8("Gate\xFF").empty());
}

}  // namespace

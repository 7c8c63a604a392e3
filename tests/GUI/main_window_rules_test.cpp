// The main window's rules that need no display: command line and title, the
// stored column order, and the decoding of device texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI/AppVerInfo.h"
#include "GUI/CommandLine.h"
#include "GUI/ColumnOrderRules.h"
#include "GUI/RefusalNotice.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"

namespace {

using namespace nk;

// Its destructor puts the global FactoryMode back to false and empties the grid column table. A
// test that changes either one therefore hands the next test the normal mode and no built table,
// whether it holds the guard as a local or as a fixture member.
class FactoryModeGuard {
public:
    ~FactoryModeGuard()
    {
        FactoryMode = false;
        ClearGridColumnTable();
    }
};

// The arguments that follow the program name, and whether FactoryModeFromArguments must select
// factory mode for them.
struct ArgvCase {
    std::vector<wxString> args;
    bool factory;
};

TEST(CommandLine, OnlyAWholeAcceptedLineWithFOrCapitalFSelectsFactoryMode)
{
    // A repeated flag still selects factory mode. Any other argument beside it turns factory mode
    // off, as do the slash form and a bare letter.
    const std::vector<ArgvCase> cases = {
        {{}, false},           {{"-f"}, true},  {{"-F"}, true},           {{"-f", "-F"}, true},
        {{"-f", "-x"}, false}, {{"/f"}, false}, {{"-f", "extra"}, false}, {{"-h"}, false},
        {{"--help"}, false},   {{"-v"}, false}, {{"f"}, false},
    };
    for (const ArgvCase& c : cases) {
        // This text only labels a failing case; each argument is put after a blank.
        wxString line;
        for (const wxString& a : c.args)
            line += " " + a;
        EXPECT_EQ(FactoryModeFromArguments(c.args), c.factory) << "arguments:" << line;
    }
}

TEST(AppVerInfo, TitleNamesVersionAndModeWithTwoBlanksBeforeFactory)
{
    // The guard resets FactoryMode when the test ends, so the last assignment below does not carry
    // over to other tests.
    FactoryModeGuard guard;
    FactoryMode = FactoryModeFromArguments({});
    EXPECT_EQ(AppVerInfo().GetTitle(), "Net Kestra V4.3.3_170126");
    FactoryMode = FactoryModeFromArguments({"-F"});
    EXPECT_EQ(AppVerInfo().GetTitle(), "Net Kestra  Factory V4.3.3_170126");
    // The line "-f -x" is not accepted as a whole, so the title drops the factory word again.
    FactoryMode = FactoryModeFromArguments({"-f", "-x"});
    EXPECT_EQ(AppVerInfo().GetTitle(), "Net Kestra V4.3.3_170126");
    EXPECT_EQ(AppVerInfo().GetCopyright(), "Copyright (C) Zentarion\nAll rights reserved");
}

// The stored form of a grid order, as the grid writes it back.
std::vector<int> StoredFromGrid(const std::vector<int>& grid)
{
    std::vector<int> stored;
    // Only shown and hidden columns have a stored entry; internal columns are skipped. Each grid
    // value moves one step toward zero and keeps its sign: grid 3 is stored as 2, grid -4 as -3.
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const int kind = GridColumnTable[k]->kind;
        if (kind == kColumnKindShown || kind == kColumnKindHidden)
            stored.push_back(grid[k] >= 0 ? grid[k] - 1 : grid[k] + 1);
    }
    return stored;
}

class ColumnOrder : public ::testing::TestWithParam<bool> {
protected:
    // The mode is set before the table is built, so the table is built for that mode. The member
    // guard_ undoes both after the test.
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
    // The first grid position always holds value 0.
    EXPECT_EQ(grid[0], 0);
    EXPECT_EQ(StoredFromGrid(grid), def);
    for (std::size_t k = 0; k < GridColumnTable.size(); ++k) {
        if (GridColumnTable[k]->kind == kColumnKindInternal) {
            // An internal column is given the negative of its own index.
            EXPECT_EQ(grid[k], -static_cast<int>(k)) << "internal column " << k << " stays hidden in place";
        }
    }

    // The swap and the hidden third entry make a changed but valid order. Taking the absolute
    // value first keeps the third entry negative even if it already was.
    std::vector<int> swapped = def;
    std::swap(swapped[0], swapped[1]);
    swapped[2] = -std::abs(swapped[2]);
    EXPECT_EQ(StoredFromGrid(GridColumnOrder(swapped)), swapped);
}

TEST_P(ColumnOrder, AnUnusableStoredOrderGivesTheDefault)
{
    const std::vector<int> def = DefaultStoredColumnOrder();
    const std::vector<int> grid = GridColumnOrder(def);
    // The magnitude n is outside the range, in both the positive and the negative direction.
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
        // The size is printed only to show which bad case failed.
        EXPECT_FALSE(IsStoredColumnOrderValid(stored)) << stored.size();
        // Every unusable order gives exactly the grid that the default order gives, not some
        // partly used order.
        EXPECT_EQ(GridColumnOrder(stored), grid) << stored.size();
    }
}

// Each ColumnOrder test runs twice: once with factory mode off and once with it on.
INSTANTIATE_TEST_SUITE_P(BothModes, ColumnOrder, ::testing::Values(false, true));

// ---------------------------------------------------------------------------
// Device texts

TEST(FromDeviceText, KeepsEveryGoodCharacterAndMarksEachBadByte)
{
    // U+FFFD stands in for every byte that cannot be decoded, one mark per bad byte.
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
        // No non-empty input may decode to an empty text, unlike the strict reader checked below.
        EXPECT_FALSE(!bytes.empty() && FromDeviceText(bytes).empty()) << bytes;
    }
    // The strict reader of language texts refuses the same bytes as a whole.
    EXPECT_TRUE(FromUtf8("Gate\xFF").empty());
}

// How a notice or a refusal box names a device: by its name and MAC, cut
// when long; a name the device gives only after a login is none yet.
TEST(ShownDevice, NamesTheDeviceByWhatItsRowKnows)
{
    const std::string mac = "00:1A:2B:00:00:08";
    const std::vector<std::pair<std::string, wxString>> cases = {
        {"Lobby", "Lobby (00:1A:2B:00:00:08)"},
        {"", "00:1A:2B:00:00:08"},
        {"Login required", "00:1A:2B:00:00:08"},
        {"A name of thirty characters ..", "A name of thirty char... (00:1A:2B:00:00:08)"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(ShownDevice(name, mac), shown) << name;
    // With no MAC, the name is shown alone, without brackets.
    EXPECT_EQ(ShownDevice("Gate", ""), "Gate");
}

}  // namespace

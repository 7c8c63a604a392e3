/*
 * Tests the shared column table built from the global FactoryMode: its size, kinds and key lookup
 * in both modes, that building again replaces the table instead of appending, and that the
 * ColumnKey accessors follow table order. Both the flag and the table outlive a test, so the
 * fixture resets normal mode and clears the table after each one.
 */
#include "GUI/components/GridColumnTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class GridColumnTableTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FactoryMode = false;
        ClearGridColumnTable();
    }
};

struct ModeCase {
    bool factory;
    std::size_t columns;
    std::size_t orderable;
    std::vector<std::pair<const char*, int>> indices;
};

TEST_F(GridColumnTableTest, ColumnsByKeyInBothModes)
{
    // Normal mode has 24 columns, 17 of them shown or hidden; factory mode adds MCU at 12, moving
    // FWVERSION from 12 to 13 and OLDIPADDR from 23 to 24. Lookup is case-sensitive ("ipaddr"
    // gives -1), and an empty key gives -1.
    const ModeCase cases[] = {
        {false,
         24,
         17,
         {{"CHECK", 0},
          {"STATUS", 7},
          {"FWVERSION", 12},
          {"MCU", -1},
          {"IPV6DNS", 17},
          {"OLDIPADDR", 23},
          {"ipaddr", -1},
          {"", -1}}},
        {true, 25, 18, {{"MCU", 12}, {"FWVERSION", 13}, {"PROTOCOL", 19}, {"OLDIPADDR", 24}, {"ipaddr", -1}}},
    };
    for (const ModeCase& c : cases) {
        FactoryMode = c.factory;
        BuildGridColumnTable();
        ASSERT_EQ(GridColumnTable.size(), c.columns) << "factory " << c.factory;
        std::size_t orderable = 0;
        for (std::size_t i = 0; i < GridColumnTable.size(); ++i) {
            // Every entry must store its own position as its index.
            EXPECT_EQ(GridColumnTable[i]->index, static_cast<int>(i));
            const int kind = GridColumnTable[i]->kind;
            // Columns of any kind other than shown or hidden are left out of the count.
            orderable += kind == kColumnKindShown || kind == kColumnKindHidden;
            // Untranslated columns start with their key as title; CHECK's is empty.
            if (GridColumnTable[i]->languagePath.empty()) {
                EXPECT_EQ(GridColumnTable[i]->title, i == 0 ? wxString() : GridColumnTable[i]->key);
            }
        }
        EXPECT_EQ(orderable, c.orderable);
        for (const auto& [key, index] : c.indices)
            EXPECT_EQ(ColumnIndexByKey(key), index) << key << " factory " << c.factory;
    }
}

TEST_F(GridColumnTableTest, RebuildingNeverDuplicatesAndFollowsTheMode)
{
    BuildGridColumnTable();
    // A second build without clearing still leaves 24 entries, and a build in factory mode gives
    // 25, so each build follows the current mode.
    BuildGridColumnTable();
    EXPECT_EQ(GridColumnTable.size(), 24u);
    FactoryMode = true;
    BuildGridColumnTable();
    EXPECT_EQ(GridColumnTable.size(), 25u);
    ClearGridColumnTable();
    EXPECT_TRUE(GridColumnTable.empty());
    // Once the table is cleared, any key lookup gives -1.
    EXPECT_EQ(ColumnIndexByKey("CHECK"), -1);
}

TEST_F(GridColumnTableTest, KeyAccessorsNameTheColumnsInTableOrder)
{
    FactoryMode = true;
    BuildGridColumnTable();
    const wxString keys[] = {ColumnKeyCheck(),     ColumnKeyMachineName(), ColumnKeyMacAddr(),
                             ColumnKeyModelName(), ColumnKeyIpAddr(),      ColumnKeyIpType(),
                             ColumnKeyPort(),      ColumnKeyStatus(),      ColumnKeyMask(),
                             ColumnKeyGateway(),   ColumnKeyDns1(),        ColumnKeyDns2(),
                             ColumnKeyMcu(),       ColumnKeyFwVersion(),   ColumnKeySerialNum(),
                             ColumnKeyCategory(),  ColumnKeyIpv6Addr(),    ColumnKeyIpv6Gateway(),
                             ColumnKeyIpv6Dns(),   ColumnKeyProtocol(),    ColumnKeyNameEncType(),
                             ColumnKeyUserName(),  ColumnKeyPassword(),    ColumnKeyOldMacAddr(),
                             ColumnKeyOldIpAddr()};
    // The 25 accessors match the factory-mode table; the size check keeps the loop below inside
    // the table.
    ASSERT_EQ(std::size(keys), GridColumnTable.size());
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(ColumnIndexByKey(keys[i]), static_cast<int>(i)) << keys[i];
}

}  // namespace

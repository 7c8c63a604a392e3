// The device grid's rules that need no window: addresses, MAC addresses,
// machine names, sort keys, the key filter and the search fields.
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/RowTextTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/defs.h>

namespace {

TEST(GridRules, AddressesMustSurviveTheRoundTrip)
{
    // Only four decimal parts of 0 to 255 pass: a leading zero, sign, blank, missing or extra
    // part, empty part, or a value past 32 bits is refused, since the text would not read back as
    // itself.
    const char* refused[] = {"192.168.001.10",   "192.168.1", "192.168.1.256", "+1.2.3.4", " 1.2.3.4", "1.2.3.4.5",
                             "4294967297.2.3.4", "1.2.3.4 ",  "1..2.3",        "",         "N/A",      "-1.2.3.4"};
    for (const char* text : refused)
        EXPECT_FALSE(CustomGrid::IsIpAddressText(text)) << text;
    for (const char* text : {"0.0.0.0", "255.255.255.255", "192.168.1.10", "10.0.0.1"})
        EXPECT_TRUE(CustomGrid::IsIpAddressText(text)) << text;
}

TEST(GridRules, IpToNumberReadsFourPartsAndWraps)
{
    const struct {
        const char* text;
        std::uint32_t number;
    } cases[] = {
        {"192.168.1.10", 0xC0A8010Au},
        {"N/A", 0},
        {"", 0},
        {"192.168.1", 0xC0A80101u},         // a missing part repeats the last one
        {"7", 0x07070707u},                 // so does a text without dots
        {"0.256.0.0", 0x01000000u},         // 256 spills into the byte above
        {"4294967297.2.3.4", 0x01020304u},  // bits above 32 are lost
        {" 10.x.1.2", 0x0A000102u},         // blanks skipped, no digits read as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomGrid::IpToNumber(c.text), c.number) << c.text;
    // NumberToIp turns the number back into dotted text, the top byte first.
    EXPECT_EQ(CustomGrid::NumberToIp(0xC0A8010Au), "192.168.1.10");
    EXPECT_EQ(CustomGrid::NumberToIp(0xFFFFFFFFu), "255.255.255.255");
}

TEST(GridRules, MacAddressesAreSixHexPairsStoredUpperCase)
{
    // Only six two-digit hex pairs joined by colons pass; dashes, no separators, five pairs, a
    // trailing colon, a leading blank, a 1-and-3 digit split or a non-hex digit all give an empty
    // string.
    for (const char* text : {"001A2B3C4D5E", "00:1A:2B:3C:4D", "00:1G:2B:3C:4D:5E", "00-1A-2B-3C-4D-5E",
                             "00:1A:2B:3C:4D:5E:", " 00:1A:2B:3C:4D:5E", "0:01A:2B:3C:4D:5E", ""})
        EXPECT_EQ(CustomGrid::MacAddressFromText(text), "") << text;
    // A valid address comes back with its hex letters upper-cased.
    EXPECT_EQ(CustomGrid::MacAddressFromText("00:1a:2b:3c:4d:5e"), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(CustomGrid::MacAddressFromText("AA:bb:Cc:dD:00:ff"), "AA:BB:CC:DD:00:FF");
}

TEST(GridRules, MachineNamesByProtocolAndEncoding)
{
    const struct {
        const char* name;
        const char* encoding;
        const char* protocol;
        bool valid;
    } cases[] = {
        {"&", "UTF8", "Afreey", false},
        {"&", "UTF8", "DynaColor", false},
        {"&", "UTF8", "ZTIPCam", false},
        {"&", "ASCII", "ONVIF", false},
        {"'", "UTF8", "Afreey", false},
        {"'", "UTF8", "DynaColor", false},
        {"'", "UTF8", "ZTIPCam", true},
        {"'", "ASCII", "ZTIPCam", true},
        {"\xc3\xa9", "UTF8", "ZTIPCam", true},  // é
        {"\xc3\xa9", "ASCII", "ZTIPCam", false},
        {"\xc3\xa9", "UTF8", "Afreey", false},
        {"\xc3\xa9", "UTF8", "DynaColor", false},
        {"\xf0\x9f\x93\xb7", "UTF8", "ONVIF", true},  // one code point above the BMP
        {":", "UTF8", "ZTIPCam", false},
        {":", "ASCII", "ZTIPCam", false},
        {":", "UTF8", "Afreey", true},
        {":", "UTF8", "DynaColor", true},
        {"=", "UTF8", "DynaColor", false},
        {"=", "UTF8", "ZTIPCam", true},
        {"Cam 01", "ASCII", "Afreey", true},
        {"Cam 01", "ASCII", "ZTIPCam", true},
        {"afreey", "UTF8", "afreey", true},  // protocol names compare exactly
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomGrid::IsMachineNameValid(wxString::FromUTF8(c.name), c.encoding, c.protocol), c.valid)
            << c.name << " " << c.encoding << " " << c.protocol;
    }
    // Any one of these eight characters makes a name unsafe.
    for (const char* bad : {"a?b", "a\\b", "a*b", "a/b", "a|b", "a>b", "a<b", "a\"b"})
        EXPECT_FALSE(CustomGrid::IsNameFileSafe(bad)) << bad;
}

// Runs each test with FactoryMode false and then true, building the table first so column indices
// match the mode; TearDown restores normal mode and clears the shared table.
class GridColumnsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        FactoryMode = GetParam();
        BuildGridColumnTable();
    }
    void TearDown() override
    {
        FactoryMode = false;
        ClearGridColumnTable();
    }
};

// Sorts a copy of the texts by the key kind that column col chooses; stable_sort keeps texts with
// equal keys in their input order.
std::vector<wxString> SortedBy(int col, std::vector<wxString> cells)
{
    const CustomGrid::SortKind kind = CustomGrid::SortKindOfColumn(col);
    std::stable_sort(cells.begin(), cells.end(), [&](const wxString& a, const wxString& b) {
        return CustomGrid::SortKeyLess(kind, CustomGrid::MakeSortKey(kind, a), CustomGrid::MakeSortKey(kind, b));
    });
    return cells;
}

TEST_P(GridColumnsTest, SortKeysByColumn)
{
    // Addresses by number, "N/A" with 0.0.0.0.
    EXPECT_EQ(SortedBy(ColumnIndexByKey("MASK"), {"255.255.255.0", "N/A", "9.0.0.1", "10.0.0.2", "0.0.0.0"}),
              (std::vector<wxString>{"N/A", "0.0.0.0", "9.0.0.1", "10.0.0.2", "255.255.255.0"}));
    EXPECT_EQ(SortedBy(ColumnIndexByKey("DNS2"), {"10.0.0.2", "9.0.0.1"}),
              (std::vector<wxString>{"9.0.0.1", "10.0.0.2"}));
    // Ports by their "%05d" text: numerically for 0..99999, a sign first.
    EXPECT_EQ(SortedBy(ColumnIndexByKey("PORT"), {"8080", "443", "80", "-1", "N/A"}),
              (std::vector<wxString>{"-1", "N/A", "80", "443", "8080"}));
    // Everything else code by code, upper case first.
    EXPECT_EQ(SortedBy(ColumnIndexByKey("MACHINENAME"), {"b", "B", "a", "10", "9"}),
              (std::vector<wxString>{"10", "9", "B", "a", "b"}));
    EXPECT_EQ(SortedBy(ColumnIndexByKey("FWVERSION"), {"10.0.0.2", "9.0.0.1"}),
              (std::vector<wxString>{"10.0.0.2", "9.0.0.1"}));
}

TEST_P(GridColumnsTest, SearchFieldsFollowTheColumnKeys)
{
    // Fields 1 to 9 map to these keys in order; checking by key keeps the test valid in both
    // modes, where FWVERSION's index differs.
    const char* keys[] = {"MACHINENAME", "MODELNAME", "IPADDR", "MACADDR", "FWVERSION",
                          "CATEGORY",    "IPTYPE",    "PORT",   "STATUS"};
    for (int field = 1; field <= 9; ++field)
        EXPECT_EQ(CustomGrid::SearchFieldColumn(field), ColumnIndexByKey(keys[field - 1])) << field;
    // Field 0, fields past 9 and negative fields give -1.
    for (int field : {0, 10, -1})
        EXPECT_EQ(CustomGrid::SearchFieldColumn(field), -1) << field;
}

INSTANTIATE_TEST_SUITE_P(NormalAndFactory, GridColumnsTest, ::testing::Bool());

TEST(GridRules, KeysThatReachTheGrid)
{
    // With the editor open, keys pass. Otherwise plain arrows, letters and Return are held back;
    // Escape passes while busy; F5 passes when idle with no modifier; Alt+F4 passes only with Alt
    // alone; Ctrl+A and Ctrl+F pass in either case, Ctrl+A even while busy; Ctrl+C, Alt+A and Ctrl
    // with a second modifier are held back.
    const struct {
        int key;
        int modifiers;
        bool editor;
        bool busy;
        bool passes;
    } cases[] = {
        {WXK_DOWN, wxMOD_NONE, false, false, false},
        {'X', wxMOD_NONE, false, false, false},
        {WXK_RETURN, wxMOD_NONE, false, false, false},
        {WXK_DOWN, wxMOD_NONE, true, false, true},
        {'X', wxMOD_CONTROL | wxMOD_ALT, true, false, true},
        {WXK_ESCAPE, wxMOD_NONE, false, true, true},
        {WXK_F5, wxMOD_NONE, false, false, true},
        {WXK_F5, wxMOD_NONE, false, true, false},
        {WXK_F5, wxMOD_SHIFT, false, false, true},  // Shift alone does not count
        {WXK_F5, wxMOD_CONTROL, false, false, false},
        {WXK_F4, wxMOD_ALT, false, true, true},
        {WXK_F4, wxMOD_NONE, false, false, false},
        {WXK_F4, wxMOD_ALT | wxMOD_SHIFT, false, false, false},
        {'A', wxMOD_CONTROL, false, true, true},
        {'a', wxMOD_CONTROL, false, false, true},
        {'F', wxMOD_CONTROL, false, false, true},
        {'f', wxMOD_CONTROL, false, false, true},
        {'C', wxMOD_CONTROL, false, false, false},
        {'A', wxMOD_CONTROL | wxMOD_SHIFT, false, false, false},
        {'A', wxMOD_CONTROL | wxMOD_ALT, false, false, false},
        {'A', wxMOD_ALT, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomGrid::KeyPasses(c.key, c.modifiers, c.editor, c.busy), c.passes)
            << "key " << c.key << " modifiers " << c.modifiers << " editor " << c.editor << " busy " << c.busy;
    }
}

// The grid's text table: a reordering moves whole rows; anything that is
// not one (which would drop or double a row's texts) changes nothing.
TEST(GridRules, TextTableReordersWholeRowsOnly)
{
    // Joins each row's two cells as "col0|col1", so a row whose texts were split apart would show.
    const auto texts = [](nk::RowTextTable& table) {
        std::vector<std::string> rows;
        for (int row = 0; row < table.GetNumberRows(); ++row)
            rows.push_back((table.GetValue(row, 0) + "|" + table.GetValue(row, 1)).ToStdString());
        return rows;
    };
    const std::vector<std::string> start = {"a|1", "b|2", "c|3"};
    const struct {
        std::vector<int> order;
        std::vector<std::string> rows;
    } cases[] = {
        {{2, 0, 1}, {"c|3", "a|1", "b|2"}},
        {{0, 1, 2}, start},
        {{0, 0, 1}, start},     // a row twice
        {{0, 1}, start},        // a row left out
        {{0, 1, 2, 0}, start},  // too many
        {{0, 1, 3}, start},     // past the last row
        {{-1, 1, 2}, start},
    };
    for (const auto& c : cases) {
        // A fresh table per case, so every refused order is checked against the untouched starting
        // rows.
        nk::RowTextTable table(0, 2);
        table.AppendRows(3);
        for (int row = 0; row < 3; ++row) {
            table.SetValue(row, 0, wxString(static_cast<char>('a' + row)));
            table.SetValue(row, 1, wxString::Format("%d", row + 1));
        }
        table.ReorderRows(c.order);
        EXPECT_EQ(texts(table), c.rows) << ::testing::PrintToString(c.order);
    }
}

TEST(GridRules, TextTableKeepsTextsAcrossRowAndColumnChanges)
{
    nk::RowTextTable table(2, 2);
    table.SetValue(0, 0, "a");
    table.SetValue(1, 1, "d");
    table.SetValue(5, 0, "outside");  // ignored
    EXPECT_EQ(table.GetValue(5, 0), "");
    // A negative row reads as empty instead of failing.
    EXPECT_TRUE(table.IsEmptyCell(-1, 0));
    table.InsertRows(1, 1);
    // Inserting a row at 1 and a column at 0 moves "a" from (0,0) to (0,1) and "d" from (1,1) to
    // (2,2), and leaves the new row 1 empty.
    table.InsertCols(0, 1);
    ASSERT_EQ(table.GetNumberRows(), 3);
    ASSERT_EQ(table.GetNumberCols(), 3);
    EXPECT_EQ(table.GetValue(0, 1), "a");
    EXPECT_TRUE(table.IsEmptyCell(1, 1));
    EXPECT_EQ(table.GetValue(2, 2), "d");
    // A count past the end is cut to the rows left, and the call reports true; once no rows are
    // left it reports false.
    EXPECT_TRUE(table.DeleteRows(0, 10));  // as many as there are
    EXPECT_EQ(table.GetNumberRows(), 0);
    EXPECT_FALSE(table.DeleteRows(0, 1));
    // Deleting rows leaves the column count unchanged.
    EXPECT_EQ(table.GetNumberCols(), 3);
    table.SetColLabelValue(1, "IP");
    EXPECT_EQ(table.GetColLabelValue(1), "IP");
    EXPECT_EQ(table.GetColLabelValue(0), "A");  // the toolkit's default
}

// A device's bytes behind a cell (a name that is not UTF-8) go wherever the
// cell goes and only as long as it shows the same text.
TEST(GridRules, TextTableKeepsDeviceBytesWithTheirCell)
{
    const std::string latin1 = "Cam\xE9ra";
    // Three bytes replace the byte that is not UTF-8, making the text the cell shows; each row
    // shows it, but bytes go to one cell only.
    const wxString shown = wxString::FromUTF8("Cam\xEF\xBF\xBDra");
    nk::RowTextTable table(0, 2);
    table.AppendRows(3);
    for (int row = 0; row < 3; ++row)
        table.SetValue(row, 1, shown);
    table.SetDeviceBytes(0, 1, latin1);
    table.SetDeviceBytes(7, 1, latin1);  // outside: nothing
    EXPECT_EQ(table.DeviceBytes(7, 1), "");

    // A sort moves them with their row; the same text written again keeps them.
    table.ReorderRows({2, 0, 1});
    // Old row 0 became row 1, so the bytes left row 0 and followed it.
    EXPECT_EQ(table.DeviceBytes(0, 1), "");
    EXPECT_EQ(table.DeviceBytes(1, 1), latin1);
    // Writing the same text again leaves the bytes in place.
    table.SetValue(1, 1, shown);
    EXPECT_EQ(table.DeviceBytes(1, 1), latin1);
    // Columns inserted or deleted before it move them along.
    table.InsertCols(0, 1);
    // A column inserted at 0 moves the cell to column 2; deleting it moves them back to column 1.
    EXPECT_EQ(table.DeviceBytes(1, 2), latin1);
    EXPECT_EQ(table.DeviceBytes(1, 1), "");
    table.DeleteCols(0, 1);
    EXPECT_EQ(table.DeviceBytes(1, 1), latin1);
    table.InsertRows(0, 1);
    // A row inserted above moves them down to row 2.
    EXPECT_EQ(table.DeviceBytes(2, 1), latin1);

    // Another text (an edit) ends them, as do their column's removal and Clear.
    table.SetValue(2, 1, "Camera");
    EXPECT_EQ(table.DeviceBytes(2, 1), "");
    table.SetValue(2, 1, shown);
    // Writing the old text back after an edit does not bring them back: they are gone, not hidden.
    EXPECT_EQ(table.DeviceBytes(2, 1), "");
    table.SetDeviceBytes(2, 1, latin1);
    table.DeleteCols(1, 1);
    table.AppendCols(1);
    // The column appended at index 1 starts without the bytes of the deleted one.
    EXPECT_EQ(table.DeviceBytes(2, 1), "");
    table.SetDeviceBytes(2, 1, latin1);
    table.Clear();
    // Clear drops the bytes set just before it.
    EXPECT_EQ(table.DeviceBytes(2, 1), "");
}

}  // namespace

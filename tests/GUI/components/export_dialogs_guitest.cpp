// The column arrangement dialog (alone and through the grid), the search
// dialog with real keys, and the comma-separated export against golden files.
#include "GUI/components/CsvExport.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/CustomRearrangeDlg.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/ResourceImages.h"
#include "GUI/components/SearchDlg.h"
#include "GUI/components/UiTextTables.h"
#include "core/SafeFile.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/components/grid_rows.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/testing.h>

using nk::AtomicWriteCalls;
using nk::SetAtomicWriteCallsForTest;

namespace {

using nktest::Click;
using nktest::FocusOn;
using nktest::kStillOpen;
using nktest::PressKey;
using nktest::RunFor;
using nktest::RunModal;
using nktest::Type;

// The built-in arrangement: every column at its own place, kind 3 and the
// internal ones hidden.
std::vector<int> DefaultOrder()
{
    // Each entry names a column by its table index, made negative when the column starts hidden;
    // only the check column and the shown kind stay positive. A column at index 4 of a hidden kind
    // gives -4. Index 0 cannot carry a sign, so the encoding cannot mark column 0 as hidden.
    std::vector<int> order;
    for (const auto& column : GridColumnTable) {
        const bool shown = column->kind == kColumnKindCheck || column->kind == kColumnKindShown;
        order.push_back(shown ? column->index : -column->index);
    }
    return order;
}

// The signs are dropped and the indexes sorted; they must then run 0, 1, 2 … without gaps. For
// example, {0, -2, 1} becomes {0, 1, 2} and passes for a three-column table, while the duplicate
// {0, 1, -1} becomes {0, 1, 1} and fails at i = 2.
bool IsPermutation(const std::vector<int>& order)
{
    std::vector<int> cols;
    for (int v : order)
        cols.push_back(std::abs(v));
    std::sort(cols.begin(), cols.end());
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i] != static_cast<int>(i))
            return false;
    }
    // A vector that is a gapless run but shorter or longer than the table still fails here.
    return cols.size() == GridColumnTable.size();
}

// Entry `i` selected as by a click.
void SelectEntry(wxCheckListBox* list, int i)
{
    // SetSelection alone sends no event, so the wxEVT_LISTBOX is sent by hand. The dialog's own
    // handler then runs, which is what enables Up and Down in the tests below.
    list->SetSelection(i);
    wxCommandEvent select(wxEVT_LISTBOX, list->GetId());
    select.SetEventObject(list);
    select.SetInt(i);
    list->ProcessWindowEvent(select);
}

// Each entry's text with "+" if checked and "-" if not, such as "IP Address+". Both the order and
// the shown state can then be compared in one vector.
std::vector<wxString> Entries(wxCheckListBox* list)
{
    std::vector<wxString> texts;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        texts.push_back(list->GetString(i) + (list->IsChecked(i) ? "+" : "-"));
    return texts;
}

// ---------------------------------------------------------------------------
// Column arrangement

class RearrangeTest : public nktest::DialogTest {
protected:
    wxButton* Button(CustomRearrangeDlg& dialog, int entry) const
    {
        // Looks the button up by its label from ButtonTexts. It yields null when no window has
        // that label or the window is not a wxButton. Click asserts on null, so a changed label
        // fails the test there.
        return dynamic_cast<wxButton*>(dialog.FindWindowByLabel(ButtonTexts[entry]));
    }
    wxButton* Up(CustomRearrangeDlg& d) const { return Button(d, 3); }
    wxButton* Down(CustomRearrangeDlg& d) const { return Button(d, 4); }
    wxButton* Default(CustomRearrangeDlg& d) const { return Button(d, 5); }
    wxButton* SelectAll(CustomRearrangeDlg& d) const { return Button(d, 6); }
};

TEST_F(RearrangeTest, EntriesFollowTheDisplayOrder)
{
    // List entry i-1 stands for order[i]; the check column at position 0 has no entry. Machine
    // name and IP address trade places, and the machine name entry, now at IP's place, is
    // unchecked.
    std::vector<int> order = DefaultOrder();
    const int name = ColumnIndexByKey(ColumnKeyMachineName());
    const int ip = ColumnIndexByKey(ColumnKeyIpAddr());
    std::swap(order[name], order[ip]);
    // The comment uses the key names. After the swap, order[ip] holds the machine name index, so
    // negating it hides that column.
    order[ip] = -order[ip];  // MACHINENAME hidden, at IPADDR's place
    CustomRearrangeDlg dialog(frame_, order);
    const std::vector<wxString> entries = Entries(dialog.GetColumnList());
    ASSERT_GT(entries.size(), 4u);
    const int mac = ColumnIndexByKey(ColumnKeyMacAddr());
    EXPECT_EQ(entries[mac - 1], GridColumnTable[mac]->title + "+");
    // The machine name's list slot now shows the IP address column, still checked. Slots that were
    // not swapped, such as the MAC address, keep their own title.
    EXPECT_EQ(entries[name - 1], "IP Address+");
    EXPECT_EQ(entries[ip - 1], GridColumnTable[name]->title + "-");
}

TEST_F(RearrangeTest, CarriesTheProgramIcon)
{
    CustomRearrangeDlg dialog(frame_, DefaultOrder());
    const wxIcon logo = nk::ResourceIcon("LogoIcon");
    ASSERT_TRUE(logo.IsOk());
    const wxIconBundle& icons = dialog.GetIcons();
    ASSERT_EQ(icons.GetIconCount(), 1u);
    const wxIcon icon = icons.GetIconByIndex(0);
    // Only the sizes are compared; the dialog must carry exactly one icon, the size of the logo.
    EXPECT_EQ(icon.GetWidth(), logo.GetWidth());
    EXPECT_EQ(icon.GetHeight(), logo.GetHeight());
}

TEST_F(RearrangeTest, UpAndDownMoveTheSelectedEntryWithinTheList)
{
    CustomRearrangeDlg dialog(frame_, DefaultOrder());
    wxCheckListBox* list = dialog.GetColumnList();
    const std::vector<wxString> before = Entries(list);
    const int last = static_cast<int>(list->GetCount()) - 1;
    // With nothing selected, both move buttons start disabled.
    EXPECT_FALSE(Up(dialog)->IsEnabled());
    EXPECT_FALSE(Down(dialog)->IsEnabled());

    SelectEntry(list, 0);
    EXPECT_TRUE(Up(dialog)->IsEnabled());
    EXPECT_TRUE(Down(dialog)->IsEnabled());
    // Up on the first entry and Down on the last must leave the list as it was; nothing wraps
    // around.
    Click(Up(dialog));
    SelectEntry(list, last);
    Click(Down(dialog));
    EXPECT_EQ(Entries(list), before);

    SelectEntry(list, last);
    Click(Up(dialog));
    // A real move takes the selection with it, so Down right after Up returns both the entries and
    // the selection.
    EXPECT_EQ(list->GetSelection(), last - 1);
    EXPECT_EQ(Entries(list)[last - 1], before[last]);
    EXPECT_EQ(Entries(list)[last], before[last - 1]);
    Click(Down(dialog));
    EXPECT_EQ(Entries(list), before);
    EXPECT_EQ(list->GetSelection(), last);
}

TEST_F(RearrangeTest, DefaultThenOkGivesTheBuiltInArrangement)
{
    std::vector<int> shuffled = DefaultOrder();
    const int a = ColumnIndexByKey(ColumnKeyModelName());
    const int b = ColumnIndexByKey(ColumnKeyFwVersion());
    std::swap(shuffled[a], shuffled[b]);
    // Every column not of the internal kind is made shown, and internal ones keep their sign.
    // Together with the swap, this gives an order unlike the built-in one in both place and shown
    // state.
    for (int& v : shuffled)
        v = GridColumnTable[std::abs(v)]->kind == kColumnKindInternal ? v : std::abs(v);
    CustomRearrangeDlg dialog(frame_, shuffled);
    const int result = RunModal(dialog, [&] {
        SelectEntry(dialog.GetColumnList(), 2);
        Click(Default(dialog));
        // Default also drops the selection, so the move buttons are disabled again.
        EXPECT_FALSE(Up(dialog)->IsEnabled());
        EXPECT_FALSE(Down(dialog)->IsEnabled());
        Click(dialog.FindWindow(wxID_OK));
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetColumnOrder(), DefaultOrder());
}

TEST_F(RearrangeTest, EverythingUncheckedLeavesOnlyTheCheckColumn)
{
    CustomRearrangeDlg dialog(frame_, DefaultOrder());
    const int result = RunModal(dialog, [&] {
        // Unchecking every entry must not hide the check column: order[0] stays 0. Every other
        // column comes back hidden in table order, so order[3] is -3.
        Click(SelectAll(dialog));
        for (unsigned i = 0; i < dialog.GetColumnList()->GetCount(); ++i)
            dialog.GetColumnList()->Check(i, false);
        Click(dialog.FindWindow(wxID_OK));
    });
    ASSERT_EQ(result, wxID_OK);
    const std::vector<int> order = dialog.GetColumnOrder();
    ASSERT_EQ(order.size(), GridColumnTable.size());
    EXPECT_EQ(order[0], 0);
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i], -static_cast<int>(i)) << i;
}

TEST_F(RearrangeTest, EqualAndEmptyTitlesKeepTheirOwnColumns)
{
    // A language file may give two columns the same title, or none.
    const int mask = ColumnIndexByKey(ColumnKeyMask());
    // Three entries whose titles tell them apart poorly: two share "Address" and one is empty. The
    // dialog has to map entries back to columns by position, not by title.
    const int gateway = ColumnIndexByKey(ColumnKeyGateway());
    const int dns1 = ColumnIndexByKey(ColumnKeyDns1());
    GridColumnTable[mask]->title = "Address";
    GridColumnTable[gateway]->title = "Address";
    GridColumnTable[dns1]->title = wxString();
    CustomRearrangeDlg dialog(frame_, DefaultOrder());
    const int result = RunModal(dialog, [&] {
        wxCheckListBox* list = dialog.GetColumnList();
        // GATEWAY shown and up above MASK, DNS1 hidden.
        list->Check(gateway - 1, true);
        SelectEntry(list, gateway - 1);
        Click(Up(dialog));
        list->Check(dns1 - 1, false);
        Click(dialog.FindWindow(wxID_OK));
    });
    ASSERT_EQ(result, wxID_OK);
    const std::vector<int> order = dialog.GetColumnOrder();
    EXPECT_TRUE(IsPermutation(order));
    // After one Up, GATEWAY sits at MASK's place and MASK has moved down one place. MASK stays
    // unchecked, hence -mask; DNS1 was unchecked in place.
    EXPECT_EQ(order[mask], gateway);
    EXPECT_EQ(order[gateway], -mask);
    EXPECT_EQ(order[dns1], -dns1);
}

TEST_F(RearrangeTest, CancelChangesNothing)
{
    std::vector<int> order = DefaultOrder();
    CustomRearrangeDlg dialog(frame_, order);
    const int result = RunModal(dialog, [&] {
        // The uncheck is thrown away by Cancel; GetColumnOrder still answers the order the dialog
        // was built with.
        dialog.GetColumnList()->Check(0, false);
        Click(dialog.FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(dialog.GetColumnOrder(), order);
}

// The arrangement as the grid's header menu runs it: the dialog answered
// through the test hook, the grid rearranged.
class ArrangeColumns : public wxExpectModalBase<CustomRearrangeDlg, ArrangeColumns> {
public:
    // hide_ is a column index into GridColumnTable, and answer_ is what ShowModal reports to the
    // grid.
    ArrangeColumns(int hide, int answer) : hide_(hide), answer_(answer) {}

protected:
    int OnInvoked(CustomRearrangeDlg* dialog) const override
    {
        // Unchecks every entry whose text equals the column's title, then presses OK only for an
        // OK answer. On OK the dialog can take the list into its order; on Cancel it never does.
        wxCheckListBox* list = dialog->GetColumnList();
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            if (list->GetString(i) == GridColumnTable[hide_]->title)
                list->Check(i, false);
        }
        if (answer_ == wxID_OK)
            Click(dialog->FindWindow(wxID_OK));
        return answer_;
    }

private:
    int hide_;
    int answer_;
};

TEST_F(RearrangeTest, TheGridTakesTheArrangementOnOkOnly)
{
    // The grid is a child of frame_, so it is destroyed along with the frame in TearDown.
    auto* grid = new CustomGrid(frame_, nullptr);
    grid->SetColumnOrder(DefaultOrder());
    const int model = ColumnIndexByKey(ColumnKeyModelName());
    ASSERT_TRUE(grid->IsColShown(model));
    // wxTEST_DIALOG runs CustomizeColumns with ArrangeColumns answering the dialog it opens. A
    // cancelled dialog must leave the model column shown.
    wxTEST_DIALOG(grid->CustomizeColumns(), ArrangeColumns(model, wxID_CANCEL));
    EXPECT_TRUE(grid->IsColShown(model));
    wxTEST_DIALOG(grid->CustomizeColumns(), ArrangeColumns(model, wxID_OK));
    EXPECT_FALSE(grid->IsColShown(model));
    std::vector<int> order;
    grid->GetDisplayOrder(order);
    std::vector<int> expected = DefaultOrder();
    // The result is the built-in order with just the model column hidden in place.
    expected[model] = -model;
    EXPECT_EQ(order, expected);
}

TEST_F(RearrangeTest, Picture)
{
    CustomRearrangeDlg dialog(frame_, DefaultOrder());
    RunModal(dialog, [&] {
        // Entry 3 is selected so that the picture shows a highlighted entry and enabled move
        // buttons.
        SelectEntry(dialog.GetColumnList(), 3);
        nktest::SavePicture(&dialog, "dialogs", "rearrange-columns");
    });
}

// ---------------------------------------------------------------------------
// Search

using SearchTest = nktest::DialogTest;

TEST_F(SearchTest, FieldsAreListedWithAllFirst)
{
    SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
    wxChoice* choice = dialog.GetFieldChoice();
    // Ten fields: "All" first and "Status" last.
    ASSERT_EQ(choice->GetCount(), 10u);
    EXPECT_EQ(choice->GetString(0), "All");
    EXPECT_EQ(choice->GetString(9), "Status");
    EXPECT_EQ(dialog.GetFieldIndex(), 0);
    EXPECT_EQ(dialog.GetSearchText(), "");
}

TEST_F(SearchTest, EnterConfirmsEvenAnEmptyText)
{
    SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
    const int result = RunModal(dialog, [&] {
        // Real key presses go to the window with the focus, so the test fails at once if the field
        // never gets the focus.
        ASSERT_TRUE(FocusOn(dialog.GetSearchCtrl()));
        PressKey(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetSearchText(), "");
    EXPECT_EQ(dialog.GetFieldIndex(), 0);
}

TEST_F(SearchTest, TypedTextAndFieldComeBackOnEnter)
{
    SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
    const int result = RunModal(dialog, [&] {
        // The field is chosen before typing; Enter must keep the choice, index 3, and the text
        // typed one character at a time.
        dialog.GetFieldChoice()->SetSelection(3);
        ASSERT_TRUE(FocusOn(dialog.GetSearchCtrl()));
        Type("192.168");
        PressKey(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetSearchText(), "192.168");
    EXPECT_EQ(dialog.GetFieldIndex(), 3);
}

TEST_F(SearchTest, EscapeAndTheCancelButtonCancel)
{
    {
        // Each case gets its own dialog, so the result of one ended modal loop cannot carry over
        // into the next.
        SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
        EXPECT_EQ(RunModal(dialog,
                           [&] {
                               ASSERT_TRUE(FocusOn(dialog.GetSearchCtrl()));
                               Type("abc");
                               // Escape after typing still gives wxID_CANCEL, whatever text the
                               // field holds.
                               PressKey(WXK_ESCAPE);
                           }),
                  wxID_CANCEL);
    }
    {
        SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
        // Click sends the search control's cancel event in place of a button event.
        EXPECT_EQ(RunModal(dialog, [&] { Click(dialog.GetSearchCtrl(), wxEVT_SEARCH_CANCEL); }), wxID_CANCEL);
    }
    {
        // The search button confirms.
        SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
        EXPECT_EQ(RunModal(dialog,
                           [&] {
                               // ChangeValue sets the text without sending a text event, and the
                               // wxEVT_SEARCH is built by hand with the same string, as the
                               // control sends it when its search button is pressed.
                               dialog.GetSearchCtrl()->ChangeValue("Lobby");
                               wxCommandEvent search(wxEVT_SEARCH, dialog.GetSearchCtrl()->GetId());
                               search.SetEventObject(dialog.GetSearchCtrl());
                               search.SetString("Lobby");
                               dialog.GetSearchCtrl()->ProcessWindowEvent(search);
                           }),
                  wxID_OK);
        EXPECT_EQ(dialog.GetSearchText(), "Lobby");
    }
}

TEST_F(SearchTest, Picture)
{
    SearchDlg dialog(frame_, wxID_ANY, SearchDlgTexts[0]);
    RunModal(dialog, [&] {
        // Text in the field makes the picture show how the field lays out with content.
        dialog.GetSearchCtrl()->ChangeValue("Lobby");
        nktest::SavePicture(&dialog, "dialogs", "search");
    });
}

// ---------------------------------------------------------------------------
// Export

// Answers every file choice with a fixed path and remembers what was asked.
class AnsweringPicker : public nk::FilePicker {
public:
    wxString PickFile(wxWindow*, const wxString& message, const wxString& wildcard, long style, const wxString& dir,
                      const wxString& file) override
    {
        // Every argument is kept for the test to inspect, and the fixed answer comes back; an
        // empty answer is what TheFileComesFromThePicker treats as a cancelled choice.
        asked = message;
        filter = wildcard;
        askedStyle = style;
        defaultDir = dir;
        defaultFile = file;
        return answer;
    }
    wxString answer;
    wxString asked, filter, defaultDir, defaultFile;
    long askedStyle = 0;
};

class ExportTest : public nktest::DialogTest {
protected:
    void SetUp() override
    {
        nktest::DialogTest::SetUp();
        // File dialogs ask the current FilePicker, so SaveCSVDlg gets picker_ in place of a real
        // dialog.
        nk::FilePicker::SetCurrent(&picker_);
        grid_ = new CustomGrid(frame_, nullptr);
        grid_->SetColumnOrder(DefaultOrder());
    }
    void TearDown() override
    {
        // The write hooks and the picker are reset before the base TearDown runs, so no later test
        // sees them even if a test stopped early.
        SetAtomicWriteCallsForTest(nullptr);
        nk::FilePicker::SetCurrent(nullptr);
        nktest::DialogTest::TearDown();
    }
    // Three rows: a checked one with an empty STATUS, names with a comma
    // and with quotes, a non-ASCII model, and a password in every row; then
    // rows whose device texts start like spreadsheet formulas (a negative
    // number in the PORT column too), and one with "=" inside a text.
    void FillRows()
    {
        // Eight rows in all: three ordinary ones, numbered 0 to 2, then five hostile ones,
        // numbered 3 to 7.
        for (int n = 0; n < 3; ++n) {
            nktest::GridRow row = nktest::DeviceRow(n);
            row["PASSWORD"] = "fixture-password";
            row["USERNAME"] = "user1";
            if (n == 0) {
                row["CHECK"] = "1";
                row["STATUS"] = "";
            }
            if (n == 1)
                row["MACHINENAME"] = "Gate, north";
            if (n == 2) {
                row["MACHINENAME"] = "say \"hi\"";
                // A non-ASCII model with a CRLF inside it tests both the UTF-8 encoding and
                // quoting across a line break.
                row["MODELNAME"] = wxString::FromUTF8("Caméra\r\nZ");
            }
            nktest::AppendGridRow(*grid_, row);
        }
        struct Hostile {
            const char* name;
            const char* model;
            const char* port;
            const char* version;
        };
        const Hostile hostile[] = {
            {"=HYPERLINK(\"http://x\")", "ZN-IPC2230", "80", "V1"},
            {"=cmd|' /C calc'!A0", "+1", "80", "V1"},
            {"@SUM(A1:A9)", "ZN-NVR1608", "-1", "V1"},
            {"\tx", "-", "80", "a=b"},
            {"\rx", "ZN-IPC2230", "80", "+V2"},
        };
        int n = 3;
        for (const Hostile& h : hostile) {
            nktest::GridRow row = nktest::DeviceRow(n++);
            row["MACHINENAME"] = h.name;
            row["MODELNAME"] = h.model;
            row["PORT"] = h.port;
            row["FWVERSION"] = h.version;
            row["STATUS"] = "";
            nktest::AppendGridRow(*grid_, row);
        }
    }
    std::string Golden(const std::string& name) const
    {
        // Read in binary, so line ends are compared byte for byte.
        std::ifstream in(std::filesystem::path(NK_GUI_GOLDEN_DIR) / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Compares with a golden file; on a difference the export is left in the
    // test output folder next to the pictures.
    void ExpectGolden(const std::string& text, const std::string& name) const
    {
        // The failing export is written under the golden file's own name, so it can be compared
        // with or put in place of the golden file.
        if (text == Golden(name))
            return;
        ADD_FAILURE() << name << " differs";
        const std::filesystem::path folder = nktest::TestOutputDir() / "dialogs";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string FileText(const std::string& path) const
    {
        // Binary like Golden, so both sides of the comparison keep the same bytes.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    AnsweringPicker picker_;
    CustomGrid* grid_ = nullptr;
};

TEST_F(ExportTest, RowsMatchTheGoldenFile)
{
    FillRows();
    // Someone widened the password column: it is still not exported.
    grid_->SetColSize(ColumnIndexByKey(ColumnKeyPassword()), 80);
    const std::string path = temp_.str() + "/devlist.csv";
    CsvWriter writer(wxString::FromUTF8(path), *grid_);
    EXPECT_EQ(writer.Save(), "Save Success");
    const std::string text = FileText(path);
    ExpectGolden(text, "export-rows.csv");
    EXPECT_EQ(text.find("fixture-password"), std::string::npos);
    EXPECT_EQ(text.find("user1"), std::string::npos);
}

TEST_F(ExportTest, DisplayOrderAndHiddenColumnsDecide)
{
    FillRows();
    std::vector<int> order = DefaultOrder();
    const int name = ColumnIndexByKey(ColumnKeyMachineName());
    const int ip = ColumnIndexByKey(ColumnKeyIpAddr());
    const int mac = ColumnIndexByKey(ColumnKeyMacAddr());
    // Both the order and the hidden MAC address must show in the file: the columns swapped, MAC
    // address left out.
    std::swap(order[name], order[ip]);
    order[mac] = -mac;
    grid_->SetColumnOrder(order);
    const std::string path = temp_.str() + "/arranged.csv";
    EXPECT_EQ(CsvWriter(wxString::FromUTF8(path), *grid_).Save(), "Save Success");
    ExpectGolden(FileText(path), "export-arranged.csv");
}

TEST_F(ExportTest, FailuresGiveSaveErrorAndKeepTheOldFile)
{
    FillRows();
    // A missing parent folder makes Save answer "Save Error" and create nothing.
    EXPECT_EQ(CsvWriter(wxString::FromUTF8(temp_.str() + "/missing/devlist.csv"), *grid_).Save(), "Save Error");

    const std::string path = temp_.str() + "/devlist.csv";
    {
        std::ofstream old(path, std::ios::binary);
        old << "old";
    }
    // The write hook always fails with ENOSPC.
    static const AtomicWriteCalls failingWrite = {[](int, const void*, size_t) -> ssize_t {
                                                      errno = ENOSPC;
                                                      return -1;
                                                  },
                                                  nullptr, nullptr};
    AtomicWriteCalls calls = failingWrite;
    // fsync and rename go to the real calls, so only the write fails.
    calls.fsync = [](int fd) { return ::fsync(fd); };
    calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    SetAtomicWriteCallsForTest(&calls);
    EXPECT_EQ(CsvWriter(wxString::FromUTF8(path), *grid_).Save(), "Save Error");
    // The hooks are reset before the file is read back, so the check uses normal file access.
    SetAtomicWriteCallsForTest(nullptr);
    // A failed write must leave the existing file untouched.
    EXPECT_EQ(FileText(path), "old");
}

TEST_F(ExportTest, TheFileComesFromThePicker)
{
    picker_.answer = wxString::FromUTF8(temp_.str() + "/lists/devlist.csv");
    SaveCSVDlg dialog(frame_, ExportDlgTexts[2], wxString());
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.GetPath(), picker_.answer);
    // GetFilename is the last part of the picked path.
    EXPECT_EQ(dialog.GetFilename(), "devlist.csv");
    EXPECT_EQ(picker_.asked, "Save list into csv file");
    EXPECT_EQ(picker_.filter, "CSV File (*.csv)|*.csv;*.CSV|All File|*");
    // The picker is offered "devlist" as the default name.
    EXPECT_EQ(picker_.defaultFile, "devlist");
    EXPECT_EQ(picker_.askedStyle, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);

    picker_.answer = wxString();
    // An empty answer from the picker counts as Cancel and clears the path left from the first
    // call.
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(dialog.GetPath(), "");
}

}  // namespace

// The device grid in a shown frame: check marks and the header box, filter,
// batching, locks, in-place editing with its message boxes, sorting, column
// order and header rules, the key filter, and real mouse and key input.
#include "GUI/components/AppConfig.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/components/grid_rows.h"
#include "tests/GUI/components/settings_fixture.h"
#include "tests/GUI/support/paint_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/settings.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

namespace {

using nktest::ExpectBox;
using nktest::GridRow;
using nktest::PaintWatch;
using nktest::RunFor;
using nktest::RunUntil;

// Answers every message box with OK and remembers it; any other modal dialog
// fails the test. Registered for the whole test, so a box nobody expected
// never blocks a run.
class BoxRecorder : public wxModalDialogHook {
public:
    struct Box {
        wxString message;
        wxString caption;
    };
    BoxRecorder() { Register(); }
    ~BoxRecorder() override { Unregister(); }
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            boxes.push_back({box->GetMessage(), box->GetTitle()});
            return wxID_OK;
        }
        ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_str().data();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class GridTest : public nktest::SettingsTest {
protected:
    void TearDown() override
    {
        if (frame_) {
            frame_->Destroy();
            RunUntil([] { return wxTopLevelWindows.IsEmpty(); });
        }
        nk::UserNotifier::SetTitleProvider(nullptr);
        config_.reset();
        nktest::SettingsTest::TearDown();
    }

    // The settings object builds the column table for the mode and fills the
    // English texts; the grid lives in a shown frame with a two-field status
    // line, on the fake clock.
    void Build(bool factory = false, wxSize size = wxSize(1100, 400))
    {
        FactoryMode = factory;
        config_ = std::make_unique<AppConfig>();
        nk::UserNotifier::SetTitleProvider([] { return wxString(nktest::kTestTitle); });
        frame_ = new wxFrame(nullptr, wxID_ANY, "grid test", wxPoint(10, 10), size);
        status_ = frame_->CreateStatusBar(2);
        grid_ = new CustomGrid(frame_, status_, [this] { return now_; });
        frame_->Show();
        RunUntil([this] { return grid_->IsShownOnScreen(); });
        RunFor(50);
    }

    int Col(const wxString& key) const { return ColumnIndexByKey(key); }
    wxString Cell(int row, const wxString& key) const { return grid_->GetCellValue(row, Col(key)); }
    void SetCell(int row, const wxString& key, const wxString& text) { grid_->SetCellValue(row, Col(key), text); }
    bool Edited(int row, const wxString& key) const
    {
        return grid_->GetCellBackgroundColour(row, Col(key)) == EditedCellColour;
    }

    int Add(const GridRow& cells) { return nktest::AppendGridRow(*grid_, cells); }
    // n realistic rows, unlocked.
    void AddDevices(int n)
    {
        for (int i = 0; i < n; ++i)
            grid_->SetRowReadOnly(Add(nktest::DeviceRow(i)), false);
    }
    std::vector<wxString> Column(const wxString& key) const
    {
        std::vector<wxString> texts;
        for (int row = 0; row < grid_->GetNumberRows(); ++row)
            texts.push_back(Cell(row, key));
        return texts;
    }
    std::vector<int> Checked() const
    {
        std::vector<int> rows;
        grid_->GetCheckedRows(rows);
        return rows;
    }
    int RowOfMac(const wxString& mac) const
    {
        for (int row = 0; row < grid_->GetNumberRows(); ++row) {
            if (Cell(row, "MACADDR") == mac)
                return row;
        }
        return -1;
    }

    // Synthetic events, as the toolkit sends them.
    void GridEvent(wxEventType type, int row, int col)
    {
        wxGridEvent event(grid_->GetId(), type, grid_, row, col);
        grid_->ProcessWindowEvent(event);
    }
    void LeftClick(int row, const wxString& key) { GridEvent(wxEVT_GRID_CELL_LEFT_CLICK, row, Col(key)); }
    void RightClick(int row, const wxString& key) { GridEvent(wxEVT_GRID_CELL_RIGHT_CLICK, row, Col(key)); }
    void LabelClick(const wxString& key) { GridEvent(wxEVT_GRID_LABEL_LEFT_CLICK, -1, Col(key)); }
    bool RangeSelect(int top, int bottom, int left, int right, bool select)
    {
        wxGridRangeSelectEvent event(grid_->GetId(), wxEVT_GRID_RANGE_SELECTED, grid_, wxGridCellCoords(top, left),
                                     wxGridCellCoords(bottom, right), select);
        grid_->ProcessWindowEvent(event);
        return event.IsAllowed();
    }
    // The range-select notices the grid sends while `action` runs: the main
    // window reads every row's check mark on each. The counter stays bound
    // (an unbound handler is pruned while events nest, which the toolkit
    // reports).
    int RangeSelectNotices(const std::function<void()>& action)
    {
        if (!countingNotices_) {
            grid_->Bind(wxEVT_GRID_RANGE_SELECTED, [this](wxGridRangeSelectEvent& event) {
                ++notices_;
                event.Skip();
            });
            countingNotices_ = true;
        }
        notices_ = 0;
        action();
        return notices_;
    }
    // A header event; whether it was allowed.
    bool HeaderEvent(wxEventType type, int col, int newOrder = 0, int width = 0)
    {
        wxHeaderCtrl* header = grid_->GetGridColHeader();
        wxHeaderCtrlEvent event(type, header->GetId());
        event.SetEventObject(header);
        event.SetColumn(col);
        event.SetNewOrder(newOrder);
        event.SetWidth(width);
        header->ProcessWindowEvent(event);
        return event.IsAllowed();
    }
    bool Key(wxWindow* target, int keyCode, int modifiers = wxMOD_NONE)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = keyCode;
        event.m_controlDown = modifiers & wxMOD_CONTROL;
        event.m_altDown = modifiers & wxMOD_ALT;
        event.m_shiftDown = modifiers & wxMOD_SHIFT;
        event.SetEventObject(target);
        return target->ProcessWindowEvent(event);
    }

    wxTextCtrl* Editor() const { return dynamic_cast<wxTextCtrl*>(grid_->GetGridWindow()->FindWindow("text")); }
    wxChoice* Choice() const { return dynamic_cast<wxChoice*>(grid_->GetGridWindow()->FindWindow("choice")); }
    wxCheckBox* HeaderBox() const { return dynamic_cast<wxCheckBox*>(grid_->GetGridColHeader()->FindWindow("check")); }
    // Right click, type, then the key that ends the edit.
    void Edit(int row, const wxString& key, const wxString& text, int endKey = WXK_RETURN)
    {
        RightClick(row, key);
        ASSERT_TRUE(grid_->IsEditorShown()) << key.utf8_str().data();
        Editor()->ChangeValue(text);
        Key(Editor(), endKey);
    }
    // A click on the header box as GTK delivers it: the box shows its new
    // value, then the event comes.
    void ClickHeaderBox(wxCheckBoxState shownAfterClick)
    {
        HeaderBox()->Set3StateValue(shownAfterClick);
        wxCommandEvent event(wxEVT_CHECKBOX, HeaderBox()->GetId());
        event.SetEventObject(HeaderBox());
        event.SetInt(shownAfterClick);
        HeaderBox()->ProcessWindowEvent(event);
    }

    std::unique_ptr<AppConfig> config_;
    wxFrame* frame_ = nullptr;
    wxStatusBar* status_ = nullptr;
    CustomGrid* grid_ = nullptr;
    std::int64_t now_ = 0;
    BoxRecorder boxes_;
    bool countingNotices_ = false;
    int notices_ = 0;
};

// The full column order for a stored one, as the main window builds it.
std::vector<int> FullOrder(const std::vector<int>& stored)
{
    std::vector<int> full;
    std::size_t next = 0;
    for (std::size_t k = 0; k < GridColumnTable.size(); ++k) {
        const int kind = GridColumnTable[k]->kind;
        if (kind == kColumnKindCheck) {
            full.push_back(0);
        } else if (kind == kColumnKindInternal) {
            full.push_back(-static_cast<int>(k));
        } else {
            const int v = next < stored.size() ? stored[next++] : 0;
            full.push_back(v >= 0 ? v + 1 : v - 1);
        }
    }
    return full;
}

// The stored column order in force and the columns laid out, as the main
// window starts.
void LayOutStoredColumns(AppConfig& config, CustomGrid& grid)
{
    std::vector<int> stored;
    config.GetColumnOrder(stored);
    grid.SetColumnOrder(FullOrder(stored));
    grid.MarkModified();
    grid.RefreshGrid();
}

// Both modes: factory mode adds MCU and shifts every column after it.
class GridModes : public GridTest, public ::testing::WithParamInterface<bool> {};

// ---------------------------------------------------------------------------
// Construction

TEST_P(GridModes, BuiltFromTheColumnTable)
{
    Build(GetParam());
    EXPECT_EQ(grid_->GetName(), "grid");
    ASSERT_EQ(grid_->GetNumberCols(), static_cast<int>(GridColumnTable.size()));
    EXPECT_EQ(grid_->GetNumberCols(), GetParam() ? 25 : 24);
    EXPECT_EQ(grid_->GetColLabelValue(Col("FWVERSION")), "FW Version");
    EXPECT_EQ(grid_->GetColLabelValue(Col("CHECK")), "");
    for (int col = 0; col < grid_->GetNumberCols(); ++col) {
        if (GridColumnTable[col]->kind == kColumnKindInternal) {
            EXPECT_EQ(grid_->GetColSize(col), 0) << col;
        }
    }
    // Rows and labels are as high as twice the GUI font, less 4.
    const int fontHeight = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPixelSize().GetHeight();
    EXPECT_EQ(grid_->RowHeight(), 2 * fontHeight - 4);
    EXPECT_EQ(grid_->GetColLabelSize(), grid_->RowHeight());
    EXPECT_EQ(grid_->GetSelectionMode(), wxGrid::wxGridSelectRows);
    ASSERT_TRUE(HeaderBox());
    EXPECT_EQ(HeaderBox()->GetId(), grid_->GetHeaderCheckBoxId());
    EXPECT_TRUE(HeaderBox()->Is3State());
    EXPECT_FALSE(HeaderBox()->Is3rdStateAllowedForUser());
    ASSERT_TRUE(Editor());
    ASSERT_TRUE(Choice());
    EXPECT_FALSE(Editor()->IsShown());
    EXPECT_FALSE(Choice()->IsShown());
    EXPECT_EQ(Choice()->GetCount(), 2u);

    // The CHECK column cannot be dragged or resized.
    EXPECT_FALSE(grid_->CanDragColSize(Col("CHECK")));
    EXPECT_TRUE(grid_->CanDragColSize(Col("STATUS")));
}

// ---------------------------------------------------------------------------
// Check marks and the header box

TEST_F(GridTest, HeaderBoxFollowsTheCheckedRows)
{
    Build();
    // No rows: Select All leaves the box unchecked.
    grid_->SelectAll();
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNCHECKED);
    EXPECT_EQ(HeaderBox()->Get3StateValue(), wxCHK_UNCHECKED);

    AddDevices(5);
    grid_->SelectAll();
    EXPECT_EQ(Checked(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_CHECKED);

    // Some.
    LeftClick(2, "MACHINENAME");
    EXPECT_EQ(Checked(), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNDETERMINED);
    EXPECT_EQ(HeaderBox()->Get3StateValue(), wxCHK_UNDETERMINED);

    grid_->UnselectAll();
    EXPECT_TRUE(Checked().empty());
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNCHECKED);

    // Every visible row checked but one filtered out: undetermined, and the
    // filtered-out row stays unchecked.
    grid_->FilterRows("192.168.0.6", 3);  // rows 0..4 have .2 .. .6: only row 4 stays
    ASSERT_EQ(grid_->GetRowSize(4), grid_->RowHeight());
    ASSERT_EQ(grid_->GetRowSize(0), 0);
    grid_->SelectAll();
    EXPECT_EQ(Checked(), (std::vector<int>{4}));
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNDETERMINED);
}

TEST_F(GridTest, HeaderBoxMovesWithTheHeader)
{
    Build(false, wxSize(600, 300));
    AddDevices(3);
    for (int col = 1; col < grid_->GetNumberCols(); ++col) {
        if (GridColumnTable[col]->kind != kColumnKindInternal)
            grid_->SetColSize(col, 150);
    }
    grid_->RefreshGrid();
    RunFor(50);
    const int x = HeaderBox()->GetPosition().x;
    const int y = HeaderBox()->GetPosition().y;
    EXPECT_EQ(y, grid_->RowHeight() / 2 - HeaderBox()->GetSize().GetHeight() / 2);
    // The box stays over the CHECK column as the header scrolls, also after
    // the window changes size.
    grid_->Scroll(2, 0);
    RunFor(50);
    const int scrolled = -grid_->CalcScrolledPosition(wxPoint(0, 0)).x;
    ASSERT_GT(scrolled, 0);
    EXPECT_EQ(HeaderBox()->GetPosition().x, x - scrolled);
    frame_->SetSize(wxSize(700, 320));
    RunFor(100);
    EXPECT_EQ(HeaderBox()->GetPosition().x, x + grid_->CalcScrolledPosition(wxPoint(0, 0)).x);
    EXPECT_EQ(HeaderBox()->GetPosition().y, y);
    grid_->Scroll(0, 0);
    RunFor(50);
    EXPECT_EQ(HeaderBox()->GetPosition().x, x);
}

TEST_F(GridTest, HeaderBoxClickActsOnTheStateItShowed)
{
    Build();
    AddDevices(4);
    // 0 -> all checked.
    ClickHeaderBox(wxCHK_CHECKED);
    EXPECT_EQ(Checked().size(), 4u);
    EXPECT_EQ(HeaderBox()->Get3StateValue(), wxCHK_CHECKED);
    // 1 -> all unchecked.
    ClickHeaderBox(wxCHK_UNCHECKED);
    EXPECT_TRUE(Checked().empty());
    // 2 -> GTK shows the clicked undetermined box unchecked; all unchecked.
    LeftClick(1, "STATUS");
    ASSERT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNDETERMINED);
    ClickHeaderBox(wxCHK_UNCHECKED);
    EXPECT_TRUE(Checked().empty());
    EXPECT_EQ(HeaderBox()->Get3StateValue(), wxCHK_UNCHECKED);
    // A partly filtered grid checked through the box can still be cleared.
    grid_->FilterRows("Lobby", 1);
    ClickHeaderBox(wxCHK_CHECKED);
    EXPECT_EQ(Checked(), (std::vector<int>{0}));
    ASSERT_EQ(HeaderBox()->Get3StateValue(), wxCHK_UNDETERMINED);
    ClickHeaderBox(wxCHK_UNCHECKED);
    EXPECT_TRUE(Checked().empty());

    // The main window passes the same click on: the second call changes nothing.
    grid_->ClearFilter();
    ClickHeaderBox(wxCHK_CHECKED);
    wxCommandEvent again(wxEVT_CHECKBOX, HeaderBox()->GetId());
    grid_->OnHeaderCheckBox(again);
    EXPECT_EQ(Checked().size(), 4u);
}

TEST_F(GridTest, CheckMarksFollowTheSelection)
{
    Build();
    AddDevices(6);
    const int last = grid_->GetNumberCols() - 1;
    // A range in the CHECK column alone is vetoed and changes nothing, while
    // it is being selected and when it is.
    wxGridRangeSelectEvent selecting(grid_->GetId(), wxEVT_GRID_RANGE_SELECTING, grid_, wxGridCellCoords(0, 0),
                                     wxGridCellCoords(5, 0), true);
    grid_->ProcessWindowEvent(selecting);
    EXPECT_FALSE(selecting.IsAllowed());
    EXPECT_FALSE(RangeSelect(0, 5, 0, 0, true));
    EXPECT_TRUE(Checked().empty());
    // A whole-row range checks, a deselection unchecks.
    EXPECT_TRUE(RangeSelect(1, 3, 0, last, true));
    EXPECT_EQ(Checked(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(RangeSelect(2, 2, 0, last, false));
    EXPECT_EQ(Checked(), (std::vector<int>{1, 3}));
    // Filtered-out rows never become checked this way.
    grid_->SetRowSize(4, 0);
    RangeSelect(3, 5, 0, last, true);
    EXPECT_EQ(Checked(), (std::vector<int>{1, 3, 5}));
    // The toolkit's whole-grid deselect of ClearSelection empties every cell.
    grid_->ClearSelection();
    EXPECT_TRUE(Checked().empty());
    // Out-of-range rows are harmless.
    EXPECT_FALSE(grid_->IsRowChecked(-1));
    EXPECT_FALSE(grid_->IsRowChecked(6));
}

TEST_F(GridTest, LeftClickTogglesOnlyThatRow)
{
    Build();
    AddDevices(8);
    for (int row : {1, 2, 3, 5, 6})
        LeftClick(row, "IPADDR");
    EXPECT_EQ(Checked(), (std::vector<int>{1, 2, 3, 5, 6}));
    // One notice, of that row, not of every checked block again.
    EXPECT_EQ(RangeSelectNotices([this] { LeftClick(2, "MODELNAME"); }), 1);
    EXPECT_EQ(Checked(), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_FALSE(grid_->IsInSelection(2, 0));
    EXPECT_TRUE(grid_->IsInSelection(5, 0));
    EXPECT_EQ(grid_->GetGridCursorRow(), 2);
    EXPECT_EQ(grid_->GetGridCursorCol(), Col("MODELNAME"));
    LeftClick(2, "MODELNAME");
    EXPECT_EQ(Checked(), (std::vector<int>{1, 2, 3, 5, 6}));
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNDETERMINED);
}

// Rows listed into a table whose rows are checked: the header box counts
// them in, whichever road they come by, sorted or not.
struct AppendedChecksCase {
    const char* name;
    int listed;         // rows in the table before
    int checkedBefore;  // how many of them checked (from the top)
    bool sorted;
    bool late;           // listed after the listing ended, else a listing step
    int comeChecked;     // of the two appended rows, how many carry a check mark
    const char* filter;  // a search text in force, or nullptr
    int expected;        // the header box afterwards
};

void PrintTo(const AppendedChecksCase& c, std::ostream* os) { *os << c.name; }

class AppendedChecks : public GridTest, public ::testing::WithParamInterface<AppendedChecksCase> {};

TEST_P(AppendedChecks, TheHeaderBoxFollowsAppendedRows)
{
    const AppendedChecksCase c = GetParam();
    Build();
    AddDevices(c.listed);
    if (c.sorted)
        LabelClick("MACHINENAME");
    if (c.checkedBefore == c.listed && c.listed > 0)
        grid_->SelectAll();
    for (int row = 0; row < c.checkedBefore && c.checkedBefore < c.listed; ++row)
        LeftClick(row, "STATUS");
    if (c.filter)
        grid_->FilterRows(c.filter, 0);
    ASSERT_EQ(static_cast<int>(Checked().size()), c.checkedBefore);

    const int first = grid_->GetNumberRows();
    for (int i = 0; i < 2; ++i) {
        GridRow row = nktest::DeviceRow(40 + i);
        row["MACHINENAME"] = i == 0 ? "Aisle 1" : "Yard 2";  // one before every name, one after
        if (i < c.comeChecked)
            row["CHECK"] = "1";
        Add(row);
    }
    if (c.late)
        grid_->PlaceLateRows(first, first + 2);
    else
        grid_->PlaceAppendedRows(first, first + 2);
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), c.expected)
        << Checked().size() << " of " << grid_->GetNumberRows() << " checked";
    EXPECT_EQ(HeaderBox()->Get3StateValue(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AppendedChecks,
    ::testing::Values(AppendedChecksCase{"AllThenLateUnsorted", 30, 30, false, true, 0, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"AllThenLateSorted", 30, 30, true, true, 0, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"AllThenListedUnsorted", 30, 30, false, false, 0, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"AllThenListedSorted", 30, 30, true, false, 0, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"AllThenOneHiddenByTheFilter", 30, 30, false, true, 0, "Lobby",
                                         wxCHK_UNDETERMINED},
                      AppendedChecksCase{"AllThenCheckedRows", 30, 30, false, true, 2, nullptr, wxCHK_CHECKED},
                      AppendedChecksCase{"AllThenOneCheckedOfTwo", 30, 30, true, false, 1, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"SomeThenLate", 30, 4, true, true, 0, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"NoneThenLate", 30, 0, false, true, 0, nullptr, wxCHK_UNCHECKED},
                      AppendedChecksCase{"NoneThenACheckedRow", 30, 0, false, false, 1, nullptr, wxCHK_UNDETERMINED},
                      AppendedChecksCase{"EmptyThenListed", 0, 0, false, false, 0, nullptr, wxCHK_UNCHECKED},
                      AppendedChecksCase{"EmptyThenCheckedRows", 0, 0, false, false, 2, nullptr, wxCHK_CHECKED}),
    [](const ::testing::TestParamInfo<AppendedChecksCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Filter

TEST_P(GridModes, FilterRows)
{
    Build(GetParam());
    AddDevices(10);
    auto visible = [this] {
        std::vector<int> rows;
        for (int row = 0; row < grid_->GetNumberRows(); ++row) {
            if (grid_->GetRowSize(row) != 0)
                rows.push_back(row);
        }
        return rows;
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int field = 0; field <= 9; ++field) {
        grid_->FilterRows("", field);
        EXPECT_EQ(visible(), all) << "empty text, field " << field;
    }
    // Case-sensitive: lower-case hexadecimal finds no upper-case MAC.
    grid_->FilterRows("00:1a:2b", 4);
    EXPECT_TRUE(visible().empty());
    grid_->FilterRows("00:1a:2b", 0);
    EXPECT_TRUE(visible().empty());
    grid_->FilterRows("00:1A:2B:00:00:0", 4);
    EXPECT_EQ(visible(), all);
    // Fields address their column in both modes.
    grid_->FilterRows("V2.1", 5);
    EXPECT_EQ(visible(), (std::vector<int>{1, 6}));
    grid_->FilterRows("NVR", 6);
    EXPECT_EQ(visible(), (std::vector<int>{1, 6}));
    grid_->FilterRows("8080", 8);
    EXPECT_EQ(visible(), (std::vector<int>{1, 6}));

    // Field 0 searches the shown columns only: with CHECK and STATUS shown,
    // "1" keeps exactly the checked rows...
    grid_->ClearFilter();
    LeftClick(3, "STATUS");
    LeftClick(7, "STATUS");
    for (int col = 1; col < grid_->GetNumberCols(); ++col) {
        if (col != Col("STATUS"))
            grid_->HideCol(col);
    }
    grid_->FilterRows("1", 0);
    EXPECT_EQ(visible(), (std::vector<int>{3, 7}));
    // ...and hidden and internal columns are never searched.
    grid_->FilterRows("fe80::", 0);
    EXPECT_TRUE(visible().empty());
    SetCell(0, "PASSWORD", "secret-pass");
    grid_->FilterRows("secret", 0);
    EXPECT_TRUE(visible().empty());
    grid_->ShowCol(Col("MACHINENAME"));
    grid_->FilterRows("Parking 2", 0);
    EXPECT_EQ(visible(), (std::vector<int>{1}));
    grid_->ClearFilter();
    EXPECT_EQ(visible(), all);
}

// ---------------------------------------------------------------------------
// Batching

TEST_F(GridTest, WritesWithinTheWindowStayBatched)
{
    Build();
    AddDevices(2);
    now_ = 1000;
    grid_->RefreshGrid();
    ASSERT_EQ(grid_->GetBatchCount(), 0);
    now_ = 1100;
    grid_->SetCellValueBatched(0, Col("STATUS"), "Processing");
    EXPECT_EQ(grid_->GetBatchCount(), 1);
    grid_->SetCellValueBatched(1, Col("STATUS"), "Processing");
    EXPECT_EQ(grid_->GetBatchCount(), 2);
    EXPECT_EQ(Cell(1, "STATUS"), "Processing");
    // 200 ms after the refresh a write refreshes at once...
    now_ = 1200;
    grid_->SetCellValueBatched(0, Col("STATUS"), "Success");
    EXPECT_EQ(grid_->GetBatchCount(), 0);
    EXPECT_EQ(Cell(0, "STATUS"), "Success");
    // ...and restarts the window.
    now_ = 1300;
    grid_->SetCellValueBatched(1, Col("STATUS"), "Fail");
    EXPECT_EQ(grid_->GetBatchCount(), 1);
    grid_->RefreshGrid();
    EXPECT_EQ(grid_->GetBatchCount(), 0);
}

// The pixels of `rect` of the window as the X server shows them now.
wxImage Grab(wxWindow* window, const wxRect& rect)
{
    wxBitmap bitmap(rect.GetSize());
    {
        wxMemoryDC memory(bitmap);
        wxClientDC shown(window);
        memory.Blit(0, 0, rect.width, rect.height, &shown, rect.x, rect.y);
    }
    return bitmap.ConvertToImage();
}

// The cell window as the X server shows it, less the strip on its right
// where GTK fades its overlay scroll bar in and out on its own.
wxImage Shown(wxWindow* window)
{
    window->Update();
    RunFor(100);
    constexpr int kScrollBarStrip = 16;
    return Grab(window, wxRect(window->GetClientSize() - wxSize(kScrollBarStrip, 0)));
}

// A write repaints only the cells it changed, whether the batch timer or a
// write after the batching window ends it, and a text that widens its column
// the columns from it rightwards: the window then shows what a repaint of the
// whole table shows, scrolled or not.
TEST_F(GridTest, WrittenCellsShowAsAfterAWholeRepaint)
{
    Build(false, wxSize(1100, 300));
    AddDevices(30);
    grid_->MarkModified();
    grid_->RefreshGrid();
    // The scroll bars come and the cell window shrinks to make room.
    RunFor(300);
    const struct {
        const char* key;
        const char* text;
        bool batched;
        int scrollUnits;
    } cases[] = {
        {"STATUS", "Rebooting 3 sec", true, 0},
        {"STATUS", "Done", false, 0},
        {"MODELNAME", "A model name far longer than its column", true, 0},
        {"MACHINENAME", "X", false, 0},
        {"STATUS", "Flashing 40 %", true, 7},
        {"IPADDR", "10.1.2.3", false, 7},
        // Wider than any STATUS text before: the column widens.
        {"STATUS", "Rebooting, then a status text wider than any one before it", false, 0},
        {"STATUS", "Rebooting, then a status text wider still than the one before it was", true, 7},
    };
    wxWindow* cells = grid_->GetGridWindow();
    for (const auto& c : cases) {
        grid_->Scroll(0, c.scrollUnits);
        now_ += 1000;
        grid_->RefreshGrid();
        RunFor(50);
        const int row = grid_->GetFirstFullyVisibleRow() + 1;
        now_ += c.batched ? 10 : 1000;
        grid_->SetCellValueBatched(row, Col(c.key), c.text);
        ASSERT_TRUE(RunUntil([this] { return grid_->GetBatchCount() == 0; })) << c.text;
        const wxImage partly = Shown(cells);
        grid_->ForceRefresh();
        const wxImage whole = Shown(cells);
        ASSERT_TRUE(partly.IsOk() && whole.IsOk());
        ASSERT_EQ(partly.GetSize(), whole.GetSize());
        EXPECT_TRUE(std::equal(partly.GetData(), partly.GetData() + 3 * partly.GetWidth() * partly.GetHeight(),
                               whole.GetData()))
            << c.key << " " << c.text;
    }
}

// A table narrower than the window, its rightmost column filling the rest:
// after a STATUS text widens its column, the columns from STATUS rightwards
// show as after a whole repaint, scrolled or not.
TEST_F(GridTest, WidenedColumnOfANarrowTableShowsAsAfterAWholeRepaint)
{
    Build(false, wxSize(1100, 300));
    AddDevices(30);
    const int status = Col("STATUS");
    const int statusPos = grid_->GetColPos(status);
    for (int col = 1; col < grid_->GetNumberCols(); ++col) {
        if (col != Col("MACHINENAME") && col != status && col != Col("FWVERSION"))
            grid_->HideCol(col);
    }
    // Laid out again once the scroll bars have come.
    for (int layout = 0; layout < 2; ++layout) {
        grid_->MarkModified();
        grid_->RefreshGrid();
        RunFor(300);
    }
    wxWindow* cells = grid_->GetGridWindow();
    const int columns = grid_->GetNumberCols();
    // Widths of the columns right of `pos`, and of all.
    const auto widthFrom = [&](int pos) {
        int width = 0;
        for (int col = 0; col < columns; ++col)
            width += grid_->GetColPos(col) > pos ? grid_->GetColSize(col) : 0;
        return width;
    };
    const auto tableWidth = [&] { return widthFrom(-1); };
    ASSERT_LT(tableWidth(), cells->GetClientSize().GetWidth());
    ASSERT_GT(widthFrom(statusPos), 0);
    const struct {
        const char* text;
        bool batched;
        int scrollUnits;
    } cases[] = {
        {"Rebooting, then a status text wider than any one before it", false, 0},
        {"Rebooting, then a status text wider still than the one before it was", true, 7},
    };
    for (const auto& c : cases) {
        grid_->Scroll(0, c.scrollUnits);
        now_ += 1000;
        grid_->RefreshGrid();
        RunFor(50);
        const int widthBefore = grid_->GetColSize(status);
        const int row = grid_->GetFirstFullyVisibleRow() + 1;
        now_ += c.batched ? 10 : 1000;
        grid_->SetCellValueBatched(row, status, c.text);
        ASSERT_TRUE(RunUntil([this] { return grid_->GetBatchCount() == 0; })) << c.text;
        EXPECT_GT(grid_->GetColSize(status), widthBefore) << c.text;
        const wxImage partly = Shown(cells);
        grid_->ForceRefresh();
        const wxImage whole = Shown(cells);
        ASSERT_TRUE(partly.IsOk() && whole.IsOk());
        ASSERT_EQ(partly.GetSize(), whole.GetSize());
        EXPECT_TRUE(std::equal(partly.GetData(), partly.GetData() + 3 * partly.GetWidth() * partly.GetHeight(),
                               whole.GetData()))
            << c.text;
    }
}

TEST_F(GridTest, SafetyTimerClosesAForgottenBatch)
{
    Build();
    AddDevices(1);
    now_ = 0;
    grid_->RefreshGrid();
    now_ = 10;
    grid_->SetCellValueBatched(0, Col("STATUS"), "Processing");
    ASSERT_EQ(grid_->GetBatchCount(), 1);
    EXPECT_TRUE(RunUntil([this] { return grid_->GetBatchCount() == 0; }));
}

TEST_F(GridTest, RefreshWithAnOpenEditorRepaintsButKeepsTheLayout)
{
    Build();
    AddDevices(3);
    now_ = 0;
    grid_->RefreshGrid();
    RightClick(1, "MACHINENAME");
    ASSERT_TRUE(grid_->IsEditorShown());
    const int statusWidth = grid_->GetColSize(Col("STATUS"));
    now_ = 100;
    grid_->SetCellValueBatched(0, Col("STATUS"), "A much longer status text than before");
    grid_->MarkModified();
    grid_->RefreshGrid();
    EXPECT_EQ(grid_->GetBatchCount(), 0) << "the write waits unpainted";
    EXPECT_EQ(grid_->GetColSize(Col("STATUS")), statusWidth);
    EXPECT_TRUE(grid_->IsEditorShown());
    // Ending the edit without a change runs the layout that waited.
    Key(Editor(), WXK_ESCAPE);
    EXPECT_FALSE(grid_->IsEditorShown());
    EXPECT_GT(grid_->GetColSize(Col("STATUS")), statusWidth);
}

// Every column's width.
std::vector<int> Widths(const wxGrid& grid)
{
    std::vector<int> widths;
    for (int col = 0; col < grid.GetNumberCols(); ++col)
        widths.push_back(grid.GetColSize(col));
    return widths;
}

// While an editor is open, the cells a command writes are repainted where
// they are, whether a write after the batching window or the batch timer
// ends their batch, and show what a repaint of the whole table shows; the
// editor keeps its place, its text and the keyboard focus, and no column
// moves under it, also when a text is wider than its column: that layout
// waits for the editor to close.
TEST_F(GridTest, WrittenCellsArePaintedWhileAnEditorIsOpen)
{
    Build(false, wxSize(1100, 300));
    AddDevices(6);
    grid_->MarkModified();
    grid_->RefreshGrid();
    RightClick(1, "MACHINENAME");
    ASSERT_TRUE(grid_->IsEditorShown());
    const wxString typed = "Typed while the count goes on";
    Editor()->ChangeValue(typed);
    ASSERT_TRUE(RunUntil([this] { return wxWindow::FindFocus() == Editor(); }));
    const wxRect editorRect = Editor()->GetRect();
    const std::vector<int> widths = Widths(*grid_);

    wxWindow* cells = grid_->GetGridWindow();
    PaintWatch paints(cells);
    const int row = 4;
    const int status = Col("STATUS");
    wxRect cell = grid_->CellToRect(row, status);
    cell.SetPosition(grid_->CalcScrolledPosition(cell.GetPosition()));
    ASSERT_TRUE(wxRect(cells->GetClientSize()).Contains(cell));
    const struct {
        const char* text;
        bool batched;
    } cases[] = {
        {"Rebooting 3 sec", false},
        {"Rebooting 2 sec", true},
        {"Waiting for the device", false},
        {"Waiting for the device, a text wider than any STATUS text before it", true},
    };
    for (const auto& c : cases) {
        now_ += c.batched ? 10 : 1000;
        // Repaints asked for before come now, not as if for the write.
        cells->Update();
        paints.Clear();
        grid_->SetCellValueBatched(row, status, c.text);
        ASSERT_TRUE(paints.WaitFor(cell)) << c.text << ": never painted";
        const wxImage written = Grab(cells, cell);
        EXPECT_TRUE(grid_->IsEditorShown()) << c.text;
        EXPECT_EQ(Editor()->GetValue(), typed) << c.text;
        EXPECT_EQ(Editor()->GetRect(), editorRect) << c.text;
        EXPECT_EQ(wxWindow::FindFocus(), Editor()) << c.text;
        EXPECT_EQ(Widths(*grid_), widths) << c.text << ": columns moved under the edit";
        paints.Clear();
        grid_->ForceRefresh();
        ASSERT_TRUE(paints.WaitFor(cell)) << c.text;
        const wxImage whole = Grab(cells, cell);
        EXPECT_TRUE(std::equal(written.GetData(), written.GetData() + 3 * cell.width * cell.height, whole.GetData()))
            << c.text;
    }
    nktest::SavePicture(frame_, "custom_grid", "status-count-while-editing", {status_});
    // A whole repaint (a command's end) leaves the keyboard in the editor too.
    grid_->MarkModified();
    grid_->RefreshGrid();
    EXPECT_EQ(wxWindow::FindFocus(), Editor()) << "RefreshGrid";
    EXPECT_EQ(Widths(*grid_), widths) << "RefreshGrid";

    // The layout that waited runs when the editor closes.
    Key(Editor(), WXK_ESCAPE);
    EXPECT_FALSE(grid_->IsEditorShown());
    EXPECT_GT(grid_->GetColSize(status), widths[status]);
}

// ---------------------------------------------------------------------------
// Layout

TEST_P(GridModes, LayoutFitsTextsAndFillsTheWindow)
{
    Build(GetParam());
    AddDevices(3);
    LayOutStoredColumns(*config_, *grid_);
    const int client = grid_->GetGridWindow()->GetClientSize().GetWidth();
    int total = 0;
    for (int col = 1; col < grid_->GetNumberCols(); ++col)
        total += grid_->GetColSize(col);
    // The rightmost shown column takes the rest, less 30 pixels.
    EXPECT_EQ(total, client - 30);
    EXPECT_GT(grid_->GetColSize(Col("STATUS")), grid_->GetTextExtent(Cell(2, "STATUS")).GetWidth());
    EXPECT_EQ(grid_->GetColSize(Col("MASK")), 0);
    EXPECT_EQ(grid_->GetColSize(Col("PASSWORD")), 0);

    // Every orderable column hidden: nothing is widened.
    for (int col = 1; col < grid_->GetNumberCols(); ++col)
        grid_->HideCol(col);
    grid_->LayoutColumns();
    for (int col = 1; col < grid_->GetNumberCols(); ++col)
        EXPECT_EQ(grid_->GetColSize(col), 0) << col;
}

TEST_F(GridTest, LateRowsWithWiderTextsKeepTheTableAsWideAsTheWindow)
{
    Build();
    AddDevices(3);
    LayOutStoredColumns(*config_, *grid_);
    const int client = grid_->GetGridWindow()->GetClientSize().GetWidth();
    const auto total = [this] {
        int sum = 0;
        for (int col = 1; col < grid_->GetNumberCols(); ++col)
            sum += grid_->GetColSize(col);
        return sum;
    };
    ASSERT_EQ(total(), client - 30);
    const int nameWidth = grid_->GetColSize(Col("MACHINENAME"));
    // A late row whose name needs a wider column, and a STATUS text.
    GridRow late = nktest::DeviceRow(10);
    late["MACHINENAME"] = "Loading dock north entrance camera";
    late["STATUS"] = "Connection failure";
    const int row = Add(late);
    grid_->PlaceLateRows(row, row + 1);
    EXPECT_GT(grid_->GetColSize(Col("MACHINENAME")), nameWidth);
    // The last column gives back the room it filled: the table ends where
    // the window does, and the late STATUS text still fits.
    EXPECT_EQ(total(), client - 30);
    EXPECT_GT(grid_->GetColSize(Col("STATUS")), grid_->GetTextExtent(late["STATUS"]).GetWidth());
}

// An edit opened while a listing goes on: the layout its end asks for waits
// for the editor, late rows and written cells come meanwhile, and once the
// editor closes every column has the width a full layout of the same table
// gives.
enum class EditEnd { Escape, Choice, Cancel };

struct WaitingLayoutCase {
    const char* name;
    const char* key;  // the edited cell: a text editor, or the IP type choice
    bool rewrite;     // a logged-in row's cells written again during the edit
    EditEnd end;
};

void PrintTo(const WaitingLayoutCase& c, std::ostream* os) { *os << c.name; }

class WaitingLayout : public GridTest, public ::testing::WithParamInterface<WaitingLayoutCase> {};

TEST_P(WaitingLayout, RunsWhenTheEditorClosesWhateverCameMeanwhile)
{
    const WaitingLayoutCase c = GetParam();
    Build();
    AddDevices(6);
    grid_->MarkModified();
    grid_->RefreshGrid();
    RightClick(1, c.key);
    ASSERT_TRUE(grid_->IsEditorShown() || grid_->IsChoiceShown());

    // The listing's last step brings wider firmware texts; its end asks for
    // the layout.
    const int first = grid_->GetNumberRows();
    for (int i = 0; i < 3; ++i) {
        GridRow row = nktest::DeviceRow(20 + i);
        row["FWVERSION"] = wxString::Format("V2.4.%d_170126_build_for_the_north_gate_recorders", i);
        Add(row);
    }
    grid_->MeasureRowTexts(first, grid_->GetNumberRows());
    grid_->PlaceAppendedRows(first, grid_->GetNumberRows());
    grid_->MarkModified();
    grid_->RefreshGrid();
    if (c.rewrite) {
        // As a login's answer rewrites a row.
        now_ += 1000;
        grid_->SetCellValueBatched(0, Col("MODELNAME"), "ZN-IPC2230-HV (a model name far longer than before)");
        grid_->MarkModified();
        grid_->RefreshWrites();
    }
    // One recorder completes after the listing.
    const int late = Add(nktest::DeviceRow(40));
    grid_->PlaceLateRows(late, late + 1);
    ASSERT_TRUE(grid_->IsEditorShown() || grid_->IsChoiceShown());

    switch (c.end) {
    case EditEnd::Escape: Key(Editor(), WXK_ESCAPE); break;
    case EditEnd::Choice: {
        wxCommandEvent chosen(wxEVT_CHOICE, Choice()->GetId());
        chosen.SetEventObject(Choice());
        chosen.SetString(IpModeNames[0]);
        Choice()->ProcessWindowEvent(chosen);
        break;
    }
    case EditEnd::Cancel: grid_->CancelEdit(); break;
    }
    ASSERT_FALSE(grid_->IsEditorShown() || grid_->IsChoiceShown());
    const std::vector<int> closed = Widths(*grid_);
    if (c.end == EditEnd::Escape && c.rewrite) {
        grid_->MakeCellVisible(late, Col("FWVERSION"));
        nktest::SavePicture(frame_, "custom_grid", "layout-after-an-edit-behind-late-rows", {status_});
    }
    grid_->MarkModified();
    grid_->RefreshGrid();
    const std::vector<int> full = Widths(*grid_);
    for (int col = 0; col < grid_->GetNumberCols(); ++col)
        EXPECT_EQ(closed[col], full[col]) << grid_->GetColLabelValue(col).utf8_str().data();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WaitingLayout,
    ::testing::Values(WaitingLayoutCase{"EscapeWithoutAChange", "MACHINENAME", false, EditEnd::Escape},
                      WaitingLayoutCase{"EscapeAfterARewrite", "MACHINENAME", true, EditEnd::Escape},
                      WaitingLayoutCase{"ChoiceMade", "IPTYPE", true, EditEnd::Choice},
                      WaitingLayoutCase{"Cancelled", "DNS1", false, EditEnd::Cancel}),
    [](const ::testing::TestParamInfo<WaitingLayoutCase>& info) { return std::string(info.param.name); });

// Rows that the search text in force hides widen no column, whatever road
// their texts come by: as late rows, as a listing step before the listing's
// layout, written into a hidden row, or carried by a sort; nor does another
// search text that hides them too. Once the search text is cleared they
// show, and the columns fit them as a layout of the whole table does.
enum class HiddenRoad { Late, Listed, Written, Sorted };

const char* const kHiddenRoadNames[] = {"Late", "Listed", "Written", "Sorted"};
void PrintTo(HiddenRoad road, std::ostream* os) { *os << kHiddenRoadNames[static_cast<int>(road)]; }

class HiddenRows : public GridTest, public ::testing::WithParamInterface<HiddenRoad> {};

TEST_P(HiddenRows, WidenNoColumn)
{
    Build();
    // No row of these reads the long "not supported" STATUS text.
    for (int n : {0, 1, 2, 4, 5, 6})
        grid_->SetRowReadOnly(Add(nktest::DeviceRow(n)), false);
    grid_->FilterRows("Lobby", 0);
    grid_->MarkModified();
    grid_->RefreshGrid();
    const std::vector<int> before = Widths(*grid_);
    const wxString longName(wxString("Parking level minus two, ramp camera ") + wxString('x', 83));
    const wxString longStatus = "Login function is not supported for this model";

    int hidden = 1;  // "Parking 2"
    wxString hiddenMac = Cell(hidden, "MACADDR");
    switch (GetParam()) {
    case HiddenRoad::Late:
    case HiddenRoad::Listed: {
        GridRow cells = nktest::DeviceRow(30);
        cells["MACHINENAME"] = longName;
        cells.erase("STATUS");
        hidden = Add(cells);
        hiddenMac = cells.at("MACADDR");
        // The listing writes STATUS as every write comes, batched.
        grid_->SetCellValueBatched(hidden, Col("STATUS"), longStatus);
        if (GetParam() == HiddenRoad::Late) {
            grid_->PlaceLateRows(hidden, hidden + 1);
        } else {
            grid_->MeasureRowTexts(hidden, hidden + 1);
            grid_->PlaceAppendedRows(hidden, hidden + 1);
            grid_->MarkModified();
            grid_->RefreshGrid();
        }
        break;
    }
    case HiddenRoad::Written:
        now_ += 1000;
        grid_->SetCellValueBatched(hidden, Col("STATUS"), longStatus);
        grid_->SetCellValueBatched(hidden, Col("MACHINENAME"), longName);
        grid_->MarkModified();
        grid_->RefreshWrites();
        break;
    case HiddenRoad::Sorted:
        SetCell(hidden, "STATUS", longStatus);
        LabelClick("IPADDR");
        break;
    }
    ASSERT_EQ(grid_->GetRowSize(RowOfMac(hiddenMac)), 0) << "the row shows";
    EXPECT_EQ(Widths(*grid_), before);
    // A layout of the whole table agrees.
    grid_->MarkModified();
    grid_->RefreshGrid();
    EXPECT_EQ(Widths(*grid_), before);
    // Another search text that hides the same rows: they widen nothing.
    grid_->FilterRows("Lobby", 1);
    ASSERT_EQ(grid_->GetRowSize(RowOfMac(hiddenMac)), 0) << "the row shows";
    EXPECT_EQ(Widths(*grid_), before) << "another search text";

    // The search text cleared (as the search box's cancel does): the rows
    // that show again fit as in a layout of the whole table.
    grid_->ClearFilter();
    grid_->RefreshGrid();
    const std::vector<int> cleared = Widths(*grid_);
    if (GetParam() == HiddenRoad::Late) {
        grid_->MakeCellVisible(RowOfMac(hiddenMac), Col("STATUS"));
        nktest::SavePicture(frame_, "custom_grid", "search-text-cleared", {status_});
    }
    grid_->MarkModified();
    grid_->RefreshGrid();
    const std::vector<int> full = Widths(*grid_);
    for (int col = 0; col < grid_->GetNumberCols(); ++col)
        EXPECT_EQ(cleared[col], full[col]) << "cleared: " << grid_->GetColLabelValue(col).utf8_str().data();
}

std::string HiddenRoadName(const ::testing::TestParamInfo<HiddenRoad>& info)
{
    return kHiddenRoadNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Roads, HiddenRows,
                         ::testing::Values(HiddenRoad::Late, HiddenRoad::Listed, HiddenRoad::Written,
                                           HiddenRoad::Sorted),
                         HiddenRoadName);

// ---------------------------------------------------------------------------
// Locks

TEST_P(GridModes, LocksAndTheMacAddress)
{
    const bool factory = GetParam();
    Build(factory);
    const int row = Add(nktest::DeviceRow(0));
    grid_->SetRowReadOnly(row, true);
    EXPECT_TRUE(grid_->IsRowReadOnly(row));
    for (int col = 0; col < grid_->GetNumberCols(); ++col)
        EXPECT_TRUE(grid_->IsReadOnly(row, col)) << col;
    RightClick(row, "IPADDR");
    EXPECT_FALSE(grid_->IsEditorShown());

    grid_->SetRowReadOnly(row, false);
    EXPECT_FALSE(grid_->IsRowReadOnly(row));
    for (const char* key : {"MACHINENAME", "IPADDR", "IPTYPE", "PORT", "MASK", "GATEWAY", "DNS1", "DNS2"})
        EXPECT_FALSE(grid_->IsReadOnly(row, Col(key))) << key;
    for (const char* key : {"CHECK", "MODELNAME", "STATUS", "FWVERSION", "PROTOCOL", "PASSWORD"})
        EXPECT_TRUE(grid_->IsReadOnly(row, Col(key))) << key;
    // The row key changes only in factory mode.
    EXPECT_EQ(grid_->IsReadOnly(row, Col("MACADDR")), !factory);
    RightClick(row, "MACADDR");
    EXPECT_EQ(grid_->IsEditorShown(), factory);
    grid_->CancelEdit();

    // Outside the grid: ignored.
    grid_->SetRowReadOnly(5, true);
    EXPECT_FALSE(grid_->IsRowReadOnly(5));
    EXPECT_FALSE(grid_->IsRowReadOnly(-1));
}

TEST_F(GridTest, MacAddressOfANeverLockedRowIsNotEditableInNormalMode)
{
    Build();
    const int row = Add(nktest::DeviceRow(0));
    RightClick(row, "MACADDR");
    EXPECT_FALSE(grid_->IsEditorShown());
    // Nor is a CHECK cell, whatever its flag.
    RightClick(row, "CHECK");
    EXPECT_FALSE(grid_->IsEditorShown());
}

// ---------------------------------------------------------------------------
// Editing

struct EditCase {
    const char* key;
    const char* typed;
    const char* stored;  // nullptr: refused with `box`
    int box;
};

TEST_P(GridModes, CommitEditValidatesByColumn)
{
    const bool factory = GetParam();
    Build(factory);
    std::vector<EditCase> cases = {
        {"IPADDR", "192.168.001.10", nullptr, nk::kMsgIpFail},
        {"IPADDR", "192.168.1", nullptr, nk::kMsgIpFail},
        {"IPADDR", "192.168.1.256", nullptr, nk::kMsgIpFail},
        {"GATEWAY", "+1.2.3.4", nullptr, nk::kMsgIpFail},
        {"DNS1", " 1.2.3.4", nullptr, nk::kMsgIpFail},
        {"DNS2", "1.2.3.4.5", nullptr, nk::kMsgIpFail},
        {"MASK", "4294967297.2.3.4", nullptr, nk::kMsgIpFail},
        // No device address (the row is 192.168.0.2 of 255.255.255.0), no mask.
        {"IPADDR", "0.0.0.0", nullptr, nk::kMsgIpFail},
        {"IPADDR", "255.255.255.255", nullptr, nk::kMsgIpFail},
        {"IPADDR", "127.0.0.1", nullptr, nk::kMsgIpFail},
        {"IPADDR", "224.0.0.1", nullptr, nk::kMsgIpFail},
        {"IPADDR", "192.168.0.255", nullptr, nk::kMsgIpFail},
        {"IPADDR", "192.168.0.0", nullptr, nk::kMsgIpFail},
        {"MASK", "255.0.255.0", nullptr, nk::kMsgIpFail},
        {"IPADDR", "192.168.0.254", "192.168.0.254", 0},
        {"MASK", "255.255.255.252", "255.255.255.252", 0},
        // Gateway and DNS servers: 0.0.0.0 means none.
        {"GATEWAY", "0.0.0.0", "0.0.0.0", 0},
        {"DNS1", "0.0.0.0", "0.0.0.0", 0},
        {"GATEWAY", "255.255.255.255", "255.255.255.255", 0},
        {"PORT", "65536", nullptr, nk::kMsgPortFail},
        {"PORT", "0", nullptr, nk::kMsgPortFail},
        {"PORT", "-1", nullptr, nk::kMsgPortFail},
        {"PORT", "abc", nullptr, nk::kMsgPortFail},
        {"PORT", "80x", nullptr, nk::kMsgPortFail},
        {"PORT", " 80", nullptr, nk::kMsgPortFail},
        {"PORT", "65535", "65535", 0},
        {"PORT", "080", "80", 0},
        {"MACHINENAME", "Gate&Door", nullptr, nk::kMsgNameFail},
        {"MACHINENAME", "Caf\xc3\xa9 1", "Caf\xc3\xa9 1", 0},
    };
    if (factory) {
        cases.push_back({"MACADDR", "001A2B3C4D5E", nullptr, nk::kMsgIpFail});
        cases.push_back({"MACADDR", "00:1A:2B:3C:4D", nullptr, nk::kMsgIpFail});
        cases.push_back({"MACADDR", "00:1G:2B:3C:4D:5E", nullptr, nk::kMsgIpFail});
        cases.push_back({"MACADDR", "00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5E", 0});
    }
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " \"" + c.typed + "\"");
        GridRow cells = nktest::DeviceRow(0);
        cells["IPTYPE"] = "Static IP";
        cells["PORT"] = "8080";
        const int row = Add(cells);
        grid_->SetRowReadOnly(row, false);
        const wxString old = Cell(row, c.key);
        if (c.stored) {
            Edit(row, c.key, wxString::FromUTF8(c.typed));
            EXPECT_EQ(Cell(row, c.key), wxString::FromUTF8(c.stored));
            EXPECT_TRUE(Edited(row, c.key));
        } else {
            wxTEST_DIALOG(Edit(row, c.key, wxString::FromUTF8(c.typed)), ExpectBox(MsgBoxTexts[c.box]));
            EXPECT_EQ(Cell(row, c.key), old);
            EXPECT_FALSE(Edited(row, c.key));
        }
        EXPECT_FALSE(grid_->IsEditorShown());
        EXPECT_FALSE(Edited(row, "IPTYPE"));
        // Exactly one box for a refusal, none otherwise.
        EXPECT_TRUE(boxes_.boxes.empty());
        boxes_.boxes.clear();
    }
}

TEST_F(GridTest, AnAddressOnADhcpRowMakesItStatic)
{
    Build();
    GridRow cells = nktest::DeviceRow(0);
    cells["IPTYPE"] = "DHCP";
    const int row = Add(cells);
    grid_->SetRowReadOnly(row, false);
    Edit(row, "MASK", "255.255.0.0");
    EXPECT_EQ(Cell(row, "MASK"), "255.255.0.0");
    EXPECT_EQ(Cell(row, "IPTYPE"), "Static IP");
    EXPECT_TRUE(Edited(row, "MASK"));
    EXPECT_TRUE(Edited(row, "IPTYPE"));
    // A refused address leaves the type alone.
    const int other = Add(cells);
    grid_->SetRowReadOnly(other, false);
    Edit(other, "GATEWAY", "10.0.0");
    EXPECT_EQ(Cell(other, "IPTYPE"), "DHCP");
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(GridTest, EndingAnEditWithoutAChange)
{
    Build();
    const int row = Add(nktest::DeviceRow(0));
    grid_->SetRowReadOnly(row, false);
    const wxString name = Cell(row, "MACHINENAME");
    // An emptied cell keeps its text, no box.
    Edit(row, "MACHINENAME", "");
    EXPECT_EQ(Cell(row, "MACHINENAME"), name);
    // The same text, or a port whose stored form is already there: no colour.
    Edit(row, "MACHINENAME", name, WXK_TAB);
    Edit(row, "PORT", "0080");
    EXPECT_EQ(Cell(row, "PORT"), "80");
    EXPECT_FALSE(Edited(row, "MACHINENAME"));
    EXPECT_FALSE(Edited(row, "PORT"));
    EXPECT_TRUE(boxes_.boxes.empty());
    // Escape stores the typed text like Enter.
    Edit(row, "MACHINENAME", "Front door", WXK_ESCAPE);
    EXPECT_EQ(Cell(row, "MACHINENAME"), "Front door");
    EXPECT_TRUE(Edited(row, "MACHINENAME"));
    // Other keys go on to the editor.
    RightClick(row, "DNS1");
    Key(Editor(), 'X');
    EXPECT_TRUE(grid_->IsEditorShown());
    grid_->CancelEdit();
    EXPECT_EQ(Cell(row, "DNS1"), "8.8.8.8");
}

TEST_F(GridTest, NameEditShowsTheEncodingHint)
{
    Build();
    GridRow ascii = nktest::DeviceRow(3);  // NAMEENCTYPE "ASCII"
    const int row = Add(ascii);
    const int other = Add(nktest::DeviceRow(0));
    grid_->SetRowReadOnly(row, false);
    grid_->SetRowReadOnly(other, false);
    RightClick(row, "MACHINENAME");
    EXPECT_EQ(status_->GetStatusText(1), StatusBarTexts[2]);
    EXPECT_EQ(Editor()->GetValue(), Cell(row, "MACHINENAME"));
    // A right click on another cell commits the first edit.
    RightClick(other, "MACHINENAME");
    EXPECT_EQ(status_->GetStatusText(1), StatusBarTexts[3]);
    EXPECT_EQ(Editor()->GetValue(), Cell(other, "MACHINENAME"));
    // A refused name: one box, the default hint again.
    Editor()->ChangeValue("a/b");
    wxTEST_DIALOG(grid_->CommitEdit(), ExpectBox(MsgBoxTexts[nk::kMsgNameFail]));
    EXPECT_EQ(status_->GetStatusText(1), StatusBarTexts[0]);
    // An apostrophe: refused for an "Afreey" row only.
    Edit(other, "MACHINENAME", "Joe's");
    EXPECT_EQ(Cell(other, "MACHINENAME"), "Joe's");
    wxTEST_DIALOG(Edit(row, "MACHINENAME", "Joe's"), ExpectBox(MsgBoxTexts[nk::kMsgNameFail]));
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(GridTest, IpTypeChoice)
{
    Build();
    GridRow cells = nktest::DeviceRow(0);
    cells["IPTYPE"] = "static ip";
    const int row = Add(cells);
    cells["IPTYPE"] = "PPPoE";
    const int pppoe = Add(cells);
    grid_->SetRowReadOnly(row, false);
    grid_->SetRowReadOnly(pppoe, false);

    RightClick(row, "IPTYPE");
    ASSERT_TRUE(grid_->IsChoiceShown());
    EXPECT_FALSE(grid_->IsEditorShown());
    EXPECT_EQ(Choice()->GetStringSelection(), "Static IP");
    RightClick(pppoe, "IPTYPE");
    EXPECT_EQ(Choice()->GetSelection(), wxNOT_FOUND);

    // A left click only hides it.
    LeftClick(row, "STATUS");
    EXPECT_FALSE(grid_->IsChoiceShown());
    EXPECT_EQ(Cell(pppoe, "IPTYPE"), "PPPoE");
    EXPECT_FALSE(Edited(pppoe, "IPTYPE"));

    // A choice goes into the cell under the cursor, coloured even when the
    // text was there already.
    RightClick(pppoe, "IPTYPE");
    Choice()->SetSelection(0);
    wxCommandEvent chosen(wxEVT_CHOICE, Choice()->GetId());
    chosen.SetEventObject(Choice());
    chosen.SetInt(0);
    chosen.SetString("DHCP");
    Choice()->ProcessWindowEvent(chosen);
    EXPECT_FALSE(grid_->IsChoiceShown());
    EXPECT_EQ(Cell(pppoe, "IPTYPE"), "DHCP");
    EXPECT_TRUE(Edited(pppoe, "IPTYPE"));
    EXPECT_FALSE(Edited(row, "IPTYPE"));

    // The text editor replaces an open choice.
    RightClick(row, "IPTYPE");
    RightClick(row, "PORT");
    EXPECT_FALSE(grid_->IsChoiceShown());
    EXPECT_TRUE(grid_->IsEditorShown());

    // A right click on a locked row's IP type closes an open list, which
    // writes to the cursor's cell: a choice in it would reach the locked row.
    grid_->CancelEdit();
    const int locked = Add(nktest::DeviceRow(3));
    grid_->SetRowReadOnly(locked, true);
    RightClick(row, "IPTYPE");
    ASSERT_TRUE(grid_->IsChoiceShown());
    RightClick(locked, "IPTYPE");
    EXPECT_FALSE(grid_->IsChoiceShown()) << "the list stays open with the cursor on the locked row";
    EXPECT_FALSE(grid_->IsEditorShown());
}

TEST_F(GridTest, CancelEditWritesNothing)
{
    Build();
    const int row = Add(nktest::DeviceRow(0));
    grid_->SetRowReadOnly(row, false);
    RightClick(row, "MACHINENAME");
    Editor()->ChangeValue("Changed");
    grid_->CancelEdit();
    EXPECT_FALSE(grid_->IsEditorShown());
    EXPECT_EQ(Cell(row, "MACHINENAME"), "Lobby 1");
    EXPECT_EQ(status_->GetStatusText(1), StatusBarTexts[0]);
    // A filter change closes an open edit the same way.
    RightClick(row, "DNS1");
    Editor()->ChangeValue("1.1.1.1");
    grid_->FilterRows("", 0);
    EXPECT_FALSE(grid_->IsEditorShown());
    EXPECT_EQ(Cell(row, "DNS1"), "8.8.8.8");
}

TEST_F(GridTest, NotifierShowsTableEntriesOnly)
{
    Build();
    nk::UserNotifier notifier;
    wxTEST_DIALOG(notifier.ShowMessage(nk::kMsgApplySuccess), ExpectBox(MsgBoxTexts[nk::kMsgApplySuccess]));
    notifier.ShowMessage(-1);
    notifier.ShowMessage(static_cast<int>(std::size(MsgBoxTexts)));
    EXPECT_TRUE(boxes_.boxes.empty());
    // Without a title provider the caption is empty.
    nk::UserNotifier::SetTitleProvider(nullptr);
    notifier.ShowMessage(nk::kMsgLoginFail);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].message, MsgBoxTexts[nk::kMsgLoginFail]);
    EXPECT_EQ(boxes_.boxes[0].caption, "");
}

// ---------------------------------------------------------------------------
// Sorting

TEST_P(GridModes, SortIsStableAndCarriesRowState)
{
    Build(GetParam());
    // Rows 0..5; MASK "N/A" on two of them, equal STATUS texts on several.
    for (int i = 0; i < 6; ++i) {
        GridRow cells = nktest::DeviceRow(i);
        cells["MASK"] = (i == 1 || i == 4) ? "N/A" : wxString::Format("255.255.%d.0", 250 - i);
        cells["STATUS"] = i % 2 ? "Login" : "";
        Add(cells);
    }
    const std::vector<wxString> macs = Column("MACADDR");
    auto mac = [&](int i) { return macs[i]; };
    // Row 0 locked with an edited colour; row 2 unlocked with one; row 3
    // checked; row 5 checked and then filtered out.
    for (int row = 1; row < 6; ++row)
        grid_->SetRowReadOnly(row, false);
    grid_->SetRowReadOnly(0, true);
    grid_->SetCellBackgroundColour(0, Col("PORT"), EditedCellColour);
    grid_->SetCellBackgroundColour(2, Col("DNS1"), EditedCellColour);
    LeftClick(3, "STATUS");
    LeftClick(5, "STATUS");
    grid_->SetRowSize(5, 0);
    ASSERT_EQ(Checked(), (std::vector<int>{3, 5}));

    // Every text of a row goes with it.
    auto rowTexts = [&] {
        std::map<wxString, std::vector<wxString>> rows;
        for (int row = 0; row < grid_->GetNumberRows(); ++row) {
            for (int col = 0; col < grid_->GetNumberCols(); ++col)
                rows[grid_->GetCellValue(row, Col("MACADDR"))].push_back(grid_->GetCellValue(row, col));
        }
        return rows;
    };
    const auto before = rowTexts();

    // By MASK: "N/A" with 0.0.0.0, every row once.
    LabelClick("MASK");
    EXPECT_EQ(rowTexts(), before);
    EXPECT_EQ(grid_->GetSortingColumn(), Col("MASK"));
    EXPECT_TRUE(grid_->IsSortOrderAscending());
    EXPECT_EQ(Column("MACADDR"), (std::vector<wxString>{mac(1), mac(4), mac(5), mac(3), mac(2), mac(0)}));

    // The state went with the rows.
    const int r0 = RowOfMac(mac(0)), r2 = RowOfMac(mac(2)), r3 = RowOfMac(mac(3)), r5 = RowOfMac(mac(5));
    EXPECT_TRUE(grid_->IsRowReadOnly(r0));
    EXPECT_FALSE(Edited(r0, "PORT"));  // a locked row loses its colours
    EXPECT_FALSE(grid_->IsRowReadOnly(r2));
    EXPECT_TRUE(Edited(r2, "DNS1"));
    EXPECT_TRUE(grid_->IsInSelection(r3, 0));
    EXPECT_EQ(grid_->GetRowSize(r5), 0);
    EXPECT_EQ(grid_->GetRowSize(r3), grid_->RowHeight());
    // The filtered-out row keeps its check mark.
    std::vector<int> checked = {r3, r5};
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(Checked(), checked);
    EXPECT_EQ(grid_->GetHeaderCheckBoxState(), wxCHK_UNDETERMINED);

    // Equal keys keep their previous order both ways.
    LabelClick("STATUS");
    const std::vector<wxString> up = Column("MACADDR");
    EXPECT_EQ(up, (std::vector<wxString>{mac(4), mac(2), mac(0), mac(1), mac(5), mac(3)}));
    LabelClick("STATUS");
    EXPECT_FALSE(grid_->IsSortOrderAscending());
    EXPECT_EQ(Column("MACADDR"), (std::vector<wxString>{mac(1), mac(5), mac(3), mac(4), mac(2), mac(0)}));
    EXPECT_EQ(rowTexts(), before);
    LabelClick("STATUS");
    EXPECT_TRUE(grid_->IsSortOrderAscending());
    EXPECT_EQ(Column("MACADDR"), up);

    // The CHECK label does not sort.
    LabelClick("CHECK");
    EXPECT_EQ(Column("MACADDR"), up);
    EXPECT_EQ(grid_->GetSortingColumn(), Col("STATUS"));
    grid_->ClearSortIndicator();
    EXPECT_EQ(grid_->GetSortingColumn(), wxNOT_FOUND);
}

// What a sort rewrites beyond the carried state: colours the row state does
// not name go back to the default, and STATUS texts never written through
// the batched path widen the column as written ones do.
TEST_F(GridTest, SortClearsOtherColoursAndFitsStatusTexts)
{
    Build();
    AddDevices(4);
    const int status = Col("STATUS");
    const wxString longest = "Rebooting 119 sec, then 300 sec more, then again";
    SetCell(1, "STATUS", longest);
    SetCell(3, "STATUS", longest);
    const std::vector<wxString> macs = Column("MACADDR");
    grid_->SetCellBackgroundColour(1, status, *wxRED);
    grid_->SetCellBackgroundColour(2, Col("MODELNAME"), EditedCellColour);
    grid_->SetCellBackgroundColour(3, Col("DNS2"), *wxRED);
    const wxColour plain = grid_->GetDefaultCellBackgroundColour();

    LabelClick("IPADDR");
    LabelClick("IPADDR");
    for (int i : {1, 2, 3}) {
        const int row = RowOfMac(macs[i]);
        for (const char* key : {"STATUS", "MODELNAME", "DNS2"})
            EXPECT_EQ(grid_->GetCellBackgroundColour(row, Col(key)), plain) << i << " " << key;
    }
    wxClientDC dc(grid_->GetGridWindow());
    dc.SetFont(grid_->GetDefaultCellFont());
    EXPECT_GT(grid_->GetColSize(status), dc.GetTextExtent(longest).GetWidth());
}

// Rows a sort leaves where they are end as moved ones do: the row state
// decides their colours, locks and height, whatever was set cell by cell.
TEST_F(GridTest, SortSettlesRowsThatStayInPlace)
{
    Build();
    AddDevices(4);  // already in IPADDR order: the first click moves nothing
    const std::vector<wxString> macs = Column("MACADDR");
    const wxColour plain = grid_->GetDefaultCellBackgroundColour();
    // Row 0: colours the state does not carry. Row 1: only its name locked.
    // Row 2: an unlocked row with one cell locked on its own and an edited
    // colour. Row 3: locked, then shown a colour.
    grid_->SetCellBackgroundColour(0, Col("STATUS"), *wxRED);
    grid_->SetCellBackgroundColour(0, Col("MODELNAME"), EditedCellColour);
    grid_->SetReadOnly(1, Col("MACHINENAME"), true);
    grid_->SetReadOnly(2, Col("GATEWAY"), true);
    grid_->SetCellBackgroundColour(2, Col("DNS1"), EditedCellColour);
    grid_->SetRowReadOnly(3, true);
    grid_->SetCellBackgroundColour(3, Col("PORT"), EditedCellColour);

    LabelClick("IPADDR");
    ASSERT_EQ(Column("MACADDR"), macs);
    EXPECT_EQ(grid_->GetCellBackgroundColour(0, Col("STATUS")), plain);
    EXPECT_EQ(grid_->GetCellBackgroundColour(0, Col("MODELNAME")), plain);
    for (int row : {1, 3}) {
        EXPECT_TRUE(grid_->IsRowReadOnly(row)) << row;
        for (const char* key : {"MACHINENAME", "IPADDR", "STATUS", "MODELNAME"}) {
            EXPECT_TRUE(grid_->IsReadOnly(row, Col(key))) << row << " " << key;
            EXPECT_FALSE(grid_->GetCellOverflow(row, Col(key))) << row << " " << key;
        }
    }
    EXPECT_EQ(grid_->GetCellBackgroundColour(3, Col("PORT")), plain);
    EXPECT_FALSE(grid_->IsReadOnly(2, Col("GATEWAY")));
    EXPECT_TRUE(Edited(2, "DNS1"));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(grid_->GetRowSize(row), grid_->RowHeight()) << row;
}

TEST_F(GridTest, SortDropsAnOpenEdit)
{
    Build();
    AddDevices(3);
    RightClick(1, "MACHINENAME");
    Editor()->ChangeValue("Typed but not stored");
    LabelClick("IPADDR");
    EXPECT_FALSE(grid_->IsEditorShown());
    for (const wxString& name : Column("MACHINENAME"))
        EXPECT_NE(name, "Typed but not stored");
}

// Late rows: rows appended to a sorted table of kTableRows rows go to their
// places as a stable sort of the whole table puts them, with their states,
// at the cost of the rows that came: no row written back, no layout of the
// whole table, and comparisons of the order of k log n.
struct LateRowsCase {
    const char* key;
    bool ascending;
    const char* filter;  // nullptr: none
};

class LateRows : public GridTest, public ::testing::WithParamInterface<LateRowsCase> {
protected:
    static constexpr int kTableRows = 2000;
    static constexpr int kLateRows = 20;
    // Row n of the late ones: keys that fall among the table's, some before
    // every row, some equal to a listed row's.
    static GridRow LateRow(int i)
    {
        GridRow row = nktest::DeviceRow(kTableRows + i);
        if (i % 4 == 0)
            row = nktest::DeviceRow(i * 97);  // the key of a listed row
        row["MACADDR"] = wxString::Format("00:2C:3D:00:00:%02X", i);
        row["MACHINENAME"] = wxString::Format("%s %d", i % 3 == 0 ? "Aisle" : "Parking", (i * 7919) % 3000);
        return row;
    }
    // Every row's MAC in the order a stable sort of the table as it stood,
    // then the appended rows, puts them.
    std::vector<wxString> StableSortedMacs(const wxString& key, bool ascending) const
    {
        const CustomGrid::SortKind kind = CustomGrid::SortKindOfColumn(Col(key));
        std::vector<int> order(grid_->GetNumberRows());
        for (int row = 0; row < grid_->GetNumberRows(); ++row)
            order[row] = row;
        std::vector<CustomGrid::SortKey> keys;
        for (int row = 0; row < grid_->GetNumberRows(); ++row)
            keys.push_back(CustomGrid::MakeSortKey(kind, Cell(row, key)));
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? CustomGrid::SortKeyLess(kind, keys[a], keys[b])
                             : CustomGrid::SortKeyLess(kind, keys[b], keys[a]);
        });
        std::vector<wxString> macs;
        for (int row : order)
            macs.push_back(Cell(row, "MACADDR"));
        return macs;
    }
};

TEST_P(LateRows, GoToTheirPlacesWithTheirStatesAtTheCostOfTheRowsThatCame)
{
    const LateRowsCase c = GetParam();
    Build();
    AddDevices(kTableRows);
    LabelClick(c.key);
    if (!c.ascending)
        LabelClick(c.key);
    ASSERT_EQ(grid_->IsSortOrderAscending(), c.ascending);
    if (c.filter)
        grid_->FilterRows(c.filter, 0);
    // States that travel with a row: a check mark, an edited cell, a lock.
    int shown = 1500;
    while (grid_->GetRowSize(shown) == 0)
        ++shown;
    const wxString checkedMac = Cell(shown, "MACADDR");
    const wxString lockedMac = Cell(300, "MACADDR");
    LeftClick(shown, "MACADDR");
    grid_->SetCellBackgroundColour(shown, Col("IPADDR"), EditedCellColour);
    grid_->SetRowReadOnly(300, true);

    for (int i = 0; i < kLateRows; ++i)
        grid_->SetRowReadOnly(Add(LateRow(i)), i % 2 == 0);
    const std::vector<wxString> expected = StableSortedMacs(c.key, c.ascending);
    const CustomGrid::PlacementWork before = grid_->Work();
    grid_->PlaceLateRows(kTableRows, kTableRows + kLateRows);
    const CustomGrid::PlacementWork& after = grid_->Work();

    EXPECT_EQ(Column("MACADDR"), expected);
    // Each late row's key once, their own sort, and a binary search each.
    const std::size_t bound = kLateRows * (11 /* log2 2000 */ + 1) + kLateRows * 5 /* log2 20 */;
    EXPECT_LE(after.comparisons - before.comparisons, bound);
    EXPECT_EQ(after.rowsRewritten, before.rowsRewritten) << "rows written back one by one";
    EXPECT_EQ(after.layouts, before.layouts) << "a layout of the whole table";

    const int checked = RowOfMac(checkedMac);
    EXPECT_EQ(Checked(), std::vector<int>{checked});
    EXPECT_TRUE(grid_->IsInSelection(checked, Col("MACADDR")));
    EXPECT_TRUE(Edited(checked, "IPADDR"));
    EXPECT_TRUE(grid_->IsRowReadOnly(RowOfMac(lockedMac)));
    for (int i = 0; i < kLateRows; ++i) {
        const GridRow late = LateRow(i);
        const int row = RowOfMac(late.at("MACADDR"));
        ASSERT_GE(row, 0);
        EXPECT_EQ(grid_->IsRowReadOnly(row), i % 2 == 0) << i;
        EXPECT_EQ(Cell(row, "MACHINENAME"), late.at("MACHINENAME")) << i;
        EXPECT_FALSE(Edited(row, "IPADDR")) << i;
    }
    // The filter hides the late rows it does not match, and only those.
    for (int row = 0; row < grid_->GetNumberRows(); ++row) {
        bool match = true;
        if (c.filter) {
            match = false;
            for (int col = 0; col < grid_->GetNumberCols(); ++col) {
                const wxString cell = grid_->GetCellValue(row, col);
                match = match || (grid_->GetColSize(col) > 0 && !cell.empty() && cell.Contains(c.filter));
            }
        }
        ASSERT_EQ(grid_->GetRowSize(row), match ? grid_->RowHeight() : 0) << row;
    }
    // What the toolkit draws and hit-tests from: each row's top is the sum
    // of the heights above it. The cursor stays on the device clicked last,
    // and no batch is left open.
    int top = 0;
    for (int row = 0; row < grid_->GetNumberRows(); ++row) {
        ASSERT_EQ(grid_->CellToRect(row, Col("MACADDR")).GetY(), top) << row;
        const int height = grid_->GetRowSize(row);
        if (height > 0) {
            ASSERT_EQ(grid_->YToRow(top + height - 1), row) << row;
        }
        top += height;
    }
    EXPECT_EQ(grid_->GetGridCursorRow(), checked);
    EXPECT_EQ(grid_->GetBatchCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sorts, LateRows,
                         ::testing::Values(LateRowsCase{"MACHINENAME", true, nullptr},
                                           LateRowsCase{"MACHINENAME", false, nullptr},
                                           LateRowsCase{"IPADDR", true, "Parking"},
                                           LateRowsCase{"PORT", false, nullptr}));

TEST_F(GridTest, LateRowsAfterAChangedSortKeySortTheWholeTableAgain)
{
    Build();
    AddDevices(50);
    LabelClick("MACHINENAME");
    // A name changed after the sort: the rows are out of the sort's order.
    SetCell(10, "MACHINENAME", "Zone 1");
    for (int i = 0; i < 3; ++i)
        Add(nktest::DeviceRow(100 + i));
    grid_->PlaceLateRows(50, 53);
    const std::vector<wxString> names = Column("MACHINENAME");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "the changed row is in its place again";
}

TEST_F(GridTest, AnOpenEditStaysOnItsRowWhileLateRowsArrive)
{
    Build();
    AddDevices(40);
    LabelClick("MACHINENAME");
    const int edited = 25;
    const wxString mac = Cell(edited, "MACADDR");
    RightClick(edited, "MACHINENAME");
    ASSERT_TRUE(grid_->IsEditorShown());
    Editor()->ChangeValue("Typed before the rows came");
    // Late rows in two turns, some sorting before the edited row.
    for (int turn = 0; turn < 2; ++turn) {
        const int first = grid_->GetNumberRows();
        for (int i = 0; i < 5; ++i) {
            GridRow row = nktest::DeviceRow(1000 + 5 * turn + i);
            row["MACHINENAME"] = wxString::Format("%s %d", i % 2 ? "Aisle" : "Yard", i);
            Add(row);
        }
        grid_->PlaceLateRows(first, grid_->GetNumberRows());
    }
    ASSERT_TRUE(grid_->IsEditorShown()) << "the edit was closed";
    EXPECT_EQ(Editor()->GetValue(), "Typed before the rows came");
    const int row = RowOfMac(mac);
    ASSERT_GT(row, edited) << "no late row sorted before the edited one";
    // The editor lies over the edited device's name cell, where it is now.
    wxRect cell = grid_->CellToRect(row, Col("MACHINENAME"));
    cell.SetPosition(grid_->CalcScrolledPosition(cell.GetPosition()));
    EXPECT_EQ(Editor()->GetRect().GetTopLeft(), cell.GetTopLeft());
    // Ending the edit stores the text in that device's row.
    Key(Editor(), WXK_RETURN);
    EXPECT_EQ(Cell(row, "MACHINENAME"), "Typed before the rows came");
}

// A late row that lands directly above the edited row, and one directly
// above a checked row (the first with a key equal to the row above, the
// second between two keys): the edit, the cursor and the check stay on
// their devices, not on the late rows now in the rows they had.
TEST_F(GridTest, LateRowsDirectlyAboveTheEditedAndACheckedRow)
{
    Build(false, wxSize(1100, 600));
    AddDevices(40);
    LabelClick("MACHINENAME");
    // Both in view after the merge, for the picture.
    const int edited = 4, checked = 10;
    const wxString editedMac = Cell(edited, "MACADDR"), checkedMac = Cell(checked, "MACADDR");
    LeftClick(checked, "STATUS");
    RightClick(edited, "MACHINENAME");
    ASSERT_TRUE(grid_->IsEditorShown());
    Editor()->ChangeValue("Typed over its own device");
    GridRow top = nktest::DeviceRow(900), aboveEdited = nktest::DeviceRow(901), aboveChecked = nktest::DeviceRow(902);
    top["MACHINENAME"] = "Aisle 1";
    aboveEdited["MACHINENAME"] = Cell(edited - 1, "MACHINENAME");
    aboveChecked["MACHINENAME"] = Cell(checked - 1, "MACHINENAME") + "!";
    ASSERT_LT(aboveChecked["MACHINENAME"], Cell(checked, "MACHINENAME"));
    for (const GridRow& row : {aboveChecked, top, aboveEdited})
        Add(row);
    grid_->PlaceLateRows(40, 43);

    const int editedNow = RowOfMac(editedMac), checkedNow = RowOfMac(checkedMac);
    ASSERT_EQ(editedNow, edited + 2);
    ASSERT_EQ(checkedNow, checked + 3);
    EXPECT_EQ(Cell(editedNow - 1, "MACADDR"), aboveEdited["MACADDR"]);
    EXPECT_EQ(Cell(checkedNow - 1, "MACADDR"), aboveChecked["MACADDR"]);
    EXPECT_EQ(grid_->GetGridCursorRow(), editedNow);
    ASSERT_TRUE(grid_->IsEditorShown());
    wxRect cell = grid_->CellToRect(editedNow, Col("MACHINENAME"));
    cell.SetPosition(grid_->CalcScrolledPosition(cell.GetPosition()));
    EXPECT_EQ(Editor()->GetRect().GetTopLeft(), cell.GetTopLeft());
    EXPECT_EQ(Checked(), std::vector<int>{checkedNow});
    EXPECT_TRUE(grid_->IsInSelection(checkedNow, 0));
    EXPECT_FALSE(grid_->IsInSelection(checkedNow - 1, 0));
    nktest::SavePicture(frame_, "custom_grid", "late-row-above-an-edit", {status_});

    Key(Editor(), WXK_RETURN);
    EXPECT_EQ(Cell(editedNow, "MACHINENAME").utf8_string(), "Typed over its own device");
    EXPECT_EQ(Cell(editedNow - 1, "MACHINENAME").utf8_string(), aboveEdited["MACHINENAME"].utf8_string());
}

// Checked rows that move take their selection with them, whether late rows
// or a click on a title moved them, without a range-select notice: the
// window reads every row's check mark on each, and the checked devices are
// the same.
TEST_F(GridTest, CheckedRowsMoveWithoutRangeSelectNotices)
{
    Build();
    AddDevices(120);
    LabelClick("MACHINENAME");
    std::vector<wxString> checkedMacs;
    for (int row = 1; row < 120; row += 3) {
        LeftClick(row, "STATUS");
        checkedMacs.push_back(Cell(row, "MACADDR"));
    }
    std::sort(checkedMacs.begin(), checkedMacs.end());
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"late rows",
         [this] {
             GridRow late = nktest::DeviceRow(500);
             late["MACHINENAME"] = "Aisle 1";
             Add(late);
             grid_->PlaceLateRows(120, 121);
         }},
        {"a title click", [this] { LabelClick("IPADDR"); }},
    };
    for (const auto& [what, move] : moves) {
        EXPECT_EQ(RangeSelectNotices(move), 0) << what;
        std::vector<wxString> macs;
        for (int row : Checked()) {
            EXPECT_TRUE(grid_->IsInSelection(row, 0)) << what << " " << row;
            macs.push_back(Cell(row, "MACADDR"));
        }
        std::sort(macs.begin(), macs.end());
        EXPECT_EQ(macs, checkedMacs) << what;
        std::size_t selected = 0;
        for (const wxGridBlockCoords& block : grid_->GetSelectedRowBlocks())
            selected += static_cast<std::size_t>(block.GetBottomRow() - block.GetTopRow() + 1);
        EXPECT_EQ(selected, checkedMacs.size()) << what;
    }
}

// Late rows that widen a column left of an open edit move the edit with its
// cell, also when no row moves.
TEST_F(GridTest, LateRowsThatWidenAColumnKeepAnOpenEditOverItsCell)
{
    Build();
    AddDevices(10);
    RightClick(2, "IPADDR");
    ASSERT_TRUE(grid_->IsEditorShown());
    const int modelWidth = grid_->GetColSize(Col("MODELNAME"));
    GridRow late = nktest::DeviceRow(500);
    late["MODELNAME"] = "A model name far wider than any listed before it";
    Add(late);
    grid_->PlaceLateRows(10, 11);
    ASSERT_GT(grid_->GetColSize(Col("MODELNAME")), modelWidth);
    ASSERT_TRUE(grid_->IsEditorShown());
    wxRect cell = grid_->CellToRect(2, Col("IPADDR"));
    cell.SetPosition(grid_->CalcScrolledPosition(cell.GetPosition()));
    EXPECT_EQ(Editor()->GetRect(), cell);
    nktest::SavePicture(frame_, "custom_grid", "late-row-widens-left-of-an-edit", {status_});
}

// ---------------------------------------------------------------------------
// Column order and header

TEST_P(GridModes, BuiltInOrdersRoundTrip)
{
    Build(GetParam());
    std::vector<int> stored;
    config_->GetColumnOrder(stored);
    ASSERT_EQ(stored.size(), GetParam() ? 18u : 17u);
    grid_->SetColumnOrder(FullOrder(stored));
    std::vector<int> back;
    grid_->GetColumnOrder(back);
    EXPECT_EQ(back, stored);
    EXPECT_EQ(grid_->GetColSize(Col("MASK")), 0);
    EXPECT_GT(grid_->GetColSize(Col("FWVERSION")), 0);
    EXPECT_EQ(grid_->GetColSize(Col("PASSWORD")), 0);

    // A moved and hidden MACHINENAME is stored as 0 all the same.
    std::vector<int> moved = FullOrder(stored);
    std::swap(moved[1], moved[4]);
    moved[4] = -moved[4];
    grid_->SetColumnOrder(moved);
    EXPECT_EQ(grid_->GetColAt(4), Col("MACHINENAME"));
    EXPECT_EQ(grid_->GetColSize(Col("MACHINENAME")), 0);
    grid_->GetColumnOrder(back);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[0], 3);
}

TEST_P(GridModes, SetColumnOrderRefusesWhatIsNotAPermutationInPlace)
{
    Build(GetParam());
    std::vector<int> stored;
    config_->GetColumnOrder(stored);
    const std::vector<int> good = FullOrder(stored);
    grid_->SetColumnOrder(good);
    std::vector<int> before;
    grid_->GetDisplayOrder(before);

    const int columns = grid_->GetNumberCols();
    const int password = Col("PASSWORD");
    std::vector<std::vector<int>> bad;
    std::vector<int> list = good;
    list[3] = list[2];  // a duplicate
    bad.push_back(list);
    list = good;
    std::swap(list[0], list[1]);  // CHECK not first
    bad.push_back(list);
    list = good;
    std::swap(list[2], list[password]);  // an internal column moved
    bad.push_back(list);
    list = good;
    list.pop_back();  // too short
    bad.push_back(list);
    list = good;
    list.push_back(columns);  // too long
    bad.push_back(list);
    list = good;
    list[5] = columns + 3;  // out of range
    bad.push_back(list);
    bad.push_back({});
    for (const auto& order : bad) {
        grid_->SetColumnOrder(order);
        std::vector<int> after;
        grid_->GetDisplayOrder(after);
        EXPECT_EQ(after, before);
    }

    // A shown internal column stays hidden.
    list = good;
    list[password] = password;
    grid_->SetColumnOrder(list);
    EXPECT_EQ(grid_->GetColSize(password), 0);
}

TEST_P(GridModes, HeaderReorderRules)
{
    Build(GetParam());
    const int orderable = GetParam() ? 18 : 17;
    const int status = Col("STATUS");
    EXPECT_FALSE(HeaderEvent(wxEVT_HEADER_BEGIN_REORDER, Col("CHECK")));
    EXPECT_TRUE(HeaderEvent(wxEVT_HEADER_BEGIN_REORDER, status));
    // Drops before CHECK, on the internal columns' places, of CHECK itself.
    EXPECT_FALSE(HeaderEvent(wxEVT_HEADER_END_REORDER, status, 0));
    EXPECT_FALSE(HeaderEvent(wxEVT_HEADER_END_REORDER, status, orderable + 1));
    EXPECT_FALSE(HeaderEvent(wxEVT_HEADER_END_REORDER, Col("CHECK"), 3));
    EXPECT_EQ(grid_->GetColPos(status), status);
    EXPECT_EQ(grid_->GetColAt(0), Col("CHECK"));
    // A drop in the orderable range moves the column.
    HeaderEvent(wxEVT_HEADER_BEGIN_REORDER, status);
    EXPECT_TRUE(HeaderEvent(wxEVT_HEADER_END_REORDER, status, 1));
    EXPECT_EQ(grid_->GetColPos(status), 1);
    EXPECT_EQ(grid_->GetColAt(0), Col("CHECK"));
    HeaderEvent(wxEVT_HEADER_BEGIN_REORDER, status);
    EXPECT_TRUE(HeaderEvent(wxEVT_HEADER_END_REORDER, status, orderable));
    EXPECT_EQ(grid_->GetColPos(status), orderable);
    std::vector<int> stored;
    grid_->GetColumnOrder(stored);
    EXPECT_EQ(stored.back(), status - 1);
}

TEST_F(GridTest, HeaderResizeRules)
{
    Build();
    AddDevices(2);
    const int name = Col("MACHINENAME");
    RightClick(0, "MACHINENAME");
    // The header's own handling is vetoed; the grid applies the width.
    EXPECT_FALSE(HeaderEvent(wxEVT_HEADER_END_RESIZE, name, 0, 123));
    EXPECT_EQ(grid_->GetColSize(name), 123);
    EXPECT_FALSE(grid_->IsEditorShown());
    // Width 0 hides.
    EXPECT_FALSE(HeaderEvent(wxEVT_HEADER_END_RESIZE, name, 0, 0));
    EXPECT_EQ(grid_->GetColSize(name), 0);
    // Internal columns stay at 0 whatever is asked.
    const int password = Col("PASSWORD");
    HeaderEvent(wxEVT_HEADER_END_RESIZE, password, 0, 80);
    EXPECT_EQ(grid_->GetColSize(password), 0);
    SetCell(0, "PASSWORD", "a rather long password text");
    grid_->LayoutColumns();
    EXPECT_EQ(grid_->GetColSize(password), 0);
    for (int col = 0; col < grid_->GetNumberCols(); ++col) {
        if (GridColumnTable[col]->kind == kColumnKindInternal) {
            EXPECT_EQ(grid_->GetColSize(col), 0) << col;
        }
    }
    // CHECK keeps its width.
    const int check = grid_->GetColSize(Col("CHECK"));
    HeaderEvent(wxEVT_HEADER_END_RESIZE, Col("CHECK"), 0, 300);
    EXPECT_EQ(grid_->GetColSize(Col("CHECK")), check);
}

TEST_F(GridTest, TheStatusColumnGrowsToItsLongestTextAndNeverShrinks)
{
    Build();
    AddDevices(3);
    grid_->MarkModified();
    grid_->RefreshGrid();
    const int status = Col("STATUS");
    wxClientDC dc(grid_->GetGridWindow());
    dc.SetFont(grid_->GetDefaultCellFont());
    const auto textWidth = [&dc](const wxString& text) { return dc.GetTextExtent(text).GetWidth(); };
    // A run's texts one at a time, as results arrive: nothing else lays the
    // grid out.
    for (const char* text : {"Processing", "Uploading 299 sec", "Flushing 25 %", "Rebooting 119 sec"}) {
        now_ += 1000;
        grid_->SetCellValueBatched(1, status, text);
        EXPECT_GT(grid_->GetColSize(status), textWidth(text)) << text;
    }
    // Written within the batching window: room at the refresh that ends it.
    const wxString longer = "Rebooting 119 sec, then 300 sec more";
    grid_->SetCellValueBatched(2, status, longer);
    grid_->RefreshGrid();
    const int widest = grid_->GetColSize(status);
    EXPECT_GT(widest, textWidth(longer));
    // Shorter texts and a new layout leave the width.
    now_ += 1000;
    grid_->SetCellValueBatched(2, status, "Success");
    grid_->SetCellValueBatched(1, status, "Success");
    grid_->MarkModified();
    grid_->RefreshGrid();
    EXPECT_EQ(grid_->GetColSize(status), widest);
}

// The grid's column fitting gives exactly the widths of the toolkit's own on
// the same grid.
TEST_F(GridTest, ColumnFittingGivesTheToolkitsWidths)
{
    Build();
    const int ip = Col("IPADDR");
    const int model = Col("MODELNAME");
    const auto fontOf = [this, ip](int row, bool underlined, int morePoints) {
        // A font object of the row's own, as the main window gives found
        // addresses.
        wxFont font = grid_->GetCellFont(row, ip);
        font.SetUnderlined(underlined);
        font.SetPointSize(font.GetPointSize() + morePoints);
        grid_->SetCellFont(row, ip, font);
    };
    const auto emptyColumn = [this](const char* key) {
        for (int row = 0; row < grid_->GetNumberRows(); ++row)
            SetCell(row, key, wxString());
    };
    const struct {
        const char* what;
        std::function<void()> setUp;
    } cases[] = {
        {"realistic rows", [&] { AddDevices(40); }},
        {"no rows", [] {}},
        {"long and short texts, two lines",
         [&] {
             AddDevices(3);
             SetCell(1, "MODELNAME", "A model name far longer than any other");
             SetCell(2, "MACHINENAME", "Two\nlines, the second one the longer");
         }},
        {"the longest text in a filtered-out row",
         [&] {
             AddDevices(5);
             SetCell(2, "MODELNAME", "A model name far longer than every other one");
             grid_->SetRowSize(2, 0);
         }},
        {"underlined addresses, one text also in a larger font",
         [&] {
             AddDevices(6);
             SetCell(4, "IPADDR", Cell(1, "IPADDR"));
             for (int row = 0; row < 6; ++row)
                 fontOf(row, true, row == 4 ? 8 : 0);
         }},
        // Widths are kept from one fitting to the next: the same texts, now
        // in the cell font, are not given their widths in the larger one.
        {"the same addresses back in the cell font", [&] { AddDevices(6); }},
        {"same text, same font, copies of their own",
         [&] {
             AddDevices(4);
             for (int row = 0; row < 4; ++row) {
                 SetCell(row, "IPADDR", "10.0.0.1");
                 fontOf(row, row % 2 == 0, 0);
             }
         }},
        // Fonts that differ only in weight measure apart: a text new to the
        // grid, in the cell font and then in bold.
        {"the same text also in bold",
         [&] {
             AddDevices(2);
             for (int row = 0; row < 2; ++row)
                 SetCell(row, "IPADDR", "An address text far wider than its label");
             wxFont bold = grid_->GetCellFont(1, ip);
             bold.SetWeight(wxFONTWEIGHT_BOLD);
             grid_->SetCellFont(1, ip, bold);
         }},
        {"an empty column under its label",
         [&] {
             AddDevices(3);
             emptyColumn("FWVERSION");
         }},
        {"an empty column without a label",
         [&] {
             AddDevices(3);
             emptyColumn("SERIALNUM");
             grid_->SetColLabelValue(Col("SERIALNUM"), wxString());
         }},
        {"a label wider than its texts",
         [&] {
             AddDevices(3);
             grid_->SetColLabelValue(Col("PORT"), "A port label wider than any port");
         }},
        {"a hidden column",
         [&] {
             AddDevices(3);
             SetCell(0, "MODELNAME", "A model name far longer than any other");
             grid_->HideCol(model);
         }},
        // Minimal widths stay with the grid: the last case.
        {"minimal widths",
         [&] {
             AddDevices(3);
             grid_->SetColMinimalWidth(Col("PORT"), 333);
             grid_->SetColMinimalWidth(Col("MACADDR"), 5);
         }},
    };
    const auto widths = [this] {
        std::vector<int> all;
        for (int col = 0; col < grid_->GetNumberCols(); ++col)
            all.push_back(grid_->GetColSize(col));
        return all;
    };
    wxHeaderCtrl* header = grid_->GetGridColHeader();
    for (const auto& c : cases) {
        if (grid_->GetNumberRows() > 0)
            grid_->DeleteRows(0, grid_->GetNumberRows());
        grid_->UpdateColumnTitles();
        grid_->ShowCol(model);
        c.setUp();
        // The header unmapped, as the grid keeps it while widths change.
        header->Hide();
        grid_->AutoSizeColumns(false);
        const std::vector<int> toolkit = widths();
        for (int col = 0; col < grid_->GetNumberCols(); ++col) {
            if (grid_->GetColSize(col) != 0)
                grid_->SetColSize(col, 7);
        }
        grid_->FitColumnWidths();
        const std::vector<int> ours = widths();
        header->Show();
        EXPECT_EQ(ours, toolkit) << c.what;
    }
}

TEST_F(GridTest, UpdateColumnTitlesAfterALanguageChange)
{
    Build();
    GridColumnTable[Col("STATUS")]->title = "Zustand";
    grid_->UpdateColumnTitles();
    EXPECT_EQ(grid_->GetColLabelValue(Col("STATUS")), "Zustand");
    EXPECT_EQ(grid_->GetColLabelValue(Col("CHECK")), "");
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(GridTest, KeysReachingTheCellWindow)
{
    Build();
    AddDevices(4);
    wxWindow* cells = grid_->GetGridWindow();
    grid_->SetGridCursor(1, Col("IPADDR"));
    // Arrows and letters do nothing; the cursor stays.
    for (int key : {int(WXK_DOWN), int(WXK_RIGHT), int('X'), int(WXK_RETURN), int(WXK_F2)})
        Key(cells, key);
    EXPECT_EQ(grid_->GetGridCursorRow(), 1);
    EXPECT_EQ(grid_->GetGridCursorCol(), Col("IPADDR"));
    EXPECT_FALSE(grid_->IsEditorShown());
    EXPECT_TRUE(Checked().empty());
}

// ---------------------------------------------------------------------------
// Real input through the X server

class GridInputTest : public GridTest {
protected:
    void Build(bool factory = false)
    {
        GridTest::Build(factory, wxSize(1000, 360));
        AddDevices(6);
        grid_->MarkModified();
        grid_->RefreshGrid();
        RunFor(100);
    }
    wxPoint CellCentre(int row, int col) const
    {
        wxRect rect = grid_->CellToRect(row, col);
        rect.SetPosition(grid_->CalcScrolledPosition(rect.GetPosition()));
        return grid_->GetGridWindow()->ClientToScreen(rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2));
    }
    // Screen point in the header at x (header client coordinates), mid-height.
    wxPoint HeaderPoint(int x) const
    {
        wxHeaderCtrl* header = grid_->GetGridColHeader();
        return header->ClientToScreen(wxPoint(x, header->GetClientSize().GetHeight() / 2));
    }
    // Left edge of a column in header (and cell window) client coordinates.
    int ColLeft(int col) const { return grid_->CalcScrolledPosition(grid_->CellToRect(0, col).GetPosition()).x; }
    void Click(const wxPoint& at)
    {
        sim_.MouseMove(at);
        RunFor(30);
        sim_.MouseClick();
        RunFor(30);
    }
    void Drag(const wxPoint& from, const wxPoint& to)
    {
        sim_.MouseMove(from);
        RunFor(50);
        sim_.MouseDown();
        RunFor(50);
        // In steps, so the header sees a drag.
        for (int i = 1; i <= 10; ++i) {
            sim_.MouseMove(from + wxSize((to.x - from.x) * i / 10, (to.y - from.y) * i / 10));
            RunFor(20);
        }
        sim_.MouseUp();
        RunFor(100);
    }
    wxUIActionSimulator sim_;
    int refreshes_ = 0;  // menu item "Refresh" chosen
};

TEST_F(GridInputTest, ClickOnACellTogglesThatRow)
{
    Build();
    Click(CellCentre(2, Col("MODELNAME")));
    EXPECT_TRUE(RunUntil([this] { return Checked() == std::vector<int>{2}; }));
    Click(CellCentre(4, Col("IPADDR")));
    EXPECT_TRUE(RunUntil([this] { return Checked() == std::vector<int>{2, 4}; }));
    Click(CellCentre(2, Col("STATUS")));
    EXPECT_TRUE(RunUntil([this] { return Checked() == std::vector<int>{4}; }));
}

TEST_F(GridInputTest, ClickOnALabelSorts)
{
    Build();
    const int name = Col("MACHINENAME");
    Click(HeaderPoint(ColLeft(name) + 30));
    EXPECT_TRUE(RunUntil([&] { return grid_->GetSortingColumn() == name; }));
    std::vector<wxString> names = Column("MACHINENAME");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    Click(HeaderPoint(ColLeft(name) + 30));
    EXPECT_TRUE(RunUntil([&] { return !grid_->IsSortOrderAscending(); }));
    names = Column("MACHINENAME");
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
    // The CHECK label does not sort.
    Click(HeaderPoint(ColLeft(0) + grid_->GetColSize(0) - 3));
    RunFor(100);
    EXPECT_EQ(grid_->GetSortingColumn(), name);
}

TEST_F(GridInputTest, ClickOnTheHeaderBox)
{
    Build();
    wxCheckBox* box = HeaderBox();
    const wxPoint centre = box->ClientToScreen(wxPoint(box->GetSize().x / 2, box->GetSize().y / 2));
    Click(centre);
    EXPECT_TRUE(RunUntil([this] { return Checked().size() == 6; }));
    EXPECT_EQ(box->Get3StateValue(), wxCHK_CHECKED);
    LeftClick(1, "STATUS");
    ASSERT_EQ(box->Get3StateValue(), wxCHK_UNDETERMINED);
    Click(centre);
    EXPECT_TRUE(RunUntil([this] { return Checked().empty(); }));
    EXPECT_EQ(box->Get3StateValue(), wxCHK_UNCHECKED);
}

TEST_F(GridInputTest, DraggingColumns)
{
    Build();
    const int model = Col("MODELNAME");
    const int ip = Col("IPADDR");
    // MODELNAME dropped onto IPADDR moves behind it.
    Drag(HeaderPoint(ColLeft(model) + 10), HeaderPoint(ColLeft(ip) + grid_->GetColSize(ip) - 5));
    EXPECT_TRUE(RunUntil([&] { return grid_->GetColPos(model) == grid_->GetColPos(ip) + 1; }));
    EXPECT_EQ(grid_->GetColAt(0), Col("CHECK"));
    // CHECK does not move, and nothing lands before it.
    Drag(HeaderPoint(ColLeft(0) + 4), HeaderPoint(ColLeft(ip) + 20));
    RunFor(100);
    EXPECT_EQ(grid_->GetColAt(0), Col("CHECK"));
    const int name = Col("MACHINENAME");
    Drag(HeaderPoint(ColLeft(name) + 20), HeaderPoint(ColLeft(0) + 2));
    RunFor(100);
    EXPECT_EQ(grid_->GetColAt(0), Col("CHECK"));
    EXPECT_EQ(grid_->GetColAt(1), name);
}

TEST_F(GridInputTest, DraggingAColumnEdgeResizes)
{
    Build();
    const int ip = Col("IPADDR");
    const int right = ColLeft(ip) + grid_->GetColSize(ip);
    const int wanted = grid_->GetColSize(ip) + 60;
    Drag(HeaderPoint(right - 1), HeaderPoint(right + 59));
    EXPECT_TRUE(RunUntil([&] { return std::abs(grid_->GetColSize(ip) - wanted) <= 2; }))
        << grid_->GetColSize(ip) << " wanted " << wanted;
}

TEST_F(GridInputTest, F5ReachesTheMenuOnlyWhenIdle)
{
    Build();
    auto* menu = new wxMenu;
    menu->Append(wxID_REFRESH, "Refresh\tF5");
    auto* bar = new wxMenuBar;
    bar->Append(menu, "File");
    frame_->SetMenuBar(bar);
    frame_->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ++refreshes_; }, wxID_REFRESH);
    RunFor(100);
    const wxPoint over = CellCentre(1, Col("STATUS"));
    sim_.MouseMove(over);
    grid_->GetGridWindow()->SetFocus();
    RunFor(100);
    // The cell window has the focus; it reports its grid as the focused window.
    ASSERT_EQ(wxWindow::FindFocus(), grid_);

    grid_->SetBusy(true);
    sim_.Char(WXK_F5);
    RunFor(300);
    EXPECT_EQ(refreshes_, 0);

    grid_->SetBusy(false);
    sim_.Char(WXK_F5);
    EXPECT_TRUE(RunUntil([this] { return refreshes_ == 1; }));
}

INSTANTIATE_TEST_SUITE_P(NormalAndFactory, GridModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Factory" : "Normal"; });

}  // namespace

// ---------------------------------------------------------------------------
// Pictures of the grid for a person to look at (nothing is compared): the
// frame as the X server shows it, saved as PNG under the build tree's
// test-output/custom_grid/.

class GridPictures : public GridTest {
protected:
    void Save(const std::string& name)
    {
        grid_->RefreshGrid();
        // The status line has a window of its own.
        nktest::SavePicture(frame_, "custom_grid", name, {status_});
    }
    void Fill(bool factory)
    {
        Build(factory, wxSize(1100, 330));
        std::vector<int> stored;
        config_->GetColumnOrder(stored);
        grid_->SetColumnOrder(FullOrder(stored));
        grid_->MarkModified();
        Save(factory ? "factory-no-rows" : "normal-no-rows");
        for (int i = 0; i < 7; ++i) {
            GridRow cells = nktest::DeviceRow(i);
            if (factory) {
                cells["USERNAME"] = "user1";
                cells["PASSWORD"] = "fixture-password";
            }
            grid_->SetRowReadOnly(Add(cells), !factory && i % 2 == 1);
        }
        grid_->MarkModified();
        grid_->RefreshGrid();
    }
};

TEST_F(GridPictures, NormalMode)
{
    Fill(false);
    Save("normal-unchecked");
    LeftClick(0, "STATUS");
    LeftClick(3, "STATUS");
    SetCell(2, "STATUS", "Processing");
    grid_->SetCellBackgroundColour(2, Col("IPADDR"), EditedCellColour);
    SetCell(2, "IPADDR", "192.168.0.40");
    Save("normal-some-checked-locked-edited");
    grid_->SelectAll();
    Save("normal-all-checked");
    grid_->FilterRows("Lobby", 1);
    Save("normal-filtered");
    grid_->ClearFilter();
    LabelClick("IPADDR");
    LabelClick("IPADDR");
    Save("normal-sorted-descending");
    const int unlocked = RowOfMac(nktest::DeviceRow(4).at("MACADDR"));
    LeftClick(unlocked, "STATUS");
    RightClick(unlocked, "MACHINENAME");
    Editor()->ChangeValue("Office north");
    Save("normal-editing-name");
    grid_->CancelEdit();
    RightClick(unlocked, "IPTYPE");
    Save("normal-ip-type-choice");
    grid_->CancelEdit();
    grid_->Scroll(20, 0);
    Save("normal-scrolled");
}

TEST_F(GridPictures, FactoryMode)
{
    Fill(true);
    LeftClick(1, "STATUS");
    LeftClick(4, "STATUS");
    Save("factory-some-checked");
    RightClick(4, "MACADDR");
    Editor()->ChangeValue("00:1a:2b:00:00:40");
    Save("factory-editing-mac");
}

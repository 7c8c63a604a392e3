// The device table of the main window: one row per listed device, one column
// per GridColumnTable entry (grid column index = position in the table).
//
// On top of the toolkit grid it adds the CHECK column, whose cells hold "1"
// for a checked row and follow the row selection, with a three-state box in
// the column header; row locks; a row filter (a filtered-out row has height
// 0); the column layout; the column order in the form the settings store;
// batched cell writes; in-place editing with validation; and stable sorting
// by a column label click. Cells are always found through ColumnIndexByKey:
// factory mode adds the MCU column and shifts the ones after it.
//
// Internal columns (PROTOCOL, NAMEENCTYPE, USERNAME, PASSWORD, OLDMACADDR,
// OLDIPADDR) stay at width 0 whatever is asked of the grid, and no cell text
// is ever logged.
//
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/hashmap.h>
#include <wx/headerctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "GUI/components/RowMerge.h"
#include "GUI/components/RowTextTable.h"
#include "GUI/components/TextWidthCache.h"
#include "GUI/components/UserNotifier.h"

// Background of a cell whose value the user (or a batch command) changed.
extern const wxColour EditedCellColour;

class CustomGrid : public wxGrid {
public:
    // What a sort carries from a row's old position to its new one.
    enum RowState : int {
        ROW_EDITABLE = 1,  // not locked
        ROW_NAME_EDITED = 2,
        ROW_IP_EDITED = 4,
        ROW_IPTYPE_EDITED = 8,
        ROW_PORT_EDITED = 16,
        ROW_MASK_EDITED = 32,
        ROW_GATEWAY_EDITED = 64,
        ROW_DNS1_EDITED = 128,
        ROW_DNS2_EDITED = 256,
        ROW_HIDDEN = 512,  // filtered out
        ROW_SELECTED = 1024,
    };

    // Milliseconds of a steady clock; the batching window is measured on it.
    using Clock = std::function<std::int64_t()>;

    // Writes within this many milliseconds of the last RefreshGrid are
    // batched (not painted until the next RefreshGrid).
    static constexpr std::int64_t kBatchWindowMs = 150;
    // A batch that no RefreshGrid closed is closed by a timer after this long.
    static constexpr int kBatchSafetyMs = 200;
    // Longest text the in-place editor takes.
    static constexpr int kEditorMaxLength = 78;

    // `statusBar` (not owned, may be null) gets the editing hints in its
    // field 1. `clock` defaults to the steady clock.
    CustomGrid(wxWindow* parent, wxStatusBar* statusBar, Clock clock = Clock());
    ~CustomGrid() override;

    // Check marks ------------------------------------------------------------

    // The row's CHECK cell is "1"; false for a row outside the grid.
    bool IsRowChecked(int row) const;
    // Checks every row that is not filtered out; filtered-out rows end
    // unchecked.
    void SelectAll();
    // Unchecks every row.
    void UnselectAll();
    // Empties `rows`, then appends every checked row in row order (filtered-out
    // rows included); the count.
    int GetCheckedRows(std::vector<int>& rows) const;
    // Range (de)selection: the CHECK cells of the range follow it (filtered-out
    // rows get an empty cell). A range in the CHECK column alone is vetoed and
    // changes nothing. Skips the event.
    void OnRangeSelect(wxGridRangeSelectEvent& event);
    // A click on the header box: from the state the box showed, 0 checks all,
    // 1 or 2 unchecks all. A second call for the same click (the box already
    // shows the state the first call set) changes nothing. Skips the event.
    void OnHeaderCheckBox(wxCommandEvent& event);
    wxWindowID GetHeaderCheckBoxId() const;
    // State the header box shows: 0 unchecked, 1 checked, 2 undetermined.
    int GetHeaderCheckBoxState() const { return headerState_; }

    // Batched writes ---------------------------------------------------------

    // The toolkit's cell write, which repaints the cell at once; for a
    // filtered-out row (height 0) it would ask for a rectangle of height -1,
    // which GTK reports as invalid, so such a row's cell is written without a
    // repaint (the row does not show). Every cell write through the device
    // grid takes this one.
    using wxGrid::SetCellValue;
    void SetCellValue(int row, int col, const wxString& text);

    // Within the batching window the write joins the open batch (nothing is
    // painted until RefreshGrid); after it, the write refreshes the grid.
    void SetCellValueBatched(int row, int col, const wxString& text);
    // The bytes a device gave for the cell while it still shows their text,
    // where they are not its UTF-8 (see RowTextTable); empty otherwise.
    void SetCellDeviceBytes(int row, int col, const std::string& bytes) { texts_->SetDeviceBytes(row, col, bytes); }
    std::string GetCellDeviceBytes(int row, int col) const { return texts_->DeviceBytes(row, col); }
    // Ends every open batch and repaints (laying out the columns first when
    // MarkModified asked for it), and gives the cells the keyboard focus
    // unless a window outside the grid has it. While an editor is open it
    // lays out nothing and leaves the focus where the user types: the
    // layout waits until the editor closes, whatever happens meanwhile
    // (late rows, written cells), and runs then.
    void RefreshGrid();
    // RefreshGrid, except when nothing but SetCellValueBatched writes waits
    // (and a pending layout changes no width, or waits for an open editor):
    // then it ends their batches and repaints only the cells whose text
    // changed, STATUS cells alone and other cells with the rest of their
    // row.
    void RefreshWrites();
    // The next RefreshGrid outside an edit runs LayoutColumns.
    void MarkModified() { layoutPending = true; }
    // The toolkit's width change, made with the header unmapped (see
    // HeaderRefreshHold in the .cpp); every width change through the device
    // grid takes this one.
    void SetColSize(int col, int width);
    // Fits every shown column to its texts (STATUS + 40 pixels, the others
    // + 20) and widens the rightmost shown one to fill the window. The
    // STATUS column is fitted to the widest text ever written into it
    // through SetCellValueBatched, so a countdown never finds it narrower
    // than its longest text; writing a text wider than any before asks for
    // the next layout. No width goes below the grid's minimal one.
    void LayoutColumns();
    // Gives every shown column the width the toolkit's AutoSizeColumns(false)
    // gives it: its widest text among the rows of non-zero height plus the
    // margin, at least its label's width (the default column width when both
    // are empty), never below its minimal width. Each distinct text is
    // measured once per font and kept for later fittings. Hidden columns
    // stay hidden.
    void FitColumnWidths();
    // Measures the texts of rows [first, end) for the next fitting, which
    // then finds them measured: a long listing measures its rows as it goes
    // instead of all at once at its end. Changes nothing the grid shows.
    void MeasureRowTexts(int first, int end);

    // Locks ------------------------------------------------------------------

    // Lock: every cell read-only, no overflow. Unlock: MACHINENAME, IPADDR,
    // IPTYPE, PORT, MASK, GATEWAY, DNS1 and DNS2 editable; MACADDR editable in
    // factory mode only (elsewhere it is made read-only). Rows outside the
    // grid are ignored.
    void SetRowReadOnly(int row, bool lock);
    // The row's MACHINENAME cell is read-only; false outside the grid.
    bool IsRowReadOnly(int row) const;

    // Filter -----------------------------------------------------------------

    // Shows every row again, the columns widened where the texts of the
    // rows shown again need it (none narrows); closes an open edit.
    void ClearFilter();
    // Field 1..9: rows whose cell of SearchFieldColumn(field) does not contain
    // `text` (case-sensitive) are filtered out. Field 0: a row stays when a
    // shown column (CHECK included, internal columns never) has a non-empty
    // cell containing `text`. The filter before it goes first (no
    // ClearFilter needed); the rows it hid that show now widen the columns
    // as ClearFilter's do, the others nothing.
    void FilterRows(const wxString& text, int field);
    // Grid column of a search field 1..9, -1 for any other number.
    static int SearchFieldColumn(int field);
    // Rows [first, end) were just appended with their texts: the filter in
    // force (the last FilterRows since a ClearFilter) filters out those it
    // does not match, the header box takes them in, and under a sort mark
    // every row goes to its sorted place as a sort by that column puts it
    // (an open edit is closed when rows move).
    void PlaceAppendedRows(int first, int end);
    // Rows [first, end) were listed after the listing ended: placed as
    // PlaceAppendedRows places them (an open edit stays open on its row),
    // the columns widened where the texts of the rows that show need it
    // (none narrows), and only what the rows changed repainted, without a
    // layout of the whole table.
    void PlaceLateRows(int first, int end);
    // The toolkit's row deletion; every row deletion through the device
    // grid takes this one (it keeps count of the rows placed).
    bool DeleteRows(int pos = 0, int numRows = 1, bool updateLabels = true);
    // What sorting and placing rows cost since the grid was made: sort key
    // comparisons, rows whose state was written back one by one, and layouts
    // or fittings of the columns over every row.
    struct PlacementWork {
        std::size_t comparisons = 0;
        std::size_t rowsRewritten = 0;
        std::size_t layouts = 0;
    };
    const PlacementWork& Work() const { return work_; }

    // Column order -----------------------------------------------------------

    // The stored form: for display positions 1 .. number of orderable columns,
    // (grid column shown there) - 1, negated when hidden. MACHINENAME gives 0
    // shown or hidden.
    void GetColumnOrder(std::vector<int>& order) const;
    // Full form: every grid column in display order, negative when hidden.
    // Applied only when the absolute values are a permutation of the grid
    // columns with CHECK first and every internal column at its own index;
    // any other list is logged and ignored. Internal columns stay hidden.
    void SetColumnOrder(const std::vector<int>& order);
    // The header's display order, each hidden column negated (full form).
    void GetDisplayOrder(std::vector<int>& order) const;

    // Editing ----------------------------------------------------------------

    // Closes an open editor without writing anything.
    void CancelEdit();
    // Stores the open text edit after validating it (see the .cpp); nothing
    // when no text edit is open. A refused text shows one message box.
    void CommitEdit();
    bool IsEditorShown() const { return textEditor->IsShown(); }
    bool IsChoiceShown() const { return ipTypeChoice->IsShown(); }

    void SetBusy(bool isBusy) { busy = isBusy; }
    bool IsBusy() const { return busy; }
    void ClearSortIndicator()
    {
        UnsetSortingColumn();
        sortedRows_ = 0;
    }
    // Column labels again from GridColumnTable (after a language change).
    void UpdateColumnTitles();
    // The column arrangement, from a right click on the header.
    void CustomizeColumns();

    int GetRowState(int row) const;
    void SetRowState(int row, int flags);

    // Message boxes go through `notifier` (not owned; null: the grid's own).
    void SetUserNotifier(nk::UserNotifier* notifier);
    int RowHeight() const { return rowHeight; }

    // Display-free rules ----------------------------------------------------

    // None of ? : \ * / | > < & or a double quote.
    static bool IsNameFileSafe(const wxString& name);
    // None of ' = > < & or a double quote.
    static bool IsNameMarkupSafe(const wxString& name);
    // Every code point below 128.
    static bool IsNameAscii(const wxString& name);
    // "Afreey" and "DynaColor" rows: ASCII and markup-safe. Other rows:
    // file-safe, and ASCII when the name encoding is "ASCII".
    static bool IsMachineNameValid(const wxString& name, const wxString& encoding, const wxString& protocol);
    // Four parts read as unsigned decimal numbers, part k shifted left by
    // 8 x k bits and added (wrapping at 32 bits); a missing part repeats the
    // last one. "N/A" and "" give 0.
    static std::uint32_t IpToNumber(const wxString& text);
    // "%d.%d.%d.%d", most significant byte first.
    static wxString NumberToIp(std::uint32_t number);
    // The text survives IpToNumber and NumberToIp unchanged: four decimal
    // numbers 0..255 without leading zeros, signs or blanks.
    static bool IsIpAddressText(const wxString& text);
    // Six pairs of hexadecimal digits joined by ":" in upper case, or empty
    // when the text is not of that form (either letter case).
    static wxString MacAddressFromText(const wxString& text);

    // How the cells of a column compare when sorting by it.
    enum SortKind : int { kSortText = 0, kSortAddress = 1, kSortPort = 2 };
    struct SortKey {
        std::uint32_t number = 0;  // kSortAddress
        wxString text;             // the others
    };
    static SortKind SortKindOfColumn(int col);
    // Address: IpToNumber. Port: the text read as a signed decimal number,
    // written "%05d". Text: the cell itself.
    static SortKey MakeSortKey(SortKind kind, const wxString& cell);
    // Unsigned numbers for addresses, code by code for the texts.
    static bool SortKeyLess(SortKind kind, const SortKey& a, const SortKey& b);

    // Whether a key reaching the cell window passes (else it is swallowed):
    // every key while the text editor is open; Alt+F4; Ctrl+A and Ctrl+F;
    // Escape; F5 unless busy. `modifiers` are wxMOD_* bits.
    static bool KeyPasses(int keyCode, int modifiers, bool editorShown, bool isBusy);

protected:
    // Keeps GTK from moving hidden widgets as the grid scrolls (see the .cpp).
    void ScrollWindow(int dx, int dy, const wxRect* rect) override;
    // Holds back the range-select notices of a selection that follows its
    // rows (see FollowMovedRows).
    bool TryBefore(wxEvent& event) override;

private:
    struct Stopwatch {
        Clock clock;
        std::int64_t start = 0;
        void Start() { start = clock(); }
        std::int64_t Time() const { return clock() - start; }
    };
    // Holds the header box update until the outermost hold ends, so an
    // operation made of many selection changes updates it once.
    class HeaderUpdateHold;
    // Keeps the header unmapped while column widths change (see the .cpp).
    class HeaderRefreshHold;
    // The toolkit grid's own records that the device grid writes directly
    // (CustomGridToolkit.cpp).
    class ToolkitRecords;

    // Construction steps, in this order.
    void FindColumns();      // kinds_ and the col*_ indices
    void SetUpLook();        // grid options, column labels, internal columns hidden
    void CreateHeaderBox();  // the three-state box in the CHECK header
    void CreateEditors();    // the text editor and the IPTYPE choice, hidden
    void BindEvents();

    void OnRangeSelecting(wxGridRangeSelectEvent& event);
    void OnGridCharHook(wxKeyEvent& event);
    void OnCellLeftClick(wxGridEvent& event);
    void OnCellRightClick(wxGridEvent& event);
    void OnLabelLeftClick(wxGridEvent& event);
    void OnEditorChar(wxKeyEvent& event);
    void OnChoiceSelected(wxCommandEvent& event);
    void OnHeaderBeginReorder(wxHeaderCtrlEvent& event);
    void OnHeaderEndReorder(wxHeaderCtrlEvent& event);
    void OnHeaderEndResize(wxHeaderCtrlEvent& event);
    void OnHeaderRightClick(wxHeaderCtrlEvent& event);
    void OnBatchTimer(wxTimerEvent& event);
    void OnDpiChanged(wxDPIChangedEvent& event);

    void FitCheckColumn();
    // The widths FitColumnWidths gives, one per column (a hidden column's 0).
    std::vector<int> FittedColumnWidths();
    // Gives column `col` the width (0 hides it) when it has another.
    void ResizeColumn(int col, int width);
    // Whether a change of column `col` makes the header repaint from beyond
    // its visible part, and the header unmapped until the outermost
    // HeaderRefreshHold ends.
    bool HeaderChangeBeyondView(int col) const;
    void UnmapHeader();
    // FitColumnWidths for one shown column, measuring in `dc`.
    int FittedColumnWidth(int col, wxDC& dc);
    // The width the fitting asks of the cell (0: nothing to draw), its text
    // measured once per font.
    int CellFitWidth(int row, int col, wxDC& dc);
    // How many measured texts the fitting keeps.
    std::size_t KeptTextCount() const;
    // The width a cell spanning several columns asks of column `col` (0:
    // nothing to draw), and the width the column's label needs.
    int SpanningCellWidth(int row, int col, wxDC& dc);
    int ColumnLabelWidth(int col, wxDC& dc, int margin);
    // The width the toolkit's column fitting gives the cell's text.
    int FittedTextWidth(int row, int col);
    // Widens the STATUS column's recorded width to the row's STATUS text and
    // asks for a layout when it grew; the text of a row that does not show,
    // or that the filter in force has not yet decided on, widens nothing.
    void NoteStatusWidth(int row);
    // A layout waits: MarkModified asked for one, or a STATUS text wider
    // than any before came.
    bool LayoutDue() const { return layoutPending || statusWidened_; }
    bool EditorOpen() const { return textEditor->IsShown() || ipTypeChoice->IsShown(); }
    // An editor has just closed: what waited for it (the layout, writes a
    // batch still holds) runs now.
    void EditorClosed();
    // The keyboard focus to the cells, unless an editor is open or a window
    // outside the grid has it.
    void FocusCells();
    // CommitEdit once the text editor is known to be open.
    void StoreEdit();
    // Batched writes: their batches, and the cells whose text they changed.
    void OpenWriteBatch();
    void NoteWrittenCell(int row, int col);
    void ForgetWrites();
    bool OnlyWritesWaiting() const;
    // RefreshWrites' pending layout: false when the whole table must be
    // repainted, otherwise `bandLeft` is the grid-window x from which a
    // width change moved the columns (unchanged when none did).
    bool LayOutForWrites(int& bandLeft);
    // Repaints each written cell: a fitting STATUS cell alone, any other
    // cell with its whole row.
    void RefreshWrittenCells(int clientWidth);
    // Filters out the rows of [first, end) the filter in force does not
    // match.
    void HideUnmatchedRows(int first, int end);
    // Drops the filter in force and shows every filtered-out row again; the
    // rows from the first to after the last of them (first >= end: none).
    std::pair<int, int> ShowFilteredOutRows();
    // Widens the columns to the texts of those rows that show (none
    // narrows), as GrowColumnsToRows does.
    void GrowColumnsToRowsShownAgain(std::pair<int, int> rows);
    // Rows [first, end), appended since the last placement: the filter in
    // force hides those it does not match, before any of their texts can
    // widen a column (CustomGridAppendedRows.cpp).
    void FilterAppendedRows(int first, int end);
    // The header box with rows [first, end) appended to the rows it showed
    // the state of (a full count when there were none).
    void HeaderTakesInRows(int first, int end);
    void UpdateHeaderCheckBox();
    void SetHeaderState(int state);
    bool IsInternalColumn(int col) const;
    bool IsCellEditable(int row, int col) const;
    void PlaceOverCell(wxWindow* control, int row, int col);
    void ShowEditHint(int statusEntry);
    void SelectRowsAsBlocks(const std::vector<int>& rows);
    void ApplyRowState(int row, int flags, bool select);
    // GetRowState without ROW_SELECTED, which costs a look at every
    // selected block.
    int RowStateBesidesSelection(int row) const;
    // Sorting: the rows in their new order (row k shows old row order[k]),
    // and the texts and states written back that way (an open edit follows
    // its row).
    std::vector<int> SortedRowOrder(int col, bool ascending);
    void RewriteRowsInOrder(const std::vector<int>& order);
    // Placement (CustomGridPlacement.cpp). PlaceRows returns the first row
    // whose place or content changed, -1 when none did.
    int PlaceRows(int first, int end);
    int SortWholeTable(int col, int first);
    nk::RowMergePlan PlanMerge(int first, int end, int col, bool ascending);
    void ApplyMerge(const nk::RowMergePlan& plan, int first);
    // Rows moved, row r before is row newRow(r) now (CustomGridRowFollow.cpp):
    // the selection (without a range-select notice), an open text edit and
    // the cursor (which an open choice writes to) follow their rows, and the
    // editors go over their cells.
    void FollowMovedRows(const std::function<int(int)>& newRow);
    // The open text editor and IP-type choice over their cells where the
    // cells are now.
    void KeepEditorsOverTheirCells();
    // Ends the write batches and repaints the rows from `topRow` down and
    // the columns from grid-window x `bandLeft` (-1: none) rightwards.
    void ShowPlacedRows(int topRow, int bandLeft);
    // Widens the shown columns that the texts of rows [first, end) need
    // wider (as LayoutColumns fits them); the grid-window x from which the
    // columns moved, -1 when none did.
    int GrowColumnsToRows(int first, int end);
    // After columns grew, gives the last shown column back the room that
    // LayoutColumns made it fill, so the table stays as wide as the window
    // while its own texts still fit.
    void RefillLastColumn();
    // Per column, the width FitColumnWidths would give for the texts of rows
    // [first, end) alone (0: nothing to draw or a hidden column).
    std::vector<int> RowsFittedWidths(int first, int end);
    // The cell's own attribute, not merged with the defaults; null if none.
    wxGridCellAttrPtr OwnCellAttr(int row, int col) const;
    bool IsOwnReadOnly(int row, int col) const;
    // The columns whose edited colour a row state carries, with their flags.
    std::array<std::pair<int, int>, 8> EditedMarks() const;
    // Read-only (and, when locking, no overflow) unless the cell is so
    // already.
    void SetCellReadOnly(int row, int col, bool readOnly);
    int OrderableColumnCount() const;
    bool IsValidColumnOrder(const std::vector<int>& order) const;

    // Members of the device table.
    bool busy = false;
    wxHeaderCtrl* headerCtrl = nullptr;
    wxCheckBox* headerCheckBox = nullptr;
    wxTextCtrl* textEditor = nullptr;
    wxChoice* ipTypeChoice = nullptr;
    wxStatusBar* statusBar = nullptr;
    Stopwatch refreshWatch;
    bool layoutPending = false;
    int rowHeight = 0;
    int editRow = -1;
    int editCol = -1;

    // Our own.
    wxTimer batchTimer_;
    // The filter in force: FilterRows' text and field, until ClearFilter.
    bool filtered_ = false;
    wxString filterText_;
    int filterField_ = 0;
    int headerState_ = wxCHK_UNCHECKED;
    int headerHolds_ = 0;
    bool headerUpdateDue_ = false;
    int headerRefreshHolds_ = 0;
    bool headerUnmapped_ = false;
    // Widest STATUS text written so far (FittedTextWidth), and the texts
    // measured in the font they were measured in; past kMaxMeasuredStatus
    // texts they are measured again. statusWidened_: a text wider than the
    // column was given for came since the last layout or late rows.
    static constexpr std::size_t kMaxMeasuredStatus = 4096;
    int widestStatus_ = 0;
    bool statusWidened_ = false;
    // Rows [0, placedRows_) have been through the filter (FilterRows or a
    // placement); the rows after them were appended since.
    int placedRows_ = 0;
    // The last shown column at the last LayoutColumns: its texts' width and
    // the width it was given to fill the window.
    int lastColumn_ = -1;
    int lastNatural_ = 0;
    int lastFilled_ = 0;
    std::unordered_set<wxString, wxStringHash, wxStringEqual> measuredStatus_;
    wxFont measuredStatusFont_;
    // The cell texts' widths the column fitting measured.
    nk::TextWidthCache textWidths_;
    // The grid's table (owned by the grid).
    nk::RowTextTable* texts_ = nullptr;
    // Batches opened by SetCellValueBatched and not yet ended, the table's
    // shape when the first opened, and the cells whose text changed; past
    // kMaxWrittenCells the whole table is repainted.
    static constexpr std::size_t kMaxWrittenCells = 256;
    int writeBatches_ = 0;
    int batchRows_ = 0;
    int batchCols_ = 0;
    int batchHeight_ = 0;
    std::vector<std::pair<int, int>> writtenCells_;
    bool wholeRepaintDue_ = false;
    // While set, range-select notices go nowhere.
    bool quietSelection_ = false;
    // Rows [0, sortedRows_) are in the order of the sort mark; -1 after a
    // cell of the sort column changed among them.
    int sortedRows_ = 0;
    PlacementWork work_;
    nk::UserNotifier ownNotifier_;
    nk::UserNotifier* notifier_ = &ownNotifier_;
    std::vector<int> kinds_;  // ColumnKind of each grid column
    int colCheck_ = -1;
    int colName_ = -1;
    int colMac_ = -1;
    int colIp_ = -1;
    int colIpType_ = -1;
    int colPort_ = -1;
    int colStatus_ = -1;
    int colMask_ = -1;
    int colGateway_ = -1;
    int colDns1_ = -1;
    int colDns2_ = -1;
    int colProtocol_ = -1;
    int colNameEnc_ = -1;
};

// Holds the header check box's update while rows are written in bulk; the
// last hold to end makes the update that came due meanwhile.
class CustomGrid::HeaderUpdateHold {
public:
    explicit HeaderUpdateHold(CustomGrid& grid) : grid_(grid) { ++grid_.headerHolds_; }
    ~HeaderUpdateHold()
    {
        if (--grid_.headerHolds_ == 0 && grid_.headerUpdateDue_)
            grid_.UpdateHeaderCheckBox();
    }
    HeaderUpdateHold(const HeaderUpdateHold&) = delete;
    HeaderUpdateHold& operator=(const HeaderUpdateHold&) = delete;

private:
    CustomGrid& grid_;
};

// The toolkit grid keeps records that its interface changes only with a
// repaint, an event or a scroll, or not at all. The device grid writes them
// directly here, and nowhere else, each with what it promises.
class CustomGrid::ToolkitRecords {
public:
    explicit ToolkitRecords(CustomGrid& grid) : grid_(grid) {}
    // Whether the toolkit shows the rows in an order of its own (rows
    // dragged); the device grid never asks for one.
    bool HasOwnRowOrder() const;
    // The row heights follow a merge of the rows (a filtered-out row keeps
    // height 0), and every row's top is the sum of the heights above it.
    void MergeRowHeights(const nk::RowMergePlan& plan);
    // The cursor on row `row`, same column, without the events, the scroll
    // and the repaint SetGridCursor makes.
    void SetCursorRow(int row);
    // `count` batches open, without the repaint EndBatch makes when the
    // last ends.
    void SetBatchCount(int count);

private:
    CustomGrid& grid_;
};

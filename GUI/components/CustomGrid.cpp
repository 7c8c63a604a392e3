#include "GUI/components/CustomGrid.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <numeric>
#include <string>

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "GUI/components/CustomRearrangeDlg.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/PortRule.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/Ipv4Text.h"

const wxColour EditedCellColour(128, 255, 255);

namespace {

// Entries of StatusBarTexts the grid shows in field 1.
constexpr int kStatusDefault = 0;
constexpr int kStatusEditAscii = 2;
constexpr int kStatusEditUnicode = 3;

constexpr int kStatusField = 1;
constexpr int kStatusExtraWidth = 40;  // the STATUS column's room for longer results
constexpr int kColumnExtraWidth = 20;
constexpr int kLastColumnSlack = 30;
constexpr int kHeaderBoxX = 2;

std::int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The toolkit's header repaints from a column that changed to its right end
// and takes that as the visible width less the column's start: a negative
// width for a column that starts beyond the visible part, which GTK reports
// ("Invalid rectangle passed"). An unmapped header repaints nothing, and
// repaints whole when it is shown again, and so does the cell window; its size
// is brought up to date then, as the grid skips hidden windows when it sizes
// its parts. A hold made for one column unmaps the header only when a change
// of that column would repaint from beyond the visible part: a width change
// the header shows leaves it mapped and the cells unrepainted.
class CustomGrid::HeaderRefreshHold {
public:
    explicit HeaderRefreshHold(CustomGrid& grid) : grid_(grid)
    {
        ++grid_.headerRefreshHolds_;
        grid_.UnmapHeader();
    }
    HeaderRefreshHold(CustomGrid& grid, int col) : grid_(grid)
    {
        ++grid_.headerRefreshHolds_;
        if (grid_.HeaderChangeBeyondView(col))
            grid_.UnmapHeader();
    }
    ~HeaderRefreshHold()
    {
        if (--grid_.headerRefreshHolds_ == 0 && grid_.headerUnmapped_) {
            grid_.headerUnmapped_ = false;
            grid_.headerCtrl->Show();
            grid_.CalcWindowSizes();
        }
    }
    HeaderRefreshHold(const HeaderRefreshHold&) = delete;
    HeaderRefreshHold& operator=(const HeaderRefreshHold&) = delete;

private:
    CustomGrid& grid_;
};

void CustomGrid::UnmapHeader()
{
    if (!headerUnmapped_ && headerCtrl->IsShown()) {
        headerCtrl->Hide();
        headerUnmapped_ = true;
    }
}

bool CustomGrid::HeaderChangeBeyondView(int col) const
{
    if (headerUnmapped_ || !headerCtrl->IsShown())
        return false;
    const int start = CalcScrolledPosition(wxPoint(GetColLeft(col), 0)).x;
    return start >= headerCtrl->GetClientSize().GetWidth();
}

CustomGrid::CustomGrid(wxWindow* parent, wxStatusBar* bar, Clock clock)
    : wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_SIMPLE, "grid")
{
    statusBar = bar;
    refreshWatch.clock = clock ? std::move(clock) : Clock(SteadyMilliseconds);
    refreshWatch.Start();

    // Twice the pixel height of the GUI font, less 4: rows and column labels.
    rowHeight = 2 * wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPixelSize().GetHeight() - 4;

    texts_ = new nk::RowTextTable(0, static_cast<int>(GridColumnTable.size()));
    SetTable(texts_, true);
    FindColumns();
    SetUpLook();
    CreateHeaderBox();
    CreateEditors();
    batchTimer_.SetOwner(this);
    BindEvents();
}

void CustomGrid::FindColumns()
{
    for (const auto& column : GridColumnTable)
        kinds_.push_back(column->kind);
    colCheck_ = ColumnIndexByKey(ColumnKeyCheck());
    colName_ = ColumnIndexByKey(ColumnKeyMachineName());
    colMac_ = ColumnIndexByKey(ColumnKeyMacAddr());
    colIp_ = ColumnIndexByKey(ColumnKeyIpAddr());
    colIpType_ = ColumnIndexByKey(ColumnKeyIpType());
    colPort_ = ColumnIndexByKey(ColumnKeyPort());
    colStatus_ = ColumnIndexByKey(ColumnKeyStatus());
    colMask_ = ColumnIndexByKey(ColumnKeyMask());
    colGateway_ = ColumnIndexByKey(ColumnKeyGateway());
    colDns1_ = ColumnIndexByKey(ColumnKeyDns1());
    colDns2_ = ColumnIndexByKey(ColumnKeyDns2());
    colProtocol_ = ColumnIndexByKey(ColumnKeyProtocol());
    colNameEnc_ = ColumnIndexByKey(ColumnKeyNameEncType());
}

void CustomGrid::SetUpLook()
{
    const int columns = GetNumberCols();
    EnableEditing(false);
    EnableGridLines(true);
    SetMargins(0, 0);
    EnableDragColMove(true);
    EnableDragColSize(true);
    UseNativeColHeader(true);
    SetColMinimalAcceptableWidth(0);
    SetColLabelSize(rowHeight);
    SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    if (colCheck_ >= 0)
        DisableColResize(colCheck_);

    headerCtrl = GetGridColHeader();
    {
        // A grid made inside a shown window is on screen already.
        const HeaderRefreshHold hold(*this);
        for (int col = 0; col < columns; ++col) {
            SetColLabelValue(col, GridColumnTable[col]->title);
            if (IsInternalColumn(col))
                HideCol(col);
        }
    }

    SetRowMinimalAcceptableHeight(0);
    DisableDragRowSize();
    SetRowLabelSize(0);
    SetDefaultRowSize(rowHeight, false);
    SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    SetSelectionMode(wxGridSelectRows);
}

void CustomGrid::CreateHeaderBox()
{
    headerCheckBox = new wxCheckBox(headerCtrl, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCHK_3STATE,
                                    wxDefaultValidator, "check");
    const wxSize boxSize = headerCheckBox->GetBestSize();
    headerCheckBox->SetSize(kHeaderBoxX, rowHeight / 2 - boxSize.GetHeight() / 2, boxSize.GetWidth(),
                            boxSize.GetHeight());
    FitCheckColumn();
}

void CustomGrid::CreateEditors()
{
    textEditor = new wxTextCtrl(GetGridWindow(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB, wxDefaultValidator, "text");
    textEditor->SetMaxLength(kEditorMaxLength);
    textEditor->Hide();
    ipTypeChoice = new wxChoice(GetGridWindow(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                static_cast<int>(std::size(IpModeNames)), IpModeNames, 0, wxDefaultValidator, "choice");
    ipTypeChoice->Hide();
}

void CustomGrid::BindEvents()
{
    headerCheckBox->Bind(wxEVT_CHECKBOX, &CustomGrid::OnHeaderCheckBox, this);
    Bind(wxEVT_GRID_RANGE_SELECTING, &CustomGrid::OnRangeSelecting, this);
    Bind(wxEVT_GRID_RANGE_SELECTED, &CustomGrid::OnRangeSelect, this);
    GetGridWindow()->Bind(wxEVT_KEY_DOWN, &CustomGrid::OnGridCharHook, this);
    Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CustomGrid::OnCellLeftClick, this);
    Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &CustomGrid::OnCellRightClick, this);
    Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &CustomGrid::OnLabelLeftClick, this);
    textEditor->Bind(wxEVT_KEY_DOWN, &CustomGrid::OnEditorChar, this);
    ipTypeChoice->Bind(wxEVT_CHOICE, &CustomGrid::OnChoiceSelected, this);
    // The header's own handlers come from its static event table: bound ones
    // run first, so a veto without Skip holds.
    headerCtrl->Bind(wxEVT_HEADER_BEGIN_REORDER, &CustomGrid::OnHeaderBeginReorder, this);
    headerCtrl->Bind(wxEVT_HEADER_END_REORDER, &CustomGrid::OnHeaderEndReorder, this);
    headerCtrl->Bind(wxEVT_HEADER_END_RESIZE, &CustomGrid::OnHeaderEndResize, this);
    headerCtrl->Bind(wxEVT_HEADER_RIGHT_CLICK, &CustomGrid::OnHeaderRightClick, this);
    Bind(wxEVT_TIMER, &CustomGrid::OnBatchTimer, this, batchTimer_.GetId());
    Bind(wxEVT_DPI_CHANGED, &CustomGrid::OnDpiChanged, this);
}

CustomGrid::~CustomGrid()
{
    batchTimer_.Stop();
    Unbind(wxEVT_DPI_CHANGED, &CustomGrid::OnDpiChanged, this);
    Unbind(wxEVT_TIMER, &CustomGrid::OnBatchTimer, this, batchTimer_.GetId());
    headerCtrl->Unbind(wxEVT_HEADER_RIGHT_CLICK, &CustomGrid::OnHeaderRightClick, this);
    headerCtrl->Unbind(wxEVT_HEADER_END_RESIZE, &CustomGrid::OnHeaderEndResize, this);
    headerCtrl->Unbind(wxEVT_HEADER_END_REORDER, &CustomGrid::OnHeaderEndReorder, this);
    headerCtrl->Unbind(wxEVT_HEADER_BEGIN_REORDER, &CustomGrid::OnHeaderBeginReorder, this);
    ipTypeChoice->Unbind(wxEVT_CHOICE, &CustomGrid::OnChoiceSelected, this);
    textEditor->Unbind(wxEVT_KEY_DOWN, &CustomGrid::OnEditorChar, this);
    Unbind(wxEVT_GRID_LABEL_LEFT_CLICK, &CustomGrid::OnLabelLeftClick, this);
    Unbind(wxEVT_GRID_CELL_RIGHT_CLICK, &CustomGrid::OnCellRightClick, this);
    Unbind(wxEVT_GRID_CELL_LEFT_CLICK, &CustomGrid::OnCellLeftClick, this);
    GetGridWindow()->Unbind(wxEVT_KEY_DOWN, &CustomGrid::OnGridCharHook, this);
    Unbind(wxEVT_GRID_RANGE_SELECTED, &CustomGrid::OnRangeSelect, this);
    Unbind(wxEVT_GRID_RANGE_SELECTING, &CustomGrid::OnRangeSelecting, this);
    headerCheckBox->Unbind(wxEVT_CHECKBOX, &CustomGrid::OnHeaderCheckBox, this);
}

// ---------------------------------------------------------------------------
// Check marks

bool CustomGrid::IsRowChecked(int row) const
{
    if (row < 0 || row >= GetNumberRows() || colCheck_ < 0)
        return false;
    const wxString cell = GetCellValue(row, colCheck_);
    return cell.length() == 1 && cell[0] == '1';
}

void CustomGrid::SelectAll()
{
    HeaderUpdateHold hold(*this);
    wxGrid::SelectAll();
    for (int row = 0; row < GetNumberRows(); ++row) {
        if (GetRowSize(row) != 0)
            SetCellValueBatched(row, colCheck_, "1");
    }
    UpdateHeaderCheckBox();
}

void CustomGrid::UnselectAll()
{
    HeaderUpdateHold hold(*this);
    ClearSelection();
    for (int row = 0; row < GetNumberRows(); ++row) {
        if (GetRowSize(row) != 0)
            SetCellValueBatched(row, colCheck_, wxString());
    }
    UpdateHeaderCheckBox();
}

int CustomGrid::GetCheckedRows(std::vector<int>& rows) const
{
    rows.clear();
    for (int row = 0; row < GetNumberRows(); ++row) {
        if (IsRowChecked(row))
            rows.push_back(row);
    }
    return static_cast<int>(rows.size());
}

void CustomGrid::OnRangeSelecting(wxGridRangeSelectEvent& event)
{
    if (event.GetLeftCol() == colCheck_ && event.GetRightCol() == colCheck_) {
        event.Veto();
        return;
    }
    event.Skip();
}

void CustomGrid::OnRangeSelect(wxGridRangeSelectEvent& event)
{
    if (event.GetLeftCol() == colCheck_ && event.GetRightCol() == colCheck_) {
        event.Veto();
        return;
    }
    const int top = std::max(event.GetTopRow(), 0);
    const int bottom = std::min(event.GetBottomRow(), GetNumberRows() - 1);
    const wxString mark = event.Selecting() ? wxString("1") : wxString();
    for (int row = top; row <= bottom; ++row)
        SetCellValueBatched(row, colCheck_, GetRowSize(row) == 0 ? wxString() : mark);
    UpdateHeaderCheckBox();
    event.Skip();
}

void CustomGrid::OnHeaderCheckBox(wxCommandEvent& event)
{
    event.Skip();
    // A click changes what the box shows; a box that still shows the state
    // set last time has been handled already (the main window passes the same
    // click on).
    if (headerCheckBox->Get3StateValue() == headerState_)
        return;
    // GTK turns a clicked undetermined box into an unchecked one, so the
    // state shown before the click decides; 2 clears a partly filtered grid.
    if (headerState_ == wxCHK_UNCHECKED)
        SelectAll();
    else
        UnselectAll();
}

wxWindowID CustomGrid::GetHeaderCheckBoxId() const { return headerCheckBox->GetId(); }

void CustomGrid::UpdateHeaderCheckBox()
{
    if (headerHolds_ > 0) {
        headerUpdateDue_ = true;
        return;
    }
    headerUpdateDue_ = false;
    std::vector<int> rows;
    const int checked = GetCheckedRows(rows);
    if (checked == 0)
        SetHeaderState(wxCHK_UNCHECKED);
    else if (checked == GetNumberRows())
        SetHeaderState(wxCHK_CHECKED);
    else
        SetHeaderState(wxCHK_UNDETERMINED);
}

void CustomGrid::SetHeaderState(int state)
{
    headerState_ = state;
    headerCheckBox->Set3StateValue(static_cast<wxCheckBoxState>(state));
}

// ---------------------------------------------------------------------------
// Batched writes

void CustomGrid::SetCellValue(int row, int col, const wxString& text)
{
    // A sort key that changes leaves the rows out of the mark's order: the
    // next rows placed sort the whole table again.
    if (row < sortedRows_ && col >= 0 && col == GetSortingColumn() && GetCellValue(row, col) != text)
        sortedRows_ = -1;
    const bool filteredOut = row >= 0 && row < GetNumberRows() && GetRowSize(row) == 0;
    if (filteredOut)
        BeginBatch();
    wxGrid::SetCellValue(row, col, text);
    if (filteredOut)
        EndBatch();
}

void CustomGrid::SetCellValueBatched(int row, int col, const wxString& text)
{
    const bool batched = refreshWatch.Time() <= kBatchWindowMs;
    const bool inGrid = row >= 0 && row < GetNumberRows() && col >= 0 && col < GetNumberCols();
    // Written inside a batch either way: the toolkit would repaint the whole
    // row at once; RefreshWrites repaints what changed. Rows appended under
    // the batch are repainted whole, their cells are not noted.
    OpenWriteBatch();
    const bool changed = inGrid && !wholeRepaintDue_ && row < batchRows_ && GetCellValue(row, col) != text;
    SetCellValue(row, col, text);
    if (col == colStatus_ && inGrid && !text.empty())
        NoteStatusWidth(row);
    if (changed)
        NoteWrittenCell(row, col);
    if (batched) {
        // A caller that forgets its RefreshGrid must not leave stale cells.
        if (!batchTimer_.IsRunning())
            batchTimer_.StartOnce(kBatchSafetyMs);
    } else {
        RefreshWrites();
    }
}

void CustomGrid::OpenWriteBatch()
{
    if (writeBatches_ == 0) {
        batchRows_ = GetNumberRows();
        batchCols_ = GetNumberCols();
        batchHeight_ = batchRows_ > 0 ? GetRowBottom(batchRows_ - 1) : 0;
    }
    BeginBatch();
    ++writeBatches_;
}

void CustomGrid::NoteWrittenCell(int row, int col)
{
    if (wholeRepaintDue_)
        return;
    if (writtenCells_.size() >= kMaxWrittenCells) {
        wholeRepaintDue_ = true;
        writtenCells_.clear();
        return;
    }
    writtenCells_.emplace_back(row, col);
}

void CustomGrid::ForgetWrites()
{
    writeBatches_ = 0;
    writtenCells_.clear();
    wholeRepaintDue_ = false;
}

bool CustomGrid::OnlyWritesWaiting() const
{
    if (wholeRepaintDue_)
        return false;
    // A batch opened elsewhere, or rows or columns added, removed or resized
    // under the open batch, need the whole table.
    if (GetBatchCount() != writeBatches_)
        return false;
    if (writeBatches_ == 0)
        return writtenCells_.empty();
    const int rows = GetNumberRows();
    return rows == batchRows_ && GetNumberCols() == batchCols_ &&
           (rows > 0 ? GetRowBottom(rows - 1) : 0) == batchHeight_;
}

void CustomGrid::RefreshWrites()
{
    if (!OnlyWritesWaiting()) {
        RefreshGrid();
        return;
    }
    // Grid-window x from which a width change moved what the columns show;
    // -1 when no width changed. A layout waits for an open editor.
    int bandLeft = -1;
    const bool editing = EditorOpen();
    if (!editing && LayoutDue() && !LayOutForWrites(bandLeft)) {
        RefreshGrid();
        return;
    }
    ToolkitRecords(*this).SetBatchCount(0);
    const wxSize client = GetGridWindow()->GetClientSize();
    const int clientWidth = client.GetWidth();
    if (bandLeft >= 0 && bandLeft < clientWidth) {
        wxRect band(bandLeft, 0, clientWidth - bandLeft, client.GetHeight());
        GetGridWindow()->Refresh(false, &band);
    }
    RefreshWrittenCells(clientWidth);
    ForgetWrites();
    batchTimer_.Stop();
    refreshWatch.Start();
    FocusCells();
}

bool CustomGrid::LayOutForWrites(int& bandLeft)
{
    // Laid out without painting. A width that changed moves every column
    // after it: the band from that column to the right edge, every row,
    // is repainted. A layout that scrolls the table or resizes the cell
    // window needs the whole table.
    const wxPoint viewStart = GetViewStart();
    const wxSize clientBefore = GetGridWindow()->GetClientSize();
    const int columns = GetNumberCols();
    std::vector<int> widths(columns);
    for (int col = 0; col < columns; ++col)
        widths[col] = GetColSize(col);
    const auto tableWidth = [&] { return columns > 0 ? GetColRight(GetColAt(columns - 1)) : 0; };
    const int widthBefore = tableWidth();
    ToolkitRecords(*this).SetBatchCount(GetBatchCount() + 1);
    LayoutColumns();
    ToolkitRecords(*this).SetBatchCount(GetBatchCount() - 1);
    layoutPending = false;
    statusWidened_ = false;
    int firstMoved = -1;
    for (int col = 0; col < columns; ++col) {
        if (GetColSize(col) != widths[col] && (firstMoved < 0 || GetColPos(col) < firstMoved))
            firstMoved = GetColPos(col);
    }
    if (firstMoved < 0)
        return true;
    // The scrolled area follows the new widths once no batch is open; when
    // the rightmost column took up what the others gained it stays as it is.
    ToolkitRecords(*this).SetBatchCount(0);
    if (tableWidth() != widthBefore)
        CalcDimensions();
    if (GetViewStart() != viewStart || GetGridWindow()->GetClientSize() != clientBefore)
        return false;
    bandLeft = std::max(0, CalcScrolledPosition(wxPoint(GetColLeft(GetColAt(firstMoved)), 0)).x);
    return true;
}

void CustomGrid::RefreshWrittenCells(int clientWidth)
{
    // A STATUS text never overflows its column (fitted to the widest one);
    // any other text may reach into the cells to its right, and a CHECK
    // mark goes with the row's selection colour: their whole row.
    const bool statusFits = colStatus_ >= 0 && widestStatus_ <= GetColSize(colStatus_);
    for (const auto& [row, col] : writtenCells_) {
        if (row >= GetNumberRows() || col >= GetNumberCols() || GetRowSize(row) == 0 || GetColSize(col) == 0)
            continue;
        wxRect rect = CellToRect(row, col);
        if (!(col == colStatus_ && statusFits)) {
            rect.x = 0;
            rect.width = clientWidth;
            rect.y = CalcScrolledPosition(wxPoint(0, rect.y)).y;
        } else {
            rect.SetPosition(CalcScrolledPosition(rect.GetPosition()));
        }
        GetGridWindow()->Refresh(false, &rect);
    }
}

void CustomGrid::NoteStatusWidth(int row)
{
    // Rows the filter in force hides, or will hide once they are placed,
    // widen nothing; a filtered-out row shown again is fitted by the next
    // layout.
    if (GetRowSize(row) == 0 || (filtered_ && row >= placedRows_))
        return;
    // A text measured before in the same font was no wider than the widest
    // one, which never shrinks: only new texts are measured.
    const wxFont font = GetCellFont(row, colStatus_);
    if (!(font == measuredStatusFont_)) {
        measuredStatus_.clear();
        measuredStatusFont_ = font;
    }
    if (measuredStatus_.size() >= kMaxMeasuredStatus)
        measuredStatus_.clear();
    if (!measuredStatus_.insert(GetCellValue(row, colStatus_)).second)
        return;
    const int width = FittedTextWidth(row, colStatus_);
    if (width > widestStatus_) {
        widestStatus_ = width;
        statusWidened_ = true;
    }
}

void CustomGrid::RefreshGrid()
{
    // While an editor is open the columns stay as they are under it and the
    // keyboard focus stays in it; the table is repainted all the same.
    const bool editing = EditorOpen();
    if (!editing && LayoutDue()) {
        LayoutColumns();
        layoutPending = false;
        statusWidened_ = false;
    }
    if (GetBatchCount() == 0) {
        ForceRefresh();
    } else {
        while (GetBatchCount() > 0)
            EndBatch();
    }
    ForgetWrites();
    batchTimer_.Stop();
    refreshWatch.Start();
    FocusCells();
}

void CustomGrid::FocusCells()
{
    // The keys of an open editor, or of another control of the window (the
    // search box while a count writes STATUS), stay where the user types.
    if (EditorOpen())
        return;
    wxWindow* focus = wxWindow::FindFocus();
    if (!focus || focus == this || IsDescendant(focus))
        GetGridWindow()->SetFocus();
}

void CustomGrid::OnBatchTimer(wxTimerEvent&)
{
    RefreshWrites();
    // A batch opened elsewhere is still open: try again later.
    if (GetBatchCount() > 0)
        batchTimer_.StartOnce(kBatchSafetyMs);
}

void CustomGrid::OnDpiChanged(wxDPIChangedEvent& event)
{
    // Texts take another width at another resolution.
    textWidths_.Clear();
    measuredStatus_.clear();
    event.Skip();
}

void CustomGrid::SetColSize(int col, int width)
{
    const HeaderRefreshHold hold(*this, col);
    wxGrid::SetColSize(col, width);
}

void CustomGrid::ResizeColumn(int col, int width)
{
    if (GetColSize(col) == width)
        return;
    if (width == 0) {
        const HeaderRefreshHold hold(*this, col);
        HideCol(col);
    } else {
        SetColSize(col, width);
    }
}

void CustomGrid::LayoutColumns()
{
    // The widths are worked out first and only those that differ are set:
    // a layout that changes no width touches neither the header nor the
    // scrolled area.
    ++work_.layouts;
    const int columns = GetNumberCols();
    std::vector<int> widths = FittedColumnWidths();
    const int boxWidth = headerCheckBox->GetSize().GetWidth() + 2 * kHeaderBoxX;
    if (colCheck_ >= 0 && (GetNumberRows() == 0 || widths[colCheck_] < boxWidth))
        widths[colCheck_] = boxWidth;

    const int minimum = std::max(0, GetColMinimalAcceptableWidth());
    int total = 0;
    int lastShown = -1;
    int lastPosition = -1;
    for (int col = 1; col < columns; ++col) {
        if (GetColSize(col) == 0 || IsInternalColumn(col)) {
            widths[col] = 0;
            continue;
        }
        int fitted = widths[col];
        if (col == colStatus_) {
            // Grown, never shrunk: a row's next countdown text finds room.
            widestStatus_ = std::max(widestStatus_, fitted);
            fitted = widestStatus_;
        }
        widths[col] = std::max(minimum, fitted + (col == colStatus_ ? kStatusExtraWidth : kColumnExtraWidth));
        total += widths[col];
        const int position = GetColPos(col);
        if (position > lastPosition) {
            lastPosition = position;
            lastShown = col;
        }
    }
    // The rightmost shown column fills the window.
    const auto filled = [&](int client) {
        return std::max(minimum, widths[lastShown] - kLastColumnSlack + (client - total));
    };
    const int client = GetGridWindow()->GetClientSize().GetWidth();
    const int lastWidth = lastShown >= 0 ? widths[lastShown] : 0;
    if (total < client && lastShown >= 0)
        widths[lastShown] = filled(client);
    for (int col = 0; col < columns; ++col)
        ResizeColumn(col, widths[col]);
    // Outside a batch each width change resizes the scrolled area, which
    // may take or give back a scroll bar's width.
    const int clientAfter = GetGridWindow()->GetClientSize().GetWidth();
    if (clientAfter != client && lastShown >= 0) {
        widths[lastShown] = lastWidth;
        ResizeColumn(lastShown, total < clientAfter ? filled(clientAfter) : lastWidth);
    }
    lastColumn_ = lastShown;
    lastNatural_ = lastWidth;
    lastFilled_ = lastShown >= 0 ? GetColSize(lastShown) : 0;
}

int CustomGrid::GrowColumnsToRows(int first, int end)
{
    const std::vector<int> fitted = RowsFittedWidths(first, end);
    const int minimum = std::max(0, GetColMinimalAcceptableWidth());
    int firstMoved = -1;
    for (int col = 1; col < GetNumberCols(); ++col) {
        if (GetColSize(col) == 0 || IsInternalColumn(col))
            continue;
        int width = fitted[col];
        if (col == colStatus_) {
            // The STATUS texts written so far count too, as in LayoutColumns.
            widestStatus_ = std::max(widestStatus_, width);
            width = widestStatus_;
        }
        width = std::max(minimum, width + (col == colStatus_ ? kStatusExtraWidth : kColumnExtraWidth));
        if (fitted[col] == 0 && col != colStatus_)
            continue;
        if (col == lastColumn_)
            lastNatural_ = std::max(lastNatural_, width);
        if (width <= GetColSize(col))
            continue;
        ResizeColumn(col, width);
        if (firstMoved < 0 || GetColPos(col) < firstMoved)
            firstMoved = GetColPos(col);
    }
    if (firstMoved < 0)
        return -1;
    RefillLastColumn();
    return std::max(0, CalcScrolledPosition(wxPoint(GetColLeft(GetColAt(firstMoved)), 0)).x);
}

void CustomGrid::RefillLastColumn()
{
    const int last = lastColumn_;
    // A column the user has sized since, or hidden, keeps its width.
    if (last < 1 || last >= GetNumberCols() || GetColSize(last) != lastFilled_ || lastFilled_ == 0)
        return;
    int others = 0;
    for (int col = 1; col < GetNumberCols(); ++col) {
        if (col != last && !IsInternalColumn(col))
            others += GetColSize(col);
    }
    const int minimum = std::max(0, GetColMinimalAcceptableWidth());
    const int client = GetGridWindow()->GetClientSize().GetWidth();
    const int total = others + lastNatural_;
    const int width = total < client ? std::max(minimum, lastNatural_ - kLastColumnSlack + (client - total))
                                     : lastNatural_;
    ResizeColumn(last, width);
    lastFilled_ = GetColSize(last);
}

void CustomGrid::OnGridCharHook(wxKeyEvent& event)
{
    // A key swallowed here reaches neither the grid nor (on GTK) a menu
    // accelerator.
    if (KeyPasses(event.GetKeyCode(), event.GetModifiers(), textEditor->IsShown(), busy))
        event.Skip();
}

int CustomGrid::FittedTextWidth(int row, int col)
{
    wxClientDC dc(GetGridWindow());
    const wxGridCellAttrPtr attr = GetCellAttrPtr(row, col);
    return attr->GetRendererPtr(this, row, col)->GetBestSize(*this, *attr, dc, row, col).GetWidth();
}

void CustomGrid::ScrollWindow(int dx, int dy, const wxRect* rect)
{
    // GTK moves every widget inside a scrolled window and refuses, with a
    // critical message, to move a hidden one. The hidden editors wait on the
    // grid itself, which does not scroll, and come back afterwards; the
    // header box hides its empty label, which shows (as a blank) while the
    // header scrolls.
    std::vector<wxWindow*> parked;
    for (wxWindow* editor : {static_cast<wxWindow*>(textEditor), static_cast<wxWindow*>(ipTypeChoice)}) {
        if (!editor->IsShown() && editor->GetParent() == GetGridWindow()) {
            editor->Reparent(this);
            parked.push_back(editor);
        }
    }
    const bool boxLabel = dx != 0 && headerCheckBox->GetLabel().empty();
    if (boxLabel)
        headerCheckBox->SetLabel(" ");
    wxGrid::ScrollWindow(dx, dy, rect);
    if (boxLabel)
        headerCheckBox->SetLabel(wxString());
    for (wxWindow* editor : parked)
        editor->Reparent(GetGridWindow());
}

void CustomGrid::FitCheckColumn()
{
    // Wide enough for the header box; without rows the toolkit's fitting
    // would leave the default width of an empty column.
    const int boxWidth = headerCheckBox->GetSize().GetWidth() + 2 * kHeaderBoxX;
    if (colCheck_ >= 0 && (GetNumberRows() == 0 || GetColSize(colCheck_) < boxWidth))
        SetColSize(colCheck_, boxWidth);
}

// ---------------------------------------------------------------------------
// Locks

void CustomGrid::SetRowReadOnly(int row, bool lock)
{
    if (row < 0 || row >= GetNumberRows())
        return;
    // Cells already in the wanted mode are left as they are.
    if (lock) {
        for (int col = 0; col < GetNumberCols(); ++col)
            SetCellReadOnly(row, col, true);
        return;
    }
    for (int col : {colName_, colIp_, colIpType_, colPort_, colMask_, colGateway_, colDns1_, colDns2_}) {
        if (col >= 0)
            SetCellReadOnly(row, col, false);
    }
    // The MAC address is the row's key: only factory mode changes it.
    if (colMac_ >= 0)
        SetCellReadOnly(row, colMac_, !FactoryMode);
}

bool CustomGrid::IsRowReadOnly(int row) const
{
    if (row < 0 || row >= GetNumberRows() || colName_ < 0)
        return false;
    return IsReadOnly(row, colName_);
}

// ---------------------------------------------------------------------------
// Filter

void CustomGrid::ClearFilter()
{
    // Closed first: a layout that waited for the editor fits the rows that
    // showed until now.
    CancelEdit();
    const std::pair<int, int> shownAgain = ShowFilteredOutRows();
    GrowColumnsToRowsShownAgain(shownAgain);
    RefreshGrid();
}

void CustomGrid::FilterRows(const wxString& text, int field)
{
    CancelEdit();
    const std::pair<int, int> shownAgain = ShowFilteredOutRows();
    filtered_ = true;
    filterText_ = text;
    filterField_ = field;
    BeginBatch();
    HideUnmatchedRows(0, GetNumberRows());
    EndBatch();
    placedRows_ = GetNumberRows();
    GrowColumnsToRowsShownAgain(shownAgain);
    RefreshGrid();
}

std::pair<int, int> CustomGrid::ShowFilteredOutRows()
{
    filtered_ = false;
    filterText_.clear();
    filterField_ = 0;
    int first = GetNumberRows();
    int end = 0;
    BeginBatch();
    for (int row = 0; row < GetNumberRows(); ++row) {
        if (GetRowSize(row) == 0) {
            SetRowSize(row, rowHeight);
            first = std::min(first, row);
            end = row + 1;
        }
    }
    EndBatch();
    return {first, end};
}

void CustomGrid::GrowColumnsToRowsShownAgain(std::pair<int, int> rows)
{
    // The texts of filtered-out rows widened nothing (STATUS included): the
    // rows that show again do. A layout that waits fits them anyway.
    if (rows.first < rows.second && !LayoutDue())
        GrowColumnsToRows(rows.first, rows.second);
}

void CustomGrid::HideUnmatchedRows(int first, int end)
{
    if (filterField_ == 0) {
        std::vector<int> shown;
        for (int col = 0; col < GetNumberCols(); ++col) {
            if (GetColSize(col) > 0 && !IsInternalColumn(col))
                shown.push_back(col);
        }
        for (int row = first; row < end; ++row) {
            const bool match = std::any_of(shown.begin(), shown.end(), [&](int col) {
                const wxString cell = GetCellValue(row, col);
                return !cell.empty() && cell.Contains(filterText_);
            });
            if (!match)
                SetRowSize(row, 0);
        }
    } else {
        const int col = SearchFieldColumn(filterField_);
        for (int row = first; col >= 0 && row < end; ++row) {
            if (!GetCellValue(row, col).Contains(filterText_))
                SetRowSize(row, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Column order

bool CustomGrid::IsInternalColumn(int col) const
{
    return col >= 0 && col < static_cast<int>(kinds_.size()) && kinds_[col] == kColumnKindInternal;
}

int CustomGrid::OrderableColumnCount() const
{
    return static_cast<int>(std::count_if(kinds_.begin(), kinds_.end(), [](int kind) {
        return kind == kColumnKindShown || kind == kColumnKindHidden;
    }));
}

void CustomGrid::GetColumnOrder(std::vector<int>& order) const
{
    order.clear();
    const int orderable = OrderableColumnCount();
    for (int position = 1; position <= orderable && position < GetNumberCols(); ++position) {
        const int col = GetColAt(position);
        const int value = col - 1;
        order.push_back(GetColSize(col) == 0 ? -value : value);
    }
}

void CustomGrid::GetDisplayOrder(std::vector<int>& order) const
{
    order.clear();
    for (int position = 0; position < GetNumberCols(); ++position) {
        const int col = GetColAt(position);
        order.push_back(GetColSize(col) == 0 ? -col : col);
    }
}

bool CustomGrid::IsValidColumnOrder(const std::vector<int>& order) const
{
    const int columns = GetNumberCols();
    if (static_cast<int>(order.size()) != columns || columns == 0 || order[0] != colCheck_)
        return false;
    std::vector<bool> seen(columns, false);
    for (int position = 0; position < columns; ++position) {
        const int col = std::abs(order[position]);
        if (col >= columns || seen[col])
            return false;
        seen[col] = true;
        if ((IsInternalColumn(col) || IsInternalColumn(position)) && col != position)
            return false;
    }
    return true;
}

void CustomGrid::SetColumnOrder(const std::vector<int>& order)
{
    if (!IsValidColumnOrder(order)) {
        std::string values;
        for (int value : order)
            values += (values.empty() ? "" : ",") + std::to_string(value);
        NK_LOG("CustomGrid::SetColumnOrder", "[2]column order ignored, not every column once in its place: %s",
               values.c_str());
        return;
    }
    const HeaderRefreshHold hold(*this);
    wxArrayInt positions;
    for (int value : order) {
        const int col = std::abs(value);
        positions.push_back(col);
        if (IsInternalColumn(col) || value < 0) {
            if (IsColShown(col))
                HideCol(col);
        } else if (!IsColShown(col)) {
            ShowCol(col);
        }
    }
    SetColumnsOrder(positions);
}

// ---------------------------------------------------------------------------
// Editing

void CustomGrid::CancelEdit()
{
    const bool wasOpen = EditorOpen();
    if (editCol >= 0 && editCol == colName_)
        ShowEditHint(kStatusDefault);
    ipTypeChoice->Hide();
    textEditor->Hide();
    editRow = -1;
    editCol = -1;
    if (wasOpen)
        EditorClosed();
}

void CustomGrid::EditorClosed()
{
    if (!EditorOpen() && (LayoutDue() || GetBatchCount() > 0 || !writtenCells_.empty()))
        RefreshWrites();
}

void CustomGrid::ShowEditHint(int statusEntry)
{
    if (statusBar && statusBar->GetFieldsCount() > kStatusField)
        statusBar->SetStatusText(StatusBarTexts[statusEntry], kStatusField);
}

bool CustomGrid::IsCellEditable(int row, int col) const
{
    if (col == colCheck_ || IsInternalColumn(col) || IsReadOnly(row, col))
        return false;
    return col != colMac_ || FactoryMode;
}

void CustomGrid::PlaceOverCell(wxWindow* control, int row, int col)
{
    wxRect rect = CellToRect(row, col);
    rect.SetPosition(CalcScrolledPosition(rect.GetPosition()));
    // GTK draws the choice's button inside its width: over a narrow column
    // it would cut "Static IP" short, so it is never narrower than it needs.
    if (control == ipTypeChoice)
        rect.width = std::max(rect.width, control->GetBestSize().GetWidth());
    control->SetSize(rect);
}

void CustomGrid::OnCellRightClick(wxGridEvent& event)
{
    const int row = event.GetRow();
    const int col = event.GetCol();
    // An open IP-type list closes as on a left click: it writes to the
    // cursor's cell, which moves now, maybe to a row it may not write to.
    if (ipTypeChoice->IsShown()) {
        ipTypeChoice->Hide();
        EditorClosed();
    }
    if (textEditor->IsShown())
        CommitEdit();
    SetGridCursor(row, col);
    if (!IsCellEditable(row, col)) {
        event.Skip();
        return;
    }
    RefreshGrid();
    if (col == colIpType_) {
        PlaceOverCell(ipTypeChoice, row, col);
        const wxString cell = GetCellValue(row, col);
        int selection = wxNOT_FOUND;
        for (unsigned int i = 0; i < ipTypeChoice->GetCount(); ++i) {
            if (ipTypeChoice->GetString(i).IsSameAs(cell, false)) {
                selection = static_cast<int>(i);
                break;
            }
        }
        ipTypeChoice->SetSelection(selection);
        ipTypeChoice->Show();
        ipTypeChoice->SetFocus();
    } else {
        PlaceOverCell(textEditor, row, col);
        textEditor->ChangeValue(GetCellValue(row, col));
        textEditor->Show();
        textEditor->SetFocus();
        editRow = row;
        editCol = col;
        if (col == colName_) {
            const bool ascii = colNameEnc_ >= 0 && GetCellValue(row, colNameEnc_) == NameEncodingNames[0];
            ShowEditHint(ascii ? kStatusEditAscii : kStatusEditUnicode);
        }
    }
    event.Skip();
}

void CustomGrid::CommitEdit()
{
    if (!textEditor->IsShown())
        return;
    StoreEdit();
    EditorClosed();
}

void CustomGrid::StoreEdit()
{
    const int row = editRow;
    const int col = editCol;
    wxString text = textEditor->GetValue();
    const wxString old = GetCellValue(row, col);
    if (col == colName_)
        ShowEditHint(kStatusDefault);
    textEditor->Hide();
    editRow = -1;
    editCol = -1;
    // An edit cannot empty a cell.
    if (text == old || text.empty())
        return;

    int refusal = -1;
    if (col == colName_) {
        const wxString encoding = colNameEnc_ >= 0 ? GetCellValue(row, colNameEnc_) : wxString();
        const wxString protocol = colProtocol_ >= 0 ? GetCellValue(row, colProtocol_) : wxString();
        if (!IsMachineNameValid(text, encoding, protocol))
            refusal = nk::kMsgNameFail;
    } else if (SortKindOfColumn(col) == kSortAddress) {
        const nk::AddressCellKind kind = col == colIp_     ? nk::AddressCellKind::DeviceAddress
                                         : col == colMask_ ? nk::AddressCellKind::Mask
                                                           : nk::AddressCellKind::Other;
        const std::string address = colIp_ >= 0 ? GetCellValue(row, colIp_).utf8_string() : std::string();
        const std::string mask = colMask_ >= 0 ? GetCellValue(row, colMask_).utf8_string() : std::string();
        if (!nk::AddressCellFits(kind, text.utf8_string(), address, mask))
            refusal = nk::kMsgIpFail;
    } else if (col == colPort_) {
        text = nk::PortNumberWxText(nk::PortNumberFromText(text));
        if (text.empty())
            refusal = nk::kMsgPortFail;
    } else if (col == colMac_) {
        text = MacAddressFromText(text);
        if (text.empty())
            refusal = nk::kMsgIpFail;
    }
    if (refusal >= 0) {
        GetGridWindow()->SetFocus();
        notifier_->ShowMessage(refusal);
        return;
    }
    // The stored form of the port or MAC may be the text already there.
    if (text == old)
        return;
    if (SortKindOfColumn(col) == kSortAddress && colIpType_ >= 0) {
        if (GetCellValue(row, colIpType_) != IpModeNames[1])
            SetCellBackgroundColour(row, colIpType_, EditedCellColour);
        SetCellValueBatched(row, colIpType_, IpModeNames[1]);
    }
    SetCellValueBatched(row, col, text);
    SetCellBackgroundColour(row, col, EditedCellColour);
    MarkModified();
    RefreshGrid();
}

void CustomGrid::OnEditorChar(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE: CommitEdit(); break;
    default: event.Skip(); break;
    }
}

void CustomGrid::OnChoiceSelected(wxCommandEvent& event)
{
    ipTypeChoice->Hide();
    GetGridWindow()->SetFocus();
    const int row = GetGridCursorRow();
    const int col = GetGridCursorCol();
    if (row >= 0 && row < GetNumberRows() && col == colIpType_) {
        SetCellValueBatched(row, col, event.GetString());
        SetCellBackgroundColour(row, col, EditedCellColour);
    }
    EditorClosed();
    event.Skip();
}

void CustomGrid::OnCellLeftClick(wxGridEvent& event)
{
    const int row = event.GetRow();
    const int col = event.GetCol();
    // A left click only hides an open choice: a choice made in the list was
    // stored when it was made.
    if (ipTypeChoice->IsShown())
        ipTypeChoice->Hide();
    if (textEditor->IsShown())
        CommitEdit();
    SetGridCursor(row, col);
    {
        HeaderUpdateHold hold(*this);
        // One range-select notice either way, for this row alone: the
        // window reads every row's check mark on each.
        if (IsInSelection(row, colCheck_))
            DeselectRow(row);
        else
            SelectRow(row, true);
    }
    RefreshGrid();
}

void CustomGrid::SelectRowsAsBlocks(const std::vector<int>& rows)
{
    std::vector<int> sorted(rows);
    std::sort(sorted.begin(), sorted.end());
    const int lastCol = GetNumberCols() - 1;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        SelectBlock(sorted[i], 0, sorted[j], lastCol, true);
        i = j + 1;
    }
}

// ---------------------------------------------------------------------------
// Sorting

int CustomGrid::GetRowState(int row) const
{
    if (row < 0 || row >= GetNumberRows())
        return 0;
    return RowStateBesidesSelection(row) | (IsInSelection(row, colCheck_) ? ROW_SELECTED : 0);
}

int CustomGrid::RowStateBesidesSelection(int row) const
{
    // Read from the cells' own attributes: the grid sets none for whole rows
    // or columns, so they decide what the cells show.
    int flags = 0;
    if (!IsOwnReadOnly(row, colName_))
        flags |= ROW_EDITABLE;
    const wxColour background = GetDefaultCellBackgroundColour();
    for (const auto& [col, flag] : EditedMarks()) {
        if (col < 0)
            continue;
        const wxGridCellAttrPtr own = OwnCellAttr(row, col);
        if ((own && own->HasBackgroundColour() ? own->GetBackgroundColour() : background) == EditedCellColour)
            flags |= flag;
    }
    if (GetRowSize(row) == 0)
        flags |= ROW_HIDDEN;
    return flags;
}

std::array<std::pair<int, int>, 8> CustomGrid::EditedMarks() const
{
    return {{
        {colName_, ROW_NAME_EDITED},
        {colIp_, ROW_IP_EDITED},
        {colIpType_, ROW_IPTYPE_EDITED},
        {colPort_, ROW_PORT_EDITED},
        {colMask_, ROW_MASK_EDITED},
        {colGateway_, ROW_GATEWAY_EDITED},
        {colDns1_, ROW_DNS1_EDITED},
        {colDns2_, ROW_DNS2_EDITED},
    }};
}

bool CustomGrid::IsOwnReadOnly(int row, int col) const
{
    if (col < 0)
        return false;
    const wxGridCellAttrPtr own = OwnCellAttr(row, col);
    return own && own->IsReadOnly();
}

void CustomGrid::SetRowState(int row, int flags) { ApplyRowState(row, flags, true); }

void CustomGrid::ApplyRowState(int row, int flags, bool select)
{
    if (row < 0 || row >= GetNumberRows())
        return;
    const int columns = GetNumberCols();
    // Every cell shows the default background but the edited ones, which a
    // locked row does not keep; only cells showing something else are
    // written.
    std::vector<bool> edited(columns, false);
    if (flags & ROW_EDITABLE) {
        for (const auto& [col, flag] : EditedMarks()) {
            if (col >= 0 && col < columns && (flags & flag))
                edited[col] = true;
        }
    }
    const wxColour background = GetDefaultCellBackgroundColour();
    for (int col = 0; col < columns; ++col) {
        const wxGridCellAttrPtr own = OwnCellAttr(row, col);
        const bool hasOwn = own && own->HasBackgroundColour();
        if (edited[col] && !(hasOwn && own->GetBackgroundColour() == EditedCellColour))
            SetCellBackgroundColour(row, col, EditedCellColour);
        else if (!edited[col] && hasOwn && own->GetBackgroundColour() != background)
            SetCellBackgroundColour(row, col, background);
    }
    const int height = (flags & ROW_HIDDEN) ? 0 : rowHeight;
    if (GetRowSize(row) != height)
        SetRowSize(row, height);
    if (select && (flags & ROW_SELECTED))
        SelectRow(row, true);
    SetRowReadOnly(row, !(flags & ROW_EDITABLE));
}

wxGridCellAttrPtr CustomGrid::OwnCellAttr(int row, int col) const
{
    return wxGridCellAttrPtr(GetTable() ? GetTable()->GetAttr(row, col, wxGridCellAttr::Cell) : nullptr);
}

void CustomGrid::SetCellReadOnly(int row, int col, bool readOnly)
{
    // No mode of its own: the cell is editable (the grid sets none for rows
    // or columns).
    const wxGridCellAttrPtr own = OwnCellAttr(row, col);
    const bool current = own && own->HasReadWriteMode() && own->IsReadOnly();
    if (current != readOnly)
        SetReadOnly(row, col, readOnly);
    if (readOnly && !(own && own->HasOverflowMode() && !own->GetOverflow()))
        SetCellOverflow(row, col, false);
}

void CustomGrid::OnLabelLeftClick(wxGridEvent& event)
{
    const int col = event.GetCol();
    if (col < 0 || col == colCheck_) {
        event.Skip();
        return;
    }
    const bool ascending = !(GetSortingColumn() == col && IsSortOrderAscending());
    SetSortingColumn(col, ascending);
    RewriteRowsInOrder(SortedRowOrder(col, ascending));
    sortedRows_ = GetNumberRows();
    CancelEdit();
    RefreshGrid();
    event.Skip();
}

std::vector<int> CustomGrid::SortedRowOrder(int col, bool ascending)
{
    // Every key once, before the comparisons.
    const int rows = GetNumberRows();
    const SortKind kind = SortKindOfColumn(col);
    std::vector<SortKey> keys(rows);
    for (int row = 0; row < rows; ++row)
        keys[row] = MakeSortKey(kind, GetCellValue(row, col));
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        ++work_.comparisons;
        return ascending ? SortKeyLess(kind, keys[a], keys[b]) : SortKeyLess(kind, keys[b], keys[a]);
    });
    return order;
}

void CustomGrid::RewriteRowsInOrder(const std::vector<int>& order)
{
    // Row k takes the texts and the state row order[k] had: the texts move
    // as whole rows, the states are read first and applied again.
    const int rows = GetNumberRows();
    std::vector<int> states(rows);
    for (int row = 0; row < rows; ++row)
        states[row] = RowStateBesidesSelection(row);

    work_.rowsRewritten += static_cast<std::size_t>(rows);
    HeaderUpdateHold hold(*this);
    // One batch for the whole rewrite, closed by the caller's RefreshGrid.
    BeginBatch();
    texts_->ReorderRows(order);
    std::vector<int> newRow(rows);
    for (int k = 0; k < rows; ++k) {
        const int from = order[k];
        newRow[from] = k;
        ApplyRowState(k, states[from], false);
        // Every STATUS text is fitted as a written one is.
        if (!texts_->IsEmptyCell(k, colStatus_))
            NoteStatusWidth(k);
    }
    headerUpdateDue_ = true;
    ClearAttrCache();
    FollowMovedRows([&newRow](int row) { return row < static_cast<int>(newRow.size()) ? newRow[row] : -1; });
}

// ---------------------------------------------------------------------------
// Header

void CustomGrid::OnHeaderBeginReorder(wxHeaderCtrlEvent& event)
{
    if (static_cast<int>(event.GetColumn()) == colCheck_) {
        event.Veto();
        return;
    }
    event.Skip();
}

void CustomGrid::OnHeaderEndReorder(wxHeaderCtrlEvent& event)
{
    const int col = static_cast<int>(event.GetColumn());
    const int position = static_cast<int>(event.GetNewOrder());
    // CHECK keeps display position 0; the internal columns keep the
    // positions after the orderable ones.
    if (col == colCheck_ || IsInternalColumn(col) || position <= 0 || position > OrderableColumnCount()) {
        event.Veto();
        return;
    }
    CancelEdit();
    // The grid's own handler moves the column; refresh once it has.
    event.Skip();
    CallAfter([this] { RefreshGrid(); });
}

void CustomGrid::OnHeaderEndResize(wxHeaderCtrlEvent& event)
{
    event.Veto();
    CancelEdit();
    const int col = static_cast<int>(event.GetColumn());
    if (col < 0 || col >= GetNumberCols() || col == colCheck_)
        return;
    if (IsInternalColumn(col)) {
        HideCol(col);
        return;
    }
    const int width = event.GetWidth();
    if (width > 0) {
        SetColSize(col, width);
        RefreshGrid();
    } else {
        HideCol(col);
    }
}

void CustomGrid::OnHeaderRightClick(wxHeaderCtrlEvent&) { CustomizeColumns(); }

void CustomGrid::CustomizeColumns()
{
    std::vector<int> order;
    GetDisplayOrder(order);
    CustomRearrangeDlg dialog(headerCtrl, order);
    if (dialog.ShowModal() != wxID_OK)
        return;
    SetColumnOrder(dialog.GetColumnOrder());
    CancelEdit();
    MarkModified();
    RefreshGrid();
}

void CustomGrid::UpdateColumnTitles()
{
    const HeaderRefreshHold hold(*this);
    const int columns = std::min(GetNumberCols(), static_cast<int>(GridColumnTable.size()));
    for (int col = 0; col < columns; ++col)
        SetColLabelValue(col, GridColumnTable[col]->title);
}

void CustomGrid::SetUserNotifier(nk::UserNotifier* notifier) { notifier_ = notifier ? notifier : &ownNotifier_; }

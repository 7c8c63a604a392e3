// Placing rows appended to the device grid. The filter in force hides the
// ones it does not match. Under a sort mark they are merged into the rows
// already in order: each finds its place by a binary search on the sort key
// (after the rows whose key equals its own, as a stable sort of the whole
// table puts it), and only the rows from the first place on move, texts,
// attributes and heights together. Rows listed after the listing widen the
// columns from their own texts and repaint what moved. An open edit, and
// the cursor an open choice writes to, follow their row.
#include <algorithm>
#include <numeric>
#include <vector>

#include "GUI/components/CustomGrid.h"

void CustomGrid::PlaceAppendedRows(int first, int end) { PlaceRows(first, end); }

void CustomGrid::PlaceLateRows(int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, GetNumberRows());
    if (first >= end)
        return;
    // Rows the filter hides widen nothing: it decides first.
    FilterAppendedRows(first, end);
    const int bandLeft = GrowColumnsToRows(first, end);
    // Cells written before these rows came are repainted where they are
    // now: a row that moves goes within the rows repainted below.
    if (!wholeRepaintDue_)
        RefreshWrittenCells(GetGridWindow()->GetClientSize().GetWidth());
    const int top = PlaceRows(first, end);
    // Columns that grew moved the cells right of them.
    if (bandLeft >= 0)
        KeepEditorsOverTheirCells();
    ShowPlacedRows(top < 0 ? first : std::min(top, first), bandLeft);
}

int CustomGrid::PlaceRows(int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, GetNumberRows());
    if (first >= end)
        return -1;
    HeaderTakesInRows(first, end);
    FilterAppendedRows(first, end);
    const int col = GetSortingColumn();
    if (col == wxNOT_FOUND)
        return first;
    // The merge needs the rows before `first` in order and the new ones
    // last; the toolkit's own row order is never used by the device grid.
    if (sortedRows_ != first || end != GetNumberRows() || !m_rowAt.empty())
        return SortWholeTable(col, first);
    const nk::RowMergePlan plan = PlanMerge(first, end, col, IsSortOrderAscending());
    sortedRows_ = GetNumberRows();
    if (plan.Empty())
        return first;
    ApplyMerge(plan, first);
    return std::min(plan.places.front(), first);
}

int CustomGrid::SortWholeTable(int col, int first)
{
    const std::vector<int> order = SortedRowOrder(col, IsSortOrderAscending());
    sortedRows_ = GetNumberRows();
    int top = 0;
    while (top < static_cast<int>(order.size()) && order[top] == top)
        ++top;
    if (top == static_cast<int>(order.size()))
        return first;
    // The rewrite's batch is closed here and not by RefreshGrid, which
    // would take the keyboard focus from wherever the user types.
    RewriteRowsInOrder(order);
    EndBatch();
    return std::min(top, first);
}

nk::RowMergePlan CustomGrid::PlanMerge(int first, int end, int col, bool ascending)
{
    const SortKind kind = SortKindOfColumn(col);
    const auto before = [&](const SortKey& a, const SortKey& b) {
        ++work_.comparisons;
        return ascending ? SortKeyLess(kind, a, b) : SortKeyLess(kind, b, a);
    };
    const int count = end - first;
    std::vector<SortKey> keys(count);
    for (int i = 0; i < count; ++i)
        keys[i] = MakeSortKey(kind, GetCellValue(first + i, col));
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return before(keys[a], keys[b]); });

    nk::RowMergePlan plan;
    bool moves = false;
    int low = 0;
    for (int k = 0; k < count; ++k) {
        const SortKey& key = keys[order[k]];
        // The first of the sorted rows [low, first) that goes after `key`;
        // the rows placed before this one bound the search from below.
        int span = first - low;
        while (span > 0) {
            const int half = span / 2;
            const int mid = low + half;
            if (!before(key, MakeSortKey(kind, GetCellValue(mid, col)))) {
                low = mid + 1;
                span -= half + 1;
            } else {
                span = half;
            }
        }
        plan.from.push_back(first + order[k]);
        plan.places.push_back(low + k);
        moves = moves || plan.places.back() != plan.from.back();
    }
    if (!moves)
        plan = nk::RowMergePlan();
    return plan;
}

void CustomGrid::ApplyMerge(const nk::RowMergePlan& plan, int first)
{
    BeginBatch();
    texts_->MergeRows(plan);
    MergeRowHeights(plan);
    MergeSelection(plan, first);
    FollowMovedRows(plan, first);
    ClearAttrCache();
    EndBatch();
}

void CustomGrid::MergeRowHeights(const nk::RowMergePlan& plan)
{
    // Empty while every row has the default height.
    if (m_rowHeights.IsEmpty())
        return;
    const int rows = GetNumberRows();
    nk::MergeAppendedRows<wxArrayInt, int>(m_rowHeights, static_cast<std::size_t>(rows), plan);
    const int top = plan.places.front();
    int bottom = top > 0 ? m_rowBottoms[top - 1] : 0;
    for (int row = top; row < rows; ++row) {
        bottom += GetRowHeight(row);
        m_rowBottoms[row] = bottom;
    }
}

void CustomGrid::MergeSelection(const nk::RowMergePlan& plan, int first)
{
    const wxGridBlockCoordsVector blocks = GetSelectedRowBlocks();
    if (blocks.empty())
        return;
    std::vector<int> selected;
    for (const wxGridBlockCoords& block : blocks) {
        for (int row = std::max(block.GetTopRow(), 0); row <= block.GetBottomRow() && row < GetNumberRows(); ++row)
            selected.push_back(plan.NewIndex(row, first));
    }
    // The rows' texts carry their check marks: the selection changes must
    // not write them.
    HeaderUpdateHold hold(*this);
    restoringRows_ = true;
    ClearSelection();
    SelectRowsAsBlocks(selected);
    restoringRows_ = false;
}

void CustomGrid::FollowMovedRows(const nk::RowMergePlan& plan, int first)
{
    if (editRow >= 0)
        editRow = plan.NewIndex(editRow, first);
    const int cursor = GetGridCursorRow();
    if (cursor >= 0)
        m_currentCellCoords.SetRow(plan.NewIndex(cursor, first));
    KeepEditorsOverTheirCells();
}

void CustomGrid::KeepEditorsOverTheirCells()
{
    if (textEditor->IsShown() && editRow >= 0)
        PlaceOverCell(textEditor, editRow, editCol);
    if (ipTypeChoice->IsShown() && GetGridCursorRow() >= 0)
        PlaceOverCell(ipTypeChoice, GetGridCursorRow(), colIpType_);
}

void CustomGrid::ShowPlacedRows(int topRow, int bandLeft)
{
    // The columns were fitted to the new rows, STATUS to its widest text; a
    // layout asked for meanwhile still waits (for an open editor to close).
    statusWidened_ = false;
    const bool whole = wholeRepaintDue_;
    // The write batches end here without the whole repaint EndBatch makes.
    m_batchCount = std::max(0, GetBatchCount() - writeBatches_);
    ForgetWrites();
    batchTimer_.Stop();
    refreshWatch.Start();
    // An outer batch repaints the whole table when it ends.
    if (GetBatchCount() > 0)
        return;
    CalcDimensions();
    if (whole) {
        GetGridWindow()->Refresh(false);
        return;
    }
    const wxSize client = GetGridWindow()->GetClientSize();
    if (topRow >= 0 && topRow < GetNumberRows()) {
        const int y = std::max(0, CalcScrolledPosition(wxPoint(0, GetRowTop(topRow))).y);
        if (y < client.GetHeight()) {
            const wxRect rows(0, y, client.GetWidth(), client.GetHeight() - y);
            GetGridWindow()->Refresh(false, &rows);
        }
    }
    if (bandLeft >= 0 && bandLeft < client.GetWidth()) {
        const wxRect band(bandLeft, 0, client.GetWidth() - bandLeft, client.GetHeight());
        GetGridWindow()->Refresh(false, &band);
    }
}

// Placing rows appended to the device grid. The filter in force hides the
// ones it does not match. Under a sort mark they are merged into the rows
// already in order: each finds its place by a binary search on the sort key
// (after the rows whose key equals its own, as a stable sort of the whole
// table puts it), and only the rows from the first place on move, texts,
// attributes and heights together. Rows listed after the listing widen the
// columns from their own texts and repaint what moved. An open edit, and
// the cursor an open choice writes to, follow their row.
#include <algorithm>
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
    if (sortedRows_ != first || end != GetNumberRows() || ToolkitRecords(*this).HasOwnRowOrder())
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
    // The new rows' keys once; a row before them is keyed when the search
    // reaches it.
    std::vector<SortKey> keys(end - first);
    for (int row = first; row < end; ++row)
        keys[row - first] = MakeSortKey(kind, GetCellValue(row, col));
    const auto key = [&](int row) {
        return row >= first ? keys[row - first] : MakeSortKey(kind, GetCellValue(row, col));
    };
    return nk::PlanRowMerge(first, end, [&](int a, int b) {
        ++work_.comparisons;
        return ascending ? SortKeyLess(kind, key(a), key(b)) : SortKeyLess(kind, key(b), key(a));
    });
}

void CustomGrid::ApplyMerge(const nk::RowMergePlan& plan, int first)
{
    BeginBatch();
    texts_->MergeRows(plan);
    ToolkitRecords(*this).MergeRowHeights(plan);
    ClearAttrCache();
    FollowMovedRows([&plan, first](int row) { return plan.NewIndex(row, first); });
    EndBatch();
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
    ToolkitRecords(*this).SetBatchCount(std::max(0, GetBatchCount() - writeBatches_));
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

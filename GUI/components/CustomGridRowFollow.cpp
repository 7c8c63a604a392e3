// What follows a row when rows move, whether late rows were merged among
// them or the whole table was sorted again: its selection, an open text
// edit, the cursor (which an open choice writes to) and the editors over
// their cells.
//
// The selection is made again block by block without range-select
// notices: the check marks are the rows' own texts and moved with them, so
// what the window offers for the checked rows is what it was, and the
// window reads every row's check mark on each notice.
#include <algorithm>
#include <vector>

#include "GUI/components/CustomGrid.h"

void CustomGrid::FollowMovedRows(const std::function<int(int)>& newRow)
{
    // Each selected row once, from the blocks as the toolkit keeps them
    // (they may overlap): its own merged list of them takes time quadratic
    // in their number.
    const int rows = GetNumberRows();
    std::vector<bool> selected(static_cast<std::size_t>(rows), false);
    bool any = false;
    for (const wxGridBlockCoords& block : GetSelectedBlocks()) {
        for (int row = std::max(block.GetTopRow(), 0); row <= block.GetBottomRow() && row < rows; ++row)
            selected[row] = any = true;
    }
    if (any) {
        std::vector<int> moved;
        for (int row = 0; row < rows; ++row) {
            if (selected[row])
                moved.push_back(newRow(row));
        }
        quietSelection_ = true;
        ClearSelection();
        SelectRowsAsBlocks(moved);
        quietSelection_ = false;
        // The header box counts every row, rows that came with the move too.
        UpdateHeaderCheckBox();
    }
    if (editRow >= 0)
        editRow = newRow(editRow);
    const int cursor = GetGridCursorRow();
    if (cursor >= 0)
        ToolkitRecords(*this).SetCursorRow(newRow(cursor));
    KeepEditorsOverTheirCells();
}

bool CustomGrid::TryBefore(wxEvent& event)
{
    if (quietSelection_ && event.GetEventType() == wxEVT_GRID_RANGE_SELECTED)
        return true;
    return wxGrid::TryBefore(event);
}

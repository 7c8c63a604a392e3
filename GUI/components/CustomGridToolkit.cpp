// The toolkit grid's own records, written directly: the one place of the
// device grid that names them. Each write keeps what the toolkit's own code
// keeps when it changes the record itself.
#include "GUI/components/CustomGrid.h"

bool CustomGrid::ToolkitRecords::HasOwnRowOrder() const { return !grid_.m_rowAt.empty(); }

void CustomGrid::ToolkitRecords::MergeRowHeights(const nk::RowMergePlan& plan)
{
    // Empty while every row has the default height.
    if (grid_.m_rowHeights.IsEmpty() || plan.Empty())
        return;
    const int rows = grid_.GetNumberRows();
    nk::MergeAppendedRows<wxArrayInt, int>(grid_.m_rowHeights, static_cast<std::size_t>(rows), plan);
    // A row's bottom is the sum of the heights down to it; a hidden row is
    // recorded with its height negated and counts 0.
    const int top = plan.places.front();
    int bottom = top > 0 ? grid_.m_rowBottoms[top - 1] : 0;
    for (int row = top; row < rows; ++row) {
        bottom += grid_.GetRowHeight(row);
        grid_.m_rowBottoms[row] = bottom;
    }
}

void CustomGrid::ToolkitRecords::SetCursorRow(int row) { grid_.m_currentCellCoords.SetRow(row); }

void CustomGrid::ToolkitRecords::SetBatchCount(int count) { grid_.m_batchCount = count; }

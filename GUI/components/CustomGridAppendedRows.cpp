// Rows appended to the device grid, before they go to their places: the
// filter in force decides which of them show before any of their texts can
// widen a column, and the header box takes their check marks in. The rows
// not yet placed are always the last ones: only deletions move the mark.
#include <algorithm>

#include "GUI/components/CustomGrid.h"

void CustomGrid::FilterAppendedRows(int first, int end)
{
    // Rows the filter has decided on already are left as they are.
    first = std::max(first, std::min(placedRows_, end));
    if (first >= end)
        return;
    placedRows_ = end;
    if (!filtered_)
        return;
    BeginBatch();
    HideUnmatchedRows(first, end);
    EndBatch();
    // Their STATUS texts were left out when written (the filter had not
    // decided on them yet): those that show count now.
    for (int row = first; colStatus_ >= 0 && row < end; ++row) {
        if (!texts_->IsEmptyCell(row, colStatus_))
            NoteStatusWidth(row);
    }
}

void CustomGrid::HeaderTakesInRows(int first, int end)
{
    if (colCheck_ < 0 || first >= end)
        return;
    int checked = 0;
    for (int row = first; row < end; ++row) {
        if (IsRowChecked(row))
            ++checked;
    }
    const int count = end - first;
    int state = headerState_;
    if (first == 0)
        state = checked == 0 ? wxCHK_UNCHECKED : (checked == count ? wxCHK_CHECKED : wxCHK_UNDETERMINED);
    else if ((state == wxCHK_UNCHECKED && checked != 0) || (state == wxCHK_CHECKED && checked != count))
        state = wxCHK_UNDETERMINED;
    if (state != headerState_)
        SetHeaderState(state);
}

bool CustomGrid::DeleteRows(int pos, int numRows, bool updateLabels)
{
    const int before = GetNumberRows();
    if (!wxGrid::DeleteRows(pos, numRows, updateLabels))
        return false;
    // The placed rows among the deleted ones.
    const int deleted = before - GetNumberRows();
    placedRows_ -= std::clamp(placedRows_ - pos, 0, deleted);
    return true;
}

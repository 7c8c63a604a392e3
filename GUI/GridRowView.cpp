/*
 * Maps RowView's key-addressed UTF-8 calls onto CustomGrid cells. Each key is looked up as a
 * column index, and an unknown key or an out-of-range row reads "" or -1, or does nothing. Text is
 * shown through FromDeviceText, and text that is not UTF-8 is also stored as bytes beside the
 * cell, so DeviceCell can hand back the exact bytes. Rows are found by scanning the MAC column
 * from the top.
 */
#include "GUI/GridRowView.h"

#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/CharCodes.h"

namespace nk {

namespace {

// Builds the wxString from UTF-8 and looks up that key's grid column; the result is negative when
// there is none.
int ColumnOf(const std::string& key) { return ColumnIndexByKey(wxString::FromUTF8(key.c_str())); }

}  // namespace

bool GridRowView::IsRow(int row) const { return row >= 0 && row < grid_.GetNumberRows(); }

int GridRowView::RowCount() const { return grid_.GetNumberRows(); }

int GridRowView::FindRowByMac(const std::string& mac) const
{
    const int col = ColumnIndexByKey(ColumnKeyMacAddr());
    if (col < 0)
        return -1;
    const wxString wanted = FromDeviceText(mac);
    // Exact match on the converted text; with duplicate MACs, the topmost row wins.
    for (int row = 0; row < grid_.GetNumberRows(); ++row) {
        if (grid_.GetCellValue(row, col) == wanted)
            return row;
    }
    return -1;
}

int GridRowView::FindRowByMacAnyCase(const std::string& mac) const
{
    const int col = ColumnIndexByKey(ColumnKeyMacAddr());
    // An empty MAC is refused here, before any scan.
    if (col < 0 || mac.empty())
        return -1;
    const wxString wanted = FromDeviceText(mac);
    for (int row = 0; row < grid_.GetNumberRows(); ++row) {
        // Compares without case, so "aa:bb" finds a cell showing "AA:BB".
        if (grid_.GetCellValue(row, col).IsSameAs(wanted, false))
            return row;
    }
    return -1;
}

std::string GridRowView::Cell(int row, const std::string& key) const
{
    const int col = ColumnOf(key);
    if (col < 0 || !IsRow(row))
        return std::string();
    return ToUtf8(grid_.GetCellValue(row, col));
}

std::string GridRowView::DeviceCell(int row, const std::string& key) const
{
    const int col = ColumnOf(key);
    if (col < 0 || !IsRow(row))
        return std::string();
    const std::string bytes = grid_.GetCellDeviceBytes(row, col);
    // With no stored bytes, the shown text itself is returned as UTF-8.
    return bytes.empty() ? ToUtf8(grid_.GetCellValue(row, col)) : bytes;
}

void GridRowView::WriteCell(int row, const std::string& key, const std::string& text)
{
    const int col = ColumnOf(key);
    if (col < 0 || !IsRow(row))
        return;
    grid_.SetCellValueBatched(row, col, FromDeviceText(text));
    // Bytes the shown text cannot give back are kept beside it.
    grid_.SetCellDeviceBytes(row, col, IsUtf8Text(text) ? std::string() : text);
}

void GridRowView::WriteStatus(int row, const std::string& text) { WriteCell(row, ToUtf8(ColumnKeyStatus()), text); }

void GridRowView::WriteEditedCell(int row, const std::string& key, const std::string& text)
{
    const int col = ColumnOf(key);
    if (col < 0 || !IsRow(row))
        return;
    // The edit is shown only by the background colour; ClearEditMarks puts back the default
    // colour.
    grid_.SetCellBackgroundColour(row, col, EditedCellColour);
    grid_.SetCellValueBatched(row, col, FromDeviceText(text));
}

void GridRowView::ClearEditMarks(int row)
{
    if (!IsRow(row))
        return;
    const wxColour background = grid_.GetDefaultCellBackgroundColour();
    // Resets every column in GridColumnTable, not only the cells that were marked edited.
    for (int col = 0; col < static_cast<int>(GridColumnTable.size()); ++col)
        grid_.SetCellBackgroundColour(row, col, background);
}

void GridRowView::CommitEdit() { grid_.CommitEdit(); }

void GridRowView::LockRow(int row, bool lock) { grid_.SetRowReadOnly(row, lock); }

void GridRowView::LockCell(int row, const std::string& key, bool lock)
{
    const int col = ColumnOf(key);
    if (col >= 0 && IsRow(row))
        grid_.SetReadOnly(row, col, lock);
}

bool GridRowView::IsLocked(int row) const { return grid_.IsRowReadOnly(row); }

std::vector<int> GridRowView::CheckedRows() const
{
    std::vector<int> rows;
    grid_.GetCheckedRows(rows);
    return rows;
}

int GridRowView::AddRow()
{
    if (!grid_.AppendRows(1))
        return -1;
    // AppendRows adds at the end, so the new row is the last index.
    const int row = grid_.GetNumberRows() - 1;
    grid_.SetRowSize(row, grid_.GetDefaultRowSize());
    const int check = ColumnIndexByKey(ColumnKeyCheck());
    if (check >= 0)
        grid_.SetCellRenderer(row, check, new wxGridCellBoolRenderer);
    const int address = ColumnIndexByKey(ColumnKeyIpAddr());
    if (address >= 0) {
        const wxFont font = grid_.GetCellFont(row, address);
        // The underlined copy is rebuilt only when the cell's font differs from the font it was
        // made from; otherwise every row reuses the same addressFont_.
        if (!font.IsSameAs(addressBase_)) {
            addressBase_ = font;
            addressFont_ = font;
            addressFont_.SetUnderlined(true);
        }
        grid_.SetCellFont(row, address, addressFont_);
    }
    return row;
}

void GridRowView::RemoveAll()
{
    // An open editor is cancelled, not committed, before every row goes, and the sort indicator is
    // cleared since no sorted rows remain.
    grid_.CancelEdit();
    grid_.UnselectAll();
    if (grid_.GetNumberRows() > 0)
        grid_.DeleteRows(0, grid_.GetNumberRows());
    grid_.ClearSortIndicator();
}

void GridRowView::Refresh(bool relayout)
{
    // Only a relayout marks the grid modified; either way it is repainted.
    if (relayout)
        grid_.MarkModified();
    grid_.RefreshGrid();
}

JobHostCells GridRowView::JobHostCellsOf(int row) const
{
    JobHostCells cells;
    cells.ipAddr = Cell(row, ToUtf8(ColumnKeyIpAddr()));
    cells.port = Cell(row, ToUtf8(ColumnKeyPort()));
    cells.oldIpAddr = Cell(row, ToUtf8(ColumnKeyOldIpAddr()));
    cells.ipv6Addr = Cell(row, ToUtf8(ColumnKeyIpv6Addr()));
    // The edit marks come from the row's state bits, not from cell colours.
    const int state = grid_.GetRowState(row);
    cells.ipAddrEdited = (state & CustomGrid::ROW_IP_EDITED) != 0;
    cells.portEdited = (state & CustomGrid::ROW_PORT_EDITED) != 0;
    return cells;
}

void GridRowView::MeasureRows(int first, int end) { grid_.MeasureRowTexts(first, end); }

void GridRowView::PlaceListedRows(int first, int end) { grid_.PlaceAppendedRows(first, end); }

void GridRowView::PlaceLateRows(int first, int end) { grid_.PlaceLateRows(first, end); }

}  // namespace nk

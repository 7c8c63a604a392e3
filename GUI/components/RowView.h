// The device table as the window's collaborators see it: one row per listed
// device, its cells found by column key (GridColumnTable), texts in UTF-8.
// The grid implements it; tests give a fake.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

namespace nk {

class RowView {
public:
    virtual ~RowView() = default;

    virtual int RowCount() const = 0;
    // First row (filtered rows included) whose MAC cell is exactly `mac`;
    // -1 when none.
    virtual int FindRowByMac(const std::string& mac) const = 0;
    // First row whose MAC cell equals `mac` in any letter case; -1 when none
    // or `mac` is empty.
    virtual int FindRowByMacAnyCase(const std::string& mac) const = 0;
    // The cell's text; "" for an unknown key or a row outside the table.
    virtual std::string Cell(int row, const std::string& key) const = 0;
    // The cell as it goes back to its device: the bytes WriteCell was given
    // while the cell still shows their text (a name that is not UTF-8 keeps
    // its bytes), otherwise Cell. An edit that changes the text ends this.
    virtual std::string DeviceCell(int row, const std::string& key) const { return Cell(row, key); }
    // Writes the cell (batched with the writes around it until the next
    // Refresh). Bytes that are not UTF-8 are read leniently, as a device's
    // text. An unknown key or a row outside the table writes nothing.
    virtual void WriteCell(int row, const std::string& key, const std::string& text) = 0;
    // WriteCell of the STATUS cell.
    virtual void WriteStatus(int row, const std::string& text) = 0;
    // WriteCell as an in-place edit writes: the cell shows as edited until
    // its row's values are handed on.
    virtual void WriteEditedCell(int row, const std::string& key, const std::string& text) = 0;
    // The row's cells no longer show as edited.
    virtual void ClearEditMarks(int row) = 0;
    // Stores an in-place edit that is still open (a refused text keeps the
    // old one).
    virtual void CommitEdit() = 0;
    // Locked: every cell read-only; unlocked: the editable cells editable.
    virtual void LockRow(int row, bool lock) = 0;
    // One cell read-only or editable; an unknown key or a row outside the
    // table changes nothing.
    virtual void LockCell(int row, const std::string& key, bool lock) = 0;
    // False for a row outside the table.
    virtual bool IsLocked(int row) const = 0;
    // The checked rows (filtered rows included), in row order.
    virtual std::vector<int> CheckedRows() const = 0;
    // Appends an empty device row; its number, -1 when none could be added.
    virtual int AddRow() = 0;
    // Removes every row (an open edit is dropped, checks and the sort mark
    // cleared).
    virtual void RemoveAll() = 0;
    // Paints what was written; `relayout` fits the columns to their texts
    // first.
    virtual void Refresh(bool relayout) = 0;
    // Rows [first, end) were just added: their texts may be measured now
    // for the next relayout, so a long listing spreads that work over its
    // steps. Changes nothing a row shows.
    virtual void MeasureRows(int /*first*/, int /*end*/) {}
    // Rows [first, end) were just listed with their texts: they obey the
    // table's filter and sort as the rows listed before them do (the rows
    // may move, so row numbers taken before do not hold after).
    virtual void PlaceListedRows(int /*first*/, int /*end*/) {}
    // Rows [first, end) were listed after the listing ended: placed as
    // PlaceListedRows places them, with the columns fitted to their texts
    // and what they changed painted.
    virtual void PlaceLateRows(int first, int end)
    {
        PlaceListedRows(first, end);
        Refresh(true);
    }
};

}  // namespace nk

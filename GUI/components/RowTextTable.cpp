/*
 * Keeps a grid table in which each row carries its texts, any device bytes and its cells' own
 * attributes, so inserting, deleting, reordering or merging rows moves all three together. Column
 * changes walk every row instead, shifting or dropping the (column, value) pairs so they stay with
 * their cells. Insert, append and delete tell an attached grid through Tell; ReorderRows and
 * MergeRows change rows without a notice. Each cell accessor checks IsCell first, so out-of-range
 * cells read as empty and writes to them are ignored. Labels sit in sparse optional vectors
 * written by Keep and read by Kept.
 */
#include "GUI/components/RowTextTable.h"

#include <algorithm>
#include <utility>

namespace nk {

namespace {

// Grows the vector just far enough to hold index `at` and leaves the new slots unset: label 3 set
// on an empty vector gives four slots with only slot 3 filled. Negative indices change nothing.
void Keep(RowTextTable::Labels& labels, int at, const wxString& label)
{
    if (at < 0)
        return;
    if (labels.size() <= static_cast<std::size_t>(at))
        labels.resize(static_cast<std::size_t>(at) + 1);
    labels[at] = label;
}

// A pointer only to a slot that exists and was set; nullptr sends the caller to the toolkit's
// default label. The pointer lasts until the vector next grows.
const wxString* Kept(const RowTextTable::Labels& labels, int at)
{
    if (at < 0 || static_cast<std::size_t>(at) >= labels.size() || !labels[at])
        return nullptr;
    return &*labels[at];
}

}  // namespace

// Negative counts clamp to zero. cols_ is set in the initializer list, before the body copies
// NewRow, so each row gets the right number of texts.
RowTextTable::RowTextTable(int rows, int cols) : cols_(std::max(cols, 0))
{
    rows_.resize(static_cast<std::size_t>(std::max(rows, 0)), NewRow());
}

RowTextTable::Row RowTextTable::NewRow() const
{
    Row row;
    // One empty text per column, and no device bytes or attributes.
    row.texts.resize(static_cast<std::size_t>(cols_));
    return row;
}

bool RowTextTable::IsCell(int row, int col) const
{
    return row >= 0 && col >= 0 && static_cast<std::size_t>(row) < rows_.size() && col < cols_;
}

bool RowTextTable::IsEmptyCell(int row, int col) { return !IsCell(row, col) || rows_[row].texts[col].empty(); }

wxString RowTextTable::GetValue(int row, int col) { return IsCell(row, col) ? rows_[row].texts[col] : wxString(); }

void RowTextTable::SetValue(int row, int col, const wxString& text)
{
    if (!IsCell(row, col))
        return;
    // Comparing before assigning means storing an unchanged text keeps the bytes.
    wxString& cell = rows_[row].texts[col];
    // Another text: the device's bytes no longer stand behind the cell.
    if (cell != text)
        SetDeviceBytes(row, col, std::string());
    cell = text;
}

void RowTextTable::SetDeviceBytes(int row, int col, const std::string& bytes)
{
    if (!IsCell(row, col))
        return;
    auto& kept = rows_[row].deviceBytes;
    // At most one pair per column exists, because a found pair is overwritten or erased rather
    // than added again.
    const auto found = std::find_if(kept.begin(), kept.end(), [col](const auto& cell) { return cell.first == col; });
    if (found != kept.end()) {
        // Empty bytes mean none kept, so the pair goes; empty bytes for a cell without a pair
        // change nothing.
        if (bytes.empty())
            kept.erase(found);
        else
            found->second = bytes;
    } else if (!bytes.empty()) {
        kept.emplace_back(col, bytes);
    }
}

std::string RowTextTable::DeviceBytes(int row, int col) const
{
    if (!IsCell(row, col))
        return std::string();
    for (const auto& cell : rows_[row].deviceBytes) {
        if (cell.first == col)
            return cell.second;
    }
    return std::string();
}

void RowTextTable::Clear()
{
    for (auto& row : rows_) {
        for (auto& text : row.texts)
            text.clear();
        row.deviceBytes.clear();
    }
}

void RowTextTable::Tell(int message, int first, int count)
{
    // A table not yet attached to a grid changes silently.
    if (GetView()) {
        wxGridTableMessage note(this, message, first, count);
        GetView()->ProcessTableMessage(note);
    }
}

bool RowTextTable::InsertRows(size_t pos, size_t count)
{
    // A position at or past the end appends instead, so the grid gets an appended notice, not an
    // inserted one.
    if (pos >= rows_.size())
        return AppendRows(count);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos), count, NewRow());
    Tell(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, static_cast<int>(pos), static_cast<int>(count));
    return true;
}

bool RowTextTable::AppendRows(size_t count)
{
    rows_.resize(rows_.size() + count, NewRow());
    // An appended notice carries the count in its first number, with no position.
    Tell(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, static_cast<int>(count), 0);
    return true;
}

bool RowTextTable::DeleteRows(size_t pos, size_t count)
{
    if (pos >= rows_.size())
        return false;
    // Deleting 5 rows at position 8 of 10 removes 2, and the notice reports 2.
    count = std::min(count, rows_.size() - pos);
    const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(pos);
    rows_.erase(first, first + static_cast<std::ptrdiff_t>(count));
    Tell(wxGRIDTABLE_NOTIFY_ROWS_DELETED, static_cast<int>(pos), static_cast<int>(count));
    return true;
}

bool RowTextTable::InsertCols(size_t pos, size_t count)
{
    if (pos >= static_cast<std::size_t>(cols_))
        return AppendCols(count);
    for (auto& row : rows_) {
        row.texts.insert(row.texts.begin() + static_cast<std::ptrdiff_t>(pos), count, wxString());
        for (auto& cell : row.deviceBytes) {
            // Pairs at or right of `pos` move right by `count`: inserting 1 column at 2 turns a
            // pair for column 3 into column 4; column 1 stays.
            if (cell.first >= static_cast<int>(pos))
                cell.first += static_cast<int>(count);
        }
        for (auto& cell : row.attrs) {
            if (cell.first >= static_cast<int>(pos))
                cell.first += static_cast<int>(count);
        }
    }
    cols_ += static_cast<int>(count);
    Tell(wxGRIDTABLE_NOTIFY_COLS_INSERTED, static_cast<int>(pos), static_cast<int>(count));
    return true;
}

bool RowTextTable::AppendCols(size_t count)
{
    // No pair needs shifting: appended columns lie past every kept column.
    cols_ += static_cast<int>(count);
    for (auto& row : rows_)
        row.texts.resize(static_cast<std::size_t>(cols_));
    Tell(wxGRIDTABLE_NOTIFY_COLS_APPENDED, static_cast<int>(count), 0);
    return true;
}

bool RowTextTable::DeleteCols(size_t pos, size_t count)
{
    if (pos >= static_cast<std::size_t>(cols_))
        return false;
    count = std::min(count, static_cast<std::size_t>(cols_) - pos);
    const int from = static_cast<int>(pos);
    const int end = static_cast<int>(pos + count);
    for (auto& row : rows_) {
        const auto first = row.texts.begin() + static_cast<std::ptrdiff_t>(pos);
        row.texts.erase(first, first + static_cast<std::ptrdiff_t>(count));
        auto& kept = row.deviceBytes;
        // Deleting 2 columns at 1 (from 1, end 3) drops pairs for columns 1 and 2; the loop below
        // turns a pair for column 4 into column 2.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [from, end](const auto& cell) { return cell.first >= from && cell.first < end; }),
                   kept.end());
        for (auto& cell : kept) {
            if (cell.first >= end)
                cell.first -= static_cast<int>(count);
        }
        auto& attrs = row.attrs;
        attrs.erase(std::remove_if(attrs.begin(), attrs.end(),
                                   [from, end](const auto& cell) { return cell.first >= from && cell.first < end; }),
                    attrs.end());
        for (auto& cell : attrs) {
            if (cell.first >= end)
                cell.first -= static_cast<int>(count);
        }
    }
    cols_ -= static_cast<int>(count);
    Tell(wxGRIDTABLE_NOTIFY_COLS_DELETED, static_cast<int>(pos), static_cast<int>(count));
    return true;
}

void RowTextTable::SetRowLabelValue(int row, const wxString& label) { Keep(rowLabels_, row, label); }

void RowTextTable::SetColLabelValue(int col, const wxString& label) { Keep(colLabels_, col, label); }

wxString RowTextTable::GetRowLabelValue(int row)
{
    const wxString* kept = Kept(rowLabels_, row);
    return kept ? *kept : wxGridTableBase::GetRowLabelValue(row);
}

wxString RowTextTable::GetColLabelValue(int col)
{
    const wxString* kept = Kept(colLabels_, col);
    return kept ? *kept : wxGridTableBase::GetColLabelValue(col);
}

void RowTextTable::ReorderRows(const std::vector<int>& order)
{
    // Anything but a reordering of every row would lose texts.
    if (order.size() != rows_.size())
        return;
    // With the size check, this proves `order` is a permutation: {1, 1, 0} fails on the second 1
    // and leaves the rows untouched.
    std::vector<bool> taken(order.size(), false);
    for (int from : order) {
        if (from < 0 || static_cast<std::size_t>(from) >= order.size() || taken[from])
            return;
        taken[from] = true;
    }
    // The table keeps its room: the next appended row finds it instead of
    // moving every row to a larger block.
    std::vector<Row> reordered;
    reordered.reserve(rows_.capacity());
    reordered.resize(rows_.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        reordered[k] = std::move(rows_[static_cast<std::size_t>(order[k])]);
    rows_ = std::move(reordered);
}

wxGridCellAttr* RowTextTable::GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind)
{
    if ((kind == wxGridCellAttr::Cell || kind == wxGridCellAttr::Any) && IsCell(row, col)) {
        for (const auto& [at, attr] : rows_[row].attrs) {
            if (at == col) {
                // The caller gets a reference of its own and must release it; the row keeps its
                // reference.
                attr->IncRef();
                return attr.get();
            }
        }
        // Kind Cell asks only for the cell's own attribute, so the provider is skipped; Any falls
        // through to it for row and column attributes.
        if (kind == wxGridCellAttr::Cell)
            return nullptr;
    }
    return wxGridTableBase::GetAttr(row, col, kind);
}

void RowTextTable::SetAttr(wxGridCellAttr* attr, int row, int col)
{
    // Owned from here on, as the toolkit's tables take it.
    wxGridCellAttrPtr owned(attr);
    // For a cell outside the table, `owned` releases the attribute when it goes out of scope.
    if (!IsCell(row, col))
        return;
    auto& attrs = rows_[row].attrs;
    const auto found = std::find_if(attrs.begin(), attrs.end(), [col](const auto& cell) { return cell.first == col; });
    // A null attribute removes the cell's own one, if any.
    if (!owned) {
        if (found != attrs.end())
            attrs.erase(found);
        return;
    }
    // Marked as a cell attribute; GetAttr returns it for kinds Cell and Any.
    owned->SetKind(wxGridCellAttr::Cell);
    if (found != attrs.end())
        found->second = owned;
    else
        attrs.emplace_back(col, owned);
}

void RowTextTable::MergeRows(const RowMergePlan& plan)
{
    // MergeAppendedRows gets the whole row vector and its current size; each Row brings its texts,
    // bytes and attributes. No grid notice is sent.
    MergeAppendedRows<std::vector<Row>, Row>(rows_, rows_.size(), plan);
}

}  // namespace nk

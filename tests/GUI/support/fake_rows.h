// A device table without a grid, for the window's collaborators: rows of
// cells by column key, each checked or not and locked or not.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GUI/components/RowView.h"

namespace nktest {

// Stands in for the device table: each row keeps its cells by column key, and the index into rows_
// is the row number every method takes.
class FakeRows : public nk::RowView {
public:
    struct Row {
        std::map<std::string, std::string> cells;
        bool checked = false;
        bool locked = false;
    };
    FakeRows() = default;
    explicit FakeRows(std::vector<Row> rows) : rows_(std::move(rows)) {}

    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int FindRowByMac(const std::string& mac) const override { return Find(mac, false); }
    int FindRowByMacAnyCase(const std::string& mac) const override { return Find(mac, true); }
    // "<no row>" for a row outside the table.
    std::string Cell(int row, const std::string& key) const override
    {
        if (row < 0 || row >= RowCount())
            return "<no row>";
        // A key the row lacks reads as an empty string. A row outside the table reads as "<no
        // row>", so a test can tell the two apart.
        const auto found = rows_[row].cells.find(key);
        return found == rows_[row].cells.end() ? std::string() : found->second;
    }
    void WriteCell(int row, const std::string& key, const std::string& text) override
    {
        // at() throws std::out_of_range for a row outside the table. operator[] adds a key the row
        // did not have yet.
        rows_.at(row).cells[key] = text;
    }
    // The status is kept as the "STATUS" cell, so Cell(row, "STATUS") reads it back.
    void WriteStatus(int row, const std::string& text) override { WriteCell(row, "STATUS", text); }
    void WriteEditedCell(int row, const std::string& key, const std::string& text) override
    {
        WriteCell(row, key, text);
    }
    // Edit marks, commits and cell locks leave no trace; only whole-row locks are kept.
    void ClearEditMarks(int) override {}
    void CommitEdit() override {}
    void LockRow(int row, bool lock) override { rows_.at(row).locked = lock; }
    void LockCell(int, const std::string&, bool) override {}
    bool IsLocked(int row) const override { return rows_.at(row).locked; }
    // Indices come out in ascending order, one per checked row.
    std::vector<int> CheckedRows() const override
    {
        std::vector<int> rows;
        for (int row = 0; row < RowCount(); ++row) {
            if (rows_[row].checked)
                rows.push_back(row);
        }
        return rows;
    }
    int AddRow() override
    {
        // The new row has no cells and is neither checked nor locked. With three rows, it gets
        // index 3.
        rows_.emplace_back();
        return RowCount() - 1;
    }
    void RemoveAll() override { rows_.clear(); }
    // Only refreshes that ask for a relayout are counted.
    void Refresh(bool relayout) override
    {
        if (relayout)
            ++relayouts;
    }
    void PlaceListedRows(int first, int end) override { placements.emplace_back(first, end); }
    void PlaceLateRows(int first, int end) override { latePlacements.emplace_back(first, end); }

    // What the table was asked: relayouts of every row, and the row ranges
    // placed as listed and as listed late.
    int relayouts = 0;
    std::vector<std::pair<int, int>> placements;
    std::vector<std::pair<int, int>> latePlacements;

private:
    // Returns the first row whose "MACADDR" cell matches, or -1 when none does. With anyCase,
    // "00:1a:2b" matches "00:1A:2B"; without it, the two do not match.
    int Find(const std::string& mac, bool anyCase) const
    {
        const auto same = [anyCase](const std::string& a, const std::string& b) {
            // Strings of different lengths fall through to the exact comparison, which fails.
            if (!anyCase || a.size() != b.size())
                return a == b;
            for (std::size_t i = 0; i < a.size(); ++i) {
                // The cast to unsigned char keeps std::tolower defined for bytes above 127.
                if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                    return false;
            }
            return true;
        };
        for (int row = 0; row < RowCount(); ++row) {
            if (same(Cell(row, "MACADDR"), mac))
                return row;
        }
        return -1;
    }

    std::vector<Row> rows_;
};

}  // namespace nktest

// The device grid's texts: rows of strings held by row, so a sort moves
// whole rows instead of copying every text. Otherwise it behaves as the
// toolkit's string table: empty texts for new rows and columns, labels kept
// when set, the grid told of every row and column change.
//
// A cell may also keep the bytes a device gave for it, where they are not
// the UTF-8 of the text it shows (a name in another character set shows
// U+FFFD): they travel with the row and go when the cell's text changes.
//
// The cells' own attributes are kept by row too, so they travel with their
// row when rows move, are inserted or deleted, at no cost to the other rows.
// Row and column attributes stay with the toolkit's provider (the device
// grid sets none).
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/grid.h>
#include <wx/string.h>

#include "GUI/components/RowMerge.h"

namespace nk {

class RowTextTable : public wxGridTableBase {
public:
    // Labels set by index; one never set shows the toolkit's default.
    using Labels = std::vector<std::optional<wxString>>;

    RowTextTable(int rows, int cols);

    int GetNumberRows() override { return static_cast<int>(rows_.size()); }
    int GetNumberCols() override { return cols_; }
    bool IsEmptyCell(int row, int col) override;
    wxString GetValue(int row, int col) override;
    void SetValue(int row, int col, const wxString& text) override;

    void Clear() override;
    bool InsertRows(size_t pos, size_t count) override;
    bool AppendRows(size_t count) override;
    bool DeleteRows(size_t pos, size_t count) override;
    bool InsertCols(size_t pos, size_t count) override;
    bool AppendCols(size_t count) override;
    bool DeleteCols(size_t pos, size_t count) override;

    void SetRowLabelValue(int row, const wxString& label) override;
    void SetColLabelValue(int col, const wxString& label) override;
    void SetCornerLabelValue(const wxString& label) override { corner_ = label; }
    wxString GetRowLabelValue(int row) override;
    wxString GetColLabelValue(int col) override;
    wxString GetCornerLabelValue() const override { return corner_; }

    // A cell's own attribute (kind Cell, or Any when it has one); row and
    // column attributes from the provider.
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) override;
    void SetAttr(wxGridCellAttr* attr, int row, int col) override;

    // Row k takes the texts row order[k] had; `order` holds every row once.
    // The grid is told nothing: its caller repaints.
    void ReorderRows(const std::vector<int>& order);
    // The appended rows go to the places `plan` gives them, with their texts
    // and attributes (see RowMerge.h). The grid is told nothing.
    void MergeRows(const RowMergePlan& plan);

    // The device's bytes for the cell as it shows now; empty: none kept.
    // Setting empty bytes drops them; a cell outside the table keeps none.
    void SetDeviceBytes(int row, int col, const std::string& bytes);
    std::string DeviceBytes(int row, int col) const;

private:
    struct Row {
        std::vector<wxString> texts;
        // (column, bytes) of the cells that keep a device's bytes.
        std::vector<std::pair<int, std::string>> deviceBytes;
        // (column, attribute) of the cells that have one of their own.
        std::vector<std::pair<int, wxGridCellAttrPtr>> attrs;
    };

    bool IsCell(int row, int col) const;
    void Tell(int message, int first, int count);
    Row NewRow() const;

    std::vector<Row> rows_;
    int cols_ = 0;
    Labels rowLabels_;
    Labels colLabels_;
    wxString corner_;
};

}  // namespace nk

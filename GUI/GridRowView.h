// The device grid seen through RowView. User-interface thread only, like the
// grid itself.
#pragma once

#include <string>
#include <vector>

#include <wx/font.h>

#include "GUI/components/RowView.h"
#include "operations/MaintenanceRules.h"

class CustomGrid;

namespace nk {

class GridRowView : public RowView {
public:
    // `grid` is not owned and must outlive this view.
    explicit GridRowView(CustomGrid& grid) : grid_(grid) {}

    int RowCount() const override;
    int FindRowByMac(const std::string& mac) const override;
    int FindRowByMacAnyCase(const std::string& mac) const override;
    std::string Cell(int row, const std::string& key) const override;
    std::string DeviceCell(int row, const std::string& key) const override;
    void WriteCell(int row, const std::string& key, const std::string& text) override;
    void WriteStatus(int row, const std::string& text) override;
    void WriteEditedCell(int row, const std::string& key, const std::string& text) override;
    void ClearEditMarks(int row) override;
    void CommitEdit() override;
    void LockRow(int row, bool lock) override;
    void LockCell(int row, const std::string& key, bool lock) override;
    bool IsLocked(int row) const override;
    std::vector<int> CheckedRows() const override;
    // The row gets the default height, the check box in its CHECK cell and
    // its address cell underlined (a double click opens the device's page).
    int AddRow() override;
    void RemoveAll() override;
    void Refresh(bool relayout) override;
    void MeasureRows(int first, int end) override;
    void PlaceListedRows(int first, int end) override;
    // Widens only the columns these rows need wider and repaints what they
    // changed, without a layout of the whole table.
    void PlaceLateRows(int first, int end) override;

    // The row's cells that choose where a maintenance job or a firmware
    // upload goes (see JobHostAddress), with the edit marks of its address
    // and port.
    JobHostCells JobHostCellsOf(int row) const;

private:
    bool IsRow(int row) const;

    CustomGrid& grid_;
    // The address cells' font: one object for every row, made again when the
    // font it was made from is no longer the cells' own.
    wxFont addressBase_;
    wxFont addressFont_;
};

}  // namespace nk

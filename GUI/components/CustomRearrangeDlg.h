// The column arrangement: which orderable columns of the device grid are
// shown, and in which order. Each entry of the list keeps the grid column it
// stands for, so equal or empty titles never mix two columns up.
//
// User-interface thread only.
#pragma once

#include <vector>

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dialog.h>

class CustomRearrangeDlg : public wxDialog {
public:
    // `order`: the full column order (every grid column in display order,
    // negative when hidden; CHECK is 0).
    CustomRearrangeDlg(wxWindow* parent, const std::vector<int>& order);
    ~CustomRearrangeDlg() override;

    // The full order built at OK: the orderable positions take the entries in
    // list order (negative when unchecked); CHECK and the internal columns
    // stay at their own positions, the internal ones hidden. Before OK: the
    // order given to the constructor.
    std::vector<int> GetColumnOrder() const { return resultOrder; }

    wxCheckListBox* GetColumnList() const { return columnList; }

private:
    void OnSelect(wxCommandEvent& event);
    void OnUp(wxCommandEvent& event);
    void OnDown(wxCommandEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnDefault(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    // Inserts an entry for grid column `col` (kept as the entry's item data)
    // at `position`.
    void InsertEntry(unsigned position, int col, bool checked);
    int EntryColumn(unsigned position) const;
    // Moves the selected entry by `step` (-1 up, +1 down) when it can move.
    void MoveSelection(int step);
    void EnableMoveButtons(bool enable);

    wxCheckListBox* columnList = nullptr;
    wxButton* upButton = nullptr;
    wxButton* downButton = nullptr;
    wxButton* selectAllButton = nullptr;
    wxButton* defaultButton = nullptr;
    std::vector<int> resultOrder;
};

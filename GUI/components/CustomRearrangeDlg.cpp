/*
 * A modal dialog that lists the grid's orderable columns as check-list entries, one for each
 * orderable position of the given order, checked when that column is shown. Each entry carries its
 * grid column as item data. Up and Down move an entry together with its check mark, Select All
 * checks every entry, and Default rebuilds the list from the column table. At OK the entries are
 * written back in list order into the orderable positions of a full order, and the dialog ends.
 */
#include "GUI/components/CustomRearrangeDlg.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/components/GridColumnTable.h"
#include "GUI/components/ResourceImages.h"
#include "GUI/components/UiTextTables.h"

namespace {

// Only the shown and hidden kinds can be ordered; every other kind keeps its position.
bool IsOrderable(int kind) { return kind == kColumnKindShown || kind == kColumnKindHidden; }

// This tests a position in the column table, not the column an entry holds; positions past the end
// of the table are not orderable.
bool IsOrderablePosition(size_t position)
{
    return position < GridColumnTable.size() && IsOrderable(GridColumnTable[position]->kind);
}

// A column outside the table gets an empty title.
wxString TitleOf(int col)
{
    return col >= 0 && col < static_cast<int>(GridColumnTable.size()) ? GridColumnTable[col]->title : wxString();
}

}  // namespace

CustomRearrangeDlg::CustomRearrangeDlg(wxWindow* parent, const std::vector<int>& order)
    : wxDialog(parent, wxID_ANY, TitleArrangeDlgTexts[0], wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      resultOrder(order)
{
    SetIcon(nk::ResourceIcon("LogoIcon"));

    const wxString groupText = TitleArrangeDlgTexts[1];
    auto* label = new wxStaticText(this, wxID_ANY, groupText, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    columnList = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                    "listBox");
    // Each orderable position gives one entry for the column stored there, and the sign gives the
    // check mark: -4 lists column 4 unchecked.
    for (size_t position = 0; position < order.size(); ++position) {
        if (IsOrderablePosition(position))
            InsertEntry(columnList->GetCount(), std::abs(order[position]), order[position] >= 0);
    }

    // As wide as the group text and, per entry, 1.2 times its height; never
    // less than a GTK list row (a check box and its padding), so no entry is
    // cut off.
    const wxSize text = GetTextExtent(groupText);
    const int entries = static_cast<int>(columnList->GetCount());
    // The row height is the larger of 1.2 times the text height and the text height plus 8. A
    // height of 15 gives 23 (18 against 23), and 50 gives 60 (60 against 58).
    const int rowHeight = std::max(static_cast<int>(text.y * 1.2), text.y + 8);
    columnList->SetMinSize(wxSize(text.x, rowHeight * std::max(entries, 1)));

    upButton = new wxButton(this, wxID_ANY, ButtonTexts[3], wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    downButton = new wxButton(this, wxID_ANY, ButtonTexts[4], wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "button");
    selectAllButton = new wxButton(this, wxID_ANY, ButtonTexts[6], wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button");
    defaultButton = new wxButton(this, wxID_ANY, ButtonTexts[5], wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    // Nothing is selected yet, so a move would have nothing to act on.
    EnableMoveButtons(false);

    auto* buttons = new wxFlexGridSizer(1, 5, 5);
    for (wxButton* button : {upButton, downButton, selectAllButton, defaultButton})
        buttons->Add(button, 0, wxEXPAND);
    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    middle->Add(columnList, 1, wxEXPAND);
    middle->Add(buttons, 0, wxLEFT | wxRIGHT, 20);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(new wxButton(this, wxID_OK, ButtonTexts[0]), 0, wxALL, 10);
    bottom->Add(new wxButton(this, wxID_CANCEL, ButtonTexts[1]), 0, wxALL, 10);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(label, 0, wxALL, 5);
    top->Add(middle, 1, wxEXPAND | wxLEFT, 5);
    top->Add(bottom, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizerAndFit(top);

    columnList->Bind(wxEVT_LISTBOX, &CustomRearrangeDlg::OnSelect, this);
    upButton->Bind(wxEVT_BUTTON, &CustomRearrangeDlg::OnUp, this);
    downButton->Bind(wxEVT_BUTTON, &CustomRearrangeDlg::OnDown, this);
    selectAllButton->Bind(wxEVT_BUTTON, &CustomRearrangeDlg::OnSelectAll, this);
    defaultButton->Bind(wxEVT_BUTTON, &CustomRearrangeDlg::OnDefault, this);
    Bind(wxEVT_BUTTON, &CustomRearrangeDlg::OnOK, this, wxID_OK);
}

CustomRearrangeDlg::~CustomRearrangeDlg()
{
    // Each handler bound in the constructor is unbound here, in reverse order.
    Unbind(wxEVT_BUTTON, &CustomRearrangeDlg::OnOK, this, wxID_OK);
    defaultButton->Unbind(wxEVT_BUTTON, &CustomRearrangeDlg::OnDefault, this);
    selectAllButton->Unbind(wxEVT_BUTTON, &CustomRearrangeDlg::OnSelectAll, this);
    downButton->Unbind(wxEVT_BUTTON, &CustomRearrangeDlg::OnDown, this);
    upButton->Unbind(wxEVT_BUTTON, &CustomRearrangeDlg::OnUp, this);
    columnList->Unbind(wxEVT_LISTBOX, &CustomRearrangeDlg::OnSelect, this);
}

void CustomRearrangeDlg::InsertEntry(unsigned position, int col, bool checked)
{
    // The column travels as pointer-sized item data, and EntryColumn reads it back.
    columnList->Insert(TitleOf(col), position, reinterpret_cast<void*>(static_cast<std::intptr_t>(col)));
    columnList->Check(position, checked);
}

int CustomRearrangeDlg::EntryColumn(unsigned position) const
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(columnList->GetClientData(position)));
}

void CustomRearrangeDlg::EnableMoveButtons(bool enable)
{
    upButton->Enable(enable);
    downButton->Enable(enable);
}

void CustomRearrangeDlg::OnSelect(wxCommandEvent&) { EnableMoveButtons(true); }

void CustomRearrangeDlg::MoveSelection(int step)
{
    // A move past either end is ignored. Otherwise the entry is deleted and inserted again one
    // place over, with its column and check mark, and it stays selected: entry 2 moved up lands at
    // 1.
    const int selected = columnList->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    const int target = selected + step;
    if (target < 0 || target >= static_cast<int>(columnList->GetCount()))
        return;
    const int col = EntryColumn(selected);
    const bool checked = columnList->IsChecked(selected);
    columnList->Delete(selected);
    InsertEntry(target, col, checked);
    columnList->SetSelection(target);
}

void CustomRearrangeDlg::OnUp(wxCommandEvent&) { MoveSelection(-1); }

void CustomRearrangeDlg::OnDown(wxCommandEvent&) { MoveSelection(+1); }

void CustomRearrangeDlg::OnSelectAll(wxCommandEvent&)
{
    for (unsigned i = 0; i < columnList->GetCount(); ++i)
        columnList->Check(i, true);
}

void CustomRearrangeDlg::OnDefault(wxCommandEvent&)
{
    columnList->Clear();
    for (const auto& column : GridColumnTable) {
        if (IsOrderable(column->kind))
            InsertEntry(columnList->GetCount(), column->index, column->kind == kColumnKindShown);
    }
    // Clear drops the selection, so the move buttons are disabled again.
    EnableMoveButtons(false);
}

void CustomRearrangeDlg::OnOK(wxCommandEvent&)
{
    std::vector<int> order;
    unsigned next = 0;
    // Every position of the column table is walked. A position that is not orderable gets its own
    // index negated (0 for CHECK stays 0). Each orderable position takes the next list entry,
    // negated when unchecked, or its own negated index once the entries run out. With orderable
    // positions 1 and 2 and entries [column 2 checked, column 1 unchecked], the order begins 0, 2,
    // -1.
    for (size_t position = 0; position < GridColumnTable.size(); ++position) {
        const int self = static_cast<int>(position);
        if (!IsOrderablePosition(position)) {
            // CHECK at 0, the internal columns hidden in place.
            order.push_back(-self);
            continue;
        }
        if (next >= columnList->GetCount()) {
            order.push_back(-self);
            continue;
        }
        const int col = EntryColumn(next);
        order.push_back(columnList->IsChecked(next) ? col : -col);
        ++next;
    }
    resultOrder = order;
    EndDialog(wxID_OK);
}

/*
 * Two helpers for small dialogs: one gives a dialog its parent's font and the 3D-light system
 * colour, the other builds a realized OK / Cancel button row.
 */
#include "GUI/components/DialogLook.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "GUI/components/UiTextTables.h"

namespace nk {

void ApplyDialogLook(wxDialog* dialog, wxWindow* parent)
{
    // Without a parent, the dialog keeps its own font.
    if (parent != nullptr)
        dialog->SetFont(parent->GetFont());
    dialog->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));
}

wxStdDialogButtonSizer* MakeOkCancelRow(wxDialog* dialog)
{
    auto* row = new wxStdDialogButtonSizer();
    row->AddButton(new wxButton(dialog, wxID_OK, ButtonTexts[0]));
    row->AddButton(new wxButton(dialog, wxID_CANCEL, ButtonTexts[1]));
    row->Realize();
    return row;
}

}  // namespace nk

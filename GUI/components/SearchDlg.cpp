/*
 * Builds a dialog without buttons: a search box and a field chooser in one group, ended from the
 * control's events. Enter or the search button end it with wxID_OK, and the cancel button or
 * Escape with wxID_CANCEL. Callers read the text and the chosen field afterwards through the
 * header's getters.
 */
#include "GUI/components/SearchDlg.h"

#include <wx/arrstr.h>
#include <wx/statbox.h>
#include <wx/sizer.h>

#include "GUI/components/DialogLook.h"
#include "GUI/components/UiTextTables.h"

namespace {

constexpr int kBorder = 5;
// Entries 0 and 1 are the title and the group caption, so field i takes entry 2 + i: fields 0 to 9
// use entries 2 to 11.
constexpr int kFirstField = 2;  // SearchDlgTexts entry of field 0
constexpr int kFieldCount = 10;

}  // namespace

SearchDlg::SearchDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    nk::ApplyDialogLook(this, parent);
    // The controls below are children of the group's static box, not of the dialog.
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, SearchDlgTexts[1]);
    wxWindow* box = group->GetStaticBox();
    searchCtrl = new wxSearchCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                                  wxDefaultValidator, "searchCtrl");
    // GTK's search entry asks for almost no width of its own.
    searchCtrl->SetMinSize(wxSize(searchCtrl->GetTextExtent("W").x * 16, -1));
    searchCtrl->ShowSearchButton(true);
    searchCtrl->ShowCancelButton(true);
    wxArrayString fields;
    for (int i = 0; i < kFieldCount; ++i)
        fields.Add(SearchDlgTexts[kFirstField + i]);
    fieldChoice = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, fields, 0, wxDefaultValidator,
                               "choice");
    // Field 0, all fields, is chosen until the user picks another.
    fieldChoice->SetSelection(0);
    group->Add(searchCtrl, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    group->Add(fieldChoice, 0, wxEXPAND | wxALL, kBorder);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(group, 1, wxEXPAND | wxALL, kBorder);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    // GTK's search entry raises wxEVT_TEXT_ENTER for Enter, and wxEVT_SEARCH
    // after it only when that is skipped and there is text; Enter is taken
    // here so an empty text confirms too.
    searchCtrl->Bind(wxEVT_TEXT_ENTER, &SearchDlg::OnTextEnter, this);
    searchCtrl->Bind(wxEVT_SEARCH, &SearchDlg::OnSearch, this);
    searchCtrl->Bind(wxEVT_SEARCH_CANCEL, &SearchDlg::OnSearchCancel, this);
    // A char hook on the dialog sees Escape before the focused control does.
    Bind(wxEVT_CHAR_HOOK, &SearchDlg::OnCharHook, this);
}

// Unbound in reverse order of binding, before the controls are destroyed.
SearchDlg::~SearchDlg()
{
    Unbind(wxEVT_CHAR_HOOK, &SearchDlg::OnCharHook, this);
    searchCtrl->Unbind(wxEVT_SEARCH_CANCEL, &SearchDlg::OnSearchCancel, this);
    searchCtrl->Unbind(wxEVT_SEARCH, &SearchDlg::OnSearch, this);
    searchCtrl->Unbind(wxEVT_TEXT_ENTER, &SearchDlg::OnTextEnter, this);
}

// Not skipped, so GTK raises no wxEVT_SEARCH after it, and an empty text still confirms.
void SearchDlg::OnTextEnter(wxCommandEvent&) { EndDialog(wxID_OK); }

void SearchDlg::OnSearch(wxCommandEvent&) { EndDialog(wxID_OK); }

void SearchDlg::OnSearchCancel(wxCommandEvent&) { EndDialog(wxID_CANCEL); }

void SearchDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        EndDialog(wxID_CANCEL);
        return;
    }
    // Every other key goes on to the focused control.
    event.Skip();
}

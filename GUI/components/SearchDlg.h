// Asks for a search text and the field of the device grid to look in. The
// dialog has no buttons: the search control's search button or Enter give OK
// (an empty text then clears the filter), its cancel button and Escape give
// Cancel.
//
// User-interface thread only.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/srchctrl.h>

class SearchDlg : public wxDialog {
public:
    SearchDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~SearchDlg() override;

    wxString GetSearchText() const { return searchCtrl->GetValue(); }
    // The field number of CustomGrid::FilterRows: 0 all fields, 1..9 one.
    int GetFieldIndex() const { return fieldChoice->GetSelection(); }

    wxSearchCtrl* GetSearchCtrl() const { return searchCtrl; }
    wxChoice* GetFieldChoice() const { return fieldChoice; }

private:
    void OnTextEnter(wxCommandEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnSearchCancel(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxSearchCtrl* searchCtrl = nullptr;
    wxChoice* fieldChoice = nullptr;
};

// Asks for the device account before a login. The password field is masked;
// neither text is ever logged.
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

class LoginDlg : public wxDialog {
public:
    // The main window passes "dialogs/login/title" and 180 x 140.
    LoginDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~LoginDlg() override;

    // The field texts as they were when the dialog was confirmed (untrimmed,
    // possibly empty); empty after Cancel.
    wxString GetUserName() const { return userName_; }
    wxString GetPassword() const { return password_; }

    wxTextCtrl* GetUserField() const { return userField_; }
    wxTextCtrl* GetPasswordField() const { return passwordField_; }

    // Enter in either field and OK: take both texts, close with OK.
    virtual void OnTextEnter(wxCommandEvent& event);
    virtual void OnOK(wxCommandEvent& event);

private:
    void Confirm();

    wxTextCtrl* userField_ = nullptr;
    wxTextCtrl* passwordField_ = nullptr;
    wxString userName_;
    wxString password_;
};

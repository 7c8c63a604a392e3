/*
 * Builds the login dialog: two labelled rows for the account name and the masked password, then an
 * OK/Cancel row, fitted and centred. Enter in either field and the OK button both lead to Confirm.
 * Confirm copies the two texts into members and ends the dialog with wxID_OK. Cancel never reaches
 * Confirm, so the stored texts stay empty.
 */
#include "GUI/components/LoginDlg.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/components/DialogLook.h"
#include "GUI/components/UiTextTables.h"

namespace {

constexpr int kBorder = 5;

}  // namespace

LoginDlg::LoginDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    nk::ApplyDialogLook(this, parent);
    auto* userLabel = new wxStaticText(this, wxID_ANY, LoginDlgTexts[1]);
    // wxTE_PROCESS_ENTER makes Enter send wxEVT_TEXT_ENTER, which is bound to OnTextEnter below.
    userField_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    auto* passwordLabel = new wxStaticText(this, wxID_ANY, LoginDlgTexts[2]);
    passwordField_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    // Room for a typical account name and password.
    for (wxTextCtrl* field : {userField_, passwordField_})
        field->SetMinSize(wxSize(field->GetTextExtent("W").x * 12, -1));
    // Both labels as wide as the wider one, so the fields line up and no
    // translation is cut.
    const int labelWidth = std::max(userLabel->GetBestSize().x, passwordLabel->GetBestSize().x);
    userLabel->SetMinSize(wxSize(labelWidth, -1));
    passwordLabel->SetMinSize(wxSize(labelWidth, -1));

    auto* top = new wxBoxSizer(wxVERTICAL);
    const std::pair<wxStaticText*, wxTextCtrl*> rows[] = {{userLabel, userField_}, {passwordLabel, passwordField_}};
    for (const auto& [label, field] : rows) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
        // Proportion 1 gives the field the row's spare width, since the row itself is expanded in
        // the top sizer.
        row->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
        top->Add(row, 0, wxEXPAND);
    }
    top->Add(nk::MakeOkCancelRow(this), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    userField_->Bind(wxEVT_TEXT_ENTER, &LoginDlg::OnTextEnter, this);
    passwordField_->Bind(wxEVT_TEXT_ENTER, &LoginDlg::OnTextEnter, this);
    // Bound on the dialog, this catches the OK button's event as it propagates up. OnOK does not
    // Skip, so the dialog is ended by Confirm's EndDialog.
    Bind(wxEVT_BUTTON, &LoginDlg::OnOK, this, wxID_OK);
}

LoginDlg::~LoginDlg()
{
    // Unbinds in the reverse order of binding.
    Unbind(wxEVT_BUTTON, &LoginDlg::OnOK, this, wxID_OK);
    passwordField_->Unbind(wxEVT_TEXT_ENTER, &LoginDlg::OnTextEnter, this);
    userField_->Unbind(wxEVT_TEXT_ENTER, &LoginDlg::OnTextEnter, this);
}

void LoginDlg::OnTextEnter(wxCommandEvent&) { Confirm(); }

void LoginDlg::OnOK(wxCommandEvent&) { Confirm(); }

void LoginDlg::Confirm()
{
    // Copied into members, so the getters answer from these copies rather than from the fields.
    userName_ = userField_->GetValue();
    password_ = passwordField_->GetValue();
    EndDialog(wxID_OK);
}

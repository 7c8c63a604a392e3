// Scripted answers to the dialogs of the row commands, as a user fills them:
// each fills the real dialog's fields and presses its OK button.
//
//   nktest::e2e::AnswerLogin(run.prompter(), "admin", "pw");
//   run.Menu(nk::kIdLogin);
#pragma once

#include <array>
#include <string>

#include <wx/textctrl.h>

#include "GUI/components/BatchDialogs.h"
#include "GUI/components/LoginDlg.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/e2e/support/secret_scan.h"

namespace nktest::e2e {

// The next login dialog: user name and password, then OK.
// The account goes to the runner's secret scan of the run.
inline void AnswerLogin(nktest::ScriptedPrompter& prompter, const wxString& user, const wxString& password)
{
    NoteTypedAccount(user.utf8_string(), password.utf8_string());
    prompter.Script("LoginDlg", [user, password](wxDialog& dialog) {
        auto& login = static_cast<LoginDlg&>(dialog);
        login.GetUserField()->SetValue(user);
        login.GetPasswordField()->SetValue(password);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(login.FindWindow(wxID_OK));
        login.GetEventHandler()->ProcessEvent(ok);
        return wxID_OK;
    });
}

// The next Change IP dialog: the first address of the series, then OK.
inline void AnswerBatchIP(nktest::ScriptedPrompter& prompter, const std::array<std::string, 4>& octets)
{
    prompter.Script("BatchIPDlg", [octets](wxDialog& dialog) {
        auto& batch = static_cast<BatchIPDlg&>(dialog);
        for (int i = 0; i < 4; ++i)
            batch.GetOctetField(i)->ChangeValue(octets[size_t(i)]);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        batch.OnOK(ok);
        return wxID_OK;
    });
}

// The next Change Name dialog: the base name, then OK.
inline void AnswerBatchName(nktest::ScriptedPrompter& prompter, const wxString& name)
{
    prompter.Script("BatchNameDlg", [name](wxDialog& dialog) {
        auto& batch = static_cast<BatchNameDlg&>(dialog);
        nktest::FindAllOf<wxTextCtrl>(&batch).front()->ChangeValue(name);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        batch.OnOK(ok);
        return wxID_OK;
    });
}

}  // namespace nktest::e2e

// The three dialogs of the batch commands, each giving the start value of a
// series over the checked rows: a base machine name numbered per device, a
// start IPv4 address counted up per device, an HTTP port. They only collect
// and format values; the main window's commands write them into the grid.
//
// User-interface thread only.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "GUI/components/UserNotifier.h"

class BatchNameDlg : public wxDialog {
public:
    // Longest base name the field takes.
    static constexpr int kNameMaxLength = 74;

    // `ruleMode` 1..4 picks the character rule (see IsNameValid); `deviceCount`
    // sets the width of the numbers GetName writes.
    BatchNameDlg(int ruleMode, int deviceCount, wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxDEFAULT_DIALOG_STYLE);
    ~BatchNameDlg() override;

    // A valid name closes the dialog with OK and starts the numbering at 1;
    // any other shows "msgbox/namefail" once and keeps the dialog open.
    void OnOK(wxCommandEvent& event);
    // Enter acts as the OK button; every other key goes on to the field.
    void OnChar(wxKeyEvent& event);

    // The field's text is not empty and passes the rule of the mode:
    // 1 file-safe; 2 file-safe and ASCII; 3 markup-safe and ASCII; 4 all
    // three; any other mode no character rule.
    bool IsNameValid() const;
    // "<base> <n>": n as "%d" for fewer than 10 devices, "%02d" for fewer
    // than 100, "%03d" otherwise. It stands in for the window's own name.
    wxString GetName() const override;
    void IncrementIndex() { ++sequence; }

    static bool IsNameFileSafe(const wxString& name);
    static bool IsNameMarkupSafe(const wxString& name);
    static bool IsNameAscii(const wxString& name);

    // Message boxes go through `notifier` (not owned; null: the dialog's own).
    void SetUserNotifier(nk::UserNotifier* notifier);

private:
    int deviceCount = 0;
    int ruleMode = 0;
    int sequence = 1;
    wxString baseName;
    wxTextCtrl* nameField = nullptr;
    wxStdDialogButtonSizer* buttonRow_ = nullptr;
    wxButton* okButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;

    nk::UserNotifier ownNotifier_;
    nk::UserNotifier* notifier_ = &ownNotifier_;
};

class BatchIPDlg : public wxDialog {
public:
    BatchIPDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~BatchIPDlg() override;

    // Keys of the octet fields. A digit whose field would then hold three
    // characters fills the field (a value above 255 becomes "255") and, but in
    // the fourth field, moves the focus on; "." moves on in the first three
    // fields; Enter acts as OK; Backspace, Delete, Tab, Escape, Home, End,
    // Left and Right go on to the field; every other key is swallowed.
    void OnOctetChar(wxKeyEvent& event);
    // Closes with OK when all four fields read as decimal numbers; otherwise
    // the dialog stays open without a message.
    void OnOK(wxCommandEvent& event);

    // The four octets read at OK, joined by ".".
    wxString GetIPAddress() const;
    // The next address of the series: the fourth octet + 1. At 255 there is
    // no next address in the same network: false, and the address stays.
    bool IncrementAddress();

    wxTextCtrl* GetOctetField(int index) const { return octetFields_[index]; }

private:
    int FieldIndex(const wxObject* field) const;
    bool ReadOctets();

    int octets[4] = {0, 0, 0, 0};
    wxTextCtrl* octetFields_[4] = {nullptr, nullptr, nullptr, nullptr};
    wxStdDialogButtonSizer* buttonRow_ = nullptr;
    wxButton* okButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;
};

class BatchPortDlg : public wxDialog {
public:
    // `allowIncrease` false disables the "Increase port number" box.
    BatchPortDlg(bool allowIncrease, wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxDEFAULT_DIALOG_STYLE);
    ~BatchPortDlg() override;

    // Closes with OK when the field reads as a decimal number (any value; the
    // main window checks the range with IsPortValid); otherwise the dialog
    // stays open without a message.
    void OnOK(wxCommandEvent& event);
    // Enter acts as the OK button; every other key goes on to the field.
    void OnChar(wxKeyEvent& event);

    // 1..65535 is written into the field; any other value is ignored.
    void SetPort(int value);
    // The field passes the port rule of the whole program (1..65535, digits
    // only).
    bool IsPortValid() const;
    bool IsIncrease() const { return increaseBox->GetValue(); }
    wxString GetPortText() const { return portField->GetValue(); }

private:
    int port = 0;
    wxTextCtrl* portField = nullptr;
    wxStdDialogButtonSizer* buttonRow_ = nullptr;
    wxButton* okButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;
    wxCheckBox* increaseBox = nullptr;
};

// The options dialog: language, discovery and command time-outs, IPv6 use and
// interface; and the import of a language file into the settings folder.
//
// The caller sets the four values, shows the dialog modally and, when it
// returned wxID_OK, reads the five results. The two time-out fields take only
// digits that keep the value within its range (1..10 s discovery, 1..60 s
// command); at OK an empty or out-of-range field keeps the dialog open
// without a message. In factory mode the language choice and Import are
// disabled.
//
// Import asks for a file through the file picker and copies it into the
// settings folder only when its name is a language file name and it is a
// regular file of at most kLanguageFileMaxBytes; the copy replaces a file of
// that name in one step. A file already in the settings folder is not copied
// onto itself. A copy that cannot be made is reported through wxLogError. The
// imported language is listed, not selected.
#pragma once

#include <cstdint>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "GUI/components/AppConfig.h"

class OptionDlg : public wxDialog {
public:
    OptionDlg(wxWindow* parent, AppConfig& config);
    ~OptionDlg() override;

    void SetCommandTimeout(int seconds);
    void SetDiscoverTimeout(int seconds);
    void SetIPv6Enable(bool enable);
    void SetIPv6Interface(int index);

    // As validated at OK.
    std::uint16_t GetCommandTimeout() const { return commandTimeout_; }
    std::uint16_t GetDiscoverTimeout() const { return discoverTimeout_; }
    bool GetIPv6Enable() const;
    // The interface field as a decimal number (a sign allowed); -1 when it is
    // not one.
    int GetIPv6Interface() const;
    // Display name of the selected language; empty when none is selected.
    wxString GetLanguage() const;

    // The language files listed again, and the list index of the stored one
    // (-1 when it is not listed).
    void ListLanguages(wxArrayString& names, int& index);

    virtual void OnImportLanguage(wxCommandEvent& event);

private:
    // The dialog's groups, each added to `top` in the order shown.
    void AddLanguageGroup(wxSizer* top);
    void AddTimeoutGroups(wxSizer* top);
    void AddIpv6Group(wxSizer* top);
    void FillLanguages();

    std::uint16_t commandTimeout_ = 0;
    std::uint16_t discoverTimeout_ = 0;
    AppConfig& config_;
    wxChoice* languageChoice_ = nullptr;
    wxButton* importButton_ = nullptr;
    wxTextCtrl* discoverField_ = nullptr;
    wxStaticText* discoverUnit_ = nullptr;
    wxTextCtrl* commandField_ = nullptr;
    wxStaticText* commandUnit_ = nullptr;
    wxStdDialogButtonSizer* buttons_ = nullptr;
    wxButton* okButton_ = nullptr;
    wxButton* cancelButton_ = nullptr;
    wxCheckBox* ipv6Check_ = nullptr;
    wxTextCtrl* interfaceField_ = nullptr;
};

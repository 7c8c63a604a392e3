// Asks for a device configuration file to import and what to leave out of it.
// The file is typed into a text field or chosen with the Browse button, which
// asks the program's file picker; OK checks nothing. The field grows with the
// path typed or picked (and shrinks back to its first width), so the whole
// path shows; the dialog stays on its screen, and a path wider than the
// screen scrolls in the field, a picked one shown at its end (the file name).
//
// User-interface thread only.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class LoadConfigDlg : public wxDialog {
public:
    // Identifier of the path field.
    static constexpr int kPathFieldId = 4001;

    explicit LoadConfigDlg(wxWindow* parent);
    ~LoadConfigDlg() override;

    // The path field's text as typed or picked; empty when there is no child
    // with kPathFieldId.
    wxString GetPath() const;
    bool IsExcludeNetwork() const { return noNetworkBox_->GetValue(); }
    bool IsExcludeUser() const { return noUserBox_->GetValue(); }
    bool IsExcludeVideo() const { return noVideoBox_->GetValue(); }

    wxButton* GetBrowseButton() const { return browseButton_; }

private:
    void OnBrowse(wxCommandEvent& event);
    void OnPathChanged(wxCommandEvent& event);
    // The field as wide as its text needs (at least its first width, at most
    // what the screen leaves), the dialog fitted and kept on the screen.
    void FitPath();

    wxTextCtrl* pathField_ = nullptr;
    int pathMinWidth_ = 0;
    wxButton* browseButton_ = nullptr;
    wxCheckBox* noNetworkBox_ = nullptr;
    wxCheckBox* noUserBox_ = nullptr;
    wxCheckBox* noVideoBox_ = nullptr;
};

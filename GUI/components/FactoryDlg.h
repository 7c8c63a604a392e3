// The factory settings of the maker's cameras (factory mode only): the model
// name to write and the video format. Its texts are fixed English.
//
// User-interface thread only.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

class FactoryDlg : public wxDialog {
public:
    // The main window passes "Factory Settings" and 380 x 120.
    FactoryDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~FactoryDlg() override;

    void SetModelName(const wxString& name) { modelField_->SetValue(name); }

    // The controls' states, whatever is enabled.
    bool IsModelNameChecked() const { return modelNameBox_->GetValue(); }
    bool IsVideoFormatChecked() const { return videoFormatBox_->GetValue(); }
    wxString GetModelName() const { return modelField_->GetValue(); }
    // 0 NTSC, 1 PAL, 2 neither chosen.
    int GetVideoFormat() const;

    wxCheckBox* GetModelNameBox() const { return modelNameBox_; }
    wxCheckBox* GetVideoFormatBox() const { return videoFormatBox_; }
    wxTextCtrl* GetModelField() const { return modelField_; }
    wxRadioButton* GetNtscButton() const { return ntscButton_; }
    wxRadioButton* GetPalButton() const { return palButton_; }

    // The box enables or disables what it governs.
    virtual void OnModelNameCheck(wxCommandEvent& event);
    virtual void OnVideoFormatCheck(wxCommandEvent& event);

private:
    wxCheckBox* modelNameBox_ = nullptr;
    wxTextCtrl* modelField_ = nullptr;
    wxCheckBox* videoFormatBox_ = nullptr;
    // A GTK radio group always has one button on: this hidden one holds the
    // selection while neither format is chosen.
    wxRadioButton* noneButton_ = nullptr;
    wxRadioButton* ntscButton_ = nullptr;
    wxRadioButton* palButton_ = nullptr;
};

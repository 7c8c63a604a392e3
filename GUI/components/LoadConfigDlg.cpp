#include "GUI/components/LoadConfigDlg.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "GUI/components/DialogLook.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/UiTextTables.h"

namespace {

constexpr int kBorder = 5;

}  // namespace

LoadConfigDlg::LoadConfigDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, LoadCfgDlgTexts[0], wxDefaultPosition, wxSize(300, 180), wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    nk::ApplyDialogLook(this, parent);
    pathField_ = new wxTextCtrl(this, kPathFieldId, wxString());
    // Room for a typical path.
    pathField_->SetMinSize(wxSize(pathField_->GetTextExtent("W").x * 24, -1));
    browseButton_ = new wxButton(this, wxID_ANY, ButtonTexts[2]);
    noNetworkBox_ = new wxCheckBox(this, wxID_ANY, LoadCfgDlgTexts[1]);
    noUserBox_ = new wxCheckBox(this, wxID_ANY, LoadCfgDlgTexts[2]);
    noVideoBox_ = new wxCheckBox(this, wxID_ANY, LoadCfgDlgTexts[3]);

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
    pathRow->Add(pathField_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, kBorder);
    pathRow->Add(browseButton_, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(pathRow, 0, wxEXPAND | wxALL, kBorder);
    for (wxCheckBox* box : {noNetworkBox_, noUserBox_, noVideoBox_})
        top->Add(box, 0, wxEXPAND | wxALL, kBorder);
    top->Add(nk::MakeOkCancelRow(this), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    browseButton_->Bind(wxEVT_BUTTON, &LoadConfigDlg::OnBrowse, this);
}

LoadConfigDlg::~LoadConfigDlg() { browseButton_->Unbind(wxEVT_BUTTON, &LoadConfigDlg::OnBrowse, this); }

wxString LoadConfigDlg::GetPath() const
{
    const auto* field = dynamic_cast<wxTextCtrl*>(FindWindow(kPathFieldId));
    return field != nullptr ? field->GetValue() : wxString();
}

void LoadConfigDlg::OnBrowse(wxCommandEvent&)
{
    // Start where the typed path points, when it names a folder.
    wxString folder;
    const wxString typed = pathField_->GetValue();
    if (!typed.empty())
        folder = wxFileName(typed).GetPath();
    const wxString picked = nk::FilePicker::Current().PickFile(this, LoadCfgDlgTexts[4],
                                                               nk::AdaptFilterForGtk(LoadCfgDlgTexts[5]),
                                                               wxFD_OPEN | wxFD_FILE_MUST_EXIST, folder);
    if (!picked.empty())
        pathField_->SetValue(picked);
}

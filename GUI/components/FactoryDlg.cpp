/*
 * A modal dialog with two check boxes, each enabling the controls beside it: a model-name field,
 * and an NTSC / PAL choice. Both rows get the same minimum size so their right-hand controls line
 * up. The video format is read back as 0, 1 or 2.
 */
#include "GUI/components/FactoryDlg.h"

#include <algorithm>

#include <wx/sizer.h>

#include "GUI/components/DialogLook.h"

namespace {

constexpr int kBorder = 5;

}  // namespace

FactoryDlg::FactoryDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    nk::ApplyDialogLook(this, parent);
    modelNameBox_ = new wxCheckBox(this, wxID_ANY, "Modal Name");
    modelNameBox_->SetValue(true);
    modelField_ = new wxTextCtrl(this, wxID_ANY, wxString());
    // The field is wide enough for about fourteen "W" characters.
    modelField_->SetMinSize(wxSize(modelField_->GetTextExtent("W").x * 14, -1));
    videoFormatBox_ = new wxCheckBox(this, wxID_ANY, "Video Format");
    videoFormatBox_->SetValue(true);
    // A hidden first button of the group holds the selection, so neither NTSC nor PAL starts
    // selected.
    noneButton_ = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    noneButton_->SetValue(true);
    noneButton_->Hide();
    ntscButton_ = new wxRadioButton(this, wxID_ANY, "NTSC");
    palButton_ = new wxRadioButton(this, wxID_ANY, "PAL");

    auto* modelRow = new wxBoxSizer(wxHORIZONTAL);
    modelRow->Add(modelNameBox_, 0, wxALIGN_CENTER_VERTICAL);
    modelRow->AddStretchSpacer();
    modelRow->Add(modelField_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kBorder);
    auto* formatRow = new wxBoxSizer(wxHORIZONTAL);
    formatRow->Add(videoFormatBox_, 0, wxALIGN_CENTER_VERTICAL);
    formatRow->AddStretchSpacer();
    formatRow->Add(noneButton_, 0, wxALIGN_CENTER_VERTICAL);
    formatRow->Add(ntscButton_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kBorder);
    formatRow->Add(palButton_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kBorder);
    // Each row's minimum is the larger width and height of the two, so the stretch spacers push
    // both right-hand groups to the same edge.
    const wxSize a = modelRow->CalcMin(), b = formatRow->CalcMin();
    const wxSize rowSize(std::max(a.x, b.x), std::max(a.y, b.y));
    modelRow->SetMinSize(rowSize);
    formatRow->SetMinSize(rowSize);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(modelRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    top->Add(formatRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    top->Add(nk::MakeOkCancelRow(this), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    modelNameBox_->Bind(wxEVT_CHECKBOX, &FactoryDlg::OnModelNameCheck, this);
    videoFormatBox_->Bind(wxEVT_CHECKBOX, &FactoryDlg::OnVideoFormatCheck, this);
}

FactoryDlg::~FactoryDlg()
{
    videoFormatBox_->Unbind(wxEVT_CHECKBOX, &FactoryDlg::OnVideoFormatCheck, this);
    modelNameBox_->Unbind(wxEVT_CHECKBOX, &FactoryDlg::OnModelNameCheck, this);
}

// This gives 0 for NTSC, 1 for PAL, and 2 while the hidden button still holds the selection; the
// format check box plays no part.
int FactoryDlg::GetVideoFormat() const
{
    if (ntscButton_->GetValue())
        return 0;
    if (palButton_->GetValue())
        return 1;
    return 2;
}

void FactoryDlg::OnModelNameCheck(wxCommandEvent&) { modelField_->Enable(modelNameBox_->GetValue()); }

// Unchecking disables both radio buttons but keeps whichever one was selected.
void FactoryDlg::OnVideoFormatCheck(wxCommandEvent&)
{
    const bool enable = videoFormatBox_->GetValue();
    ntscButton_->Enable(enable);
    palButton_->Enable(enable);
}

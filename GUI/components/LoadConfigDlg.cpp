/*
 * Builds the import dialog: a path row with a Browse button, three exclusion check boxes and an
 * OK/Cancel row, laid out once in the constructor and centred. Browse fills the field through the
 * shared file picker. Every text change in the field, typed or set by Browse, runs FitPath, which
 * resizes the field and re-fits the dialog within the screen's client area. The check boxes and
 * GetPath are read after the dialog closes.
 */
#include "GUI/components/LoadConfigDlg.h"

#include <algorithm>

#include <wx/display.h>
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
    // The fixed identifier is what lets GetPath find this field again through FindWindow.
    pathField_ = new wxTextCtrl(this, kPathFieldId, wxString());
    // Room for a typical path; a longer one widens the field.
    pathMinWidth_ = pathField_->GetTextExtent("W").x * 24;
    pathField_->SetMinSize(wxSize(pathMinWidth_, -1));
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

    // Both handlers are unbound again in the destructor.
    browseButton_->Bind(wxEVT_BUTTON, &LoadConfigDlg::OnBrowse, this);
    pathField_->Bind(wxEVT_TEXT, &LoadConfigDlg::OnPathChanged, this);
}

LoadConfigDlg::~LoadConfigDlg()
{
    browseButton_->Unbind(wxEVT_BUTTON, &LoadConfigDlg::OnBrowse, this);
    pathField_->Unbind(wxEVT_TEXT, &LoadConfigDlg::OnPathChanged, this);
}

wxString LoadConfigDlg::GetPath() const
{
    // Looks the field up by its identifier among the dialog's descendants; a missing child, or one
    // that is not a wxTextCtrl, gives the empty text.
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
    if (!picked.empty()) {
        // SetValue sends wxEVT_TEXT, so FitPath runs for the picked path; moving the cursor to the
        // end keeps the file name in view when the path scrolls.
        pathField_->SetValue(picked);
        pathField_->SetInsertionPointEnd();
    }
}

void LoadConfigDlg::OnPathChanged(wxCommandEvent& event)
{
    FitPath();
    event.Skip();
}

void LoadConfigDlg::FitPath()
{
    // A window that lies on no display falls back to display 0.
    const int found = wxDisplay::GetFromWindow(this);
    const wxRect screen = wxDisplay(found == wxNOT_FOUND ? 0u : static_cast<unsigned>(found)).GetClientArea();
    // The dialog's width outside the field, taken up by borders and the Browse button, which stays
    // fixed while the field changes.
    const int around = GetSize().x - pathField_->GetSize().x;
    // A letter's room beyond the text for the cursor, which would otherwise
    // scroll the path's first letter out of sight.
    const int text = pathField_->GetTextExtent(pathField_->GetValue() + "W").x;
    const int needed = pathField_->GetSizeFromTextSize(text).x;
    // Example: a client area 1920 wide, with the dialog at 500 and the field at 300, gives around
    // = 200, so the field may reach 1720. A need of 2000 is cut to 1720, and a need below
    // pathMinWidth_ is raised to it, which is how the field shrinks back.
    const int width = std::max(pathMinWidth_, std::min(needed, screen.width - around));
    // When the width is unchanged nothing is re-fitted, so typing within the same width never
    // moves the dialog.
    if (width == pathField_->GetMinSize().x)
        return;
    pathField_->SetMinSize(wxSize(width, -1));
    // Sets the dialog's minimum and its size from the sizer, so the dialog shrinks as well as
    // grows.
    GetSizer()->SetSizeHints(this);
    // Not yet shown, it is centred again; shown, it moves only as far as it
    // must to stay on the screen.
    if (!IsShown())
        Centre(wxBOTH);
    wxRect shown = GetScreenRect();
    // Example: with the right edge at 1919 and a width of 600, x may go up to 1320, so an x of
    // 1500 moves to 1320; a left edge off the screen moves to screen.x.
    shown.x = std::max(screen.x, std::min(shown.x, screen.GetRight() + 1 - shown.width));
    shown.y = std::max(screen.y, std::min(shown.y, screen.GetBottom() + 1 - shown.height));
    if (shown.GetPosition() != GetScreenPosition())
        Move(shown.GetPosition());
}

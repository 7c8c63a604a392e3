#include "GUI/components/AboutDlg.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "GUI/components/ResourceImages.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"

namespace {

constexpr int kBorder = 5;

}  // namespace

AboutDlg::AboutDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    const wxString versionTitle = nk::UserNotifier::Caption();
    const nk::UserNotifier::ProgramInfo info = nk::UserNotifier::Info();
    SetTitle(versionTitle);
    // Takes the parent's font only when there is a parent, so the texts match the window that
    // opened the box.
    if (parent != nullptr)
        SetFont(parent->GetFont());
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* icon = new wxStaticBitmap(this, wxID_ANY, nk::ResourceBitmap("LogoIcon"));
    row->Add(icon, 0, wxALL, kBorder);

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL, "staticText");
    // Shown as it stands: an "&" in the title or the notice is no mnemonic.
    text->SetLabelText(wxString::Format("%s\n%s", versionTitle, info.copyright));
    text->SetBackgroundColour(GetBackgroundColour());
    column->Add(text, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);
    // An empty web site adds no link row, and the column stays two lines high.
    if (!info.webSite.empty()) {
        auto* link = new wxHyperlinkCtrl(this, wxID_ANY, info.webSite, info.webSite);
        column->Add(link, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);
    }
    row->Add(column, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(row, 1, wxEXPAND);

    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK, ButtonTexts[0]));
    buttons->Realize();
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);

    // Fitted to the texts, but not smaller than the size the caller asked for.
    SetSizer(top);
    // The fitting size becomes the minimum. IncTo then enlarges each dimension on its own: a
    // fitting 300x150 with a requested 400x100 gives 400x150.
    const wxSize fitting = top->ComputeFittingWindowSize(this);
    SetMinSize(fitting);
    wxSize wanted = fitting;
    if (size != wxDefaultSize)
        wanted.IncTo(size);
    SetSize(wanted);
    Layout();
    Centre(wxBOTH);
}

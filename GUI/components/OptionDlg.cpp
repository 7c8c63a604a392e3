/*
 * Builds the options dialog from three helpers that add the language, time-out and IPv6 groups to
 * one vertical sizer, followed by an OK/Cancel row. The time-out fields carry integer validators
 * bound to commandTimeout_ and discoverTimeout_. The setters therefore fill both the member and
 * the field, and the getters read what the validators stored at OK. The language choice is filled
 * from AppConfig. Import runs the file picker, copies the chosen file into the settings folder and
 * refills the list.
 */
#include "GUI/components/OptionDlg.h"

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/valnum.h>

#include "GUI/components/DialogLook.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LanguageManager.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "core/SafeFile.h"

using nk::IsLanguageFileName;
using nk::kCommandTimeoutMax;
using nk::kCommandTimeoutMin;
using nk::kDiscoverTimeoutMax;
using nk::kDiscoverTimeoutMin;
using nk::kLanguageFileMaxBytes;
using nk::kPrivateFileMode;
using nk::ReadFileStatus;
using nk::ReadRegularFile;
using nk::ToUtf8;
using nk::WriteFileAtomically;

namespace {

constexpr int kBorder = 5;
constexpr int kGroupBorder = 3;
constexpr int kInterfaceFieldWidth = 40;

// A group box with its sizer, added to `parent` expanded horizontally.
wxStaticBoxSizer* AddGroup(wxWindow* dialog, wxSizer* parent, int orient, const wxString& caption, int proportion)
{
    // Each group's controls are created as children of this static box, not of the dialog.
    auto* box = new wxStaticBox(dialog, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    auto* group = new wxStaticBoxSizer(box, orient);
    parent->Add(group, proportion, wxALL | wxEXPAND, kGroupBorder);
    return group;
}

// A time-out field bound to `value`, taking only digits that keep it within
// minimum..maximum.
wxTextCtrl* AddTimeoutField(wxWindow* parent, std::uint16_t* value, int minimum, int maximum)
{
    // The validator filters keys typed into the field and, at OK, checks the range and writes the
    // number into *value.
    wxIntegerValidator<std::uint16_t> validator(value);
    validator.SetRange(static_cast<std::uint16_t>(minimum), static_cast<std::uint16_t>(maximum));
    return new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, validator, "text");
}

// Copies the language file at `source` into the settings folder; false (and
// the reason logged for the user) when it was not copied. A file already in
// the settings folder counts as copied.
bool CopyLanguageFile(const wxString& source)
{
    const wxString fileName = wxFileName(source).GetFullName();
    const std::string name = ToUtf8(fileName);
    // Checked on the file name alone, before any folder or file is touched.
    if (!IsLanguageFileName(name)) {
        wxLogError("Not a language file (its name must end in \"lang.xml\"): %s", source);
        return false;
    }
    // Constructing NetkestraConfigPath here also creates the settings folder's missing levels.
    const wxString target = NetkestraConfigPath().FullPath(fileName);
    if (target.empty()) {
        wxLogError("No settings folder to import the language file into: %s", source);
        return false;
    }
    std::error_code ec;
    // The same file under two names leaves nothing to copy. A missing target or any error gives
    // false with ec set, and the copy goes on.
    if (std::filesystem::equivalent(ToUtf8(source), ToUtf8(target), ec))
        return true;
    std::string bytes;
    // Any status other than Ok refuses the file, whatever the reason.
    const ReadFileStatus status = ReadRegularFile(ToUtf8(source), kLanguageFileMaxBytes, true, bytes);
    if (status != ReadFileStatus::Ok) {
        wxLogError("Cannot read the language file (not a readable regular file of at most %zu bytes): %s",
                   kLanguageFileMaxBytes, source);
        return false;
    }
    // A nonzero result means failure; the copy is written with kPrivateFileMode.
    if (WriteFileAtomically(ToUtf8(target), bytes, kPrivateFileMode) != 0) {
        wxLogError("Cannot write the language file: %s", target);
        return false;
    }
    return true;
}

}  // namespace

OptionDlg::OptionDlg(wxWindow* parent, AppConfig& config)
    : wxDialog(parent, wxID_ANY, OptionDlgTexts[0], wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      config_(config)
{
    // With a null parent the default font is kept.
    if (parent != nullptr)
        SetFont(parent->GetFont());
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));
    // The time-out fields stand inside group boxes.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);

    auto* top = new wxBoxSizer(wxVERTICAL);

    // The groups stack in the order these calls are made, so this order is the order on screen.
    AddLanguageGroup(top);
    AddTimeoutGroups(top);
    AddIpv6Group(top);

    buttons_ = nk::MakeOkCancelRow(this);
    okButton_ = buttons_->GetAffirmativeButton();
    cancelButton_ = buttons_->GetCancelButton();
    top->Add(buttons_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);

    // Fits the dialog to its contents; Layout then places the children at that size.
    SetSizerAndFit(top);
    Layout();
    Centre(wxBOTH);

    importButton_->Bind(wxEVT_BUTTON, &OptionDlg::OnImportLanguage, this);

    // FactoryMode disables only the language choice and Import; the time-out and IPv6 fields stay
    // usable.
    if (FactoryMode) {
        languageChoice_->Disable();
        importButton_->Disable();
    }
}

void OptionDlg::AddLanguageGroup(wxSizer* top)
{
    wxStaticBoxSizer* language = AddGroup(this, top, wxHORIZONTAL, OptionDlgTexts[1], 0);
    languageChoice_ = new wxChoice(language->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxArrayString(), 0, wxDefaultValidator, "choice");
    importButton_ = new wxButton(language->GetStaticBox(), wxID_ANY, ButtonTexts[7], wxDefaultPosition, wxDefaultSize,
                                 0, wxDefaultValidator, "button");
    language->Add(languageChoice_, 0, wxALL, kBorder);
    language->Add(importButton_, 0, wxALL, kBorder);
    // Filled while building, so the choice's best size already fits the names when the dialog is
    // fitted.
    FillLanguages();
}

void OptionDlg::AddTimeoutGroups(wxSizer* top)
{
    wxStaticBoxSizer* discover = AddGroup(this, top, wxHORIZONTAL, OptionDlgTexts[2], 0);
    discoverField_ = AddTimeoutField(discover->GetStaticBox(), &discoverTimeout_, kDiscoverTimeoutMin,
                                     kDiscoverTimeoutMax);
    discoverUnit_ = new wxStaticText(discover->GetStaticBox(), wxID_ANY, OptionDlgTexts[3], wxDefaultPosition,
                                     wxDefaultSize, 0, "staticText");
    discover->Add(discoverField_, 0, wxALL, kBorder);
    discover->Add(discoverUnit_, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);

    wxStaticBoxSizer* command = AddGroup(this, top, wxHORIZONTAL, OptionDlgTexts[4], 0);
    commandField_ = AddTimeoutField(command->GetStaticBox(), &commandTimeout_, kCommandTimeoutMin, kCommandTimeoutMax);
    commandUnit_ = new wxStaticText(command->GetStaticBox(), wxID_ANY, OptionDlgTexts[5], wxDefaultPosition,
                                    wxDefaultSize, 0, "staticText");
    command->Add(commandField_, 0, wxALL, kBorder);
    command->Add(commandUnit_, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
}

void OptionDlg::AddIpv6Group(wxSizer* top)
{
    // Proportion 1 gives this group any spare height the dialog has.
    wxStaticBoxSizer* ipv6 = AddGroup(this, top, wxVERTICAL, OptionDlgTexts[6], 1);
    ipv6Check_ = new wxCheckBox(ipv6->GetStaticBox(), wxID_ANY, OptionDlgTexts[7], wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "check");
    ipv6->Add(ipv6Check_, 0, wxALL, kBorder);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* interfaceLabel = new wxStaticText(ipv6->GetStaticBox(), wxID_ANY, OptionDlgTexts[8], wxDefaultPosition,
                                            wxDefaultSize, 0, "staticText");
    interfaceField_ = new wxTextCtrl(ipv6->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition,
                                     wxSize(kInterfaceFieldWidth, -1), 0, wxDefaultValidator, "text");
    row->Add(interfaceLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    row->Add(interfaceField_, 1, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    ipv6->Add(row, 0, wxEXPAND);
}

OptionDlg::~OptionDlg() { importButton_->Unbind(wxEVT_BUTTON, &OptionDlg::OnImportLanguage, this); }

void OptionDlg::SetCommandTimeout(int seconds)
{
    // The member is set as well as the field, because the validator copies the field into the
    // member only at OK. ChangeValue sends no text event.
    commandTimeout_ = static_cast<std::uint16_t>(seconds);
    commandField_->ChangeValue(wxString::Format("%d", seconds));
}

void OptionDlg::SetDiscoverTimeout(int seconds)
{
    discoverTimeout_ = static_cast<std::uint16_t>(seconds);
    discoverField_->ChangeValue(wxString::Format("%d", seconds));
}

void OptionDlg::SetIPv6Enable(bool enable) { ipv6Check_->SetValue(enable); }

// Shown as decimal text, which GetIPv6Interface parses back.
void OptionDlg::SetIPv6Interface(int index) { interfaceField_->ChangeValue(wxString::Format("%d", index)); }

bool OptionDlg::GetIPv6Enable() const { return ipv6Check_->GetValue(); }

int OptionDlg::GetIPv6Interface() const
{
    long number = 0;
    // The whole text must be a base-10 number: "3" gives 3 and "-2" gives -2. "3a" or an empty
    // field give -1, as does a number beyond int's range where long is wider.
    if (!interfaceField_->GetValue().ToLong(&number, 10) || number < INT_MIN || number > INT_MAX)
        return -1;
    return static_cast<int>(number);
}

wxString OptionDlg::GetLanguage() const
{
    const int selected = languageChoice_->GetSelection();
    // Returns the entry's display text, not its list position.
    return selected == wxNOT_FOUND ? wxString() : languageChoice_->GetString(selected);
}

void OptionDlg::ListLanguages(wxArrayString& names, int& index)
{
    config_.ListLanguages(names);
    // The index is passed on as AppConfig reports it; FillLanguages checks it against the list.
    index = config_.GetLanguageIndex();
}

void OptionDlg::FillLanguages()
{
    wxArrayString names;
    int index = -1;
    ListLanguages(names, index);
    // Cleared first, so a refill after an import does not list the names twice.
    languageChoice_->Clear();
    languageChoice_->Append(names);
    // Example: index 2 with three names selects the third entry; -1, or 3 with three names, leaves
    // nothing selected.
    languageChoice_->SetSelection(index >= 0 && index < static_cast<int>(names.size()) ? index : wxNOT_FOUND);
}

void OptionDlg::OnImportLanguage(wxCommandEvent&)
{
    const wxString path = nk::FilePicker::Current().PickFile(this, ImportLangDlgTexts[0],
                                                             nk::AdaptFilterForGtk(ImportLangDlgTexts[1]),
                                                             wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // Cancel in the picker gives an empty path, and nothing changes.
    if (path.empty())
        return;
    // A failure is already logged, so the list is refilled either way; the selection returns to
    // the stored language, not the imported one.
    CopyLanguageFile(path);
    FillLanguages();
    // A longer name can widen the choice, so the dialog is fitted again.
    GetSizer()->Fit(this);
    Layout();
}

/*
 * Three modal dialogs ask for the starting values of a batch change: a base machine name, a start
 * IPv4 address and a port. Each constructor puts its inputs in a group box over an OK/Cancel row
 * through LayOut, binds OK and a key handler, and the destructor unbinds them. Enter in a field
 * reaches the same OnOK as the OK button. OnOK stores the parsed input in members and ends the
 * dialog with wxID_OK only when parsing succeeds. The caller then reads the result: GetName
 * numbers names from sequence, and IncrementAddress steps the last octet.
 */
#include "GUI/components/BatchDialogs.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "GUI/components/CustomGrid.h"
#include "GUI/components/DialogLook.h"
#include "GUI/components/PortRule.h"
#include "GUI/components/UiTextTables.h"

namespace {

constexpr int kBorder = 5;

// Both the main Enter key and the keypad's Enter count.
bool IsEnterKey(int key) { return key == WXK_RETURN || key == WXK_NUMPAD_ENTER; }

// The group box with the dialog's input inside and the button row under it;
// the dialog fitted to it and centred on its parent.
void LayOut(wxDialog* dialog, wxSizer* group, wxStdDialogButtonSizer* buttonRow)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(group, 0, wxEXPAND | wxALL, kBorder);
    top->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    // The dialog takes the sizer's minimum size, so it is exactly as large as its contents.
    dialog->SetSizerAndFit(top);
    dialog->Centre(wxBOTH);
}

}  // namespace

// ---------------------------------------------------------------------------
// Machine names

BatchNameDlg::BatchNameDlg(int ruleMode, int deviceCount, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), deviceCount(deviceCount), ruleMode(ruleMode)
{
    nk::ApplyDialogLook(this, parent);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, SetNameDlgTexts[1]);
    nameField = new wxTextCtrl(group->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    // The field refuses typing beyond kNameMaxLength characters.
    nameField->SetMaxLength(kNameMaxLength);
    // Wide enough to show a typical name with its number.
    nameField->SetMinSize(wxSize(nameField->GetTextExtent("W").x * 24, -1));
    group->Add(nameField, 0, wxEXPAND | wxALL, kBorder);
    buttonRow_ = nk::MakeOkCancelRow(this);
    okButton_ = buttonRow_->GetAffirmativeButton();
    cancelButton_ = buttonRow_->GetCancelButton();
    LayOut(this, group, buttonRow_);

    okButton_->Bind(wxEVT_BUTTON, &BatchNameDlg::OnOK, this);
    nameField->Bind(wxEVT_CHAR, &BatchNameDlg::OnChar, this);
}

BatchNameDlg::~BatchNameDlg()
{
    nameField->Unbind(wxEVT_CHAR, &BatchNameDlg::OnChar, this);
    okButton_->Unbind(wxEVT_BUTTON, &BatchNameDlg::OnOK, this);
}

void BatchNameDlg::OnOK(wxCommandEvent&)
{
    // An invalid name only shows the message; the dialog stays open so the user can correct it.
    if (!IsNameValid()) {
        notifier_->ShowMessage(nk::kMsgNameFail);
        return;
    }
    baseName = nameField->GetValue();
    // Numbering restarts at 1 each time a name is accepted.
    sequence = 1;
    EndDialog(wxID_OK);
}

void BatchNameDlg::OnChar(wxKeyEvent& event)
{
    // Every key but Enter is skipped on to the field, so typing works as usual.
    if (!IsEnterKey(event.GetKeyCode())) {
        event.Skip();
        return;
    }
    // A synthetic click sends Enter down the same path as the OK button.
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    OnOK(click);
}

bool BatchNameDlg::IsNameValid() const
{
    const wxString name = nameField->GetValue();
    // An empty base name would only number the devices (" 1", " 2", ...).
    if (name.empty())
        return false;
    // ruleMode chooses which checks apply to the non-empty name; 0 or any other unknown value
    // accepts it. For example, mode 2 refuses a file-safe name that holds a non-ASCII letter.
    switch (ruleMode) {
    case 1: return IsNameFileSafe(name);
    case 2: return IsNameFileSafe(name) && IsNameAscii(name);
    case 3: return IsNameMarkupSafe(name) && IsNameAscii(name);
    case 4: return IsNameMarkupSafe(name) && IsNameFileSafe(name) && IsNameAscii(name);
    default: return true;
    }
}

wxString BatchNameDlg::GetName() const
{
    // The number's width grows with the device count so names sort in order. With base "Cam" and
    // sequence 3, fewer than 10 devices give "Cam 3", 12 devices give "Cam 03", and 100 or more
    // give "Cam 003".
    if (deviceCount < 10)
        return wxString::Format("%s %d", baseName, sequence);
    if (deviceCount < 100)
        return wxString::Format("%s %02d", baseName, sequence);
    return wxString::Format("%s %03d", baseName, sequence);
}

bool BatchNameDlg::IsNameFileSafe(const wxString& name) { return CustomGrid::IsNameFileSafe(name); }

bool BatchNameDlg::IsNameMarkupSafe(const wxString& name) { return CustomGrid::IsNameMarkupSafe(name); }

bool BatchNameDlg::IsNameAscii(const wxString& name) { return CustomGrid::IsNameAscii(name); }

void BatchNameDlg::SetUserNotifier(nk::UserNotifier* notifier)
{
    // A null argument falls back to the dialog's own notifier, so after this call notifier_ is
    // never null.
    notifier_ = notifier != nullptr ? notifier : &ownNotifier_;
}

// ---------------------------------------------------------------------------
// Start address

BatchIPDlg::BatchIPDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    nk::ApplyDialogLook(this, parent);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, SetIpDlgTexts[1]);
    wxWindow* box = group->GetStaticBox();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Four octet fields, with a dot after each of the first three.
    for (int i = 0; i < 4; ++i) {
        auto* field = new wxTextCtrl(box, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize,
                                     wxTE_RIGHT | wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
        // No toolkit length limit: GTK delivers no key at all to a full
        // field, and a fourth digit must still be able to make it "255".
        // OnOctetChar keeps the field at three characters.
        // 40 % of a default text field, but never too narrow for "255".
        const int width = std::max(field->GetSize().x * 2 / 5,
                                   field->GetSizeFromTextSize(field->GetTextExtent("2555")).x);
        field->SetMinSize(wxSize(width, -1));
        field->SetSize(wxSize(width, -1));
        row->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
        // octetFields_[0..3] hold the address octets from left to right; FieldIndex and ReadOctets
        // rely on this order.
        octetFields_[i] = field;
        if (i < 3) {
            auto* dot = new wxStaticText(box, wxID_ANY, ".", wxDefaultPosition, wxDefaultSize, 0, "staticText");
            row->Add(dot, 0, wxALIGN_CENTER_VERTICAL);
        }
    }
    group->Add(row, 0, wxALL, 0);
    buttonRow_ = nk::MakeOkCancelRow(this);
    okButton_ = buttonRow_->GetAffirmativeButton();
    cancelButton_ = buttonRow_->GetCancelButton();
    LayOut(this, group, buttonRow_);

    okButton_->Bind(wxEVT_BUTTON, &BatchIPDlg::OnOK, this);
    for (wxTextCtrl* field : octetFields_)
        field->Bind(wxEVT_CHAR, &BatchIPDlg::OnOctetChar, this);
}

BatchIPDlg::~BatchIPDlg()
{
    for (wxTextCtrl* field : octetFields_)
        field->Unbind(wxEVT_CHAR, &BatchIPDlg::OnOctetChar, this);
    okButton_->Unbind(wxEVT_BUTTON, &BatchIPDlg::OnOK, this);
}

int BatchIPDlg::FieldIndex(const wxObject* field) const
{
    for (int i = 0; i < 4; ++i) {
        if (octetFields_[i] == field)
            return i;
    }
    return -1;
}

void BatchIPDlg::OnOctetChar(wxKeyEvent& event)
{
    // The event object tells which octet field got the key; any other sender is passed on
    // unchanged.
    const int index = FieldIndex(event.GetEventObject());
    if (index < 0) {
        event.Skip();
        return;
    }
    wxTextCtrl* field = octetFields_[index];
    const int key = event.GetKeyCode();
    if (key >= '0' && key <= '9') {
        // Builds the text the field would hold after the key: any selection is removed and the
        // digit is appended.
        long from = 0, to = 0;
        field->GetSelection(&from, &to);
        wxString text = field->GetValue();
        if (to > from)
            text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
        text += static_cast<wxChar>(key);
        long value = 0;
        // A value over 255 is clamped: typing 9 into "30" gives "309", which becomes "255".
        if (text.ToLong(&value) && value > 255)
            text = "255";
        // Below three characters, the field may take the key itself.
        if (text.length() < 3) {
            // The field inserts the digit at the caret.
            event.Skip();
            return;
        }
        if (text.length() > 3)
            return;  // a fourth digit that keeps the value within 255
        // Exactly three characters: the dialog writes the text itself and moves on. For example,
        // "19" plus "2" becomes "192", and focus goes to the next field.
        field->ChangeValue(text);
        field->SetInsertionPointEnd();
        field->Refresh();
        // GTK moves no focus for a key code changed into Tab: move it here and
        // swallow the digit, which the field already holds.
        if (index < 3)
            field->Navigate();
        return;
    }
    // A dot jumps to the next field, as when typing an address; in the last field it is swallowed.
    if (key == '.') {
        if (index < 3)
            field->Navigate();
        return;
    }
    if (IsEnterKey(key)) {
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        OnOK(click);
        return;
    }
    // Only editing and navigation keys reach the field; every other key is dropped, so no
    // character but a digit ends up in it.
    switch (key) {
    case WXK_BACK:
    case WXK_TAB:
    case WXK_ESCAPE:
    case WXK_DELETE:
    case WXK_HOME:
    case WXK_END:
    case WXK_LEFT:
    case WXK_RIGHT: event.Skip(); return;
    default:
        // Letters, blanks, signs, Up, Down and control characters (paste).
        return;
    }
}

// Fails when any field is empty or not a number. Octets read before that field have already been
// overwritten.
bool BatchIPDlg::ReadOctets()
{
    for (int i = 0; i < 4; ++i) {
        long value = 0;
        if (!octetFields_[i]->GetValue().ToLong(&value))
            return false;
        octets[i] = static_cast<int>(value);
    }
    return true;
}

void BatchIPDlg::OnOK(wxCommandEvent&)
{
    // On failure the dialog simply stays open, with no message.
    if (ReadOctets())
        EndDialog(wxID_OK);
}

wxString BatchIPDlg::GetIPAddress() const
{
    return wxString::Format("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

bool BatchIPDlg::IncrementAddress()
{
    // Wrapping to .0 would hand out the network's own address and repeat the
    // series; the third octet is never carried into.
    if (octets[3] >= 255)
        return false;
    ++octets[3];
    return true;
}

// ---------------------------------------------------------------------------
// Port

BatchPortDlg::BatchPortDlg(bool allowIncrease, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    nk::ApplyDialogLook(this, parent);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, SetPortDlgTexts[1]);
    wxWindow* box = group->GetStaticBox();
    portField = new wxTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                               wxDefaultValidator, "text");
    increaseBox = new wxCheckBox(box, wxID_ANY, SetPortDlgTexts[2], wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
    // When increasing is not allowed, the box is still shown but cannot be ticked.
    increaseBox->Enable(allowIncrease);
    group->Add(portField, 0, wxEXPAND | wxALL, kBorder);
    group->Add(increaseBox, 0, wxALL, kBorder);
    buttonRow_ = nk::MakeOkCancelRow(this);
    okButton_ = buttonRow_->GetAffirmativeButton();
    cancelButton_ = buttonRow_->GetCancelButton();
    LayOut(this, group, buttonRow_);

    okButton_->Bind(wxEVT_BUTTON, &BatchPortDlg::OnOK, this);
    portField->Bind(wxEVT_CHAR, &BatchPortDlg::OnChar, this);
}

BatchPortDlg::~BatchPortDlg()
{
    portField->Unbind(wxEVT_CHAR, &BatchPortDlg::OnChar, this);
    okButton_->Unbind(wxEVT_BUTTON, &BatchPortDlg::OnOK, this);
}

void BatchPortDlg::OnOK(wxCommandEvent&)
{
    long value = 0;
    // Text that does not parse as a number leaves the dialog open and port unchanged.
    if (!portField->GetValue().ToLong(&value))
        return;
    port = static_cast<int>(value);
    EndDialog(wxID_OK);
}

void BatchPortDlg::OnChar(wxKeyEvent& event)
{
    if (!IsEnterKey(event.GetKeyCode())) {
        event.Skip();
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    OnOK(click);
}

void BatchPortDlg::SetPort(int value)
{
    // A value outside 1 to kPortNumberMax leaves the field as it was.
    if (value >= 1 && value <= nk::kPortNumberMax)
        portField->SetValue(wxString::Format("%d", value));
}

// Judged from the field's text rather than the port member, so it can be called before OK is
// pressed.
bool BatchPortDlg::IsPortValid() const { return nk::PortNumberFromText(portField->GetValue()) != 0; }

// What the small modal dialogs share: the parent's font on the system's
// 3D-light background, and a standard OK / Cancel row captioned from the
// button texts.
#pragma once

class wxDialog;
class wxStdDialogButtonSizer;
class wxWindow;

namespace nk {

// Takes the parent's font (when there is a parent) and the 3D-light colour as
// background.
void ApplyDialogLook(wxDialog* dialog, wxWindow* parent);

// A realized button row with OK (wxID_OK) and Cancel (wxID_CANCEL), labelled
// "dialogs/button/ok" and "dialogs/button/cancel". The caller adds it to its
// sizer.
wxStdDialogButtonSizer* MakeOkCancelRow(wxDialog* dialog);

}  // namespace nk

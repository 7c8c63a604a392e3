// The About box: the program's icon, the window title and the copyright
// notice, a link to the maker's web site and an OK button. The texts come
// from UserNotifier's title and program information providers; the dialog's
// own title is the window title whatever the caller passes.
#pragma once

#include <wx/dialog.h>

class AboutDlg : public wxDialog {
public:
    AboutDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
};

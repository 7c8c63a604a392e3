// Every file or folder choice goes through one picker, so that tests can answer
// with a path where GTK's chooser cannot be driven. Choices always come back as
// full paths; no picker changes the working folder.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace nk {

class FilePicker {
public:
    virtual ~FilePicker() = default;

    // Asks for a file; `style` is wxFD_OPEN (with wxFD_FILE_MUST_EXIST as the
    // caller wishes) or wxFD_SAVE (with wxFD_OVERWRITE_PROMPT). `wildcard` is
    // used as given: callers adapt language-table filters first (see
    // AdaptFilterForGtk). Returns the full path, or "" when cancelled.
    virtual wxString PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style,
                              const wxString& defaultDir = wxString(), const wxString& defaultFile = wxString());

    // Asks for a folder. Returns its full path, or "" when cancelled.
    virtual wxString PickFolder(wxWindow* parent, const wxString& message, const wxString& defaultPath = wxString());

    // The picker in use: the wx dialogs unless a test put its own in place.
    static FilePicker& Current();
    // Puts `picker` in place (not owned); nullptr brings the wx dialogs back.
    static void SetCurrent(FilePicker* picker);
};

// Makes a wildcard from the language tables usable by GTK's chooser, which
// compares names case-sensitively and wants no dot for "any name": every
// "*.*" becomes "*", and each pattern gets its upper-case twin
// ("*.kvx" -> "*.kvx;*.KVX"). Descriptions are left as they are.
wxString AdaptFilterForGtk(const wxString& wildcard);

}  // namespace nk

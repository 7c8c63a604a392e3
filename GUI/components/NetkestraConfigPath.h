// The settings folder as the windows see it. Building one computes the
// per-user folder (core/SettingsFolder.h) and creates its missing levels with
// mode 0700; it is cheap, so callers build one whenever they need a path.
#pragma once

#include <string>

#include <wx/string.h>

class NetkestraConfigPath {
public:
    NetkestraConfigPath();
    ~NetkestraConfigPath() = default;

    // The folder; empty when no home folder is known.
    wxString GetFolder() const { return folder_; }
    // folder + "/" + name; empty when the folder is.
    wxString FullPath(const wxString& name) const;

private:
    wxString folder_;
};

namespace nk {

// UTF-8 bytes to text; invalid UTF-8 gives the empty text.
wxString FromUtf8(const std::string& bytes);
// UTF-8 bytes that a device sent, to text: every byte that does not belong
// to a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF included) becomes U+FFFD, and the rest is kept, so one bad byte
// never empties a name.
wxString FromDeviceText(const std::string& bytes);
// Text to UTF-8 bytes.
std::string ToUtf8(const wxString& text);

}  // namespace nk

#include "GUI/components/NetkestraConfigPath.h"

#include <string>

#include "core/SettingsFolder.h"

NetkestraConfigPath::NetkestraConfigPath() : folder_(FromUtf8(MakeSettingsFolder())) {}

wxString NetkestraConfigPath::FullPath(const wxString& name) const
{
    if (folder_.empty())
        return wxString();
    return folder_ + "/" + name;
}

wxString FromUtf8(const std::string& bytes)
{
    // The strict converter refuses invalid sequences as a whole.
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

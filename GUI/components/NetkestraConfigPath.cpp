/*
 * Turns the settings folder into a wxString and joins file names onto it. Also converts between
 * UTF-8 bytes and wxString in three ways: strictly, leniently for text a device sent, and back to
 * UTF-8.
 */
#include "GUI/components/NetkestraConfigPath.h"

#include <string>

#include "core/SettingsFolder.h"

using nk::FromUtf8;
using nk::MakeSettingsFolder;

// MakeSettingsFolder runs on every construction. A folder that is not valid UTF-8 leaves folder_
// empty, and FullPath then gives empty as well.
NetkestraConfigPath::NetkestraConfigPath() : folder_(FromUtf8(MakeSettingsFolder())) {}

wxString NetkestraConfigPath::FullPath(const wxString& name) const
{
    if (folder_.empty())
        return wxString();
    return folder_ + "/" + name;
}

namespace nk {

wxString FromUtf8(const std::string& bytes)
{
    // The strict converter refuses invalid sequences as a whole.
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

wxString FromDeviceText(const std::string& bytes)
{
    // Decoded into code points first; each byte yields at most one, so bytes.size() is enough
    // room.
    std::u32string decoded;
    decoded.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        std::size_t length = 0;
        char32_t value = 0;
        char32_t lowest = 0;
        if (lead < 0x80) {
            decoded.push_back(lead);
            ++i;
            continue;
        }
        // C0, C1 and F5..FF never start a sequence: length stays 0, the inner loop is skipped and
        // the byte becomes U+FFFD.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            lowest = 0x10000;
        }
        std::size_t used = 1;
        // Stops at the sequence length, at the end of the input, or at the first byte that is not
        // of the form 10xxxxxx.
        while (length != 0 && used < length && i + used < n && (p[i + used] & 0xC0) == 0x80) {
            value = value << 6 | (p[i + used] & 0x3F);
            ++used;
        }
        const bool whole = length != 0 && used == length;
        // Example: E0 80 80 decodes to 0, which is below 0x800, so E0 gives U+FFFD; each 80 is not
        // a lead byte and gives another, three in all. ED A0 80 is a surrogate and fails the same
        // way.
        if (whole && value >= lowest && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
            decoded.push_back(value);
            i += length;
        } else {
            // One replacement for the lead byte; its continuation bytes are
            // looked at again as bytes of their own.
            decoded.push_back(U'\xFFFD');
            ++i;
        }
    }
    wxString text;
    text.reserve(decoded.size());
    for (char32_t c : decoded)
        text.append(1, wxUniChar(static_cast<wxUint32>(c)));
    return text;
}

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // The buffer's length is used rather than the first zero byte, so a zero character inside the
    // text is kept.
    return std::string(utf8.data(), utf8.length());
}

}  // namespace nk

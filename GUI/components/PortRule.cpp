/*
 * Converts wxString to and from the UTF-8 std::string form that the core port rule uses.
 */
#include "GUI/components/PortRule.h"

namespace nk {

int PortNumberFromText(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return PortNumberFromText(std::string(utf8.data(), utf8.length()));
}

wxString PortNumberWxText(int port) { return wxString::FromUTF8(PortNumberText(port)); }

}  // namespace nk

#include "GUI/components/PortRule.h"

namespace nk {

int PortNumberFromText(const wxString& text)
{
    constexpr std::size_t kMaxDigits = 5;
    if (text.empty() || text.length() > kMaxDigits)
        return 0;
    int value = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<int>(c.GetValue() - '0');
    }
    return value <= kPortNumberMax ? value : 0;
}

wxString PortNumberText(int port)
{
    if (port < 1 || port > kPortNumberMax)
        return wxString();
    return wxString::Format("%d", port);
}

}  // namespace nk

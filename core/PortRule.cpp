/*
 * Converts typed port texts to numbers and back; 0 for a number and an empty text mean refused.
 */
#include "core/PortRule.h"

namespace nk {

int PortNumberFromText(const std::string& text)
{
    constexpr std::size_t kMaxDigits = 5;
    // At most five digits keeps the value at or below 99999, so the int never overflows; "0" and
    // "00000" give 0, the refusal value.
    if (text.empty() || text.length() > kMaxDigits)
        return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= kPortNumberMax ? value : 0;
}

std::string PortNumberText(int port)
{
    if (port < 1 || port > kPortNumberMax)
        return std::string();
    return std::to_string(port);
}

}  // namespace nk

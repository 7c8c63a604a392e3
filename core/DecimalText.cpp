/*
 * Parses a leading signed decimal into a 32-bit integer and writes `value` only once every check
 * has passed.
 */
#include "core/DecimalText.h"

namespace nk {

bool ReadDecimal(std::string_view text, std::int32_t& value)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::size_t digits = at;
    std::int64_t number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = number * 10 + (text[at] - '0');
        // The limit is one past INT32_MAX so that "-2147483648" still parses; "2147483648" gets
        // past here and is refused once the sign is applied.
        if (number > std::int64_t(INT32_MAX) + 1)
            return false;
    }
    if (at == digits)
        return false;
    if (negative)
        number = -number;
    if (number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace nk

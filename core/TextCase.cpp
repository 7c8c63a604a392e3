#include "core/TextCase.h"

#include <cwctype>

#include "core/CharCodes.h"

namespace nk {

namespace {

// The code point of the well-formed UTF-8 sequence at `i` and its length;
// length 0 when the bytes there are no such sequence.
char32_t DecodeUtf8At(const std::string& text, std::size_t i, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) {
        length = 0;
        return 0;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            length = 0;
            return 0;
        }
        value = value << 6 | (next & 0x3F);
    }
    return value;
}

}  // namespace

std::string LowerCaseText(const std::string& text)
{
    std::string lower;
    lower.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const char32_t c = DecodeUtf8At(text, i, length);
        if (length == 0) {
            // No character: the byte is passed on as it is.
            lower += text[i++];
            continue;
        }
        const auto mapped = static_cast<char32_t>(std::towlower(static_cast<std::wint_t>(c)));
        AppendUtf8(lower, mapped <= 0x10FFFF && (mapped < 0xD800 || mapped > 0xDFFF) ? mapped : c);
        i += length;
    }
    return lower;
}

}  // namespace nk

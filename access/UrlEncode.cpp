/*
 * Percent-encodes text byte by byte. Encode keeps each byte its predicate accepts and writes any
 * other byte as "%" plus two upper-case hex digits. The two public functions differ only in that
 * predicate.
 */
#include "access/UrlEncode.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

template <class KeepsByte>
std::string Encode(const std::string& text, KeepsByte keeps)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so bytes above 0x7F give table indexes 0 to 15 after the shift and mask.
        const auto byte = static_cast<unsigned char>(c);
        if (keeps(byte)) {
            out += c;
        } else {
            out += '%';
            // High nibble first: byte 0xE9 becomes "%E9".
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

namespace nk {

std::string EncodeQueryValue(const std::string& text)
{
    return Encode(text,
                  [](unsigned char b) { return b > 0x20 && b < 0x7F && b != '%' && b != '&' && b != '#' && b != '+'; });
}

std::string EncodePathText(const std::string& text)
{
    return Encode(text, [](unsigned char b) {
        return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' ||
               b == '~' || b == '-';
    });
}

}  // namespace nk

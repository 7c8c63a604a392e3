/*
 * Text helpers for discovery replies: MAC normalising and formatting, hexadecimal conversion both
 * ways, and the byte cap every reply text passes through. DiscoveredText is the single cut point,
 * and FieldText reads a zero-terminated fixed field and then cuts it the same way.
 */
#include "discovery/DiscoverText.h"

#include <cctype>
#include <sstream>

std::string NormalizeMac(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty part becomes "0" and a one-character part "5" becomes "05"; longer parts pass
        // unchanged.
        if (part.size() < 2)
            out += '0';
        out += part;
        if (colon == std::string::npos)
            break;
        out += ':';
        start = colon + 1;
    }
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string ByteToHexString(int value)
{
    std::ostringstream s;
    s << std::hex << value;
    return s.str();
}

namespace nk {

std::string ShortMacText(const unsigned char* mac)
{
    std::string text;
    // Exactly six bytes are read from `mac`, with no separator before the first.
    for (int i = 0; i < 6; ++i)
        text += (i ? ":" : "") + ByteToHexString(mac[i]);
    return text;
}

}  // namespace nk

int HexStringToInt(const std::string& text)
{
    std::istringstream s(text);
    int value = 0;
    // When no hex digits are read, extraction fails and value is 0.
    s >> std::hex >> value;
    return value;
}

namespace nk {

std::string DiscoveredText(std::string text)
{
    if (text.size() <= kDiscoveredTextMax)
        return text;
    std::size_t end = kDiscoveredTextMax;
    // text[end] is the first byte left out: while it continues a character,
    // that character started before it.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    text.resize(end);
    return text;
}

std::string FieldText(const unsigned char* data, std::size_t size)
{
    std::size_t n = 0;
    // n stops at size, so a field with no zero byte yields all `size` characters.
    while (n < size && data[n] != 0)
        ++n;
    return DiscoveredText(std::string(reinterpret_cast<const char*>(data), n));
}

}  // namespace nk

std::string IntToString(std::int32_t value) { return std::to_string(value); }

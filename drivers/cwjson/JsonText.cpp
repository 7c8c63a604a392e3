#include "drivers/cwjson/JsonText.h"

#include "core/CharCodes.h"

#include <limits>

namespace nk {

namespace {

// Reads four hexadecimal digits at `pos`; -1 when they are not there.
long ReadHex4(std::string_view text, std::size_t pos)
{
    if (pos + 4 > text.size())
        return -1;
    long v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int d = HexDigit(text[pos + i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

template <class T>
bool ReadLeading(std::string_view text, T* value)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    // Accumulate towards the sign so that the minimum is reachable.
    const T limit = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    T v = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (clamped)
            continue;
        const T digit = static_cast<T>(text[i] - '0');
        if (negative) {
            if (v < (limit + digit) / 10) {
                v = limit;
                clamped = true;
            } else {
                v = static_cast<T>(v * 10 - digit);
            }
        } else {
            if (v > (limit - digit) / 10) {
                v = limit;
                clamped = true;
            } else {
                v = static_cast<T>(v * 10 + digit);
            }
        }
    }
    if (value)
        *value = v;
    return true;
}

}  // namespace

std::string EscapeJsonString(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string UnescapeJsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char e = text[i + 1];
        switch (e) {
        case '"':
            out += '"';
            i += 2;
            continue;
        case '\\':
            out += '\\';
            i += 2;
            continue;
        case '/':
            out += '/';
            i += 2;
            continue;
        case 'b':
            out += '\b';
            i += 2;
            continue;
        case 'f':
            out += '\f';
            i += 2;
            continue;
        case 'n':
            out += '\n';
            i += 2;
            continue;
        case 'r':
            out += '\r';
            i += 2;
            continue;
        case 't':
            out += '\t';
            i += 2;
            continue;
        case 'u': break;
        default:
            out += c;
            out += e;
            i += 2;
            continue;
        }
        const long unit = ReadHex4(text, i + 2);
        if (unit < 0) {
            out += c;
            out += e;
            i += 2;
            continue;
        }
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = (i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') ? ReadHex4(text, i + 2)
                                                                                            : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                    (static_cast<unsigned long>(low) - 0xDC00));
                i += 6;
            } else {
                AppendUtf8(out, 0xFFFD);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, static_cast<unsigned long>(unit));
        }
    }
    return out;
}

bool ReadLeadingInt32(std::string_view text, int32_t* value) { return ReadLeading<int32_t>(text, value); }

bool ReadLeadingInt64(std::string_view text, int64_t* value) { return ReadLeading<int64_t>(text, value); }

int32_t LeadingInt32(std::string_view text)
{
    int32_t v = 0;
    return ReadLeading<int32_t>(text, &v) ? v : 0;
}

int64_t LeadingInt64(std::string_view text)
{
    int64_t v = 0;
    return ReadLeading<int64_t>(text, &v) ? v : 0;
}

std::string CutUtf8(std::string_view text, std::size_t capacity)
{
    if (text.size() <= capacity)
        return std::string(text);
    std::size_t cut = capacity;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

}  // namespace nk

#include "drivers/cwjson/JsonText.h"

#include "core/CharCodes.h"

#include <limits>

namespace nk {

namespace {

// Reads four hexadecimal digits at `pos`; -1 when they are not there.
long ReadHex4(std::string_view text, std::size_t pos)
{
    // Keeps the loop inside the text: with a size of 5, a position of 2 gives -1.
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
        // Once clamped, the remaining digits are still consumed but leave the value at the limit.
        if (clamped)
            continue;
        const T digit = static_cast<T>(text[i] - '0');
        if (negative) {
            // (limit + digit) / 10 truncates toward zero. For int32, v = -214748364 with digit 8
            // passes and reaches -2147483648 exactly; with digit 9 the bound is -214748363, so it
            // clamps.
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
    // A null `value` only reports whether a digit was found.
    if (value)
        *value = v;
    return true;
}

// The character a one-letter escape ("\n" and the like) stands for; 0
// when `e` starts no such escape.
char ShortEscape(char e)
{
    switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

// Appends the character of the "\uXXXX" escape at `pos` and returns the
// length read: a high surrogate followed by a "\u" low one joins it (12),
// a lone surrogate becomes U+FFFD (6). 0, with nothing appended, when four
// hexadecimal digits do not follow.
std::size_t AppendUnicodeEscape(std::string& out, std::string_view text, std::size_t pos)
{
    const long unit = ReadHex4(text, pos + 2);
    if (unit < 0)
        return 0;
    const std::size_t next = pos + 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The check on next + 1 makes sure both "\" and "u" exist before reading the low unit.
        const long low = (next + 1 < text.size() && text[next] == '\\' && text[next + 1] == 'u')
                             ? ReadHex4(text, next + 2)
                             : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                (static_cast<unsigned long>(low) - 0xDC00));
            return 12;
        }
        // Only the high surrogate's six bytes are consumed, so whatever follows is read on its
        // own.
        AppendUtf8(out, 0xFFFD);
        return 6;
    }
    AppendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : static_cast<unsigned long>(unit));
    return 6;
}

}  // namespace

std::string EscapeJsonString(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The unsigned cast keeps bytes of 0x80 and above from counting as control bytes.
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
        // A backslash at the very end of the text is copied as a plain byte.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char e = text[i + 1];
        if (const char plain = ShortEscape(e)) {
            out += plain;
            i += 2;
            continue;
        }
        const std::size_t used = e == 'u' ? AppendUnicodeEscape(out, text, i) : 0;
        if (used == 0) {
            // Any other escape stays as it stands.
            out += c;
            out += e;
            i += 2;
            continue;
        }
        i += used;
    }
    return out;
}

bool ReadLeadingInt32(std::string_view text, int32_t* value) { return ReadLeading<int32_t>(text, value); }

bool ReadLeadingInt64(std::string_view text, int64_t* value) { return ReadLeading<int64_t>(text, value); }

int32_t LeadingInt32(std::string_view text)
{
    int32_t v = 0;
    // Gives 0 when no digit follows; a clamped value is returned as it stands.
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
    // text[capacity] is the first byte left out; it exists because the text is longer than
    // capacity. For "a\xC3\xA9" with capacity 2, text[2] is a continuation byte, so the result is
    // "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

}  // namespace nk

/*
 * Converts text between the forms the XML library stores and writes: entity references are encoded
 * and decoded, UTF-16 and UTF-8 are converted into each other, text is wrapped as CDATA, and
 * blanks or a chosen character are removed. The entity encoder and decoder, the UTF-16 reader and
 * the CDATA writer first cut their input at the first NUL with XmlCutAtNul. The decoder hands
 * numeric references to DecodeNumeric and named ones to a fixed table; the encoder measures its
 * output before writing it.
 */
#include "core/xml/XmlText.h"

#include "core/CharCodes.h"

#include <cstdint>
#include <cstring>

namespace {

using nk::AppendUtf8;
using nk::HexDigit;
using nk::XmlCutAtNul;

// Reads a numeric reference at text[i] == '&', text[i+1] == '#'. On success
// appends the character and returns the index after the reference (and its
// optional ";"); returns 0 when the reference stays literal.
size_t DecodeNumeric(std::string_view text, size_t i, std::string& out)
{
    // j skips "&#"; an "x" or "X" right after it switches to base 16, so "&#x41;" reads the digits
    // "41" as hex.
    size_t j = i + 2;
    int base = 10;
    if (j < text.size() && (text[j] == 'x' || text[j] == 'X')) {
        base = 16;
        ++j;
    }
    const size_t digitsStart = j;
    uint32_t value = 0;
    // Once the value passes U+10FFFF, accumulation stops but the digits are still consumed; since
    // the value is at most 0x10FFFF before any multiply, value*16+15 stays within 32 bits.
    bool tooLarge = false;
    for (; j < text.size(); ++j) {
        const int d = base == 16 ? HexDigit(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
        if (d < 0)
            break;
        if (!tooLarge) {
            value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
            if (value > 0x10FFFF)
                tooLarge = true;
        }
    }
    // 0 means the reference stays literal; a success always returns at least i+3, so it never
    // clashes. No digits, too large, zero and surrogate values are refused.
    if (j == digitsStart || tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    // Tracing "&#x41;" at i 0: value 0x41 appends "A", and j moves past the ";" to 6.
    AppendUtf8(out, value);
    if (j < text.size() && text[j] == ';')
        ++j;
    return j;
}

// The entity reference that stands for a special character, or "".
std::string_view EntityFor(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return {};
    }
}

}  // namespace

namespace nk {

std::string_view XmlCutAtNul(std::string_view text)
{
    const size_t n = text.find('\0');
    return n == std::string_view::npos ? text : text.substr(0, n);
}

std::u16string_view XmlCutAtNul(std::u16string_view text)
{
    const size_t n = text.find(u'\0');
    return n == std::u16string_view::npos ? text : text.substr(0, n);
}

}  // namespace nk

std::string XmlEncodeEntities(std::string_view text)
{
    text = XmlCutAtNul(text);
    // The length is measured first; the text is then written once into an
    // output of that size.
    size_t size = text.size();
    // For "a<b" the size grows by 4-1 to 6 and the second pass writes "a&lt;b"; text without any
    // special byte is returned as one copy.
    for (const char c : text) {
        const size_t length = EntityFor(c).size();
        if (length > 0)
            size += length - 1;
    }
    if (size == text.size())
        return std::string(text);
    // Every byte of out is overwritten by the loop, so none of the NUL fill remains.
    std::string out(size, '\0');
    char* w = out.data();
    for (const char c : text) {
        const std::string_view entity = EntityFor(c);
        if (entity.empty()) {
            *w++ = c;
        } else {
            std::memcpy(w, entity.data(), entity.size());
            w += entity.size();
        }
    }
    return out;
}

std::string XmlDecodeEntities(std::string_view text)
{
    static constexpr struct {
        std::string_view ref;
        char ch;
    } kNamed[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};

    text = XmlCutAtNul(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        if (amp > i)
            out.append(text.substr(i, amp - i));
        i = amp;
        if (i + 1 < text.size() && text[i + 1] == '#') {
            const size_t next = DecodeNumeric(text, i, out);
            if (next != 0) {
                i = next;
                continue;
            }
        } else {
            bool named = false;
            for (const auto& n : kNamed) {
                // The second-character test skips most entries cheaply; "&amp;" and "&apos;" share
                // "a", so compare decides between them.
                if (i + 1 < text.size() && text[i + 1] == n.ref[1] && text.compare(i, n.ref.size(), n.ref) == 0) {
                    out += n.ch;
                    i += n.ref.size();
                    named = true;
                    break;
                }
            }
            if (named)
                continue;
        }
        // Any "&" not consumed above, as in "&foo;" or "&#;", is copied alone and scanning
        // continues after it, so "foo;" comes through unchanged.
        out += '&';
        ++i;
    }
    return out;
}

namespace nk {

std::string XmlUtf16ToUtf8(std::u16string_view text)
{
    text = XmlCutAtNul(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A high surrogate joins a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string XmlUtf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        size_t need = 0;
        uint32_t min = 0;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF keep need 0 and become U+FFFD; 0xC0 and 0xC1
        // could only start overlong forms.
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07, min = 0x10000;
        }
        if (need > 0) {
            bool ok = true;
            // Each continuation byte must match 10xxxxxx; "\xE2\x82\xAC" builds 0x2, then 0x82,
            // then 0x20AC.
            for (size_t k = 1; ok && k <= need; ++k) {
                if (i + k >= text.size()) {
                    ok = false;
                    break;
                }
                const auto c = static_cast<unsigned char>(text[i + k]);
                if ((c & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (c & 0x3F);
            }
            // min rejects overlong forms such as E0 80 80, and the bounds reject values past
            // U+10FFFF and surrogates. On failure len stays 1, so only the lead byte is replaced
            // and the bytes after it are read again as new starts.
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                len = need + 1;
            } else {
                cp = 0xFFFD;
            }
        }
        // Above U+FFFF the value becomes a pair: U+1F600 minus 0x10000 is 0xF600, giving D83D and
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string XmlCDataSection(std::string_view text)
{
    static constexpr std::string_view kOpen = "<![CDATA[";
    static constexpr std::string_view kClose = "]]>";
    text = XmlCutAtNul(text);
    std::string out;
    out.reserve(kOpen.size() + text.size() + kClose.size());
    out += kOpen;
    std::size_t from = 0;
    // For "a]]>b" the match at 1 copies "a]]", closes and reopens, then ">b" follows:
    // "<![CDATA[a]]]]><![CDATA[>b]]>". Searching again from at+1 finds every later "]]>".
    for (std::size_t at = text.find(kClose); at != std::string_view::npos; at = text.find(kClose, at + 1)) {
        // "]]" stays in this section, ">" opens the next one.
        out.append(text, from, at + 2 - from);
        out += kClose;
        out += kOpen;
        from = at + 2;
    }
    out.append(text, from);
    out += kClose;
    return out;
}

std::string_view XmlTrimSpace(std::string_view text)
{
    // Only the four XmlIsSpace characters are trimmed; a text made only of them becomes empty.
    while (!text.empty() && XmlIsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && XmlIsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace nk

// Not cut at NUL: when ch is NUL every NUL byte is removed and the rest kept in order.
std::string RemoveChar(std::string_view text, char ch)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ch)
            out += c;
    }
    return out;
}

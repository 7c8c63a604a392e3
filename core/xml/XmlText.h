// Text helpers of the XML library: entity coding, UTF-16 <-> UTF-8
// conversion and character removal. Every text given to the library ends at
// its first NUL character, whatever overload it comes through.
#pragma once

#include <string>
#include <string_view>

namespace nk {

// The part of `text` before its first NUL character.
std::string_view XmlCutAtNul(std::string_view text);
std::u16string_view XmlCutAtNul(std::u16string_view text);

}  // namespace nk

// Replaces "&", "<", ">", the double quote and the apostrophe by their entity
// references; every other byte is copied.
std::string XmlEncodeEntities(std::string_view text);

namespace nk {

// `text` as one CDATA section: "<![CDATA[" + text + "]]>", except that every
// "]]>" inside the text is split across two sections ("]]" ends one, ">"
// starts the next: "]]]]><![CDATA[>"), so no text ends the section early
// and a reader joins the sections back into the text.
std::string XmlCDataSection(std::string_view text);

}  // namespace nk

// Resolves "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" and numeric references
// ("&#65;", "&#x42;"; the ";" is optional) into UTF-8. A numeric reference
// to 0, to a surrogate or beyond U+10FFFF, "&#" without digits and any other
// "&" stay as they are.
std::string XmlDecodeEntities(std::string_view text);

namespace nk {

// UTF-16 to UTF-8: surrogate pairs are joined, a lone surrogate becomes
// U+FFFD. Stops at the first NUL.
std::string XmlUtf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16: a byte that does not start a valid sequence becomes U+FFFD.
std::u16string XmlUtf8ToUtf16(std::string_view text);

// Blank, TAB, CR or LF.
inline bool XmlIsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without leading and trailing blanks, TABs, CRs and LFs.
std::string_view XmlTrimSpace(std::string_view text);

}  // namespace nk

// The text with every occurrence of `ch` removed.
std::string RemoveChar(std::string_view text, char ch);

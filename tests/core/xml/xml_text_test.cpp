/*
 * Checks the text helpers against fixed inputs and outputs. Entity decoding turns named and
 * numeric references into characters and leaves invalid ones as written. Encoding covers the five
 * special characters. Both stop at the first NUL. Conversion between UTF-16 and UTF-8 puts U+FFFD
 * in place of broken units and goes on with the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/xml/XmlText.h"

using nk::XmlUtf16ToUtf8;
using nk::XmlUtf8ToUtf16;

namespace {

// One input together with the text its decoding must give.
struct DecodeCase {
    std::string in;
    std::string out;
};

TEST(XmlText, DecodesEntityReferences)
{
    // A numeric reference decodes only if it names a code point from 1 to 0x10FFFF that is not a
    // surrogate. Empty digits, an overflowing number, an unknown name or a named reference without
    // ";" stay as written.
    const DecodeCase cases[] = {
        {"A&amp;B&#65;&#x42;&lt;", "A&BAB<"},
        {"A&B", "A&B"},
        {"&quot;&apos;&gt;", "\"'>"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#X20ac;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xE9;", "\xC3\xA9"},
        {"x&#65", "xA"},           // reference at the very end, no ";"
        {"&#65abc", "Aabc"},       // only a ";" after the digits is skipped
        {"&#0;", "&#0;"},          // zero stays literal
        {"&#xD800;", "&#xD800;"},  // surrogates stay literal
        {"&#x110000;", "&#x110000;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#", "&#"},
        {"&#99999999999999999999999999;", "&#99999999999999999999999999;"},
        {"&amp", "&amp"},
        {"&unknown;", "&unknown;"},
    };
    // The input is streamed into a failure, so the message names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(XmlDecodeEntities(c.in), c.out) << c.in;
}

TEST(XmlText, EncodesEverySpecialCharacterIncludingAmpersandBeforeHash)
{
    EXPECT_EQ(XmlEncodeEntities("A&B <C> \"q\" 'a'"), "A&amp;B &lt;C&gt; &quot;q&quot; &apos;a&apos;");
    // & is encoded first, so a literal "&#49;" can't turn into a character reference, and decoding
    // the encoded text gives it back unchanged.
    EXPECT_EQ(XmlEncodeEntities("R&#49;"), "R&amp;#49;");
    EXPECT_EQ(XmlDecodeEntities(XmlEncodeEntities("R&#49;")), "R&#49;");
}

TEST(XmlText, TextsEndAtTheirFirstNul)
{
    // Each string holds an embedded NUL: "a<\0b" encodes to "a&lt;", with everything from the NUL
    // on dropped.
    EXPECT_EQ(XmlEncodeEntities(std::string("a<\0b", 4)), "a&lt;");
    EXPECT_EQ(XmlDecodeEntities(std::string("a&lt;\0b", 7)), "a<");
    EXPECT_EQ(XmlUtf16ToUtf8(std::u16string(u"ab\0c", 4)), "ab");
}

TEST(XmlText, ConvertsUtf16ToUtf8)
{
    EXPECT_EQ(XmlUtf16ToUtf8(u"A\u00E9\u20AC"), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(XmlUtf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Lone surrogates (high at the end, low alone, high before a non-low).
    const char16_t loneHigh[] = {u'a', 0xD83D, 0};
    const char16_t loneLow[] = {0xDE00, u'b', 0};
    const char16_t highThenA[] = {0xD83D, u'a', 0};
    // Each unpaired surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the unit after it is
    // still converted.
    EXPECT_EQ(XmlUtf16ToUtf8(loneHigh), "a\xEF\xBF\xBD");
    EXPECT_EQ(XmlUtf16ToUtf8(loneLow),
              "\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(XmlUtf16ToUtf8(highThenA),
              "\xEF\xBF\xBD"
              "a");
}

TEST(XmlText, ConvertsUtf8ToUtf16Leniently)
{
    EXPECT_EQ(XmlUtf8ToUtf16("A\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"A\u00E9\U0001F600"));
    // A stray continuation byte, a cut sequence and an overlong form.
    EXPECT_EQ(XmlUtf8ToUtf16("\x80x"), std::u16string(u"\uFFFDx"));
    // The cut three-byte sequence and the overlong two-byte form each give one U+FFFD per byte,
    // two in both cases.
    EXPECT_EQ(XmlUtf8ToUtf16("x\xE2\x82"), std::u16string(u"x\uFFFD\uFFFD"));
    EXPECT_EQ(XmlUtf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD\uFFFD"));
}

TEST(XmlText, RemoveCharDropsEveryOccurrence)
{
    EXPECT_EQ(RemoveChar("\ta\tb\t", '\t'), "ab");
    EXPECT_EQ(RemoveChar("", 'x'), "");
}

}  // namespace

/*
 * Tests the text helpers: escaping and unescaping of JSON strings, including malformed escapes and
 * surrogate edges, the 32- and 64-bit leading-integer readers with their clamping, and CutUtf8's
 * cut to a byte limit.
 */
#include "drivers/cwjson/JsonText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// in is the input and out the expected result; the escape cases are also run backwards.
struct TextCase {
    std::string in;
    std::string out;
};

TEST(JsonEscape, QuotesBackslashesAndControlBytes)
{
    const TextCase cases[] = {
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {std::string("\x01", 1), "\\u0001"},
        {"\t", "\\u0009"},
        {"\n\x1f", "\\u000a\\u001f"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"caf\xc3\xa9 \xe6\xb0\xb4 \xf0\x9f\x98\x80 /\x7f", "caf\xc3\xa9 \xe6\xb0\xb4 \xf0\x9f\x98\x80 /\x7f"},
        {"x\",\"UserPassword\":\"y", "x\\\",\\\"UserPassword\\\":\\\"y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nk::EscapeJsonString(c.in), c.out) << c.out;
        EXPECT_EQ(nk::UnescapeJsonString(c.out), c.in) << c.out;
    }
}

TEST(JsonUnescape, ShortEscapesUnicodeAndMalformedSequences)
{
    const TextCase cases[] = {
        {"\\\"\\\\\\/", "\"\\/"},
        {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
        {"\\u00e9\\u6C34", "\xc3\xa9\xe6\xb0\xb4"},
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
        {"\\ud83dx", "\xef\xbf\xbdx"},
        {"\\ude00", "\xef\xbf\xbd"},
        {"\\q\\u12", "\\q\\u12"},
        {"end\\", "end\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nk::UnescapeJsonString(c.in), c.out) << c.in;
}

TEST(JsonUnescape, CodeUnitsAtTheSurrogateRangesEdges)
{
    // D7FF and E000 lie just outside the surrogate range and encode directly; a high surrogate not
    // followed by a low one becomes U+FFFD and the next escape is decoded on its own, so the
    // second of two high surrogates can still pair.
    const TextCase cases[] = {
        {"\\ud7ff\\ue000\\uFFFF", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
        {"\\udbff\\udfff", "\xf4\x8f\xbf\xbf"},
        {"\\ud83d\\u0041",
         "\xef\xbf\xbd"
         "A"},
        {"\\ud83d\\ud83d\\ude00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"\\ud83d\\ude0", "\xef\xbf\xbd\\ude0"},
        {"\\ud83d", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nk::UnescapeJsonString(c.in), c.out) << c.in;
}

TEST(JsonLeadingInteger, SignDigitsAndClamping)
{
    struct Case {
        const char* text;
        bool ok;
        int64_t v32;
        int64_t v64;
    };
    // Leading blanks and one sign are read, and digits stop at the first other character (" 7x"
    // gives 7, "3.5" gives 3). ok is false when no digit follows, and the Leading* forms return 0
    // then. Out of range, each width clamps to its own limits: 2147483648 gives INT32_MAX but
    // stays exact in 64 bits.
    const Case cases[] = {
        {"12", true, 12, 12},
        {"-12", true, -12, -12},
        {"+5", true, 5, 5},
        {" 7x", true, 7, 7},
        {"3.5", true, 3, 3},
        {"", false, 0, 0},
        {"abc", false, 0, 0},
        {"-", false, 0, 0},
        {"2147483647", true, 2147483647, 2147483647},
        {"2147483648", true, 2147483647, 2147483648LL},
        {"-2147483648", true, -2147483647 - 1, -2147483648LL},
        {"-2147483649", true, -2147483647 - 1, -2147483649LL},
        {"1700000000123", true, 2147483647, 1700000000123LL},
        {"99999999999999999999", true, 2147483647, std::numeric_limits<int64_t>::max()},
        {"-99999999999999999999", true, -2147483647 - 1, std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases) {
        int32_t v32 = 99;
        int64_t v64 = 99;
        EXPECT_EQ(nk::ReadLeadingInt32(c.text, &v32), c.ok) << c.text;
        EXPECT_EQ(nk::ReadLeadingInt64(c.text, &v64), c.ok) << c.text;
        EXPECT_EQ(nk::LeadingInt32(c.text), c.v32) << c.text;
        EXPECT_EQ(nk::LeadingInt64(c.text), c.v64) << c.text;
    }
}

TEST(JsonCutUtf8, NeverSplitsACharacter)
{
    struct Case {
        const char* text;
        std::size_t cap;
        const char* out;
    };
    // The result is the longest prefix of at most cap bytes that ends on a character boundary: at
    // cap 2 the half of the two-byte character is dropped, leaving "a", and a four-byte character
    // at cap 3 leaves nothing.
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"a\xc3\xa9", 2, "a"},
        {"a\xc3\xa9", 3, "a\xc3\xa9"},
        {"\xe6\xb0\xb4\xe6\xb0\xb4", 4, "\xe6\xb0\xb4"},
        {"\xf0\x9f\x98\x80!", 3, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nk::CutUtf8(c.text, c.cap), c.out) << c.text << " " << c.cap;
}

}  // namespace

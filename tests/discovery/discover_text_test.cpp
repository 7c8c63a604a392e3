/*
 * Checks the text helpers that discovery parsers use, with one table row per call: MAC
 * normalizing, hex conversion both ways, the short MAC form, text from fixed fields, and integer
 * printing. Each row holds the helper's result next to the wanted text. The loop checks every row
 * and labels any mismatch with the row's call name, so one failing helper does not hide the
 * others.
 */
#include "discovery/DiscoverText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using nk::FieldText;
using nk::ShortMacText;

namespace {

// One row: the label shown on failure, the text the call gave, and the text it should give.
struct TextCase {
    const char* call;
    std::string got;
    std::string want;
};

TEST(DiscoverText, HelpersGiveTheirTexts)
{
    // In the short form each byte is printed in hex without leading zeros, so 0x02 becomes "2",
    // 0x00 becomes "0" and 0x0a becomes "a".
    const unsigned char kMac[6] = {0x02, 0x4e, 0x4b, 0x00, 0x0a, 0xff};
    // The zero at index 2 ends a field read from the start at "ab". The field that starts at index
    // 3 has no zero, so it runs its full length of three bytes.
    const unsigned char kField[6] = {'a', 'b', 0, 'c', 'd', 'e'};
    const TextCase cases[] = {
        {"NormalizeMac short parts", NormalizeMac("0:1b:a9:5:3c:e0"), "00:1B:A9:05:3C:E0"},
        {"NormalizeMac empty", NormalizeMac(""), "0"},
        {"NormalizeMac trailing colon", NormalizeMac("aa:"), "AA:0"},
        {"NormalizeMac long part kept whole", NormalizeMac("abc:1"), "ABC:01"},
        {"ByteToHexString 0", ByteToHexString(0), "0"},
        {"ByteToHexString 10", ByteToHexString(10), "a"},
        {"ByteToHexString 255", ByteToHexString(255), "ff"},
        {"ShortMacText", ShortMacText(kMac), "2:4e:4b:0:a:ff"},
        {"HexStringToInt 1a", std::to_string(HexStringToInt("1a")), "26"},
        {"HexStringToInt g1", std::to_string(HexStringToInt("g1")), "0"},
        {"HexStringToInt blank and sign", std::to_string(HexStringToInt(" -f")), "-15"},
        {"HexStringToInt stops at a non-digit", std::to_string(HexStringToInt("1fz")), "31"},
        {"FieldText ends at the zero byte", FieldText(kField, 6), "ab"},
        {"FieldText ends with its field", FieldText(kField + 3, 3), "cde"},
        {"FieldText of an empty field", FieldText(kField, 0), ""},
        {"IntToString -5", IntToString(-5), "-5"},
        {"IntToString INT_MIN", IntToString(INT_MIN), "-2147483648"},
    };
    // The row's label goes into the failure message, which names the failing helper call.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.call;
}

}  // namespace

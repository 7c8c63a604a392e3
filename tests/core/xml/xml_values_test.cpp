/*
 * Tests the typed values of attributes and contents. Integer getters read the leading number and
 * clamp it to their type's range. Setters write decimal or formatted text that reads back, and a
 * float format must hold a single conversion. Binary values are kept as Base64 text with "__" for
 * line breaks, and a content holds either text or raw bytes. Stored builds an attribute from
 * already-encoded text, so each getter decodes it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "core/xml/XmlBase64.h"
#include "core/xml/XmlElement.h"

namespace {

// The true flag stores raw as the encoded text itself, which the "&#52;2" case relies on to read
// 42.
XmlAttribute Stored(const char* raw) { return XmlAttribute("n", raw, true); }

TEST(XmlValues, IntegersReadTheLeadingNumberAndSaturate)
{
    // A text without a leading number reads 0, and unsigned getters read 0 for any negative.
    // Values past a type's range clamp to its limit: 3000000000 is above INT32_MAX but fits in
    // uint32_t.
    const struct {
        const char* text;
        int32_t asInt;
        uint32_t asUInt;
        int64_t asInt64;
        uint64_t asUInt64;
    } cases[] = {
        {"abc", 0, 0, 0, 0},
        {"12abc", 12, 12, 12, 12},
        {"  -5", -5, 0, -5, 0},
        {"&#52;2", 42, 42, 42, 42},  // the decoded value is read
        {"3000000000", INT32_MAX, 3000000000u, 3000000000, 3000000000u},
        {"-3000000000", INT32_MIN, 0, -3000000000, 0},
        {"5000000000", INT32_MAX, UINT32_MAX, 5000000000, 5000000000u},
        {"99999999999999999999", INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
        {"-99999999999999999999", INT32_MIN, 0, INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        const XmlAttribute a = Stored(c.text);
        EXPECT_EQ(a.GetInt(), c.asInt) << c.text;
        EXPECT_EQ(a.GetUInt(), c.asUInt) << c.text;
        EXPECT_EQ(a.GetInt64(), c.asInt64) << c.text;
        EXPECT_EQ(a.GetUInt64(), c.asUInt64) << c.text;
    }
}

TEST(XmlValues, SettersFormatAndReadBack)
{
    XmlAttribute a("n", "");
    // The setters store decimal text, including INT64_MIN, whose size has no positive int64_t
    // counterpart.
    a.SetInt(-5);
    EXPECT_EQ(a.RawValue(), "-5");
    a.SetInt(INT32_MIN);
    EXPECT_EQ(a.GetInt(), INT32_MIN);
    a.SetUInt(UINT32_MAX);
    EXPECT_EQ(a.RawValue(), "4294967295");
    a.SetInt64(INT64_MIN);
    EXPECT_EQ(a.RawValue(), "-9223372036854775808");
    EXPECT_EQ(a.GetInt64(), INT64_MIN);
    a.SetUInt64(UINT64_MAX);
    EXPECT_EQ(a.RawValue(), "18446744073709551615");
    EXPECT_EQ(a.GetUInt64(), UINT64_MAX);
}

TEST(XmlValues, FloatsAndFormats)
{
    XmlAttribute a("n", "");
    // A format is used only if it holds one float conversion with no length modifier, no "*" width
    // and no "%n". "%%" is allowed beside it.
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%f", "1.500000"},
        {"%.2f", "1.50"},
        {"%+08.1f%%", "+00001.5%"},
        {"%.1e", "1.5e+00"},
        // Anything but one floating-point conversion falls back to "%f".
        {"%s", "1.500000"},
        {"%f %f", "1.500000"},
        {"%Lf", "1.500000"},
        {"%n", "1.500000"},
        {"%*f", "1.500000"},
        {"no conversion", "1.500000"},
        {nullptr, "1.500000"},
    };
    for (const auto& c : cases) {
        // The same attribute is reused, so each row overwrites the value of the one before.
        a.SetFloat(1.5f, c.format);
        EXPECT_EQ(a.RawValue(), c.text) << (c.format ? c.format : "(none)");
    }
    a.SetFloat(1.5f);
    EXPECT_EQ(a.RawValue(), "1.500000");
    // GetFloat reads the leading number, and a text with none reads 0.
    EXPECT_FLOAT_EQ(Stored("2.25x").GetFloat(), 2.25f);
    EXPECT_FLOAT_EQ(Stored("x").GetFloat(), 0.0f);
}

TEST(XmlValues, FormattedValuesOfAnyLengthAreStoredEncoded)
{
    XmlAttribute a("n", "");
    // The formatted result is stored encoded, so RawValue shows the entities while GetValue
    // decodes them.
    a.SetFormatted("%s-%d", "cam<1>", 7);
    EXPECT_EQ(a.RawValue(), "cam&lt;1&gt;-7");
    EXPECT_EQ(a.GetValue(), "cam<1>-7");
    // A 5000-character argument shows the formatted text is not cut at some fixed length.
    const std::string longText(5000, 'q');
    a.SetFormatted("[%s]", longText.c_str());
    EXPECT_EQ(a.GetValue(), "[" + longText + "]");
}

TEST(XmlValues, BinaryAttributeValues)
{
    const unsigned char small[] = {0x00, 0x01, 0x02};
    XmlAttribute a("n", "");
    a.SetBinary(small, sizeof small);
    // Three bytes make exactly four Base64 characters with no padding.
    EXPECT_EQ(a.RawValue(), "AAEC");
    EXPECT_EQ(a.GetBinary(), std::string("\x00\x01\x02", 3));

    // Several lines of Base64: the line breaks are stored as "__".
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += static_cast<char>(random() & 0xFF);
    XmlElement e(nullptr, "<e>");
    EXPECT_EQ(e.AddBinaryAttribute("blob", bytes.data(), bytes.size()), 1u);
    const XmlAttribute* blob = e.FindAttribute("blob");
    ASSERT_NE(blob, nullptr);
    // 200 bytes take 268 Base64 characters, more than one 72-character line, so at least one "__"
    // must stand in for a break, with no CR or LF left.
    EXPECT_NE(blob->RawValue().find("__"), std::string::npos);
    EXPECT_EQ(blob->RawValue().find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(blob->GetBinary(), bytes);

    // A written and parsed attribute keeps its bytes.
    XmlElement back;
    // The "__" markers survive writing and parsing, so the parsed attribute decodes to the same
    // bytes.
    ASSERT_EQ(back.Parse(e.ToString()), 0);
    ASSERT_NE(back.FindAttribute("blob"), nullptr);
    EXPECT_EQ(back.FindAttribute("blob")->GetBinary(), bytes);
}

TEST(XmlValues, ContentsHoldBase64TextOrBytes)
{
    const std::string bytes("\x00\xFF\r\n", 4);
    XmlElement e(nullptr, "<e>");
    e.AddContent("x", 0);
    XmlContent* c = e.Content(0);

    // A byte length stores the Base64 text of the bytes, NULs included.
    c->SetValue(bytes, false, bytes.size());
    EXPECT_EQ(c->RawValue(), "AP8NCg==");
    EXPECT_FALSE(c->IsBinary());
    std::string out;
    ASSERT_TRUE(c->GetBinary(out));
    EXPECT_EQ(out, bytes);
    // 60 bytes give 80 Base64 characters, so the first line break comes after 72 of them.
    c->SetValue(std::string(60, 'a'), false, 60);
    EXPECT_EQ(c->RawValue().find("\r\n"), 72u);

    // A binary content has bytes and no text; a text replaces the bytes.
    c->SetBytes(bytes);
    EXPECT_TRUE(c->IsBinary());
    EXPECT_EQ(c->GetValue(), "");
    ASSERT_TRUE(c->GetBinary(out));
    EXPECT_EQ(out, bytes);
    // A text makes the content text again and clears the bytes.
    c->SetValue("t");
    EXPECT_FALSE(c->IsBinary());
    EXPECT_EQ(c->Bytes(), "");

    c->SetValue("");
    // An empty value has no binary, so GetBinary returns false and clears its output.
    out = "old";
    EXPECT_FALSE(c->GetBinary(out));
    EXPECT_EQ(out, "");
}

TEST(XmlValues, BinaryContentIsWrittenAsEmptyTextAndCopiedAsBytes)
{
    XmlElement e(nullptr, "<e>");
    e.AddContent("x", 0);
    e.Content(0)->SetBytes("\x01\x02");
    std::string memory;
    e.Export(memory, true, true);
    // The binary content is written as an empty indented line.
    EXPECT_EQ(memory, "<e>\r\n\t\r\n</e>\r\n");

    // Duplicate copies the bytes and makes the copy's content owned by the copy.
    const std::unique_ptr<XmlElement> copy = e.Duplicate();
    ASSERT_EQ(copy->ContentCount(), 1u);
    EXPECT_TRUE(copy->Content(0)->IsBinary());
    EXPECT_EQ(copy->Content(0)->Bytes(), "\x01\x02");
    EXPECT_EQ(copy->Content(0)->Owner(), copy.get());
}

}  // namespace

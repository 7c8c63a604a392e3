/*
 * Tests the base64 coding used for binary contents. XmlBase64Encode and XmlBase64Decode code a
 * whole buffer. The Base64Encoder and Base64Decoder templates code in pieces: each Filter call
 * returns the advanced output iterator, and the next Filter or the final Finish must be given that
 * iterator, so Finish can write what is left over. The encoder puts CRLF after every 72
 * characters, and the decoder counts the characters it cannot use. XmlBinaryText and
 * XmlBinaryBytes store the encoded text with its line breaks replaced.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/xml/XmlBase64.h"

using nk::XmlBinaryBytes;
using nk::XmlBinaryText;

namespace {

using Encoder = Base64Encoder<const char*, std::back_insert_iterator<std::string>>;
using Decoder = Base64Decoder<const char*, std::back_insert_iterator<std::string>>;

std::string Encode(const std::string& bytes) { return XmlBase64Encode(bytes.data(), bytes.size()); }

struct Decoded {
    std::string bytes;
    size_t errors;
};

// Finish runs on the iterator Filter returned so the last partial group is written, and ErrorCount
// is read after Finish so errors found at the end are included.
Decoded Decode(const std::string& text)
{
    Decoded d;
    Decoder decoder;
    decoder.Finish(decoder.Filter(text.data(), text.data() + text.size(), std::back_inserter(d.bytes)));
    d.errors = decoder.ErrorCount();
    return d;
}

TEST(XmlBase64, KnownTexts)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(XmlBase64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(XmlBase64, LineBreakAfterEvery72Characters)
{
    // 54 bytes fill one line exactly: the break follows even at the end.
    const std::string full = Encode(std::string(54, 'x'));
    // 54 bytes are 18 groups of 3, giving 72 characters, and then the CRLF.
    ASSERT_EQ(full.size(), 74u);
    EXPECT_EQ(full.substr(72), "\r\n");
    // No padding and no break appear before character 72.
    EXPECT_EQ(full.find_first_of("=\r\n"), 72u);

    const std::string longer = Encode(std::string(55, 'x'));
    // 55 bytes give the 72 characters, CRLF, and one last group for the single byte left: 72 + 2 +
    // 4 = 78, ending in two '='.
    ASSERT_EQ(longer.size(), 78u);
    EXPECT_EQ(longer.substr(0, 72), full.substr(0, 72));
    EXPECT_EQ(longer.substr(72, 2), "\r\n");
    EXPECT_EQ(longer.substr(76), "==");

    // Three lines and a half: a break after each full line only.
    const std::string text = Encode(std::string(200, '\x5A'));
    // 200 bytes need 67 groups, so 268 characters; that is three full lines of 72 plus 52, so
    // three breaks, and the last break starts at 3 * 74 - 2 = 220.
    EXPECT_EQ(text.size(), 268u + 3 * 2);
    EXPECT_EQ(text.find("\r\n"), 72u);
    EXPECT_EQ(text.rfind("\r\n"), 3 * 74u - 2);
}

TEST(XmlBase64, EncoderFedInPiecesGivesTheSameText)
{
    std::string bytes;
    // The cast wraps i * 7 into a char, so the input covers many byte values.
    for (int i = 0; i < 130; ++i)
        bytes += static_cast<char>(i * 7);
    // Pieces of 1, 2 and 5 bytes split groups of three, so the encoder must carry leftover bytes
    // between Filter calls; 54 ends a line at each piece.
    for (const size_t piece : {1u, 2u, 5u, 54u}) {
        std::string text;
        Encoder encoder;
        auto out = std::back_inserter(text);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t n = std::min(piece, bytes.size() - at);
            out = encoder.Filter(bytes.data() + at, bytes.data() + at + n, out);
        }
        encoder.Finish(out);
        EXPECT_EQ(text, Encode(bytes)) << piece;
        EXPECT_EQ(XmlBase64Decode(text), bytes) << piece;
    }
}

TEST(XmlBase64, DecoderSkipsLineBreaksAndCountsInvalidCharacters)
{
    const struct {
        const char* text;
        const char* bytes;
        size_t errors;
    } cases[] = {
        {"Zm9v\r\nYmFy\r\n", "foobar", 0},
        {"Zm9v!YmFy", "foobar", 1},
        {"Z m9 v", "foo", 2},
        // A padded group ends the text: what follows is counted, not decoded.
        {"Zg==Zm9v", "f", 4},
        {"Zm8=Zg==", "fo", 4},
        {"Zg=", "f", 0},
        {"Zg=\r\n=", "f", 0},
        {"Zg===", "f", 1},
        // "=" cannot stand first or second in a group.
        {"=Zm9v", "foo", 1},
        {"Z=m9v", "foo", 1},
        // An unpadded end: two or three characters still give their bytes.
        {"Zm9vYg", "foob", 0},
        {"Zm9vY", "foo", 1},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.text);
        EXPECT_EQ(d.bytes, c.bytes) << c.text;
        EXPECT_EQ(d.errors, c.errors) << c.text;
    }
}

TEST(XmlBase64, CodersWorkOverBytePointers)
{
    const unsigned char bytes[] = {0x00, 0xFF, 0x10, 0x80};
    // 16 characters hold the 8 that four bytes encode to; Finish returns the end pointer, which
    // marks where the text stops.
    char text[16] = {};
    Base64Encoder<const unsigned char*, char*> encoder;
    char* end = encoder.Finish(encoder.Filter(bytes, bytes + sizeof bytes, text));
    EXPECT_EQ(std::string(text, end), "AP8QgA==");

    unsigned char back[8] = {};
    Base64Decoder<const char*, unsigned char*> decoder;
    unsigned char* backEnd = decoder.Finish(decoder.Filter(text, end, back));
    ASSERT_EQ(backEnd - back, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string(reinterpret_cast<const char*>(bytes), 4));
}

TEST(XmlBase64, BinaryTextReplacesLineBreaks)
{
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    // Each CRLF is replaced by two characters ("__"), so the size stays that of the encoded text
    // and the first replacement sits at 72.
    const std::string stored = XmlBinaryText(bytes.data(), bytes.size());
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(stored.find("__"), 72u);
    EXPECT_EQ(stored.size(), 268u + 3 * 2);
    EXPECT_EQ(XmlBinaryBytes(stored), bytes);
    // XmlBinaryBytes also reads the plain encoded form with its CRLF breaks.
    EXPECT_EQ(XmlBinaryBytes(XmlBase64Encode(bytes.data(), bytes.size())), bytes);
}

}  // namespace

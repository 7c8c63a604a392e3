/*
 * Checks three encoders and an extractor against fixed tables. Base64 rows are encoded, then
 * decoded into a guarded buffer to pin the decoder's contract: it writes three bytes per four
 * characters plus a final zero, returns that count, and writes nothing when the capacity is short.
 * MD5 digests are checked for whole texts and for the same bytes split into pieces, including the
 * values of an HTTP digest exchange. ExtractBetween is run over a table of marker cases.
 */
#include "core/Base64.h"
#include "core/ExtractBetween.h"
#include "core/Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Base64Case {
    std::string bytes;
    std::string text;
};

class Base64Vectors : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Vectors, EncodesAndDecodesBothWays)
{
    const auto& c = GetParam();
    EXPECT_EQ(Base64Encode(c.bytes), c.text);

    // Each group of four characters yields three bytes, plus one final zero: "Zg==" needs 4 bytes,
    // 'f', two zeros from the padding and the terminator, and the return counts them all.
    const std::size_t required = c.text.size() / 4 * 3 + 1;
    // Four 0xEE guard bytes past the required size catch any write beyond it.
    std::vector<unsigned char> out(required + 4, 0xEE);
    ASSERT_EQ(Base64Decode(c.text.data(), static_cast<int>(c.text.size()), out.data(), out.size()),
              static_cast<int>(required));
    EXPECT_EQ(std::string(out.begin(), out.begin() + c.bytes.size()), c.bytes);
    for (std::size_t i = c.bytes.size(); i < required; ++i)
        EXPECT_EQ(out[i], 0) << i;   // the padding's bytes and the final zero
    EXPECT_EQ(out[required], 0xEE);  // nothing past the required size
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="}, Base64Case{"foobar", "Zm9vYmFy"},
                                           Base64Case{"\x00\xFF\x7F"s, "AP9/"}, Base64Case{"abc", "YWJj"},
                                           Base64Case{"ab", "YWI="}));

TEST(Base64Decode, CapacityMustCoverTheRequiredSize)
{
    unsigned char out[4] = {9, 9, 9, 9};
    // A capacity of 3 is below the 4 bytes "YQ==" needs, so the call returns 0 and the buffer
    // keeps its 9s.
    EXPECT_EQ(Base64Decode("YQ==", 4, out, 3), 0);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>({9, 9, 9, 9}));
    EXPECT_EQ(Base64Decode("YQ==", 4, out, 4), 4);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>({'a', 0, 0, 0}));
}

TEST(Base64Decode, LenientWithOddInput)
{
    unsigned char out[8];
    // Outside the alphabet: the bits of 255.
    ASSERT_EQ(Base64Decode("!!!!", 4, out, sizeof out), 4);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 3), std::vector<unsigned char>({0xFF, 0xFF, 0xFF}));
    // A length that is not a multiple of 4: the rest is ignored.
    ASSERT_EQ(Base64Decode("YWJjZA", 6, out, sizeof out), 4);
    // Only "YWJj" is decoded, into a, b, c and the final zero at out[3], so the buffer reads as a
    // C string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "abc");
    // A negative length counts as 0: just the final zero.
    out[0] = 7;
    // With length 0 the required size is 1, the final zero alone.
    EXPECT_EQ(Base64Decode("YWJj", -4, out, sizeof out), 1);
    EXPECT_EQ(out[0], 0);
    // A capacity of 0 is below that 1 byte, so nothing is written.
    EXPECT_EQ(Base64Decode("YWJj", -4, out, 0), 0);
}

struct Md5Case {
    std::string text;
    std::string digest;
};

class Md5Suite : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Suite, MatchesTheReferenceDigest)
{
    const auto& c = GetParam();
    // MD5Hex hashes its pieces as one concatenated text.
    EXPECT_EQ(MD5Hex({c.text}), c.digest);
    // The same bytes in pieces that straddle the 64-byte blocks.
    const std::string_view all = c.text;
    if (all.size() > 64) {
        // Pieces of 1, 62, 2 and the rest put the 64-byte boundary inside the third piece; of the
        // rows only the 80-digit text is longer than 64 and takes this path.
        EXPECT_EQ(MD5Hex({all.substr(0, 1), all.substr(1, 62), all.substr(63, 2), all.substr(65)}), c.digest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Suite,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Md5Case{"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
                              "0",
                              "57edf4a22be3c955ac49da2e2107b67a"}));

TEST(Md5Hex, JoinsTheTexts)
{
    EXPECT_EQ(MD5Hex({"a", "bc"}), "900150983cd24fb0d6963f7d28e17f72");
    // An empty list hashes like the empty string.
    EXPECT_EQ(MD5Hex({}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Hex, DigestAuthenticationExample)
{
    // The digest scheme: HA1 is the hash of user:realm:password, HA2 of method:uri, and the
    // response hashes HA1:nonce:nc:cnonce:qop:HA2 with the same separators.
    const std::string ha1 = MD5Hex({"Mufasa", ":", "testrealm@host.com", ":", "Circle Of Life"});
    EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    const std::string ha2 = MD5Hex({"GET", ":", "/dir/index.html"});
    EXPECT_EQ(MD5Hex({ha1, ":", "dcd98b7102dd2f0e8b11d0f600bfb0c093", ":", "00000001", ":", "0a4f113b", ":", "auth",
                      ":", ha2}),
              "6629fae49393a05397450978507c4ef1");
}

struct BetweenCase {
    const char* text;
    const char* begin;
    const char* end;
    const char* expected;
};

class ExtractBetweenCases : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(ExtractBetweenCases, TakesTheTextBetweenTheMarkers)
{
    const auto& c = GetParam();
    // The result is the text after the first begin marker up to the next end marker after it.
    EXPECT_EQ(ExtractBetween(c.text, c.begin, c.end), c.expected);
}

// Any missing marker gives an empty result, an empty begin starts at the text's start, an empty
// end gives empty, and an end marker that only occurs before begin does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractBetweenCases,
    ::testing::Values(BetweenCase{"<a>1</a><a>2</a>", "<a>", "</a>", "1"},
                      BetweenCase{"<a>1</a><a>2</a>", "<a>", "</b>", ""}, BetweenCase{"", "<a>", "</a>", ""},
                      BetweenCase{"x<a>1</a>", "<b>", "</a>", ""}, BetweenCase{"abc</a>", "", "</a>", "abc"},
                      BetweenCase{"<a>1</a>", "<a>", "", ""}, BetweenCase{"</a>x<a>y", "<a>", "</a>", ""},
                      BetweenCase{"<a></a>", "<a>", "</a>", ""}, BetweenCase{"k=v;k=w;", "k=", ";", "v"}));

}  // namespace

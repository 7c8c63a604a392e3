/*
 * Unit checks for the simulator's codecs and config format: MD5 against known digests, Base64
 * round trips over every byte value, Serialize and Parse of a config full of awkward bytes, and
 * whole-string glob matching.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/codec.h"
#include "tests/sim/config.h"

namespace {

TEST(SimCodec, Md5Rfc1321Vectors)
{
    // The empty input is included so a digest of zero bytes is checked as well.
    EXPECT_EQ(nksim::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(nksim::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(nksim::Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    // 56 bytes: the length no longer fits in the first padding block.
    EXPECT_EQ(nksim::Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
}

TEST(SimCodec, Base64RoundTripsEveryByte)
{
    EXPECT_EQ(nksim::Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(nksim::Base64Encode("fo"), "Zm8=");
    std::string all;
    // All 256 byte values, so the round trip covers NUL, high bytes and every character Base64
    // must encode.
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // Lengths 0 to 3 cover an empty input and each remainder modulo 3 that needs padding, and the
    // full 256 bytes leave a remainder of 1.
    for (size_t len : {size_t(0), size_t(1), size_t(2), size_t(3), all.size()}) {
        std::string back;
        ASSERT_TRUE(nksim::Base64Decode(nksim::Base64Encode(all.substr(0, len)), &back));
        EXPECT_EQ(back, all.substr(0, len));
    }
    std::string ignored;
    // A character outside the Base64 alphabet makes Decode fail rather than being skipped.
    EXPECT_FALSE(nksim::Base64Decode("Zm9v*mFy", &ignored));
}

TEST(SimConfig, RoundTripKeepsOddBytes)
{
    // The values hold spaces, percent signs, a newline, CR LF, quotes, NUL and 0xff so Serialize
    // must escape each of them and Parse must undo it exactly.
    nksim::Config c;
    c.name = "cam 1";
    c.addresses = {"10.77.1.11", "10.77.1.12"};
    c.udp_ports = {3702};
    c.auth = nksim::AuthMode::Digest;
    // An empty user must come back as empty text, not be lost on the way through the file.
    c.user = "";
    c.password = "p a%s\ns";
    c.www_authenticate = "Digest realm=\"x\", nonce=\"{nonce}\"";
    c.udp_reply.kind = nksim::UdpReplyMode::Kind::Multicast;
    c.udp_reply.port = 37020;
    c.udp_reply.group = "239.255.255.250";
    c.faults = {{"delay", "200"}, {"stall", ""}};
    nksim::Script s{"GET", "/cgi-bin/*", {}};
    nksim::Reply r;
    r.status = 500;
    r.headers = {{"X-Odd", "a: b\r\n"}};
    // The explicit length 10 keeps the leading NUL and everything after it; without it the string
    // would stop at the first byte.
    r.body = std::string("\0\xff{\"k\": 1}", 10);
    r.stream = {{10, "part1"}, {0, ""}};
    r.end = nksim::Reply::End::Silence;
    nksim::Reply endless;
    endless.end = nksim::Reply::End::Endless;
    s.replies = {r, endless};
    c.scripts = {s};

    nksim::Config back;
    std::string error;
    // Parse fills error on failure, and the test prints it so a broken round trip shows why.
    ASSERT_TRUE(nksim::Parse(nksim::Serialize(c), &back, &error)) << error;
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.addresses, c.addresses);
    EXPECT_EQ(back.user, "");
    EXPECT_EQ(back.password, c.password);
    EXPECT_EQ(back.www_authenticate, c.www_authenticate);
    EXPECT_EQ(back.udp_reply.group, c.udp_reply.group);
    EXPECT_EQ(back.udp_reply.port, 37020);
    EXPECT_EQ(back.faults, c.faults);
    ASSERT_EQ(back.scripts.size(), 1u);
    ASSERT_EQ(back.scripts[0].replies.size(), 2u);
    const auto& rb = back.scripts[0].replies[0];
    EXPECT_EQ(rb.status, 500);
    EXPECT_EQ(rb.headers, r.headers);
    EXPECT_EQ(rb.body, r.body);
    EXPECT_EQ(rb.stream, r.stream);
    EXPECT_EQ(rb.end, nksim::Reply::End::Silence);
    EXPECT_EQ(back.scripts[0].replies[1].end, nksim::Reply::End::Endless);

    EXPECT_FALSE(nksim::Parse("header X y\n", &back, &error));  // a reply line outside a script
    // An unknown keyword is refused rather than ignored.
    EXPECT_FALSE(nksim::Parse("colour blue\n", &back, &error));
}

TEST(SimCodec, GlobMatch)
{
    // A lone star matches the empty string.
    EXPECT_TRUE(nksim::GlobMatch("*", ""));
    EXPECT_TRUE(nksim::GlobMatch("/cgi-bin/*.cgi*", "/cgi-bin/a.cgi?x=1"));
    // The match covers the whole target, so without a trailing star the query string after .cgi
    // makes it fail.
    EXPECT_FALSE(nksim::GlobMatch("/cgi-bin/*.cgi", "/cgi-bin/a.cgi?x=1"));
    // A pattern that matches only a prefix of the target does not match.
    EXPECT_FALSE(nksim::GlobMatch("/a", "/ab"));
}

}  // namespace

/*
 * Checks digest verification against one fixed account with a single issued nonce, as a table of
 * header, target and expected result, then checks Basic header parsing: accepted variants of the
 * digest form and each kind of refusal are covered.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/sim/auth.h"
#include "tests/sim/codec.h"

namespace {

// The worked example of RFC 2617, section 3.5.
const char kNonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
// A query the way device interfaces take JSON: raw, unencoded.
const char kRawTarget[] = "/cgi?{\"a\":\"b\",\"c\":\"\\\"}";
// Response and Header write this user and realm literally, so they must stay equal to the
// account's.
const nksim::DigestAccount kMufasa{"Mufasa", "Circle Of Life", "testrealm@host.com"};

// Builds the qop=auth response with the same nonce, nc and cnonce that Header writes, so a case
// can sign any uri, method or password and get a header that differs from a valid one only where
// intended.
std::string Response(const std::string& password, const std::string& method, const std::string& uri)
{
    const std::string ha1 = nksim::Md5Hex("Mufasa:testrealm@host.com:" + password);
    const std::string ha2 = nksim::Md5Hex(method + ":" + uri);
    return nksim::Md5Hex(ha1 + ":" + kNonce + ":00000001:0a4f113b:auth:" + ha2);
}

struct DigestCase {
    const char* name;
    std::string header;
    const char* target;
    nksim::DigestResult expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class DigestTable : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestTable, Verifies)
{
    const auto& c = GetParam();
    // Only kNonce counts as issued, so a header carrying any other nonce must come back
    // UnknownNonce.
    const std::set<std::string> nonces{kNonce};
    // Results are compared through their names so a failure shows readable result names rather
    // than enum numbers.
    EXPECT_EQ(nksim::DigestResultName(nksim::VerifyDigest(c.header, "GET", c.target, kMufasa, nonces)),
              std::string(nksim::DigestResultName(c.expected)));
}

// Only uri, response and nonce vary; the other fields stay fixed so each case changes one thing.
std::string Header(const std::string& uri, const std::string& response, const std::string& nonce = kNonce)
{
    return "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"" + response +
           "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
}

// The cases show that an absolute-form uri passes when the response was computed over that same
// uri, that quoted qop, missing blanks, algorithm=MD5 and upper-case hex are all accepted, and
// that raw quotes and a backslash in the uri must still match the target; a uri naming another
// path is WrongUri even when correctly signed, and the final lambda turns each case's name into
// the test name.
INSTANTIATE_TEST_SUITE_P(
    Rfc2617, DigestTable,
    ::testing::Values(
        DigestCase{"RfcExampleAccepted", Header("/dir/index.html", "6629fae49393a05397450978507c4ef1"),
                   "/dir/index.html", nksim::DigestResult::Ok},
        DigestCase{"AbsoluteUriWithItsOwnResponse",
                   Header("http://host/dir/index.html",
                          Response("Circle Of Life", "GET", "http://host/dir/index.html")),
                   "/dir/index.html", nksim::DigestResult::Ok},
        DigestCase{"QuotedQopNoBlanksAlgorithmMd5",
                   "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",nonce=\"" + std::string(kNonce) +
                       "\",uri=\"/dir/index.html\",algorithm=MD5,qop=\"auth\",nc=00000001,cnonce=\"0a4f113b\","
                       "response=\"6629FAE49393A05397450978507C4EF1\"",
                   "/dir/index.html", nksim::DigestResult::Ok},
        DigestCase{"RawQuotesAndBackslashInUri", Header(kRawTarget, Response("Circle Of Life", "GET", kRawTarget)),
                   kRawTarget, nksim::DigestResult::Ok},
        DigestCase{"WrongPassword", Header("/dir/index.html", Response("Circle of Life", "GET", "/dir/index.html")),
                   "/dir/index.html", nksim::DigestResult::WrongResponse},
        DigestCase{"UriNamesAnotherTarget",
                   Header("/dir/other.html", Response("Circle Of Life", "GET", "/dir/other.html")), "/dir/index.html",
                   nksim::DigestResult::WrongUri},
        DigestCase{"AbsoluteUriNamesAnotherTarget",
                   Header("http://host/dir/other.html",
                          Response("Circle Of Life", "GET", "http://host/dir/other.html")),
                   "/dir/index.html", nksim::DigestResult::WrongUri},
        DigestCase{"UnknownNonce",
                   Header("/dir/index.html", "6629fae49393a05397450978507c4ef1", "00000000000000000000000000000000"),
                   "/dir/index.html", nksim::DigestResult::UnknownNonce},
        DigestCase{"OtherAlgorithm",
                   Header("/dir/index.html", "6629fae49393a05397450978507c4ef1") + ", algorithm=SHA-256",
                   "/dir/index.html", nksim::DigestResult::BadAlgorithm},
        DigestCase{"NotDigest", "Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl", "/dir/index.html",
                   nksim::DigestResult::Malformed},
        DigestCase{"UnclosedQuote", "Digest username=\"Mufasa", "/dir/index.html", nksim::DigestResult::Malformed}),
    [](const auto& info) { return std::string(info.param.name); });

// The lower-case scheme still parses, and the password keeps every colon after the first, so the
// split happens at the first colon only.
TEST(Basic, CredentialsAndAnonymous)
{
    const auto anonymous = nksim::ParseBasic("Basic Og==");
    EXPECT_TRUE(anonymous.present);
    EXPECT_TRUE(anonymous.anonymous);

    const auto admin = nksim::ParseBasic("basic YWRtaW46c2U6Y3JldA==");  // admin:se:cret
    EXPECT_TRUE(admin.present);
    EXPECT_FALSE(admin.anonymous);
    EXPECT_EQ(admin.user, "admin");
    EXPECT_EQ(admin.password, "se:cret");

    // Text that is not valid Base64, or a scheme other than Basic, gives present false.
    EXPECT_FALSE(nksim::ParseBasic("Basic !!!").present);
    EXPECT_FALSE(nksim::ParseBasic("Digest username=\"x\"").present);
}

}  // namespace

// The raw road of CHttpHelper: hand-built Basic and Digest requests compared
// byte by byte with what the device received, the chunked receive of a
// progress stream, and abort from another thread.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "access/HttpHelper.h"
#include "tests/access/loopback_devices.h"
#include "tests/sim/codec.h"
#include "tests/support/fake_viewer.h"

namespace {

using namespace httptest;

// Fixed client nonce that every Helper() injects, so the Digest response the tests expect can be
// computed here; it is 32 lowercase hex characters, the same length and alphabet
// DigestAnswersAFreshNonce checks on the real source.
const char kCnonce[] = "0123456789abcdef0123456789abcdef";

class RawRoad : public LoopbackTest {
protected:
    // Every helper built here replaces the client nonce source with kCnonce, so its Authorization
    // lines repeat exactly; a test that needs the real source constructs CHttpHelper directly.
    static std::unique_ptr<CHttpHelper> Helper(std::int32_t timeout_ms = 5000)
    {
        auto h = std::make_unique<CHttpHelper>(timeout_ms);
        h->set_cnonce_source([] { return std::string(kCnonce); });
        return h;
    }
    // The Host value the request head must carry: the device address, a colon, then the port, so
    // an address A on port 8080 gives "A:8080".
    static std::string HostOf(const std::string& device)
    {
        return devices().Address(device) + ":" + std::to_string(devices().Port(device));
    }
    // The last request the device logged for `path`.
    static netlab::LogEntry Last(const std::string& device, const std::string& path)
    {
        // Waits for at least one http entry for path; EXPECT rather than ASSERT keeps the test
        // running, and an empty log yields a default LogEntry, so the later byte comparison fails
        // instead of calling back() on nothing.
        auto& s = sim(device);
        EXPECT_GE(s.WaitFor(1, "http", "*", path), 1u);
        const auto log = EntriesFor(s, path);
        return log.empty() ? netlab::LogEntry{} : log.back();
    }
};

// The expected header block up to but not including the Authorization line and the blank line.
// Order matters because requests are compared byte by byte, and Content-Length appears only for a
// non-empty body, so a bodiless GET carries none.
std::string Head(const std::string& method, const std::string& path, const std::string& host, size_t body_length)
{
    std::string head = method + " " + path + " HTTP/1.1\r\nHost: " + host +
                       "\r\nContent-Type: application/octet-stream\r\nConnection: Keep-Alive\r\n";
    if (body_length)
        head += "Content-Length: " + std::to_string(body_length) + "\r\n";
    return head;
}

// The Digest line as the devices take it: the whole url as uri, quoted qop,
// no blanks, nc=00000001, opaque last when the challenge has one.
std::string DigestLine(const std::string& method, const std::string& url, const std::string& realm,
                       const std::string& nonce, const std::string& opaque)
{
    // HA1 is MD5 of user:realm:password, HA2 is MD5 of method:uri with the whole url as uri, and
    // the response hashes HA1, nonce, the fixed nc 00000001, cnonce, "auth" and HA2 in that order.
    const std::string ha1 = nksim::Md5Hex(std::string(kUser) + ":" + realm + ":" + kPassword);
    const std::string ha2 = nksim::Md5Hex(method + ":" + url);
    const std::string response = nksim::Md5Hex(ha1 + ":" + nonce + ":00000001:" + kCnonce + ":auth:" + ha2);
    std::string line = "Authorization: Digest username=\"admin\",realm=\"" + realm + "\",nonce=\"" + nonce +
                       "\",uri=\"" + url + "\",cnonce=\"" + kCnonce + "\",nc=00000001,algorithm=MD5,response=\"" +
                       response + "\",qop=\"auth\"";
    // Opaque is appended only when non-empty, so a case with "" expects the line to end at qop.
    if (!opaque.empty())
        line += ",opaque=\"" + opaque + "\"";
    return line;
}

struct BasicCase {
    const char* name;
    const char* method;
    std::string body;
};

// gtest prints only the case name, not the body, which may hold NUL and CR LF bytes.
void PrintTo(const BasicCase& c, std::ostream* os) { *os << c.name; }

class BasicBytes : public RawRoad, public ::testing::WithParamInterface<BasicCase> {};

TEST_P(BasicBytes, RequestAsSent)
{
    const BasicCase& c = GetParam();
    auto helper = Helper();
    // FreshPath gives this test its own path, so Last finds only this request; the query string
    // belongs to the path and so to both the request line and the log lookup.
    const std::string path = devices().FreshPath("cgi-bin/basic") + "?cmd=FW_Upgrade_status";
    ASSERT_EQ(helper->send_basic_request(c.method, devices().Url("basic", path), devices().Port("basic"), kUser,
                                         kPassword, c.body),
              0);
    const auto e = Last("basic", path);
    // "admin:secret" in Base64, worked out by hand.
    EXPECT_EQ(e.raw, Head(c.method, path, HostOf("basic"), c.body.size()) +
                         "Authorization: Basic YWRtaW46c2VjcmV0\r\n\r\n" + c.body);
    // auth is the device's own verdict on the credentials, separate from the byte comparison
    // above.
    EXPECT_EQ(e.auth, "ok");
}

// The POST body is built with an explicit length of 7 so its NUL survives; it also holds a blank
// line, and the comparison demands it be sent as is with Content-Length 7.
INSTANTIATE_TEST_SUITE_P(Raw, BasicBytes,
                         ::testing::Values(BasicCase{"GetWithoutBody", "GET", ""},
                                           BasicCase{"PostWithBinaryBody", "POST", std::string("x\0\r\n\r\ny", 7)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DigestCase {
    const char* name;
    const char* device;
    const char* method;
    std::string body;
    const char* realm;
    const char* nonce;
    const char* opaque;
    const char* auth;                          // as the device judged it
    // When set, the test splits this line at its first ": " into header name and value and scripts
    // it as the 401 the device gives once to the GET of "/".
    const char* scripted_challenge = nullptr;  // a one-time reply header line to the GET of "/"
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class DigestBytes : public RawRoad, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(DigestBytes, RequestAsSent)
{
    const DigestCase& c = GetParam();
    auto helper = Helper();
    const std::string path = devices().FreshPath("cgi-bin/digest");
    const std::string url = devices().Url(c.device, path);
    if (c.scripted_challenge) {
        const std::string line = c.scripted_challenge;
        // For "www-authenticate: Digest realm=..." colon lands after the name, so the name is
        // "www-authenticate" and substr(colon + 2) starts at "Digest".
        const size_t colon = line.find(": ");
        sim(c.device).Next({MakeScript("/", {MakeReply(401, "", {{line.substr(0, colon), line.substr(colon + 2)}})})});
    }
    // The helper first fetches the challenge with a GET of "/", as the probe check below requires,
    // then sends this request answering it.
    ASSERT_EQ(helper->send_digest_request(c.method, url, devices().Port(c.device), kUser, kPassword, c.body), 0);
    const auto e = Last(c.device, path);
    // The expected line uses the case's realm, nonce and opaque, so each case fixes which
    // challenge values the helper had to take over.
    EXPECT_EQ(e.raw, Head(c.method, path, HostOf(c.device), c.body.size()) +
                         DigestLine(c.method, url, c.realm, c.nonce, c.opaque) + "\r\n\r\n" + c.body);
    EXPECT_EQ(e.auth, c.auth);
    // The challenge came from a GET of "/" without credentials.
    const auto probe = Last(c.device, "/");
    EXPECT_EQ(probe.Header("Authorization"), "");
}

// In HeaderNameInAnyCase the device judges "none", yet the request must still carry the Digest
// line built from realm "lc" and nonce "n2", which only the lowercase header supplied.
INSTANTIATE_TEST_SUITE_P(
    Raw, DigestBytes,
    ::testing::Values(DigestCase{"FixedChallenge", "fixed", "GET", "", "cams", "abc123", "", "ok"},
                      DigestCase{"WithBodyAndOpaque", "opaque", "POST", "<cfg/>", "cams", "abc123", "xyz", "ok"},
                      DigestCase{"BasicChallengeFirst", "basicfirst", "GET", "", "d", "n1", "", "ok"},
                      DigestCase{"HeaderNameInAnyCase", "plain", "GET", "", "lc", "n2", "", "none",
                                 "www-authenticate: Digest realm=\"lc\", nonce=\"n2\", qop=\"auth\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawRoad, DigestAnswersAFreshNonce)
{
    CHttpHelper helper(5000);  // the real client nonce source
    const std::string path = devices().FreshPath("digest");
    ASSERT_EQ(helper.send_digest_request("GET", devices().Url("digest", path), devices().Port("digest"), kUser,
                                         kPassword, ""),
              0);
    const auto e = Last("digest", path);
    EXPECT_EQ(e.auth, "ok");
    const std::string line = e.Header("Authorization");
    const size_t at = line.find("cnonce=\"");
    ASSERT_NE(at, std::string::npos) << line;
    // at + 8 skips the eight characters of cnonce=" and 32 characters are taken; the quote
    // required right after them means the value is exactly 32 lowercase hex characters.
    const std::string cnonce = line.substr(at + 8, 32);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos) << cnonce;
    EXPECT_EQ(line[at + 8 + 32], '"');
}

TEST_F(RawRoad, DigestPostReturnsTheReplyBody)
{
    auto helper = Helper();
    const std::string path = devices().FreshPath("digestpost");
    // The sentinel shows whether digest_post overwrote response with the reply body.
    std::string response = "sentinel";
    EXPECT_EQ(helper->digest_post(devices().Url("digest", path), devices().Port("digest"), kUser, kPassword, "abc",
                                  response),
              0);
    // The device's reply is expected to name the request target, so finding it proves the body
    // came from this request.
    EXPECT_NE(response.find("target: " + path), std::string::npos) << response;
    EXPECT_EQ(Last("digest", path).auth, "ok");
}

// Without a Digest challenge from "/" there is nothing to answer: the request
// is not sent at all.
struct NoChallengeCase {
    const char* name;
    nksim::Reply challenge;  // the reply to the GET of "/"
};

void PrintTo(const NoChallengeCase& c, std::ostream* os) { *os << c.name; }

class DigestWithoutChallenge : public RawRoad,
                               public ::testing::WithParamInterface<std::tuple<bool, NoChallengeCase>> {};

TEST_P(DigestWithoutChallenge, NothingButTheChallengeRequestIsSent)
{
    // The bool picks digest_post when true and send_digest_request with GET when false, so each
    // reply to "/" is tried against both calls.
    const bool post = std::get<0>(GetParam());
    const NoChallengeCase& c = std::get<1>(GetParam());
    auto& plain = sim("plain");
    ASSERT_TRUE(plain.Next({MakeScript("/", {c.challenge})}));
    // Counting from the current log size ignores entries earlier tests left on the shared device.
    const size_t before = plain.Log().size();
    auto helper = Helper();
    const std::string url = devices().Url("plain", devices().FreshPath("nochallenge"));
    std::string response = "sentinel";
    const int r = post ? helper->digest_post(url, devices().Port("plain"), kUser, kPassword, "<cfg/>", response)
                       : helper->send_digest_request("GET", url, devices().Port("plain"), kUser, kPassword, "");
    EXPECT_EQ(r, -1);
    // On failure the out-parameter is left as passed.
    EXPECT_EQ(response, "sentinel");
    // Waits up to 300 ms for two new entries; finding only one means nothing followed the
    // challenge request.
    EXPECT_EQ(plain.WaitFor(before + 2, "*", "*", "*", 300), before + 1) << "more than the challenge request";
    const auto log = plain.Log();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().method, "GET");
    EXPECT_EQ(log.back().target, "/");
    EXPECT_EQ(log.back().Header("Authorization"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Raw, DigestWithoutChallenge,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            NoChallengeCase{"NotFound", MakeReply(404, "not found\n")},
            NoChallengeCase{"NoWwwAuthenticate", MakeReply(200, "welcome\n")},
            NoChallengeCase{"BasicOnly", MakeReply(401, "", {{"WWW-Authenticate", "Basic realm=\"cams\""}})},
            NoChallengeCase{"NoNonce",
                            MakeReply(401, "", {{"WWW-Authenticate", "Digest realm=\"cams\", qop=\"auth\""}})},
            NoChallengeCase{"NoRealm",
                            MakeReply(401, "", {{"WWW-Authenticate", "Digest nonce=\"n1\", qop=\"auth\""}})})),
    [](const auto& info) {
        // Names read like "DigestPost_NoNonce" or "Request_NotFound".
        return std::string(std::get<0>(info.param) ? "DigestPost_" : "Request_") + std::get<1>(info.param).name;
    });

struct RefusedCase {
    const char* name;
    bool digest;
    std::string url_suffix;  // appended to the device's url
    std::string user;
    bool ftp = false;  // the url's scheme becomes "ftp"
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedInput : public RawRoad, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInput, NothingIsSent)
{
    const RefusedCase& c = GetParam();
    auto helper = Helper();
    const std::string path = devices().FreshPath("refused");
    std::string url = devices().Url("digest", path) + c.url_suffix;
    if (c.ftp)
        url.replace(0, 4, "ftp");
    const std::uint16_t port = devices().Port("digest");
    auto& digest = sim("digest");
    const size_t before = digest.Log().size();
    const int r = c.digest ? helper->send_digest_request("GET", url, port, c.user, kPassword, "")
                           : helper->send_basic_request("GET", url, port, c.user, kPassword, "");
    EXPECT_EQ(r, -1);
    // Waits 200 ms for one new entry; the count must stay where it was, so the helper refused the
    // input before sending anything.
    EXPECT_EQ(digest.WaitFor(before + 1, "*", "*", "*", 200), before) << "a request reached the device";
}

// Inputs the helper must refuse: line breaks or a NUL in the url, a line break in the user, a
// quote or backslash that would end or escape the quoted Digest username, and a non-http scheme.
INSTANTIATE_TEST_SUITE_P(Raw, RefusedInput,
                         ::testing::Values(RefusedCase{"LineBreakInUrl", false, " HTTP/1.1\r\nX-Injected: 1", kUser},
                                           RefusedCase{"NulInUrl", true, std::string("\0x", 2), kUser},
                                           RefusedCase{"LineBreakInUser", false, "", "admin\r\nX-Injected: 1"},
                                           RefusedCase{"QuoteInDigestUser", true, "", "ad\"min"},
                                           RefusedCase{"BackslashInDigestUser", true, "", "ad\\min"},
                                           RefusedCase{"OtherScheme", false, "", kUser, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// recv on a progress stream: each part is written when the test says so.

nksim::Reply StreamReply(std::vector<std::string> parts, nksim::Reply::End end)
{
    nksim::Reply r = MakeReply(200);
    // Parts keep their order; the device writes each one only when the test calls Step.
    for (auto& p : parts)
        r.stream.emplace_back(-1, std::move(p));
    r.end = end;
    return r;
}

TEST_F(RawRoad, ReceiveChunksOfAStream)
{
    // 64 KiB of seeded random bytes; each CR LF CR LF found loses its first byte to 'x', so the
    // only blank line left in the stream is the one in marked. Replacing a CR with 'x' cannot
    // create a new match, so the loop ends.
    std::string big = RandomBytes(65536, 11);
    for (size_t at = big.find("\r\n\r\n"); at != std::string::npos; at = big.find("\r\n\r\n"))
        big[at] = 'x';
    // Explicit length 7 keeps the leading bytes and the blank line in the middle, the case where a
    // later chunk could lose bytes if treated as a head.
    const std::string marked = std::string("\x01\x02\r\n\r\n\x03", 7);
    auto& plain = sim("plain");
    const std::string path = devices().FreshPath("status");
    plain.Next({MakeScript(path, {StreamReply({"0123456789", big, marked}, nksim::Reply::End::Close)})});
    auto helper = Helper();
    ASSERT_EQ(helper->send_basic_request("GET", devices().Url("plain", path), devices().Port("plain"), kUser, kPassword,
                                         ""),
              0);
    std::string body = "sentinel";
    // The first recv consumes the reply head and hands on no body bytes.
    EXPECT_EQ(helper->recv(body), 0) << "the reply header alone";
    EXPECT_EQ(body, "");

    ASSERT_TRUE(plain.Step());
    EXPECT_EQ(helper->recv(body), 10);
    EXPECT_EQ(body, "0123456789");

    ASSERT_TRUE(plain.Step());
    std::string all;
    // The big part may arrive over several reads; each replaces body, so its size must equal the
    // returned count, never above 65536.
    while (all.size() < big.size()) {
        const int n = helper->recv(body);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 65536);
        EXPECT_EQ(size_t(n), body.size());
        all += body;
    }
    // EXPECT_TRUE keeps gtest from printing 64 KiB on a mismatch.
    EXPECT_TRUE(all == big);

    ASSERT_TRUE(plain.Step());
    EXPECT_EQ(helper->recv(body), int(marked.size()));
    EXPECT_EQ(body, marked) << "a later chunk lost bytes at its blank line";
    // The device closes only after the last part; the next recv sees it, returns 0 and sets eof.
    EXPECT_FALSE(helper->eof());

    EXPECT_EQ(helper->recv(body), 0);
    EXPECT_TRUE(helper->eof());
}

TEST_F(RawRoad, ReceiveTimeOutClosesTheConnection)
{
    auto& plain = sim("plain");
    const std::string path = devices().FreshPath("quiet");
    plain.Next({MakeScript(path, {StreamReply({}, nksim::Reply::End::Silence)})});
    // The device sends only the reply head and then stays silent.
    auto helper = Helper(2000);  // the reply header must arrive within it, also on a loaded machine
    ASSERT_EQ(helper->send_basic_request("GET", devices().Url("plain", path), devices().Port("plain"), kUser, kPassword,
                                         ""),
              0);
    std::string body;
    EXPECT_EQ(helper->recv(body), 0);
    // The second read waits out the 2000 ms time-out and fails; the later recv and send fail too,
    // so the time-out closed the connection.
    EXPECT_EQ(helper->recv(body), -1);
    EXPECT_EQ(helper->recv(body), -1) << "still connected after a time-out";
    EXPECT_EQ(helper->send("x"), -1);
}

TEST_F(RawRoad, NoConnectionFailsAtOnce)
{
    auto helper = Helper(60000);
    std::string body = "sentinel";
    EXPECT_EQ(helper->recv(body), -1);
    EXPECT_EQ(body, "sentinel");
    EXPECT_EQ(helper->send("data"), -1);
    // A negative descriptor fails at once instead of waiting the 60 seconds.
    EXPECT_LT(CHttpHelper::wait_socket(-1, true, 60000), 0);
    helper->close();  // harmless
}

TEST_F(RawRoad, ConnectFailsWhenRefused)
{
    // The device is switched to refuse connections, so both a bare connect and a full request
    // return -1.
    ASSERT_TRUE(sim("plain").Set("refused"));
    auto helper = Helper();
    EXPECT_EQ(helper->connect(devices().Url("plain", "/"), devices().Port("plain"), "", ""), -1);
    EXPECT_EQ(helper->send_basic_request("GET", devices().Url("plain", "/x"), devices().Port("plain"), kUser, kPassword,
                                         ""),
              -1);
}

TEST_F(RawRoad, ConnectIsBoundedByTheTimeOut)
{
    ASSERT_TRUE(sim("plain").Set("no-accept"));
    auto helper = Helper(300);
    // The device never accepts, so connect can only return through the 300 ms time-out.
    EXPECT_EQ(helper->connect(devices().Url("plain", "/"), devices().Port("plain"), "", ""), -1);
}

// The status channel stays usable while the same helper makes library requests.
TEST_F(RawRoad, StreamSurvivesALibraryRequest)
{
    auto& basic = sim("basic");
    const std::string path = devices().FreshPath("status");
    basic.Next({MakeScript(path, {StreamReply({"first", "second"}, nksim::Reply::End::Silence)})});
    auto helper = Helper();
    ASSERT_EQ(helper->send_basic_request("GET", devices().Url("basic", path), devices().Port("basic"), kUser, kPassword,
                                         ""),
              0);
    std::string body;
    EXPECT_EQ(helper->recv(body), 0);
    std::string headers, page;
    // The same helper makes a library GET on another device between stream reads; its 200 must not
    // disturb the open status connection.
    EXPECT_EQ(helper->get(devices().Url("plain", "/page"), devices().Port("plain"), "", "", headers, page, 0), 200);
    ASSERT_TRUE(basic.Step());
    EXPECT_EQ(helper->recv(body), 5);
    EXPECT_EQ(body, "first");
    ASSERT_TRUE(basic.Step());
    EXPECT_EQ(helper->recv(body), 6);
    EXPECT_EQ(body, "second");
}

TEST_F(RawRoad, AbortEndsAWaitingReceive)
{
    auto& plain = sim("plain");
    const std::string path = devices().FreshPath("forever");
    plain.Next({MakeScript(path, {StreamReply({}, nksim::Reply::End::Silence)})});
    // Ten minutes, so only abort can end the blocked recv within the test.
    auto helper = Helper(10 * 60 * 1000);
    ASSERT_EQ(helper->send_basic_request("GET", devices().Url("plain", path), devices().Port("plain"), kUser, kPassword,
                                         ""),
              0);
    std::string body;
    ASSERT_EQ(helper->recv(body), 0);  // the reply header
    // recv runs on its own thread; helper is captured by reference and stays alive because get()
    // is called before the scope ends.
    auto pending = std::async(std::launch::async, [&] {
        std::string chunk;
        return helper->recv(chunk);
    });
    // The 200 ms check shows the recv is really blocked before abort is called.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    helper->abort();
    EXPECT_EQ(pending.get(), -1);
    // After abort, send and a new connect also fail, so the helper stays unusable.
    EXPECT_EQ(helper->send("x"), -1);
    EXPECT_EQ(helper->connect(devices().Url("plain", "/"), devices().Port("plain"), "", ""), -1);
}

// What the helper logs on its failures never carries the password or the
// request it built.
TEST_F(RawRoad, LogLinesCarryNoSecret)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string password = "pa55-Wort";
    auto& plain = sim("plain");
    const std::string path = devices().FreshPath("logged");
    const nksim::Reply challenge = MakeReply(
        401, "", {{"WWW-Authenticate", "Digest realm=\"cams\", nonce=\"abc123\", qop=\"auth\""}});
    // "/" first answers with the challenge, then with 404, so the second digest request finds no
    // challenge; path answers with a silent stream, so the first recv after the head times out.
    plain.Next({MakeScript("/", {challenge, MakeReply(404)}),
                MakeScript(path, {StreamReply({}, nksim::Reply::End::Silence)})});
    auto helper = Helper(2000);  // the reply header must arrive within it, also on a loaded machine
    ASSERT_EQ(helper->send_digest_request("GET", devices().Url("plain", path), devices().Port("plain"), kUser, password,
                                          "body"),
              0);
    std::string body;
    EXPECT_EQ(helper->recv(body), 0);
    EXPECT_EQ(helper->recv(body), -1);  // logs the time-out
    // The next challenge is a 404: logged as missing.
    EXPECT_EQ(helper->send_digest_request("GET", devices().Url("plain", path), devices().Port("plain"), kUser, password,
                                          "body"),
              -1);
    // At least the time-out line and the missing-challenge line must have arrived before the texts
    // are checked.
    ASSERT_TRUE(viewer.WaitFor(2));
    for (const auto& t : viewer.Texts()) {
        EXPECT_EQ(t.text.find(password), std::string::npos) << t.text;
        EXPECT_EQ(t.text.find("Authorization"), std::string::npos) << t.text;
    }
}

}  // namespace

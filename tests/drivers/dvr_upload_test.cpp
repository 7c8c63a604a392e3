// The newer recorders' firmware upload: the request head byte for byte, the
// challenge probe, the raw connection's address forms, and whole uploads
// against simulated recorders on loopback (what is reported, what arrives,
// and how each way of failing ends).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <net/if.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "access/HttpHelper.h"
#include "drivers/DriverThreads.h"
#include "drivers/RawUpload.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "tests/drivers/support/dvr_loopback.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/sim/codec.h"
#include "tests/support/run_kind.h"

namespace {

using namespace dvrtest;
using nktest::RecordingCallback;
using Results = std::vector<std::string>;

// Time-out handed to every driver and HTTP helper built in this file; the stalled-connection test
// waits at most 4 × 2000 + 10000 = 18000 ms (scaled) before it reports that an upload has not
// ended.
const std::int32_t kTimeoutMs = 2000;
// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
// The golden head's request line, the Digest uri field and ha2 all use this path, and the
// recorders' logs are searched for POSTs to it.
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
// Sixteen lowercase hex characters, the same form the driver's own client nonces are checked for
// below.
const char kCnonce[] = "0123456789abcdef";
// Seeds probe_md5's nonce out-parameter, so each probe test can check that a missing or refused
// challenge leaves it untouched.
const char kFallbackNonce[] = "5b2d0e6c91a84f37c0de4a1f8e6b9d02";

// The cnonce="..." value of an Authorization header.
std::string Cnonce(const std::string& authorization)
{
    // The key includes the opening quote, so the found position plus key.size() is the first
    // character of the value.
    const std::string key = "cnonce=\"";
    const std::size_t at = authorization.find(key);
    // No cnonce field yields "", which fails the 16-character check in
    // EveryUploadHasItsOwnClientNonce.
    if (at == std::string::npos)
        return "";
    // The value ends at the next quote after the key: for cnonce="ab" at 0, the search starts at
    // 8, the quote is found at 10, and substr(8, 2) is "ab".
    const std::size_t end = authorization.find('"', at + key.size());
    return end == std::string::npos ? "" : authorization.substr(at + key.size(), end - at - key.size());
}

// ---- the request head -------------------------------------------------------

TEST(DvrUploadHead, GoldenHeadAndPreamble)
{
    ZentarionP3HttpCtrl driver(kTimeoutMs);
    // A fixed client nonce replaces the driver's own, so the Digest response and the whole head
    // can be compared byte for byte.
    driver.set_cnonce_source([] { return std::string(kCnonce); });
    // With 1000 bytes, Content-Length is 195 + 9 + 1000 = 1204; the 9 is the length of
    // "fw_p3.bin".
    const std::int64_t size = 1000;
    // Only the last path element reaches the filename field. The head ends with the multipart
    // preamble, so the file bytes and closing_delimiter() must follow it on the wire.
    const std::string head = driver.build_upload_request("192.0.2.5", kUploadPath, "/some/folder/fw_p3.bin", "admin",
                                                         "pw", "dvr", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", size);

    // These are the qop=auth Digest steps: HA1 = MD5(user:realm:password), HA2 = MD5(method:uri),
    // and the response is MD5(HA1:nonce:nc:cnonce:qop:HA2), with nc fixed at 00000001.
    const std::string ha1 = nksim::Md5Hex("admin:dvr:pw");
    const std::string ha2 = nksim::Md5Hex("POST:/cgi-bin/FW_Upgrade.cgi");
    const std::string response = nksim::Md5Hex(
        ha1 + ":0f1e2d3c4b5a69788796a5b4c3d2e1f0:00000001:0123456789abcdef:auth:" + ha2);
    // Every byte is pinned, including the spacing between the Digest fields and the header order.
    const std::string expected =
        "POST /cgi-bin/FW_Upgrade.cgi HTTP/1.1\r\n"
        "Host: 192.0.2.5\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 6.1) Gecko/20100101\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Language: zh-TW,zh;q=0.8,en-US;q=0.5,en;q=0.3\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Referer: http://192.0.2.5/system/Misc.html\r\n"
        "Authorization: Digest username=\"admin\", realm=\"dvr\", nonce=\"0f1e2d3c4b5a69788796a5b4c3d2e1f0\","
        "uri=\"/cgi-bin/FW_Upgrade.cgi\", response=\"" +
        response +
        "\", qop=auth, nc=00000001, cnonce=\"0123456789abcdef\"\r\n"
        "Connection: keep-alive\r\n"
        "Content-Type: multipart/form-data; boundary=---------------------------17485282843849\r\n"
        "Content-Length: 1204\r\n"
        "\r\n"
        "-----------------------------17485282843849\r\n"
        "Content-Disposition: form-data; name=\"file1\"; filename=\"fw_p3.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n";
    EXPECT_EQ(expected, head);
    // Content-Length 1204 = 195 + 9 + size: the preamble (146 + 9) and the
    // closing delimiter (49) around the file.
    EXPECT_EQ(146u + 9u, head.size() - head.find("\r\n\r\n") - 4);
    // The delimiter begins with the CRLF that ends the file part, and its trailing "--" marks the
    // last boundary.
    EXPECT_EQ("\r\n-----------------------------17485282843849--\r\n", ZentarionP3HttpCtrl::closing_delimiter());
    // 49 = 2 (CRLF) + 43 (29 dashes and 14 digits) + 2 ("--") + 2 (CRLF).
    EXPECT_EQ(49u, ZentarionP3HttpCtrl::closing_delimiter().size());
}

TEST(DvrUploadHead, HostFormsAndRefusedTexts)
{
    ZentarionP3HttpCtrl driver(kTimeoutMs);
    driver.set_cnonce_source([] { return std::string(kCnonce); });
    // Password "pw", nonce "abc" and size 10 stay fixed; only the host, file, user and realm vary
    // from case to case.
    const auto build = [&](const std::string& host, const std::string& file, const std::string& user,
                           const std::string& realm = "dvr") {
        return driver.build_upload_request(host, kUploadPath, file, user, "pw", realm, "abc", 10);
    };
    struct Case {
        const char* host;
        const char* hostLine;
    };
    // A URL-encoded zone ("%25lo") is dropped from the Host line, while IPv6 brackets are kept.
    const Case hosts[] = {
        {"192.0.2.5", "Host: 192.0.2.5\r\n"},
        {"[fe80::1%25lo]", "Host: [fe80::1]\r\n"},
        {"[::1]", "Host: [::1]\r\n"},
        {"[2001:db8::5]", "Host: [2001:db8::5]\r\n"},
    };
    for (const auto& c : hosts) {
        const std::string head = build(c.host, "/x/fw.bin", "admin");
        EXPECT_NE(std::string::npos, head.find(c.hostLine)) << c.host;
        // Strips the 6-byte "Host: " and the 2-byte CRLF; "Host: [::1]\r\n" (13 bytes) gives
        // substr(6, 5) = "[::1]", which the Referer must carry in the same form.
        const std::string bare = std::string(c.hostLine).substr(6, std::string(c.hostLine).size() - 8);
        EXPECT_NE(std::string::npos, head.find("Referer: http://" + bare + "/system/Misc.html\r\n")) << c.host;
    }

    // A quote in the file name is written %22; the part stays one quoted name.
    EXPECT_NE(std::string::npos, build("192.0.2.5", "/x/fw\"1.bin", "admin").find("filename=\"fw%221.bin\"\r\n"));
    // Texts that could end a line or a quoted field: nothing is built.
    EXPECT_EQ("", build("192.0.2.5", "/x/fw.bin", "ad\"min"));
    // A backslash in a quoted Digest field escapes the next character, so it is refused like the
    // quote.
    EXPECT_EQ("", build("192.0.2.5", "/x/fw.bin", "ad\\min"));
    EXPECT_EQ("", build("192.0.2.5", "/x/fw.bin", "ad\r\nX: y"));
    EXPECT_EQ("", build("192.0.2.5", "/x/fw\r\n.bin", "admin"));
    // A path with nothing after its last slash has no file name to send.
    EXPECT_EQ("", build("192.0.2.5", "/x/", "admin"));
    // The realm is checked like the user name: a quote in it builds nothing.
    EXPECT_EQ("", build("192.0.2.5", "/x/fw.bin", "admin", "d\"vr"));
}

TEST(DvrUploadHead, UploadFileNames)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // A quote becomes %22; a tab, a DEL (0x7f), an empty name or ".." gives "", the refusal value.
    const Case cases[] = {
        {"/a/b/fw_p3.bin", "fw_p3.bin"},
        {"fw_p3.bin", "fw_p3.bin"},
        {"/a/say \"hi\".bin", "say %22hi%22.bin"},
        {"/a/fw\tx.bin", ""},
        {"/a/fw\x7f.bin", ""},
        {"/a/", ""},
        {"", ""},
        {"/a/..", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, nk::UploadFileName(c.path)) << c.path;
}

// ---- the raw connection's address -------------------------------------------

TEST(DvrUploadAddress, NumericHostsOnly)
{
    struct Case {
        const char* address;
        bool ok;
        int family;
        const char* text;  // inet_ntop of the address
        int port;
        unsigned scope;
    };
    // The loopback index differs between machines, so it is read at run time; the "%25lo" case
    // must resolve to it.
    const unsigned lo = if_nametoindex("lo");
    // The zone is accepted either by interface name or by number ("%251" gives scope 1). Host
    // names and the three-part "192.0.2" are refused.
    const Case cases[] = {
        {"192.0.2.5:8080", true, AF_INET, "192.0.2.5", 8080, 0},
        {"[fe80::1%25lo]:80", true, AF_INET6, "fe80::1", 80, lo},
        {"[fe80::1%251]:80", true, AF_INET6, "fe80::1", 80, 1},
        {"[::1]:81", true, AF_INET6, "::1", 81, 0},
        {"host:80", false, 0, "", 0, 0},
        {"localhost:80", false, 0, "", 0, 0},
        {"192.0.2:80", false, 0, "", 0, 0},
    };
    for (const auto& c : cases) {
        std::string host;
        std::int32_t port = 0;
        // Splitting must succeed even for the refused cases, so each refusal below comes from
        // ParseRawTarget itself.
        ASSERT_TRUE(IHttpCtrl::split_address(c.address, host, port)) << c.address;
        nk::RawTarget target;
        ASSERT_EQ(c.ok, nk::ParseRawTarget(host, std::uint16_t(port), &target)) << c.address;
        if (!c.ok)
            continue;
        // The result sits in a sockaddr_storage; its family picks the IPv4 or IPv6 view used
        // below.
        ASSERT_EQ(c.family, target.address.ss_family) << c.address;
        char text[INET6_ADDRSTRLEN] = {};
        if (c.family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&target.address);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            // The port is stored in network byte order, so ntohs is needed before comparing.
            EXPECT_EQ(c.port, ntohs(in->sin_port)) << c.address;
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&target.address);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            EXPECT_EQ(c.port, ntohs(in6->sin6_port)) << c.address;
            // The scope id comes from the zone in the address; it stays 0 when no zone is given.
            EXPECT_EQ(c.scope, in6->sin6_scope_id) << c.address;
        }
        EXPECT_STREQ(c.text, text) << c.address;
    }
}

TEST(DvrUploadAddress, HostsWithControlBytesAreNoAddress)
{
    // The resolver stops at a zero byte; the Host header would carry the rest.
    const std::string hosts[] = {std::string("fe80::\0\x06"
                                             "1%25lo",
                                             13),
                                 std::string("192.0.2.5\0x", 11), "192.0.2.5\r\nX: y", "::1\t"};
    // The explicit lengths keep the zero bytes inside the first two strings; the messages print
    // the lengths 13, 11, 15 and 4 to tell the cases apart.
    for (const auto& host : hosts) {
        nk::RawTarget target;
        EXPECT_FALSE(nk::ParseRawTarget(host, 80, &target)) << host.size();
        // RawHostHeader refuses the same text, so no Host line can carry bytes that the address
        // parser would have cut off.
        EXPECT_EQ("", nk::RawHostHeader(host)) << host.size();
    }
}

// ---- the challenge probe ------------------------------------------------------

class DvrProbeTest : public RecorderTest {};

TEST_F(DvrProbeTest, ChallengeTable)
{
    struct Case {
        const char* what;
        int status;
        nksim::HeaderList headers;
        bool found;
        const char* realm;
        const char* nonce;
    };
    // A challenge is taken only when a Digest scheme gives both realm and nonce as quoted values
    // with no quote or CR inside them; a Basic challenge that comes first is skipped.
    const Case cases[] = {
        {"present", 401, {{"WWW-Authenticate", "Digest realm=\"r1\", nonce=\"n1\", qop=\"auth\""}}, true, "r1", "n1"},
        {"absent", 200, {}, false, "", ""},
        {"401 without challenge", 401, {}, false, "", ""},
        {"lower-case header", 401, {{"www-authenticate", "Digest realm=\"r2\", nonce=\"n2\""}}, true, "r2", "n2"},
        {"Basic before Digest",
         401,
         {{"WWW-Authenticate", "Basic realm=\"b\""}, {"WWW-Authenticate", "Digest realm=\"d\", nonce=\"n3\""}},
         true,
         "d",
         "n3"},
        {"Basic only", 401, {{"WWW-Authenticate", "Basic realm=\"b\""}}, false, "", ""},
        {"realm missing", 401, {{"WWW-Authenticate", "Digest nonce=\"n4\", qop=\"auth\""}}, false, "", ""},
        {"nonce missing", 401, {{"WWW-Authenticate", "Digest realm=\"r5\", qop=\"auth\""}}, false, "", ""},
        {"unquoted", 401, {{"WWW-Authenticate", "Digest realm=r6, nonce=n6, qop=auth"}}, false, "", ""},
        {"quote in realm", 401, {{"WWW-Authenticate", "Digest realm=\"a\\\"b\", nonce=\"n7\""}}, false, "", ""},
        {"CR in realm", 401, {{"WWW-Authenticate", "Digest realm=\"a\rb\", nonce=\"n8\""}}, false, "", ""},
        {"CR in nonce", 401, {{"WWW-Authenticate", "Digest realm=\"r9\", nonce=\"n\r9\""}}, false, "", ""},
    };
    ZentarionP3HttpCtrl driver(kTimeoutMs);
    const std::string host = Recorders::Address("plain");
    // All cases share one driver and one port; each case queues its own reply first.
    const std::int32_t port = sim("plain").http_port();
    for (const auto& c : cases) {
        nksim::Reply reply;
        reply.status = c.status;
        reply.headers = c.headers;
        nksim::Script script;
        script.method = "GET";
        script.target = "/";
        script.replies = {reply};
        // Next queues one scripted reply for the next GET of "/", so each probe meets exactly its
        // case's answer.
        ASSERT_TRUE(sim("plain").Next({script})) << c.what;
        // probe_md5 writes realm and nonce only when it finds a challenge, so these seeds show
        // whether it wrote them.
        std::string realm = "zentarion", nonce = kFallbackNonce;
        EXPECT_EQ(c.found, driver.probe_md5(host, port, kUser, kPassword, realm, nonce)) << c.what;
        EXPECT_EQ(c.found ? c.realm : "zentarion", realm) << c.what;
        EXPECT_EQ(c.found ? c.nonce : kFallbackNonce, nonce) << c.what;
    }
    // No answer at all: the fallbacks stay.
    ASSERT_TRUE(sim("plain").Set("refused"));
    std::string realm = "zentarion", nonce = kFallbackNonce;
    // With the recorder refusing connections, the probe reports false and leaves its
    // out-parameters as they were.
    EXPECT_FALSE(driver.probe_md5(host, port, kUser, kPassword, realm, nonce));
    EXPECT_EQ("zentarion", realm);
}

TEST_F(DvrProbeTest, ProbeOfTheRecordersChallenge)
{
    ZentarionP3HttpCtrl driver(kTimeoutMs);
    std::string realm = "zentarion", nonce = kFallbackNonce;
    // Requests are counted from this log position, so only this test's probes are checked.
    const std::size_t from = recorders().LogSize("p3");
    ASSERT_TRUE(driver.probe_md5(Recorders::Address("p3"), sim("p3").http_port(), kUser, kPassword, realm, nonce));
    EXPECT_EQ(kRealm, realm);
    EXPECT_EQ(kNonce, nonce);
    // The probe never carries the account.
    const auto probes = recorders().Requests("p3", "GET", "/", from);
    ASSERT_FALSE(probes.empty());
    for (const auto& p : probes)
        EXPECT_EQ("", p.Header("Authorization"));

    // A realm without quotes is no challenge.
    realm = "zentarion";
    // The "unquoted" recorder challenges with unquoted values, which the probe does not take.
    EXPECT_FALSE(
        driver.probe_md5(Recorders::Address("unquoted"), sim("unquoted").http_port(), kUser, kPassword, realm, nonce));
    EXPECT_EQ("zentarion", realm);
}

// ---- whole uploads --------------------------------------------------------------

class DvrUploadTest : public RecorderTest {
protected:
    // Each test gets a fresh driver, so no state from an earlier upload carries over.
    void SetUp() override { driver_ = std::make_unique<ZentarionP3HttpCtrl>(kTimeoutMs); }
    void TearDown() override
    {
        // The driver is destroyed before the wait, and the recorders are torn down only after its
        // threads have ended within kGuardMs.
        driver_.reset();
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        RecorderTest::TearDown();
    }

    // Writes deterministic bytes into the temp dir and keeps them in content_ for the length and
    // MD5 checks; for example, byte 7 is (917 + 1) & 0xff = 150.
    std::string Firmware(std::size_t size, const std::string& name = "fw_p3.bin")
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 7) & 0xff);
        content_ = bytes;
        return files_.Write(name, bytes).string();
    }

    // Returns every result the driver reported, in order, for the key built from this address and
    // file.
    Results Upload(const std::string& addr, const std::string& file, const std::string& user = kUser)
    {
        RecordingCallback record;
        driver_->UpdateFirmware(Key(addr, file), addr, user, kPassword, record.Callback());
        return record.Results();
    }

    std::unique_ptr<ZentarionP3HttpCtrl> driver_;
    nktest::TempDir files_;
    // The bytes of the last Firmware call.
    std::string content_;
};

TEST_F(DvrUploadTest, UploadReachesTheRecorderWhole)
{
    // 300000 bytes give Content-Length 195 + 9 + 300000 = 300204.
    const std::string file = Firmware(300000);
    const std::size_t from = recorders().LogSize("p3");
    const std::size_t lines = recorders().Events("p3").size();
    // "0" is reported when the upload starts and "100" when it ends.
    EXPECT_EQ((Results{"0", "100"}), Upload(recorders().Addr("p3"), file));

    // The recorder's log may lag behind the driver's reports, so the test waits for the POST
    // before reading the log.
    ASSERT_TRUE(recorders().AwaitRequests("p3", "POST", kUploadPath, from, 1));
    const auto posts = recorders().Requests("p3", "POST", kUploadPath, from);
    ASSERT_EQ(1u, posts.size());
    // "ok" means the recorder accepted the Digest answer.
    EXPECT_EQ("ok", posts[0].auth);
    EXPECT_EQ(std::to_string(195 + 9 + content_.size()), posts[0].Header("Content-Length"));
    EXPECT_EQ(Recorders::Address("p3"), posts[0].Header("Host"));
    // The recorder logs a received firmware as one new event line; its length, MD5 and name prove
    // the body arrived whole and unchanged.
    const auto events = recorders().AwaitEvents("p3", lines + 1);
    ASSERT_GT(events.size(), lines);
    EXPECT_EQ("firmware ok len=" + std::to_string(content_.size()) + " md5=" + nksim::Md5Hex(content_) +
                  " name=fw_p3.bin",
              events.back());
}

TEST_F(DvrUploadTest, EveryUploadHasItsOwnClientNonce)
{
    const std::string file = Firmware(1000);
    const std::size_t from = recorders().LogSize("p3");
    ASSERT_EQ((Results{"0", "100"}), Upload(recorders().Addr("p3"), file));
    ASSERT_EQ((Results{"0", "100"}), Upload(recorders().Addr("p3"), file));
    ASSERT_TRUE(recorders().AwaitRequests("p3", "POST", kUploadPath, from, 2));
    const auto posts = recorders().Requests("p3", "POST", kUploadPath, from);
    ASSERT_EQ(2u, posts.size());
    const std::string first = Cnonce(posts[0].Header("Authorization"));
    const std::string second = Cnonce(posts[1].Header("Authorization"));
    // The driver's own client nonces must be 16 lowercase hex characters, and two uploads must not
    // share one.
    EXPECT_EQ(16u, first.size());
    EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789abcdef"));
    EXPECT_NE(first, second);
}

TEST_F(DvrUploadTest, RefusedBeforeAnythingIsSent)
{
    const std::string file = Firmware(1000);
    // The 0x01 byte makes UploadFileName return "", so this file cannot be named in the request.
    const std::string odd = files_.Write("odd\x01name.bin", "x").string();
    const std::size_t from = recorders().LogSize("p3");
    // A missing file, a user name with a quote and a file name with a control byte each give a
    // single "" report.
    EXPECT_EQ((Results{""}), Upload(recorders().Addr("p3"), files_.str() + "/missing.bin"));
    EXPECT_EQ((Results{""}), Upload(recorders().Addr("p3"), file, "ad\"min"));
    EXPECT_EQ((Results{""}), Upload(recorders().Addr("p3"), odd));
    // An unchanged log size means not even the challenge probe reached the recorder.
    EXPECT_EQ(from, recorders().LogSize("p3"));
}

TEST_F(DvrUploadTest, FailuresAfterTheStart)
{
    const std::string file = Firmware(20000);
    struct Case {
        const char* what;
        const char* recorder;
        const char* fault;
        int status;  // a scripted answer to the upload, 0: none
    };
    // Each way of failing reports "0" first and then "" once the upload is found to have failed.
    const Case cases[] = {
        {"wrong password", "p3", "wrong-credentials", 0}, {"refused", "p3", "refused", 0},
        {"answer 400 after the body", "p3", "", 400},     {"answer 302 after the body", "p3", "", 302},
        {"answer 307 after the body", "p3", "", 307},     {"fallback nonce unknown to the recorder", "plain", "", 0},
    };
    for (const auto& c : cases) {
        // An empty fault string means the recorder keeps its normal behaviour.
        if (*c.fault) {
            ASSERT_TRUE(sim(c.recorder).Set(c.fault)) << c.what;
        }
        // Status 0 means no scripted answer to the POST is queued.
        if (c.status) {
            nksim::Script script;
            script.method = "POST";
            script.target = kUploadPath;
            nksim::Reply reply;
            reply.status = c.status;
            script.replies = {reply};
            ASSERT_TRUE(sim(c.recorder).Next({script})) << c.what;
        }
        EXPECT_EQ((Results{"0", ""}), Upload(recorders().Addr(c.recorder), file)) << c.what;
        // Clears both the fault and any queued reply before the next case.
        ASSERT_TRUE(sim(c.recorder).Clear("all")) << c.what;
    }
    // A host name is no address to connect to.
    EXPECT_EQ((Results{"0", ""}), Upload("localhost:" + std::to_string(sim("p3").http_port()), file));
}

TEST_F(DvrUploadTest, SilenceAfterTheBodyStaysASuccess)
{
    const std::string file = Firmware(20000);
    // "stall" makes the recorder read the body without answering; the driver still reports "100",
    // and complete shows the whole body arrived.
    ASSERT_TRUE(sim("p3").Set("stall"));
    const std::size_t from = recorders().LogSize("p3");
    EXPECT_EQ((Results{"0", "100"}), Upload(recorders().Addr("p3"), file));
    ASSERT_TRUE(recorders().AwaitRequests("p3", "POST", kUploadPath, from, 1));
    const auto posts = recorders().Requests("p3", "POST", kUploadPath, from);
    ASSERT_EQ(1u, posts.size());
    EXPECT_TRUE(posts[0].complete);
}

// The connection that is never accepted and the device that stops reading
// end within the connect time-out (with the probe's own bounded wait).
TEST_F(DvrUploadTest, StalledConnectionsEndWithinTheTimeout)
{
    struct Case {
        const char* fault;
        std::size_t size;
    };
    // 24 << 20 = 25165824 bytes, so the driver is still writing when the recorder stops reading.
    const Case cases[] = {{"no-accept", 20000}, {"stop-reading", 24u << 20}};
    for (const auto& c : cases) {
        const std::string file = Firmware(c.size);
        ASSERT_TRUE(sim("p3").Set(c.fault)) << c.fault;
        // The fault holds until it is cleared: only the driver's own
        // time-outs can end the upload while the test waits.
        auto upload = std::async(std::launch::async, [&] { return Upload(recorders().Addr("p3"), file); });
        // The limit is 18000 ms, scaled; an upload still running then is reported as a failure,
        // but the test still clears the fault and collects its result.
        if (upload.wait_for(nktest::Scaled(std::chrono::milliseconds(4 * kTimeoutMs + 10000))) !=
            std::future_status::ready)
            ADD_FAILURE() << c.fault << ": the upload waits on for the recorder";
        ASSERT_TRUE(sim("p3").Clear("all")) << c.fault;  // lets a waiting upload end
        // Both stalls end the same way as the other failures after the start: "0", then "".
        EXPECT_EQ((Results{"0", ""}), upload.get()) << c.fault;
    }
}

TEST_F(DvrUploadTest, EmptyCallbackStillUploads)
{
    const std::string file = Firmware(5000);
    const std::size_t from = recorders().LogSize("p3");
    // With a null callback there is nothing to report to, but the upload must still reach the
    // recorder, authenticated.
    driver_->UpdateFirmware(Key(recorders().Addr("p3"), file), recorders().Addr("p3"), kUser, kPassword, nullptr);
    ASSERT_TRUE(recorders().AwaitRequests("p3", "POST", kUploadPath, from, 1));
    const auto posts = recorders().Requests("p3", "POST", kUploadPath, from);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ("ok", posts[0].auth);
}

// ---- the simulated recorder's pages ----------------------------------------------

class DvrRecorderPagesTest : public RecorderTest {};

// The status page (a target with a query) and the reboot page take Digest
// answers to the recorder's challenge; the status page walks its result list.
TEST_F(DvrRecorderPagesTest, DigestPagesAndResultList)
{
    CHttpHelper helper(kTimeoutMs);
    // The status page carries a query, so the target the recorder matches includes the query
    // string.
    const std::string status = recorders().Addr("p3") + "/cgi-bin/FW_Upgrade.cgi?cmd=fw_upgrade_status";
    const auto port = std::uint16_t(sim("p3").http_port());
    // Each status GET answers with the next entry of the list: "10" gives a result, "x" gives
    // "please wait" and "none" gives a bare state; the last entry, "40", keeps being answered, as
    // the fifth body shows.
    ASSERT_TRUE(recorders().SetOption("p3", "result", "10,x,none,40"));
    const char* const bodies[] = {"<result>10</result>", "please wait", "<state>", "<result>40</result>",
                                  "<result>40</result>"};
    for (const char* expected : bodies) {
        std::string headers, body;
        ASSERT_EQ(200, helper.get(status, port, kUser, kPassword, headers, body, CURLAUTH_DIGEST)) << expected;
        EXPECT_NE(std::string::npos, body.find(expected)) << body;
    }
    std::string headers, body;
    EXPECT_EQ(200, helper.get(recorders().Addr("p3") + "/cgi-bin/Reboot.cgi", port, kUser, kPassword, headers, body,
                              CURLAUTH_DIGEST));
    EXPECT_EQ("reboot", recorders().Events("p3").back());
    // A wrong password is refused with 401 even on a page that worked before.
    EXPECT_EQ(401, helper.get(status, port, kUser, "wrong", headers, body, CURLAUTH_DIGEST));
    // The login page's challenge, exactly.
    const std::size_t from = recorders().LogSize("p3");
    // With no credentials and no auth scheme, the helper stops at the challenge, and the headers
    // carry it exactly.
    EXPECT_EQ(401, helper.get(recorders().Addr("p3") + "/", port, "", "", headers, body, 0));
    EXPECT_NE(std::string::npos, headers.find(std::string("WWW-Authenticate: ") + kChallenge + "\r\n"));
    // Exactly one GET of "/" arrives: the unauthenticated request is not retried.
    EXPECT_EQ(1u, recorders().Requests("p3", "GET", "/", from).size());
}

}  // namespace

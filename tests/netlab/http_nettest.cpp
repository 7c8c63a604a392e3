// The echo personality over HTTP, driven by curl from the app namespace:
// authentication, uploads, keep-alive and raw capture, and the fault switches.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"

namespace {

// Registering the environment in a static initializer makes its namespace check run before any
// test.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

// Three simulated devices on the one /24 LAN: without authentication, with Basic and with Digest.
const char kPlain[] = "10.77.1.11";
const char kBasic[] = "10.77.1.12";
const char kDigest[] = "10.77.1.13";

// The same seed always gives the same bytes, which may include NUL, CR and LF, so a failure
// repeats with identical data.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng() & 0xff);
    return s;
}

class EchoHttp : public ::testing::Test {
protected:
    // Without netlab, lab_ stays null and SetUp skips each test. When Up fails, the lab is dropped
    // and up_error_ carries the reason into every test's failure.
    static void SetUpTestSuite()
    {
        std::string why;
        if (!netlab::Available(&why))
            return;
        lab_ = new netlab::Lab();
        lab_->AddLan("10.77.1.1/24");
        netlab::DeviceSpec plain("plain", 0, std::string(kPlain) + "/24");
        netlab::DeviceSpec basic("basic", 0, std::string(kBasic) + "/24");
        basic.sim.auth = nksim::AuthMode::Basic;
        basic.sim.password = "secret";
        netlab::DeviceSpec digest("digest", 0, std::string(kDigest) + "/24");
        digest.sim.auth = nksim::AuthMode::Digest;
        digest.sim.password = "secret";
        for (const auto& d : {plain, basic, digest})
            lab_->AddDevice(d);
        if (!lab_->Up(&up_error_))
            Down();
    }
    static void TearDownTestSuite() { Down(); }
    // Nulling lab_ after the delete makes the second call, from TearDownTestSuite after a failed
    // Up, harmless.
    static void Down()
    {
        delete lab_;
        lab_ = nullptr;
    }

    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        ASSERT_TRUE(lab_) << up_error_;
    }
    // Clearing every switch on all three devices keeps a fault or option set by one test from
    // reaching the next.
    void TearDown() override
    {
        if (!lab_)
            return;
        for (const char* d : {"plain", "basic", "digest"}) {
            EXPECT_TRUE(lab_->sim(d).Clear("all"));
        }
    }

    struct Result {
        int exit_code;
        int http;
        std::string body;
    };
    // curl in the app namespace; the last line of stdout is the status code.
    static Result Curl(std::vector<std::string> args)
    {
        // -sS hides progress but still prints errors, and -g turns off URL globbing so braces and
        // brackets in targets go out as written. -w appends a line feed and the status code, which
        // is parsed below.
        std::vector<std::string> argv = {"curl", "-sS", "-g", "--max-time", "20", "-w", "\n%{http_code}"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = lab_->RunInApp(argv, 30000);
        Result out{r.exit_code, 0, r.out};
        // The status is the text after the last line feed and the body is everything before it.
        // For example, "target: /x\n200" gives http 200 and body "target: /x". With no line feed,
        // http stays 0 and the body is the whole output.
        const size_t nl = r.out.rfind('\n');
        if (nl != std::string::npos) {
            out.http = std::atoi(r.out.c_str() + nl + 1);
            out.body = r.out.substr(0, nl);
        }
        return out;
    }

    static netlab::Lab* lab_;
    static std::string up_error_;
};

netlab::Lab* EchoHttp::lab_ = nullptr;
std::string EchoHttp::up_error_;

struct AuthCase {
    const char* name;
    const char* device;
    const char* address;
    std::vector<std::string> args;
    const char* target;
    int http;
    // One of "none", "ok", "fail", "anonymous" or "missing", compared with the device's log entry
    // for the request.
    const char* last_auth;  // as the device logged the last request
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class EchoAuth : public EchoHttp, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(EchoAuth, CurlGetsTheExpectedStatus)
{
    const auto& c = GetParam();
    // The URL is appended after the case's options. The device's last log entry must show the
    // authentication outcome and the exact target, and for a 200 the echo must name the target.
    const auto r = Curl([&] {
        auto a = c.args;
        a.push_back(std::string("http://") + c.address + c.target);
        return a;
    }());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.http, c.http) << r.body;
    const auto log = lab_->sim(c.device).Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().auth, c.last_auth);
    EXPECT_EQ(log.back().target, c.target);
    if (c.http == 200) {
        EXPECT_NE(r.body.find(std::string("target: ") + c.target + "\n"), std::string::npos) << r.body;
    }
}

// A raw JSON object in the query, with quotes, brackets and an escaped backslash. With -g, curl
// sends it without treating the brackets as a glob, and the device must log it byte for byte.
const char kRawQuery[] = "/cgi-bin/set?{\"a\":\"b\",\"c\":[1,2],\"d\":\"\\\\\"}";

INSTANTIATE_TEST_SUITE_P(
    Echo, EchoAuth,
    ::testing::Values(
        AuthCase{"NoAuthentication", "plain", kPlain, {}, "/x", 200, "none"},
        AuthCase{"BasicRight", "basic", kBasic, {"-u", "admin:secret"}, "/x", 200, "ok"},
        AuthCase{"BasicWrong", "basic", kBasic, {"-u", "admin:wrong"}, "/x", 401, "fail"},
        AuthCase{"BasicAnonymous", "basic", kBasic, {"-u", ":"}, "/x", 401, "anonymous"},
        AuthCase{"BasicMissing", "basic", kBasic, {}, "/x", 401, "missing"},
        AuthCase{"DigestRight", "digest", kDigest, {"--digest", "-u", "admin:secret"}, "/x", 200, "ok"},
        AuthCase{"DigestWrong", "digest", kDigest, {"--digest", "-u", "admin:wrong"}, "/x", 401, "fail"},
        AuthCase{"DigestRawJsonQuery", "digest", kDigest, {"--digest", "-u", "admin:secret"}, kRawQuery, 200, "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EchoHttp, MultipartPartsAreLoggedByteForByte)
{
    const std::string fw = RandomBytes(70000, 1);
    // cfg ends in CRLF and "--", which looks like the start of a boundary line, so the device must
    // match the full boundary to keep these bytes in the part.
    const std::string cfg = RandomBytes(300, 2) + "\r\n--";
    const std::string fw_path = lab_->folder() + "/fw.bin";
    const std::string cfg_path = lab_->folder() + "/cfg.dat";
    std::ofstream(fw_path, std::ios::binary) << fw;
    std::ofstream(cfg_path, std::ios::binary) << cfg;
    // -F sends multipart/form-data, and the device's log must split it into two parts with their
    // names, file names, types and bytes.
    const auto r = Curl({"-F", "firmware=@" + fw_path + ";type=application/octet-stream", "-F", "cfg=@" + cfg_path,
                         std::string("http://") + kPlain + "/upload"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.http, 200);
    const auto log = lab_->sim("plain").Log();
    ASSERT_FALSE(log.empty());
    const auto& parts = log.back().parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "firmware");
    EXPECT_EQ(parts[0].filename, "fw.bin");
    EXPECT_EQ(parts[0].type, "application/octet-stream");
    EXPECT_TRUE(parts[0].data == fw);
    EXPECT_EQ(parts[1].name, "cfg");
    EXPECT_EQ(parts[1].filename, "cfg.dat");
    EXPECT_TRUE(parts[1].data == cfg);
}

TEST_F(EchoHttp, OneMegabytePutArrivesWhole)
{
    // 1 << 20 is 1048576 bytes, the length the echo must report along with the MD5 of the body it
    // received.
    const std::string data = RandomBytes(1 << 20, 3);
    const std::string path = lab_->folder() + "/big.bin";
    std::ofstream(path, std::ios::binary) << data;
    // -T sends the file as a PUT, and --digest makes curl go through the Digest challenge before
    // the body is accepted.
    const auto r = Curl({"--digest", "-u", "admin:secret", "-T", path, std::string("http://") + kDigest + "/big"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.http, 200);
    EXPECT_NE(r.body.find("body-md5: " + nksim::Md5Hex(data) + "\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("body-length: 1048576\n"), std::string::npos) << r.body;
}

// Two hand-built requests written at once on one connection: both are
// answered on it and each is logged exactly as sent.
TEST_F(EchoHttp, KeepAliveAndRawCapture)
{
    // The header value has two leading spaces and one trailing space; the device must trim them,
    // as the last check shows.
    const std::string first = "GET /one?{\"k\":\"v\"} HTTP/1.1\r\nHost: x\r\nX-Odd:  spaced \r\n\r\n";
    // Content-Length 5 is all that tells the device where the second request ends.
    const std::string second = "POST /two HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    std::string received;
    {
        // The scope limits the namespace switch to the socket work; the checks below run after it
        // has ended.
        netlab::EnterAppNamespace in(*lab_);
        ASSERT_TRUE(netlab::RequireLabNamespace());
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // A ten-second receive timeout makes recv fail instead of hanging if the second answer
        // never comes.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(80);
        inet_pton(AF_INET, kPlain, &sa.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        const std::string both = first + second;
        // Both requests go out in a single send, so the device must split them on one connection.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ASSERT_EQ(send(fd, both.data(), both.size(), MSG_NOSIGNAL), ssize_t(both.size()));
        char buf[4096];
        // Reads until a "body-md5" line appears after "target: /two", that is, until the second
        // answer's echo has arrived, or until recv reports close, error or timeout.
        while (received.find("target: /two") == std::string::npos ||
               received.find("body-md5", received.find("target: /two")) == std::string::npos) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            received.append(buf, size_t(n));
        }
        close(fd);
    }
    EXPECT_NE(received.find("target: /one?{\"k\":\"v\"}"), std::string::npos) << received;
    EXPECT_NE(received.find("body-md5: " + nksim::Md5Hex("hello")), std::string::npos) << received;
    const auto log = lab_->sim("plain").Log();
    ASSERT_GE(log.size(), 2u);
    const auto& a = log[log.size() - 2];
    const auto& b = log.back();
    EXPECT_EQ(a.raw, first);
    EXPECT_EQ(b.raw, second);
    // Both log entries must carry the same connection, so the second request was read from the
    // first one's socket.
    EXPECT_EQ(a.conn, b.conn);
    EXPECT_EQ(b.open, 1);
    EXPECT_EQ(a.Header("X-Odd"), "spaced");
}

struct FaultCase {
    const char* name;
    const char* fault;
    const char* value;
    std::vector<std::string> args;
    int curl_exit;
    int http;  // 0: none
    // Also taken: a reset that reaches curl while it writes is a send error
    // (55), while it waits for the socket a receive error (56).
    int other_curl_exit = -2;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class EchoFault : public EchoHttp, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EchoFault, CurlResult)
{
    const auto& c = GetParam();
    ASSERT_TRUE(lab_->sim("plain").Set(c.fault, c.value));
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
        // The placeholder becomes the path of a 4 MiB file (4 << 20), written before curl runs.
        if (a == "{upload}") {  // a body large enough to be cut off midway
            a = lab_->folder() + "/upload.bin";
            std::ofstream(a, std::ios::binary) << RandomBytes(4 << 20, 4);
        }
    }
    args.push_back(std::string("http://") + kPlain + "/fault");
    const auto r = Curl(args);
    // An exit equal to the alternative code skips the exit check, but the status must match either
    // way.
    if (r.exit_code != c.other_curl_exit) {
        EXPECT_EQ(r.exit_code, c.curl_exit) << r.body;
    }
    EXPECT_EQ(r.http, c.http) << r.body;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, EchoFault,
    ::testing::Values(FaultCase{"Delay", "delay", "300", {}, 0, 200}, FaultCase{"Unauthorized", "401", "", {}, 0, 401},
                      FaultCase{"Stall", "stall", "", {"--max-time", "1"}, 28, 0},
                      FaultCase{"Refused", "refused", "", {}, 7, 0},
                      FaultCase{"CloseMidReply", "close-reply", "", {}, 56, 200},
                      FaultCase{"CloseMidRequestBody", "close-body", "", {"-T", "{upload}"}, 56, 100, 55},
                      FaultCase{"Truncated", "truncate", "", {}, 18, 200},
                      FaultCase{"MalformedStatusLine", "malformed", "status", {}, 1, 0},
                      FaultCase{"MalformedHeader", "malformed", "header", {}, 8, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EchoHttp, GateHoldsRequestsUntilReleased)
{
    auto& sim = lab_->sim("plain");
    ASSERT_TRUE(sim.Set("gate"));
    // Curl blocks, so it runs on another thread while the test watches the device.
    auto pending = std::async(std::launch::async, [] { return Curl({std::string("http://") + kPlain + "/held"}); });
    // The request is logged as received while its answer is held; after 200 ms curl must still be
    // waiting.
    ASSERT_EQ(sim.WaitFor(1, "http", "GET", "/held"), 1u);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_TRUE(sim.Clear("gate"));
    const auto r = pending.get();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.http, 200);
}

// A login's answer waits for "release" (or its delay); other requests pass.
TEST_F(EchoHttp, SlowLoginHoldsOnlyTheLoginsAnswer)
{
    auto& sim = lab_->sim("plain");
    // Marks targets matching /login* as logins, so slow-login holds their answers.
    ASSERT_TRUE(sim.Command("option login /login*"));
    ASSERT_TRUE(sim.Set("slow-login"));
    auto held = std::async(std::launch::async, [] { return Curl({std::string("http://") + kPlain + "/login?a"}); });
    ASSERT_EQ(sim.WaitFor(1, "held", "*", "/login?a"), 1u);
    const auto other = Curl({std::string("http://") + kPlain + "/status"});
    EXPECT_EQ(other.http, 200);
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    std::string reply;
    // A release pattern matching no held request replies "ok 0"; the login pattern frees the one
    // held login with "ok 1".
    ASSERT_TRUE(sim.Command("release /other*", &reply));
    EXPECT_EQ(reply, "ok 0");
    ASSERT_TRUE(sim.Command("release /login*", &reply));
    EXPECT_EQ(reply, "ok 1");
    EXPECT_EQ(held.get().http, 200);
    // "late" is the device's log entry for a held answer that has now been sent.
    EXPECT_EQ(sim.WaitFor(1, "late", "*", "/login?a"), 1u);

    // With a delay it is answered of itself.
    ASSERT_TRUE(sim.Set("slow-login", "100"));
    EXPECT_EQ(Curl({std::string("http://") + kPlain + "/login?b"}).http, 200);
    EXPECT_EQ(sim.WaitFor(1, "late", "*", "/login?b"), 1u);
    ASSERT_TRUE(sim.Command("option login"));
}

// A device that vanishes at a request: what came before is answered, the
// request itself never, and afterwards no connection is taken. The device
// never answers again, so the time-outs below end every wait however busy
// the machine is.
TEST_F(EchoHttp, VanishAtARequestLeavesItAndEverythingAfterUnanswered)
{
    auto& sim = lab_->sim("plain");
    // Only entries logged after this point are compared, so earlier tests' requests do not count.
    const size_t logged = sim.Log().size();
    ASSERT_TRUE(sim.Set("vanish", "/stage*"));
    const auto before = Curl({std::string("http://") + kPlain + "/before"});
    EXPECT_EQ(before.exit_code, 0);
    EXPECT_EQ(before.http, 200);
    // The request of the stage is read, then nothing comes back.
    const auto stage = Curl({"--max-time", "1", std::string("http://") + kPlain + "/stage-1"});
    EXPECT_EQ(stage.exit_code, 28) << stage.body;
    EXPECT_EQ(stage.http, 0);
    // Gone: the connection is never taken (curl's connect time-out).
    const auto after = Curl({"--connect-timeout", "1", std::string("http://") + kPlain + "/after"});
    EXPECT_EQ(after.exit_code, 28) << after.body;
    const auto log = sim.Log();
    std::vector<std::string> targets;
    for (size_t i = logged; i < log.size(); ++i)
        targets.push_back(log[i].target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/before", "/stage-1"}));
}

// A redirect to another device: curl drops the credentials unless trusted,
// and the landing device flags the ones that arrive.
TEST_F(EchoHttp, RedirectAndCredentialsOnTheLandingHost)
{
    // The Basic device redirects /start to the plain device's /landed, and the landing switch
    // makes the plain device record whether credentials arrived.
    ASSERT_TRUE(lab_->sim("basic").Set("redirect", std::string("http://") + kPlain + "/landed"));
    ASSERT_TRUE(lab_->sim("plain").Set("landing"));
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        const auto r = Curl(
            {trusted ? "--location-trusted" : "-L", "-u", "admin:secret", std::string("http://") + kBasic + "/start"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.http, 200);
        const auto log = lab_->sim("plain").Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().target, "/landed");
        EXPECT_EQ(log.back().landing_auth, trusted);
    }
}

}  // namespace

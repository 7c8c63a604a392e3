// What a device cannot make the HTTP helper do: hold more of a reply than its
// limit, stay in a transfer that has gone silent past the stall bound, or let
// an exception out of a library callback.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <thread>

#include "access/HttpHelper.h"
#include "tests/access/loopback_devices.h"
#include "tests/support/run_kind.h"

namespace {

using namespace httptest;
using Clock = std::chrono::steady_clock;

const char kSentinelHeaders[] = "sentinel-headers";
const char kSentinelBody[] = "sentinel-body";

// Instrumented builds keep freed blocks and shadow memory of their own.
const bool kInstrumented = nktest::Instrumented();
// How long a test waits for a transfer that should end: only one that does
// not end (or ends far later than it should) comes near it, on a busy
// machine too. Times the tree's time-out scale.
const auto kTransferWatchdog = std::chrono::seconds(20);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---------------------------------------------------------------------------
// Reply limit

// A helper that notes how many body bytes it took and, the first time the
// limit refuses a block, when that happened and the process's peak memory.
class RecordingHelper : public CHttpHelper {
public:
    using CHttpHelper::CHttpHelper;
    std::size_t taken = 0;
    bool refused = false;
    Clock::time_point refused_at;
    long peak_kib_at_refusal = 0;

protected:
    std::size_t on_body_data(const char* data, std::size_t size, std::size_t count) override
    {
        const std::size_t n = CHttpHelper::on_body_data(data, size, count);
        if (n == size * count) {
            taken += n;
        } else if (!refused) {
            refused = true;
            refused_at = Clock::now();
            peak_kib_at_refusal = PeakKib();
        }
        return n;
    }

public:
    static long StatusKib(const char* key)
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        const std::size_t n = std::strlen(key);
        while (std::getline(in, line))
            if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
                return std::atol(line.c_str() + n + 1);
        return -1;
    }
    // VmHWM is brought up to date lazily; the current size may be ahead of it.
    static long PeakKib() { return std::max(StatusKib("VmHWM"), StatusKib("VmRSS")); }
};

struct EndlessOutcome {
    int result = 0;
    bool threw = false;
    bool headers_untouched = false;
    bool body_untouched = false;
    std::size_t taken = 0;
    bool refused = false;
    double seconds_after_refusal = 0;
    double seconds_total = 0;
    long rss_before_kib = 0;
    long peak_kib = 0;
};

// Runs `get` in a child process, so that its memory figures are its own. A
// child still transferring after the watchdog is killed: the test fails.
EndlessOutcome GetInChild(const std::string& url, std::uint16_t port, std::size_t limit)
{
    int fds[2];
    EndlessOutcome o;
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return o;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        try {
            RecordingHelper helper(5000);
            if (limit)
                helper.set_reply_limit(limit);
            std::string headers = kSentinelHeaders, body = kSentinelBody;
            o.rss_before_kib = RecordingHelper::StatusKib("VmRSS");
            const auto start = Clock::now();
            o.result = helper.get(url, port, "", "", headers, body, 0);
            const auto end = Clock::now();
            o.peak_kib = std::max(helper.peak_kib_at_refusal, RecordingHelper::PeakKib());
            o.headers_untouched = headers == kSentinelHeaders;
            o.body_untouched = body == kSentinelBody;
            o.taken = helper.taken;
            o.refused = helper.refused;
            o.seconds_total = Seconds(end - start);
            if (helper.refused)
                o.seconds_after_refusal = Seconds(end - helper.refused_at);
        } catch (...) {
            o.threw = true;
        }
        const ssize_t written = write(fds[1], &o, sizeof o);
        _exit(written == ssize_t(sizeof o) ? 0 : 1);  // no exit handlers: the simulators belong to the parent
    }
    close(fds[1]);
    EXPECT_GT(pid, 0) << "fork";
    ssize_t got = 0;
    if (pid > 0) {
        pollfd ready{fds[0], POLLIN, 0};
        const auto watchdog = std::chrono::duration_cast<std::chrono::milliseconds>(nktest::Scaled(kTransferWatchdog));
        int polled = 0;
        while ((polled = poll(&ready, 1, static_cast<int>(watchdog.count()))) < 0 && errno == EINTR) {
        }
        if (polled == 0) {
            ADD_FAILURE() << "the transfer still running after " << watchdog.count() << " ms";
            kill(pid, SIGKILL);
        }
        while ((got = read(fds[0], &o, sizeof o)) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    EXPECT_EQ(got, ssize_t(sizeof o)) << "the child died or was killed";
    return o;
}

struct EndlessCase {
    const char* name;
    nksim::HeaderList headers;
    bool body_arrives;  // false: refused by its announced length alone
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessReply : public LoopbackTest, public ::testing::WithParamInterface<EndlessCase> {};

// A device that sends without end at full speed, under the default limit:
// the transfer ends (the child's watchdog), refused at the limit.
TEST_P(EndlessReply, EndsAtTheLimitWithinBoundedMemory)
{
    const EndlessCase& c = GetParam();
    const std::string path = devices().FreshPath("endless");
    nksim::Reply r = MakeReply(200, "", c.headers);
    r.end = nksim::Reply::End::Endless;
    ASSERT_TRUE(sim("plain").Next({MakeScript(path, {r})}));
    const std::size_t limit = CHttpHelper::kDefaultReplyLimit;

    const EndlessOutcome o = GetInChild(devices().Url("plain", path), devices().Port("plain"), 0);
    EXPECT_FALSE(o.threw);
    EXPECT_EQ(o.result, -1);
    EXPECT_TRUE(o.headers_untouched);
    EXPECT_TRUE(o.body_untouched);
    const long growth_kib = o.peak_kib - o.rss_before_kib;
    std::printf("taken %zu bytes, peak memory growth %ld KiB (limit %zu KiB), %.3f s in all\n", o.taken, growth_kib,
                limit / 1024, o.seconds_total);
    if (c.body_arrives) {
        EXPECT_TRUE(o.refused);
        EXPECT_LE(o.taken, limit);
        EXPECT_GT(o.taken, limit - (std::size_t(1) << 20)) << "refused long before the limit";
        std::printf("%.3f s from the refusal to the end\n", o.seconds_after_refusal);
    } else {
        EXPECT_EQ(o.taken, 0u);
    }
    // Instrumented builds keep freed blocks and shadow memory of their own.
    if (!kInstrumented) {
        EXPECT_LT(growth_kib, long(2 * limit / 1024));
    }
}

INSTANTIATE_TEST_SUITE_P(Http, EndlessReply,
                         ::testing::Values(EndlessCase{"UntilClose", {}, true},
                                           EndlessCase{
                                               "HugeContentLength", {{"Content-Length", "100000000000"}}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    std::size_t extra;  // bytes beyond the limit
    bool with_length;   // Content-Length given, else the body ends with the connection
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ReplyLimit : public LoopbackTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ReplyLimit, ExactlyTheLimitPassesOneByteMoreFails)
{
    const LimitCase& c = GetParam();
    const std::size_t limit = 300000;
    const std::string content = RandomBytes(limit + c.extra, 5);
    const std::string path = devices().FreshPath("limit");
    nksim::Reply r = MakeReply(200);
    if (c.with_length) {
        r.body = content;
    } else {
        r.stream = {{0, content}};
        r.end = nksim::Reply::End::Close;
    }
    ASSERT_TRUE(sim("plain").Next({MakeScript(path, {r})}));
    CHttpHelper helper(5000);
    helper.set_reply_limit(limit);
    std::string headers = kSentinelHeaders, body = kSentinelBody;
    const int status = helper.get(devices().Url("plain", path), devices().Port("plain"), "", "", headers, body, 0);
    if (c.extra == 0) {
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(body == content) << body.size() << " bytes";
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(headers, kSentinelHeaders);
        EXPECT_EQ(body, kSentinelBody);
    }
}

INSTANTIATE_TEST_SUITE_P(Http, ReplyLimit,
                         ::testing::Values(LimitCase{"ExactlyWithLength", 0, true},
                                           LimitCase{"ExactlyUntilClose", 0, false},
                                           LimitCase{"OneMoreWithLength", 1, true},
                                           LimitCase{"OneMoreUntilClose", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Exceptions inside callbacks

enum class Slot { None, Body, Header, Read };

class ThrowingHelper : public CHttpHelper {
public:
    using CHttpHelper::CHttpHelper;
    Slot throw_in = Slot::None;

protected:
    std::size_t on_body_data(const char* data, std::size_t size, std::size_t count) override
    {
        if (throw_in == Slot::Body)
            throw std::bad_alloc();
        return CHttpHelper::on_body_data(data, size, count);
    }
    std::size_t on_header_data(const char* data, std::size_t size, std::size_t count) override
    {
        if (throw_in == Slot::Header)
            throw std::bad_alloc();
        return CHttpHelper::on_header_data(data, size, count);
    }
    std::size_t on_read_data(char* buffer, std::size_t size, std::size_t count) override
    {
        if (throw_in == Slot::Read)
            throw std::bad_alloc();
        return CHttpHelper::on_read_data(buffer, size, count);
    }
};

struct ThrowCase {
    const char* name;
    Slot slot;
    bool upload;  // put, else get
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class ThrowingCallback : public LoopbackTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowingCallback, FailsTheCallAndLeavesTheHelperUsable)
{
    const ThrowCase& c = GetParam();
    ThrowingHelper helper(5000);
    auto call = [&](std::string& headers, std::string& body) {
        const std::string url = devices().Url("plain", devices().FreshPath("throw"));
        const std::uint16_t port = devices().Port("plain");
        return c.upload ? helper.put(url, port, "", "", RandomBytes(100000, 9), headers, body, 0)
                        : helper.get(url, port, "", "", headers, body, 0);
    };
    helper.throw_in = c.slot;
    std::string headers = kSentinelHeaders, body = kSentinelBody;
    int status = 0;
    EXPECT_NO_THROW(status = call(headers, body));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(headers, kSentinelHeaders);
    EXPECT_EQ(body, kSentinelBody);

    helper.throw_in = Slot::None;
    EXPECT_EQ(call(headers, body), 200);
}

INSTANTIATE_TEST_SUITE_P(Http, ThrowingCallback,
                         ::testing::Values(ThrowCase{"Body", Slot::Body, false},
                                           ThrowCase{"Header", Slot::Header, false},
                                           ThrowCase{"Read", Slot::Read, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Stall bound: a transfer silent for its time-out ends, never before the
// time-out, however much moved before the silence.

// Counts the reply body bytes that arrived.
class CountingHelper : public CHttpHelper {
public:
    using CHttpHelper::CHttpHelper;
    std::size_t received = 0;

protected:
    std::size_t on_body_data(const char* data, std::size_t size, std::size_t count) override
    {
        const std::size_t n = CHttpHelper::on_body_data(data, size, count);
        received += n;
        return n;
    }
};

struct StallCase {
    const char* name;
    // Makes the device go silent at the case's point for requests of `path`.
    std::function<void(Devices&, const std::string& path)> prepare;
    // The call that meets the silence.
    std::function<int(CountingHelper&, Devices&, const std::string& path)> call;
    // Checks that the silence came where the case says.
    std::function<void(const CountingHelper&, Devices&, const std::string& path)> check;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

const std::size_t kReplyBeforeSilence = 100 * 1024;

const std::string& UploadContent()
{
    static const std::string content = RandomBytes(1 << 20, 13);
    return content;
}

void Stall(Devices& d, const std::string&) { EXPECT_TRUE(d.Get("plain").Set("stall")); }

int Get(CountingHelper& helper, Devices& d, const std::string& path)
{
    std::string headers, body;
    return helper.get(d.Url("plain", path), d.Port("plain"), "", "", headers, body, 0);
}

void UploadArrivedWhole(const CountingHelper&, Devices& d, const std::string& path)
{
    // The device notes the request when the connection ends, which may be
    // just after the helper gave up on it.
    auto log = EntriesFor(d.Get("plain"), path);
    const auto deadline = Clock::now() + nktest::Scaled(std::chrono::seconds(5));
    while (log.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = EntriesFor(d.Get("plain"), path);
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].complete);
    EXPECT_GE(log[0].body_len, UploadContent().size());
}

const StallCase kStallCases[] = {
    {"SilentFromTheStart", Stall, Get,
     [](const CountingHelper& helper, Devices&, const std::string&) { EXPECT_EQ(helper.received, 0u); }},
    {"SilentAfterPartOfTheReply",
     [](Devices& d, const std::string& path) {
         nksim::Reply r = MakeReply(200, "", {{"Content-Length", std::to_string(10 * kReplyBeforeSilence)}});
         r.stream = {{0, RandomBytes(kReplyBeforeSilence, 17)}};
         r.end = nksim::Reply::End::Silence;
         EXPECT_TRUE(d.Get("plain").Next({MakeScript(path, {r})}));
     },
     Get,
     [](const CountingHelper& helper, Devices&, const std::string&) {
         EXPECT_EQ(helper.received, kReplyBeforeSilence);
     }},
    {"SilentAfterTheWholePut", Stall,
     [](CountingHelper& helper, Devices& d, const std::string& path) {
         std::string headers, body;
         return helper.put(d.Url("plain", path), d.Port("plain"), "", "", UploadContent(), headers, body, 0);
     },
     UploadArrivedWhole},
    {"SilentAfterTheWholeForm",
     [](Devices& d, const std::string& path) {
         Stall(d, path);
         d.folder().Write("stall-form.bin", UploadContent());
     },
     [](CountingHelper& helper, Devices& d, const std::string& path) {
         std::string headers, body;
         return helper.post_form(d.Url("plain", path), d.Port("plain"), "", "", "firmware",
                                 (d.folder().path() / "stall-form.bin").string(), headers, body, 0);
     },
     UploadArrivedWhole},
    // The challenge is answered, then the authenticated request hears only
    // the head of its reply.
    {"SilentInsideADigestExchange",
     [](Devices& d, const std::string& path) {
         nksim::Reply r = MakeReply(200, "", {{"Content-Length", "1000"}});
         r.end = nksim::Reply::End::Silence;
         EXPECT_TRUE(d.Get("digest").Next({MakeScript(path, {r})}));
     },
     [](CountingHelper& helper, Devices& d, const std::string& path) {
         std::string headers, body;
         return helper.get(d.Url("digest", path), d.Port("digest"), kUser, kPassword, headers, body, CURLAUTH_DIGEST);
     },
     [](const CountingHelper&, Devices& d, const std::string& path) {
         const auto log = EntriesFor(d.Get("digest"), path);
         ASSERT_EQ(log.size(), 2u);
         EXPECT_EQ(log[0].auth, "missing");
         EXPECT_EQ(log[1].auth, "ok");
     }},
    // The hand-built Digest request fetches its challenge with a library
    // transfer, which the device never answers.
    {"SilentChallengeOfAHandBuiltDigest", Stall,
     [](CountingHelper& helper, Devices& d, const std::string& path) {
         return helper.send_digest_request("GET", d.Url("plain", path), d.Port("plain"), kUser, kPassword, "");
     },
     [](const CountingHelper&, Devices& d, const std::string& path) {
         EXPECT_FALSE(EntriesFor(d.Get("plain"), "/").empty());
         EXPECT_TRUE(EntriesFor(d.Get("plain"), path).empty());
     }},
};

class StallBound : public LoopbackTest, public ::testing::WithParamInterface<std::tuple<std::int32_t, StallCase>> {};

// The call runs beside the test, which waits for it: a transfer that does
// not end on its silence is aborted after the watchdog and fails the test.
TEST_P(StallBound, EndsOnTheSilenceAfterTheTimeOut)
{
    const std::int32_t timeout_ms = std::get<0>(GetParam());
    const StallCase& c = std::get<1>(GetParam());
    CountingHelper helper(timeout_ms);
    const std::string path = devices().FreshPath("stall");
    devices().Port("plain");  // both devices running before the clock starts
    devices().Port("digest");
    c.prepare(devices(), path);
    const auto bound = std::chrono::milliseconds(timeout_ms);
    const auto start = Clock::now();
    auto call = std::async(std::launch::async, [&] {
        const int result = c.call(helper, devices(), path);
        return std::make_pair(result, Clock::now() - start);
    });
    const auto watchdog = bound + nktest::Scaled(kTransferWatchdog);
    if (call.wait_for(watchdog) != std::future_status::ready) {
        ADD_FAILURE() << "still transferring " << Seconds(watchdog) << " s after the silence began";
        helper.abort();
    }
    const auto [result, elapsed] = call.get();
    EXPECT_EQ(result, -1);
    // Never before the time-out: a busy machine only makes it later.
    EXPECT_GE(elapsed, bound) << Seconds(elapsed) << " s";
    std::printf("ended %.3f s after a time-out of %.3f s\n", Seconds(elapsed), Seconds(bound));
    c.check(helper, devices(), path);
}

INSTANTIATE_TEST_SUITE_P(Http, StallBound,
                         ::testing::Combine(::testing::Values(1000, 2000), ::testing::ValuesIn(kStallCases)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::to_string(std::get<0>(info.param)) + "ms";
                         });

// A longer silence bound lets a device think before it answers; connecting
// keeps the time-out the helper was made with.
class LongerStallBound : public LoopbackTest {};

TEST_F(LongerStallBound, ASlowAnswerArrives)
{
    ASSERT_TRUE(sim("plain").Set("delay", "2500"));
    CountingHelper helper(1000);
    helper.set_stall_timeout(10 * 60 * 1000);
    std::string headers, body;
    const std::string path = devices().FreshPath("slow");
    EXPECT_EQ(helper.put(devices().Url("plain", path), devices().Port("plain"), "", "", "image", headers, body, 0),
              200);
    EXPECT_NE(body.find("target: " + path), std::string::npos) << body;
}

// No clock: were the connect bound the silence bound, this would wait ten
// minutes and fail on the test's time-out.
TEST_F(LongerStallBound, ConnectingKeepsTheTimeOut)
{
    ASSERT_TRUE(sim("plain").Set("no-accept"));
    CountingHelper helper(1000);
    helper.set_stall_timeout(10 * 60 * 1000);
    std::string headers, body;
    EXPECT_EQ(helper.get(devices().Url("plain", "/"), devices().Port("plain"), "", "", headers, body, 0), -1);
}

// Bytes that keep coming, each gap shorter than the bound, never trip it,
// however long the whole reply takes. The gaps are a quarter of the silence
// bound, so a busy machine that delays a part does not make a silence.
const std::int32_t kTrickleStallMs = 2000;

class Trickle : public LoopbackTest {
protected:
    // Six parts, 500 ms apart (three seconds in all, longer than the silence
    // bound), then a close: arms the reply at a fresh path of the plain
    // device and gives the path and the whole body.
    std::string ArmTrickle(std::string& expected)
    {
        const std::string path = devices().FreshPath("trickle");
        nksim::Reply r = MakeReply(200);
        expected.clear();
        for (int i = 0; i < 6; ++i) {
            r.stream.emplace_back(500, "part" + std::to_string(i));
            expected += "part" + std::to_string(i);
        }
        r.end = nksim::Reply::End::Close;
        EXPECT_TRUE(sim("plain").Next({MakeScript(path, {r})}));
        return path;
    }
};

TEST_F(Trickle, SteadyBytesOutliveTheStallBound)
{
    std::string expected;
    const std::string path = ArmTrickle(expected);
    CHttpHelper helper(kTrickleStallMs);
    std::string headers, body;
    EXPECT_EQ(helper.get(devices().Url("plain", path), devices().Port("plain"), "", "", headers, body, 0), 200);
    EXPECT_EQ(body, expected);
}

// The overall limit ends a trickling answer to a read or a command, never the
// one to an upload, which silence alone bounds.
TEST_F(Trickle, OverallLimitHoldsForAllButAnUpload)
{
    for (const auto kind : {nk::HttpRequestKind::Read, nk::HttpRequestKind::Command, nk::HttpRequestKind::Upload}) {
        SCOPED_TRACE(int(kind));
        std::string expected;
        const std::string path = ArmTrickle(expected);
        CHttpHelper helper(kTrickleStallMs);
        helper.set_transfer_timeout(1500);
        std::string headers, body = kSentinelBody;
        const int status = helper.put(devices().Url("plain", path), devices().Port("plain"), "", "", "file bytes",
                                      headers, body, 0, kind);
        if (kind == nk::HttpRequestKind::Upload) {
            EXPECT_EQ(status, 200);
            EXPECT_EQ(body, expected);
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(body, kSentinelBody);
        }
    }
}

}  // namespace

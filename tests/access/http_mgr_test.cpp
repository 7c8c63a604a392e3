// The job manager against simulated devices on loopback, with the test's own
// thread as the user-interface thread (it pumps the queue poster, and with it
// the manager's window): bounded slots and the order of waiting jobs, keys,
// the requests the start table sends, refused jobs, jobs that end badly,
// streams, the Afreey export's file name and the synchronous road.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "access/HttpMgr.h"
#include "tests/access/loopback_devices.h"
#include "tests/support/queue_poster.h"
#include "tests/support/run_kind.h"

namespace {

using namespace httptest;
using namespace std::chrono_literals;

// Long enough never to end a job in these tests: where a job must end, the
// device ends it.
const std::int32_t kLongMs = 10 * 60 * 1000;

const char kRebootPath[] = "/PSIA/System/reboot";
const char kCgiRebootPath[] = "/cgi-bin/Reboot.cgi";
const char kEventsPath[] = "/PSIA/Custom/Zentarion/events";
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";

std::string Mac(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:00:00:00:%02X:%02X", (i >> 8) & 0xff, i & 0xff);
    return text;
}

// A manager that also records what its workers report. Each record is made
// after the manager handled the report, so once a test has seen it, the
// message of that report is queued. The records are notified under their
// lock: once a test has seen one, its worker touches nothing of this object
// any more.
class RecordingMgr : public CHttpMgr {
public:
    using CHttpMgr::CHttpMgr;

    struct Done {
        int status = 0;
        std::string headers;
        std::string body;
    };

    void done_callback(const std::string& key, int status, const std::string& headers, const std::string& body) override
    {
        CHttpMgr::done_callback(key, status, headers, body);
        std::lock_guard<std::mutex> lock(lock_);
        done_[key].push_back({status, headers, body});
        changed_.notify_all();
    }
    std::int32_t data_callback(const std::string& key, const char* data, std::int32_t count) override
    {
        const std::int32_t taken = CHttpMgr::data_callback(key, data, count);
        std::lock_guard<std::mutex> lock(lock_);
        ++chunks_[key];
        changed_.notify_all();
        return taken;
    }

    // The ends `key` reported, once there are at least `count` (bounded).
    std::vector<Done> WaitDone(const std::string& key, std::size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait_for(lock, nktest::Scaled(30s), [&] { return done_[key].size() >= count; });
        return done_[key];
    }
    std::vector<Done> DoneOf(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(lock_);
        return done_[key];
    }
    // Waits (bounded) until `count` ends were reported, whatever their keys.
    bool WaitEnds(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, nktest::Scaled(30s), [&] {
            std::size_t ends = 0;
            for (const auto& d : done_)
                ends += d.second.size();
            return ends >= count;
        });
    }
    bool WaitChunks(const std::string& key, std::size_t count)
    {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, nktest::Scaled(30s), [&] { return chunks_[key] >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Done>> done_;
    std::map<std::string, std::size_t> chunks_;
};

// The devices' logs last as long as the test program; each test looks only
// at the requests that arrived after it began.
class JobManager : public LoopbackTest {
protected:
    void SetUp() override
    {
        for (const char* device : {"plain", "basic", "digest"})
            base_[device] = sim(device).Log().size();
    }
    // Messages still queued hold the window they were posted to, which holds
    // the poster: run them (a window gone by now drops them).
    void TearDown() override
    {
        poster_->RunPending();
        LoopbackTest::TearDown();
    }
    // Connections the device holds open now (earlier tests may leave some
    // that it has not seen closing yet).
    static int OpenConnections(const std::string& device)
    {
        std::string reply;
        if (!sim(device).Command("stats", &reply))
            return -1;
        const std::size_t at = reply.find("open=");
        return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + 5);
    }

    static int Add(CHttpMgr& mgr, const std::string& name, const std::string& device, std::int32_t category,
                   std::int32_t command, const std::string& content = "", std::int32_t timeoutMs = kLongMs,
                   std::int32_t option = 0)
    {
        return mgr.AddRequest(name, devices().Address(device), devices().Port(device), kUser, kPassword, category,
                              command, content, option, timeoutMs);
    }
    static std::string Key(const std::string& name, std::int32_t command) { return nk::MakeJobKey(name, command); }
    // This test's requests of `path` to `device`.
    std::vector<netlab::LogEntry> Entries(const std::string& device, const std::string& path)
    {
        auto log = sim(device).Log();
        std::vector<netlab::LogEntry> out;
        for (std::size_t i = base_[device]; i < log.size(); ++i)
            if (log[i].kind == "http" && log[i].target == path)
                out.push_back(std::move(log[i]));
        return out;
    }
    // The same, once there are `count` (bounded wait).
    std::vector<netlab::LogEntry> Requests(const std::string& device, const std::string& path, std::size_t count)
    {
        sim(device).WaitFor(Earlier(device, path) + count, "http", "*", path);
        return Entries(device, path);
    }
    // True when no request of `path` beyond `count` arrives for a while.
    bool StaysAt(const std::string& device, const std::string& path, std::size_t count)
    {
        const std::size_t earlier = Earlier(device, path);
        return sim(device).WaitFor(earlier + count + 1, "http", "*", path, 300) == earlier + count;
    }
    std::size_t Earlier(const std::string& device, const std::string& path)
    {
        const auto log = sim(device).Log();
        std::size_t n = 0;
        for (std::size_t i = 0; i < base_[device] && i < log.size(); ++i)
            n += log[i].kind == "http" && log[i].target == path;
        return n;
    }

    std::map<std::string, std::size_t> base_;

    nktest::ScopedQueuePoster poster_;
};

nksim::Reply HeldBodyReply(const std::string& body)
{
    nksim::Reply r = MakeReply(200, "", {{"Content-Length", std::to_string(body.size())}});
    r.stream = {{-1, body}};
    return r;
}

nksim::Reply StreamReply(std::vector<std::string> parts, nksim::Reply::End end)
{
    nksim::Reply r = MakeReply(200);
    for (auto& p : parts)
        r.stream.emplace_back(-1, std::move(p));
    r.end = end;
    return r;
}

// ---------------------------------------------------------------------------
// Slots: N jobs run, the rest wait and start in order, each only once the
// message of an ended job was handled on the user-interface thread.

struct SlotCase {
    const char* name;
    std::int32_t slots;
    std::int32_t command;      // of every job
    const char* running_path;  // category 0 page of the command
    const char* waiting_path;  // category 1 page of the command
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class Slots : public JobManager, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(Slots, ExtraJobsWaitAndStartInOrder)
{
    const SlotCase& c = GetParam();
    const bool stream = c.command == CGICMD_UPDATEFIRMWAREPROGRESS;
    RecordingMgr mgr(c.slots, nullptr);
    auto& busy = sim("plain");
    const int openBefore = OpenConnections("plain");
    ASSERT_GE(openBefore, 0);
    ASSERT_TRUE(busy.Set("gate"));
    // Each running job ends when the test writes the last bytes of its reply.
    std::vector<nksim::Reply> held(std::size_t(c.slots),
                                   stream ? StreamReply({"part"}, nksim::Reply::End::Close) : HeldBodyReply("done"));
    ASSERT_TRUE(busy.Next({MakeScript(c.running_path, held)}));
    if (stream) {  // the waiting streams end at once
        ASSERT_TRUE(sim("basic").Next({MakeScript(c.running_path, {StreamReply({}, nksim::Reply::End::Close)}),
                                       MakeScript(c.waiting_path, {StreamReply({}, nksim::Reply::End::Close)})}));
    }

    for (int i = 0; i < c.slots; ++i)
        ASSERT_EQ(Add(mgr, Mac(i), "plain", CATEGORY_EMPTY, c.command), 0) << i;
    const std::string first = Mac(1000), second = Mac(1001);
    ASSERT_EQ(Add(mgr, first, "basic", CATEGORY_EMPTY, c.command), 0);
    ASSERT_EQ(Add(mgr, second, "basic", CATEGORY_IPCAM, c.command), 0);

    const auto running = Requests("plain", c.running_path, std::size_t(c.slots));
    ASSERT_EQ(running.size(), std::size_t(c.slots));
    for (const auto& e : running)
        EXPECT_LE(e.open, openBefore + c.slots);
    EXPECT_TRUE(StaysAt("plain", c.running_path, std::size_t(c.slots)));
    EXPECT_EQ(sim("basic").Log().size(), base_["basic"]) << "a job started beyond the slots";

    // One running job ends; its slot goes to the oldest waiting job only
    // when the manager's window has handled the end.
    ASSERT_TRUE(busy.Clear("gate"));
    ASSERT_TRUE(busy.Step());
    ASSERT_TRUE(mgr.WaitEnds(1));
    EXPECT_TRUE(StaysAt("basic", c.running_path, 0)) << "started before the end was handled";
    poster_->RunPending();
    ASSERT_EQ(Requests("basic", c.running_path, 1).size(), 1u) << "the oldest waiting job did not start";
    EXPECT_TRUE(StaysAt("basic", c.waiting_path, 0)) << "two jobs started in one freed slot";

    ASSERT_TRUE(busy.Step());
    poster_->PumpUntil([&] { return !mgr.DoneOf(Key(second, c.command)).empty(); });
    EXPECT_EQ(Requests("basic", c.waiting_path, 1).size(), 1u);

    // The rest end; every end is handled.
    for (int i = 2; i < c.slots; ++i)
        ASSERT_TRUE(busy.Step()) << i;
    poster_->PumpUntil([&] {
        for (int i = 0; i < c.slots; ++i)
            if (mgr.DoneOf(Key(Mac(i), c.command)).empty())
                return false;
        return !mgr.DoneOf(Key(first, c.command)).empty();
    });
    for (int i = 0; i < c.slots; ++i) {
        const auto done = mgr.DoneOf(Key(Mac(i), c.command));
        ASSERT_EQ(done.size(), 1u) << i;
        EXPECT_EQ(done[0].status, stream ? -1 : 200) << i;
    }
    poster_->RunPending();
}

INSTANTIATE_TEST_SUITE_P(Jobs, Slots,
                         ::testing::Values(SlotCase{"ElevenJobsOnTenSlots", 10, CGICMD_REBOOT, kRebootPath,
                                                    kCgiRebootPath},
                                           SlotCase{"TwentyOneStreamsOnTwenty", 20, CGICMD_UPDATEFIRMWAREPROGRESS,
                                                    kEventsPath, kStatusPath}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Keys

TEST_F(JobManager, KeyRefusedWhileWaitingOrRunningAcceptedOnceTakenAndStopped)
{
    RecordingMgr mgr(1, nullptr);
    ASSERT_TRUE(sim("plain").Set("gate"));
    const std::string a = Mac(1), b = Mac(2);
    ASSERT_EQ(Add(mgr, a, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_EQ(Requests("plain", kRebootPath, 1).size(), 1u);
    EXPECT_EQ(Add(mgr, a, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), -1) << "running";
    ASSERT_EQ(Add(mgr, b, "basic", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    EXPECT_EQ(Add(mgr, b, "basic", CATEGORY_EMPTY, CGICMD_REBOOT), -1) << "waiting";
    EXPECT_EQ(Add(mgr, b, "basic", CATEGORY_IPCAM, CGICMD_REBOOT), -1) << "the key ignores the category";
    ASSERT_EQ(Add(mgr, a, "basic", CATEGORY_EMPTY, CGICMD_FACTORYRESET), 0) << "another command is another key";

    ASSERT_TRUE(sim("plain").Clear("gate"));
    ASSERT_EQ(mgr.WaitDone(Key(a, CGICMD_REBOOT)).size(), 1u);
    EXPECT_EQ(Add(mgr, a, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), -1) << "ended, not yet taken";
    ASSERT_TRUE(poster_->PumpUntil([&] { return !mgr.DoneOf(Key(b, CGICMD_REBOOT)).empty(); }));
    EXPECT_EQ(Add(mgr, a, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0) << "taken and stopped";
    ASSERT_TRUE(poster_->PumpUntil([&] {
        return mgr.DoneOf(Key(a, CGICMD_REBOOT)).size() == 2 && !mgr.DoneOf(Key(a, CGICMD_FACTORYRESET)).empty();
    }));
    poster_->RunPending();
}

// A key left over from a job that was stopped after it ended must not take a
// later job of that key while it runs.
TEST_F(JobManager, StaleKeyDoesNotTakeARunningJob)
{
    RecordingMgr mgr(2, nullptr);
    const std::string name = Mac(7);
    const std::string key = Key(name, CGICMD_UPDATEFIRMWAREPROGRESS);
    ASSERT_TRUE(sim("plain").Next({MakeScript(kEventsPath, {StreamReply({}, nksim::Reply::End::Close),
                                                            StreamReply({"x"}, nksim::Reply::End::Silence)})}));
    ASSERT_EQ(Add(mgr, name, "plain", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWAREPROGRESS), 0);
    ASSERT_EQ(mgr.WaitDone(key).size(), 1u);  // the stream ended; its message waits
    mgr.Stop(key);                            // the user stops the trace meanwhile
    ASSERT_EQ(Add(mgr, name, "plain", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWAREPROGRESS), 0);
    ASSERT_EQ(Requests("plain", kEventsPath, 2).size(), 2u);

    poster_->RunPending();  // the old message: nothing to take
    HttpTask task;
    EXPECT_EQ(mgr.GetTask(task), -1);
    // The new stream still holds its job: its chunk is taken and its key is
    // still known.
    ASSERT_TRUE(sim("plain").Step());
    ASSERT_TRUE(mgr.WaitChunks(key, 1));
    HttpDataNotify notify;
    ASSERT_EQ(mgr.GetNotify(notify), 0);
    EXPECT_EQ(notify.data, "x");
    EXPECT_EQ(Add(mgr, name, "plain", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWAREPROGRESS), -1);
    mgr.Stop(key);
    poster_->RunPending();
}

// ---------------------------------------------------------------------------
// What is sent

class RebootStart : public JobManager, public ::testing::WithParamInterface<bool> {};

// Category 0 offers any scheme, but its uploads go with Basic, sent at once:
// the device sees one PUT, already authorised.
TEST_P(RebootStart, PutWithPreemptiveBasic)
{
    const bool waiting = GetParam();
    RecordingMgr mgr(1, nullptr);
    const std::string blocker = Mac(1), name = Mac(2);
    if (waiting) {
        ASSERT_TRUE(sim("plain").Set("gate"));
        ASSERT_EQ(Add(mgr, blocker, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
        ASSERT_EQ(Requests("plain", kRebootPath, 1).size(), 1u);
    }
    ASSERT_EQ(Add(mgr, name, "basic", CATEGORY_EMPTY, CGICMD_REBOOT, "<reboot/>"), 0);
    if (waiting) {
        EXPECT_TRUE(StaysAt("basic", kRebootPath, 0));
        ASSERT_TRUE(sim("plain").Clear("gate"));
    }
    ASSERT_TRUE(poster_->PumpUntil([&] { return !mgr.DoneOf(Key(name, CGICMD_REBOOT)).empty(); }));
    EXPECT_EQ(mgr.DoneOf(Key(name, CGICMD_REBOOT))[0].status, 200);
    const auto log = Entries("basic", kRebootPath);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].Header("Authorization").rfind("Basic ", 0), 0u) << log[0].Header("Authorization");
    EXPECT_EQ(log[0].auth, "ok");
    EXPECT_EQ(log[0].body, "<reboot/>");
    poster_->RunPending();
}

INSTANTIATE_TEST_SUITE_P(Jobs, RebootStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "StartedLater" : "StartedAtOnce"; });

// A firmware bundle travels as one shared text: the job holds the caller's
// bytes themselves, never a copy of them.
TEST_F(JobManager, BundleIsSharedNotCopied)
{
    RecordingMgr mgr(1, nullptr);
    const auto bundle = std::make_shared<const std::string>(RandomBytes(200000, 21));
    const std::string name = Mac(1);
    ASSERT_EQ(mgr.AddRequest(name, devices().Address("plain"), devices().Port("plain"), "", "", CATEGORY_EMPTY,
                             CGICMD_UPDATEFIRMWARE, bundle, 0, kLongMs),
              0);
    ASSERT_EQ(mgr.WaitDone(Key(name, CGICMD_UPDATEFIRMWARE)).size(), 1u);
    HttpTask task;
    ASSERT_EQ(mgr.GetTask(task), 0);
    EXPECT_EQ(task.content.get(), bundle.get());
    EXPECT_EQ(task.status, 200);
    mgr.Stop(Key(name, CGICMD_UPDATEFIRMWARE));
    const auto log = Entries("plain", "/PSIA/System/updateFirmware");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_TRUE(log[0].body == *bundle);
}

// ---------------------------------------------------------------------------
// Jobs refused before anything is sent: they neither hold a slot nor a key.

struct RefusedCase {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    std::int32_t option = 0;
    bool port_zero = false;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public JobManager, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NothingSentNothingHeld)
{
    const RefusedCase& c = GetParam();
    RecordingMgr mgr(1, nullptr);
    auto& device = sim("plain");
    const std::size_t before = device.Log().size();
    const std::uint16_t port = c.port_zero ? 0 : devices().Port("plain");
    EXPECT_EQ(mgr.AddRequest(Mac(1), devices().Address("plain"), port, kUser, kPassword, c.category, c.command, "x",
                             c.option, kLongMs),
              -1);
    EXPECT_EQ(device.WaitFor(before + 1, "*", "*", "*", 300), before) << "a request was sent";
    EXPECT_EQ(poster_->RunPending(), 0u);
    // The only slot is free: a good job starts at once.
    const std::string name = Mac(2);
    ASSERT_EQ(Add(mgr, name, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_EQ(mgr.WaitDone(Key(name, CGICMD_REBOOT)).size(), 1u);
    poster_->RunPending();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, Refused, ::testing::Values(
    RefusedCase{"ICatchUpload", CATEGORY_ICATCHDVR, CGICMD_UPDATEFIRMWARE},
    RefusedCase{"QueuedSetParameter", CATEGORY_IPCAM, CGICMD_SETPARAMETER},
    RefusedCase{"AfreeyProgress", CATEGORY_AFREEYIPCAM, CGICMD_UPDATEFIRMWAREPROGRESS},
    RefusedCase{"DynaColorVideoInput", CATEGORY_DYNACOLORIPCAM, CGICMD_GETVIDEOINPUT},
    RefusedCase{"Column11", CATEGORY_DVR, 11},
    RefusedCase{"EmptyCellCategory0", CATEGORY_EMPTY, CGICMD_FWUPGRADEINFO},
    RefusedCase{"EmptyCellOnvifQuery", CATEGORY_ONVIF, ONVIFCMD_GETDEVICEINFORMATION},
    RefusedCase{"EmptyCellOnvifReboot", CATEGORY_ONVIF, CGICMD_REBOOT},
    RefusedCase{"EmptyCellOnvifStream", CATEGORY_ONVIF, CGICMD_UPDATEFIRMWAREPROGRESS},
    RefusedCase{"PortZero", CATEGORY_EMPTY, CGICMD_REBOOT, 0, true},
    RefusedCase{"CategoryOutOfRange", 9, CGICMD_REBOOT},
    RefusedCase{"CommandOutOfRange", CATEGORY_IPCAM, 12},
    RefusedCase{"UploadOptionOutOfRange", CATEGORY_IPCAM, CGICMD_UPLOADCONFIGURATION, 8},
    RefusedCase{"ResetOptionOutOfRange", CATEGORY_EMPTY, CGICMD_FACTORYRESET, 2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Made while no user-interface poster is installed: nothing could report.
class NoWindow : public LoopbackTest {};

TEST_F(NoWindow, NoJob)
{
    CHttpMgr mgr(1, nullptr);
    auto& device = sim("plain");
    const std::size_t before = device.Log().size();
    EXPECT_EQ(mgr.AddRequest(Mac(1), devices().Address("plain"), devices().Port("plain"), "", "", CATEGORY_EMPTY,
                             CGICMD_REBOOT, "", 0, kLongMs),
              -1);
    EXPECT_EQ(device.WaitFor(before + 1, "*", "*", "*", 300), before);
}

// ---------------------------------------------------------------------------
// Jobs that end badly cost their own job a -1, and the slot comes back.

TEST_F(JobManager, StalledDeviceEndsItsJobAndFreesTheSlot)
{
    RecordingMgr mgr(1, nullptr);
    ASSERT_TRUE(sim("plain").Set("stall"));
    const std::string stalled = Mac(1), next = Mac(2);
    ASSERT_EQ(Add(mgr, stalled, "plain", CATEGORY_EMPTY, CGICMD_REBOOT, "", 1000), 0);
    ASSERT_EQ(Add(mgr, next, "basic", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !mgr.DoneOf(Key(next, CGICMD_REBOOT)).empty(); }));
    const auto done = mgr.DoneOf(Key(stalled, CGICMD_REBOOT));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, -1);
    EXPECT_EQ(done[0].body, "");
    EXPECT_EQ(mgr.DoneOf(Key(next, CGICMD_REBOOT))[0].status, 200);
    poster_->RunPending();
}

struct SlowAnswerCase {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    bool file;     // the content names a file to post
    int expected;  // 200: the device's answer arrives; -1: the job gives up first
};

void PrintTo(const SlowAnswerCase& c, std::ostream* os) { *os << c.name; }

class SlowAnswer : public JobManager, public ::testing::WithParamInterface<SlowAnswerCase> {};

// The device answers 3 s after the whole request arrived; the jobs have a
// 1 s time-out. A firmware upload waits for the device to check its image.
TEST_P(SlowAnswer, OnlyFirmwareUploadsWait)
{
    const SlowAnswerCase& c = GetParam();
    ASSERT_TRUE(sim("plain").Set("delay", "3000"));
    RecordingMgr mgr(10, nullptr);
    const std::string content = c.file ? devices().folder().Write("fw.bin", RandomBytes(100000, 3)).string()
                                       : RandomBytes(100000, 3);
    const std::string name = Mac(1);
    ASSERT_EQ(Add(mgr, name, "plain", c.category, c.command, content, 1000), 0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !mgr.DoneOf(Key(name, c.command)).empty(); }, 30s));
    EXPECT_EQ(mgr.DoneOf(Key(name, c.command))[0].status, c.expected);
    poster_->RunPending();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, SlowAnswer, ::testing::Values(
    SlowAnswerCase{"FirmwarePut", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWARE, false, 200},
    SlowAnswerCase{"FirmwareForm", CATEGORY_AFREEYIPCAM, AFREEYCGI_UPDATEFIRMWARE, true, 200},
    SlowAnswerCase{"RebootPut", CATEGORY_EMPTY, CGICMD_REBOOT, false, -1},
    SlowAnswerCase{"ConfigurationForm", CATEGORY_AFREEYIPCAM, CGICMD_UPLOADCONFIGURATION, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Streams hand over their chunks in order and end by themselves when the
// device refuses, closes or falls silent: -1, and the slot comes back.

struct StreamCase {
    const char* name;
    const char* device;
    std::int32_t category;
    const char* path;
    bool refused;
    std::vector<std::string> parts;
    nksim::Reply::End end;
    std::int32_t timeout_ms;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamEnd : public JobManager, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamEnd, ChunksInOrderThenMinusOne)
{
    const StreamCase& c = GetParam();
    auto& device = sim(c.device);
    if (c.refused)
        ASSERT_TRUE(device.Set("refused"));
    else
        ASSERT_TRUE(device.Next({MakeScript(c.path, {StreamReply(c.parts, c.end)})}));
    RecordingMgr mgr(1, nullptr);
    const std::string name = Mac(1), next = Mac(2);
    const std::string key = Key(name, CGICMD_UPDATEFIRMWAREPROGRESS);
    ASSERT_EQ(Add(mgr, name, c.device, c.category, CGICMD_UPDATEFIRMWAREPROGRESS, "", c.timeout_ms), 0);
    ASSERT_EQ(Add(mgr, next, "basic", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        ASSERT_TRUE(device.Step()) << i;
        ASSERT_TRUE(mgr.WaitChunks(key, i + 1)) << i;
    }
    // Taken before the window would scan them.
    std::vector<std::string> chunks;
    for (HttpDataNotify notify; mgr.GetNotify(notify) == 0;) {
        EXPECT_EQ(notify.key, key);
        EXPECT_EQ(notify.category, c.category);
        chunks.push_back(notify.data);
    }
    EXPECT_EQ(chunks, c.parts);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !mgr.DoneOf(Key(next, CGICMD_REBOOT)).empty(); }))
        << "the slot did not come back";
    const auto done = mgr.DoneOf(key);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, -1);
    EXPECT_EQ(done[0].headers, "");
    EXPECT_EQ(done[0].body, "");
    if (!c.refused) {
        const auto log = Entries(c.device, c.path);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].auth, std::string(c.device) == "plain" ? "none" : "ok");
    }
    poster_->RunPending();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, StreamEnd, ::testing::Values(
    StreamCase{"Refused", "plain", CATEGORY_EMPTY, kEventsPath, true, {}, nksim::Reply::End::Close, kLongMs},
    StreamCase{"ClosedAfterTwoParts", "plain", CATEGORY_EMPTY, kEventsPath, false, {"first", "second"},
               nksim::Reply::End::Close, kLongMs},
    StreamCase{"SilentPastTheTimeOut", "plain", CATEGORY_EMPTY, kEventsPath, false, {"first"},
               nksim::Reply::End::Silence, 2000},
    // Category 0 offers any scheme: its streams go with Basic.
    StreamCase{"BasicClosedAfterTwoParts", "basic", CATEGORY_EMPTY, kEventsPath, false, {"first", "second"},
               nksim::Reply::End::Close, kLongMs},
    StreamCase{"DigestClosedAfterTwoParts", "digest", CATEGORY_DVR, kStatusPath, false, {"first", "second"},
               nksim::Reply::End::Close, kLongMs}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// When no thread can be started, the job that needed one ends at once and
// gives its slot back.

// While it lives, every new thread asks for a stack larger than the address
// space, so the system refuses to create it.
class NoNewThreads {
public:
    NoNewThreads()
    {
        pthread_attr_t huge;
        ok_ = pthread_getattr_default_np(&saved_) == 0 && pthread_attr_init(&huge) == 0;
        if (!ok_)
            return;
        ok_ = pthread_attr_setstacksize(&huge, std::size_t(1) << 50) == 0 && pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads()
    {
        if (ok_)
            pthread_setattr_default_np(&saved_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;
    bool ok() const { return ok_; }

private:
    pthread_attr_t saved_;
    bool ok_ = false;
};

// The test plays the window's part itself (take, stop, start the next), so
// it can look at the job that ended for want of a thread.
TEST_F(JobManager, NoThreadHoldsNoSlot)
{
    RecordingMgr mgr(1, nullptr);
    ASSERT_TRUE(sim("plain").Set("gate"));
    const std::string running = Mac(1), refused = Mac(2), waiting = Mac(3), later = Mac(4);
    ASSERT_EQ(Add(mgr, running, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_EQ(Requests("plain", kRebootPath, 1).size(), 1u);
    ASSERT_EQ(Add(mgr, waiting, "basic", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_TRUE(sim("plain").Clear("gate"));
    ASSERT_EQ(mgr.WaitDone(Key(running, CGICMD_REBOOT)).size(), 1u);
    HttpTask task;
    ASSERT_EQ(mgr.GetTask(task), 0);
    EXPECT_EQ(task.name, running);
    mgr.Stop(Key(running, CGICMD_REBOOT));
    {
        NoNewThreads noThreads;
        ASSERT_TRUE(noThreads.ok());
        EXPECT_EQ(Add(mgr, refused, "basic", CATEGORY_EMPTY, CGICMD_FACTORYRESET), -1);
        mgr.RunNextTask();
    }
    // The waiting job ended with -1 and was reported like any other.
    ASSERT_EQ(mgr.GetTask(task), 0);
    EXPECT_EQ(task.name, waiting);
    EXPECT_EQ(task.status, -1);
    EXPECT_EQ(task.response, "");
    mgr.Stop(Key(waiting, CGICMD_REBOOT));
    EXPECT_TRUE(Entries("basic", kRebootPath).empty());
    EXPECT_TRUE(StaysAt("basic", "/PSIA/System/factoryReset?mode=full", 0));
    // Nothing kept the only slot or the refused key.
    ASSERT_EQ(Add(mgr, refused, "basic", CATEGORY_EMPTY, CGICMD_FACTORYRESET), 0);
    ASSERT_EQ(Add(mgr, later, "basic", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !mgr.DoneOf(Key(later, CGICMD_REBOOT)).empty(); }));
    EXPECT_EQ(mgr.DoneOf(Key(refused, CGICMD_FACTORYRESET))[0].status, 200);
    EXPECT_EQ(mgr.DoneOf(Key(later, CGICMD_REBOOT))[0].status, 200);
    poster_->RunPending();
}

// ---------------------------------------------------------------------------
// The Afreey configuration export: the device names the file; only a plain
// name of its own reaches the job, never a path.

struct ExportCase {
    const char* name;
    int status;
    const char* disposition;
    const char* file_name;  // the job's content afterwards (the caller gave "chosen")
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class AfreeyExport : public JobManager, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(AfreeyExport, FileNameInItsSafeForm)
{
    const ExportCase& c = GetParam();
    const char path[] = "/cgi-bin/backup_etc.cgi";
    ASSERT_TRUE(sim("basic").Next(
        {MakeScript(path, {MakeReply(c.status, "config bytes", {{"Content-Disposition", c.disposition}})})}));
    RecordingMgr mgr(1, nullptr);
    const std::string name = Mac(1);
    ASSERT_EQ(Add(mgr, name, "basic", CATEGORY_AFREEYIPCAM, CGICMD_SAVECONFIGURATION, "chosen"), 0);
    ASSERT_EQ(mgr.WaitDone(Key(name, CGICMD_SAVECONFIGURATION)).size(), 1u);
    HttpTask task;
    ASSERT_EQ(mgr.GetTask(task), 0);
    EXPECT_EQ(task.name, name);
    EXPECT_EQ(task.status, c.status);
    EXPECT_EQ(task.response, "config bytes");
    ASSERT_TRUE(task.content);
    EXPECT_EQ(*task.content, c.file_name);
    mgr.Stop(Key(name, CGICMD_SAVECONFIGURATION));
    const auto log = Entries("basic", path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body_len, 0u);
    EXPECT_EQ(log[0].auth, "ok");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, AfreeyExport, ::testing::Values(
    ExportCase{"PlainName", 200, "attachment; filename=\"cfg_a\"", "cfg_a"},
    ExportCase{"FurtherParameters", 200, "attachment; filename=\"a.gz\"; size=1", "a.gz"},
    ExportCase{"Traversal", 200, "attachment; filename=\"../../.config/autostart/x\"", "x"},
    ExportCase{"HiddenFile", 200, "attachment; filename=\".bashrc\"", ""},
    ExportCase{"NotOk", 404, "attachment; filename=\"cfg_a\"", "chosen"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// The synchronous road

struct TrickleCase {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    const char* path;
};

void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }

class RunRequestTrickle : public JobManager, public ::testing::WithParamInterface<TrickleCase> {};

// The reply keeps coming for 5 s, never silent for long: the request still
// ends with its 1 s time-out.
TEST_P(RunRequestTrickle, EndsWithinItsTimeOut)
{
    const TrickleCase& c = GetParam();
    nksim::Reply r = MakeReply(200);
    for (int i = 0; i < 10; ++i)
        r.stream.emplace_back(500, "part" + std::to_string(i));
    r.end = nksim::Reply::End::Close;
    ASSERT_TRUE(sim("plain").Next({MakeScript(c.path, {r})}));
    CHttpMgr mgr(10, nullptr);
    std::string response = "untouched";
    EXPECT_EQ(mgr.RunRequest(Mac(1), devices().Address("plain"), devices().Port("plain"), kUser, kPassword, c.category,
                             c.command, "content", 0, response, 1000),
              -1);
    EXPECT_EQ(response, "untouched");
    EXPECT_EQ(Requests("plain", c.path, 1).size(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, RunRequestTrickle, ::testing::Values(
    TrickleCase{"Get", CATEGORY_EMPTY, CGICMD_DVRINFO, "/cgi-bin/Info.xml"},
    TrickleCase{"Put", CATEGORY_IPCAM, CGICMD_SETVIDEOINPUT, "/PSIA/System/Video/inputs/channels/0"},
    TrickleCase{"OnvifPost", CATEGORY_ONVIF, ONVIFCMD_GETNETWORKINTERFACES, "/onvif/device_service"},
    TrickleCase{"PostWithoutFile", CATEGORY_AFREEYIPCAM, CGICMD_SAVECONFIGURATION, "/cgi-bin/backup_etc.cgi"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Whitespace between elements carries no meaning.
std::string Squeezed(const std::string& xml)
{
    std::string out;
    bool between = false;
    for (char ch : xml) {
        if (ch == '>')
            between = true;
        else if (ch == '<')
            between = false;
        else if (between && (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'))
            continue;
        out += ch;
    }
    return out;
}

struct OnvifCase {
    std::int32_t command;
    const char* element;
    const char* content_type;  // as the device received it
};

void PrintTo(const OnvifCase& c, std::ostream* os) { *os << c.element; }

class OnvifQuery : public JobManager, public ::testing::WithParamInterface<OnvifCase> {};

TEST_P(OnvifQuery, Soap12ToTheDeviceService)
{
    const OnvifCase& c = GetParam();
    CHttpMgr mgr(10, nullptr);
    std::string response;
    EXPECT_EQ(mgr.RunRequest(Mac(1), devices().Address("basic"), devices().Port("basic"), kUser, kPassword,
                             CATEGORY_ONVIF, c.command, "ignored", 0, response, 10000),
              200);
    EXPECT_NE(response.find("target: /onvif/device_service\n"), std::string::npos) << response;
    const auto log = Entries("basic", "/onvif/device_service");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].auth, "ok");
    EXPECT_EQ(log[0].Header("Content-Type"), c.content_type);
    EXPECT_EQ(Squeezed(log[0].body), std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                                 "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""
                                                 " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
                                                 " xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
                                                 "<soap:Body><") +
                                         c.element + "/></soap:Body></soap:Envelope>");
}

INSTANTIATE_TEST_SUITE_P(Jobs, OnvifQuery,
                         ::testing::Values(OnvifCase{ONVIFCMD_GETDEVICEINFORMATION, "tds:GetDeviceInformation",
                                                     "application/soap+xml; charset=utf-8"},
                                           OnvifCase{ONVIFCMD_GETNETWORKPROTOCOLS, "tds:GetNetworkProtocols",
                                                     "application/x-www-form-urlencoded"},
                                           OnvifCase{ONVIFCMD_GETNETWORKINTERFACES, "tds:GetNetworkInterfaces",
                                                     "application/x-www-form-urlencoded"}),
                         [](const auto& info) { return std::string(info.param.element).substr(4); });

// The synchronous table sends what the queued one refuses: the parameter
// page named by the content, with no body.
TEST_F(JobManager, RunRequestSetParameter)
{
    CHttpMgr mgr(10, nullptr);
    std::string response;
    EXPECT_EQ(mgr.RunRequest(Mac(1), devices().Address("basic"), devices().Port("basic"), kUser, kPassword,
                             CATEGORY_IPCAM, CGICMD_SETPARAMETER, "network.cgi?dhcp=1", 0, response, 10000),
              200);
    const auto log = Entries("basic", "/cgi-bin/set_network.cgi?dhcp=1");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].body_len, 0u);
    EXPECT_EQ(log[0].auth, "ok");
    EXPECT_EQ(Add(mgr, Mac(1), "basic", CATEGORY_IPCAM, CGICMD_SETPARAMETER, "network.cgi?dhcp=1"), -1);
}

TEST_F(JobManager, RunRequestRefusedWithoutSending)
{
    CHttpMgr mgr(10, nullptr);
    struct Case {
        std::int32_t category, command, option;
    };
    const Case cases[] = {{CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, 0},
                          {CATEGORY_ONVIF, CGICMD_REBOOT, 0},
                          {CATEGORY_AFREEYIPCAM, CGICMD_UPDATEFIRMWAREPROGRESS, 0},
                          {CATEGORY_EMPTY, CGICMD_UPDATEFIRMWAREPROGRESS, 0},
                          {9, CGICMD_REBOOT, 0},
                          {CATEGORY_IPCAM, CGICMD_UPLOADCONFIGURATION, 8}};
    auto& device = sim("plain");
    const std::size_t before = device.Log().size();
    for (const auto& c : cases) {
        std::string response = "untouched";
        EXPECT_EQ(mgr.RunRequest(Mac(1), devices().Address("plain"), devices().Port("plain"), "", "", c.category,
                                 c.command, "", c.option, response, 10000),
                  -1)
            << c.category << "/" << c.command;
        EXPECT_EQ(response, "untouched");
    }
    std::string response = "untouched";
    EXPECT_EQ(mgr.RunRequest(Mac(1), devices().Address("plain"), 0, "", "", CATEGORY_EMPTY, CGICMD_REBOOT, "", 0,
                             response, 10000),
              -1);
    EXPECT_EQ(device.WaitFor(before + 1, "*", "*", "*", 300), before);
}

}  // namespace

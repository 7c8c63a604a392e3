// Stopping a job and destroying the job manager never wait for a device:
// the transfers in flight are aborted. The jobs here have ten-minute
// time-outs and nothing in the tests watches a clock, so a stop that waited
// for its device would hang until the test's own time-out fails it.
// Afterwards nothing is reported and no connection is left open.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/HttpMgr.h"
#include "tests/access/loopback_devices.h"
#include "tests/support/queue_poster.h"
#include "tests/support/run_kind.h"

namespace {

using namespace httptest;
using namespace std::chrono_literals;

const std::int32_t kTenMinutesMs = 10 * 60 * 1000;

std::string Mac(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:00:00:00:01:%02X", i & 0xff);
    return text;
}

// Counts what the workers report.
class CountingMgr : public CHttpMgr {
public:
    using CHttpMgr::CHttpMgr;

    void done_callback(const std::string& key, int status, const std::string& headers, const std::string& body) override
    {
        CHttpMgr::done_callback(key, status, headers, body);
        Count(ends_);
    }
    std::int32_t data_callback(const std::string& key, const char* data, std::int32_t count) override
    {
        const std::int32_t taken = CHttpMgr::data_callback(key, data, count);
        Count(chunks_);
        return taken;
    }

    int Reports()
    {
        std::lock_guard<std::mutex> lock(lock_);
        return ends_ + chunks_;
    }
    bool WaitChunks(int count)
    {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, nktest::Scaled(30s), [&] { return chunks_ >= count; });
    }

private:
    // Notified under the lock: once a test has seen the count, the worker
    // touches nothing of this object any more, which may then go.
    void Count(int& counter)
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++counter;
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    int ends_ = 0;
    int chunks_ = 0;
};

// Sockets of this network namespace connecting to address:port (SYN sent,
// no answer yet), from the kernel's table.
int Connecting(const std::string& address, std::uint16_t port)
{
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return -1;
    char remote[32];
    std::snprintf(remote, sizeof remote, "%08X:%04X", unsigned(a.s_addr), unsigned(port));
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // heading
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, rem, state;
        fields >> slot >> local >> rem >> state;
        n += rem == remote && state == "02";
    }
    return n;
}

// Polls (bounded) until `holds` is true.
bool Eventually(const std::function<bool()>& holds)
{
    for (int i = 0; i < 1000; ++i) {
        if (holds())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return holds();
}

int OpenConnections(const std::string& device)
{
    std::string reply;
    if (!Devices::Instance().Get(device).Command("stats", &reply))
        return -1;
    const std::size_t at = reply.find("open=");
    return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + 5);
}

// The device holds no connection and nothing of ours still tries to reach it.
void NothingLeftOpen(const std::string& device)
{
    EXPECT_TRUE(Eventually([&] { return OpenConnections(device) == 0; }))
        << "open connections: " << OpenConnections(device);
    const std::string address = Devices::Instance().Address(device);
    const std::uint16_t port = Devices::Instance().Port(device);
    EXPECT_TRUE(Eventually([&] { return Connecting(address, port) == 0; }));
}

class StopWithoutWaiting : public LoopbackTest {
protected:
    void TearDown() override
    {
        poster_->RunPending();  // queued messages hold their window, which holds the poster
        LoopbackTest::TearDown();
    }
    static int Add(CHttpMgr& mgr, const std::string& name, const std::string& device, std::int32_t category,
                   std::int32_t command)
    {
        return mgr.AddRequest(name, devices().Address(device), devices().Port(device), kUser, kPassword, category,
                              command, "image", 0, kTenMinutesMs);
    }
    // Waits (bounded) until the device logged `count` more requests of `path`.
    static bool Logged(const std::string& device, const std::string& path, std::size_t before, std::size_t count)
    {
        return sim(device).WaitFor(before + count, "http", "*", path) >= before + count;
    }
    static std::size_t LoggedNow(const std::string& device, const std::string& path)
    {
        return EntriesFor(sim(device), path).size();
    }

    nktest::ScopedQueuePoster poster_;
};

// ---------------------------------------------------------------------------
// Stop of one job, wherever it waits for its device.

enum class InFlight { Logged, Connecting, Streaming };

struct StopCase {
    const char* name;
    const char* device;
    const char* fault;  // "" none
    std::int32_t category;
    std::int32_t command;
    InFlight wait;
    const char* path;  // the request the device logs
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopJob : public StopWithoutWaiting, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopJob, ReturnsAndNothingIsReported)
{
    const StopCase& c = GetParam();
    auto& device = sim(c.device);
    if (*c.fault) {
        ASSERT_TRUE(device.Set(c.fault));
    }
    if (c.wait == InFlight::Streaming) {
        nksim::Reply r = MakeReply(200);
        r.stream = {{-1, "part"}};
        r.end = nksim::Reply::End::Silence;
        ASSERT_TRUE(device.Next({MakeScript(c.path, {r})}));
    }
    const std::size_t before = LoggedNow(c.device, c.path);
    CountingMgr mgr(1, nullptr);
    const std::string key = nk::MakeJobKey(Mac(1), c.command);
    ASSERT_EQ(Add(mgr, Mac(1), c.device, c.category, c.command), 0);
    switch (c.wait) {
    case InFlight::Logged: ASSERT_TRUE(Logged(c.device, c.path, before, 1)); break;
    case InFlight::Connecting: {
        const std::string address = devices().Address(c.device);
        const std::uint16_t port = devices().Port(c.device);
        ASSERT_TRUE(Eventually([&] { return Connecting(address, port) > 0; }));
        break;
    }
    case InFlight::Streaming:
        ASSERT_TRUE(device.Step());
        ASSERT_TRUE(mgr.WaitChunks(1));
        break;
    }
    poster_->RunPending();
    const int reports = mgr.Reports();

    mgr.Stop(key);

    EXPECT_EQ(mgr.Reports(), reports) << "a stopped worker reported";
    EXPECT_EQ(poster_->RunPending(), 0u) << "a message after the stop";
    device.Clear("all");  // a device that accepts again shows nothing still waiting to connect
    NothingLeftOpen(c.device);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, StopJob, ::testing::Values(
    StopCase{"StalledRequest", "plain", "stall", CATEGORY_EMPTY, CGICMD_REBOOT, InFlight::Logged,
             "/PSIA/System/reboot"},
    StopCase{"StalledFirmwareUpload", "plain", "stall", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWARE, InFlight::Logged,
             "/PSIA/System/updateFirmware"},
    StopCase{"RequestNeverAccepted", "plain", "no-accept", CATEGORY_EMPTY, CGICMD_REBOOT, InFlight::Connecting, ""},
    StopCase{"StreamNeverAccepted", "plain", "no-accept", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWAREPROGRESS,
             InFlight::Connecting, ""},
    StopCase{"LiveStream", "plain", "", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWAREPROGRESS, InFlight::Streaming,
             "/PSIA/Custom/Zentarion/events"},
    StopCase{"StreamAwaitingItsDigestChallenge", "digest", "stall", CATEGORY_DVR, CGICMD_UPDATEFIRMWAREPROGRESS,
             InFlight::Logged, "/"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Destroying the manager with every slot waiting for a device and more jobs
// waiting for a slot.

struct DestroyCase {
    const char* name;
    std::int32_t slots;
    std::int32_t command;
    const char* path;
};

void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.name; }

class DestroyManager : public StopWithoutWaiting, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyManager, ReturnsAndNothingIsReported)
{
    const DestroyCase& c = GetParam();
    auto& device = sim("plain");
    const bool stream = c.command == CGICMD_UPDATEFIRMWAREPROGRESS;
    if (stream) {  // each stream gets one chunk, then silence
        nksim::Reply r = MakeReply(200);
        r.stream = {{0, "part"}};
        r.end = nksim::Reply::End::Silence;
        ASSERT_TRUE(device.Next({MakeScript(c.path, std::vector<nksim::Reply>(std::size_t(c.slots), r))}));
    } else {
        ASSERT_TRUE(device.Set("stall"));
    }
    const std::size_t before = LoggedNow("plain", c.path);
    auto mgr = std::make_unique<CHttpMgr>(c.slots, nullptr);
    for (int i = 0; i < c.slots + 5; ++i)
        ASSERT_EQ(Add(*mgr, Mac(i), "plain", CATEGORY_EMPTY, c.command), 0) << i;
    ASSERT_TRUE(Logged("plain", c.path, before, std::size_t(c.slots)));
    if (stream) {  // every stream has its chunk and waits for the next
        int chunks = 0;
        ASSERT_TRUE(Eventually([&] {
            for (HttpDataNotify notify; mgr->GetNotify(notify) == 0;)
                ++chunks;
            return chunks == c.slots;
        }));
    }
    poster_->RunPending();

    mgr.reset();

    EXPECT_EQ(poster_->RunPending(), 0u) << "a message after the manager was destroyed";
    EXPECT_EQ(LoggedNow("plain", c.path), before + std::size_t(c.slots)) << "a waiting job started";
    device.Clear("all");
    NothingLeftOpen("plain");
}

// The message of a job that ended before the manager went is dropped with
// the manager's window, never handled by a manager that is gone.
TEST_F(StopWithoutWaiting, MessageQueuedBeforeDestructionIsDropped)
{
    auto mgr = std::make_unique<CountingMgr>(1, nullptr);
    ASSERT_EQ(Add(*mgr, Mac(1), "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_TRUE(Eventually([&] { return mgr->Reports() == 1; }));  // its message is queued
    mgr.reset();
    EXPECT_EQ(poster_->RunPending(), 1u);  // the queued message, dropped
}

INSTANTIATE_TEST_SUITE_P(Jobs, DestroyManager,
                         ::testing::Values(DestroyCase{"TenStalledFiveWaiting", 10, CGICMD_REBOOT,
                                                       "/PSIA/System/reboot"},
                                           DestroyCase{"TwentySilentStreamsFiveWaiting", 20,
                                                       CGICMD_UPDATEFIRMWAREPROGRESS, "/PSIA/Custom/Zentarion/events"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

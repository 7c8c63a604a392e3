// The life block's time sources and the driver threads' count: a virtual
// sleep costs nothing and moves the clock on, a real one ends as soon as the
// block stops, and every thread started for the drivers leaves the count
// when it ends, also by an exception. A thread that cannot start is
// reported as the operation's failure.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/DriverLife.h"
#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/latch.h"
#include "tests/support/run_kind.h"

namespace {

using namespace std::chrono_literals;

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const std::int64_t kTenMinutesMs = 10 * 60 * 1000;

TEST(DriverLife, FakeSleepReturnsAtOnceAndMovesTheClock)
{
    auto clock = std::make_shared<nktest::FakeTimeSource>(5000);
    nk::DriverLife life(clock);
    EXPECT_EQ(life.now_ms(), 5000);
    EXPECT_TRUE(life.sleep_for(kTenMinutesMs));
    EXPECT_TRUE(life.sleep_for(1000));
    EXPECT_EQ(life.now_ms(), 5000 + kTenMinutesMs + 1000);
    EXPECT_EQ(clock->Sleeps(), (std::vector<std::int64_t>{kTenMinutesMs, 1000}));

    life.stop();
    EXPECT_FALSE(life.sleep_for(1000));
    EXPECT_EQ(clock->Sleeps().size(), 2u);
}

TEST(DriverLife, RealSleepWakesOnStop)
{
    auto life = std::make_shared<nk::DriverLife>();
    const std::int64_t before = life->now_ms();
    auto sleeper = std::async(std::launch::async, [life] { return life->sleep_for(kTenMinutesMs); });
    life->stop();
    ASSERT_EQ(sleeper.wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    EXPECT_FALSE(sleeper.get());
    EXPECT_GE(life->now_ms(), before);
    // Once stopped, a sleep ends at once.
    EXPECT_FALSE(life->sleep_for(kTenMinutesMs));
}

TEST(DriverThreads, CountDrainsAfterBodiesEndOrThrow)
{
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    auto release = std::make_shared<nktest::Latch>();
    auto held = std::make_shared<int>(0);
    ASSERT_TRUE(nk::StartDriverThread([release, held] { release->Wait(); }));
    ASSERT_TRUE(nk::StartDriverThread([release] {
        release->Wait();
        throw std::runtime_error("thrown by a driver thread");
    }));
    ASSERT_TRUE(nk::StartDriverThread([] { throw 7; }));
    EXPECT_GE(nk::LiveDriverThreads(), 2u);
    EXPECT_FALSE(nk::WaitForDriverThreads(0));

    release->Open();
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(nk::LiveDriverThreads(), 0u);
    // The ended threads released what their bodies held.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(DriverThreads, StartOrReportFailureRunsTheBodyWithoutAReport)
{
    auto life = std::make_shared<nk::DriverLife>();
    auto ran = std::make_shared<nktest::Latch>();
    int reports = 0;
    nk::StartOrReportFailure(
        life, "k", [&reports](std::string, std::string) { ++reports; }, [ran] { ran->Open(); });
    EXPECT_TRUE(ran->Wait());
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(reports, 0);
}

// Leaves this process no room for another thread's stack: the address space
// is capped at what it uses now plus half a default stack.
bool LeaveNoRoomForAThread()
{
    pthread_attr_t attr;
    std::size_t stack = 0;
    if (pthread_getattr_default_np(&attr) != 0)
        return false;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    if (!(statm >> pages) || stack == 0)
        return false;
    const rlim_t bytes = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + stack / 2;
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// In a child process that cannot start a thread: the body never runs, a
// running driver hears the failure once under its key, a stopped one hears
// nothing. Exits 0 when all that holds, and says what went wrong otherwise.
[[noreturn]] void StartWithoutRoomForAThread()
{
    auto running = std::make_shared<nk::DriverLife>();
    auto stopped = std::make_shared<nk::DriverLife>();
    stopped->stop();
    std::vector<std::pair<std::string, std::string>> reports;
    reports.reserve(4);
    bool ran = false;
    const std::function<void(std::string, std::string)> record = [&reports](std::string key, std::string result) {
        reports.emplace_back(std::move(key), std::move(result));
    };
    if (!LeaveNoRoomForAThread()) {
        std::fprintf(stderr, "no limit set\n");
        std::_Exit(2);
    }
    nk::StartOrReportFailure(running, "k", record, [&ran] { ran = true; });
    nk::StartOrReportFailure(stopped, "s", record, [&ran] { ran = true; });
    const bool ok = !ran && reports.size() == 1 && reports[0].first == "k" && reports[0].second.empty();
    std::fprintf(stderr, "ran %d, %zu reports\n", ran ? 1 : 0, reports.size());
    std::_Exit(ok ? 0 : 1);
}

TEST(DriverThreadsDeathTest, StartOrReportFailureReportsAThreadThatCannotStart)
{
    if (nktest::Instrumented())
        GTEST_SKIP() << "the sanitizer runtime does not run under a small address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "ran 0, 1 reports");
}

}  // namespace

// The life block's time sources and the driver threads' count: a virtual
// sleep costs nothing and moves the clock on, a real one ends as soon as the
// block stops, and every thread started for the drivers leaves the count
// when it ends, also by an exception.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "drivers/DriverLife.h"
#include "drivers/DriverThreads.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/latch.h"

namespace {

using namespace std::chrono_literals;

const std::int32_t kGuardMs = 20000;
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

}  // namespace

// The IP-camera driver's threads on the real clock: dropping the driver (as a
// dispatcher does when it goes) in the middle of a countdown, a poll wait or
// a blocked read ends its threads without a later report; a real countdown;
// and no log line carries a password or a key.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/DriverLife.h"
#include "drivers/DriverThreads.h"
#include "drivers/ZentarionIPCamHttpCtrl.h"
#include "tests/drivers/support/ipcam_loopback.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/run_kind.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace ipcamtest;
using nktest::RecordingCallback;

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";
// A read time-out no test outlasts: a blocked read ends only when it is woken.
const std::int32_t kHourMs = 3600 * 1000;

// The steady clock, watched: it keeps the length of every sleep asked for
// and counts the sleeps that ran their whole time. Stretched, each sleep
// lasts a day unless its stop wakes it, so a thread that ends while a test
// waits was woken by its stop, never by its own wait running out.
class WatchedClock : public nk::TimeSource {
public:
    explicit WatchedClock(bool stretched) : stretched_(stretched) {}

    std::int64_t now_ms() override { return nk::RealTimeSource()->now_ms(); }
    bool sleep_for(std::int64_t ms, const nk::StopToken& stop) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back(ms);
        }
        begun_.notify_all();
        const std::int64_t kDayMs = 24LL * 3600 * 1000;
        const bool whole = nk::RealTimeSource()->sleep_for(stretched_ ? kDayMs : ms, stop);
        std::lock_guard<std::mutex> lock(mutex_);
        ranOut_ += whole ? 1 : 0;
        return whole;
    }

    // Waits (a watchdog, times the tree's time-out scale) until `count`
    // sleeps have begun.
    bool WaitForSleeps(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return begun_.wait_for(lock, nktest::Scaled(std::chrono::seconds(20)), [&] { return asked_.size() >= count; });
    }
    std::vector<std::int64_t> Asked() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    int RanOut() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ranOut_;
    }

private:
    const bool stretched_;
    mutable std::mutex mutex_;
    std::condition_variable begun_;
    std::vector<std::int64_t> asked_;
    int ranOut_ = 0;
};

class IpCamLifetimeTest : public CameraTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        CameraTest::TearDown();
    }

    // Drops the driver and waits until its threads have ended. Every wait
    // they are in lasts a day or an hour, so only the drop can end them
    // within the watchdog (ten seconds times the tree's time-out scale); once
    // they are gone, nothing is left to report.
    void DropAndDrain(std::unique_ptr<ZentarionIPCamHttpCtrl>& driver, const RecordingCallback& recorder)
    {
        driver.reset();
        const std::size_t reports = recorder.Count();
        EXPECT_TRUE(nk::WaitForDriverThreads(10000 * nktest::TimeoutScale())) << "a wait outlasted the drop";
        EXPECT_EQ(clock_->RanOut(), 0);
        EXPECT_EQ(recorder.Count(), reports);
    }

    const std::shared_ptr<WatchedClock> clock_ = std::make_shared<WatchedClock>(true);
};

TEST_F(IpCamLifetimeTest, DroppedInTheCountdown)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "30"));
    auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(2000, clock_);
    RecordingCallback recorder;
    driver->QueryRebootProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_TRUE(clock_->WaitForSleeps(1));  // the second after the first tick
    DropAndDrain(driver, recorder);
    EXPECT_EQ(recorder.Results(), std::vector<std::string>{"30"});
}

TEST_F(IpCamLifetimeTest, DroppedBetweenPolls)
{
    ASSERT_TRUE(sim(kBasic).Set("refused"));  // the status request fails: the poller at once
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", "10"));
    auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(2000, clock_);
    RecordingCallback recorder;
    driver->QueryUpdateFirmwareProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    // A refused poll counts as a failure: the poller now waits for the next.
    ASSERT_TRUE(clock_->WaitForSleeps(1));
    // Were the poller to go on, its next poll would be answered and reported.
    ASSERT_TRUE(sim(kBasic).Clear("refused"));
    DropAndDrain(driver, recorder);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(IpCamLifetimeTest, DroppedInABlockedRead)
{
    // The stream's frame is held: the reader waits in recv, up to its hour.
    ASSERT_TRUE(cameras().SetOption(kBasic, "progress", "10"));
    // The camera lives across tests: count only the status requests from here on.
    const std::size_t earlier = cameras().Requests(kBasic, "GET", kStatusPath).size();
    // The real clock: the pauses between reads are short, so the reader is
    // back in its recv when the drop comes.
    auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(kHourMs);
    RecordingCallback recorder;
    driver->QueryUpdateFirmwareProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    ASSERT_EQ(sim(kBasic).WaitFor(earlier + 1, "http", "GET", kStatusPath), earlier + 1);
    // Time for the reader to reach its recv; dropped sooner, it never blocks
    // there and the case shows less, never a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    DropAndDrain(driver, recorder);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(IpCamLifetimeTest, ARealCountdownTicksOnceASecond)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "3"));
    const auto clock = std::make_shared<WatchedClock>(false);
    ZentarionIPCamHttpCtrl driver(2000, clock);
    RecordingCallback recorder;
    const std::string addr = cameras().Addr(kBasic);
    driver.Reboot(Key(addr), addr, kUser, kPassword, recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(4));
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Results(), (std::vector<std::string>{"3", "2", "1", nk::kResultAskingBack, "0"}));
    // A second between two ticks, each slept whole on the real clock.
    EXPECT_EQ(clock->Asked(), (std::vector<std::int64_t>{1000, 1000, 1000}));
    EXPECT_EQ(clock->RanOut(), 3);
    for (const auto& r : recorder.Reports())
        EXPECT_NE(r.thread, std::this_thread::get_id()) << "the countdown runs on its own thread";
}

TEST_F(IpCamLifetimeTest, NoLogLineHoldsAPasswordOrTheKey)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    nktest::ScopedEnv env;
    env.Set("NETKESTRA_FACTORY_PASSWORD", "97531864");
    ASSERT_TRUE(cameras().SetOption(kBasic, "factory_password", "97531864"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "packets", "1:1:0"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "1"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "progress", "100"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "pace", "20"));
    const std::string file =
        cameras().folder().Write("log.kvx", nktest::FwBundleBytes(nktest::ThreeFwPackets())).string();
    const std::string addr = cameras().Addr(kBasic);
    RecordingCallback recorder;
    {
        ZentarionIPCamHttpCtrl driver(2000);
        driver.UpdateFirmware(Key(addr, file), addr, kUser, kPassword, recorder.Callback());
        driver.UpdateFirmware(Key(addr, file), addr, kUser, "wrong", recorder.Callback());
        driver.QueryUpdateFirmwareProgress(Key(addr), recorder.Callback());
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        driver.Reboot(Key(addr), addr, kUser, kPassword, recorder.Callback());
        EXPECT_NE(driver.GetMCUVersion("<DeviceInfo/>", addr).find("MCUversion"), std::string::npos);
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    }
    EXPECT_EQ(recorder.Results(), (std::vector<std::string>{"0", "100", "", "100", "1", nk::kResultAskingBack, "0"}));
    ASSERT_TRUE(viewer.WaitFor(10));
    for (const auto& line : viewer.Texts()) {
        EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("97531864"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("wrong"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("<FWInfo"), std::string::npos) << line.text;
    }
}

}  // namespace

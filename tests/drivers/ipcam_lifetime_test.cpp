// The IP-camera driver's threads on the real clock: dropping the driver (as a
// dispatcher does when it goes) in the middle of a countdown, a poll wait or
// a blocked read of the status stream ends its threads without a later
// report; a real countdown; and no log line carries a password or a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
using Clock = std::chrono::steady_clock;

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";

class IpCamLifetimeTest : public CameraTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        CameraTest::TearDown();
    }

    // Drops the driver and checks that its threads end before the wait they
    // are in (`waitMs`) would have ended, and report nothing more. The
    // watchdog: ten seconds times the tree's time-out scale, and never more
    // than four fifths of that wait.
    void DropAndDrain(std::unique_ptr<ZentarionIPCamHttpCtrl>& driver, const RecordingCallback& recorder,
                      std::int32_t waitMs)
    {
        const std::int32_t drainMs = std::min(10000 * nktest::TimeoutScale(), waitMs * 4 / 5);
        const Clock::time_point dropped = Clock::now();
        driver.reset();
        const std::size_t reports = recorder.Count();
        EXPECT_TRUE(nk::WaitForDriverThreads(drainMs));
        EXPECT_LT(Clock::now() - dropped, std::chrono::milliseconds(drainMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(recorder.Count(), reports);
    }
};

TEST_F(IpCamLifetimeTest, DroppedInTheCountdown)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "30"));
    auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(2000);
    RecordingCallback recorder;
    driver->QueryRebootProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(1));
    DropAndDrain(driver, recorder, 30000);
    EXPECT_EQ(recorder.Results().front(), "30");
}

TEST_F(IpCamLifetimeTest, DroppedBetweenPolls)
{
    ASSERT_TRUE(sim(kBasic).Set("refused"));  // the status request fails: the poller at once
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", "10"));
    auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(2000);
    RecordingCallback recorder;
    driver->QueryUpdateFirmwareProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    // Refused polls count as failures, 5 s apart: the poller now waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(sim(kBasic).Clear("refused"));
    DropAndDrain(driver, recorder, 5000);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(IpCamLifetimeTest, DroppedInABlockedRead)
{
    // The stream's frame is held: the reader waits in recv, up to 30 s.
    ASSERT_TRUE(cameras().SetOption(kBasic, "progress", "10"));
    // The camera lives across tests: count only the status requests from here on.
    const std::size_t earlier = cameras().Requests(kBasic, "GET", kStatusPath).size();
    auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(30000);
    RecordingCallback recorder;
    driver->QueryUpdateFirmwareProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    ASSERT_EQ(sim(kBasic).WaitFor(earlier + 1, "http", "GET", kStatusPath), earlier + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    DropAndDrain(driver, recorder, 30000);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(IpCamLifetimeTest, ARealCountdownTicksOnceASecond)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "3"));
    ZentarionIPCamHttpCtrl driver(2000);
    RecordingCallback recorder;
    const Clock::time_point start = Clock::now();
    const std::string addr = cameras().Addr(kBasic);
    driver.Reboot(Key(addr), addr, kUser, kPassword, recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(4));
    // A watchdog: ticks far apart would take longer.
    EXPECT_LT(Clock::now() - start, nktest::Scaled(std::chrono::seconds(10)));
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Results(), (std::vector<std::string>{"3", "2", "1", nk::kResultAskingBack, "0"}));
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

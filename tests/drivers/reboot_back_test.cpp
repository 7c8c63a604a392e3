// "Success" after a reboot means the device is back: the roads whose reboot
// count ends with the question whether the device answers again (the IP
// camera's and the recorder's, after Tool > Reboot and after flashing, and
// the IP camera's after a factory default), against simulated devices on
// loopback that refuse every connection, take and reset each one, or answer
// each request as a forwarder whose device is not up (502, 503, 504), from
// the count's first second on, until 40 s past the count's end or for good.
// A camera that took a factory reset and stays silent may answer elsewhere:
// its wait ends in its own word, not in a failure.
// The driver's clock is virtual and switches the device on its way, so the
// count, the pauses and the bound take no real time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/DeviceBack.h"
#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/ZentarionIPCamHttpCtrl.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "tests/drivers/support/device_back_fakes.h"
#include "tests/drivers/support/dvr_loopback.h"
#include "tests/drivers/support/ipcam_loopback.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/run_kind.h"

namespace {

using nktest::RecordingCallback;
using nktest::SwitchingClock;
using BackResults = std::vector<std::string>;

// The drivers' command time-out: the wait's bound is then a minute.
const std::int32_t kBackTimeoutMs = 2000;
const char kCameraName[] = "basic";
const char kRecorderName[] = "p3";
// The camera's announced reboot time, in seconds.
const int kCameraSeconds = 20;

enum class RebootRoad {
    CameraReboot,
    CameraAfterFlashing,
    CameraFactoryDefault,
    RecorderReboot,
    RecorderAfterFlashing
};

class RebootBackTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        ipcamtest::Cameras::Instance().ClearAll();
        dvrtest::Recorders::Instance().ClearAll();
    }
};

TEST_F(RebootBackTest, SuccessOnlyOnceTheDeviceAnswersWithinTheBound)
{
    struct Case {
        const char* title;
        RebootRoad road;
        const char* away;               // the device's switch while it is away ("name value")
        std::int64_t backAfterCountMs;  // -1: never back
        const char* last;               // the report after the question
    };
    // clang-format off
    const Case cases[] = {
        {"IP camera, Tool > Reboot, offline 40 s past its count",      RebootRoad::CameraReboot,          "refused", 40000, "0"},
        {"IP camera, Tool > Reboot, never back",                       RebootRoad::CameraReboot,          "refused", -1,    ""},
        {"IP camera after flashing, offline 40 s past its count",      RebootRoad::CameraAfterFlashing,   "refused", 40000, "0"},
        {"IP camera after flashing, never back",                       RebootRoad::CameraAfterFlashing,   "refused", -1,    ""},
        {"IP camera, factory default, offline 40 s past its count",    RebootRoad::CameraFactoryDefault,  "refused", 40000, "0"},
        {"IP camera, factory default, never back",                     RebootRoad::CameraFactoryDefault,  "refused", -1,    nk::kResultResetAway},
        {"recorder, Tool > Reboot, refusing 40 s past its count",      RebootRoad::RecorderReboot,        "refused", 40000, "0"},
        {"recorder, Tool > Reboot, never back",                        RebootRoad::RecorderReboot,        "refused", -1,    ""},
        {"recorder, Tool > Reboot, resetting 40 s past its count",     RebootRoad::RecorderReboot,        "reset",   40000, "0"},
        {"recorder, Tool > Reboot, resetting for good",                RebootRoad::RecorderReboot,        "reset",   -1,    ""},
        {"recorder after flashing, refusing 40 s past its count",      RebootRoad::RecorderAfterFlashing, "refused", 40000, "0"},
        {"recorder after flashing, never back",                        RebootRoad::RecorderAfterFlashing, "refused", -1,    ""},
        {"recorder after flashing, resetting for good",                RebootRoad::RecorderAfterFlashing, "reset",   -1,    ""},
        {"recorder, Tool > Reboot, 503 from its forwarder 40 s on",    RebootRoad::RecorderReboot,        "gateway 503", 40000, "0"},
        {"recorder after flashing, 502 from its forwarder for good",   RebootRoad::RecorderAfterFlashing, "gateway 502", -1,    ""},
        {"IP camera, Tool > Reboot, 504 from its forwarder for good",  RebootRoad::CameraReboot,          "gateway 504", -1,    ""},
    };
    // clang-format on
    auto& cameras = ipcamtest::Cameras::Instance();
    auto& recorders = dvrtest::Recorders::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const bool camera = c.road == RebootRoad::CameraReboot || c.road == RebootRoad::CameraAfterFlashing ||
                            c.road == RebootRoad::CameraFactoryDefault;
        netlab::Sim& device = camera ? cameras.Get(kCameraName) : recorders.Get(kRecorderName);
        const std::string addr = camera ? cameras.Addr(kCameraName) : recorders.Addr(kRecorderName);
        if (camera) {
            ASSERT_TRUE(cameras.SetOption(kCameraName, "reboot_time", std::to_string(kCameraSeconds)));
        }
        const int seconds = camera ? kCameraSeconds : ZentarionP3HttpCtrl::kRebootSeconds;
        const std::int64_t countMs = seconds * 1000LL;

        // The device goes away once the count has started and comes back
        // (or not) past its end.
        auto clock = std::make_shared<SwitchingClock>();
        const std::string switchText = c.away;
        const std::string away = switchText.substr(0, switchText.find(' '));
        const std::string value = away.size() < switchText.size() ? switchText.substr(away.size() + 1) : "";
        clock->At(1000, [&device, away, value] { EXPECT_TRUE(device.Set(away, value)); });
        if (c.backAfterCountMs >= 0)
            clock->At(countMs + c.backAfterCountMs, [&device, away] { EXPECT_TRUE(device.Clear(away)); });

        RecordingCallback recorder(clock);
        std::unique_ptr<IHttpCtrl> driver;
        switch (c.road) {
        case RebootRoad::CameraReboot:
            driver = std::make_unique<ZentarionIPCamHttpCtrl>(kBackTimeoutMs, clock);
            driver->Reboot(ipcamtest::Key(addr), addr, ipcamtest::kUser, ipcamtest::kPassword, recorder.Callback());
            break;
        case RebootRoad::CameraAfterFlashing:
            driver = std::make_unique<ZentarionIPCamHttpCtrl>(kBackTimeoutMs, clock);
            driver->QueryRebootProgress(ipcamtest::Key(addr), recorder.Callback());
            break;
        case RebootRoad::CameraFactoryDefault:
            driver = std::make_unique<ZentarionIPCamHttpCtrl>(kBackTimeoutMs, clock);
            driver->LoadDefault(ipcamtest::Key(addr), addr, ipcamtest::kUser, ipcamtest::kPassword,
                                recorder.Callback());
            break;
        case RebootRoad::RecorderReboot:
            driver = std::make_unique<ZentarionP3HttpCtrl>(kBackTimeoutMs, clock);
            driver->Reboot(dvrtest::Key(addr), addr, dvrtest::kUser, dvrtest::kPassword, recorder.Callback());
            break;
        case RebootRoad::RecorderAfterFlashing:
            driver = std::make_unique<ZentarionP3HttpCtrl>(kBackTimeoutMs, clock);
            driver->QueryRebootProgress(dvrtest::Key(addr), recorder.Callback());
            break;
        }

        BackResults expected;
        for (int s = seconds; s >= 1; --s)
            expected.push_back(std::to_string(s));
        expected.push_back(nk::kResultAskingBack);
        expected.push_back(c.last);
        ASSERT_TRUE(recorder.WaitFor(expected.size()));
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        EXPECT_EQ(recorder.Results(), expected);
        // Driver time, not the wall clock: the device was asked past the
        // count until it answered, or for the whole bound.
        const std::int64_t asked = clock->now_ms() - countMs;
        if (c.backAfterCountMs >= 0)
            EXPECT_EQ(asked, c.backAfterCountMs);
        else
            EXPECT_EQ(asked, nk::BackWaitFor(kBackTimeoutMs).boundMs);
        driver.reset();
        cameras.ClearAll();
        recorders.ClearAll();
    }
}

// A camera whose event page gives no usable reboot time counts nothing and
// is asked at once, in the second of its reboot request (or of the end of
// its flashing), when it has not gone down yet: its answer counts only once
// it was seen away (here, its port refusing from 10 s to 30 s on), or once
// the count such cameras usually give has passed. A time it does give is
// counted first, as always; a negative one fails.
TEST_F(RebootBackTest, ACameraWithoutACountIsBackOnlyOnceSeenAwayOrAfterTheUsualCount)
{
    const std::int64_t usualMs = ZentarionIPCamHttpCtrl::kUsualRebootSeconds * 1000LL;
    const std::int64_t countedMs = nk::kMaxRebootSeconds * 1000LL;
    struct Case {
        const char* title;
        const char* element;  // the event page's rebootTime element, "" for none
        bool counts;          // the page gives a count: the longest one
        bool fails;
    };
    // clang-format off
    const Case cases[] = {
        {"element missing",  "",                                      false, false},
        {"element empty",    "<rebootTime></rebootTime>",             false, false},
        {"a word",           "<rebootTime>soon</rebootTime>",         false, false},
        {"zero",             "<rebootTime>0</rebootTime>",            false, false},
        {"negative",         "<rebootTime>-5</rebootTime>",           false, true},
        {"beyond 32 bits",   "<rebootTime>99999999999</rebootTime>",  true,  false},
    };
    // clang-format on
    const char kEventPath[] = "/PSIA/Custom/Zentarion/singleEvent";
    auto& cameras = ipcamtest::Cameras::Instance();
    netlab::Sim& camera = cameras.Get(kCameraName);
    const std::string addr = cameras.Addr(kCameraName);
    for (const Case& c : cases) {
        for (const bool goesAway : {false, true}) {
            for (const RebootRoad road :
                 {RebootRoad::CameraReboot, RebootRoad::CameraFactoryDefault, RebootRoad::CameraAfterFlashing}) {
                SCOPED_TRACE(std::string(c.title) + (goesAway ? ", away 10 s to 30 s" : ", never away") + ", " +
                             (road == RebootRoad::CameraReboot           ? "reboot"
                              : road == RebootRoad::CameraFactoryDefault ? "factory default"
                                                                         : "after flashing"));
                const std::string page = std::string(
                                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<singleEvent>\r\n"
                                             "<flashBurningPercentage>0</flashBurningPercentage>\r\n") +
                                         c.element + "\r\n</singleEvent>\r\n";
                ASSERT_TRUE(camera.Next({nktest::Once("GET", kEventPath, nktest::Answer(200, page))}));
                auto clock = std::make_shared<SwitchingClock>();
                if (goesAway) {
                    clock->At(10000, [&camera] { EXPECT_TRUE(camera.Set("refused", "")); });
                    clock->At(30000, [&camera] { EXPECT_TRUE(camera.Clear("refused")); });
                }
                RecordingCallback recorder(clock);
                auto driver = std::make_unique<ZentarionIPCamHttpCtrl>(kBackTimeoutMs, clock);
                if (road == RebootRoad::CameraFactoryDefault)
                    driver->LoadDefault(ipcamtest::Key(addr), addr, ipcamtest::kUser, ipcamtest::kPassword,
                                        recorder.Callback());
                else if (road == RebootRoad::CameraReboot)
                    driver->Reboot(ipcamtest::Key(addr), addr, ipcamtest::kUser, ipcamtest::kPassword,
                                   recorder.Callback());
                else
                    driver->QueryRebootProgress(ipcamtest::Key(addr), recorder.Callback());

                BackResults expected;
                for (int s = c.counts ? nk::kMaxRebootSeconds : 0; s >= 1; --s)
                    expected.push_back(std::to_string(s));
                if (c.fails) {
                    expected = {""};
                } else {
                    expected.push_back(nk::kResultAskingBack);
                    expected.push_back("0");
                }
                ASSERT_TRUE(recorder.WaitFor(expected.size()));
                EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
                EXPECT_EQ(recorder.Results(), expected);
                if (!c.fails) {
                    // Driver time of the "0": the count's end for a count
                    // given; else the camera's return, or the usual count.
                    const std::int64_t backAt = c.counts ? countedMs : goesAway ? 30000 : usualMs;
                    EXPECT_EQ(recorder.Reports().back().timeMs, backAt);
                }
                driver.reset();
                cameras.ClearAll();
            }
        }
    }
}

}  // namespace

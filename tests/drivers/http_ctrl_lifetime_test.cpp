// Dropping a dispatcher with work in flight: the handle goes at once, never
// waiting for an operation; what still runs ends silently (no report after
// the drop), sleeping driver threads wake and end, and the drop is safe from
// inside a report on a worker or on a driver thread. Every thread ends. Run
// under ASan and TSan as well: the work left running must not touch what
// went with the handle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/run_kind.h"

namespace {

using nktest::FakeScript;
using nktest::Latch;
using nktest::RecordingCallback;

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const std::int32_t kTimeoutMs = 3000;
// Far longer than any guard: a thread that slept it out would fail the test.
const std::int64_t kTenMinutesMs = 10 * 60 * 1000;

// A dispatcher handle that a report may drop from any thread.
class Handle {
public:
    explicit Handle(std::unique_ptr<HttpCtrl> ctrl) : ctrl_(std::move(ctrl)) {}
    HttpCtrl* Get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ctrl_.get();
    }
    void Drop()
    {
        std::unique_ptr<HttpCtrl> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone = std::move(ctrl_);
        }
    }

private:
    std::mutex mutex_;
    std::unique_ptr<HttpCtrl> ctrl_;
};

// Fake drivers on real time, so that a driver thread really sleeps until it
// is stopped, and a dispatcher over them.
struct Rig {
    nktest::FakeDriverSet fakes{nk::RealTimeSource()};
    Handle handle{std::make_unique<HttpCtrl>(kTimeoutMs, fakes.Factory())};
};

class DispatcherLifetime : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs)); }
};

TEST_F(DispatcherLifetime, DropWhileAnOperationBlocks)
{
    Rig rig;
    FakeScript blocking;
    blocking.entered = std::make_shared<Latch>();
    blocking.hold = std::make_shared<Latch>();
    blocking.reports = {"Success"};
    rig.fakes.Driver("ZTIPCam")->Script("UpdateFirmware", blocking);

    RecordingCallback recorder;
    rig.handle.Get()->UpdateFirmware("ZTIPCam", "k", "10.0.0.5", "admin", "pw", recorder.Callback());
    ASSERT_TRUE(blocking.entered->Wait());
    // Returns although the operation holds the dispatcher (a drop that waited
    // for it would hang here).
    rig.handle.Drop();
    blocking.hold->Open();
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Count(), 0u);
}

// A countdown: on the worker of a command, on a thread a command starts, or
// on a thread a progress query starts.
struct CountdownCase {
    const char* name;
    const char* operation;
    bool onThread;
};

TEST_F(DispatcherLifetime, DropWhileACountdownSleeps)
{
    const CountdownCase cases[] = {
        {"OnTheWorker", "Reboot", false},
        {"OnAThreadOfACommand", "Reboot", true},
        {"OnAThreadOfAQuery", "QueryRebootProgress", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FakeScript countdown;
        countdown.onThread = c.onThread;
        countdown.reports = {"3", "2", "1", "0"};
        countdown.stepMs = kTenMinutesMs;
        rig.fakes.Driver("DVR")->Script(c.operation, countdown);

        RecordingCallback recorder;
        if (std::string(c.operation) == "Reboot")
            rig.handle.Get()->Reboot("DVR", "k", "10.0.0.5", "admin", "pw", recorder.Callback());
        else
            rig.handle.Get()->QueryRebootProgress("DVR", "k", recorder.Callback());
        ASSERT_TRUE(recorder.WaitFor(1));
        rig.handle.Drop();
        // The countdown's sleep woke up at the drop.
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        EXPECT_EQ(recorder.Results(), std::vector<std::string>{"3"});
    }
}

TEST_F(DispatcherLifetime, DropFromInsideAReport)
{
    const CountdownCase cases[] = {{"OnTheWorker", "Reboot", false}, {"OnADriverThread", "QueryRebootProgress", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FakeScript reports;
        reports.onThread = c.onThread;
        reports.reports = {"1", "0"};
        rig.fakes.Driver("ZTIPCam")->Script(c.operation, reports);

        RecordingCallback recorder;
        recorder.OnReport([&rig](const RecordingCallback::Report&) { rig.handle.Drop(); });
        if (std::string(c.operation) == "Reboot")
            rig.handle.Get()->Reboot("ZTIPCam", "k", "10.0.0.5", "admin", "pw", recorder.Callback());
        else
            rig.handle.Get()->QueryRebootProgress("ZTIPCam", "k", recorder.Callback());
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        EXPECT_EQ(recorder.Results(), std::vector<std::string>{"1"});
        EXPECT_EQ(rig.handle.Get(), nullptr);
    }
}

TEST_F(DispatcherLifetime, DropWaitsForAReportInProgressOnAnotherThread)
{
    Rig rig;
    FakeScript reports;
    reports.onThread = true;
    reports.reports = {"50", "100"};
    rig.fakes.Driver("DVR")->Script("QueryUpdateFirmwareProgress", reports);

    auto inReport = std::make_shared<Latch>();
    auto release = std::make_shared<Latch>();
    auto reportDone = std::make_shared<std::atomic<bool>>(false);
    RecordingCallback recorder;
    recorder.OnReport([=](const RecordingCallback::Report&) {
        inReport->Open();
        release->Wait();
        reportDone->store(true);
    });
    rig.handle.Get()->QueryUpdateFirmwareProgress("DVR", "k", recorder.Callback());
    ASSERT_TRUE(inReport->Wait());

    bool doneAtReturn = false;
    std::thread dropper([&] {
        rig.handle.Drop();
        doneAtReturn = reportDone->load();
    });
    // Gives a drop that did not wait the time to return before the report ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release->Open();
    dropper.join();
    EXPECT_TRUE(doneAtReturn);
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Results(), std::vector<std::string>{"50"});
}

}  // namespace

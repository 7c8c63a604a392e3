// The firmware runs without a window: a host that records the rows' events
// and the steps bound for reports, fake drivers behind a real dispatcher
// registry, and the test answering each driver call with a scripted result
// on its own thread, as the window's thread runs the posted reports.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drivers/FwInfo.h"
#include "operations/DispatcherRegistry.h"
#include "operations/FirmwareRuns.h"
#include "drivers/DeviceBack.h"
#include "drivers/DriverThreads.h"
#include "tests/drivers/support/device_back_fakes.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/operations/support/recording_ctrler.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/run_kind.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nk;

const char kMac[] = "00:1A:2B:00:01:01";
const char kUser[] = "admin";
const char kPassword[] = "s3cr3t&Pw";
const char kFirmware[] = "/tmp/fw/ZN-IPC2230 V2.4.kvx";

// What the window would see: every row event, the busy count and the
// steps the runs bound for the drivers' reports.
struct HostLog {
    std::set<std::string> rows;
    std::vector<RowUpdate> updates;
    int busy = 0;
    std::vector<FirmwareRunHost::Step> steps;

    // A report posted through a bound step's callback (by a thread of the
    // runs' own), for the test to run as the window's thread would.
    struct Posted {
        std::size_t step;
        std::string key;
        std::string result;
    };
    std::mutex postedMutex;
    std::condition_variable postedChanged;
    std::vector<Posted> posted;

    // Waits (bounded) for the `n`-th posted report and runs its step.
    bool RunPosted(std::size_t n)
    {
        Posted report;
        {
            std::unique_lock<std::mutex> lock(postedMutex);
            if (!postedChanged.wait_for(lock, nktest::Scaled(std::chrono::seconds(20)),
                                        [&] { return posted.size() > n; }))
                return false;
            report = posted[n];
        }
        steps.at(report.step)(report.key, report.result);
        return true;
    }

    std::vector<std::string> Statuses(const std::string& mac) const
    {
        std::vector<std::string> shown;
        for (const RowUpdate& update : updates) {
            if (update.mac == mac && update.status)
                shown.push_back(*update.status);
        }
        return shown;
    }
};

class RecordingHost : public FirmwareRunHost {
public:
    explicit RecordingHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
    void ApplyRowUpdate(const RowUpdate& update) override { log_->updates.push_back(update); }
    void BeginBusyWork() override { ++log_->busy; }
    void EndBusyWork() override { --log_->busy; }
    bool HasRow(const std::string& mac) const override { return log_->rows.count(mac) != 0; }
    RowOwner TakeRow(const std::string&) override { return 0; }
    void UploadTaken(const std::string&, RowOwner) override {}
    // The fake drivers never report by themselves: the test runs the steps.
    // What the runs' own threads report is kept for the test to run.
    HttpCtrlCallback OnUiThread(Step step) override
    {
        log_->steps.push_back(std::move(step));
        const std::size_t index = log_->steps.size() - 1;
        const std::shared_ptr<HostLog> log = log_;
        return [log, index](std::string key, std::string result) {
            std::lock_guard<std::mutex> lock(log->postedMutex);
            log->posted.push_back(HostLog::Posted{index, std::move(key), std::move(result)});
            log->postedChanged.notify_all();
        };
    }

private:
    std::shared_ptr<HostLog> log_;
};

struct RunFixture {
    explicit RunFixture(std::shared_ptr<TimeSource> time = nullptr)
        : runs(dispatchers, std::make_unique<RecordingHost>(log), std::move(time))
    {
        log->rows.insert(kMac);
    }

    FirmwareRow Row(const std::string& protocol, const std::string& kind = std::string()) const
    {
        FirmwareRow row;
        row.mac = kMac;
        row.protocol = protocol;
        row.driverKind = kind;
        row.model = "ZN-IPC2230";
        row.user = kUser;
        row.password = kPassword;
        row.host.ipAddr = "192.168.1.20";
        row.host.port = "80";
        row.host.oldIpAddr = "192.168.1.20:80";
        row.host.ipv6Addr = "N/A";
        return row;
    }
    FirmwareSend Send()
    {
        FirmwareSend send;
        send.path = kFirmware;
        send.ctrler = &ctrler;
        send.timeoutMs = 5000;
        return send;
    }
    // The n-th call of the operation a driver was given, once the
    // dispatcher's worker made it.
    nktest::FakeCall Call(const std::string& operation, std::size_t n = 0) const
    {
        const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(10));
        for (;;) {
            std::vector<nktest::FakeCall> found;
            for (const nktest::FakeCall& call : fakes.Log()->Calls()) {
                if (call.operation == operation)
                    found.push_back(call);
            }
            if (found.size() > n)
                return found[n];
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no call " << n << " of " << operation;
                return nktest::FakeCall();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Reports `result` for the operation's first call through the step
    // bound last.
    void Answer(const std::string& operation, const std::string& result)
    {
        const nktest::FakeCall call = Call(operation);
        ASSERT_FALSE(log->steps.empty());
        log->steps.back()(call.key, result);
    }

    nktest::FakeDriverSet fakes;
    DispatcherRegistry dispatchers{fakes.Factory()};
    std::shared_ptr<nktest::CtrlerCallLog> ctrlerLog = std::make_shared<nktest::CtrlerCallLog>();
    nktest::RecordingCtrler ctrler{ctrlerLog, nullptr};
    std::shared_ptr<HostLog> log = std::make_shared<HostLog>();
    FirmwareRuns runs;
};

struct ScriptedReport {
    const char* operation;
    const char* result;
};

struct ScriptedRun {
    const char* what;
    const char* protocol;
    const char* kind;
    std::vector<ScriptedReport> reports;
    std::vector<std::string> statuses;
    bool unlocked;
};

TEST(FirmwareRuns, ScriptedReportsWriteTheStagesInOrderAndEndTheRun)
{
    const std::vector<ScriptedRun> cases = {
        {"camera to success",
         "ZTIPCam",
         "",
         {{"UpdateFirmware", "0"},
          {"UpdateFirmware", "100"},
          {"QueryUpdateFirmwareProgress", "37"},
          {"QueryUpdateFirmwareProgress", "150"},
          {"QueryRebootProgress", "45"},
          {"QueryRebootProgress", "0"}},
         {"Queueing", "Uploading", "Flushing 0 %", "Flushing 37 %", "Rebooting", "Rebooting 45 sec", "Success"},
         false},
        {"ValueIP rebooted by the run",
         "ValueIP",
         "",
         {{"UpdateFirmware", "100"}, {"QueryUpdateFirmwareProgress", "100"}, {"Reboot", "60"}, {"Reboot", "Success"}},
         {"Queueing", "Flushing 0 %", "Rebooting", "Rebooting 60 sec", "Success"},
         true},
        {"recorder fails while flashing",
         "ZTDVR",
         "DVR",
         {{"UpdateFirmware", "100"}, {"QueryUpdateFirmwareProgress", "-1"}},
         {"Processing", "Flushing 0 %", "Fail"},
         false},
        {"camera upload fails",
         "ZTIPCam",
         "",
         {{"UpdateFirmware", "0"}, {"UpdateFirmware", ""}},
         {"Queueing", "Uploading", "Fail"},
         false},
    };
    for (const ScriptedRun& c : cases) {
        SCOPED_TRACE(c.what);
        RunFixture f;
        f.runs.Upgrade(f.Send(), f.Row(c.protocol, c.kind));
        EXPECT_EQ(f.runs.RunCount(), 1u);
        EXPECT_EQ(f.log->busy, 1);
        for (const ScriptedReport& report : c.reports)
            f.Answer(report.operation, report.result);
        EXPECT_EQ(f.log->Statuses(kMac), c.statuses);
        ASSERT_FALSE(f.log->updates.empty());
        const RowUpdate& last = f.log->updates.back();
        EXPECT_EQ(last.locked == std::optional<bool>(false), c.unlocked);
        EXPECT_EQ(f.runs.RunCount(), 0u);
        EXPECT_EQ(f.log->busy, 0);
        EXPECT_EQ(f.dispatchers.CountDevices(), 0) << "the device's dispatcher goes with its run";
    }
}

TEST(FirmwareRuns, DriverRoadsReachTheDeviceWithTheRecordAndItsAccount)
{
    RunFixture f;
    f.runs.Upgrade(f.Send(), f.Row("ValueIP"));
    const nktest::FakeCall upload = f.Call("UpdateFirmware");
    EXPECT_EQ(upload.protocol, "ValueIP");
    EXPECT_EQ(upload.key, make_fw_info("192.168.1.20:80", kMac, kFirmware, "", kUser, kPassword));
    EXPECT_EQ(upload.address, "192.168.1.20:80");
    f.Answer("UpdateFirmware", "100");
    const nktest::FakeCall poll = f.Call("QueryUpdateFirmwareProgress");
    EXPECT_NE(poll.driver, upload.driver) << "the poll runs on the device's own dispatcher";
    EXPECT_EQ(poll.key, upload.key);
    f.Answer("QueryUpdateFirmwareProgress", "100");
    const nktest::FakeCall reboot = f.Call("Reboot");
    EXPECT_EQ(reboot.key, kMac);
    EXPECT_EQ(reboot.address, "192.168.1.20:80");
    EXPECT_EQ(reboot.user, kUser);
    EXPECT_EQ(reboot.password, kPassword);

    // The job roads hand the file to the controller; SDM705 has no road.
    RunFixture jobs;
    jobs.runs.Upgrade(jobs.Send(), jobs.Row("Afreey"));
    jobs.runs.Upgrade(jobs.Send(), jobs.Row("SDM705"));
    EXPECT_EQ(jobs.log->Statuses(kMac), (std::vector<std::string>{"Uploading", "Fail"}));
    const auto calls = jobs.ctrlerLog->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "AfreeyUpgradFW");
    EXPECT_EQ(calls[0].second, std::string(kMac) + " 192.168.1.20:80 admin s3cr3t&Pw " + kFirmware + " 5000");
    EXPECT_EQ(jobs.runs.RunCount(), 0u);
    EXPECT_EQ(jobs.log->busy, 0);
}

TEST(FirmwareRuns, AnEmptyFileIsRefusedOnEveryRoadBeforeAnythingIsSent)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const nktest::TempDir files;
    const std::string empty = files.Write("empty.kvx", "").string();
    const char kRefused[] = "is empty, nothing sent";
    const struct {
        const char* protocol;
        const char* kind;
    } roads[] = {{"Afreey", ""}, {"DynaColor", ""}, {"ValueIP", ""}, {"ZTDVR", "DVR"}, {"ZTIPCam", ""}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.protocol);
        RunFixture f;
        FirmwareSend send = f.Send();
        send.path = empty;
        f.runs.Upgrade(send, f.Row(road.protocol, road.kind));
        EXPECT_EQ(f.log->Statuses(kMac), (std::vector<std::string>{"Fail"}));
        EXPECT_TRUE(f.ctrlerLog->Calls().empty()) << "an upload job was queued";
        EXPECT_TRUE(f.log->steps.empty()) << "a driver was asked";
        EXPECT_EQ(f.runs.RunCount(), 0u);
        EXPECT_EQ(f.log->busy, 0);
    }
    // One line for each refused row, naming the file.
    std::vector<std::string> refusals;
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
    while (refusals.size() < std::size(roads) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        refusals.clear();
        for (const nktest::FakeViewer::Text& t : viewer.Texts()) {
            if (t.text.find(kRefused) != std::string::npos)
                refusals.push_back(t.text);
        }
    }
    EXPECT_EQ(refusals.size(), std::size(roads));
    for (const std::string& line : refusals)
        EXPECT_NE(line.find(empty), std::string::npos) << line;
}

TEST(FirmwareRuns, ReplacedRunsLateReportsWriteNothing)
{
    RunFixture f;
    f.runs.Upgrade(f.Send(), f.Row("ZTIPCam"));
    f.Answer("UpdateFirmware", "100");
    ASSERT_EQ(f.log->steps.size(), 2u);
    const FirmwareRunHost::Step oldUpload = f.log->steps[0];
    const FirmwareRunHost::Step oldPoll = f.log->steps[1];
    const std::string key = f.Call("UpdateFirmware").key;
    EXPECT_EQ(f.dispatchers.CountDevices(), 1);

    // The same device again: the old run ends, its dispatcher with it.
    f.runs.Upgrade(f.Send(), f.Row("ZTIPCam"));
    EXPECT_EQ(f.dispatchers.CountDevices(), 0);
    EXPECT_EQ(f.log->busy, 1);
    ASSERT_EQ(f.log->steps.size(), 3u);
    f.log->steps[2](key, "100");
    const std::size_t written = f.log->updates.size();

    oldUpload(key, "");
    oldPoll(key, "150");
    EXPECT_EQ(f.log->updates.size(), written);
    EXPECT_EQ(f.log->Statuses(kMac).back(), "Flushing 0 %");
    EXPECT_EQ(f.runs.RunCount(), 1u);
    EXPECT_EQ(f.log->busy, 1);
    EXPECT_EQ(f.dispatchers.CountDevices(), 1);
    EXPECT_EQ(f.log->steps.size(), 4u) << "no stage followed the late reports";

    // A row that is gone takes nothing either.
    f.log->rows.clear();
    f.log->steps[3](key, "-1");
    EXPECT_EQ(f.log->updates.size(), written);
    EXPECT_EQ(f.runs.RunCount(), 1u);
}

// The countdown alone: the rows of devices whose upload told no address
// cannot be asked whether they are back, and read "Fail" at its end.
TEST(FirmwareRuns, CountdownTicksOnceASecondThenEndsOnce)
{
    RunFixture f;
    const std::string other = "00:1A:2B:00:01:02";
    f.runs.StartCountdown(kMac, 300);
    f.runs.StartCountdown(other, 2);
    for (int tick = 0; tick < 302; ++tick)
        f.runs.Tick();
    const std::vector<std::string> shown = f.log->Statuses(kMac);
    ASSERT_EQ(shown.size(), 300u);
    EXPECT_EQ(shown.front(), "Uploading 299 sec");
    EXPECT_EQ(shown[298], "Uploading 1 sec");
    EXPECT_EQ(shown.back(), "Fail");
    EXPECT_EQ(f.log->Statuses(other), (std::vector<std::string>{"Uploading 1 sec", "Fail"}));
    EXPECT_EQ(f.runs.Countdowns().at(kMac), 0);
    EXPECT_EQ(f.runs.Countdowns().at(other), 0);
    EXPECT_EQ(f.log->busy, 0);
}

// An accepted Afreey or DynaColor upload counts down, then the device is
// asked at the address its upload went to until it answers: "Success" only
// then, "Fail" when it does not within the bound. The device is a loopback
// port that refuses connections, or answers them for a forwarder whose
// device is not up, until a moment of virtual time.
TEST(FirmwareRuns, CountdownEndsInSuccessOnlyOnceTheDeviceAnswers)
{
    using nktest::PortAnswer;
    struct Case {
        const char* title;
        const char* protocol;
        std::int64_t backAfterCountMs;  // -1: never back
        const char* status;
        PortAnswer away;
    };
    // clang-format off
    const Case cases[] = {
        {"Afreey back when the count ends",           "Afreey",    0,     "Success", PortAnswer::Refuse},
        {"Afreey offline 40 s more",                  "Afreey",    40000, "Success", PortAnswer::Refuse},
        {"Afreey never back",                         "Afreey",    -1,    "Fail",    PortAnswer::Refuse},
        {"DynaColor offline 40 s more",               "DynaColor", 40000, "Success", PortAnswer::Refuse},
        {"DynaColor never back",                      "DynaColor", -1,    "Fail",    PortAnswer::Refuse},
        {"Afreey 503 from its forwarder 40 s more",   "Afreey",    40000, "Success", PortAnswer::Unavailable},
        {"DynaColor 502 from its forwarder for good", "DynaColor", -1,    "Fail",    PortAnswer::BadGateway},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        nktest::ReservedPort device;
        ASSERT_TRUE(device.ok());
        device.Answer(c.away);
        // The count is the window's ticks; the wait's pauses alone move
        // this clock, from 0 at the count's end.
        auto clock = std::make_shared<nktest::SwitchingClock>();
        if (c.backAfterCountMs == 0)
            device.Open();
        else if (c.backAfterCountMs > 0)
            clock->At(c.backAfterCountMs, [&device] { device.Open(); });
        RunFixture f(clock);
        FirmwareRow row = f.Row(c.protocol);
        row.host.ipAddr = "127.0.0.1";
        row.host.port = std::to_string(device.port());
        f.runs.Upgrade(f.Send(), row);
        f.runs.StartCountdown(kMac, 3);
        for (int tick = 0; tick < 3; ++tick)
            f.runs.Tick();
        EXPECT_EQ(f.log->Statuses(kMac).back(), "Waiting for the device") << "no result before the device answers";
        ASSERT_TRUE(f.log->RunPosted(0));
        EXPECT_EQ(f.log->Statuses(kMac).back(), c.status);
        EXPECT_EQ(clock->now_ms(),
                  c.backAfterCountMs >= 0 ? c.backAfterCountMs : nk::BackWaitFor(f.Send().timeoutMs).boundMs);
        // Later ticks write nothing more.
        const std::size_t written = f.log->updates.size();
        f.runs.Tick();
        EXPECT_EQ(f.log->updates.size(), written);
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    }
}

// A new countdown of the same device drops the answer of the wait before
// it, and a window that closes ends a wait without a report.
TEST(FirmwareRuns, LaterCountdownOrClosingTheWindowDropsTheWait)
{
    nktest::ReservedPort device;
    ASSERT_TRUE(device.ok());
    device.Open();
    RunFixture f(std::make_shared<nktest::SwitchingClock>());
    FirmwareRow row = f.Row("Afreey");
    row.host.ipAddr = "127.0.0.1";
    row.host.port = std::to_string(device.port());
    f.runs.Upgrade(f.Send(), row);
    f.runs.StartCountdown(kMac, 1);
    f.runs.Tick();
    f.runs.StartCountdown(kMac, 300);
    ASSERT_TRUE(f.log->RunPosted(0));
    EXPECT_EQ(f.log->Statuses(kMac), (std::vector<std::string>{"Uploading", "Waiting for the device"}));
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));

    // Never back, on the real clock: only closing ends the wait.
    nktest::ReservedPort silent;
    ASSERT_TRUE(silent.ok());
    auto closing = std::make_unique<RunFixture>();
    FirmwareRow away = closing->Row("Afreey");
    away.host.ipAddr = "127.0.0.1";
    away.host.port = std::to_string(silent.port());
    closing->runs.Upgrade(closing->Send(), away);
    closing->runs.StartCountdown(kMac, 1);
    closing->runs.Tick();
    const std::shared_ptr<HostLog> log = closing->log;
    closing.reset();
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    std::lock_guard<std::mutex> lock(log->postedMutex);
    EXPECT_TRUE(log->posted.empty());
}

}  // namespace

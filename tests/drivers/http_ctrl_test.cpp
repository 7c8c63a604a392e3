// The dispatcher over fake drivers: which names reach a driver, on which
// thread each operation runs and with which arguments, one driver call at a
// time per dispatcher, callbacks that call back into it, and exceptions that
// leave a driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "drivers/DriverFactory.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/run_kind.h"

namespace {

using nktest::FakeScript;
using nktest::Latch;
using nktest::RecordingCallback;
using namespace std::chrono_literals;

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const std::int32_t kTimeoutMs = 3000;
const char kMac[] = "02:00:00:00:00:01";
const char kRecord[] =
    "<DeviceInfo version=\"1.0\"><Protocol>ZTIPCam</Protocol><MacAddr>02:00:00:00:00:01</MacAddr>"
    "<ModelName>N/A</ModelName></DeviceInfo>";

using AsyncOperation = void (HttpCtrl::*)(std::string, std::string, std::string, std::string, std::string,
                                          HttpCtrlCallback);
// Pairs an operation's name, spelled as the fakes' scripts and call log spell it, with its member
// pointer, so one loop can both script and call every command.
struct NamedOperation {
    const char* name;
    AsyncOperation operation;
};
const NamedOperation kAsyncOperations[] = {
    {"Reboot", &HttpCtrl::Reboot},
    {"Login", &HttpCtrl::Login},
    {"SetIP", &HttpCtrl::SetIP},
    {"LoadConfigulation", &HttpCtrl::LoadConfigulation},
    {"SaveConfigulation", &HttpCtrl::SaveConfigulation},
    {"UpdateFirmware", &HttpCtrl::UpdateFirmware},
    {"LoadDefault", &HttpCtrl::LoadDefault},
};

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class Dispatcher : public ::testing::Test {
protected:
    // Every test must end with no driver worker running, else one could outlive ctrl_ and fakes_.
    void TearDown() override { EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs)); }

    nktest::FakeDriverSet fakes_;
    // Declared after fakes_, so it is built from the fakes' factory and destroyed before them.
    std::unique_ptr<HttpCtrl> ctrl_ = std::make_unique<HttpCtrl>(kTimeoutMs, fakes_.Factory());
};

TEST_F(Dispatcher, UnregisteredNamesReachNothing)
{
    // A driver call holds the dispatcher, so a worker started for any other
    // name would still be alive below.
    FakeScript blocking;
    blocking.entered = std::make_shared<Latch>();
    blocking.hold = std::make_shared<Latch>();
    fakes_.Driver("SDM705")->Script("Reboot", blocking);
    ctrl_->Reboot("SDM705", "k", "10.0.0.5", "admin", "pw", nullptr);
    ASSERT_TRUE(blocking.entered->Wait());

    RecordingCallback recorder;
    // Besides an unregistered driver: the empty name, a lower-case and a space-padded form of
    // ONVIF. Names match only exactly.
    const char* const unknown[] = {"RaySharp", "", "onvif", "ONVIF ", "Nuuo"};
    for (const char* name : unknown)
        for (const auto& op : kAsyncOperations)
            (ctrl_.get()->*op.operation)(name, "k", "10.0.0.5", "admin", "pw", recorder.Callback());
    EXPECT_EQ(nk::LiveDriverThreads(), 1u);
    blocking.hold->Open();
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));

    for (const char* name : unknown) {
        ctrl_->QueryUpdateFirmwareProgress(name, "k", recorder.Callback());
        ctrl_->QueryRebootProgress(name, "k", recorder.Callback());
        // An unknown name answers with the record unchanged and an empty MCU version, without
        // reporting or starting a worker.
        EXPECT_EQ(ctrl_->GetSystemInfo(name, kRecord, "10.0.0.5"), kRecord) << name;
        EXPECT_EQ(ctrl_->GetMCUVersion(name, kRecord, "10.0.0.5"), "") << name;
    }
    EXPECT_EQ(nk::LiveDriverThreads(), 0u);
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(fakes_.Log()->Count(), 1u);
    EXPECT_EQ(ctrl_->registered_names(), Sorted(nk::DriverProtocolNames()));
}

TEST_F(Dispatcher, TenNamesEachReachADriverOfItsOwn)
{
    const std::vector<std::string> names = nk::DriverProtocolNames();
    EXPECT_EQ(names, (std::vector<std::string>{"SDM705", "ONVIF", "ICatchDvr", "ZTP2", "DVR", "ZTIPCam", "IPCam",
                                               "ZTDVR", "TKR61VV", "ValueIP"}));
    // The factory is asked for each name once, in this order.
    EXPECT_EQ(fakes_.Made(), names);
    EXPECT_EQ(ctrl_->registered_names(), Sorted(names));

    for (const std::string& name : names) {
        FakeScript answer;
        answer.returns = "mcu of " + name;
        fakes_.Driver(name)->Script("GetMCUVersion", answer);
        EXPECT_EQ(ctrl_->GetMCUVersion(name, kRecord, "10.0.0.5"), "mcu of " + name);
    }
    // Each call's driver is the fake made for its protocol, and ten distinct pointers mean no two
    // names share a driver, including the alike pairs checked below.
    std::set<const IHttpCtrl*> drivers;
    for (const auto& call : fakes_.Log()->Calls()) {
        EXPECT_EQ(call.driver, fakes_.Driver(call.protocol));
        drivers.insert(call.driver);
    }
    EXPECT_EQ(drivers.size(), names.size());
    EXPECT_NE(fakes_.Driver("ZTIPCam"), fakes_.Driver("IPCam"));
    EXPECT_NE(fakes_.Driver("ZTP2"), fakes_.Driver("ZTDVR"));
}

TEST_F(Dispatcher, CommandOperationsRunOnAWorkerWithTheirArguments)
{
    FakeScript success;
    // ScriptAll gives every fake the same script, so each command reports "Success" whatever
    // driver gets it.
    success.reports = {"Success"};
    for (const auto& op : kAsyncOperations)
        fakes_.ScriptAll(op.name, success);

    for (const auto& op : kAsyncOperations) {
        SCOPED_TRACE(op.name);
        RecordingCallback recorder;
        // Calls are appended in order, so the one this command adds is the last.
        const std::size_t before = fakes_.Log()->Count();
        (ctrl_.get()->*op.operation)("ZTIPCam", kRecord, "10.0.0.5:8080", "admin", "pw", recorder.Callback());
        // The report is awaited first and then the worker's exit, so the call log is complete when
        // read.
        ASSERT_TRUE(recorder.WaitFor(1));
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));

        const auto calls = fakes_.Log()->Calls();
        ASSERT_EQ(calls.size(), before + 1);
        const auto& call = calls.back();
        EXPECT_EQ(call.protocol, "ZTIPCam");
        EXPECT_EQ(call.operation, op.name);
        EXPECT_EQ(call.key, kRecord);
        EXPECT_EQ(call.address, "10.0.0.5:8080");
        EXPECT_EQ(call.user, "admin");
        EXPECT_EQ(call.password, "pw");
        EXPECT_NE(call.thread, std::this_thread::get_id());

        const auto reports = recorder.Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].key, std::string(op.name) == "SetIP" ? kMac : kRecord);
        EXPECT_EQ(reports[0].result, "Success");
        EXPECT_EQ(reports[0].thread, call.thread);
    }
}

TEST_F(Dispatcher, QueriesRunOnTheCallersThread)
{
    FakeScript completed;
    completed.returns = "<DeviceInfo version=\"1.4\"><ModelName>NVR-8</ModelName></DeviceInfo>";
    fakes_.Driver("ZTP2")->Script("GetSystemInfo", completed);
    FakeScript poller;
    poller.onThread = true;
    poller.reports = {"40", "100"};
    // The recorders below take the fakes' virtual clock, so stepMs spaces the two reports by 1000
    // ms of virtual time rather than real time.
    poller.stepMs = 1000;
    fakes_.Driver("DVR")->Script("QueryUpdateFirmwareProgress", poller);
    fakes_.Driver("DVR")->Script("QueryRebootProgress", poller);

    EXPECT_EQ(ctrl_->GetSystemInfo("ZTP2", kRecord, "10.0.0.9"), *completed.returns);
    // ZTDVR and IPCam are unscripted: their getters answer as for an unknown name, with the record
    // back and an empty version.
    EXPECT_EQ(ctrl_->GetSystemInfo("ZTDVR", kRecord, "10.0.0.9"), kRecord);
    EXPECT_EQ(ctrl_->GetMCUVersion("IPCam", kRecord, "10.0.0.9"), "");
    RecordingCallback flashing(fakes_.Time());
    RecordingCallback rebooting(fakes_.Time());
    ctrl_->QueryUpdateFirmwareProgress("DVR", "fw-key", flashing.Callback());
    // Both reports of one query are awaited before the next query starts, so each recorder sees
    // only its own.
    ASSERT_TRUE(flashing.WaitFor(2));
    ctrl_->QueryRebootProgress("DVR", "fw-key", rebooting.Callback());
    ASSERT_TRUE(rebooting.WaitFor(2));

    for (const auto& call : fakes_.Log()->Calls())
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.operation;
    for (const auto* recorder : {&flashing, &rebooting}) {
        const auto reports = recorder->Reports();
        EXPECT_EQ(recorder->Results(), (std::vector<std::string>{"40", "100"}));
        EXPECT_EQ(reports[0].key, "fw-key");
        EXPECT_NE(reports[0].thread, std::this_thread::get_id());
        // The second report came one virtual second after the first.
        EXPECT_EQ(reports[1].timeMs - reports[0].timeMs, 1000);
    }
}

TEST_F(Dispatcher, CallbackMayCallBackIntoItsDispatcher)
{
    FakeScript login;
    login.reports = {"NVR-8"};
    fakes_.Driver("ZTDVR")->Script("Login", login);
    FakeScript mcu;
    mcu.returns = "MCU 1.2";
    fakes_.Driver("IPCam")->Script("GetMCUVersion", mcu);

    RecordingCallback recorder;
    std::mutex mutex;
    std::string answer;
    HttpCtrl* const ctrl = ctrl_.get();
    // The callback runs on the Login worker while that command is still the dispatcher's current
    // call; the test ends only if this re-entry is not blocked by it.
    recorder.OnReport([&, ctrl](const RecordingCallback::Report&) {
        const std::string version = ctrl->GetMCUVersion("IPCam", kRecord, "10.0.0.5");
        // answer is written on the worker and read on the test thread, hence the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        answer = version;
    });
    ctrl_->Login("ZTDVR", kMac, "10.0.0.5", "admin", "pw", recorder.Callback());
    // Once the worker is gone, the callback and its GetMCUVersion have finished.
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Results(), std::vector<std::string>{"NVR-8"});
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(answer, "MCU 1.2");
}

// Counts the driver calls inside at once. Each one waits (bounded) until
// `expected` calls have arrived, so calls that can overlap do.
class Overlap {
public:
    explicit Overlap(int expected, std::chrono::milliseconds guard) : expected_(expected), guard_(guard) {}

    void Enter()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // inside_ counts callers now in Enter; most_ keeps its peak.
        most_ = std::max(most_, ++inside_);
        ++arrived_;
        changed_.notify_all();
        // Serialised callers never meet: the first waits the whole guard for a second that cannot
        // enter until it leaves, and counts a time-out. Overlapping callers release each other at
        // once.
        if (!changed_.wait_for(lock, guard_, [this] { return arrived_ >= expected_; }))
            ++timedOut_;
        // Reached on both paths, so inside_ drops back for every caller.
        --inside_;
    }
    int Most()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return most_;
    }
    int TimedOut()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return timedOut_;
    }

private:
    const int expected_;
    const std::chrono::milliseconds guard_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int most_ = 0;
    int arrived_ = 0;
    int timedOut_ = 0;
};

TEST_F(Dispatcher, OneDriverCallAtATimeAcrossAllDrivers)
{
    // While a command holds the dispatcher, a second command through another
    // driver, or a query from another thread, waits for it. Serialised calls
    // each wait out the guard for the other: short, since overlapping calls
    // would meet at once.
    for (const bool query : {false, true}) {
        SCOPED_TRACE(query ? "query" : "command");
        // A one-second guard: when calls are serialised the first waits it out, so a longer guard
        // would only slow the test.
        Overlap overlap(2, 1s);
        FakeScript second;
        second.inside = [&] { overlap.Enter(); };
        second.reports = {"Success"};
        // The copy shares the inside hook and reports; only the first gets the entered latch.
        FakeScript first = second;
        first.entered = std::make_shared<Latch>();
        fakes_.Driver("SDM705")->Script("UpdateFirmware", first);
        fakes_.Driver("ONVIF")->Script(query ? "GetSystemInfo" : "Login", second);

        RecordingCallback recorder;
        ctrl_->UpdateFirmware("SDM705", "a", "10.0.0.5", "admin", "pw", recorder.Callback());
        // The second call is made only once the first is inside its driver, so any overlap would
        // be seen by Overlap.
        ASSERT_TRUE(first.entered->Wait());
        // A query runs on its caller's thread, so it is issued from another thread and joined
        // there.
        if (query)
            std::thread([&] { ctrl_->GetSystemInfo("ONVIF", kRecord, "10.0.0.6"); }).join();
        else
            ctrl_->Login("ONVIF", "b", "10.0.0.6", "admin", "pw", recorder.Callback());
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        EXPECT_EQ(overlap.Most(), 1);
        // GetSystemInfo reports nothing, so in the query case only UpdateFirmware's report is
        // recorded.
        EXPECT_EQ(recorder.Count(), query ? 1u : 2u);
    }
}

TEST_F(Dispatcher, TwoDispatchersRunAtOnce)
{
    // The full watchdog as guard: the two dispatchers must meet inside their drivers, so no
    // time-out is expected.
    Overlap overlap(2, std::chrono::milliseconds(kGuardMs));
    FakeScript meet;
    meet.inside = [&] { overlap.Enter(); };
    meet.reports = {"Success"};
    nktest::FakeDriverSet otherFakes;
    // A second dispatcher over a fake set of its own, given the same script.
    HttpCtrl other(kTimeoutMs, otherFakes.Factory());
    fakes_.Driver("SDM705")->Script("UpdateFirmware", meet);
    otherFakes.Driver("SDM705")->Script("UpdateFirmware", meet);

    RecordingCallback recorder;
    ctrl_->UpdateFirmware("SDM705", "a", "10.0.0.5", "admin", "pw", recorder.Callback());
    other.UpdateFirmware("SDM705", "b", "10.0.0.6", "admin", "pw", recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(overlap.Most(), 2);
    EXPECT_EQ(overlap.TimedOut(), 0);
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
}

// before picks throwBefore or throwAfter; expected lists the key/result pair of each report, in
// order.
struct ThrowCase {
    const char* name;
    const char* operation;
    bool before;
    std::vector<std::string> reports;
    std::vector<std::pair<std::string, std::string>> expected;
};

TEST_F(Dispatcher, ExceptionsLeavingADriverAreContained)
{
    // Each case ends in exactly one report: a driver that throws before reporting, or after
    // reporting nothing, yields one empty result under the usual key (kMac for SetIP), and one
    // that throws after a report adds none.
    const ThrowCase cases[] = {
        {"LoginBeforeReporting", "Login", true, {}, {{kRecord, ""}}},
        {"SetIpBeforeReporting", "SetIP", true, {}, {{kMac, ""}}},
        {"UploadAfterItsFirstReport", "UpdateFirmware", false, {"0"}, {{kRecord, "0"}}},
        {"SetIpAfterReporting", "SetIP", false, {"Success"}, {{kMac, "Success"}}},
        {"RebootWithoutReport", "Reboot", false, {}, {{kRecord, ""}}},
    };
    FakeScript next;
    next.reports = {"done"};
    // A Reboot through TKR61VV follows each case to show the dispatcher still takes work after a
    // driver threw.
    fakes_.Driver("TKR61VV")->Script("Reboot", next);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScript script;
        script.throwBefore = c.before;
        script.throwAfter = !c.before;
        script.reports = c.reports;
        fakes_.Driver("ValueIP")->Script(c.operation, script);
        // Finds the member pointer of the case's operation by its name.
        const auto op = std::find_if(std::begin(kAsyncOperations), std::end(kAsyncOperations),
                                     [&](const NamedOperation& o) { return std::string(o.name) == c.operation; });
        RecordingCallback recorder;
        (ctrl_.get()->*op->operation)("ValueIP", kRecord, "10.0.0.5", "admin", "pw", recorder.Callback());
        // The next operation of the dispatcher still gets it.
        RecordingCallback after;
        ctrl_->Reboot("TKR61VV", "next", "10.0.0.7", "admin", "pw", after.Callback());
        ASSERT_TRUE(after.WaitFor(1));
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));

        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& r : recorder.Reports())
            got.emplace_back(r.key, r.result);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(after.Results(), std::vector<std::string>{"done"});
    }
}

TEST_F(Dispatcher, CallbackThatThrowsDoesNotEndTheReports)
{
    // The same two reports come once from the fake's own thread (the query) and once from the
    // command's worker.
    FakeScript poller;
    poller.onThread = true;
    poller.reports = {"50", "100"};
    fakes_.Driver("DVR")->Script("QueryUpdateFirmwareProgress", poller);
    FakeScript onWorker = poller;
    onWorker.onThread = false;
    fakes_.Driver("DVR")->Script("Reboot", onWorker);

    for (const bool command : {true, false}) {
        RecordingCallback recorder;
        // Only the callback for the first report throws; the second report must still be
        // delivered.
        recorder.OnReport([](const RecordingCallback::Report& r) {
            if (r.result == "50")
                throw std::runtime_error("callback failed");
        });
        if (command)
            ctrl_->Reboot("DVR", "k", "10.0.0.5", "admin", "pw", recorder.Callback());
        else
            ctrl_->QueryUpdateFirmwareProgress("DVR", "k", recorder.Callback());
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        EXPECT_EQ(recorder.Results(), (std::vector<std::string>{"50", "100"})) << command;
    }
}

TEST_F(Dispatcher, QueriesThatThrowAnswerAsForAnUnknownName)
{
    FakeScript fails;
    // Every query throws before answering anything.
    fails.throwBefore = true;
    for (const char* op : {"GetSystemInfo", "GetMCUVersion", "QueryUpdateFirmwareProgress", "QueryRebootProgress"})
        fakes_.Driver("ZTP2")->Script(op, fails);

    EXPECT_EQ(ctrl_->GetSystemInfo("ZTP2", kRecord, "10.0.0.5"), kRecord);
    EXPECT_EQ(ctrl_->GetMCUVersion("ZTP2", kRecord, "10.0.0.5"), "");
    RecordingCallback recorder;
    ctrl_->QueryUpdateFirmwareProgress("ZTP2", "k", recorder.Callback());
    ctrl_->QueryRebootProgress("ZTP2", "k", recorder.Callback());
    // The mutex was released on the way out.
    std::thread other([&] { EXPECT_EQ(ctrl_->GetSystemInfo("ZTDVR", kRecord, "10.0.0.5"), kRecord); });
    other.join();
    EXPECT_EQ(recorder.Count(), 0u);
    // Five driver calls: the four ZTP2 ones and the ZTDVR one made from the other thread.
    EXPECT_EQ(fakes_.Log()->Count(), 5u);
}

TEST(DispatcherOfTheProgram, HoldsTheTenDriversAndStubsReportNothing)
{
    RecordingCallback recorder;
    {
        // Built without a factory, so the dispatcher holds the program's own drivers.
        HttpCtrl ctrl(kTimeoutMs);
        EXPECT_EQ(ctrl.registered_names(), Sorted(nk::DriverProtocolNames()));
        // The newer recorders' driver has no login: a stub.
        ctrl.Login("DVR", kMac, "127.0.0.1:9", "admin", "pw", recorder.Callback());
        EXPECT_EQ(ctrl.GetSystemInfo("DVR", kRecord, "127.0.0.1:9"), kRecord);
        EXPECT_EQ(ctrl.GetMCUVersion("DVR", kRecord, "127.0.0.1:9"), "");
        // The ValueIP driver answers both at once, without a request.
        EXPECT_EQ(ctrl.GetSystemInfo("ValueIP", kRecord, "127.0.0.1:9"), "");
        EXPECT_EQ(ctrl.GetMCUVersion("ValueIP", kRecord, "127.0.0.1:9"), "");
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    }
    // Read after the dispatcher is gone: the stub Login made no report at all, not even an empty
    // one.
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace

// The newer recorders' reboot, reboot wait and flashing poller against a
// simulated recorder on loopback, on virtual time: which answers start the
// 120-second countdown, the poller's reports, waits and give-up points for
// scripted status pages, what a refusal or a missing answer ends, and that
// neither the key's password nor the account's password reaches the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "tests/drivers/support/dvr_loopback.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/progress_values.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/run_kind.h"

namespace {

using dvrtest::kPassword;
using dvrtest::kUser;
using nktest::FakeTimeSource;
using nktest::RecordingCallback;
using Results = std::vector<std::string>;
using Sleeps = std::vector<std::int64_t>;

const std::int32_t kTimeoutMs = 2000;
const char kRecorder[] = "p3";
const char kRebootTarget[] = "/cgi-bin/Reboot.cgi";
const char kStatusTarget[] = "/cgi-bin/FW_Upgrade.cgi?cmd=fw_upgrade_status";
const char kWrongPassword[] = "Wrong-Pa55";

// "120" ... "1", the question whether the recorder is back, "0".
Results Countdown()
{
    Results r;
    for (int s = 120; s >= 1; --s)
        r.push_back(std::to_string(s));
    r.push_back(nk::kResultAskingBack);
    r.push_back("0");
    return r;
}

// One scripted answer of `status` for the next request to `target`.
nksim::Script Answer(const std::string& target, int status)
{
    nksim::Script s;
    s.method = "GET";
    s.target = target;
    nksim::Reply r;
    r.status = status;
    s.replies = {r};
    return s;
}

// `count` waits of `ms`, then the rest.
Sleeps Repeat(std::size_t count, std::int64_t ms, Sleeps rest = {})
{
    Sleeps s(count, ms);
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

class DvrMaintenanceTest : public dvrtest::RecorderTest {
protected:
    void SetUp() override
    {
        sim(kRecorder);
        renew();
    }
    void TearDown() override
    {
        // Every thread of the case has ended before the next one starts.
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        dvrtest::RecorderTest::TearDown();
    }
    // A fresh driver on a fresh virtual clock.
    void renew()
    {
        clock_ = std::make_shared<FakeTimeSource>();
        driver_ = std::make_unique<ZentarionP3HttpCtrl>(kTimeoutMs, clock_);
    }
    std::string addr() { return recorders().Addr(kRecorder); }
    // Requests for `target` that passed authentication, from entry `from` on.
    std::size_t Accepted(const std::string& target, std::size_t from)
    {
        std::size_t n = 0;
        for (const auto& e : recorders().Requests(kRecorder, "GET", target, from))
            n += e.auth == "ok";
        return n;
    }
    // Waits for the `count` reports and the end of the driver's threads.
    Results Finish(const RecordingCallback& recorder, std::size_t count)
    {
        EXPECT_TRUE(recorder.WaitFor(count));
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        return recorder.Results();
    }

    std::shared_ptr<FakeTimeSource> clock_;
    std::unique_ptr<ZentarionP3HttpCtrl> driver_;
};

// ---- reboot ---------------------------------------------------------------------

TEST_F(DvrMaintenanceTest, AcceptedRebootCountsDownOneSecondApart)
{
    const std::size_t from = recorders().LogSize(kRecorder);
    RecordingCallback recorder(clock_);
    const std::string key = dvrtest::Key(addr());
    driver_->Reboot(key, addr(), kUser, kPassword, recorder.Callback());
    EXPECT_EQ(Finish(recorder, 122), Countdown());
    EXPECT_EQ(clock_->Sleeps(), Repeat(120, 1000));
    const auto reports = recorder.Reports();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].key, key);
        EXPECT_EQ(reports[i].timeMs, std::min<std::int64_t>(i, 120) * 1000) << i;
    }
    EXPECT_EQ(Accepted(kRebootTarget, from), 1u);
}

TEST_F(DvrMaintenanceTest, RebootNotAcceptedReportsOnceWithoutCountdown)
{
    struct Case {
        const char* title;
        int status;  // a scripted answer; 0 none
        const char* fault;
        const char* password;
    };
    // clang-format off
    const Case cases[] = {
        {"wrong password (401)", 0,   "",        kWrongPassword},
        {"401 for every request", 0,  "401",     kPassword},
        {"403",                  403, "",        kPassword},
        {"500",                  500, "",        kPassword},
        {"404",                  404, "",        kPassword},
        {"no answer",            0,   "refused", kPassword},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        renew();
        if (c.status) {
            ASSERT_TRUE(sim(kRecorder).Next({Answer(kRebootTarget, c.status)}));
        }
        if (*c.fault) {
            ASSERT_TRUE(sim(kRecorder).Set(c.fault));
        }
        RecordingCallback recorder(clock_);
        driver_->Reboot("k", addr(), kUser, c.password, recorder.Callback());
        EXPECT_EQ(Finish(recorder, 1), Results{""});
        EXPECT_TRUE(clock_->Sleeps().empty());
        recorders().ClearAll();
    }
}

TEST_F(DvrMaintenanceTest, UnusableAddressFailsBeforeAnyRequest)
{
    const std::size_t from = recorders().LogSize(kRecorder);
    RecordingCallback reboot, progress;
    driver_->Reboot("k", dvrtest::Recorders::Address(kRecorder) + ":0", kUser, kPassword, reboot.Callback());
    driver_->QueryUpdateFirmwareProgress(dvrtest::Key(dvrtest::Recorders::Address(kRecorder) + ":80x"),
                                         progress.Callback());
    EXPECT_EQ(Finish(reboot, 1), Results{""});
    EXPECT_EQ(Finish(progress, 1), Results{""});
    EXPECT_EQ(recorders().LogSize(kRecorder), from);
}

TEST_F(DvrMaintenanceTest, EmptyCallbackStillSendsTheRebootAndReportsNothing)
{
    const std::size_t from = recorders().LogSize(kRecorder);
    driver_->Reboot("k", addr(), kUser, kPassword, HttpCtrlCallback());
    driver_->QueryRebootProgress("k", HttpCtrlCallback());
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    EXPECT_TRUE(clock_->Sleeps().empty());
    EXPECT_EQ(Accepted(kRebootTarget, from), 1u);

    // A poller without a callback sends nothing at all.
    driver_->QueryUpdateFirmwareProgress(dvrtest::Key(addr()), HttpCtrlCallback());
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    EXPECT_EQ(recorders().Requests(kRecorder, "*", kStatusTarget, from).size(), 0u);
}

// The recorder is asked whether it is back by one request for "/", without
// an account: its answer (a refusal of the account too) is the word.
TEST_F(DvrMaintenanceTest, RebootWaitIsTheCountdownThenOneRequestForTheRoot)
{
    const std::size_t from = recorders().LogSize(kRecorder);
    RecordingCallback recorder(clock_);
    driver_->QueryRebootProgress(dvrtest::Key(addr()), recorder.Callback());
    EXPECT_EQ(Finish(recorder, 122), Countdown());
    EXPECT_EQ(clock_->Sleeps(), Repeat(120, 1000));
    EXPECT_EQ(recorders().LogSize(kRecorder), from + 1);
    const auto asked = recorders().Requests(kRecorder, "GET", "/", from);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].auth, "missing");
}

TEST_F(DvrMaintenanceTest, StoppedDriverEndsTheCountdownWithoutFurtherReports)
{
    RecordingCallback recorder(clock_);
    std::shared_ptr<ZentarionP3HttpCtrl> driver = std::move(driver_);
    recorder.OnReport([driver](const RecordingCallback::Report& r) {
        if (r.result == "100")
            driver->stop();
    });
    driver->QueryRebootProgress("k", recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(21));
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    const Results results = recorder.Results();
    ASSERT_EQ(results.size(), 21u);
    EXPECT_EQ(results.back(), "100");
}

// ---- flashing poller ------------------------------------------------------------

struct PollCase {
    const char* title;
    std::string results;  // the status page's values in turn, the last repeated
    Results reports;
    Sleeps sleeps;
    std::size_t requests;  // answered status requests
};

// `count` reports of `value`, then the rest.
Results Reported(std::size_t count, const std::string& value, Results rest)
{
    Results r(count, value);
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

TEST_F(DvrMaintenanceTest, PollerReportsProgressAndGivesUpWhenItStalls)
{
    using nktest::Alternating;
    using nktest::OptionText;
    // Polls 5 s apart pass the half hour a flashing may take at the 362nd,
    // while a percentage that rises every 30 polls is at 13.
    Results ramp;
    for (int value = 1; value <= 13; ++value)
        ramp.push_back(std::to_string(value));
    ramp.push_back("");
    // clang-format off
    const PollCase cases[] = {
        {"no progress below 70",  "10",             {"10", ""},          Repeat(37, 5000),            38},
        {"unreadable in between", "40,x,40,100",    {"40", "40", "100"}, Repeat(3, 5000),             4},
        {"no result element",     "40,none,40,100", {"40", "40", "100"}, Repeat(3, 5000),             4},
        {"faster from 70",        "65,72,90,100",   {"65", "72", "90", "100"}, {5000, 1000, 1000},    4},
        {"faster at 70 itself",   "70,100",         {"70", "100"},       {1000},                      2},
        {"lower becomes the reference", "30,20,25,100", {"30", "25", "100"}, Repeat(3, 5000),         4},
        {"above 100 ends it",     "150",            {"150"},             {},                          1},
        {"no progress from 70",   "75",             {"75", ""},          Repeat(61, 1000),            62},
        // Only a value above the highest one so far is progress.
        {"10 and an unreadable page in turn", OptionText(Alternating("10", "x", 400)),
         Reported(19, "10", {""}), Repeat(37, 5000), 38},
        {"10 and 11 in turn", OptionText(Alternating("10", "11", 400)),
         Reported(1, "10", Reported(19, "11", {""})), Repeat(38, 5000), 39},
        {"creeping on past the bound", OptionText(nktest::Ramp(20, 30)), ramp, Repeat(361, 5000), 362},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        renew();
        ASSERT_TRUE(recorders().SetOption(kRecorder, "result", c.results));
        const std::size_t from = recorders().LogSize(kRecorder);
        RecordingCallback recorder(clock_);
        const std::string key = dvrtest::Key(addr());
        driver_->QueryUpdateFirmwareProgress(key, recorder.Callback());
        EXPECT_EQ(Finish(recorder, c.reports.size()), c.reports);
        EXPECT_EQ(clock_->Sleeps(), c.sleeps);
        EXPECT_EQ(Accepted(kStatusTarget, from), c.requests);
        for (const auto& r : recorder.Reports())
            EXPECT_EQ(r.key, key);
        recorders().ClearAll();
    }
}

TEST_F(DvrMaintenanceTest, PollerEndsAtOnceWithoutAnAnswerOrOnARefusal)
{
    struct Case {
        const char* title;
        int status;  // a scripted answer to the first poll; 0 none
        const char* fault;
        const char* password;
    };
    // clang-format off
    const Case cases[] = {
        {"no answer",      0,   "refused", kPassword},
        {"wrong password", 0,   "",        kWrongPassword},
        {"403",            403, "",        kPassword},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        renew();
        ASSERT_TRUE(recorders().SetOption(kRecorder, "result", "10,20"));
        if (c.status) {
            ASSERT_TRUE(sim(kRecorder).Next({Answer(kStatusTarget, c.status)}));
        }
        if (*c.fault) {
            ASSERT_TRUE(sim(kRecorder).Set(c.fault));
        }
        const std::size_t from = recorders().LogSize(kRecorder);
        RecordingCallback recorder(clock_);
        const std::string key = make_fw_info(addr(), dvrtest::kMac, "", "DVR-3000", kUser, c.password);
        driver_->QueryUpdateFirmwareProgress(key, recorder.Callback());
        EXPECT_EQ(Finish(recorder, 1), Results{""});
        EXPECT_TRUE(clock_->Sleeps().empty());
        EXPECT_LE(Accepted(kStatusTarget, from), 1u);
        recorders().ClearAll();
    }
}

TEST_F(DvrMaintenanceTest, NoLogLineHoldsThePassword)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    ASSERT_TRUE(recorders().SetOption(kRecorder, "result", "50,100"));
    RecordingCallback recorder(clock_);
    const std::string key = dvrtest::Key(addr());
    driver_->Reboot(key, addr(), kUser, kPassword, recorder.Callback());
    driver_->Reboot(key, addr(), kUser, kWrongPassword, recorder.Callback());
    driver_->QueryUpdateFirmwareProgress(key, recorder.Callback());
    driver_->QueryRebootProgress(key, recorder.Callback());
    ASSERT_TRUE(recorder.WaitFor(121 + 1 + 2 + 121));
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    ASSERT_TRUE(viewer.WaitFor(6));
    const auto texts = viewer.Texts();
    for (const auto& t : texts) {
        EXPECT_EQ(t.text.find(kPassword), std::string::npos) << t.text;
        EXPECT_EQ(t.text.find(kWrongPassword), std::string::npos) << t.text;
    }
}

}  // namespace

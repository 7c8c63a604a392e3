// The ValueIP camera's reboot and countdown, configuration export and
// import, factory default and flashing-progress poll against a simulated
// camera on loopback, on virtual time: which answers start the 60-second
// countdown, what each failure ends, the poll's reports and waits, and that
// no password reaches the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/FwInfo.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/device_back_fakes.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/progress_values.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/sim/codec.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/run_kind.h"

namespace {

using nktest::FakeTimeSource;
using nktest::RecordingCallback;
using Results = std::vector<std::string>;
using Sleeps = std::vector<std::int64_t>;

// Tests reboot, configuration export and import, factory default and the firmware-progress poll
// against one LoopbackSim shared by the whole suite. The simulator is created on first use and
// reset after each test, while renew() gives each case a fresh driver on a FakeTimeSource, so the
// driver's sleeps are recorded rather than waited out. The driver reports from its own threads:
// RecordingCallback collects the reports with their virtual times, and Finish waits for the
// expected count and then for the driver threads to end. Arrange and the Failure tables set the
// camera's per-command options and fault switches, and Sent counts requests to one target from a
// log position.
const std::int32_t kTimeoutMs = 2000;
const char kUser[] = "admin";
const char kPassword[] = "Vip-Pa55";
const char kMac[] = "02:00:00:00:26:01";
const char kRebootTarget[] = "/goform/frmDeviceReboot";
const char kProgressTarget[] = "/goform/GetProgress";
const char kSetConfigTarget[] = "/goform/frmSetConfigFile";
const char kGetConfigTarget[] = "/goform/frmGetConfigFile";
const char kRestoreTarget[] = "/goform/fmParaSysRestore";

// The reports of a countdown: "60" ... "1", then "0", after the question
// whether the device is back where one is asked.
Results Countdown(bool askedBack)
{
    // Countdown(true) has 62 entries (sixty counts, the asking-back marker and "0"), and
    // Countdown(false) has 61.
    Results r;
    for (int s = 60; s >= 1; --s)
        r.push_back(std::to_string(s));
    if (askedBack)
        r.push_back(nk::kResultAskingBack);
    r.push_back("0");
    return r;
}

// A way for the camera to fail a command: an option of its personality set
// to a value and a fault switch, each "" for none.
struct Failure {
    const char* what;
    const char* option;
    const char* value;
    const char* fault;
};

class ValueIPMaintenanceTest : public ::testing::Test {
protected:
    // One camera for the suite; it goes, with its folder, after the last test.
    static nktest::LoopbackSim& camera()
    {
        // The simulator is created lazily, so the first test's SetUp builds it and every later
        // test reuses the same static sim_.
        if (!sim_)
            sim_ = std::make_unique<nktest::LoopbackSim>(
                nktest::BasicDevice("valueip-maintenance", "valueip", kMac, "127.0.0.150", kUser, kPassword));
        return *sim_;
    }
    // Destroying the simulator after the last test also removes its folder.
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override
    {
        // Calling camera() here creates the shared simulator in the first test, before any driver
        // exists.
        camera().sim();
        renew();
    }
    void TearDown() override
    {
        // The driver is released and its threads awaited before Reset, so no report or request
        // from this test can reach the reset camera.
        driver_.reset();
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        camera().Reset();
    }
    // A fresh driver on a fresh virtual clock.
    void renew()
    {
        driver_.reset();
        // Waiting for the old driver's threads ensures nothing from the previous case is still
        // running when the new clock and driver start.
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        clock_ = std::make_shared<FakeTimeSource>();
        driver_ = std::make_unique<ValueIPHttpCtrl>(kTimeoutMs, clock_);
    }
    std::string addr() { return camera().Addr(); }
    std::string key(const std::string& file = "")
    {
        // make_fw_info packs the address, MAC, file, model and credentials into one key for the
        // calls that take no separate address. Import reports come back under its MAC.
        return make_fw_info(addr(), kMac, file, "VC-200", kUser, kPassword);
    }
    std::size_t Sent(std::size_t from, const std::string& target) { return camera().Requests(from, target).size(); }
    // Sets the camera's `option` to `value` and its fault switch `fault`,
    // each unless "".
    bool Arrange(const char* option, const char* value, const char* fault = "")
    {
        // An empty option or fault is skipped. The && stops at the first setting that fails and
        // returns false.
        return (!*option || camera().SetOption(option, value)) && (!*fault || camera().sim().Set(fault));
    }
    // Waits for `count` reports and the end of the driver's threads. A
    // report is one request to the camera: the watchdog grows with their
    // number (half an hour of polls is 1,800 requests).
    Results Finish(const RecordingCallback& record, std::size_t count)
    {
        // For example, 62 reports give a guard of 20 s + 3.1 s = 23.1 s, and 1,802 reports give 20
        // s + 90.1 s.
        const auto guard = std::chrono::seconds(20) + std::chrono::milliseconds(50) * count;
        EXPECT_TRUE(record.WaitFor(count, std::chrono::duration_cast<std::chrono::milliseconds>(guard)));
        EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        return record.Results();
    }

    std::shared_ptr<FakeTimeSource> clock_;
    std::unique_ptr<ValueIPHttpCtrl> driver_;
    nktest::TempDir files_;
    static inline std::unique_ptr<nktest::LoopbackSim> sim_;
};

// ---- reboot -----------------------------------------------------------------------

TEST_F(ValueIPMaintenanceTest, AcceptedRebootCountsDownSixtySeconds)
{
    // A result of 0 (as a number or as text), a result of 1, or an empty body each count as
    // accepted and start the countdown.
    struct Case {
        const char* what;
        const char* option;
        const char* value;
    };
    const Case cases[] = {
        {"result 0", "", ""},
        {"result \"0\"", "result_frmDeviceReboot", "\"0\""},
        {"result 1", "result_frmDeviceReboot", "1"},
        {"empty body", "reply_frmDeviceReboot", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        ASSERT_TRUE(Arrange(c.option, c.value));
        const std::size_t from = camera().LogSize();
        RecordingCallback record(clock_);
        driver_->Reboot("mac-key", addr(), kUser, kPassword, record.Callback());
        EXPECT_EQ(Finish(record, 62), Countdown(true));
        // Sleeps(60, 1000) is sixty sleeps of 1000 ms each on the virtual clock.
        EXPECT_EQ(clock_->Sleeps(), Sleeps(60, 1000));
        const auto reports = record.Reports();
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ("mac-key", reports[i].key);
            // Report i comes at i seconds for the sixty counts. The asking-back report and the
            // final "0" both come at 60 s, with no further sleep.
            EXPECT_EQ(std::min<std::int64_t>(i, 60) * 1000, reports[i].timeMs) << i;
        }
        const auto requests = camera().Requests(from, kRebootTarget);
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ("ok", requests[0].auth);
        // Reset after each case as well, because renew() replaces only the driver and not the
        // shared camera.
        camera().Reset();
    }
}

// Each of these answers gives one empty report and no sleep: a refused, missing or boolean result,
// a body that is not JSON, a 401, an empty 500, a 403 even with result 0 in its body, and a
// refused connection.
TEST_F(ValueIPMaintenanceTest, RebootNotAcceptedReportsOnceWithoutCountdown)
{
    struct Case {
        const char* what;
        const char* option;
        const char* value;
        const char* fault;
        int status;  // a scripted answer; 0 none
        const char* body;
    };
    // clang-format off
    const Case cases[] = {
        {"result -1",          "result_frmDeviceReboot", "-1",       "",        0,   ""},
        {"result missing",     "result_frmDeviceReboot", "absent",   "",        0,   ""},
        {"result true",        "result_frmDeviceReboot", "true",     "",        0,   ""},
        {"not JSON",           "reply_frmDeviceReboot",  "not-json", "",        0,   ""},
        {"401",                "",                       "",         "401",     0,   ""},
        {"empty 500",          "",                       "",         "",        500, ""},
        {"403 with result 0",  "",                       "",         "",        403, "{\"result\": 0}"},
        {"no answer",          "",                       "",         "refused", 0,   ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        ASSERT_TRUE(Arrange(c.option, c.value, c.fault));
        if (c.status) {
            ASSERT_TRUE(camera().sim().Next({nktest::Once("POST", kRebootTarget, nktest::Answer(c.status, c.body))}));
        }
        RecordingCallback record(clock_);
        driver_->Reboot("mac-key", addr(), kUser, kPassword, record.Callback());
        EXPECT_EQ(Finish(record, 1), Results{""});
        EXPECT_TRUE(clock_->Sleeps().empty());
        camera().Reset();
    }
}

TEST_F(ValueIPMaintenanceTest, StoppedDriverEndsItsThreadsWithoutFurtherReports)
{
    RecordingCallback countdown(clock_), progress(clock_);
    // The driver moves into a shared_ptr so the callback can capture it and call stop() from the
    // driver's own report thread.
    std::shared_ptr<ValueIPHttpCtrl> driver = std::move(driver_);
    countdown.OnReport([driver](const RecordingCallback::Report& r) {
        if (r.result == "58")
            driver->stop();
    });
    driver->Reboot("k", addr(), kUser, kPassword, countdown.Callback());
    ASSERT_TRUE(countdown.WaitFor(3));
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    // A stop at "58" ends the countdown with no further reports, and the driver threads end.
    EXPECT_EQ((Results{"60", "59", "58"}), countdown.Results());

    renew();
    driver = std::move(driver_);
    // Each progress poll answers with the next value in this list.
    ASSERT_TRUE(camera().SetOption("progress", "10,20,30,40,50"));
    progress.OnReport([driver](const RecordingCallback::Report& r) {
        if (r.result == "20")
            driver->stop();
    });
    driver->QueryUpdateFirmwareProgress(key(), progress.Callback());
    ASSERT_TRUE(progress.WaitFor(2));
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    EXPECT_EQ((Results{"10", "20"}), progress.Results());
}

// ---- configuration ----------------------------------------------------------------

TEST_F(ValueIPMaintenanceTest, ExportIsTheDevicesFileByteForByte)
{
    // The constructor with an explicit length of 35 keeps the embedded NUL bytes. The export must
    // return exactly these bytes, which is the simulated camera's default configuration file.
    const std::string bytes = std::string("VIPCFG\0\x01\x02\x00\xff[net]\nip=127.0.0.150\n\0\0\x7f", 35) + "end";
    RecordingCallback record;
    driver_->SaveConfigulation("mac-key", addr(), kUser, kPassword, record.Callback());
    // Read without waiting: the export has reported by the time SaveConfigulation returns.
    const auto reports = record.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("mac-key", reports[0].key);
    EXPECT_EQ(bytes, reports[0].result);
}

TEST_F(ValueIPMaintenanceTest, ExportFailuresReportEmpty)
{
    struct Case {
        const char* what;
        const char* option;
        const char* fault;
        int status;  // a scripted answer; 0 none
    };
    const Case cases[] = {
        {"empty file", "empty", "", 0},
        {"401", "", "401", 0},
        {"error page", "", "", 404},
        {"no answer", "", "refused", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Option config set to "empty" makes the camera serve a file of zero bytes.
        if (*c.option) {
            ASSERT_TRUE(camera().SetOption("config", c.option));
        }
        if (*c.fault) {
            ASSERT_TRUE(camera().sim().Set(c.fault));
        }
        if (c.status) {
            // A 404 with an HTML body must not be taken for the configuration file.
            ASSERT_TRUE(camera().sim().Next(
                {nktest::Once("GET", kGetConfigTarget, nktest::Answer(c.status, "<html>not found</html>"))}));
        }
        RecordingCallback record;
        driver_->SaveConfigulation("mac-key", addr(), kUser, kPassword, record.Callback());
        EXPECT_EQ(Results{""}, record.Results());
        camera().Reset();
    }
}

// An imported file goes unchanged, the reboot follows under the MAC, and a
// later export gives the same bytes back.
TEST_F(ValueIPMaintenanceTest, ImportThenRebootUnderTheMac)
{
    // The first 13 bytes hold CR, LF, NUL, 0xFF and quotes, followed by 5000 more bytes, so the
    // upload body must be binary-exact.
    const std::string bytes = std::string("CFG\0\r\n\xff\x00 \"x\"\n", 13) + std::string(5000, '\x07');
    const std::string file = files_.Write("camera.cfg", bytes).string();
    const std::size_t from = camera().LogSize();
    RecordingCallback record(clock_);
    // key(file) carries the file's path inside the fw-info key.
    driver_->LoadConfigulation(key(file), addr(), kUser, kPassword, record.Callback());
    // 61 reports: an import counts down without asking whether the camera is back.
    EXPECT_EQ(Finish(record, 61), Countdown(false));
    for (const auto& r : record.Reports())
        EXPECT_EQ(kMac, r.key);
    const auto uploads = camera().Requests(from, kSetConfigTarget);
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("ok", uploads[0].auth);
    EXPECT_EQ(bytes, uploads[0].body);
    EXPECT_EQ(1u, Sent(from, kRebootTarget));

    RecordingCallback exported;
    driver_->SaveConfigulation("k", addr(), kUser, kPassword, exported.Callback());
    // The export after the import returns the uploaded bytes, so the camera stored them unchanged.
    EXPECT_EQ(Results{bytes}, exported.Results());
}

TEST_F(ValueIPMaintenanceTest, ImportFailuresReportEmptyUnderTheMacWithoutReboot)
{
    const std::string file = files_.Write("camera.cfg", "CFG").string();
    struct Case {
        const char* what;
        std::string file;
        int status;  // a scripted answer; 0 none
        const char* body;
        std::size_t uploads;
    };
    // A missing or empty file is refused before any upload. HTTP errors and a result of -1, as a
    // number or as text, come after one upload. Every case reports "" under the MAC and sends no
    // reboot.
    const Case cases[] = {
        {"missing file", files_.str() + "/missing.cfg", 0, "", 0},
        {"empty file", files_.Write("empty.cfg", "").string(), 0, "", 0},
        {"404", file, 404, "{}", 1},
        {"401", file, 401, "{}", 1},
        {"500", file, 500, "{}", 1},
        // The camera's own refusal.
        {"result -1", file, 200, "{\"result\": -1}", 1},
        {"result -1 as text", file, 200, "{\"result\": \"-1\"}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status) {
            ASSERT_TRUE(
                camera().sim().Next({nktest::Once("POST", kSetConfigTarget, nktest::Answer(c.status, c.body))}));
        }
        const std::size_t from = camera().LogSize();
        RecordingCallback record(clock_);
        driver_->LoadConfigulation(key(c.file), addr(), kUser, kPassword, record.Callback());
        const auto reports = record.Reports();
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(kMac, reports[0].key);
        EXPECT_EQ("", reports[0].result);
        EXPECT_EQ(c.uploads, Sent(from, kSetConfigTarget));
        EXPECT_EQ(0u, Sent(from, kRebootTarget));
        camera().Reset();
    }
}

// Tool > Reboot and a factory default end in "0" only once the camera
// answers again (here 40 s past the count); a rebooted camera that never
// does fails (""), a reset one may answer elsewhere (its own word). An
// import, which may move the camera elsewhere, ends with the count alone.
// The camera refuses connections from the count's first second on.
TEST_F(ValueIPMaintenanceTest, RebootAndDefaultEndOnceTheCameraIsBackImportEndsWithTheCount)
{
    enum class Command { Reboot, Import, LoadDefault };
    struct Case {
        const char* what;
        Command command;
        std::int64_t backAfterCountMs;  // -1: never back
        const char* last;
    };
    // clang-format off
    const Case cases[] = {
        {"reboot, back 40 s past the count",          Command::Reboot,      40000, "0"},
        {"reboot, never back",                        Command::Reboot,      -1,    ""},
        {"import, never back",                        Command::Import,      -1,    "0"},
        {"factory default, back 40 s past the count", Command::LoadDefault, 40000, "0"},
        {"factory default, never back",               Command::LoadDefault, -1,    nk::kResultResetAway},
    };
    // clang-format on
    const std::string file = files_.Write("camera.cfg", "CFG").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver_.reset();
        ASSERT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        // clock->At schedules an action at a virtual time. The camera starts refusing connections
        // at 1 s, and when the case gives a return time it accepts them again 40 s after the
        // count.
        auto clock = std::make_shared<nktest::SwitchingClock>();
        clock->At(1000, [] { EXPECT_TRUE(camera().sim().Set("refused")); });
        if (c.backAfterCountMs >= 0)
            clock->At(60000 + c.backAfterCountMs, [] { EXPECT_TRUE(camera().sim().Clear("refused")); });
        driver_ = std::make_unique<ValueIPHttpCtrl>(kTimeoutMs, clock);
        RecordingCallback record(clock);
        switch (c.command) {
        case Command::Reboot: driver_->Reboot("mac-key", addr(), kUser, kPassword, record.Callback()); break;
        case Command::Import: driver_->LoadConfigulation(key(file), addr(), kUser, kPassword, record.Callback()); break;
        case Command::LoadDefault: driver_->LoadDefault("mac-key", addr(), kUser, kPassword, record.Callback()); break;
        }
        Results expected = Countdown(c.command != Command::Import);
        // The last report depends on the case. A reboot that never returns ends in "". A factory
        // default that never returns ends with kResultResetAway. An import keeps its "0".
        expected.back() = c.last;
        EXPECT_EQ(Finish(record, expected.size()), expected);
        camera().Reset();
    }
}

// ---- factory default ---------------------------------------------------------------

TEST_F(ValueIPMaintenanceTest, FactoryDefaultThenRebootUnderTheSameKey)
{
    const std::size_t from = camera().LogSize();
    RecordingCallback record(clock_);
    driver_->LoadDefault("mac-key", addr(), kUser, kPassword, record.Callback());
    // The restore and the reboot together give the same 62 reports as a plain reboot, all under
    // the caller's key.
    EXPECT_EQ(Finish(record, 62), Countdown(true));
    for (const auto& r : record.Reports())
        EXPECT_EQ("mac-key", r.key);
    EXPECT_EQ(1u, Sent(from, kRestoreTarget));
    EXPECT_EQ(1u, Sent(from, kRebootTarget));
    // The camera took the eight flags as numbers.
    const auto events = camera().Events();
    // The camera logs "restore" only for a restore document it accepted.
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "restore"));
}

TEST_F(ValueIPMaintenanceTest, FactoryDefaultFailuresReportOnceWithoutReboot)
{
    // Every restore failure gives one empty report and no reboot request.
    const Failure cases[] = {
        {"result -1", "result_fmParaSysRestore", "-1", ""},
        {"result missing", "result_fmParaSysRestore", "absent", ""},
        {"empty body", "reply_fmParaSysRestore", "empty", ""},
        {"not JSON", "reply_fmParaSysRestore", "not-json", ""},
        {"401", "", "", "401"},
        {"no answer", "", "", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        ASSERT_TRUE(Arrange(c.option, c.value, c.fault));
        const std::size_t from = camera().LogSize();
        RecordingCallback record(clock_);
        driver_->LoadDefault("mac-key", addr(), kUser, kPassword, record.Callback());
        EXPECT_EQ(Finish(record, 1), Results{""});
        EXPECT_EQ(0u, Sent(from, kRebootTarget));
        EXPECT_TRUE(clock_->Sleeps().empty());
        camera().Reset();
    }
}

// ---- flashing progress -------------------------------------------------------------

// `values`' first `count`, then a failure.
Results FailingAfter(const std::vector<std::string>& values, std::size_t count)
{
    // For example, FailingAfter({"a","b","c"}, 2) gives a, b and "". count must not exceed the
    // size of values.
    Results r(values.begin(), values.begin() + count);
    r.push_back("");
    return r;
}

TEST_F(ValueIPMaintenanceTest, ProgressReportsEachValueUntilDone)
{
    struct Case {
        std::string progress;
        Results reports;
    };
    // Polls a second apart: three minutes without a value above 11 end the
    // poll at the 183rd; half an hour of flashing ends it at the 1,802nd,
    // though the progress still rises every 150 polls.
    const std::vector<std::string> upAndDown = nktest::Alternating("10", "11", 400);
    const std::vector<std::string> creeping = nktest::Ramp(20, 150);
    // Values above 100 and quoted integers are reported as they come. A negative value, a
    // non-number or a missing value ends the poll with "". A float or a text with a percent sign
    // fails at the first poll.
    const Case cases[] = {
        {"0,37,100", {"0", "37", "100"}},
        {"\"37\",120", {"37", "120"}},
        {"10,-5", {"10", ""}},
        {"10,x", {"10", ""}},
        {"10,none", {"10", ""}},
        {"1.5", {""}},
        {"\"37%\"", {""}},
        {nktest::OptionText(upAndDown), FailingAfter(upAndDown, 182)},
        {nktest::OptionText(creeping), FailingAfter(creeping, 1801)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress.substr(0, 40));
        renew();
        ASSERT_TRUE(camera().SetOption("progress", c.progress));
        const std::size_t from = camera().LogSize();
        RecordingCallback record(clock_);
        driver_->QueryUpdateFirmwareProgress(key(), record.Callback());
        EXPECT_EQ(Finish(record, c.reports.size()), c.reports);
        // One 1000 ms sleep between consecutive polls, so 3 reports mean 2 sleeps.
        EXPECT_EQ(clock_->Sleeps(), Sleeps(c.reports.size() - 1, 1000));
        // Each report stands for exactly one request to the camera.
        EXPECT_EQ(c.reports.size(), Sent(from, kProgressTarget));
        for (const auto& r : record.Reports())
            EXPECT_EQ(key(), r.key);
        camera().Reset();
    }
}

TEST_F(ValueIPMaintenanceTest, ProgressEndsAtTheFirstFailedQuery)
{
    const Failure cases[] = {
        {"result 2", "result_GetProgress", "2", ""},
        {"result missing", "result_GetProgress", "absent", ""},
        {"result \"0\" then 100", "result_GetProgress", "\"0\"", ""},
        {"empty body", "reply_GetProgress", "empty", ""},
        {"401", "", "", "401"},
        {"no answer", "", "", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        ASSERT_TRUE(Arrange(c.option, c.value, c.fault));
        const std::size_t from = camera().LogSize();
        RecordingCallback record(clock_);
        driver_->QueryUpdateFirmwareProgress(key(), record.Callback());
        // "0" as text is a success: the default progress 100 ends the poll.
        const bool ok = std::string(c.value) == "\"0\"";
        EXPECT_EQ(Finish(record, 1), Results{ok ? "100" : ""});
        EXPECT_TRUE(clock_->Sleeps().empty());
        // At most one request is logged, since a refused connection never reaches the camera's
        // log.
        EXPECT_LE(Sent(from, kProgressTarget), 1u);
        camera().Reset();
    }
}

TEST_F(ValueIPMaintenanceTest, WithoutCallbackOrAddressNothingIsAsked)
{
    const std::size_t from = camera().LogSize();
    // Without a callback the progress poll sends nothing. The reboot is still sent once, but no
    // countdown sleeps follow.
    driver_->QueryUpdateFirmwareProgress(key(), HttpCtrlCallback());
    driver_->Reboot("k", addr(), kUser, kPassword, HttpCtrlCallback());
    EXPECT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
    EXPECT_EQ(0u, Sent(from, kProgressTarget));
    EXPECT_EQ(1u, Sent(from, kRebootTarget));
    EXPECT_TRUE(clock_->Sleeps().empty());

    // An address that does not split fails before any request.
    RecordingCallback reboot, progress;
    // "80x" does not split, so both calls report "" without any request.
    driver_->Reboot("k", "127.0.0.150:80x", kUser, kPassword, reboot.Callback());
    driver_->QueryUpdateFirmwareProgress(make_fw_info("127.0.0.150:80x", kMac, "", "VC-200", kUser, kPassword),
                                         progress.Callback());
    EXPECT_EQ(Finish(reboot, 1), Results{""});
    EXPECT_EQ(Finish(progress, 1), Results{""});
    // Across the whole test, only the callback-less reboot added a log entry.
    EXPECT_EQ(from + 1, camera().LogSize());
}

// ---- logs ---------------------------------------------------------------------------

TEST_F(ValueIPMaintenanceTest, NoPasswordInTheLog)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string file = files_.Write("camera.cfg", "CFG").string();
    ASSERT_TRUE(camera().SetOption("progress", "50,100"));
    for (int i = 0; i < 4; ++i) {
        RecordingCallback record(clock_);
        switch (i) {
        case 0: driver_->Reboot("k", addr(), kUser, kPassword, record.Callback()); break;
        case 1: driver_->LoadConfigulation(key(file), addr(), kUser, kPassword, record.Callback()); break;
        case 2: driver_->LoadDefault("k", addr(), kUser, kPassword, record.Callback()); break;
        default: driver_->QueryUpdateFirmwareProgress(key(), record.Callback()); break;
        }
        // Finish waits for 61 reports, which is the import's full count. For the reboot and the
        // factory default, the wait for the driver threads then covers their 62nd report.
        Finish(record, i == 3 ? 2 : 61);
    }
    // At least eight log lines for the four operations.
    ASSERT_TRUE(viewer.WaitFor(8));
    for (const auto& t : viewer.Texts())
        EXPECT_EQ(std::string::npos, t.text.find(kPassword)) << t.text;
}

}  // namespace

// Reboot and factory default, as a user runs them: the program's window
// lists a device of every road each command takes (the Afreey and DynaColor
// jobs, the SDM705 and TKR61VV drivers, the ValueIP driver and the maker's
// camera and recorder drivers with their reboot countdowns), the user logs
// in, checks every row the command is offered for and runs it.
//
// What must show: every row reads "Processing", the rows of a countdown
// count the device's reboot down ("Rebooting N sec"), and every row ends
// in "Success"; the request of the command reached the device of that row,
// and no other device got one. When every device answers the reboot with a
// server error, every row ends in "Fail" without a countdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "operations/FirmwareRules.h"
#include "GUI/components/GridColumnTable.h"
#include "core/UiPoster.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Page;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";

// A device of the lab and the requests that carry each command to it.
struct Road {
    Placement placement;
    // Reboot and factory default: method and target pattern; empty method:
    // the command is not offered for the device's row.
    const char* rebootMethod;
    const char* rebootTarget;
    const char* defaultMethod;
    const char* defaultTarget;
    // The row counts the reboot down before its result.
    bool countdown;
};

std::vector<Road> Roads(int lan)
{
    Placement afreey{"afreey", Kind::Afreey, lan, "10.85.0.20/24", Reply::Unicast, {}, kUser, kPassword};
    afreey.scripts = {Page("GET", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot", "OK\r\n"),
                      Page("GET", "/cgi-bin/config_maintenance.cgi?Act=2&Restore", "OK\r\n")};
    Placement dynacolor{"dynacolor", Kind::DynaColor, lan, "10.85.0.21/24", Reply::Unicast, {}, kUser, kPassword};
    dynacolor.scripts = {Page("GET", "/cgi-bin/admin/restart.cgi", "OK\r\n"),
                         Page("GET", "/cgi-bin/admin/factorydefault.cgi", "OK\r\n")};
    return {
        {afreey, "GET", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot", "GET",
         "/cgi-bin/config_maintenance.cgi?Act=2&Restore", false},
        {dynacolor, "GET", "/cgi-bin/admin/restart.cgi", "GET", "/cgi-bin/admin/factorydefault.cgi", false},
        {{"sdm705",
          Kind::ZtXml,
          lan,
          "10.85.0.22/24",
          Reply::Unicast,
          {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}},
          kUser,
          kPassword},
         "GET",
         "/webs/btnHitEx?flag=21",
         "",
         "",
         false},
        {{"tkr61vv", Kind::Tkr61vv, lan, "10.85.0.23/24", Reply::Unicast, {}, kUser, kPassword},
         "GET",
         "/cmd*CW_JSON_ManageData*",
         "",
         "",
         false},
        {{"valueip", Kind::ValueIP, lan, "10.85.0.24/24", Reply::Unicast, {}, kUser, kPassword},
         "POST",
         "/goform/frmDeviceReboot",
         "POST",
         "/goform/fmParaSysRestore",
         true},
        // The maker's camera: found by its binary record, its web side the
        // camera's (set up below); a countdown long enough to be seen.
        {{"zt-cam", Kind::ZtCamera, lan, "10.85.0.25/24", Reply::Unicast, {{"reboot_time", "60"}}, kUser, kPassword},
         "PUT",
         "/cgi-bin/Reboot.cgi",
         "PUT",
         "/cgi-bin/Config.cgi?cmd=load_default",
         true},
        // The maker's recorder, by its XML record (Digest below).
        {{"zt-dvr",
          Kind::ZtXml,
          lan,
          "10.85.0.26/24",
          Reply::Unicast,
          {{"category", "DVR"}, {"web", "dvr-p3"}},
          kUser,
          kPassword},
         "GET",
         "/cgi-bin/Reboot.cgi",
         "",
         "",
         true},
    };
}

struct Command {
    const char* name;
    int id;
    bool reboot;
    // Every device answers the command's request with a server error.
    bool refused = false;
};

class Maintenance : public ::testing::TestWithParam<Command> {};

TEST_P(Maintenance, EveryRoadEndsInSuccessAtItsOwnDevice)
{
    NETLAB_REQUIRE_AVAILABLE();
    const Command command = GetParam();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.85.0.1/24");
    const std::vector<Road> roads = Roads(lan);
    for (const Road& road : roads) {
        netlab::DeviceSpec spec = nktest::e2e::Spec(road.placement);
        if (road.placement.name == "zt-cam") {
            spec.sim.personality = "ztcam";
            spec.sim.http_port = 80;
        } else if (road.placement.name == "zt-dvr") {
            spec.sim.auth = nksim::AuthMode::Digest;
        }
        lab.AddDevice(spec);
    }
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    // The recorder's countdown is two minutes of the window's clock.
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = 25;
    nktest::e2e::Runner run(lab, std::string("maintenance-") + command.name, options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(roads.size()));

    auto mac = [&lab](const Road& road) { return lab.mac(road.placement.name); };
    for (const Road& road : roads)
        run.CheckRow(mac(road), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    EXPECT_TRUE(run.WaitUntil(
        [&] {
            return std::all_of(roads.begin(), roads.end(),
                               [&](const Road& road) { return run.Cell(mac(road), ColumnKeyStatus()) == "Login"; });
        },
        20000))
        << run.Describe();

    // The rows the command is offered for: it is on with them checked.
    std::vector<Road> offered;
    for (const Road& road : roads) {
        const bool on = *(command.reboot ? road.rebootMethod : road.defaultMethod) != '\0';
        run.CheckRow(mac(road), on);
        if (on)
            offered.push_back(road);
    }
    ASSERT_TRUE(nktest::ItemEnabled(frame, command.id));
    run.Stage("checked");
    std::map<std::string, size_t> logged;
    for (const Road& road : roads)
        logged[road.placement.name] = lab.sim(road.placement.name).Log().size();

    if (command.refused) {
        for (const Road& road : offered) {
            nksim::Script script = Page(command.reboot ? road.rebootMethod : road.defaultMethod,
                                        command.reboot ? road.rebootTarget : road.defaultTarget, "error\r\n");
            script.replies[0].status = 500;
            ASSERT_TRUE(lab.sim(road.placement.name).Next({script})) << road.placement.name;
        }
    }

    run.Menu(command.id);
    EXPECT_TRUE(run.prompter().Messages().empty());
    for (const Road& road : offered)
        EXPECT_EQ(run.Cell(mac(road), ColumnKeyStatus()), "Processing") << road.placement.name;
    // Every status each row shows on its way (before every event, so none
    // is missed while a picture is taken), until all are done.
    std::map<std::string, std::set<std::string>> seen;
    nktest::e2e::EventSampler sampler([&] {
        for (const Road& road : offered)
            seen[road.placement.name].insert(run.Cell(mac(road), ColumnKeyStatus()).ToStdString());
    });
    bool staged = false;
    const bool done = run.WaitUntil(
        [&] {
            bool all = true;
            for (const Road& road : offered) {
                const std::string status = run.Cell(mac(road), ColumnKeyStatus()).ToStdString();
                seen[road.placement.name].insert(status);
                all = all && (status == "Success" || status == "Fail");
                if (!staged && status.rfind("Rebooting", 0) == 0) {
                    staged = true;
                    run.Stage("counting-down");
                }
            }
            return all;
        },
        30000);
    sampler.Stop();
    run.Stage("done");
    EXPECT_TRUE(done) << run.Describe();

    for (const Road& road : roads) {
        const std::string& name = road.placement.name;
        SCOPED_TRACE(name);
        const char* method = command.reboot ? road.rebootMethod : road.defaultMethod;
        const char* target = command.reboot ? road.rebootTarget : road.defaultTarget;
        const auto log = lab.sim(name).Log();
        size_t requests = 0;
        for (size_t i = logged[name]; i < log.size(); ++i) {
            requests += log[i].kind == "http" && log[i].method == method && wxString(log[i].target).Matches(target) &&
                                (log[i].auth == "ok" || log[i].auth == "none")
                            ? 1
                            : 0;
        }
        if (*method == '\0') {
            EXPECT_EQ(run.Cell(mac(road), ColumnKeyStatus()), "Login");
            EXPECT_EQ(log.size(), logged[name]) << "a device whose row was not checked got a request";
            continue;
        }
        bool counted = false;
        for (const std::string& status : seen[name])
            counted = counted || status.rfind("Rebooting ", 0) == 0;
        if (command.refused) {
            EXPECT_EQ(run.Cell(mac(road), ColumnKeyStatus()), "Fail");
            EXPECT_GE(requests, 1u) << "the command's request at its device";
            EXPECT_FALSE(counted) << "a refused reboot counted down";
            continue;
        }
        EXPECT_EQ(run.Cell(mac(road), ColumnKeyStatus()), "Success");
        EXPECT_EQ(requests, 1u) << "the command's request at its device";
        EXPECT_EQ(counted, road.countdown);
    }
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

INSTANTIATE_TEST_SUITE_P(Commands, Maintenance,
                         ::testing::Values(Command{"reboot", nk::kIdReboot, true},
                                           Command{"factory-default", nk::kIdLoadDefault, false},
                                           Command{"reboot-refused", nk::kIdReboot, true, true}),
                         [](const ::testing::TestParamInfo<Command>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------
// The wait for the camera after its count, as the row shows it: the camera
// takes the command and answers the reboot time, then goes down (its web
// port refuses connections, or takes and resets each one) for a while or for
// good. The row reads "Waiting for the device" once the count has run out,
// and "Success" only once the camera answers HTTP again within the bound.
// A camera that gives no reboot time and never goes down is asked from the
// request on: its answers while it has not been away do not end the wait
// before the count such cameras usually give.

struct BackCase {
    const char* name;
    int command;
    // The simulator's "down-after" MS: how long the camera stays down after
    // answering its reboot time, in seconds of the window's clock past its
    // count (-1: for good).
    int downPastCountS;
    bool resets;  // while down, connections are taken and reset
    const char* status;
    // The camera's "rebootTime" (nullptr: kBackRebootS), and whether it
    // stays up throughout instead of going down.
    const char* rebootTime = nullptr;
    bool staysUp = false;
};

// The window's clock: a second lasts this many ms; the camera counts
// kBackRebootS seconds and the wait's bound is a minute (3 times the 5-s
// command time-out is less).
constexpr int kBackMsPerSecond = 25;
constexpr int kBackRebootS = 20;

// The maker's camera whose event page gives `rebootTime` for its reboot
// ("none": no such element).
netlab::DeviceSpec BackCamera(int lan, const std::string& rebootTime)
{
    nktest::e2e::Placement camera{"zt-cam",        Kind::ZtCamera, lan,
                                  "10.86.0.25/24", Reply::Unicast, {{"reboot_time", rebootTime}},
                                  kUser,           kPassword};
    netlab::DeviceSpec spec = nktest::e2e::Spec(camera);
    spec.sim.personality = "ztcam";
    spec.sim.http_port = 80;
    return spec;
}

// The window started and its search done, the camera's row checked and
// logged in.
void LogInCamera(nktest::e2e::Runner& run, const wxString& mac)
{
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_TRUE(run.WaitForSearch());
    run.CheckRow(mac, true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    ASSERT_TRUE(run.WaitUntil([&] { return run.Cell(mac, ColumnKeyStatus()) == "Login"; }, 20000)) << run.Describe();
}

class RebootBack : public ::testing::TestWithParam<BackCase> {};

TEST_P(RebootBack, SuccessOnlyOnceTheCameraAnswersAgain)
{
    NETLAB_REQUIRE_AVAILABLE();
    const BackCase c = GetParam();
    netlab::Lab lab;
    lab.AddDevice(BackCamera(lab.AddLan("10.86.0.1/24"), c.rebootTime ? c.rebootTime : std::to_string(kBackRebootS)));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.ms_per_second = kBackMsPerSecond;
    nktest::e2e::Runner run(lab, std::string("reboot-back-") + c.name, options);
    const wxString mac = lab.mac("zt-cam");
    ASSERT_NO_FATAL_FAILURE(LogInCamera(run, mac));
    SCOPED_TRACE("rows:\n" + run.Describe());

    // Down once the reboot time was read: the count starts then.
    const int downMs = c.downPastCountS < 0 ? 0 : (kBackRebootS + c.downPastCountS) * kBackMsPerSecond;
    if (!c.staysUp) {
        ASSERT_TRUE(lab.sim("zt-cam").Set("down-after", std::string("/PSIA/Custom/Zentarion/singleEvent ") +
                                                            std::to_string(downMs) + (c.resets ? " reset" : "")));
    }
    std::vector<std::string> trail;
    nktest::e2e::EventSampler sampler([&] {
        const std::string status = run.Cell(mac, ColumnKeyStatus()).ToStdString();
        if (trail.empty() || trail.back() != status)
            trail.push_back(status);
    });
    auto trailText = [&trail] {
        std::string text;
        for (const std::string& status : trail)
            text += (text.empty() ? "" : " | ") + status;
        return text;
    };
    run.Menu(c.command);
    bool staged = false;
    const bool done = run.WaitUntil(
        [&] {
            const wxString status = run.Cell(mac, ColumnKeyStatus());
            if (!staged && status == nk::kStatusWaitingForDevice) {
                staged = true;
                run.Stage("waiting");
            }
            return status == "Success" || status == "Fail" || status == nk::kStatusResetRefresh;
        },
        30000);
    sampler.Stop();
    run.Stage("done");
    EXPECT_TRUE(done) << trailText();
    EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), c.status) << trailText();
    EXPECT_NE(std::find(trail.begin(), trail.end(), nk::kStatusWaitingForDevice), trail.end()) << trailText();
    if (c.staysUp) {
        // Its first answer, in the second of the request, did not end the wait.
        std::size_t asked = 0;
        for (const auto& entry : lab.sim("zt-cam").Log())
            asked += entry.kind == "http" && entry.method == "GET" && entry.target == "/" ? 1 : 0;
        EXPECT_GE(asked, 2u) << trailText();
    }
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

// The bound is a minute past the count: "late" is back 20 s into it.
INSTANTIATE_TEST_SUITE_P(
    Waits, RebootBack,
    ::testing::Values(BackCase{"never-back", nk::kIdReboot, -1, false, "Fail"},
                      BackCase{"late", nk::kIdReboot, 20, false, "Success"},
                      BackCase{"resetting-for-good", nk::kIdReboot, -1, true, "Fail"},
                      BackCase{"resetting-then-answering", nk::kIdReboot, 20, true, "Success"},
                      BackCase{"reset-never-back", nk::kIdLoadDefault, -1, false, nk::kStatusResetRefresh},
                      BackCase{"no-count-never-away", nk::kIdReboot, -1, false, "Success", "none", true}),
    [](const ::testing::TestParamInfo<BackCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// ---------------------------------------------------------------------------
// A later command on a row whose reboot is still waited for: the row's
// STATUS is the later command's. The camera counts its reboot and stays
// down; while the row reads "Waiting for the device", a factory default (or
// a second reboot) meets it down and fails. Then the camera comes back and
// the first reboot's wait sees it: the row still reads "Fail".

// Every report the drivers' threads made so far has been handled: the
// threads are done, and what they posted ran before a step posted now.
bool DriverReportsHandled(nktest::e2e::Runner& run)
{
    if (!nk::WaitForDriverThreads(10000 * nktest::TimeoutScale()))
        return false;
    const auto handled = std::make_shared<bool>(false);
    const std::shared_ptr<nk::IUiPoster> poster = nk::GetUiPoster();
    return poster && poster->Post([handled] { *handled = true; }) && run.WaitUntil([handled] { return *handled; });
}

TEST(LaterCommand, ItsFailStaysWhenTheEarlierRebootsWaitSeesTheCameraBack)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddDevice(BackCamera(lab.AddLan("10.86.0.1/24"), "5"));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    // The wait's bound, a minute of the window's clock, is six seconds.
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = 100;
    nktest::e2e::Runner run(lab, "later-command", options);
    const wxString mac = lab.mac("zt-cam");
    ASSERT_NO_FATAL_FAILURE(LogInCamera(run, mac));
    SCOPED_TRACE("rows:\n" + run.Describe());

    const struct {
        const char* name;
        int command;
    } laterCommands[] = {{"factory default", nk::kIdLoadDefault}, {"second reboot", nk::kIdReboot}};
    for (const auto& later : laterCommands) {
        SCOPED_TRACE(later.name);
        std::vector<std::string> trail;
        nktest::e2e::EventSampler sampler([&] {
            const std::string status = run.Cell(mac, ColumnKeyStatus()).ToStdString();
            if (trail.empty() || trail.back() != status)
                trail.push_back(status);
        });
        // Down for good once it told its reboot time.
        ASSERT_TRUE(lab.sim("zt-cam").Set("down-after", "/PSIA/Custom/Zentarion/singleEvent 0"));
        run.Menu(nk::kIdReboot);
        ASSERT_TRUE(run.WaitUntil([&] { return run.Cell(mac, ColumnKeyStatus()) == nk::kStatusWaitingForDevice; }));
        ASSERT_TRUE(nktest::ItemEnabled(run.frame(), later.command));
        run.Menu(later.command);
        ASSERT_TRUE(run.WaitUntil([&] { return run.Cell(mac, ColumnKeyStatus()) == "Fail"; }));
        run.Stage(std::string("failed-while-waiting-") + (later.command == nk::kIdReboot ? "reboot" : "default"));

        // Back: the first reboot's wait gets its answer and ends.
        std::size_t asked = 0;
        for (const auto& entry : lab.sim("zt-cam").Log())
            asked += entry.kind == "http" && entry.method == "GET" && entry.target == "/" ? 1 : 0;
        ASSERT_TRUE(lab.sim("zt-cam").Clear("refused"));
        EXPECT_GT(lab.sim("zt-cam").WaitFor(asked + 1, "http", "GET", "/"), asked);
        EXPECT_TRUE(DriverReportsHandled(run));
        sampler.Stop();
        std::string seen;
        for (const std::string& status : trail)
            seen += (seen.empty() ? "" : " | ") + status;
        EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()).ToStdString(), "Fail") << seen;
        EXPECT_EQ(std::count(trail.begin(), trail.end(), "Success"), 0) << seen;
    }
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

// Firmware, as a user upgrades it: the program's window lists a device of
// every firmware road (the maker's IP camera, which gets a bundle trimmed to
// the packets it lacks; the maker's newer recorder; a ValueIP camera; an
// Afreey and a DynaColor camera, whose uploads are the controller's jobs),
// the user logs in, checks every row and picks one firmware file.
//
// Every row ends in "Success": the driver roads through upload, flashing and
// the reboot countdown, the two job roads after their upload countdown. The
// driver roads share one upload queue, so their uploads never overlap at the
// devices; the jobs run beside it, so no more than three uploads are in the
// devices' hands at once, and each device gets one. Refresh stays off until
// the last driver run has ended.
//
// A damaged bundle on the IP camera: its row reads "Fail" and the camera
// hears no upload.
//
// A second upgrade of the DynaColor camera while its upload runs sends
// nothing: its row follows the first upgrade to "Success", and the camera
// hears one upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "GUI/MainFrame.h"
#include "access/HttpCommand.h"
#include "operations/CommandRules.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoginDlg.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Page;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";
const char kRealm[] = "recorder";
// Every request of the upgrade is answered this long after it arrived, so
// the uploads' times at the devices show which of them overlap.
constexpr int kDelayMs = 300;
// One second of the window's countdowns and the drivers' waits, in ms: the
// job roads' 300-second upload wait lasts 6 s.
constexpr int kMsPerSecond = 20;

// Answers every file choice with one path.
class AnsweringPicker : public nk::FilePicker {
public:
    explicit AnsweringPicker(std::string file) : file_(std::move(file)) { nk::FilePicker::SetCurrent(this); }
    ~AnsweringPicker() override { nk::FilePicker::SetCurrent(nullptr); }
    AnsweringPicker(const AnsweringPicker&) = delete;
    AnsweringPicker& operator=(const AnsweringPicker&) = delete;

    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        ++asked_;
        return wxString::FromUTF8(file_);
    }
    int asked() const { return asked_; }

private:
    std::string file_;
    int asked_ = 0;
};

// The runner's options with a second of kMsPerSecond.
nktest::e2e::RunnerOptions ScaledSeconds()
{
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = kMsPerSecond;
    return options;
}

// A scenario's window on a lab that is up, with every second of its
// countdowns scaled and every file choice answered with a file of `bundle`.
struct FirmwareWindow {
    FirmwareWindow(const netlab::Lab& lab, const std::string& scenario, const std::string& bundle)
        : picker(files.Write("fw.kvx", bundle).string()), run(lab, scenario, ScaledSeconds())
    {
    }

    nktest::TempDir files;
    AnsweringPicker picker;
    nktest::e2e::Runner run;
};

// A device of one road and the request that carries its firmware.
struct Road {
    const char* device;
    const char* method;
    const char* target;  // pattern
    const char* other;   // a second pattern, or ""
    bool queued;         // on the window's one upload queue
};

const std::vector<Road>& Roads()
{
    static const std::vector<Road> roads = {
        {"ipcam", "PUT", "/cgi-bin/FW_Upgrade.cgi", "/PSIA/System/updateFirmware", true},
        {"recorder", "POST", "/cgi-bin/FW_Upgrade.cgi", "", true},
        {"valueip", "POST", "/goform/upldForm", "", true},
        {"afreey", "POST", "/cgi-bin/upgrade.cgi", "", false},
        {"dynacolor", "POST", "/cgi-bin/admin/firmwareupgrade.cgi*", "", false},
    };
    return roads;
}

const Road& RoadOf(const std::string& device)
{
    for (const Road& road : Roads()) {
        if (device == road.device)
            return road;
    }
    return Roads().front();
}

// The maker's IP camera: found and logged in over UDP, upgraded over HTTP;
// it runs packet 2 at an older version than the bundle's.
netlab::DeviceSpec IpCamera(int lan, const std::string& cidr)
{
    netlab::DeviceSpec spec = nktest::e2e::Spec({"ipcam",
                                                 Kind::ZtCamera,
                                                 lan,
                                                 cidr,
                                                 Reply::Unicast,
                                                 {{"packets", "1:100:0,2:150:0,3:300:0"},
                                                  {"expect_ids", "2"},
                                                  {"progress", "40,100"},
                                                  {"pace", "100"},
                                                  {"reboot_time", "30"}},
                                                 kUser,
                                                 kPassword});
    spec.sim.personality = "ztcam";
    spec.sim.http_port = 80;
    return spec;
}

// The maker's newer recorder: its XML search reply names no camera, its web
// pages want Digest.
netlab::DeviceSpec Recorder(int lan, const std::string& cidr)
{
    netlab::DeviceSpec spec = nktest::e2e::Spec({"recorder",
                                                 Kind::ZtXml,
                                                 lan,
                                                 cidr,
                                                 Reply::Unicast,
                                                 {{"category", "DVR"}, {"web", "dvr-p3"}},
                                                 kUser,
                                                 kPassword});
    // The information page the login reads of a recorder on the local subnet.
    spec.sim.scripts.push_back(Page("GET", "/cgi-bin/Info.xml",
                                    "<Info><System><Model>ZT-NVR8</Model><Version>3.1.0</Version></System>"
                                    "<Network><DVR_Name>Vault</DVR_Name></Network></Info>"));
    spec.sim.auth = nksim::AuthMode::Digest;
    spec.sim.realm = kRealm;
    spec.sim.www_authenticate = std::string("Digest realm=\"") + kRealm + "\", nonce=\"{nonce}\", qop=\"auth\"";
    return spec;
}

// The page a DynaColor camera is asked for before its upload.
const char kDynaColorBeforeUpgrade[] = "/cgi-bin/admin/beforeupgrade.cgi";

// The DynaColor camera: that page and the upload each answer "OK".
netlab::DeviceSpec DynaColorCamera(int lan)
{
    Placement dynacolor{"dynacolor", Kind::DynaColor, lan, "10.84.0.24/24", Reply::Unicast, {}, kUser, kPassword};
    dynacolor.scripts = {Page("*", kDynaColorBeforeUpgrade, "OK\r\n"),
                         Page("POST", RoadOf("dynacolor").target, "OK\r\n")};
    return nktest::e2e::Spec(dynacolor);
}

std::vector<netlab::DeviceSpec> Devices(int lan)
{
    Placement valueip{"valueip",
                      Kind::ValueIP,
                      lan,
                      "10.84.0.22/24",
                      Reply::Unicast,
                      {{"factory_password", nktest::e2e::FixtureSecrets().at("factory_password")},
                       {"progress", "0,37,100"}},
                      kUser,
                      kPassword};
    Placement afreey{"afreey", Kind::Afreey, lan, "10.84.0.23/24", Reply::Unicast, {}, kUser, kPassword};
    afreey.scripts = {Page("POST", RoadOf("afreey").target, "upgrade started\r\n")};
    return {IpCamera(lan, "10.84.0.20/24"), Recorder(lan, "10.84.0.21/24"), nktest::e2e::Spec(valueip),
            nktest::e2e::Spec(afreey), DynaColorCamera(lan)};
}

bool Finished(const wxString& status) { return status == "Success" || status == "Fail"; }

bool RefreshOn(MainFrame& frame)
{
    return nktest::ToolEnabled(frame, nk::kToolRefresh) || nktest::ItemEnabled(frame, nk::kIdFindDevice);
}

// The STATUS texts of the rows, in the order they showed, sampled before
// every event and by a timer (which also runs while the window waits on a
// device); and whether Refresh was on while a queued road had not finished.
class StatusTrail {
public:
    StatusTrail(nktest::e2e::Runner& run, std::vector<std::pair<wxString, bool>> rows)
        : run_(run), rows_(std::move(rows))
    {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Sample(); });
        Sample();
        timer_.Start(5);
    }
    ~StatusTrail() { Stop(); }
    StatusTrail(const StatusTrail&) = delete;
    StatusTrail& operator=(const StatusTrail&) = delete;

    void Sample()
    {
        bool queuedRunning = false;
        for (const auto& [mac, queued] : rows_) {
            const wxString status = run_.Cell(mac, ColumnKeyStatus());
            auto& trail = trails_[mac];
            if (trail.empty() || trail.back() != status)
                trail.push_back(status);
            queuedRunning = queuedRunning || (queued && !Finished(status));
        }
        refreshOnEarly_ = refreshOnEarly_ || (queuedRunning && RefreshOn(run_.frame()));
    }
    bool AllFinished()
    {
        Sample();
        return std::all_of(rows_.begin(), rows_.end(), [this](const std::pair<wxString, bool>& row) {
            return Finished(run_.Cell(row.first, ColumnKeyStatus()));
        });
    }
    const std::vector<wxString>& Of(const wxString& mac) { return trails_[mac]; }
    std::string Text(const wxString& mac)
    {
        std::string text;
        for (const wxString& status : Of(mac))
            text += (text.empty() ? "" : " | ") + status.ToStdString();
        return text;
    }
    bool RefreshOnEarly() const { return refreshOnEarly_; }
    // Before the window goes.
    void Stop()
    {
        timer_.Stop();
        sampler_.Stop();
    }

private:
    nktest::e2e::Runner& run_;
    std::vector<std::pair<wxString, bool>> rows_;
    std::map<wxString, std::vector<wxString>> trails_;
    bool refreshOnEarly_ = false;
    wxTimer timer_;
    nktest::e2e::EventSampler sampler_{[this] { Sample(); }};
};

// Whether a status starting with `before` shows in the trail, and one
// starting with `after` later. (A busy machine may sample past single
// steps of a countdown, never past a whole stage.)
bool SeenInOrder(const std::vector<wxString>& trail, const wxString& before, const wxString& after)
{
    const auto first = std::find_if(trail.begin(), trail.end(),
                                    [&before](const wxString& status) { return status.StartsWith(before); });
    return first != trail.end() &&
           std::any_of(first, trail.end(), [&after](const wxString& status) { return status.StartsWith(after); });
}

bool StartsWith(const std::vector<wxString>& trail, const std::string& prefix)
{
    return std::any_of(trail.begin(), trail.end(),
                       [&prefix](const wxString& status) { return status.StartsWith(prefix); });
}

// The firmware requests a device took from entry `from` on.
std::vector<netlab::LogEntry> Uploads(netlab::Lab& lab, const Road& road, std::size_t from = 0)
{
    std::vector<netlab::LogEntry> out;
    const auto log = lab.sim(road.device).Log();
    for (std::size_t i = from; i < log.size(); ++i) {
        const netlab::LogEntry& entry = log[i];
        const wxString target(entry.target);
        const bool matches = target.Matches(road.target) || (*road.other != '\0' && target.Matches(road.other));
        if (entry.kind == "http" && entry.method == road.method && matches && entry.complete && entry.body_len > 0)
            out.push_back(entry);
    }
    return out;
}

// Logs the window in on every row and waits for "Login" on each.
void LogInAll(nktest::e2e::Runner& run, netlab::Lab& lab, const std::vector<std::string>& devices)
{
    for (const std::string& device : devices)
        run.CheckRow(lab.mac(device), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    ASSERT_TRUE(run.WaitUntil(
        [&] {
            return std::all_of(devices.begin(), devices.end(), [&](const std::string& device) {
                return run.Cell(lab.mac(device), ColumnKeyStatus()) == "Login";
            });
        },
        20000))
        << run.Describe();
}

TEST(Firmware, EveryRoadEndsInSuccessAndTheUploadsTakeTurns)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.84.0.1/24");
    for (const netlab::DeviceSpec& spec : Devices(lan))
        lab.AddDevice(spec);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    FirmwareWindow window(lab, "firmware-roads", nktest::FwBundleBytes(nktest::ThreeFwPackets()));
    nktest::e2e::Runner& run = window.run;
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(Roads().size()));
    std::vector<std::string> devices;
    for (const Road& road : Roads())
        devices.push_back(road.device);
    ASSERT_NO_FATAL_FAILURE(LogInAll(run, lab, devices));
    run.Stage("logged-in");

    // The recorder's flashing percentages, the last one past 100 (done all
    // the same): set after the login, whose result byte the same option
    // would set at the search side.
    ASSERT_TRUE(lab.sim("recorder").Command("option result 20,55,150"));
    const std::string ipcamLog = lab.sim("ipcam").log_path() + ".ipcam";
    std::map<std::string, std::size_t> before;
    for (const Road& road : Roads()) {
        before[road.device] = lab.sim(road.device).Log().size();
        ASSERT_TRUE(lab.sim(road.device).Set("delay", std::to_string(kDelayMs)));
    }
    std::vector<std::pair<wxString, bool>> rows;
    for (const Road& road : Roads())
        rows.emplace_back(lab.mac(road.device), road.queued);

    run.Menu(nk::kIdUpgradeFirmware);
    EXPECT_EQ(window.picker.asked(), 1);
    StatusTrail trail(run, rows);
    EXPECT_FALSE(RefreshOn(frame)) << "Refresh on while uploads wait";
    EXPECT_EQ(run.Cell(lab.mac("recorder"), ColumnKeyStatus()), "Processing");
    EXPECT_EQ(run.Cell(lab.mac("afreey"), ColumnKeyStatus()), "Uploading");
    run.Stage("upgrading");
    EXPECT_TRUE(run.WaitUntil(
        [&] {
            return StartsWith(trail.Of(lab.mac("afreey")), "Uploading ") &&
                   StartsWith(trail.Of(lab.mac("ipcam")), "Flushing");
        },
        20000));
    run.Stage("flushing-and-counting");
    EXPECT_TRUE(run.WaitUntil([&] { return trail.AllFinished(); }, 40000));
    run.Stage("upgraded");

    for (const Road& road : Roads()) {
        SCOPED_TRACE(road.device);
        const wxString mac = lab.mac(road.device);
        EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), "Success") << trail.Text(mac);
        const auto& seen = trail.Of(mac);
        if (road.queued) {
            // Flashing to 100 % leads to the reboot wait, and that to the end.
            EXPECT_TRUE(SeenInOrder(seen, "Flushing ", "Rebooting")) << trail.Text(mac);
        } else {
            // The upload countdown.
            EXPECT_TRUE(SeenInOrder(seen, "Uploading 2", "Uploading ")) << trail.Text(mac);
        }
    }
    EXPECT_FALSE(trail.RefreshOnEarly()) << "Refresh was on while a device was being upgraded";
    EXPECT_TRUE(RefreshOn(frame));
    EXPECT_EQ(frame.Dispatchers().CountDevices(), 0);

    // Each device took one upload; the queued ones one after another, and
    // no more than three were in the devices' hands at any time.
    const std::int64_t held = std::int64_t(kDelayMs) * 1000000;
    std::vector<std::pair<std::int64_t, const Road*>> starts;
    for (const Road& road : Roads()) {
        const auto uploads = Uploads(lab, road, before.at(road.device));
        EXPECT_EQ(uploads.size(), 1u) << road.device;
        for (const auto& upload : uploads)
            starts.emplace_back(std::int64_t(upload.time_ns), &road);
    }
    std::sort(starts.begin(), starts.end());
    for (const auto& [start, road] : starts)
        std::printf("[ upload   ] %s at +%lld ms\n", road->device,
                    static_cast<long long>((start - starts.front().first) / 1000000));
    std::int64_t lastQueuedEnd = 0;
    std::size_t most = 0;
    for (const auto& [start, road] : starts) {
        if (road->queued) {
            EXPECT_GE(start, lastQueuedEnd) << road->device << "'s upload overlapped the one before";
            lastQueuedEnd = start + held;
        }
        most = std::max<std::size_t>(most, std::count_if(starts.begin(), starts.end(),
                                                         [start = start, held](const auto& other) {
                                                             return other.first <= start && start < other.first + held;
                                                         }));
    }
    EXPECT_LE(most, 3u);
    // The camera got the bundle trimmed to the one packet it lacked.
    std::ifstream in(ipcamLog);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("firmware ok ids=2"), std::string::npos) << logged;
    EXPECT_TRUE(run.prompter().Messages().empty());
    trail.Stop();
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

TEST(Firmware, ADamagedBundleFailsAndIsNotUploaded)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.84.0.1/24");
    lab.AddDevice(IpCamera(lan, "10.84.0.20/24"));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    // One byte of a packet's data changed after the CRC was taken.
    std::string damaged = nktest::FwBundleBytes(nktest::ThreeFwPackets());
    damaged[12 + 72 + 3] ^= 0x5a;
    FirmwareWindow window(lab, "firmware-damaged", damaged);
    nktest::e2e::Runner& run = window.run;
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_NO_FATAL_FAILURE(LogInAll(run, lab, {"ipcam"}));

    const wxString mac = lab.mac("ipcam");
    const std::size_t before = lab.sim("ipcam").Log().size();
    run.Menu(nk::kIdUpgradeFirmware);
    StatusTrail trail(run, {{mac, true}});
    EXPECT_TRUE(run.WaitUntil([&] { return trail.AllFinished(); }, 20000));
    run.Stage("refused");
    EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), "Fail") << trail.Text(mac);
    EXPECT_FALSE(StartsWith(trail.Of(mac), "Flushing")) << trail.Text(mac);
    EXPECT_TRUE(Uploads(lab, RoadOf("ipcam"), before).empty()) << "the damaged bundle reached the camera";
    EXPECT_TRUE(run.WaitUntil([&] { return RefreshOn(frame); }, 5000));
    EXPECT_EQ(frame.Dispatchers().CountDevices(), 0);
    trail.Stop();
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

// A second upgrade of the DynaColor camera while its first upload is in the
// camera's hands (the answer held back): the controller would refuse the
// second upload, so the window does not send that upgrade at all; the row
// stays the first upgrade's and the status line names the camera. The first
// upload's answer, let go then, starts the row's count, which ends in
// "Success" once the camera answers again. The camera hears one page before
// the upgrade and one upload.
TEST(Firmware, ASecondDynaColorUpgradeWhileTheUploadRunsLeavesTheRowToTheFirst)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddDevice(DynaColorCamera(lab.AddLan("10.84.0.1/24")));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    FirmwareWindow window(lab, "firmware-dynacolor-twice", nktest::FwBundleBytes(nktest::ThreeFwPackets()));
    nktest::e2e::Runner& run = window.run;
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_NO_FATAL_FAILURE(LogInAll(run, lab, {"dynacolor"}));

    const Road& road = RoadOf("dynacolor");
    const wxString mac = lab.mac("dynacolor");
    netlab::Sim& camera = lab.sim("dynacolor");
    // The next upload's answer waits for a step; any later one comes at once.
    nksim::Script held = Page("POST", road.target, "");
    held.replies.front().headers.emplace_back("Content-Length", "4");
    held.replies.front().stream = {{-1, "OK\r\n"}};
    ASSERT_TRUE(camera.Next({held}));
    const std::size_t before = camera.Log().size();
    run.Menu(nk::kIdUpgradeFirmware);
    StatusTrail trail(run, {{mac, false}});
    EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()).ToStdString(), "Uploading");
    ASSERT_TRUE(run.WaitUntil([&] { return !Uploads(lab, road, before).empty(); }, 20000));

    run.Menu(nk::kIdUpgradeFirmware);
    EXPECT_EQ(window.picker.asked(), 2);
    EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()).ToStdString(), "Uploading") << trail.Text(mac);
    EXPECT_TRUE(run.frame().GetStatusBar()->GetStatusText(0).Contains(run.Cell(mac, ColumnKeyMacAddr())));
    run.Stage("second-upgrade-refused");

    // The first upload's answer goes. The controller logs that it lets the
    // upload's job go in the same turn of the event loop in which the window
    // reads that answer.
    ASSERT_TRUE(camera.Step());
    const std::string ended = "CHttpMgr::Stop(" + run.Cell(mac, ColumnKeyMacAddr()).ToStdString() + ":" +
                              std::to_string(CGICMD_UPDATEFIRMWARE) + ")";
    ASSERT_TRUE(run.WaitUntil(
        [&] {
            const std::vector<std::string> lines = run.LogTexts();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(ended) != std::string::npos; });
        },
        20000))
        << ended;
    run.Stage("first-upload-answered");
    ASSERT_TRUE(run.WaitUntil([&] { return Finished(run.Cell(mac, ColumnKeyStatus())); }, 60000)) << trail.Text(mac);
    EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()).ToStdString(), "Success") << trail.Text(mac);
    EXPECT_TRUE(StartsWith(trail.Of(mac), "Uploading ")) << trail.Text(mac);
    EXPECT_EQ(Uploads(lab, road, before).size(), 1u);
    std::size_t pages = 0;
    for (const netlab::LogEntry& entry : camera.Log())
        pages += entry.kind == "http" && entry.target == kDynaColorBeforeUpgrade ? 1 : 0;
    EXPECT_EQ(pages, 1u) << "the refused upgrade asked the camera";
    EXPECT_TRUE(run.prompter().Messages().empty());
    trail.Stop();
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

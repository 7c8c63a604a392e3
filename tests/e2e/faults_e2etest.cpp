// The program's window under faults of its surroundings, driven as a user
// drives it in a lab of simulated devices.
//
// Truncated settings: a settings file cut short before the window starts
// (empty, half of it, its last byte gone). What cannot be read gives the
// defaults, bytes that are no settings document are kept aside as
// "<file>.bad", and the next save writes a whole, readable file.
//
// Full disk: the settings folder is a small file system that is full (a
// tmpfs in a mount namespace of the test's own). A configuration export into
// it reads "Fail", the CSV export shows "Save Error", the settings save at
// the end fails; no partial or temporary file is left, and the old settings
// file keeps its bytes.
//
// A device that vanishes while it flashes or during its reboot wait: the
// simulated camera goes off the network when the request of the stage
// reaches it (the first flashing-progress query, the reboot request), which
// is never answered, nor anything after it. The row reads "Fail" once the
// command time-out passes, and the window is no longer busy.
//
// The window closed with work in flight (a search listening, two exports,
// one held by the camera and one waiting, a reboot countdown in real
// seconds): its threads end with the close, nothing the drivers had under
// way finds it afterwards, and its settings are saved; the next window
// works.
//
// A device that takes the connection, reads the request and never answers,
// during a login, an Apply (address and name), a configuration export of two
// cameras, or the information query of a recorder during a search: the
// stalled row reads "Fail" once the command time-out passes and the other
// camera of the command completes; the stalled query leaves the recorder
// listed as it was discovered.
//
// A flood of 100,000 discovery replies, each with a MAC of its own, from a
// sender in a lab namespace into one search: every reply the window took
// from its sockets (the kernel's count for the lab's namespace, less what a
// search without the flood takes) is listed as one well-formed row of its
// own, by that search or, when it came after the listing began, by the
// next one; and the process grows by a bounded amount per row (nothing of
// the replies is kept beyond its row). How fast it lists them and how long its
// event loop stands still is measured by bench/discovery_flood_bench.cpp.
//
// Every case waits for events, never for a time: a watchdog ends the run
// when the case takes longer than twice the limits that apply plus 10 s (a
// hang), and each wait for an event gives up after a bound of the same
// kind; both grow with the tree's NK_TEST_TIMEOUT_SCALE. The row no fault
// touched keeps its status; a command on another device still runs
// afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/textctrl.h>

#include "GUI/MainFrame.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "operations/CommandRules.h"
#include "tests/GUI/support/pump.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/e2e/support/flood_sender.h"
#include "tests/netlab/netlab.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/run_kind.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Placement;
using nktest::e2e::Reply;
namespace fs = std::filesystem;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";
const char kSettingsName[] = "netkestra.cfg";

// The limits the window works within, in real seconds: how long a close
// may take before it counts as a hang (the program's window's and drivers'
// threads), the defaults' search and command time-outs (a device's answer
// is waited for in real time; the countdowns run at kMsPerSecond to the
// second).
constexpr int kMsPerSecond = 50;
constexpr int kCloseS = 10;
constexpr int kDefaultDiscoveryS = 6;
constexpr int kDefaultCommandS = 30;

// Ends the process when it is not stopped within its time: a case that
// runs this long hangs. Nothing else is measured.
class Watchdog {
public:
    Watchdog(std::string what, int seconds) : what_(std::move(what))
    {
        thread_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!stopped_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; })) {
                std::fprintf(stderr, "watchdog: %s still running after %d s, a hang\n", what_.c_str(), seconds);
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

// Twice the limits that apply plus 10 s, times the tree's factor
// (NK_TEST_TIMEOUT_SCALE).
int WatchdogSeconds(int limitsS) { return (2 * limitsS + 10) * nktest::TimeoutScale(); }

// How long a wait for an event of the window gives up after: `seconds`
// times the tree's factor, in ms. A wait ends with its event; this is only
// how long a missing event is waited for.
int WaitMs(int seconds) { return seconds * 1000 * nktest::TimeoutScale(); }

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return static_cast<bool>(out);
}

fs::path ConfigFile(const char* name) { return fs::path(nk::ToUtf8(NetkestraConfigPath().FullPath(name))); }

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Answers every file and folder question with its path.
class AnsweringPicker : public nk::FilePicker {
public:
    AnsweringPicker(std::string file, std::string folder) : file_(std::move(file)), folder_(std::move(folder))
    {
        nk::FilePicker::SetCurrent(this);
    }
    ~AnsweringPicker() override { nk::FilePicker::SetCurrent(nullptr); }
    AnsweringPicker(const AnsweringPicker&) = delete;
    AnsweringPicker& operator=(const AnsweringPicker&) = delete;

    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        return wxString::FromUTF8(file_);
    }
    wxString PickFolder(wxWindow*, const wxString&, const wxString&) override { return wxString::FromUTF8(folder_); }

private:
    std::string file_;
    std::string folder_;
};

// ValueIP cameras with an account (vip1 at .21, vip2 at .22, ...), whose
// configuration export is a short text and whose firmware upload takes the
// fixture's factory password; the flashing goes 0, 37, 100 %.
void PlaceCameras(netlab::Lab& lab, int lan, const std::string& net, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string address = net + "." + std::to_string(21 + i) + "/24";
        nktest::e2e::Place(lab, {{name,
                                  Kind::ValueIP,
                                  lan,
                                  address,
                                  Reply::Unicast,
                                  {{"config", "cfg-" + name},
                                   {"factory_password", nktest::e2e::FixtureSecrets().at("factory_password")},
                                   {"progress", "0,37,100"}},
                                  kUser,
                                  kPassword}});
    }
}

void PlaceTwoCameras(netlab::Lab& lab, int lan, const std::string& net)
{
    PlaceCameras(lab, lan, net, {"vip1", "vip2"});
}

wxString Status(nktest::e2e::Runner& run, netlab::Lab& lab, const std::string& device)
{
    return run.Cell(lab.mac(device), ColumnKeyStatus());
}

bool Finished(const wxString& status) { return status == "Success" || status == "Fail"; }

// Handles every event already posted (a result step's last ones) before the
// rows are read.
void RunPending()
{
    while (wxTheApp->HasPendingEvents())
        wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// Checks the rows, logs the window in on them and clears the checks again.
void LogIn(nktest::e2e::Runner& run, netlab::Lab& lab, const std::vector<std::string>& devices, int ms)
{
    for (const std::string& device : devices)
        run.CheckRow(lab.mac(device), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    ASSERT_TRUE(run.WaitUntil(
        [&] {
            return std::all_of(devices.begin(), devices.end(),
                               [&](const std::string& device) { return Status(run, lab, device) == "Login"; });
        },
        ms))
        << run.Describe();
    for (const std::string& device : devices)
        run.CheckRow(lab.mac(device), false);
}

// Exports the configuration of one device into `folder`; its status.
wxString ExportConfig(nktest::e2e::Runner& run, netlab::Lab& lab, const std::string& device, const fs::path& folder,
                      int ms)
{
    AnsweringPicker picker("", folder.string());
    run.CheckRow(lab.mac(device), true);
    run.Menu(nk::kIdSaveConfig);
    run.WaitUntil([&] { return Finished(Status(run, lab, device)); }, ms);
    RunPending();
    run.CheckRow(lab.mac(device), false);
    return Status(run, lab, device);
}

// ---------------------------------------------------------------------------
// Truncated settings

struct Truncation {
    const char* name;
    // The bytes kept of a whole file.
    std::string (*cut)(const std::string& whole);
};

const Truncation kTruncations[] = {
    {"empty", [](const std::string&) { return std::string(); }},
    {"half", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
    {"last_byte_cut", [](const std::string& whole) { return whole.substr(0, whole.size() - 1); }},
};

class TruncatedSettings : public ::testing::TestWithParam<Truncation> {};

TEST_P(TruncatedSettings, StartWithTheDefaultsAndTheNextSaveWritesAWholeFile)
{
    NETLAB_REQUIRE_AVAILABLE();
    const Truncation& truncation = GetParam();
    // The search and a login at the defaults' time-outs, the exit bound.
    Watchdog watchdog(std::string("settings truncated: ") + truncation.name,
                      WatchdogSeconds(kDefaultDiscoveryS + kDefaultCommandS + kCloseS));
    netlab::Lab lab;
    const int lan = lab.AddLan("10.91.0.1/24");
    PlaceTwoCameras(lab, lan, "10.91.0");
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    // A whole settings file of values other than the defaults, then cut.
    const fs::path settings = ConfigFile(kSettingsName);
    const fs::path aside = settings.string() + ".bad";
    fs::remove(aside);
    {
        AppConfig stored;
        stored.SetDiscoverTimeout(3);
        stored.SetCommandTimeout(12);
        stored.SetIPv6Enable(true);
        stored.SetIPv6Interface(2);
        ASSERT_EQ(stored.Save(), 1);
    }
    const std::string whole = ReadBytes(settings);
    ASSERT_GT(whole.size(), 100u);
    const std::string cut = truncation.cut(whole);
    ASSERT_TRUE(WriteBytes(settings, cut));

    nktest::e2e::RunnerOptions options;
    options.keep_settings = true;
    options.ms_per_second = kMsPerSecond;
    {
        nktest::e2e::Runner run(lab, std::string("faults-settings-") + truncation.name, options);
        ASSERT_NE(run.Start(), nullptr);
        MainFrame& frame = run.frame();
        ASSERT_TRUE(run.WaitForSearch(WaitMs(kDefaultDiscoveryS + 10)));
        SCOPED_TRACE("rows:\n" + run.Describe());
        ASSERT_EQ(frame.Grid()->GetNumberRows(), 2);
        run.Stage("started");
        // None of the stored values: a document cut anywhere is no document.
        EXPECT_EQ(frame.Options().discoveryTimeoutMs, kDefaultDiscoveryS * 1000);
        EXPECT_EQ(frame.Options().commandTimeoutMs, kDefaultCommandS * 1000);
        EXPECT_FALSE(frame.Options().ipv6Enabled);
        // Bytes that are no settings document are the user's: kept aside
        // whole. An empty file holds nothing to keep.
        if (!cut.empty()) {
            EXPECT_EQ(ReadBytes(aside), cut);
        } else {
            EXPECT_FALSE(fs::exists(aside));
        }
        // The window works: both rows log in.
        ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip1", "vip2"}, WaitMs(kDefaultCommandS + 10)));
        EXPECT_TRUE(run.prompter().Messages().empty());
        EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    }

    // Saved at the end: a whole file that reads as the window left it.
    const std::string saved = ReadBytes(settings);
    EXPECT_NE(saved, cut);
    AppConfig reread;
    EXPECT_EQ(reread.Load(), 1) << saved;
    EXPECT_EQ(reread.GetDiscoverTimeout(), kDefaultDiscoveryS);
    EXPECT_EQ(reread.GetCommandTimeout(), kDefaultCommandS);
    // A whole file is never taken for a bad one.
    if (!cut.empty()) {
        EXPECT_EQ(ReadBytes(aside), cut);
    } else {
        EXPECT_FALSE(fs::exists(aside));
    }
    fs::remove(settings);
    fs::remove(aside);
    lab.Down();
}

INSTANTIATE_TEST_SUITE_P(Faults, TruncatedSettings, ::testing::ValuesIn(kTruncations),
                         [](const ::testing::TestParamInfo<Truncation>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Full disk

// A small tmpfs on `folder`, seen by this thread (the user-interface thread,
// which writes every file of the window) and the threads it starts, in a
// mount namespace of their own: nothing of it reaches the machine's mounts.
// Fill takes every free block; Free gives them back.
class FullDisk {
public:
    explicit FullDisk(fs::path folder) : folder_(std::move(folder))
    {
        if (unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        // Mounts made here stay here; the machine's still come in.
        if (mount("none", "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
            why_ = std::string("mount --make-rslave /: ") + std::strerror(errno);
            return;
        }
        if (mount("nkfull", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0700") != 0) {
            why_ = std::string("mount tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~FullDisk()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

    // True once a write was refused for want of space.
    bool Fill()
    {
        const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'x');
        for (;;) {
            const ssize_t n = write(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || n < static_cast<ssize_t>(block.size())) {
                const bool full = n >= 0 || errno == ENOSPC;
                close(fd);
                // A short write took the last blocks; the next one is refused.
                return full && (n < 0 || Fill());
            }
        }
    }
    void Free() { unlink(Filler().c_str()); }
    static const char* FillerName() { return "filler"; }

private:
    std::string Filler() const { return (folder_ / FillerName()).string(); }

    fs::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// The options dialog answered with another command time-out, so the save at
// the end has new bytes to write.
void AnswerOptionsWithCommandTimeout(nktest::e2e::Runner& run, const wxString& seconds)
{
    run.prompter().Script("OptionDlg", [seconds](wxDialog& dialog) -> int {
        // The discovery and command time-out fields, then the interface.
        const auto fields = nktest::FindAllOf<wxTextCtrl>(&dialog);
        if (fields.size() != 3) {
            ADD_FAILURE() << "the options dialog's fields changed";
            return wxID_CANCEL;
        }
        fields[1]->ChangeValue(seconds);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog.FindWindow(wxID_OK));
        dialog.GetEventHandler()->ProcessEvent(ok);
        return wxID_OK;
    });
}

TEST(Faults, AFullDiskFailsTheExportsAndTheSaveAndLeavesNoFileBehind)
{
    NETLAB_REQUIRE_AVAILABLE();
    constexpr int kDiscoveryS = 3;
    constexpr int kCommandS = 5;
    // The search, four commands one after another, the exit bound.
    Watchdog watchdog("full disk", WatchdogSeconds(kDiscoveryS + 4 * kCommandS + kCloseS));
    netlab::Lab lab;
    const int lan = lab.AddLan("10.92.0.1/24");
    PlaceTwoCameras(lab, lan, "10.92.0");
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    // The settings folder and the exports' targets on the small disk.
    nktest::TempDir home;
    const fs::path config = home.path() / "config";
    fs::create_directories(config);
    nktest::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", config.string());
    FullDisk disk(config);
    ASSERT_TRUE(disk.ok()) << disk.why();
    const fs::path settings = ConfigFile(kSettingsName);
    const fs::path folder = settings.parent_path();

    nktest::e2e::RunnerOptions options;
    options.ms_per_second = kMsPerSecond;
    options.discovery_s = kDiscoveryS;
    options.command_s = kCommandS;
    options.keep_settings = true;
    {
        nktest::e2e::Runner run(lab, "faults-full-disk", options);
        ASSERT_NE(run.Start(), nullptr);
        ASSERT_TRUE(run.WaitForSearch(WaitMs(kDiscoveryS + 10)));
        SCOPED_TRACE("rows:\n" + run.Describe());
        ASSERT_EQ(run.frame().Grid()->GetNumberRows(), 2);
        ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip1", "vip2"}, WaitMs(kCommandS + 10)));
        const fs::path exports = folder / "exports";
        const fs::path csv = folder / "devlist.csv";
        fs::create_directories(exports);
        const std::string before = ReadBytes(settings);
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(disk.Fill());

        // The configuration export: "Fail", no file; the other row as it was.
        EXPECT_EQ(ExportConfig(run, lab, "vip1", exports, WaitMs(kCommandS + 10)), "Fail");
        EXPECT_EQ(Status(run, lab, "vip2"), "Login");
        EXPECT_TRUE(Names(exports).empty());

        // The CSV export: "Save Error" shown, no file.
        {
            AnsweringPicker picker(csv.string(), "");
            run.Menu(nk::kIdExportList);
        }
        EXPECT_EQ(run.prompter().Texts(), std::vector<wxString>{"Save Error"});
        EXPECT_FALSE(fs::exists(csv));
        run.Stage("full");

        // Room again: the next export, of the other device, is written.
        disk.Free();
        EXPECT_EQ(ExportConfig(run, lab, "vip2", exports, WaitMs(kCommandS + 10)), "Success");
        const std::vector<std::string> written = Names(exports);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_NE(ReadBytes(exports / written[0]).find("cfg-vip2"), std::string::npos);
        EXPECT_EQ(Status(run, lab, "vip1"), "Fail");

        // Full again for the save at the end, which has a new time-out to
        // write: it fails and the old file stays as it was.
        AnswerOptionsWithCommandTimeout(run, "12");
        run.Menu(nk::kIdOption);
        EXPECT_EQ(run.frame().Options().commandTimeoutMs, 12000);
        ASSERT_TRUE(disk.Fill());
        EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
        EXPECT_EQ(ReadBytes(settings), before);
        EXPECT_EQ(run.prompter().Texts().size(), 1u);
        fs::remove_all(exports);
    }
    // Nothing half-written or temporary beside the settings.
    // (The secrets file went with the runner; the built-in language file
    // came with the first settings.)
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"default-lang.xml", kSettingsName}));
    EXPECT_EQ(Names(config), (std::vector<std::string>{"Zentarion", FullDisk::FillerName()}));
    lab.Down();
}

// ---------------------------------------------------------------------------
// A device that vanishes during its firmware run

struct Vanishing {
    const char* name;
    // The request the camera goes off the network at: it is never answered,
    // nor is anything after it.
    const char* request;
};

const Vanishing kVanishings[] = {
    // The first flashing-progress query: the row reads "Flushing 0%".
    {"flushing", "/goform/GetProgress"},
    // The reboot request once flashing is done: the row reads "Rebooting".
    {"rebooting", "/goform/frmDeviceReboot"},
};

class VanishingDevice : public ::testing::TestWithParam<Vanishing> {};

TEST_P(VanishingDevice, TheRowFailsAndTheWindowIsFreeAgain)
{
    NETLAB_REQUIRE_AVAILABLE();
    const Vanishing& vanishing = GetParam();
    constexpr int kDiscoveryS = 3;
    constexpr int kCommandS = 5;
    // The window's countdowns: the camera's 60-s reboot wait lasts 1.2 s.
    constexpr int kFastMsPerSecond = 20;
    constexpr int kRebootWaitS = 60 * kFastMsPerSecond / 1000 + 1;
    // The search; login, upload, flashing query, the reboot request and the
    // export, one after another; the reboot wait; the close.
    const int limitsS = kDiscoveryS + 5 * kCommandS + kRebootWaitS + kCloseS;
    Watchdog watchdog(std::string("vanishing while ") + vanishing.name, WatchdogSeconds(limitsS));
    netlab::Lab lab;
    const int lan = lab.AddLan("10.93.0.1/24");
    PlaceTwoCameras(lab, lan, "10.93.0");
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::TempDir files;
    const fs::path firmware = files.Write("fw.kvx", nktest::FwBundleBytes(nktest::ThreeFwPackets()));
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = kFastMsPerSecond;
    options.discovery_s = kDiscoveryS;
    options.command_s = kCommandS;
    nktest::e2e::Runner run(lab, std::string("faults-vanish-") + vanishing.name, options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch(WaitMs(kDiscoveryS + 10)));
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 2);
    ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip1", "vip2"}, WaitMs(kCommandS + 10)));
    const std::string settings = ReadBytes(ConfigFile(kSettingsName));
    // The camera goes when the request of the stage reaches it, whenever
    // the window gets there.
    ASSERT_TRUE(lab.sim("vip1").Set("vanish", vanishing.request));

    // Every status the row goes through, for the failure messages.
    const wxString mac = lab.mac("vip1");
    std::vector<wxString> trail;
    nktest::e2e::EventSampler sampler([&] {
        const wxString status = run.Cell(mac, ColumnKeyStatus());
        if (trail.empty() || trail.back() != status)
            trail.push_back(status);
    });
    auto trailText = [&trail] {
        std::string text;
        for (const wxString& status : trail)
            text += (text.empty() ? "" : " | ") + status.ToStdString();
        return text;
    };

    run.CheckRow(mac, true);
    {
        AnsweringPicker picker(firmware.string(), "");
        run.Menu(nk::kIdUpgradeFirmware);
    }
    EXPECT_TRUE(run.WaitUntil([&] { return Finished(run.Cell(mac, ColumnKeyStatus())); }, WaitMs(limitsS)))
        << trailText();
    sampler.Stop();
    std::printf("[ trail    ] %s\n", trailText().c_str());
    run.Stage("vanished");
    // It went where the case says: the stage's request reached it.
    EXPECT_GE(lab.sim("vip1").WaitFor(1, "http", "POST", vanishing.request, 0), 1u) << trailText();
    EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), "Fail") << trailText();
    // The busy state ends: Refresh is on again and no device is followed.
    EXPECT_TRUE(run.WaitUntil([&] { return frame.BusyWorkCount() == 0 && !frame.IsBusy(); }, WaitMs(10)));
    EXPECT_TRUE(nktest::ItemEnabled(frame, nk::kIdFindDevice));
    EXPECT_EQ(frame.Dispatchers().CountDevices(), 0);
    // The other row and the settings as they were.
    EXPECT_EQ(Status(run, lab, "vip2"), "Login");
    EXPECT_EQ(ReadBytes(ConfigFile(kSettingsName)), settings);

    // The next command, on the other camera, runs.
    run.CheckRow(mac, false);
    EXPECT_EQ(ExportConfig(run, lab, "vip2", files.path(), WaitMs(kCommandS + 10)), "Success");
    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

INSTANTIATE_TEST_SUITE_P(Faults, VanishingDevice, ::testing::ValuesIn(kVanishings),
                         [](const ::testing::TestParamInfo<Vanishing>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The window closed with work in flight

enum class InFlight { Search, Exports, Countdown };

struct Closing {
    const char* name;
    InFlight work;
};

const Closing kClosings[] = {
    {"search", InFlight::Search},
    {"exports", InFlight::Exports},
    {"countdown", InFlight::Countdown},
};

class ClosedWithWorkInFlight : public ::testing::TestWithParam<Closing> {};

TEST_P(ClosedWithWorkInFlight, TheWindowClosesWithinTheBoundAndSavesItsSettings)
{
    NETLAB_REQUIRE_AVAILABLE();
    const Closing& closing = GetParam();
    constexpr int kDiscoveryS = 3;
    constexpr int kCommandS = 5;
    // Two windows: each a search, and a login; the work left running; the
    // exit bound.
    Watchdog watchdog(std::string("closed during ") + closing.name,
                      WatchdogSeconds(2 * (kDiscoveryS + kCommandS + kCloseS) + kCommandS));
    netlab::Lab lab;
    const int lan = lab.AddLan("10.94.0.1/24");
    PlaceTwoCameras(lab, lan, "10.94.0");
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::TempDir files;
    nktest::e2e::RunnerOptions options;
    // The countdown in real seconds: the camera's 60-s reboot wait outlasts
    // everything before the close.
    options.ms_per_second = 1000;
    options.discovery_s = kDiscoveryS;
    options.command_s = kCommandS;
    options.keep_settings = true;
    const fs::path settings = ConfigFile(kSettingsName);
    fs::remove(settings);
    {
        nktest::e2e::Runner run(lab, std::string("faults-close-") + closing.name, options);
        ASSERT_NE(run.Start(), nullptr);
        MainFrame& frame = run.frame();
        ASSERT_TRUE(run.WaitForSearch(WaitMs(kDiscoveryS + 10)));
        SCOPED_TRACE("rows:\n" + run.Describe());
        ASSERT_EQ(frame.Grid()->GetNumberRows(), 2);
        ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip1", "vip2"}, WaitMs(kCommandS + 10)));
        // A new command time-out for the save at the end to write, the
        // longest there is: a request in flight ends with the close, long
        // before the time-out could end it.
        AnswerOptionsWithCommandTimeout(run, "60");
        run.Menu(nk::kIdOption);
        ASSERT_EQ(frame.Options().commandTimeoutMs, 60000);

        const wxString mac1 = lab.mac("vip1");
        switch (closing.work) {
        case InFlight::Search:
            run.Menu(nk::kIdFindDevice);
            ASSERT_TRUE(run.WaitUntil([&] { return frame.Search().IsRunning(); }, WaitMs(10)));
            break;
        case InFlight::Exports: {
            // Every request held: one export is under way until the close
            // and the other waits.
            for (const char* device : {"vip1", "vip2"})
                ASSERT_TRUE(lab.sim(device).Set("gate"));
            AnsweringPicker picker("", files.str());
            run.CheckRow(mac1, true);
            run.CheckRow(lab.mac("vip2"), true);
            run.Menu(nk::kIdSaveConfig);
            ASSERT_TRUE(run.WaitUntil([&] { return Status(run, lab, "vip1") == "Processing"; }, WaitMs(10)))
                << run.Describe();
            break;
        }
        case InFlight::Countdown:
            run.CheckRow(mac1, true);
            run.Menu(nk::kIdReboot);
            ASSERT_TRUE(
                run.WaitUntil([&] { return run.Cell(mac1, ColumnKeyStatus()).StartsWith("Rebooting"); }, WaitMs(10)))
                << run.Describe();
            break;
        }
        run.Stage("in-flight");
        EXPECT_FALSE(Finished(Status(run, lab, "vip1")));
        EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
        // What the drivers still had under way finds no window.
        RunPending();
    }

    // Saved at the close.
    AppConfig saved;
    EXPECT_EQ(saved.Load(), 1);
    EXPECT_EQ(saved.GetCommandTimeout(), 60);
    // An export written at all is written whole; nothing temporary.
    for (const std::string& name : Names(files.path())) {
        const std::string bytes = ReadBytes(files.path() / name);
        EXPECT_TRUE(bytes == "cfg-vip1" || bytes == "cfg-vip2") << name << ": " << bytes;
    }

    // The next window lists both cameras and logs in on the other one.
    {
        for (const char* device : {"vip1", "vip2"})
            EXPECT_TRUE(lab.sim(device).Clear("gate"));
        nktest::e2e::Runner next(lab, std::string("faults-close-") + closing.name + "-next", options);
        ASSERT_NE(next.Start(), nullptr);
        ASSERT_TRUE(next.WaitForSearch(WaitMs(kDiscoveryS + 10)));
        SCOPED_TRACE("rows:\n" + next.Describe());
        ASSERT_EQ(next.frame().Grid()->GetNumberRows(), 2);
        EXPECT_EQ(next.frame().Options().commandTimeoutMs, 60000);
        ASSERT_NO_FATAL_FAILURE(LogIn(next, lab, {"vip2"}, WaitMs(kCommandS + 10)));
        EXPECT_TRUE(next.Finish()) << "threads still running after the exit bound";
    }
    fs::remove(settings);
    lab.Down();
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosedWithWorkInFlight, ::testing::ValuesIn(kClosings),
                         [](const ::testing::TestParamInfo<Closing>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A device that takes the connection and never answers

enum class Road { Login, Apply, Export, Search };

struct Stall {
    const char* name;
    Road road;
};

const Stall kStalls[] = {
    {"login", Road::Login},
    {"apply", Road::Apply},
    {"export", Road::Export},
    {"search", Road::Search},
};

// Two cameras in the command (vip1 stalls, vip2 answers), one camera and two
// recorders outside it; in the search the recorders' information pages are
// the stalled (dvr1) and the answered (dvr2) query.
void PlaceStallLab(netlab::Lab& lab, int lan)
{
    PlaceCameras(lab, lan, "10.95.0", {"vip1", "vip2", "vip3"});
    for (const std::string name : {"dvr1", "dvr2"}) {
        nktest::e2e::Place(lab, {{name,
                                  Kind::ZtRecorder,
                                  lan,
                                  name == "dvr1" ? "10.95.0.31/24" : "10.95.0.32/24",
                                  Reply::Unicast,
                                  {{"model", "ZT-DVR8"}, {"name", "Rec-" + name}},
                                  kUser,
                                  kPassword}});
    }
}

class StalledDevice : public ::testing::TestWithParam<Stall> {};

TEST_P(StalledDevice, TheStalledRowFailsAndTheRestOfTheCommandCompletes)
{
    NETLAB_REQUIRE_AVAILABLE();
    const Stall& stall = GetParam();
    constexpr int kDiscoveryS = 3;
    constexpr int kCommandS = 5;
    // A stalled command waits out the command time-out once per request it
    // sends; three are allowed for.
    constexpr int kStalledS = 3 * kCommandS;
    // Two searches, a login, the stalled command, the next login, the exit
    // bound.
    Watchdog watchdog(std::string("stalled during ") + stall.name,
                      WatchdogSeconds(2 * kDiscoveryS + kCommandS + kStalledS + kCommandS + kCloseS));
    netlab::Lab lab;
    const int lan = lab.AddLan("10.95.0.1/24");
    PlaceStallLab(lab, lan);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::TempDir files;
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = kMsPerSecond;
    options.discovery_s = kDiscoveryS;
    options.command_s = kCommandS;
    nktest::e2e::Runner run(lab, std::string("faults-stall-") + stall.name, options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch(WaitMs(kDiscoveryS + 10)));
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 5);
    const std::string settings = ReadBytes(ConfigFile(kSettingsName));
    if (stall.road == Road::Apply || stall.road == Road::Export) {
        ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip1", "vip2"}, WaitMs(kCommandS + 10)));
    }
    // The rows outside the command, as they are before it.
    const std::vector<std::string> outside = stall.road == Road::Search
                                                 ? std::vector<std::string>{"vip1", "vip2", "vip3"}
                                                 : std::vector<std::string>{"vip3", "dvr1", "dvr2"};
    auto rowOf = [&run, &lab](const std::string& device) {
        const int row = run.RowOf(lab.mac(device));
        return row < 0 ? nktest::DeviceCells() : run.Rows()[size_t(row)];
    };
    std::vector<nktest::DeviceCells> before;
    for (const std::string& device : outside)
        before.push_back(rowOf(device));
    const wxString healthyModel = run.Cell(lab.mac("dvr2"), ColumnKeyModelName());

    // From now on the device takes every connection and reads the request,
    // then says nothing.
    const std::string stalled = stall.road == Road::Search ? "dvr1" : "vip1";
    ASSERT_TRUE(lab.sim(stalled).Set("stall"));
    const wxString mac1 = lab.mac("vip1");
    const wxString mac2 = lab.mac("vip2");
    const int stalledMs = WaitMs(kStalledS + 10);
    auto bothFinished = [&] { return Finished(Status(run, lab, "vip1")) && Finished(Status(run, lab, "vip2")); };
    switch (stall.road) {
    case Road::Login:
        run.CheckRow(mac1, true);
        run.CheckRow(mac2, true);
        nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
        run.Menu(nk::kIdLogin);
        // A login reads "Login" when it succeeds.
        EXPECT_TRUE(run.WaitUntil(
            [&] { return Status(run, lab, "vip1") == "Fail" && Status(run, lab, "vip2") == "Login"; }, stalledMs))
            << run.Describe();
        break;
    case Road::Apply: {
        run.CheckRow(mac1, true);
        run.CheckRow(mac2, true);
        nktest::e2e::AnswerBatchIP(run.prompter(), {"10", "95", "0", "60"});
        run.Menu(nk::kIdChangeIP);
        nktest::e2e::AnswerBatchName(run.prompter(), "Site");
        run.Menu(nk::kIdChangeName);
        const size_t logged = lab.sim("vip2").Log().size();
        run.Menu(nk::kIdApply);
        EXPECT_TRUE(run.WaitUntil(bothFinished, stalledMs)) << run.Describe();
        EXPECT_EQ(Status(run, lab, "vip1"), "Fail");
        EXPECT_EQ(Status(run, lab, "vip2"), "Success");
        // The healthy camera got its new address.
        const std::string address = run.Cell(mac2, ColumnKeyIpAddr()).ToStdString();
        const auto log = lab.sim("vip2").Log();
        EXPECT_TRUE(
            std::any_of(log.begin() + std::ptrdiff_t(logged), log.end(),
                        [&](const netlab::LogEntry& entry) { return entry.body.find(address) != std::string::npos; }))
            << "no request with " << address;
        break;
    }
    case Road::Export: {
        AnsweringPicker picker("", files.str());
        run.CheckRow(mac1, true);
        run.CheckRow(mac2, true);
        run.Menu(nk::kIdSaveConfig);
        EXPECT_TRUE(run.WaitUntil(bothFinished, stalledMs)) << run.Describe();
        RunPending();
        EXPECT_EQ(Status(run, lab, "vip1"), "Fail");
        EXPECT_EQ(Status(run, lab, "vip2"), "Success");
        // The healthy camera's file alone, whole.
        const std::vector<std::string> written = Names(files.path());
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(ReadBytes(files.path() / written[0]), "cfg-vip2");
        break;
    }
    case Road::Search: {
        run.Menu(nk::kIdFindDevice);
        ASSERT_TRUE(run.WaitForSearch(WaitMs(kDiscoveryS + 10)));
        // The stalled query ends with the command time-out, which may be
        // after the listing: its row comes then, as discovered.
        EXPECT_TRUE(run.WaitUntil([&] { return run.RowOf(lab.mac("dvr1")) >= 0; }, stalledMs)) << run.Describe();
        EXPECT_TRUE(run.WaitUntil([&] { return frame.Dispatchers().CountDevices() == 0; }, stalledMs));
        EXPECT_EQ(frame.Grid()->GetNumberRows(), 5) << run.Describe();
        EXPECT_EQ(run.Cell(lab.mac("dvr1"), ColumnKeyIpAddr()), "10.95.0.31");
        EXPECT_EQ(run.Cell(lab.mac("dvr1"), ColumnKeyModelName()), "Rec-dvr1");
        // The answered query completed its record.
        EXPECT_EQ(run.Cell(lab.mac("dvr2"), ColumnKeyModelName()), healthyModel);
        EXPECT_EQ(healthyModel, "ZT-DVR8");
        break;
    }
    }
    run.Stage("stalled");
    std::printf("[ rows     ] %s", run.Describe().c_str());
    ASSERT_TRUE(lab.sim(stalled).Clear("stall"));

    // The rows outside the command and the settings as they were.
    for (size_t i = 0; i < outside.size(); ++i)
        EXPECT_EQ(rowOf(outside[i]), before[i]) << outside[i];
    EXPECT_EQ(ReadBytes(ConfigFile(kSettingsName)), settings);
    EXPECT_TRUE(run.WaitUntil([&] { return frame.BusyWorkCount() == 0 && !frame.IsBusy(); }, WaitMs(10)));

    // The next command, on a camera outside it, runs.
    run.CheckRow(mac1, false);
    run.CheckRow(mac2, false);
    ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip3"}, WaitMs(kCommandS + 10)));
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

INSTANTIATE_TEST_SUITE_P(Faults, StalledDevice, ::testing::ValuesIn(kStalls),
                         [](const ::testing::TestParamInfo<Stall>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A flood of discovery replies

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKb(const std::string& name)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

bool WellFormedMac(const wxString& mac)
{
    if (mac.size() != 17)
        return false;
    for (size_t i = 0; i < mac.size(); ++i) {
        const bool colon = i % 3 == 2;
        if (colon != (mac[i] == ':') || (!colon && !wxIsxdigit(mac[i])))
            return false;
    }
    return true;
}

// Refresh, and the datagrams the window took from its sockets meanwhile
// (its namespace's InDatagrams); -1 when the search did not end or the
// counters could not be read.
std::int64_t SearchAndCount(nktest::e2e::Runner& run, int ms)
{
    const nktest::e2e::UdpCounters before = nktest::e2e::ReadUdpCounters();
    run.Menu(nk::kIdFindDevice);
    const bool ended = run.WaitForSearch(ms);
    const nktest::e2e::UdpCounters after = nktest::e2e::ReadUdpCounters();
    std::printf("[ udp      ] taken %lld, dropped for a full buffer %lld, no port %lld\n",
                static_cast<long long>(after.inDatagrams - before.inDatagrams),
                static_cast<long long>(after.rcvbufErrors - before.rcvbufErrors),
                static_cast<long long>(after.noPorts - before.noPorts));
    if (!ended || !before.ok || !after.ok)
        return -1;
    return after.inDatagrams - before.inDatagrams;
}

TEST(Faults, AFloodOfDiscoveryRepliesIsListedWholeWithinBoundedMemory)
{
    NETLAB_REQUIRE_AVAILABLE();
    constexpr int kReplies = 100000;
    constexpr int kDiscoveryS = 6;
    constexpr int kCommandS = 5;
    // Listing the whole flood; how fast is the benchmark's business
    // (bench/discovery_flood_bench.cpp): this only tells a hang.
    constexpr int kListingS = 180;
    // A row costs some 9 kB: its texts and the toolkit's attributes of its
    // locked cells, the reply it was made from.
    constexpr long kGrowthPerRowBoundKb = 16;
    // Five searches, the listing, a login, the close.
    Watchdog watchdog("discovery flood", WatchdogSeconds(5 * kDiscoveryS + kListingS + kCommandS + kCloseS));
    netlab::Lab lab;
    const int lan = lab.AddLan("10.96.0.1/24");
    PlaceCameras(lab, lan, "10.96.0", {"vip1"});
    netlab::DeviceSpec flood("flood", lan, "10.96.0.50/24");
    flood.simulate = false;
    lab.AddDevice(flood);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.ms_per_second = kMsPerSecond;
    options.discovery_s = kDiscoveryS;
    options.command_s = kCommandS;
    nktest::e2e::FloodSender sender(lab.device_namespace("flood"), lab.device_address("flood"));
    nktest::e2e::Runner run(lab, "faults-flood", options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    const int searchMs = WaitMs(kDiscoveryS + 10);
    ASSERT_TRUE(run.WaitForSearch(searchMs));
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 1) << run.Describe();
    const std::string settings = ReadBytes(ConfigFile(kSettingsName));

    // What a search takes from its sockets besides the replies: its own
    // probes that come back to it. The camera keeps silent for the two
    // counted searches, so the flood is all that answers.
    ASSERT_TRUE(lab.sim("vip1").Set("udp-drop"));
    const std::int64_t own = SearchAndCount(run, searchMs);
    ASSERT_GE(own, 0);
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 0) << run.Describe();

    // Refresh; the sender answers its probe with the flood.
    const long rssBefore = StatusKb("VmRSS");
    const long peakBefore = StatusKb("VmHWM");
    sender.Arm(kReplies);
    const std::int64_t taken = SearchAndCount(run, WaitMs(kDiscoveryS + kListingS));
    ASSERT_GE(taken, 0) << "the search did not end";
    EXPECT_EQ(sender.error(), "");
    EXPECT_EQ(sender.floods(), 1);
    EXPECT_EQ(sender.sent(), kReplies);
    const int rows = frame.Grid()->GetNumberRows();

    // Every listed row is a device as discovered: a MAC of its own, the
    // sender's address and its reply's fields.
    std::set<wxString> macs;
    auto checkRows = [&](const char* search) {
        const CustomGrid& grid = *frame.Grid();
        const int macCol = ColumnIndexByKey(ColumnKeyMacAddr());
        const int ipCol = ColumnIndexByKey(ColumnKeyIpAddr());
        const int protocolCol = ColumnIndexByKey(ColumnKeyProtocol());
        const int modelCol = ColumnIndexByKey(ColumnKeyModelName());
        const int statusCol = ColumnIndexByKey(ColumnKeyStatus());
        int bad = 0;
        for (int row = 0; row < grid.GetNumberRows(); ++row) {
            const wxString mac = grid.GetCellValue(row, macCol).Upper();
            const bool good = WellFormedMac(mac) && macs.insert(mac).second && mac.StartsWith("02:4E:4C:") &&
                              grid.GetCellValue(row, ipCol) == lab.device_address("flood") &&
                              grid.GetCellValue(row, protocolCol) == "Tarsk,ONVIF" &&
                              grid.GetCellValue(row, modelCol) == "Flood-1.0" &&
                              grid.GetCellValue(row, statusCol).empty();
            if (!good && ++bad <= 5)
                ADD_FAILURE() << search << " row " << row << ": " << mac << " | " << grid.GetCellValue(row, ipCol)
                              << " | " << grid.GetCellValue(row, protocolCol) << " | "
                              << grid.GetCellValue(row, modelCol);
        }
        EXPECT_EQ(bad, 0) << search;
    };
    checkRows("flood");
    run.Stage("flooded");

    // A reply taken after the listing began waits for the next search:
    // the next Refresh, which nothing answers, lists what the flood left.
    const std::int64_t takenNext = SearchAndCount(run, WaitMs(kDiscoveryS + kListingS));
    ASSERT_GE(takenNext, 0) << "the next search did not end";
    const int rowsNext = frame.Grid()->GetNumberRows();
    checkRows("next");
    const std::int64_t floodTaken = taken + takenNext - 2 * own;
    const std::size_t waiting = frame.Search().FoundDevices().Size();
    std::printf("[ flood    ] sent %d, taken by the window %lld, listed %d and then %d, still waiting %zu\n",
                sender.sent(), static_cast<long long>(floodTaken), rows, rowsNext, waiting);
    EXPECT_GT(floodTaken, 0);
    // Every reply the window took is listed, once: one row each, no
    // MAC twice (above).
    EXPECT_EQ(rows + rowsNext + std::int64_t(waiting), floodTaken);
    // The peak of both searches, with the rows and the records waiting.
    const long rssAfter = StatusKb("VmRSS");
    const long peakAfter = StatusKb("VmHWM");
    std::printf("[ memory   ] VmRSS %ld -> %ld kB, VmHWM %ld -> %ld kB\n", rssBefore, rssAfter, peakBefore, peakAfter);
    EXPECT_LT(peakAfter - rssBefore, kGrowthPerRowBoundKb * std::max<std::int64_t>(floodTaken, 1));

    // The camera answers again; the next search lists it alone and the
    // next command, on the camera, runs. The settings are as they were.
    ASSERT_TRUE(lab.sim("vip1").Clear("udp-drop"));
    run.Menu(nk::kIdFindDevice);
    ASSERT_TRUE(run.WaitForSearch(searchMs));
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 1) << run.Describe();
    EXPECT_EQ(ReadBytes(ConfigFile(kSettingsName)), settings);
    ASSERT_NO_FATAL_FAILURE(LogIn(run, lab, {"vip1"}, WaitMs(kCommandS + 10)));
    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

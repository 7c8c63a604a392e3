// The maintenance commands of the program's window on a lab LAN of the
// maker's simulated cameras, logged in by broadcast, every dialog the real one
// answered through the toolkit's test hook and every file choice through the
// picker seam: a firmware bundle followed through upload, flashing and reboot
// (and a refused flash, and two cameras sharing the one upload queue),
// reboot and factory default, configuration export and import, and the
// factory settings with the maker's factory account.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "GUI/AppVerInfo.h"
#include "GUI/MainFrame.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/sim_page.h"
#include "tests/GUI/support/lab_frame.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

// Every camera's account is the maker's factory account, so one lab serves
// the logged-in commands and factory mode alike.
constexpr char kUser[] = "user1";
constexpr char kSecret[] = "61830274";
// Long enough for the simulated devices to answer on a loaded machine, short
// enough to keep the broadcast commands (each listens this long) quick.
constexpr int kDiscoverSeconds = 3;
// Bound for anything that waits on the devices.
constexpr int kWaitMs = 30000;

constexpr char kA[] = "a";
constexpr char kB[] = "b";
constexpr char kNameA[] = "IPC-2130-V1.0";
constexpr char kNameB[] = "../../x";
constexpr char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
constexpr char kInfoPath[] = "/cgi-bin/fwUpgradeInfo";
constexpr char kExportPath[] = "/PSIA/System/configurationData";
constexpr char kVideoPath[] = "/PSIA/System/Video/inputs/channels/0";
constexpr char kResetPath[] = "/PSIA/System/factoryReset?mode=full";
constexpr char kVideoInput[] =
    "<VideoInputChannel><id>0</id><powerLineFrequencyMode>60hz</powerLineFrequencyMode></VideoInputChannel>";
constexpr char kStatusOk[] =
    "<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>";

// What a camera exports: bytes a text conversion would change.
std::string ExportedBytes(const std::string& device)
{
    return std::string("cfg-") + device + std::string("\0\x01\xff\r\n\n\x7f", 7) + "end";
}

// ---- the lab -------------------------------------------------------------------

nksim::Script Page(const std::string& method, const std::string& target, const std::string& body)
{
    return nktest::SimPage(method, target, body, "text/xml");
}

// A camera of both the binary discovery protocol and the web pages, with
// the configuration and factory pages the window's jobs use.
netlab::DeviceSpec Camera(const std::string& name, int lan, const std::string& cidr, const std::string& machineName)
{
    netlab::DeviceSpec device(name, lan, cidr);
    device.sim.personality = "ztcam";
    device.sim.http_port = 80;
    device.sim.udp_ports = {31501};
    device.sim.auth = nksim::AuthMode::Basic;
    device.sim.user = kUser;
    device.sim.password = kSecret;
    device.sim.options = {{"form", "binary"},
                          {"flags", "3"},
                          {"name", machineName},
                          {"packets", "1:100:0,2:150:0,3:300:0"},  // packet 2 is older
                          {"expect_ids", "2"}};
    nksim::Script exported = Page("GET", kExportPath, ExportedBytes(name));
    exported.replies[0].headers = {{"Content-Type", "application/octet-stream"}};
    // The model's reply comes a moment late, so its step can be seen.
    nksim::Script model = Page("PUT", "/cgi-bin/set_*", "");
    model.replies[0].headers.emplace_back("Content-Length", std::to_string(std::string(kStatusOk).size()));
    model.replies[0].stream = {{300, kStatusOk}};
    device.sim.scripts = {exported,
                          Page("PUT", "/cgi-bin/Config.cgi?cmd=load_config*", kStatusOk),
                          Page("GET", kVideoPath, kVideoInput),
                          Page("PUT", kVideoPath, kStatusOk),
                          model,
                          Page("PUT", "/PSIA/System/factoryReset*", kStatusOk)};
    return device;
}

std::string Upper(std::string text)
{
    for (char& ch : text)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The lines of `path` after the first `skip`.
std::vector<std::string> LinesAfter(const std::string& path, std::size_t skip)
{
    std::vector<std::string> lines = Lines(path);
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(std::min(skip, lines.size())));
    return lines;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The device's requests that passed its authentication.
std::vector<netlab::LogEntry> Accepted(netlab::Lab& lab, const std::string& device)
{
    std::vector<netlab::LogEntry> out;
    for (auto& entry : lab.sim(device).Log()) {
        if (entry.kind == "http" && entry.auth == "ok")
            out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::string> Targets(const std::vector<netlab::LogEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.method + " " + entry.target);
    return out;
}

bool Option(netlab::Lab& lab, const std::string& device, const std::string& key, const std::string& value)
{
    return lab.sim(device).Command("option " + nksim::Escape(key) + " " + nksim::Escape(value));
}

// ---- the table -------------------------------------------------------------------

std::string Cell(MainFrame& frame, int row, const wxString& key)
{
    return frame.Grid()->GetCellValue(row, ColumnIndexByKey(key)).ToStdString(wxConvUTF8);
}

std::string Mac(netlab::Lab& lab, const std::string& device) { return Upper(lab.mac(device)); }

std::string Status(MainFrame& frame, const std::string& mac)
{
    const int row = frame.FindRowByMac(mac);
    return row < 0 ? std::string() : Cell(frame, row, ColumnKeyStatus());
}

// Checks exactly these devices' rows, as clicks in the check column would.
void CheckOnly(MainFrame& frame, netlab::Lab& lab, const std::vector<std::string>& devices)
{
    const int col = ColumnIndexByKey(ColumnKeyCheck());
    for (int row = 0; row < frame.Grid()->GetNumberRows(); ++row)
        frame.Grid()->SetCellValue(row, col, wxString());
    for (const auto& device : devices) {
        const int row = frame.FindRowByMac(Mac(lab, device));
        ASSERT_GE(row, 0) << device;
        frame.Grid()->SetCellValue(row, col, "1");
    }
    frame.UpdateMenuState();
    frame.UpdateToolbarState();
}

void Command(MainFrame& frame, void (MainFrame::*handler)(wxCommandEvent&), int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    (frame.*handler)(event);
}

bool RefreshOn(MainFrame& frame) { return nktest::ToolEnabled(frame, nk::kToolRefresh); }

bool Finished(const std::string& status) { return status == "Success" || status == "Fail"; }

// Every STATUS text the rows of `macs` show, in order, sampled by a timer
// (which also runs while a command waits on a device); and whether Refresh
// was ever on while one of them had not finished.
class StatusTrail {
public:
    StatusTrail(MainFrame& frame, std::vector<std::string> macs) : frame_(frame), macs_(std::move(macs))
    {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Sample(); });
        Sample();
        timer_.Start(5);
    }
    ~StatusTrail() { timer_.Stop(); }

    void Sample()
    {
        bool running = false;
        for (const auto& mac : macs_) {
            const std::string status = Status(frame_, mac);
            auto& trail = trails_[mac];
            if (trail.empty() || trail.back() != status)
                trail.push_back(status);
            running = running || !Finished(status);
        }
        refreshOnEarly_ = refreshOnEarly_ || (running && RefreshOn(frame_));
    }
    // Samples until every row has finished (bounded); true when they did.
    bool WaitFinished(int ms)
    {
        return nktest::RunUntil(
            [this] {
                Sample();
                return std::all_of(macs_.begin(), macs_.end(),
                                   [this](const std::string& mac) { return Finished(Status(frame_, mac)); });
            },
            ms);
    }
    const std::vector<std::string>& Of(const std::string& mac) { return trails_[mac]; }
    bool RefreshOnEarly() const { return refreshOnEarly_; }

private:
    MainFrame& frame_;
    std::vector<std::string> macs_;
    std::map<std::string, std::vector<std::string>> trails_;
    bool refreshOnEarly_ = false;
    wxTimer timer_;
};

std::string Joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i == 0 ? "" : " | ") + texts[i];
    return out;
}

// ---- the dialogs and the picker ------------------------------------------------

class AnswerLogin : public wxExpectModalBase<LoginDlg, AnswerLogin> {
protected:
    int OnInvoked(LoginDlg* dialog) const override
    {
        dialog->GetUserField()->SetValue(kUser);
        dialog->GetPasswordField()->SetValue(kSecret);
        nktest::Click(dialog->FindWindow(wxID_OK));
        return wxID_OK;
    }
};

// The import dialog: this file, only the network settings left out.
class AnswerImport : public wxExpectModalBase<LoadConfigDlg, AnswerImport> {
public:
    explicit AnswerImport(const std::string& path) : path_(path) {}

protected:
    int OnInvoked(LoadConfigDlg* dialog) const override
    {
        auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(LoadConfigDlg::kPathFieldId));
        EXPECT_NE(field, nullptr);
        if (field)
            field->SetValue(wxString::FromUTF8(path_));
        for (wxCheckBox* box : nktest::FindAll<wxCheckBox>(dialog))
            box->SetValue(box->GetLabel() == LoadCfgDlgTexts[1]);
        return wxID_OK;
    }

private:
    std::string path_;
};

// The factory settings: PAL and the model "A B".
class AnswerFactory : public wxExpectModalBase<FactoryDlg, AnswerFactory> {
protected:
    int OnInvoked(FactoryDlg* dialog) const override
    {
        dialog->GetVideoFormatBox()->SetValue(true);
        dialog->GetPalButton()->SetValue(true);
        dialog->GetModelNameBox()->SetValue(true);
        dialog->GetModelField()->ChangeValue("A B");
        return wxID_OK;
    }
};

// Answers every file and folder choice with a fixed path.
class AnsweringPicker : public nk::FilePicker {
public:
    AnsweringPicker() { nk::FilePicker::SetCurrent(this); }
    ~AnsweringPicker() override { nk::FilePicker::SetCurrent(nullptr); }
    AnsweringPicker(const AnsweringPicker&) = delete;
    AnsweringPicker& operator=(const AnsweringPicker&) = delete;

    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        return wxString::FromUTF8(file);
    }
    wxString PickFolder(wxWindow*, const wxString&, const wxString&) override { return wxString::FromUTF8(folder); }

    std::string file, folder;
};

// ---- the fixture -----------------------------------------------------------------

// One lab for every test: cameras A (10.77.1.20) and B (10.77.1.21), brought
// up by the first test that runs and torn down after the last, also when one
// fails. Each test makes its own window and finds the cameras anew.
class MaintenanceLab : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        if (lab_)
            lab_->Down();
        lab_.reset();
    }

    void SetUp() override
    {
        nk::InstallProgramInfo();
        AppConfig settings;
        settings.SetDiscoverTimeout(kDiscoverSeconds);
        settings.Save();
    }
    void TearDown() override
    {
        nk::UserNotifier::SetTitleProvider(nullptr);
        nk::UserNotifier::SetProgramInfoProvider(nullptr);
    }

    // The lab with both cameras back to their starting options and no fault
    // switch; null (with a failure) when it could not be brought up.
    static netlab::Lab* Lab()
    {
        if (!lab_) {
            lab_ = std::make_unique<netlab::Lab>();
            const int lan = lab_->AddLan("10.77.1.1/24");
            lab_->AddDevice(Camera(kA, lan, "10.77.1.20/24", kNameA));
            lab_->AddDevice(Camera(kB, lan, "10.77.1.21/24", kNameB));
            std::string error;
            if (!lab_->Up(&error)) {
                ADD_FAILURE() << error;
                lab_->Down();
                lab_.reset();
                return nullptr;
            }
        }
        for (const char* device : {kA, kB}) {
            EXPECT_TRUE(lab_->sim(device).Clear("all"));
            for (const char* key : {"progress", "pace", "reboot_time"})
                EXPECT_TRUE(lab_->sim(device).Command(std::string("option ") + key));
        }
        return lab_.get();
    }

    // The window's search has listed both cameras.
    static void Listed(MainFrame& frame, netlab::Lab& lab)
    {
        ASSERT_TRUE(nktest::SearchStarted(frame));
        ASSERT_TRUE(nktest::SearchEnded(frame, kWaitMs));
        ASSERT_EQ(frame.Grid()->GetNumberRows(), 2);
        for (const char* device : {kA, kB})
            ASSERT_GE(frame.FindRowByMac(Mac(lab, device)), 0) << device;
    }

    // Both cameras logged in by the broadcast login.
    static void LogIn(MainFrame& frame, netlab::Lab& lab)
    {
        ASSERT_NO_FATAL_FAILURE(CheckOnly(frame, lab, {kA, kB}));
        wxTEST_DIALOG(Command(frame, &MainFrame::OnLogin, nk::kIdLogin), AnswerLogin());
        ASSERT_TRUE(nktest::RunUntil(
            [&] { return Status(frame, Mac(lab, kA)) == "Login" && Status(frame, Mac(lab, kB)) == "Login"; }, kWaitMs));
    }

    // The window of `labFrame` shown, both cameras listed and logged in.
    static void ShowLoggedIn(nktest::LabFrame& labFrame, netlab::Lab& lab, MainFrame*& frame)
    {
        ASSERT_TRUE(labFrame.ok());
        frame = labFrame.Show();
        ASSERT_NE(frame, nullptr);
        ASSERT_NO_FATAL_FAILURE(Listed(*frame, lab));
        ASSERT_NO_FATAL_FAILURE(LogIn(*frame, lab));
    }

    static std::unique_ptr<netlab::Lab> lab_;
};

std::unique_ptr<netlab::Lab> MaintenanceLab::lab_;

// ---- firmware --------------------------------------------------------------------

TEST_F(MaintenanceLab, FirmwareIsFollowedThroughUploadFlashingAndReboot)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab* lab = Lab();
    ASSERT_NE(lab, nullptr);
    nktest::TempDir folder;
    AnsweringPicker picker;
    picker.file = folder.Write("fw.kvx", nktest::FwBundleBytes(nktest::ThreeFwPackets())).string();
    const std::string a = Mac(*lab, kA), b = Mac(*lab, kB);
    const std::string ipcamLogA = lab->sim(kA).log_path() + ".ipcam";
    const std::string ipcamLogB = lab->sim(kB).log_path() + ".ipcam";
    const std::size_t loggedA = Lines(ipcamLogA).size(), loggedB = Lines(ipcamLogB).size();

    nktest::LabFrame labFrame(*lab);
    MainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowLoggedIn(labFrame, *lab, frame));

    // A: every request answered after 300 ms and the frames 300 ms apart, so
    // each step stays in view for a while.
    ASSERT_TRUE(lab->sim(kA).Set("delay", "300"));
    ASSERT_TRUE(Option(*lab, kA, "pace", "300"));
    ASSERT_TRUE(Option(*lab, kA, "progress", "37,150"));
    ASSERT_TRUE(Option(*lab, kA, "reboot_time", "3"));
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA}));
    {
        Command(*frame, &MainFrame::OnUpgradeFirmware, nk::kIdUpgradeFirmware);
        StatusTrail trail(*frame, {a});
        EXPECT_FALSE(RefreshOn(*frame));
        bool ownDispatcher = false;
        EXPECT_TRUE(nktest::RunUntil(
            [&] {
                trail.Sample();
                ownDispatcher = ownDispatcher || frame->Dispatchers().CountDevices() > 0;
                return Finished(Status(*frame, a));
            },
            kWaitMs));
        EXPECT_EQ(
            Joined(trail.Of(a)),
            "Queueing | Uploading | Flushing 0 % | Flushing 37 % | Rebooting | Rebooting 3 sec | Rebooting 2 sec | "
            "Rebooting 1 sec | Waiting for the device | Success");
        EXPECT_FALSE(trail.RefreshOnEarly());
        EXPECT_TRUE(ownDispatcher);
        EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
        EXPECT_TRUE(RefreshOn(*frame));
        EXPECT_EQ(LinesAfter(ipcamLogA, loggedA), std::vector<std::string>{"firmware ok ids=2"});
    }

    // A flash that reports 200: the row fails and the run ends all the same.
    ASSERT_TRUE(Option(*lab, kA, "progress", "40,200"));
    {
        Command(*frame, &MainFrame::OnUpgradeFirmware, nk::kIdUpgradeFirmware);
        StatusTrail trail(*frame, {a});
        EXPECT_TRUE(trail.WaitFinished(kWaitMs));
        EXPECT_EQ(Joined(trail.Of(a)), "Queueing | Uploading | Flushing 0 % | Flushing 40 % | Fail");
        EXPECT_FALSE(trail.RefreshOnEarly());
        EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
        EXPECT_TRUE(RefreshOn(*frame));
    }

    // Both cameras at once, every request held at the devices: while the
    // first upload waits, the second camera hears nothing; let go, both end.
    ASSERT_TRUE(lab->sim(kA).Clear("delay"));
    for (const char* device : {kA, kB}) {
        ASSERT_TRUE(Option(*lab, device, "pace", "100"));
        ASSERT_TRUE(Option(*lab, device, "progress", "37,150"));
        ASSERT_TRUE(Option(*lab, device, "reboot_time", "1"));
        ASSERT_TRUE(lab->sim(device).Set("gate"));
    }
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA, kB}));
    {
        const std::map<std::string, std::size_t> earlier = {{kA, lab->sim(kA).Log().size()},
                                                            {kB, lab->sim(kB).Log().size()}};
        Command(*frame, &MainFrame::OnUpgradeFirmware, nk::kIdUpgradeFirmware);
        StatusTrail trail(*frame, {a, b});
        // This command's upgrade requests at the device.
        auto fwRequests = [&](const char* device) {
            std::vector<netlab::LogEntry> out;
            auto log = lab->sim(device).Log();
            for (auto& entry :
                 std::vector<netlab::LogEntry>(log.begin() + std::ptrdiff_t(earlier.at(device)), log.end())) {
                if (entry.kind == "http" && (entry.target == kInfoPath || entry.target == kUploadPath))
                    out.push_back(std::move(entry));
            }
            return out;
        };
        ASSERT_TRUE(nktest::RunUntil([&] { return !fwRequests(kA).empty() || !fwRequests(kB).empty(); }, kWaitMs));
        nktest::RunFor(1000);
        const bool aFirst = !fwRequests(kA).empty();
        const char* first = aFirst ? kA : kB;
        const char* second = aFirst ? kB : kA;
        EXPECT_TRUE(fwRequests(second).empty()) << "both uploads under way at once";
        EXPECT_EQ(Status(*frame, Mac(*lab, second)), "Queueing");
        for (const char* device : {kA, kB})
            ASSERT_TRUE(lab->sim(device).Clear("gate"));
        EXPECT_TRUE(trail.WaitFinished(kWaitMs));
        EXPECT_EQ(Status(*frame, a), "Success") << Joined(trail.Of(a));
        EXPECT_EQ(Status(*frame, b), "Success") << Joined(trail.Of(b));
        EXPECT_FALSE(trail.RefreshOnEarly());
        const auto firstLog = fwRequests(first), secondLog = fwRequests(second);
        ASSERT_FALSE(firstLog.empty());
        ASSERT_FALSE(secondLog.empty());
        EXPECT_EQ(firstLog.back().target, kUploadPath);
        EXPECT_GT(secondLog.front().time_ns, firstLog.back().time_ns);
        EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
        EXPECT_EQ(LinesAfter(ipcamLogB, loggedB), std::vector<std::string>{"firmware ok ids=2"});
    }
    EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
}

// ---- reboot, factory default, export and import ---------------------------------

TEST_F(MaintenanceLab, RebootDefaultExportAndImportReachTheCameras)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab* lab = Lab();
    ASSERT_NE(lab, nullptr);
    nktest::TempDir folder;
    AnsweringPicker picker;
    const std::string a = Mac(*lab, kA), b = Mac(*lab, kB);

    nktest::LabFrame labFrame(*lab);
    MainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowLoggedIn(labFrame, *lab, frame));

    // Reboot on A, factory default on B: each counts its camera's reboot down.
    const std::string ipcamLogA = lab->sim(kA).log_path() + ".ipcam";
    const std::string ipcamLogB = lab->sim(kB).log_path() + ".ipcam";
    const std::size_t loggedA = Lines(ipcamLogA).size(), loggedB = Lines(ipcamLogB).size();
    for (const char* device : {kA, kB})
        ASSERT_TRUE(Option(*lab, device, "reboot_time", "2"));
    {
        ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA}));
        Command(*frame, &MainFrame::OnReboot, nk::kIdReboot);
        ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kB}));
        Command(*frame, &MainFrame::OnLoadDefault, nk::kIdLoadDefault);
        StatusTrail trail(*frame, {a, b});
        EXPECT_TRUE(trail.WaitFinished(kWaitMs));
        for (const std::string& mac : {a, b}) {
            const auto& seen = trail.Of(mac);
            EXPECT_EQ(seen.back(), "Success") << Joined(seen);
            EXPECT_NE(std::find(seen.begin(), seen.end(), "Rebooting 2 sec"), seen.end()) << Joined(seen);
            EXPECT_NE(std::find(seen.begin(), seen.end(), "Rebooting 1 sec"), seen.end()) << Joined(seen);
        }
        EXPECT_EQ(LinesAfter(ipcamLogA, loggedA), std::vector<std::string>{"reboot 2"});
        EXPECT_EQ(LinesAfter(ipcamLogB, loggedB), std::vector<std::string>{"load_default 2"});
    }

    // Export of both into the chosen folder: each file holds exactly the
    // bytes its camera sent, named after the camera; B's name cannot lead the
    // file out of the folder.
    picker.folder = (folder.path() / "out" / "exports").string();
    std::filesystem::create_directories(picker.folder);
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA, kB}));
    Command(*frame, &MainFrame::OnSaveConfig, nk::kIdSaveConfig);
    EXPECT_TRUE(nktest::RunUntil([&] { return Finished(Status(*frame, a)) && Finished(Status(*frame, b)); }, kWaitMs));
    EXPECT_EQ(Status(*frame, a), "Success");
    EXPECT_EQ(Status(*frame, b), "Success");
    EXPECT_EQ(ReadAll(std::filesystem::path(picker.folder) / "IPC-2130-V1.0(10.77.1.20).cfg"), ExportedBytes(kA));
    for (const char* device : {kA, kB}) {
        const auto accepted = Accepted(*lab, device);
        ASSERT_FALSE(accepted.empty()) << device;
        EXPECT_EQ(Targets({accepted.back()}), std::vector<std::string>{"GET " + std::string(kExportPath)}) << device;
    }
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (entry.is_regular_file())
            written.push_back(entry.path());
    }
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), 2u);
    for (const auto& path : written)
        EXPECT_EQ(path.parent_path(), std::filesystem::path(picker.folder)) << path;
    const auto bFile = std::find_if(written.begin(), written.end(), [](const std::filesystem::path& path) {
        const std::string name = path.filename().string();
        return name.size() > 16 && name.compare(name.size() - 16, 16, "(10.77.1.21).cfg") == 0;
    });
    ASSERT_NE(bFile, written.end());
    EXPECT_EQ(ReadAll(*bFile), ExportedBytes(kB));

    // Import of A's file into A, the network settings left out: the bytes go
    // as they are, the camera's status code 1 is a success.
    const std::string file = (std::filesystem::path(picker.folder) / "IPC-2130-V1.0(10.77.1.20).cfg").string();
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA}));
    wxTEST_DIALOG(Command(*frame, &MainFrame::OnLoadConfig, nk::kIdLoadConfig), AnswerImport(file));
    EXPECT_TRUE(nktest::RunUntil([&] { return Finished(Status(*frame, a)); }, kWaitMs));
    EXPECT_EQ(Status(*frame, a), "Success");
    const auto accepted = Accepted(*lab, kA);
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(accepted.back().method, "PUT");
    EXPECT_EQ(accepted.back().target, "/cgi-bin/Config.cgi?cmd=load_config&skip=network");
    EXPECT_EQ(accepted.back().body, ExportedBytes(kA));
    EXPECT_EQ(accepted.back().BasicAccount(), std::string(kUser) + ":" + kSecret);
    EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
}

// ---- exports the controller does not take --------------------------------------

// The files of `folder` by name, each with its bytes.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadAll(entry.path());
    return files;
}

// The controller holds one export job of a device at a time: an export of
// it while the first is on its way sends nothing, leaves the row to the
// first (which then reads "Success", its file in its own folder) and is
// named in the status line. An export whose address the controller cannot
// make fails on its row at once and leaves nothing waiting, so every later
// answer lands in its own export's folder.
TEST_F(MaintenanceLab, AnExportTheControllerDoesNotTakeLeavesNoWaitBehind)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab* lab = Lab();
    ASSERT_NE(lab, nullptr);
    nktest::TempDir folder;
    AnsweringPicker picker;
    const std::string a = Mac(*lab, kA), b = Mac(*lab, kB);

    nktest::LabFrame labFrame(*lab);
    MainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowLoggedIn(labFrame, *lab, frame));
    auto exportInto = [&](const char* name) {
        const std::filesystem::path into = folder.path() / name;
        std::filesystem::create_directories(into);
        picker.folder = into.string();
        Command(*frame, &MainFrame::OnSaveConfig, nk::kIdSaveConfig);
        return into;
    };
    auto exportRequests = [&](const char* device) {
        std::size_t n = 0;
        for (const auto& entry : Accepted(*lab, device))
            n += entry.target == kExportPath ? 1 : 0;
        return n;
    };
    const std::map<std::string, std::string> none;
    const std::size_t exportsBefore = exportRequests(kA);

    // A, held at the camera, into "first"; again into "second" before it
    // answers, which the controller refuses; once more into "third" after.
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA}));
    ASSERT_TRUE(lab->sim(kA).Set("gate"));
    const auto first = exportInto("first");
    EXPECT_EQ(Status(*frame, a), "Processing");
    const auto second = exportInto("second");
    EXPECT_EQ(Status(*frame, a), "Processing");
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).Contains(wxString::FromUTF8(a)));
    nktest::SaveFramePicture(frame, "maintenance", "export-not-taken");
    ASSERT_TRUE(lab->sim(kA).Clear("gate"));
    ASSERT_TRUE(nktest::RunUntil([&] { return !FilesIn(first).empty(); }, kWaitMs));
    // The first export's answer came after the refused one: the row reads
    // its verdict.
    EXPECT_TRUE(nktest::RunUntil([&] { return Finished(Status(*frame, a)); }, kWaitMs));
    EXPECT_EQ(Status(*frame, a), "Success");
    const auto third = exportInto("third");
    EXPECT_EQ(Status(*frame, a), "Processing");
    EXPECT_TRUE(nktest::RunUntil([&] { return Finished(Status(*frame, a)); }, kWaitMs));
    EXPECT_EQ(Status(*frame, a), "Success");
    const std::map<std::string, std::string> exportedA = {{"IPC-2130-V1.0(10.77.1.20).cfg", ExportedBytes(kA)}};
    EXPECT_EQ(FilesIn(first), exportedA);
    EXPECT_EQ(FilesIn(second), none);
    EXPECT_EQ(FilesIn(third), exportedA);
    EXPECT_EQ(exportRequests(kA) - exportsBefore, 2u);

    // B listed with port 0: the controller cannot address it, nothing goes
    // out and nothing waits; with its port back it answers its own export.
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kB}));
    const int rowB = frame->FindRowByMac(b);
    const int portCol = ColumnIndexByKey(ColumnKeyPort());
    frame->Grid()->SetCellValue(rowB, portCol, "0");
    const auto unaddressed = exportInto("unaddressed");
    EXPECT_EQ(Status(*frame, b), "Fail");
    frame->Grid()->SetCellValue(rowB, portCol, "80");
    const auto addressed = exportInto("addressed");
    EXPECT_TRUE(nktest::RunUntil([&] { return Finished(Status(*frame, b)); }, kWaitMs));
    EXPECT_EQ(Status(*frame, b), "Success");
    EXPECT_EQ(FilesIn(unaddressed), none);
    ASSERT_EQ(FilesIn(addressed).size(), 1u);
    EXPECT_EQ(FilesIn(addressed).begin()->second, ExportedBytes(kB));
    EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
}

// ---- factory settings ------------------------------------------------------------

TEST_F(MaintenanceLab, FactorySettingsSetVideoAndModelThenResetWithTheFactoryAccount)
{
    NETLAB_REQUIRE_AVAILABLE();
    nktest::ScopedEnv env;
    env.Set("NETKESTRA_FACTORY_PASSWORD", kSecret);
    struct FactoryGuard {
        FactoryGuard() { FactoryMode = true; }
        ~FactoryGuard() { FactoryMode = false; }
    } factory;
    netlab::Lab* lab = Lab();
    ASSERT_NE(lab, nullptr);
    const std::string a = Mac(*lab, kA);
    const std::size_t before = Accepted(*lab, kA).size();

    nktest::LabFrame labFrame(*lab);
    ASSERT_TRUE(labFrame.ok());
    MainFrame* frame = labFrame.Show();
    ASSERT_NE(frame, nullptr);
    ASSERT_NO_FATAL_FAILURE(Listed(*frame, *lab));
    ASSERT_NO_FATAL_FAILURE(CheckOnly(*frame, *lab, {kA}));

    const std::string listed = Status(*frame, a);
    {
        // Sampling ends before the window goes.
        StatusTrail trail(*frame, {a});
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnFactoryMenu, nk::kIdFactorySetting), AnswerFactory());
        EXPECT_TRUE(trail.WaitFinished(kWaitMs));
        EXPECT_EQ(Joined(trail.Of(a)), listed + " | Processing | Setting Model | Load Default | Success") << listed;
    }

    const auto all = Accepted(*lab, kA);
    const std::vector<netlab::LogEntry> sent(all.begin() + std::ptrdiff_t(before), all.end());
    EXPECT_EQ(Targets(sent),
              (std::vector<std::string>{"GET " + std::string(kVideoPath), "PUT " + std::string(kVideoPath),
                                        "PUT /cgi-bin/set_a%20b", "PUT " + std::string(kResetPath)}));
    for (const auto& entry : sent)
        EXPECT_EQ(entry.BasicAccount(), std::string(kUser) + ":" + kSecret) << entry.target;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent[1].body.find("<powerLineFrequencyMode>50hz</powerLineFrequencyMode>"), std::string::npos)
        << sent[1].body;
    EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
}

}  // namespace

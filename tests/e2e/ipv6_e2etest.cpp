// IPv6, as a user meets it: with IPv6 on in the options (the stored
// settings, the adapter's interface chosen), the program's window lists a
// maker's camera whose search record names an IPv6 address and an SDM705
// camera that names one too; both devices serve their web side on IPv4
// and on IPv6 (unique local addresses inside the lab).
//
// What must show: the rows' IPv6 cells; a reboot reaches the maker's camera
// at its IPv6 address (bracketed, with the interface) and counts down to
// "Success", while the SDM705 camera is rebooted at its IPv4 address; an
// export of the maker's camera fetches its configuration over IPv6 and
// writes it into the chosen folder; a firmware upgrade of the maker's
// camera runs (upload, flashing, reboot) at its IPv6 address alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"
#include "tests/support/fw_bundle_bytes.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";
const char kCameraV6[] = "fd00:86::25";
const char kSdm705V6[] = "fd00:86::22";
const char kConfiguration[] = "[video]\nfps=25\n";

// Answers every file and folder question with one path.
class FixedPath : public nk::FilePicker {
public:
    explicit FixedPath(wxString path) : path_(std::move(path)) { SetCurrent(this); }
    ~FixedPath() override { SetCurrent(nullptr); }
    wxString PickFolder(wxWindow*, const wxString&, const wxString&) override { return path_; }
    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        return path_;
    }

private:
    wxString path_;
};

// The lab: the maker's camera (found by its XML record, its web side the
// camera's) and an SDM705 camera, each naming and serving an IPv6 address.
class Ipv6 : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        const int lan = lab_.AddLan("10.86.0.1/24");
        lab_.AddAdapterIpv6(lan, "fd00:86::1/64");
        Placement camera{"camera",
                         Kind::ZtCamera,
                         lan,
                         "10.86.0.25/24",
                         Reply::Unicast,
                         {{"form", "xml"},
                          {"ipv6", kCameraV6},
                          {"reboot_time", "40"},
                          // The bundle's packet 2 is newer than the camera's.
                          {"packets", "1:100:0,2:150:0,3:300:0"},
                          {"expect_ids", "2"},
                          {"progress", "37,150"},
                          {"pace", "50"}},
                         kUser,
                         kPassword};
        nksim::Script save;
        save.method = "GET";
        save.target = "/cgi-bin/Config.cgi?cmd=save_config";
        nksim::Reply bytes;
        bytes.headers.emplace_back("Content-Type", "application/octet-stream");
        bytes.body = kConfiguration;
        save.replies = {bytes};
        camera.scripts = {save};
        netlab::DeviceSpec cameraSpec = nktest::e2e::Spec(camera);
        cameraSpec.sim.personality = "ztcam";
        cameraSpec.sim.http_port = 80;
        cameraSpec.ipv6_cidrs = {std::string(kCameraV6) + "/64"};
        lab_.AddDevice(cameraSpec);
        Placement sdm705{"sdm705",
                         Kind::ZtXml,
                         lan,
                         "10.86.0.22/24",
                         Reply::Unicast,
                         {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}, {"ipv6", kSdm705V6}},
                         kUser,
                         kPassword};
        netlab::DeviceSpec sdmSpec = nktest::e2e::Spec(sdm705);
        sdmSpec.ipv6_cidrs = {std::string(kSdm705V6) + "/64"};
        lab_.AddDevice(sdmSpec);
        std::string error;
        ASSERT_TRUE(nktest::e2e::Up(lab_, &error)) << error;
        up_ = true;
    }

    // The window with IPv6 on through the adapter of the LAN, the devices
    // listed and logged in.
    void Open(const std::string& scenario)
    {
        // "N: eth0@ifM: ..." in the application namespace.
        const netlab::CommandResult link = lab_.RunInApp({"ip", "-o", "link", "show", "eth0"});
        ASSERT_EQ(link.exit_code, 0) << link.err;
        const int interfaceIndex = std::stoi(link.out);
        run_ = std::make_unique<nktest::e2e::Runner>(lab_, scenario);
        {
            AppConfig stored;
            stored.SetIPv6Enable(true);
            stored.SetIPv6Interface(interfaceIndex);
            ASSERT_EQ(stored.Save(), 1);
        }
        ASSERT_NE(run_->Start(), nullptr);
        ASSERT_TRUE(run_->frame().Options().ipv6Enabled);
        ASSERT_EQ(run_->frame().Options().ipv6Interface, interfaceIndex);
        ASSERT_TRUE(run_->WaitForSearch());
        ASSERT_EQ(run_->frame().Grid()->GetNumberRows(), 2) << run_->Describe();
        EXPECT_EQ(run_->Cell(mac("camera"), ColumnKeyIpv6Addr()), kCameraV6);
        EXPECT_EQ(run_->Cell(mac("sdm705"), ColumnKeyIpv6Addr()), kSdm705V6);
        for (const char* device : {"camera", "sdm705"})
            run_->CheckRow(mac(device), true);
        nktest::e2e::AnswerLogin(run_->prompter(), kUser, kPassword);
        run_->Menu(nk::kIdLogin);
        ASSERT_TRUE(
            run_->WaitUntil([this] { return Status("camera") == "Login" && Status("sdm705") == "Login"; }, 20000))
            << run_->Describe();
        run_->Stage("logged-in");
        for (const char* device : {"camera", "sdm705"})
            logged_[device] = lab_.sim(device).Log().size();
    }

    void TearDown() override
    {
        if (run_) {
            EXPECT_TRUE(run_->Finish()) << "threads still running after the exit bound";
        }
        run_.reset();
        if (up_)
            lab_.Down();
    }

    wxString mac(const std::string& device) const { return lab_.mac(device); }
    wxString Status(const std::string& device) const { return run_->Cell(mac(device), ColumnKeyStatus()); }

    // The device's requests since login with that method and target, and
    // the addresses they arrived at.
    std::vector<std::string> ArrivedAt(const std::string& device, const std::string& method, const wxString& target)
    {
        std::vector<std::string> at;
        const auto log = lab_.sim(device).Log();
        for (size_t i = logged_[device]; i < log.size(); ++i) {
            if (log[i].kind == "http" && wxString(log[i].method).Matches(method) &&
                wxString(log[i].target).Matches(target) && (log[i].auth == "ok" || log[i].auth == "none"))
                at.push_back(log[i].to);
        }
        return at;
    }

    netlab::Lab lab_;
    bool up_ = false;
    std::unique_ptr<nktest::e2e::Runner> run_;
    std::map<std::string, size_t> logged_;
};

TEST_F(Ipv6, RebootReachesTheMakersCameraByIpv6AndTheSdm705ByIpv4)
{
    ASSERT_NO_FATAL_FAILURE(Open("ipv6-reboot"));
    ASSERT_TRUE(nktest::ItemEnabled(run_->frame(), nk::kIdReboot));
    run_->Menu(nk::kIdReboot);
    bool countedDown = false;
    nktest::e2e::EventSampler sampler([&] { countedDown = countedDown || Status("camera").StartsWith("Rebooting "); });
    EXPECT_TRUE(run_->WaitUntil(
        [&] {
            countedDown = countedDown || Status("camera").StartsWith("Rebooting ");
            return Status("camera") == "Success" && Status("sdm705") == "Success";
        },
        20000))
        << run_->Describe();
    sampler.Stop();
    run_->Stage("rebooted");
    EXPECT_TRUE(countedDown);
    EXPECT_EQ(ArrivedAt("camera", "PUT", "/cgi-bin/Reboot.cgi"), std::vector<std::string>{kCameraV6});
    EXPECT_EQ(ArrivedAt("sdm705", "GET", "/webs/btnHitEx?flag=21"), std::vector<std::string>{"10.86.0.22"});
}

TEST_F(Ipv6, ExportFetchesTheMakersCameraConfigurationByIpv6)
{
    ASSERT_NO_FATAL_FAILURE(Open("ipv6-export"));
    const std::filesystem::path folder = std::filesystem::path(run_->folder()) / "export";
    std::filesystem::create_directories(folder);
    FixedPath picker(folder.string());
    run_->CheckRow(mac("sdm705"), false);
    ASSERT_TRUE(nktest::ItemEnabled(run_->frame(), nk::kIdSaveConfig));
    run_->Menu(nk::kIdSaveConfig);
    EXPECT_TRUE(run_->WaitUntil([&] { return Status("camera") == "Success"; }, 20000)) << run_->Describe();
    run_->Stage("exported");
    EXPECT_EQ(ArrivedAt("camera", "GET", "/cgi-bin/Config.cgi?cmd=save_config"), std::vector<std::string>{kCameraV6});
    std::vector<std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(contents, std::vector<std::string>{kConfiguration});
}

TEST_F(Ipv6, UpgradeRunsWhollyAtTheMakersCamerasIpv6Address)
{
    ASSERT_NO_FATAL_FAILURE(Open("ipv6-upgrade"));
    const std::filesystem::path file = std::filesystem::path(run_->folder()) / "fw.kvx";
    {
        std::ofstream out(file, std::ios::binary);
        out << nktest::FwBundleBytes(nktest::ThreeFwPackets());
    }
    FixedPath picker(file.string());
    run_->CheckRow(mac("sdm705"), false);
    ASSERT_TRUE(nktest::ItemEnabled(run_->frame(), nk::kIdUpgradeFirmware));
    run_->Menu(nk::kIdUpgradeFirmware);
    bool staged = false;
    EXPECT_TRUE(run_->WaitUntil(
        [&] {
            if (!staged && Status("camera").StartsWith("Flushing")) {
                staged = true;
                run_->Stage("flashing");
            }
            return Status("camera") == "Success" || Status("camera") == "Fail";
        },
        30000))
        << run_->Describe();
    run_->Stage("upgraded");
    EXPECT_EQ(Status("camera"), "Success");
    std::ifstream events(lab_.sim("camera").log_path() + ".ipcam");
    std::vector<std::string> uploads;
    for (std::string line; std::getline(events, line);) {
        if (line.rfind("firmware", 0) == 0)
            uploads.push_back(line);
    }
    EXPECT_EQ(uploads, std::vector<std::string>{"firmware ok ids=2"});
    // Every request of the run, the upload among them, at the IPv6 address.
    const std::vector<std::string> at = ArrivedAt("camera", "*", "*");
    EXPECT_GE(at.size(), 3u);
    EXPECT_EQ(std::count(at.begin(), at.end(), kCameraV6), long(at.size()));
    EXPECT_EQ(ArrivedAt("sdm705", "*", "*"), std::vector<std::string>{});
}

}  // namespace

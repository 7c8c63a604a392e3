// Configuration export and import, as a user runs them: the program's window
// lists the maker's IP camera, ValueIP cameras, an Afreey and a DynaColor
// camera; the user logs in, checks the rows and exports into a folder, or
// imports a file with some settings left out.
//
// Export: every row reads "Success" and the chosen folder holds one file per
// device, exactly the bytes that device sent, named after the device (two
// ValueIP exports in the same second get two files) and nothing lands
// outside it.
// Import: the camera gets the file with the skip list of the left-out
// settings, every other family its own upload of the file, and every row
// reads "Success". A file that cannot be read (missing, a folder, empty):
// every row reads "Fail" and no device hears a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/UiTextTables.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Page;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";
const char kStatusOk[] = "<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>";

// What a device exports: bytes a text conversion would change.
std::string Exported(const std::string& device)
{
    return "cfg-" + device + std::string("\0\x01\xff\r\n\n\x7f", 7) + "end";
}

// Answers every folder choice with one path.
class AnsweringPicker : public nk::FilePicker {
public:
    explicit AnsweringPicker(std::string folder) : folder_(std::move(folder)) { nk::FilePicker::SetCurrent(this); }
    ~AnsweringPicker() override { nk::FilePicker::SetCurrent(nullptr); }
    AnsweringPicker(const AnsweringPicker&) = delete;
    AnsweringPicker& operator=(const AnsweringPicker&) = delete;

    wxString PickFolder(wxWindow*, const wxString&, const wxString&) override { return wxString::FromUTF8(folder_); }

private:
    std::string folder_;
};

// The maker's IP camera: found and logged in over UDP, its configuration
// pages over HTTP.
netlab::DeviceSpec IpCamera(int lan, const std::string& cidr)
{
    netlab::DeviceSpec spec = nktest::e2e::Spec(
        {"ipcam", Kind::ZtCamera, lan, cidr, Reply::Unicast, {}, kUser, kPassword});
    spec.sim.personality = "ztcam";
    spec.sim.http_port = 80;
    spec.sim.scripts = {
        Page("GET", "/PSIA/System/configurationData", Exported("ipcam"), "application/octet-stream"),
        Page("GET", "/cgi-bin/Config.cgi?cmd=save_config*", Exported("ipcam"), "application/octet-stream"),
        Page("PUT", "/cgi-bin/Config.cgi?cmd=load_config*", kStatusOk, "text/xml"),
    };
    return spec;
}

netlab::DeviceSpec ValueIP(const std::string& name, int lan, const std::string& cidr)
{
    return nktest::e2e::Spec(
        {name, Kind::ValueIP, lan, cidr, Reply::Unicast, {{"config", "cfg-" + name}}, kUser, kPassword});
}

netlab::DeviceSpec Afreey(int lan, const std::string& cidr)
{
    Placement afreey{"afreey", Kind::Afreey, lan, cidr, Reply::Unicast, {}, kUser, kPassword};
    afreey.scripts = {Page("*", "/cgi-bin/backup_etc.cgi", Exported("afreey"), "application/octet-stream"),
                      Page("POST", "/cgi-bin/upload_backup.cgi", "OK\r\n")};
    return nktest::e2e::Spec(afreey);
}

netlab::DeviceSpec DynaColor(int lan, const std::string& cidr)
{
    Placement dynacolor{"dynacolor", Kind::DynaColor, lan, cidr, Reply::Unicast, {}, kUser, kPassword};
    dynacolor.scripts = {Page("*", "/cgi-bin/admin/backup.cgi", Exported("dynacolor"), "application/octet-stream"),
                         Page("POST", "/cgi-bin/admin/restore.cgi", "OK\r\n")};
    return nktest::e2e::Spec(dynacolor);
}

bool AllRead(nktest::e2e::Runner& run, netlab::Lab& lab, const std::vector<std::string>& devices,
             const wxString& status)
{
    return std::all_of(devices.begin(), devices.end(), [&](const std::string& device) {
        return run.Cell(lab.mac(device), ColumnKeyStatus()) == status;
    });
}

bool AllFinished(nktest::e2e::Runner& run, netlab::Lab& lab, const std::vector<std::string>& devices)
{
    return std::all_of(devices.begin(), devices.end(), [&](const std::string& device) {
        const wxString status = run.Cell(lab.mac(device), ColumnKeyStatus());
        return status == "Success" || status == "Fail";
    });
}

// Checks every device's row and logs the window in on them.
void LogInAll(nktest::e2e::Runner& run, netlab::Lab& lab, const std::vector<std::string>& devices)
{
    for (const std::string& device : devices)
        run.CheckRow(lab.mac(device), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    ASSERT_TRUE(run.WaitUntil([&] { return AllRead(run, lab, devices, "Login"); }, 20000)) << run.Describe();
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The HTTP requests of a device from entry `from` on.
std::vector<netlab::LogEntry> Requests(netlab::Lab& lab, const std::string& device, std::size_t from)
{
    std::vector<netlab::LogEntry> out;
    const auto log = lab.sim(device).Log();
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].kind == "http")
            out.push_back(log[i]);
    }
    return out;
}

TEST(Config, ExportWritesAFileOfEveryDeviceInsideTheFolder)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.85.0.1/24");
    lab.AddDevice(IpCamera(lan, "10.85.0.20/24"));
    lab.AddDevice(ValueIP("vip1", lan, "10.85.0.21/24"));
    lab.AddDevice(ValueIP("vip2", lan, "10.85.0.22/24"));
    lab.AddDevice(Afreey(lan, "10.85.0.23/24"));
    lab.AddDevice(DynaColor(lan, "10.85.0.24/24"));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;
    const std::vector<std::string> devices = {"ipcam", "vip1", "vip2", "afreey", "dynacolor"};

    nktest::TempDir files;
    const std::filesystem::path folder = files.path() / "exports";
    std::filesystem::create_directories(folder);
    AnsweringPicker picker(folder.string());
    // The window's clock all but stands still: both ValueIP exports are
    // written within one of its seconds, so their time names collide.
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = 600000;
    nktest::e2e::Runner run(lab, "config-export", options);
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(run.frame().Grid()->GetNumberRows(), int(devices.size()));
    ASSERT_NO_FATAL_FAILURE(LogInAll(run, lab, devices));
    run.Stage("logged-in");

    run.Menu(nk::kIdSaveConfig);
    EXPECT_TRUE(run.WaitUntil([&] { return AllFinished(run, lab, devices); }, 20000)) << run.Describe();
    run.Stage("exported");
    for (const std::string& device : devices)
        EXPECT_EQ(run.Cell(lab.mac(device), ColumnKeyStatus()), "Success") << device;

    // Nothing but the folder at the top; in it, one file per device.
    std::vector<std::filesystem::path> top;
    for (const auto& entry : std::filesystem::directory_iterator(files.path()))
        top.push_back(entry.path());
    EXPECT_EQ(top, std::vector<std::filesystem::path>{folder});
    std::map<std::string, std::string> written;  // name -> bytes
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        written[entry.path().filename().string()] = ReadAll(entry.path());
    }
    std::string names;
    for (const auto& [name, bytes] : written)
        names += name + "\n";
    SCOPED_TRACE("written:\n" + names);
    EXPECT_EQ(written.size(), devices.size());
    auto fileOf = [&](const std::string& bytes) {
        for (const auto& [name, content] : written) {
            if (content == bytes)
                return name;
        }
        return std::string();
    };
    EXPECT_TRUE(EndsWith(fileOf(Exported("ipcam")), "(10.85.0.20).cfg"));
    EXPECT_TRUE(EndsWith(fileOf(Exported("afreey")), "(10.85.0.23).gz"));
    EXPECT_TRUE(EndsWith(fileOf(Exported("dynacolor")), "(10.85.0.24).cfg"));
    // The ValueIP files: named by the time, the second one's name made unique.
    const std::string vip1 = fileOf("cfg-vip1"), vip2 = fileOf("cfg-vip2");
    ASSERT_FALSE(vip1.empty());
    ASSERT_FALSE(vip2.empty());
    EXPECT_NE(vip1, vip2);
    const std::string first = std::min(vip1, vip2), second = std::max(vip1, vip2);
    EXPECT_TRUE(wxString(first).Matches("????????_??????.tgz")) << first;
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_1.tgz");
    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

TEST(Config, ImportSendsTheSkipListAndRefusesAFileThatCannotBeRead)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.85.0.1/24");
    lab.AddDevice(IpCamera(lan, "10.85.0.20/24"));
    lab.AddDevice(ValueIP("vip1", lan, "10.85.0.21/24"));
    lab.AddDevice(Afreey(lan, "10.85.0.23/24"));
    lab.AddDevice(DynaColor(lan, "10.85.0.24/24"));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;
    const std::vector<std::string> devices = {"ipcam", "vip1", "afreey", "dynacolor"};

    nktest::TempDir files;
    const std::string content = Exported("saved");
    const std::string file = files.Write("saved.cfg", content).string();
    nktest::e2e::RunnerOptions options;
    options.ms_per_second = 20;
    nktest::e2e::Runner run(lab, "config-import", options);
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(run.frame().Grid()->GetNumberRows(), int(devices.size()));
    ASSERT_NO_FATAL_FAILURE(LogInAll(run, lab, devices));

    // The import dialog: the path typed in, the boxes of `left` ticked.
    auto answer = [&run](const std::string& path, std::vector<wxString> left, const std::string& stage) {
        run.prompter().Script("LoadConfigDlg", [&run, path, left, stage](wxDialog& dialog) {
            auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(LoadConfigDlg::kPathFieldId));
            EXPECT_NE(field, nullptr);
            if (field)
                field->SetValue(wxString::FromUTF8(path));
            for (wxWindow* child : dialog.GetChildren()) {
                if (auto* box = dynamic_cast<wxCheckBox*>(child))
                    box->SetValue(std::find(left.begin(), left.end(), box->GetLabel()) != left.end());
            }
            dialog.Show();
            run.Stage(stage, &dialog);
            dialog.Hide();
            return wxID_OK;
        });
    };

    // The video and user settings left out.
    std::map<std::string, std::size_t> before;
    for (const std::string& device : devices)
        before[device] = lab.sim(device).Log().size();
    answer(file, {LoadCfgDlgTexts[2], LoadCfgDlgTexts[3]}, "import-dialog");
    run.Menu(nk::kIdLoadConfig);
    for (const std::string& device : devices)
        EXPECT_EQ(run.Cell(lab.mac(device), ColumnKeyStatus()), "Processing") << device;
    EXPECT_TRUE(run.WaitUntil([&] { return AllFinished(run, lab, devices); }, 20000)) << run.Describe();
    run.Stage("imported");
    for (const std::string& device : devices)
        EXPECT_EQ(run.Cell(lab.mac(device), ColumnKeyStatus()), "Success") << device;
    // What each device got: the file's bytes, by its family's road.
    struct Upload {
        const char* device;
        const char* method;
        const char* target;
        bool multipart;  // the file as a form part, else as the body
    };
    for (const Upload& want : std::vector<Upload>{
             {"ipcam", "PUT", "/cgi-bin/Config.cgi?cmd=load_config&skip=video,user", false},
             {"vip1", "POST", "/goform/frmSetConfigFile", false},
             {"afreey", "POST", "/cgi-bin/upload_backup.cgi", true},
             {"dynacolor", "POST", "/cgi-bin/admin/restore.cgi", true},
         }) {
        SCOPED_TRACE(want.device);
        std::vector<netlab::LogEntry> sent;
        // Its page, whatever the query.
        const wxString page = wxString(want.target).BeforeFirst('?');
        for (const auto& entry : Requests(lab, want.device, before.at(want.device))) {
            if (entry.method == want.method && wxString(entry.target).BeforeFirst('?') == page)
                sent.push_back(entry);
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().target, want.target);
        if (want.multipart) {
            ASSERT_EQ(sent.front().parts.size(), 1u);
            EXPECT_EQ(sent.front().parts.front().data, content);
        } else {
            EXPECT_EQ(sent.front().body, content);
        }
    }

    // A file that cannot be read: every row fails and no device hears a
    // thing.
    const std::string empty = files.Write("empty.cfg", "").string();
    for (const auto& [path, stage] :
         std::vector<std::pair<std::string, std::string>>{{(files.path() / "missing.cfg").string(), "missing-file"},
                                                          {files.str(), "a-folder"},
                                                          {empty, "empty-file"}}) {
        SCOPED_TRACE(stage);
        for (const std::string& device : devices)
            before[device] = lab.sim(device).Log().size();
        answer(path, {LoadCfgDlgTexts[1]}, stage);
        run.Menu(nk::kIdLoadConfig);
        EXPECT_TRUE(run.WaitUntil([&] { return AllRead(run, lab, devices, "Fail"); }, 5000)) << run.Describe();
        // Long enough for a request to arrive had one gone out.
        run.WaitUntil([] { return false; }, 500);
        for (const std::string& device : devices) {
            EXPECT_EQ(run.Cell(lab.mac(device), ColumnKeyStatus()), "Fail") << device;
            EXPECT_TRUE(Requests(lab, device, before.at(device)).empty()) << device << " heard a request";
        }
    }
    run.Stage("refused");
    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

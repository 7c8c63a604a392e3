// The window as the program starts it with "-f", on the maker's IP cameras:
// the title says factory mode, the factory settings command is there, the
// rows come unlocked with the factory account and show the motor
// controller's version. The factory settings command reads the video-input
// document of the first camera, writes the format and the model to every
// checked camera and resets each; a MAC edited in the table goes to the
// camera as a set-MAC request before its new configuration. The stored
// settings file is not touched by any of it, options changed included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Page;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kVideoPath[] = "/PSIA/System/Video/inputs/channels/0";
const char kVideoInput[] =
    "<VideoInputChannel><id>0</id><powerLineFrequencyMode>60hz</powerLineFrequencyMode></VideoInputChannel>";
const char kOk[] = "<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>";

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One of the maker's IP cameras with its web pages, the factory account's
// pages scripted.
Placement Camera(const std::string& name, int lan, const std::string& cidr, const std::string& mac,
                 const std::string& machineName)
{
    const std::string password = nktest::e2e::FixtureSecrets().at("factory_password");
    Placement camera(name, Kind::ZtXml, lan, cidr, Reply::Unicast,
                     {{"category", "IPCAM"},
                      {"protocol", "IPCam"},
                      {"web", "ipcam"},
                      {"name", machineName},
                      {"mcu_version", "MCU-" + name},
                      {"factory_password", password}},
                     "user1", password);
    camera.mac = mac;
    camera.scripts = {Page("GET", kVideoPath, kVideoInput, "text/xml"), Page("PUT", kVideoPath, kOk, "text/xml"),
                      Page("PUT", "/cgi-bin/set_*", kOk, "text/xml"),
                      Page("*", "/PSIA/System/factoryReset*", kOk, "text/xml")};
    return camera;
}

std::vector<netlab::LogEntry> HttpRequests(netlab::Lab& lab, const std::string& device)
{
    std::vector<netlab::LogEntry> requests;
    for (const netlab::LogEntry& entry : lab.sim(device).Log())
        if (entry.kind == "http")
            requests.push_back(entry);
    return requests;
}

std::string Describe(const std::vector<netlab::LogEntry>& requests)
{
    std::string text;
    for (const netlab::LogEntry& entry : requests)
        text += entry.method + " " + entry.target + "\n";
    return text;
}

// Every descendant of `parent` of type T, in creation order.
template <class T>
void Collect(wxWindow* parent, std::vector<T*>& found)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* wanted = dynamic_cast<T*>(child))
            found.push_back(wanted);
        Collect(child, found);
    }
}

// Presses the dialog's OK button: the fields go through their validators.
void PressOk(wxDialog& dialog)
{
    wxWindow* button = dialog.FindWindow(wxID_OK);
    ASSERT_NE(button, nullptr);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(button);
    dialog.GetEventHandler()->ProcessEvent(ok);
}

// Opens the cell's editor as a right click does, types `text` and ends the
// edit as Enter does.
void EditCell(nktest::e2e::Runner& run, const wxString& mac, const wxString& key, const wxString& text)
{
    CustomGrid& grid = *run.frame().Grid();
    const int row = run.RowOf(mac);
    ASSERT_GE(row, 0) << mac;
    const int col = ColumnIndexByKey(key);
    wxGridEvent click(grid.GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, &grid, row, col);
    grid.GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(grid.IsEditorShown()) << "no editor over " << key;
    wxTextCtrl* editor = nullptr;
    std::vector<wxTextCtrl*> fields;
    Collect(&grid, fields);
    for (wxTextCtrl* field : fields) {
        if (field->IsShown())
            editor = field;
    }
    ASSERT_NE(editor, nullptr);
    editor->SetValue(text);
    grid.CommitEdit();
}

TEST(Factory, CommandAndMacChangeReachTheCamerasAndTheSettingsStay)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.85.0.1/24");
    nktest::e2e::Place(lab, {
                                Camera("cam-a", lan, "10.85.0.20/24", "02:00:00:00:85:20", "KX500-Gate"),
                                Camera("cam-b", lan, "10.85.0.21/24", "02:00:00:00:85:21", "KX500-Yard"),
                            });
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.factory_mode = true;
    options.keep_settings = true;
    nktest::e2e::Runner run(lab, "factory", options);
    ASSERT_NE(run.Start(), nullptr);
    const std::string settingsFile = nk::ToUtf8(NetkestraConfigPath().FullPath("netkestra.cfg"));
    const std::string stored = ReadBytes(settingsFile);
    ASSERT_FALSE(stored.empty());
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 2);
    EXPECT_TRUE(run.WaitUntil([&] { return run.Cell(lab.mac("cam-b"), ColumnKeyMcu()) == "MCU-cam-b"; }));
    run.Stage("listed");

    // What factory mode shows.
    EXPECT_NE(frame.GetTitle().Find("  Factory V"), wxNOT_FOUND) << frame.GetTitle();
    EXPECT_NE(frame.GetMenuBar()->FindItem(nk::kIdFactorySetting), nullptr);
    EXPECT_NE(frame.GetToolBar()->FindById(nk::kToolFactorySetting), nullptr);
    EXPECT_TRUE(frame.Grid()->IsColShown(ColumnIndexByKey(ColumnKeyMcu())));
    for (const char* camera : {"cam-a", "cam-b"}) {
        SCOPED_TRACE(camera);
        const wxString mac = lab.mac(camera);
        EXPECT_FALSE(frame.Grid()->IsRowReadOnly(run.RowOf(mac)));
        EXPECT_EQ(run.Cell(mac, ColumnKeyUserName()), "user1");
        EXPECT_EQ(run.Cell(mac, ColumnKeyMcu()), wxString("MCU-") + camera);
    }

    // The factory settings: PAL and a model for both cameras. The first
    // row gives the video-input document.
    const std::string first = run.RowOf(lab.mac("cam-a")) == 0 ? "cam-a" : "cam-b";
    run.CheckRow(lab.mac("cam-a"), true);
    run.CheckRow(lab.mac("cam-b"), true);
    wxString prefill;
    run.prompter().Script("FactoryDlg", [&](wxDialog& dialog) {
        auto& factory = static_cast<FactoryDlg&>(dialog);
        prefill = factory.GetModelField()->GetValue();
        factory.GetVideoFormatBox()->SetValue(true);
        factory.GetPalButton()->SetValue(true);
        factory.GetModelNameBox()->SetValue(true);
        factory.GetModelField()->SetValue("KX510");
        return wxID_OK;
    });
    run.Menu(nk::kIdFactorySetting);
    EXPECT_EQ(prefill, "KX500");
    auto reset = [&](const char* camera) {
        for (const netlab::LogEntry& entry : HttpRequests(lab, camera))
            if (entry.target.rfind("/PSIA/System/factoryReset", 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(run.WaitUntil([&] { return reset("cam-a") && reset("cam-b"); }));
    run.Stage("factory-settings");
    for (const char* camera : {"cam-a", "cam-b"}) {
        const auto requests = HttpRequests(lab, camera);
        SCOPED_TRACE(std::string(camera) + ":\n" + Describe(requests));
        std::vector<std::string> seen;
        for (const netlab::LogEntry& entry : requests) {
            if (entry.target == kVideoPath || entry.target.rfind("/cgi-bin/set_", 0) == 0 ||
                entry.target.rfind("/PSIA/System/factoryReset", 0) == 0) {
                seen.push_back(entry.method + " " + entry.target);
                EXPECT_EQ(entry.auth, "ok") << entry.target;
                if (entry.method == "PUT" && entry.target == kVideoPath) {
                    EXPECT_NE(entry.body.find("<powerLineFrequencyMode>50hz</powerLineFrequencyMode>"),
                              std::string::npos)
                        << entry.body;
                }
            }
        }
        std::vector<std::string> expected;
        if (camera == first)
            expected.push_back(std::string("GET ") + kVideoPath);
        expected.push_back(std::string("PUT ") + kVideoPath);
        expected.push_back("PUT /cgi-bin/set_kx510");
        expected.push_back("PUT /PSIA/System/factoryReset?mode=full");
        EXPECT_EQ(seen, expected);
    }

    // Options may change in factory mode, the language may not; nothing of
    // it is stored.
    bool languageLocked = false;
    run.prompter().Script("OptionDlg", [&](wxDialog& dialog) -> int {
        std::vector<wxChoice*> choices;
        Collect(&dialog, choices);
        languageLocked = choices.size() == 1 && !choices[0]->IsEnabled();
        // The discovery and command time-out fields, then the interface.
        std::vector<wxTextCtrl*> fields;
        Collect(&dialog, fields);
        if (fields.size() != 3)
            return wxID_CANCEL;
        fields[0]->ChangeValue("9");
        fields[1]->ChangeValue("44");
        PressOk(dialog);
        return wxID_OK;
    });
    run.Menu(nk::kIdOption);
    EXPECT_TRUE(languageLocked);
    EXPECT_EQ(frame.Options().discoveryTimeoutMs, 9000);
    EXPECT_EQ(frame.Options().commandTimeoutMs, 44000);

    // A new MAC typed into the table: the set-MAC request goes first.
    const wxString oldMac = lab.mac("cam-b");
    const wxString newMac = "02:00:00:00:85:99";
    run.CheckRow(lab.mac("cam-a"), false);
    EditCell(run, oldMac, ColumnKeyMacAddr(), newMac);
    run.Stage("mac-edited");
    run.Menu(nk::kIdApply);
    const std::string events = lab.sim("cam-b").log_path() + ".ztbin";
    auto setConfig = [&] {
        for (const std::string& line : Lines(events))
            if (line.rfind("setconfig", 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(run.WaitUntil(setConfig, 10000));
    run.Stage("mac-applied");
    std::vector<std::string> changes;
    for (const std::string& line : Lines(events)) {
        if (line.rfind("setmac", 0) == 0 || line.rfind("setconfig", 0) == 0)
            changes.push_back(line.substr(0, line.find(" user=")));
    }
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[0], "setmac dst=" + oldMac.Lower().ToStdString());
    EXPECT_EQ(changes[1].substr(changes[1].find(' ')), " dst=" + newMac.Lower().ToStdString());
    // The request is a broadcast: the other camera hears it, addressed to
    // the edited one.
    const std::string other = "setmac dst=" + wxString(lab.mac("cam-a")).Lower().ToStdString();
    for (const std::string& line : Lines(lab.sim("cam-a").log_path() + ".ztbin"))
        EXPECT_NE(line.rfind(other, 0), 0u) << "the unchecked camera got " << line;

    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    EXPECT_EQ(ReadBytes(settingsFile), stored) << "factory mode wrote the settings file";
    std::filesystem::remove(settingsFile);
    lab.Down();
}

}  // namespace

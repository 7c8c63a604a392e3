// The main window's maintenance commands under Xvfb with a recording
// controller, fake drivers and a scripted prompter: configuration export and
// import, factory default and reboot, each on the road of every protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"
#include "core/xml/XmlElement.h"
#include "core/FileBuffer.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/log_marker.h"
#include "tests/GUI/support/loopback_frame.h"
#include "tests/GUI/support/stored_settings.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;
using nktest::SendCommand;

// Tests of the main window's maintenance commands, built on one shared setup. Maintenance installs
// a scripted prompter whose folder picker answers folder and file questions, and a controller
// factory that records each call and the bytes of every import buffer. Each test builds the frame
// with h.Make(), adds logged-in rows through AddRow, and sends a command. It then checks three
// things: the rows' STATUS cells, the controller call log (through CallsOf), and the fake driver
// log (through DriverCalls). Answers from controller jobs are injected through frame->Events(),
// while driver answers arrive on driver threads and are awaited with RunUntil. Picker answers and
// import dialog scripts are set before the command they answer.
const char kUser[] = "admin";
const char kPassword[] = "s3cr3t-Pw";

// The MACADDR cell of sample device n, so rows and expectations name the same device; MacText
// gives the UTF-8 form that the controller log and the driver calls hold.
wxString Mac(int n) { return nktest::SampleDevice(n)["MACADDR"]; }
std::string MacText(int n) { return ToUtf8(Mac(n)); }

// A logged-in device row of `protocol`, checked, locked or not.
int AddRow(MainFrame& frame, int n, const wxString& protocol, bool locked, nktest::DeviceCells extra = {})
{
    nktest::DeviceCells cells = nktest::SampleDevice(n);
    cells["PROTOCOL"] = protocol;
    cells["CHECK"] = "1";
    cells["USERNAME"] = kUser;
    cells["PASSWORD"] = kPassword;
    cells["STATUS"] = "Login";
    // Applied after the defaults so a caller can override them; for example {"CHECK", ""} leaves
    // the row unchecked, so commands pass it over.
    for (const auto& [key, text] : extra)
        cells[key] = text;
    const int row = nktest::AddDeviceRow(frame, cells);
    // Locking is set after the row exists. These tests expect export to include a locked row,
    // while import, factory default and reboot leave it at "Login".
    frame.Grid()->SetRowReadOnly(row, locked);
    return row;
}

// "address user password category time-out" as the recording controller
// writes the arguments after the device list.
std::string Account(const std::string& rest) { return std::string(kUser) + " " + kPassword + " " + rest; }

// Keeps the argument text of each logged call named `operation` and sorts it. Expectations can
// then list devices in MAC order, whatever order the frame sent the jobs in.
std::vector<std::string> CallsOf(const nktest::CtrlerCallLog& log, const std::string& operation)
{
    std::vector<std::string> args;
    for (const auto& [name, text] : log.Calls()) {
        if (name == operation)
            args.push_back(text);
    }
    std::sort(args.begin(), args.end());
    return args;
}

// Unlike CallsOf this keeps the fake drivers' log order; tests that need an order sort the result
// themselves.
std::vector<nktest::FakeCall> DriverCalls(const FrameHarness& h, const std::string& operation)
{
    std::vector<nktest::FakeCall> calls;
    for (const nktest::FakeCall& call : h.fakes->Log()->Calls()) {
        if (call.operation == operation)
            calls.push_back(call);
    }
    return calls;
}

// A field of an FWInfo record.
std::string FwInfoText(const std::string& record, const char* path)
{
    XmlElement element;
    // Kept if parsing fails, so a record that is not XML shows up as a mismatch in the assertion
    // rather than as an empty field.
    std::string field = "<unreadable>";
    if (element.Parse(record) == 0)
        element.GetText(path, field);
    return field;
}

// Answers every folder question with `folder` ("" cancels) and counts them,
// and every file question with `file`.
class FolderPicker : public FilePicker {
public:
    // Every folder question counts, so a test can tell whether a command asked for a folder at all
    // and with which message. An empty `folder` is the cancel answer.
    wxString PickFolder(wxWindow*, const wxString& message, const wxString&) override
    {
        ++asked;
        lastMessage = message;
        return folder;
    }
    // Used for the firmware file question; the test sets `file` to a path under its own temp
    // folder.
    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        return file;
    }
    wxString folder;
    wxString file;
    wxString lastMessage;
    int asked = 0;
};

// Hands the frame the FolderPicker, so dialog scripts and file or folder picks go through the one
// prompter the harness holds.
class PickingPrompter : public nktest::ScriptedPrompter {
public:
    FilePicker* Picker() override { return &picker; }
    FolderPicker picker;
};

// A controller that also keeps the bytes of every import buffer.
class ContentCtrler : public nktest::RecordingCtrler {
public:
    // `contents` is shared with Maintenance, so the test reads what was imported after the frame
    // has made and owns this controller.
    ContentCtrler(std::shared_ptr<nktest::CtrlerCallLog> log, ICtrler_Events* events,
                  std::shared_ptr<std::vector<std::string>> contents)
        : RecordingCtrler(std::move(log), events), contents_(std::move(contents))
    {
    }
    int LoadConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, const IBuffer* contentBuffer, std::int32_t option,
                   std::int32_t timeoutMs) override
    {
        if (contentBuffer && contentBuffer->GetData())
            contents_->emplace_back(contentBuffer->GetData(), static_cast<std::size_t>(contentBuffer->GetSize()));
        else
            contents_->emplace_back("<none>");
        // Forwarded so the call still reaches the call log and gets RecordingCtrler's result,
        // including any jobResult a test set.
        return RecordingCtrler::LoadConfig(devices, user, password, category, contentBuffer, option, timeoutMs);
    }

private:
    std::shared_ptr<std::vector<std::string>> contents_;
};

// The harness with the folder picker and the content-keeping controller.
struct Maintenance {
    // The prompter and the customise hook are set in the constructor, before any test calls
    // h.Make(). The frame built by Make therefore uses them. The lambdas capture their own copies
    // of the shared pointers, so the log and the contents vector outlive the factory.
    Maintenance() : prompter(std::make_shared<PickingPrompter>())
    {
        h.prompter = prompter;
        auto log = h.ctrlerLog;
        auto kept = contents;
        h.customise = [log, kept](MainFrameServices& s) {
            s.makeCtrler = [log, kept](ICtrler_Events* events) -> std::unique_ptr<CtrlerFacade> {
                return std::make_unique<ContentCtrler>(log, events, kept);
            };
        };
    }
    // Each test ends by waiting, with a scaled 5 s limit, for driver threads still running, so
    // none outlives the frame and fakes it reports to. A timeout fails the test.
    ~Maintenance() { EXPECT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale())); }

    FrameHarness h;
    std::shared_ptr<PickingPrompter> prompter;
    std::shared_ptr<std::vector<std::string>> contents = std::make_shared<std::vector<std::string>>();
};

// A folder of its own for a test, removed with it.
class TempFolder {
public:
    // Everything at the path is removed first, so leftovers from an earlier run cannot change the
    // file counts. Loops reuse one name because each iteration's folder is destroyed before the
    // next is made.
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("nk-maintenance-" + name))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    // Lets a test write `folder / "name.cfg"` for a file inside it.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The names of the files in `folder`.
std::vector<std::string> FileNames(const TempFolder& folder)
{
    std::vector<std::string> names;
    // The directory order is not fixed, so tests compare lists of one name, or sizes.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    return names;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary mode writes the bytes exactly, embedded NULs included; no error is reported.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The log lines after the first `since` that name `mac`.
std::vector<std::string> LinesNaming(const nktest::FakeViewer& viewer, std::size_t since, const std::string& mac)
{
    // `since` is a count of viewer lines taken before the command. Lines from earlier loop cases
    // sharing the viewer are therefore skipped, and only this case's lines are searched for the
    // MAC.
    const auto texts = viewer.Texts();
    std::vector<std::string> named;
    for (std::size_t i = since; i < texts.size(); ++i) {
        if (texts[i].text.find(mac) != std::string::npos)
            named.push_back(texts[i].text);
    }
    return named;
}

// The import dialog answered with `path` and the exclusion boxes ticked as
// given; shown and pictured first when `picture` names the picture.
void AnswerImport(nktest::ScriptedPrompter& prompter, const std::string& path, bool excludeAll,
                  const std::string& picture = std::string())
{
    // Registers the reply for a "LoadConfigDlg" that the command shows; a test calls this once for
    // each import it expects to answer. Without a script the test at the top expects the dialog to
    // come back cancelled.
    prompter.Script("LoadConfigDlg", [path, excludeAll, picture](wxDialog& dialog) -> int {
        auto fill = [&dialog, path, excludeAll] {
            // A dynamic_cast on the found window: if no text field has that id, the path is left
            // unset and the remaining steps still run.
            auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(LoadConfigDlg::kPathFieldId));
            // Set as a pick sets it: the field follows the path's width.
            if (field)
                field->SetValue(wxString::FromUTF8(path));
            // Every check box in the dialog gets the same value. In the import test, ticking them
            // all is what sends all three exclusions to the camera.
            for (wxCheckBox* box : nktest::FindAllOf<wxCheckBox>(&dialog))
                box->SetValue(excludeAll);
        };
        // Without a picture the dialog is never shown: it is filled and answered OK directly.
        if (picture.empty()) {
            fill();
            return wxID_OK;
        }
        // Shown as the command shows it, then confirmed inside its loop.
        nktest::RunModal(dialog, [&dialog, &fill, picture] {
            fill();
            nktest::SavePicture(&dialog, "maintenance", picture);
        });
        return wxID_OK;
    });
}

// ---- no checked row, cancelled questions --------------------------------------

TEST(MaintenanceCommands, WithoutACheckedRowEveryCommandAsksToLogInFirst)
{
    Maintenance m;
    MainFrame* frame = m.h.Make();
    // The one row is logged in but unchecked, so no command has a row to work on.
    AddRow(*frame, 0, "ZTIPCam", false, {{"CHECK", ""}});
    const std::vector<int> ids = {kIdSaveConfig,   kToolSaveConfig, kIdLoadConfig,
                                  kToolLoadConfig, kIdLoadDefault,  kIdReboot};
    // Each of the six commands, menu and tool forms alike, must end at the login message without a
    // dialog, folder question, controller job or driver call.
    for (int id : ids)
        SendCommand(*frame, id);
    EXPECT_EQ(m.prompter->Messages(), std::vector<int>(ids.size(), kMsgLoginFail));
    EXPECT_TRUE(m.prompter->Dialogs().empty());
    EXPECT_EQ(m.prompter->picker.asked, 0);
    // Make() starts one device search; nothing else may reach the controller.
    EXPECT_EQ(m.h.ctrlerLog->Calls().size(), 1u);  // the first search only
    EXPECT_EQ(m.h.fakes->Log()->Count(), 0u);
    EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Login");
}

TEST(MaintenanceCommands, ACancelledQuestionChangesNoRow)
{
    Maintenance m;
    MainFrame* frame = m.h.Make();
    AddRow(*frame, 0, "ZTIPCam", false);
    AddRow(*frame, 1, "ValueIP", false);
    // The picker's folder is still empty, which is the cancel answer.
    SendCommand(*frame, kIdSaveConfig);  // the picker answers ""
    SendCommand(*frame, kIdLoadConfig);  // the dialog is cancelled
    // The import asks through its dialog, not the folder picker, so only the export's folder
    // question is counted.
    EXPECT_EQ(m.prompter->picker.asked, 1);
    EXPECT_EQ(m.prompter->picker.lastMessage, SaveCfgDlgTexts[0]);
    EXPECT_EQ(m.prompter->Dialogs(), std::vector<std::string>{"LoadConfigDlg"});
    EXPECT_EQ(m.h.ctrlerLog->Calls().size(), 1u);
    EXPECT_EQ(m.h.fakes->Log()->Count(), 0u);
    EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Login");
    EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), "Login");
}

// ---- export ---------------------------------------------------------------------

TEST(MaintenanceCommands, ExportSendsValueIPToItsDriverAndEachCameraToAJobOfItsOwn)
{
    TempFolder folder("export");
    Maintenance m;
    m.prompter->picker.folder = wxString::FromUTF8(folder.Path().string());
    MainFrame* frame = m.h.Make();
    // Called before rows are added, as the other tests that expect driver calls do.
    frame->Dispatchers().GetMain();
    nktest::FakeScript exported;
    // The fake ValueIP driver reports these bytes as the exported configuration, and they are
    // expected unchanged in the chosen folder.
    exported.reports = {"tgz-bytes"};
    m.h.fakes->Driver("ValueIP")->Script("SaveConfigulation", exported);
    // A locked row is exported like any other.
    AddRow(*frame, 0, "ValueIP", true);
    AddRow(*frame, 1, "ZTIPCam", false, {{"CATEGORY", "IPCAM"}});
    AddRow(*frame, 2, "ZTIPCam", false, {{"CATEGORY", "NVR"}});

    SendCommand(*frame, kToolSaveConfig);
    // Every row reads "Processing" as soon as the command returns, before any answer.
    for (int n : {0, 1, 2})
        EXPECT_EQ(CellOf(*frame, Mac(n), "STATUS"), "Processing") << n;
    // Only the two ZTIPCam rows go to the controller, each with its own address and a category
    // number that differs between the IPCAM and NVR rows; the ValueIP row goes to its driver
    // instead.
    EXPECT_EQ(CallsOf(*m.h.ctrlerLog, "SaveConfig"),
              (std::vector<std::string>{MacText(1) + "=192.168.1.21:8080 " + Account("1 30000"),
                                        MacText(2) + "=192.168.1.22:80 " + Account("4 30000")}));

    // The ValueIP driver answers on a driver thread, so the event loop is pumped until that row
    // reads "Success".
    ASSERT_TRUE(nktest::RunUntil([&] { return CellOf(*frame, Mac(0), "STATUS") == "Success"; }));
    const std::vector<nktest::FakeCall> saves = DriverCalls(m.h, "SaveConfigulation");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].protocol, "ValueIP");
    EXPECT_EQ(saves[0].key, MacText(0));
    EXPECT_EQ(saves[0].address, "192.168.1.20:80");
    EXPECT_EQ(saves[0].user, kUser);
    EXPECT_EQ(saves[0].password, kPassword);
    // The driver's file went into the chosen folder.
    std::vector<std::string> written;
    // Reads each file whole, so the check covers both the number of files and their exact
    // contents.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        written.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(written, std::vector<std::string>{"tgz-bytes"});
}

TEST(MaintenanceCommands, ExportOfAnUnknownCategoryFailsWithoutAJobButAfreeyAndDynaColorKeepTheirs)
{
    TempFolder folder("export-category");
    Maintenance m;
    m.prompter->picker.folder = wxString::FromUTF8(folder.Path().string());
    MainFrame* frame = m.h.Make();
    AddRow(*frame, 0, "ZTIPCam", false, {{"CATEGORY", "Camera"}});
    AddRow(*frame, 1, "Afreey", false, {{"CATEGORY", "Camera"}});
    AddRow(*frame, 2, "DynaColor", false, {{"CATEGORY", "Camera"}});

    SendCommand(*frame, kIdSaveConfig);
    // The ZTIPCam row with an unknown category fails at once, with no job sent. Afreey and
    // DynaColor carry category numbers in their calls that do not follow the row's CATEGORY cell.
    EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Fail");
    EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), "Processing");
    EXPECT_EQ(CellOf(*frame, Mac(2), "STATUS"), "Processing");
    EXPECT_EQ(CallsOf(*m.h.ctrlerLog, "SaveConfig"),
              (std::vector<std::string>{MacText(1) + "=192.168.1.21:8080 " + Account("5 30000"),
                                        MacText(2) + "=192.168.1.22:80 " + Account("6 30000")}));
}

TEST(MaintenanceCommands, EachExportWritesIntoTheFolderChosenWhenItStarted)
{
    TempFolder siteA("site-A");
    TempFolder siteB("site-B");
    Maintenance m;
    MainFrame* frame = m.h.Make();
    const int rowA = AddRow(*frame, 1, "ZTIPCam", false, {{"CATEGORY", "IPCAM"}});
    const int rowB = AddRow(*frame, 2, "ZTIPCam", false, {{"CATEGORY", "NVR"}, {"CHECK", ""}});
    // The CHECK column, used to swap which row is checked between the two exports.
    const int check = ColumnIndexByKey(ColumnKeyCheck());

    // A to site-A; before its answer, B alone to site-B.
    m.prompter->picker.folder = wxString::FromUTF8(siteA.Path().string());
    // Export A starts with only row A checked. Its answer has not come yet when the check marks
    // are swapped and export B starts with the second folder.
    SendCommand(*frame, kIdSaveConfig);
    frame->Grid()->SetCellValue(rowA, check, "");
    frame->Grid()->SetCellValue(rowB, check, "1");
    m.prompter->picker.folder = wxString::FromUTF8(siteB.Path().string());
    SendCommand(*frame, kIdSaveConfig);
    ASSERT_EQ(CallsOf(*m.h.ctrlerLog, "SaveConfig").size(), 2u);

    // The controller's answers, injected in its callback form: MAC, status 200, bytes, and the
    // name used for the file.
    frame->Events().OnSaveConfigFinish(MacText(1), 200, "A-bytes", "CamA");
    frame->Events().OnSaveConfigFinish(MacText(2), 200, "B-bytes", "CamB");
    EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), "Success");
    EXPECT_EQ(CellOf(*frame, Mac(2), "STATUS"), "Success");
    EXPECT_EQ(FileNames(siteA), std::vector<std::string>{"CamA(192.168.1.21).cfg"});
    EXPECT_EQ(FileNames(siteB), std::vector<std::string>{"CamB(192.168.1.22).cfg"});
}

// A device exported again into another folder before its first answer: the
// answers come in the order the exports were sent, the first one failed or
// not, and each belongs to its own export.
TEST(MaintenanceCommands, ADeviceExportedAgainAnswersEachExportIntoItsOwnFolderAndNothingIsKept)
{
    const std::vector<std::string> none;
    const std::vector<std::string> exported = {"Cam(192.168.1.21).cfg"};
    struct Case {
        std::int32_t firstStatus;
        const char* firstShown;
    };
    // Run once with a first answer of 200 and once with -1, so the second export must be answered
    // correctly whether the first succeeded or failed.
    for (const Case& c : {Case{200, "Success"}, Case{-1, "Fail"}}) {
        SCOPED_TRACE(c.firstStatus);
        TempFolder siteA("again-A");
        TempFolder siteB("again-B");
        Maintenance m;
        MainFrame* frame = m.h.Make();
        AddRow(*frame, 1, "ZTIPCam", false, {{"CATEGORY", "IPCAM"}});
        m.prompter->picker.folder = wxString::FromUTF8(siteA.Path().string());
        SendCommand(*frame, kIdSaveConfig);
        m.prompter->picker.folder = wxString::FromUTF8(siteB.Path().string());
        SendCommand(*frame, kIdSaveConfig);
        ASSERT_EQ(CallsOf(*m.h.ctrlerLog, "SaveConfig").size(), 2u);

        // The first answer belongs to the export sent to siteA.
        frame->Events().OnSaveConfigFinish(MacText(1), c.firstStatus, "first", "Cam");
        EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), c.firstShown);
        // A failed first answer writes no file.
        EXPECT_EQ(FileNames(siteA), c.firstStatus == 200 ? exported : none);
        EXPECT_EQ(FileNames(siteB), none);

        // The second answer goes to siteB, but the row keeps the first answer's verdict.
        frame->Events().OnSaveConfigFinish(MacText(1), 200, "second", "Cam");
        // The window follows one job of a device and command at a time (the
        // controller takes no second): the first reply gave the row the
        // verdict of the export holding it, and this one, no command's
        // that the window knows, writes none.
        EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), c.firstShown);
        EXPECT_EQ(FileNames(siteB), exported);
        std::ifstream in(siteB / exported[0], std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "second");

        // Both exports ended: an answer no export waits on is written
        // nowhere, and gives the row no verdict.
        frame->Events().OnSaveConfigFinish(MacText(1), 200, "stray", "Stray");
        EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), c.firstShown);
        EXPECT_EQ(FileNames(siteA), c.firstStatus == 200 ? exported : none);
        EXPECT_EQ(FileNames(siteB), exported);
    }
}

// A Refresh drops the answer of a device asked through its driver: the
// device exported again answers the new export, into its own folder.
TEST(MaintenanceCommands, AfterARefreshADeviceExportedAgainThroughItsDriverAnswersTheNewExport)
{
    TempFolder before("refresh-before");
    TempFolder after("refresh-after");
    Maintenance m;
    MainFrame* frame = m.h.Make();
    frame->Dispatchers().GetMain();
    // `entered` opens once the held driver call starts, and `hold` keeps it from reporting until
    // the test opens it. Together they place the Refresh between the start and the answer.
    auto entered = std::make_shared<nktest::Latch>();
    auto hold = std::make_shared<nktest::Latch>();
    nktest::FakeScript held;
    held.entered = entered;
    held.hold = hold;
    held.reports = {"early-bytes"};
    m.h.fakes->Driver("ValueIP")->Script("SaveConfigulation", held);
    AddRow(*frame, 0, "ValueIP", false);
    m.prompter->picker.folder = wxString::FromUTF8(before.Path().string());
    SendCommand(*frame, kToolSaveConfig);
    // Ensures the driver is inside the first export before Refresh is sent.
    ASSERT_TRUE(entered->Wait());

    SendCommand(*frame, kIdFindDevice);
    // Released after Refresh, so the driver's "early-bytes" report arrives for a device the window
    // no longer waits on.
    hold->Open();
    // Waits for the held call to finish, so its report has been handled before the new export
    // starts.
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
    // Refresh emptied the grid; the row is added again, as a search would list it.
    AddRow(*frame, 0, "ValueIP", false);
    frame->Dispatchers().GetMain();
    nktest::FakeScript answered;
    answered.reports = {"late-bytes"};
    m.h.fakes->Driver("ValueIP")->Script("SaveConfigulation", answered);
    m.prompter->picker.folder = wxString::FromUTF8(after.Path().string());
    SendCommand(*frame, kToolSaveConfig);
    ASSERT_TRUE(nktest::RunUntil([&] { return CellOf(*frame, Mac(0), "STATUS") == "Success"; }));
    // The held export's answer wrote nothing into the first folder.
    EXPECT_EQ(FileNames(before), std::vector<std::string>{});
    ASSERT_EQ(FileNames(after).size(), 1u);
    std::ifstream in(after / FileNames(after)[0], std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "late-bytes");
}

// A Refresh leaves the export of a controller's job waiting: its answer,
// after the search listed the device again, goes into its own folder.
TEST(MaintenanceCommands, AControllerJobsExportAnswersIntoItsFolderAfterARefresh)
{
    TempFolder folder("refresh-job");
    Maintenance m;
    MainFrame* frame = m.h.Make();
    AddRow(*frame, 1, "ZTIPCam", false, {{"CATEGORY", "IPCAM"}});
    m.prompter->picker.folder = wxString::FromUTF8(folder.Path().string());
    SendCommand(*frame, kIdSaveConfig);
    ASSERT_EQ(CallsOf(*m.h.ctrlerLog, "SaveConfig").size(), 1u);

    SendCommand(*frame, kIdFindDevice);
    // Two searches: the one from Make() and the one Refresh sent.
    ASSERT_EQ(m.h.ctrlerLog->Count("StartFindDevice"), 2);
    // The search lists the device again before the job's answer comes.
    AddRow(*frame, 1, "ZTIPCam", false, {{"CATEGORY", "IPCAM"}});
    // The answer of the controller's job, sent before the Refresh, still finds its export and
    // writes into its folder.
    frame->Events().OnSaveConfigFinish(MacText(1), 200, "job-bytes", "Cam");
    EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), "Success");
    ASSERT_EQ(FileNames(folder), std::vector<std::string>{"Cam(192.168.1.21).cfg"});
    std::ifstream in(folder / "Cam(192.168.1.21).cfg", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "job-bytes");
}

// ---- jobs the controller does not take ---------------------------------------------

// The controller refuses the job (one of the device still waits or runs, or
// its address cannot be made): the row fails at once, one log line names
// it, and nothing waits for an answer: a later answer of the device to an
// export writes no file.
TEST(MaintenanceCommands, AJobTheControllerDoesNotTakeFailsItsRowAtOnceAndLeavesNoWait)
{
    TempFolder folder("not-taken");
    const std::string config = (folder / "camera.cfg").string();
    WriteFile(config, "cfg-bytes");
    // One viewer for all cases; each case counts only the lines after `linesBefore`.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    struct Case {
        const char* what;
        int command;
        const char* protocol;
    };
    const Case cases[] = {
        {"export", kIdSaveConfig, "ZTIPCam"},          {"import", kIdLoadConfig, "ZTIPCam"},
        {"factory default", kIdLoadDefault, "Afreey"}, {"reboot", kIdReboot, "DynaColor"},
        {"firmware", kIdUpgradeFirmware, "Afreey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder exports("not-taken-exports");
        Maintenance m;
        // Every job call to the recording controller returns -1, the refusal this test covers.
        m.h.ctrlerLog->jobResult = -1;
        m.prompter->picker.folder = wxString::FromUTF8(exports.Path().string());
        // Only the firmware case asks for a file; the others ignore this answer.
        m.prompter->picker.file = wxString::FromUTF8((folder / "firmware.kvx").string());
        // Only the import case shows the dialog.
        AnswerImport(*m.prompter, config, false);
        MainFrame* frame = m.h.Make();
        AddRow(*frame, 1, c.protocol, false, {{"CATEGORY", "IPCAM"}});
        const std::size_t linesBefore = viewer.Texts().size();

        SendCommand(*frame, c.command);
        // The row fails at once on the refusal, without waiting for any answer.
        EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS").ToStdString(), "Fail");
        // Waits until the viewer has the marker for this case before its lines are counted.
        ASSERT_TRUE(nktest::LogMarkerArrives(viewer, std::string("not taken: ") + c.what));
        const std::vector<std::string> named = LinesNaming(viewer, linesBefore, MacText(1));
        EXPECT_EQ(named.size(), 1u);
        for (const std::string& line : named) {
            EXPECT_NE(line.find("not taken"), std::string::npos) << line;
            // Log lines naming the device must not carry the account's password.
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        }

        // For an export, a later answer of the device finds no waiting export and writes no file.
        if (c.command == kIdSaveConfig) {
            frame->Events().OnSaveConfigFinish(MacText(1), 200, "late-bytes", "Cam");
            EXPECT_EQ(FileNames(exports), std::vector<std::string>{});
        }
    }
}

// The controller holds each device's same job still on its way: a second
// command of it sends nothing there and leaves the row to the first one,
// whose reply then decides it (an export's into the folder chosen for it);
// one line of the status line names every device the command refused so.
TEST(MaintenanceCommands, ASecondJobWhileTheSameIsOnItsWayLeavesTheRowToTheFirst)
{
    TempFolder folder("on-its-way");
    const std::string config = (folder / "camera.cfg").string();
    WriteFile(config, "cfg-bytes");
    WriteFile(folder / "firmware.kvx", "fw-bytes");
    struct Case {
        const char* what;
        int command;
        const char* protocol;
        // The first command's reply for a device.
        std::function<void(MainFrame&, const std::string& mac)> reply;
        // The row's STATUS once that reply came.
        const char* verdict;
    };
    const std::vector<Case> cases = {
        {"export", kIdSaveConfig, "ZTIPCam",
         [](MainFrame& frame, const std::string& mac) { frame.Events().OnSaveConfigFinish(mac, 200, "bytes", ""); },
         "Success"},
        {"import", kIdLoadConfig, "ZTIPCam",
         [](MainFrame& frame, const std::string& mac) {
             frame.Events().OnUploadConfigFinish(mac, 200, "<statusCode>1</statusCode>");
         },
         "Success"},
        {"factory default", kIdLoadDefault, "Afreey",
         [](MainFrame& frame, const std::string& mac) { frame.Events().OnFactoryResetFinish(mac, 200, ""); },
         "Success"},
        {"reboot", kIdReboot, "DynaColor",
         [](MainFrame& frame, const std::string& mac) { frame.Events().OnRebootFinish(mac, 200, ""); }, "Success"},
        {"firmware", kIdUpgradeFirmware, "Afreey",
         [](MainFrame& frame, const std::string& mac) { frame.Events().OnUpdateFWFinish(mac, 200, "OK"); },
         "Uploading 299 sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder first("on-its-way-first");
        TempFolder second("on-its-way-second");
        Maintenance m;
        m.prompter->picker.folder = wxString::FromUTF8(first.Path().string());
        m.prompter->picker.file = wxString::FromUTF8((folder / "firmware.kvx").string());
        // Two answers are queued, one for each import the case sends.
        AnswerImport(*m.prompter, config, false);
        AnswerImport(*m.prompter, config, false);
        MainFrame* frame = m.h.Make();
        // Wide enough for the status line to name both devices.
        frame->SetSize(wxRect(0, 0, 1200, 480));
        frame->Show();
        ASSERT_TRUE(nktest::RunUntil([frame] { return frame->GetStatusBar()->GetClientSize().x > 1000; }))
            << frame->GetStatusBar()->GetClientSize().x;
        for (int n : {1, 2})
            AddRow(*frame, n, c.protocol, false, {{"CATEGORY", "IPCAM"}});
        SendCommand(*frame, c.command);
        const std::string shown = ToUtf8(CellOf(*frame, Mac(1), "STATUS"));
        // The firmware command shows "Uploading"; the others show "Processing".
        ASSERT_TRUE(shown == "Processing" || shown == "Uploading") << shown;

        // From here on the controller answers every job with kSameJobOnItsWay, the answer meaning
        // the device's same job is still on its way.
        m.h.ctrlerLog->jobResult = kSameJobOnItsWay;
        m.prompter->picker.folder = wxString::FromUTF8(second.Path().string());
        SendCommand(*frame, c.command);
        for (int n : {1, 2})
            EXPECT_EQ(ToUtf8(CellOf(*frame, Mac(n), "STATUS")), shown) << n;
        // One status-line text lists each refused device by name and MAC after the notice text.
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), StatusBarTexts[kStatusJobOnItsWay] + " Parking deck (" +
                                                               Mac(1) + "), Warehouse gate (" + Mac(2) + ")");
        if (c.command == kIdSaveConfig) {
            nktest::ExpectWholeStatusNotice(*frame, "maintenance", "export-on-its-way");
            // In a narrow window the line names the devices it shows whole
            // and counts the others.
            frame->SetSize(wxRect(0, 0, 700, 480));
            ASSERT_TRUE(nktest::RunUntil([frame] { return frame->GetStatusBar()->GetClientSize().x < 800; }));
            SendCommand(*frame, c.command);
            EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
                      StatusBarTexts[kStatusJobOnItsWay] + " Parking deck (" + Mac(1) + ") and 1 more");
            nktest::ExpectWholeStatusNotice(*frame, "maintenance", "export-on-its-way-narrow");
        }

        // Only the first command's replies come; the refused ones sent nothing.
        for (int n : {1, 2})
            c.reply(*frame, MacText(n));
        // Advances the firmware rows' state, so the firmware case reaches its countdown text.
        frame->Firmware().Tick();
        for (int n : {1, 2})
            EXPECT_EQ(CellOf(*frame, Mac(n), "STATUS"), c.verdict) << n;
        if (c.command == kIdSaveConfig) {
            // Both export answers went into the folder chosen for the first command; the refused
            // command's folder stays empty.
            EXPECT_EQ(FileNames(first).size(), 2u);
            EXPECT_TRUE(FileNames(second).empty());
        }
    }
}

// The same through the program's controller, against cameras on loopback
// that hold the first request until the test lets it go: an export and an
// Afreey upgrade sent again meanwhile send nothing, and the first then
// succeeds, its row reading "Success" (the upgrade's after its count and
// the camera answering again).
TEST(MaintenanceOnLoopback, AnExportOrUpgradeWhileTheSameIsOnItsWaySendsNothingAndTheFirstSucceeds)
{
    struct Case {
        const char* what;
        int command;
        const char* protocol;
        const char* personality;
        const char* address;
        const char* method;
        const char* target;
        const char* reply;
    };
    // Each case has a loopback address of its own, the HTTP request the command makes, and the
    // body the simulated camera answers.
    const Case cases[] = {
        {"export", kIdSaveConfig, "ZTIPCam", "echo", "127.0.0.44", "GET", "/cgi-bin/Config.cgi?cmd=save_config",
         "cfg-bytes"},
        {"firmware", kIdUpgradeFirmware, "Afreey", "afreey", "127.0.0.45", "POST", "/cgi-bin/upgrade.cgi", "OK"},
    };
    TempFolder folder("loopback");
    WriteFile(folder / "firmware.kvx", "fw-bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulated camera accepts Basic authentication with the same account the row carries.
        nksim::Config config;
        config.name = c.personality;
        config.personality = c.personality;
        config.addresses = {c.address};
        config.auth = nksim::AuthMode::Basic;
        config.user = kUser;
        config.password = kPassword;
        config.scripts = {nktest::SimPage(c.method, c.target, c.reply)};
        nktest::LoopbackDevice camera(config);
        ASSERT_TRUE(camera.ok());
        TempFolder first("loopback-first");
        TempFolder second("loopback-second");
        nktest::LoopbackFrame lf(10, 1);
        auto prompter = std::make_shared<PickingPrompter>();
        prompter->picker.folder = wxString::FromUTF8(first.Path().string());
        prompter->picker.file = wxString::FromUTF8((folder / "firmware.kvx").string());
        lf.h.prompter = prompter;
        MainFrame* frame = lf.Make();
        // The port is the part of the camera's host text after the first colon.
        const std::string port = camera.Host().substr(camera.Host().find(':') + 1);
        // IPADDR, PORT and OLDIPADDR point at the simulated camera, so the program's controller
        // reaches it over loopback.
        AddRow(*frame, 1, c.protocol, false,
               {{"CATEGORY", "IPCAM"}, {"IPADDR", c.address}, {"PORT", port}, {"OLDIPADDR", camera.Host()}});

        // Sets the "gate", which holds the camera's answer to the first request until it is
        // cleared.
        ASSERT_TRUE(camera.sim().Set("gate"));
        SendCommand(*frame, c.command);
        const wxString shown = CellOf(*frame, Mac(1), "STATUS");
        EXPECT_TRUE(shown == "Processing" || shown == "Uploading") << shown;
        prompter->picker.folder = wxString::FromUTF8(second.Path().string());
        // Sent while the first request is still held; the row and the status line must show the
        // refusal.
        SendCommand(*frame, c.command);
        EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), shown);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
                  StatusBarTexts[kStatusJobOnItsWay] + " Parking deck (" + Mac(1) + ")");
        // Clearing the gate lets the held request answer.
        ASSERT_TRUE(camera.sim().Clear("gate"));

        // A longer limit of 20000, since the upgrade reaches "Success" only after its count and
        // the camera answering again.
        EXPECT_TRUE(nktest::RunUntil([&] { return CellOf(*frame, Mac(1), "STATUS") == "Success"; }, 20000))
            << CellOf(*frame, Mac(1), "STATUS");
        // Counts authenticated HTTP requests to the command's target; exactly one proves the
        // second command sent nothing.
        std::size_t sent = 0;
        for (const netlab::LogEntry& entry : camera.sim().Log())
            sent += entry.kind == "http" && entry.target == c.target && entry.auth == "ok" ? 1 : 0;
        EXPECT_EQ(sent, 1u);
        if (c.command == kIdSaveConfig) {
            // Only the first export's folder holds a file.
            EXPECT_EQ(FileNames(first).size(), 1u);
            EXPECT_TRUE(FileNames(second).empty());
        }
    }
}

// ---- rows a command has no road for -------------------------------------------------

TEST(MaintenanceCommands, ACheckedRowACommandHasNoRoadForFailsWithOneLogLineNamingItsProtocol)
{
    TempFolder folder("no-road");
    const std::string config = (folder / "camera.cfg").string();
    WriteFile(config, "cfg-bytes");
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    struct Case {
        const char* what;
        int command;
        const char* protocol;
        const char* category;
        // STATUS of the camera that has a road, checked after the row.
        const char* handedOver;
    };
    // `handedOver` is the STATUS of the ZTIPCam row that does have a road: "Queueing" for
    // firmware, "Processing" otherwise.
    const Case cases[] = {
        {"firmware on SDM705", kIdUpgradeFirmware, "SDM705", "IPCAM", "Queueing"},
        {"import on I-Catch", kIdLoadConfig, "I-Catch", "DVR", "Processing"},
        {"import on the iCatch driver", kIdLoadConfig, "ICatchDvr", "DVR", "Processing"},
        {"export of an unknown category", kIdSaveConfig, "ZTIPCam", "Camera", "Processing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Maintenance m;
        m.prompter->picker.folder = wxString::FromUTF8(folder.Path().string());
        m.prompter->picker.file = wxString::FromUTF8((folder / "firmware.kvx").string());
        AnswerImport(*m.prompter, config, false);
        MainFrame* frame = m.h.Make();
        frame->Dispatchers().GetMain();
        AddRow(*frame, 0, c.protocol, false, {{"CATEGORY", c.category}});
        AddRow(*frame, 1, "ZTIPCam", false);
        const std::size_t linesBefore = viewer.Texts().size();

        SendCommand(*frame, c.command);
        EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Fail");
        EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), c.handedOver);
        // Gives driver threads time to run, so a call that names row 0 late would still be caught
        // by the checks below.
        nktest::RunFor(100);
        for (const auto& [name, args] : m.h.ctrlerLog->Calls())
            EXPECT_EQ(args.find(MacText(0)), std::string::npos) << name << " " << args;
        for (const nktest::FakeCall& call : m.h.fakes->Log()->Calls())
            EXPECT_EQ(call.key.find(MacText(0)), std::string::npos) << call.operation << " " << call.key;

        ASSERT_TRUE(nktest::LogMarkerArrives(viewer, std::string("no road: ") + c.what));
        const std::vector<std::string> named = LinesNaming(viewer, linesBefore, MacText(0));
        ASSERT_EQ(named.size(), 1u);
        // The single log line for the refused row quotes its PROTOCOL value.
        EXPECT_NE(named[0].find(std::string("PROTOCOL \"") + c.protocol + "\""), std::string::npos) << named[0];
        EXPECT_EQ(named[0].find(kPassword), std::string::npos) << named[0];
        if (c.command == kIdUpgradeFirmware) {
            frame->Show();
            nktest::SaveFramePicture(frame, "maintenance", "no-firmware-road");
        }
        // Each iteration destroys its frame before the next case builds one.
        m.h.Destroy();
    }
}

// ---- import ---------------------------------------------------------------------

TEST(MaintenanceCommands, ImportCarriesTheExclusionsOnlyToTheMakersCamerasFailsICatchAndPassesOverLockedRows)
{
    TempFolder folder("import");
    const std::string path = (folder / "camera.cfg").string();
    // Nine bytes with a NUL in the middle, to check that the camera's buffer carries the file
    // whole.
    WriteFile(path, std::string("cfg\0bytes", 9));
    Maintenance m;
    MainFrame* frame = m.h.Make();
    frame->Dispatchers().GetMain();
    AddRow(*frame, 0, "ZTIPCam", false);
    AddRow(*frame, 1, "Afreey", false);
    AddRow(*frame, 2, "DynaColor", false);
    AddRow(*frame, 3, "I-Catch", false);
    AddRow(*frame, 4, "ICatchDvr", false);
    // A locked ZTIPCam row, which the import passes over, leaving it at "Login".
    AddRow(*frame, 5, "ZTIPCam", true);
    AddRow(*frame, 6, "ValueIP", false);
    // Every exclusion is ticked, and the dialog is shown and pictured.
    AnswerImport(*m.prompter, path, true, "load-config-from-command");

    SendCommand(*frame, kToolLoadConfig);
    EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Processing");
    EXPECT_EQ(CellOf(*frame, Mac(1), "STATUS"), "Processing");
    EXPECT_EQ(CellOf(*frame, Mac(2), "STATUS"), "Processing");
    // No import road reaches an iCatch recorder.
    EXPECT_EQ(CellOf(*frame, Mac(3), "STATUS"), "Fail");
    EXPECT_EQ(CellOf(*frame, Mac(4), "STATUS"), "Fail");
    EXPECT_EQ(CellOf(*frame, Mac(5), "STATUS"), "Login");
    EXPECT_EQ(CellOf(*frame, Mac(6), "STATUS"), "Processing");

    // Calls in row order: the camera gets the file's bytes, exactly, and
    // all three exclusions; Afreey and DynaColor the path and none.
    std::vector<std::string> calls;
    for (const auto& [name, args] : m.h.ctrlerLog->Calls()) {
        if (name == "LoadConfig")
            calls.push_back(args);
    }
    // The ZTIPCam camera's call carries option 7, and Afreey's and DynaColor's carry 0, although
    // the same ticked dialog sent all three.
    EXPECT_EQ(calls, (std::vector<std::string>{MacText(0) + "=192.168.1.20:80 " + Account("1 buffer 7 30000"),
                                               MacText(1) + "=192.168.1.21:8080 " + Account("5 buffer 0 30000"),
                                               MacText(2) + "=192.168.1.22:80 " + Account("6 buffer 0 30000")}));
    // The camera's buffer holds the file's bytes; Afreey's and DynaColor's buffers hold the path
    // instead.
    EXPECT_EQ(*m.contents, (std::vector<std::string>{std::string("cfg\0bytes", 9), path, path}));

    // The ValueIP row goes to its driver; the call's key is an FWInfo record holding the MAC, the
    // file path and an empty model name.
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverCalls(m.h, "LoadConfigulation").size() == 1; }));
    const nktest::FakeCall load = DriverCalls(m.h, "LoadConfigulation")[0];
    EXPECT_EQ(load.protocol, "ValueIP");
    EXPECT_EQ(load.address, "192.168.1.26:80");
    EXPECT_EQ(FwInfoText(load.key, "MacAddr"), MacText(6));
    EXPECT_EQ(FwInfoText(load.key, "FwFile"), path);
    EXPECT_EQ(FwInfoText(load.key, "ModelName"), "");
    EXPECT_EQ(m.h.fakes->Log()->Count(), 1u);
}

TEST(MaintenanceCommands, ImportOfAFileWithNothingToSendFailsWithoutACall)
{
    TempFolder folder("import-empty");
    WriteFile(folder / "empty.cfg", "");
    {
        // Creates the file, which resize_file then grows to INT32_MAX bytes without writing any
        // data.
        std::ofstream huge(folder / "huge.cfg", std::ios::binary);
    }
    // As large as a 32-bit count can say: never read.
    std::filesystem::resize_file(folder / "huge.cfg", static_cast<std::uintmax_t>(INT32_MAX));
    // An empty file, a missing file, a folder, the huge file and an empty path: none may produce a
    // controller or driver call.
    const std::vector<std::string> paths = {(folder / "empty.cfg").string(), (folder / "missing.cfg").string(),
                                            folder.Path().string(), (folder / "huge.cfg").string(), ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Maintenance m;
        MainFrame* frame = m.h.Make();
        AddRow(*frame, 0, "ZTIPCam", false);
        AddRow(*frame, 1, "Afreey", false);
        AddRow(*frame, 2, "ValueIP", false);
        AnswerImport(*m.prompter, path, false);
        SendCommand(*frame, kIdLoadConfig);
        for (int n : {0, 1, 2})
            EXPECT_EQ(CellOf(*frame, Mac(n), "STATUS"), "Fail") << n;
        EXPECT_EQ(m.h.ctrlerLog->Count("LoadConfig"), 0);
        // Lets any driver call the frame might start run before checking that there was none.
        nktest::RunFor(50);
        EXPECT_EQ(m.h.fakes->Log()->Count(), 0u);
    }
}

// ---- factory default and reboot ---------------------------------------------------

TEST(MaintenanceCommands, FactoryDefaultAndRebootTakeEachProtocolsRoadWithTheIpv6AddressOnlyForTheMakersDevices)
{
    // IPv6 enabled in the stored settings, which the next check confirms the frame has read.
    nktest::Ipv6Settings settings(2);
    Maintenance m;
    MainFrame* frame = m.h.Make();
    ASSERT_TRUE(frame->Options().ipv6Enabled);
    frame->Dispatchers().GetMain();
    AddRow(*frame, 0, "Afreey", false);
    AddRow(*frame, 1, "DynaColor", false);
    AddRow(*frame, 2, "SDM705", false);
    AddRow(*frame, 3, "TKR61VV", false);
    AddRow(*frame, 4, "ValueIP", false);
    // The recorder is told by the driver kind its record named.
    AddRow(*frame, 5, "ZTDVR", false);
    // The ZTDVR row's capabilities name "DVR", so its reboot goes to a driver with protocol "DVR".
    frame->Capabilities().Set(MacText(5), 0, "DVR");
    AddRow(*frame, 6, "ZTIPCam", false);
    // "N/A" in IPV6ADDR makes this ZTIPCam row use its IPv4 address.
    AddRow(*frame, 7, "ZTIPCam", false, {{"IPV6ADDR", "N/A"}});
    // Row 8 is locked and row 9 is unchecked; both must stay at "Login".
    AddRow(*frame, 8, "ZTIPCam", true);
    AddRow(*frame, 9, "SDM705", false, {{"CHECK", ""}});

    SendCommand(*frame, kIdReboot);
    // Rows 0 to 7 are sent; rows 8 and 9 are not.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(CellOf(*frame, Mac(n), "STATUS"), "Processing") << n;
    EXPECT_EQ(CellOf(*frame, Mac(8), "STATUS"), "Login");
    EXPECT_EQ(CellOf(*frame, Mac(9), "STATUS"), "Login");
    // Afreey and DynaColor reboot through the controller; the six remaining sent rows (2 to 7) go
    // to drivers.
    EXPECT_EQ(CallsOf(*m.h.ctrlerLog, "SingleReboot"),
              (std::vector<std::string>{MacText(0) + " 192.168.1.20:80 " + Account("5 30000"),
                                        MacText(1) + " 192.168.1.21:8080 " + Account("6 30000")}));
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverCalls(m.h, "Reboot").size() == 6; }));

    SendCommand(*frame, kIdLoadDefault);
    EXPECT_EQ(CallsOf(*m.h.ctrlerLog, "SingleLoadDefault"),
              (std::vector<std::string>{MacText(0) + " 192.168.1.20:80 " + Account("5 30000"),
                                        MacText(1) + " 192.168.1.21:8080 " + Account("6 30000")}));
    // Factory default takes the same split: two controller calls and six driver calls.
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverCalls(m.h, "LoadDefault").size() == 6; }));

    // protocol, key (the MAC, or the FWInfo record's MacAddr and Addr), address
    std::vector<std::string> sent;
    for (const char* operation : {"Reboot", "LoadDefault"}) {
        for (const nktest::FakeCall& call : DriverCalls(m.h, operation)) {
            EXPECT_EQ(call.user, kUser);
            EXPECT_EQ(call.password, kPassword);
            // A key that starts with "<FWInfo" is a record. Its fields are flattened as "MacAddr
            // Addr FwFile|ModelName", so a record with an empty file and model becomes "MAC addr
            // |".
            const bool record = call.key.rfind("<FWInfo", 0) == 0;
            std::string key = call.key;
            if (record) {
                key = FwInfoText(call.key, "MacAddr") + " " + FwInfoText(call.key, "Addr") + " " +
                      FwInfoText(call.key, "FwFile") + "|" + FwInfoText(call.key, "ModelName");
            }
            // Each line reads: operation, protocol, key, address. For a record, "Reboot ZTIPCam
            // MAC ipv6 " plus "|" plus " " plus the address gives the " | " seen in the expected
            // lines.
            sent.push_back(std::string(operation) + " " + call.protocol + " " + key + " " + call.address);
        }
    }
    std::sort(sent.begin(), sent.end());
    // For example, ipv6(2) formats 3 as hex and gives "[fe80::21a:2bff:fe00:3%252]:80"; "%%" in
    // the format produces a single "%".
    auto ipv6 = [](int n) { return ToUtf8(wxString::Format("[fe80::21a:2bff:fe00:%x%%252]:80", n + 1)); };
    // Factory default knows no recorder, SDM705 or TKR61VV road: every row
    // but Afreey, DynaColor and ValueIP goes the camera's way.
    std::vector<std::string> expected = {
        "LoadDefault ValueIP " + MacText(4) + " 192.168.1.24:80",
        "LoadDefault ZTIPCam " + MacText(2) + " " + ipv6(2) + " | " + ipv6(2),
        "LoadDefault ZTIPCam " + MacText(3) + " " + ipv6(3) + " | " + ipv6(3),
        "LoadDefault ZTIPCam " + MacText(5) + " " + ipv6(5) + " | " + ipv6(5),
        "LoadDefault ZTIPCam " + MacText(6) + " " + ipv6(6) + " | " + ipv6(6),
        "LoadDefault ZTIPCam " + MacText(7) + " 192.168.1.27:80 | 192.168.1.27:80",
        "Reboot DVR " + MacText(5) + " " + ipv6(5) + " | " + ipv6(5),
        "Reboot SDM705 " + MacText(2) + " 192.168.1.22:80",
        "Reboot TKR61VV " + MacText(3) + " 192.168.1.23:80",
        "Reboot ValueIP " + MacText(4) + " 192.168.1.24:80",
        "Reboot ZTIPCam " + MacText(6) + " " + ipv6(6) + " | " + ipv6(6),
        "Reboot ZTIPCam " + MacText(7) + " 192.168.1.27:80 | 192.168.1.27:80",
    };
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted, so the order in which driver threads ran does not matter.
    EXPECT_EQ(sent, expected);
}

TEST(MaintenanceCommands, ValueIPFactoryDefaultAndRebootEndInSuccessWithTheRowUnlockedAndNoBusyState)
{
    for (int id : {kIdLoadDefault, kIdReboot}) {
        SCOPED_TRACE(id);
        Maintenance m;
        MainFrame* frame = m.h.Make();
        frame->Dispatchers().GetMain();
        nktest::FakeScript countdown;
        // The driver reports "45" and then "0", so the row passes through a report before its
        // final "Success".
        countdown.reports = {"45", "0"};
        m.h.fakes->Driver("ValueIP")->Script(id == kIdReboot ? "Reboot" : "LoadDefault", countdown);
        const int row = AddRow(*frame, 0, "ValueIP", false);
        // Taken after the row is added; the command must leave this count unchanged.
        const int busyBefore = frame->BusyWorkCount();

        SendCommand(*frame, id);
        EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Processing");
        // The command itself keeps Refresh as it was.
        EXPECT_EQ(frame->BusyWorkCount(), busyBefore);
        ASSERT_TRUE(nktest::RunUntil([&] { return CellOf(*frame, Mac(0), "STATUS") == "Success"; }));
        // The row is unlocked once the command has finished.
        EXPECT_FALSE(frame->Grid()->IsRowReadOnly(row));
        // No device is left with the dispatchers after the command has finished.
        EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    }
}

TEST(MaintenanceCommands, AnUnappliedAddressOrPortEditSendsToTheListedAddress)
{
    TempFolder folder("export-edited");
    Maintenance m;
    m.prompter->picker.folder = wxString::FromUTF8(folder.Path().string());
    MainFrame* frame = m.h.Make();
    frame->Dispatchers().GetMain();
    CustomGrid& grid = *frame->Grid();
    // Typed but not applied: the account must not go to whoever owns them.
    const int typedIp = AddRow(*frame, 0, "ZTIPCam", false, {{"IPADDR", "10.9.9.9"}});
    grid.SetCellBackgroundColour(typedIp, ColumnIndexByKey(ColumnKeyIpAddr()), EditedCellColour);
    const int typedPort = AddRow(*frame, 2, "SDM705", false, {{"PORT", "8888"}, {"OLDIPADDR", "192.168.1.22:81"}});
    grid.SetCellBackgroundColour(typedPort, ColumnIndexByKey(ColumnKeyPort()), EditedCellColour);

    SendCommand(*frame, kIdSaveConfig);
    SendCommand(*frame, kIdReboot);
    EXPECT_EQ(CallsOf(*m.h.ctrlerLog, "SaveConfig"),
              (std::vector<std::string>{MacText(0) + "=192.168.1.20:80 " + Account("1 30000"),
                                        MacText(2) + "=192.168.1.22:81 " + Account("1 30000")}));
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverCalls(m.h, "Reboot").size() == 2; }));
    std::vector<std::string> addresses;
    for (const nktest::FakeCall& call : DriverCalls(m.h, "Reboot")) {
        // A record key is reduced to its Addr field; a plain key, the MAC, is kept as it is.
        const std::string key = call.key.rfind("<FWInfo", 0) == 0 ? FwInfoText(call.key, "Addr") : call.key;
        addresses.push_back(call.protocol + " " + key + " " + call.address);
    }
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"SDM705 " + MacText(2) + " 192.168.1.22:81",
                                                   "ZTIPCam 192.168.1.20:80 192.168.1.20:80"}));
}

}  // namespace

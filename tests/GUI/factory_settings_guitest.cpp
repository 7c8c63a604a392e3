// The factory settings command of the main window under Xvfb, with a
// controller that answers each camera's requests as scripted: the video-input
// document taken from the first camera that answers, the format and model
// written to every checked unlocked camera, the reset that always follows,
// and the factory password kept out of every log, the settings file and the
// table export.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/CsvExport.h"
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/WxUiPoster.h"
#include "access/HttpCommand.h"
#include "drivers/DriverThreads.h"
#include "core/DebugLog.h"
#include "core/Secrets.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/log_marker.h"
#include "tests/support/fake_viewer.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;

// The factory password the fixture puts both in the environment and in every row's PASSWORD cell;
// the expected request and reset records contain these exact characters, and the password test
// searches logs, the settings file and the CSV text for them.
const char kFixturePassword[] = "73519046";
// The document the scripted cameras give for the video-input read; its 60hz mode is what comes
// back as 50hz in the write once PAL (format 1) is chosen.
const char kVideoInput[] =
    "<VideoInputChannel><id>0</id><powerLineFrequencyMode>60hz</powerLineFrequencyMode></VideoInputChannel>";

// Holds the global FactoryMode on while a Fixture lives; as the fixture's first member it is set
// before the harness builds the window and cleared only after the window is gone.
class FactoryModeGuard {
public:
    FactoryModeGuard() { FactoryMode = true; }
    ~FactoryModeGuard() { FactoryMode = false; }
};

// The factory password as the program finds it, or no password at all.
class SecretGuard {
public:
    // A null value removes the variable, so the program finds no factory password; any other value
    // is set with overwrite on, replacing what an earlier guard set.
    explicit SecretGuard(const char* value)
    {
        if (value)
            setenv(SecretVariable(SecretName::FactoryPassword), value, 1);
        else
            unsetenv(SecretVariable(SecretName::FactoryPassword));
    }
    // Always removes the variable instead of restoring an earlier value, so a guard nested inside
    // a fixture leaves no password behind when it ends; the fixture's own guard then removes it
    // once more.
    ~SecretGuard() { unsetenv(SecretVariable(SecretName::FactoryPassword)); }
};

// What the cameras answer: status and body per MAC and command. A request
// nobody scripted gets -1 for the video-input document and 200 otherwise.
struct CameraAnswers {
    // One scripted reply: the status handed back to the window and the body placed in its
    // response.
    struct Answer {
        int status;
        std::string body;
    };
    // Keyed by the MAC in UTF-8 and the command number; setting the same pair again replaces the
    // earlier answer.
    void Set(const wxString& mac, int command, int status, const std::string& body = std::string())
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers[{ToUtf8(mac), command}] = {status, body};
    }
    // Looks the pair up under the lock, since requests arrive on the window's helper threads.
    Answer Find(const std::string& mac, int command)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = answers.find({mac, command});
        if (it != answers.end())
            return it->second;
        // Unscripted: -1 for the video-input read makes that camera count as not answering, so the
        // window goes on to the next camera; every other command succeeds with 200 and an empty
        // body.
        return {command == CGICMD_GETVIDEOINPUT ? -1 : 200, std::string()};
    }

    // Guards answers and onUiThread; the during hook is read without it, so it has to be set
    // before Run starts any request.
    std::mutex mutex;
    std::map<std::pair<std::string, int>, Answer> answers;
    // Requests that arrived on the user-interface thread.
    int onUiThread = 0;
    // Runs on the request's thread before it is answered.
    std::function<void(const std::string& mac, int command)> during;
};

// A recording controller that also answers each synchronous request from the CameraAnswers it
// shares with the fixture.
class AnsweringCtrler : public nktest::RecordingCtrler {
public:
    AnsweringCtrler(std::shared_ptr<nktest::CtrlerCallLog> log, ICtrler_Events* events,
                    std::shared_ptr<CameraAnswers> answers)
        : RecordingCtrler(std::move(log), events), answers_(std::move(answers))
    {
    }
    // The order of steps matters. The base records the request first, so Requests sees it even
    // while the hook blocks. The hook then runs before the answer is looked up, so it can hold one
    // camera's request while the window does other work, and any answer it changes applies to this
    // very request.
    int SendHttpReq(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t category, std::int32_t command, std::string& response,
                    const std::string& content, std::int32_t timeoutMs) override
    {
        RecordingCtrler::SendHttpReq(name, address, user, password, category, command, response, content, timeoutMs);
        // Counts requests made on the wx main thread; the first case expects zero, which shows the
        // window waits for each camera on a helper thread.
        if (wxIsMainThread()) {
            std::lock_guard<std::mutex> lock(answers_->mutex);
            ++answers_->onUiThread;
        }
        if (answers_->during)
            answers_->during(name, command);
        const CameraAnswers::Answer answer = answers_->Find(name, command);
        // The body goes back through the out parameter, and the scripted status becomes the return
        // value by which the window judges the camera.
        response = answer.body;
        return answer.status;
    }

private:
    std::shared_ptr<CameraAnswers> answers_;
};

// How the dialog is answered, and what it showed.
struct FactoryChoice {
    // Whether the model box is ticked in the dialog.
    bool model = true;
    // Typed over the offered text; none: the offered text stays.
    const char* modelText = nullptr;
    bool video = true;
    // 0 selects NTSC and 1 PAL; any other value leaves the radio buttons as the dialog set them.
    // With the default 2, the run stops at a missing format and logs it.
    int format = 2;
    // Returned as the dialog's result; wxID_CANCEL ends the command before anything is written.
    int code = wxID_OK;
    // Shown and pictured under this name first when set.
    std::string picture;
};
struct DialogSeen {
    // The model text the dialog proposed, read before fill changes anything.
    wxString offeredModel;
    // Row STATUS texts while the dialog was open, by MAC.
    std::map<wxString, wxString> statuses;
};

// One window with its own controller, scripted answers and dialog script. Members are built in
// declaration order and torn down in reverse, so the harness and its window go before the password
// and the factory mode are removed.
struct Fixture {
    // The shared pointers are copied into the lambdas, so the controller the window makes later
    // shares the call log and the answers with the fixture; customise has to be set before h.Make
    // builds the window.
    Fixture()
    {
        auto log = h.ctrlerLog;
        auto scripted = answers;
        h.customise = [log, scripted](MainFrameServices& s) {
            s.makeCtrler = [log, scripted](ICtrler_Events* events) -> std::unique_ptr<CtrlerFacade> {
                return std::make_unique<AnsweringCtrler>(log, events, scripted);
            };
        };
        frame = h.Make();
    }

    // A camera row, checked unless told otherwise.
    int AddCamera(int n, const wxString& name, const wxString& status, bool checked = true, bool locked = false)
    {
        nktest::DeviceCells cells = nktest::SampleDevice(n);
        cells["MACADDR"] = Mac(n);
        cells["OLDMACADDR"] = Mac(n);
        cells["IPADDR"] = wxString::Format("10.77.1.%d", 20 + n);
        cells["OLDIPADDR"] = wxString::Format("10.77.1.%d:80", 20 + n);
        cells["PROTOCOL"] = "ZTIPCam";
        cells["CATEGORY"] = "IPCAM";
        cells["MACHINENAME"] = name;
        cells["STATUS"] = status;
        cells["CHECK"] = checked ? "1" : "";
        // As the listing fills them in factory mode.
        cells["USERNAME"] = "user1";
        cells["PASSWORD"] = kFixturePassword;
        const int row = nktest::AddDeviceRow(*frame, cells);
        // A locked row is read-only, and the factory command passes over it.
        frame->Grid()->SetRowReadOnly(row, locked);
        // Answer copies this list, so only rows added before it is called are in the dialog's
        // status snapshot.
        macs.push_back(Mac(n));
        return row;
    }
    // The last byte is n+1 in two hex digits: n=0 gives 00:1A:2B:00:00:01, and n=9 gives
    // 00:1A:2B:00:00:0A.
    static wxString Mac(int n) { return wxString::Format("00:1A:2B:00:00:%02X", n + 1); }

    // Scripts the next FactoryDlg. Everything the script needs is captured by value except the
    // shared DialogSeen, which the caller reads once Run returns.
    std::shared_ptr<DialogSeen> Answer(const FactoryChoice& choice)
    {
        auto seen = std::make_shared<DialogSeen>();
        MainFrame* window = frame;
        std::vector<wxString> rows = macs;
        h.prompter->Script("FactoryDlg", [choice, seen, window, rows](wxDialog& shown) -> int {
            // The script is found by the dialog's name; the cast throws std::bad_cast if a dialog
            // of another type came under that name.
            auto& dialog = dynamic_cast<FactoryDlg&>(shown);
            seen->offeredModel = dialog.GetModelName();
            // The STATUS snapshot is taken as the dialog shows, which is how a case sees which
            // rows were marked Processing before the user answered.
            for (const wxString& mac : rows)
                seen->statuses[mac] = CellOf(*window, mac, "STATUS");
            auto fill = [&dialog, choice] {
                if (choice.modelText)
                    dialog.GetModelField()->ChangeValue(choice.modelText);
                dialog.GetModelNameBox()->SetValue(choice.model);
                dialog.GetVideoFormatBox()->SetValue(choice.video);
                if (choice.format == 0)
                    dialog.GetNtscButton()->SetValue(true);
                else if (choice.format == 1)
                    dialog.GetPalButton()->SetValue(true);
            };
            // Without a picture the dialog is never run modally; the script fills its controls and
            // returns the result at once.
            if (choice.picture.empty()) {
                fill();
                return choice.code;
            }
            // With a picture the dialog runs modally just long enough to be saved, before fill, so
            // the picture shows the offered values rather than the chosen ones.
            nktest::RunModal(dialog,
                             [&dialog, &choice] { nktest::SavePicture(&dialog, "factory_settings", choice.picture); });
            fill();
            return choice.code;
        });
        return seen;
    }

    void Run() { nktest::SendCommand(*frame, kIdFactorySetting); }

    // The arguments of every recorded call with this operation name, in call order.
    std::vector<std::string> Calls(const std::string& operation) const
    {
        std::vector<std::string> args;
        for (const auto& [name, text] : h.ctrlerLog->Calls()) {
            if (name == operation)
                args.push_back(text);
        }
        return args;
    }
    // The synchronous requests of one command, as recorded.
    std::vector<std::string> Requests(int command) const
    {
        std::vector<std::string> found;
        for (const std::string& args : Calls("SendHttpReq")) {
            // name address user password category command ...
            std::size_t at = 0;
            // Steps over five spaces, past name, address, user, password and category, so at lands
            // on the space before the command. A record of command 7 then matches the prefix "7 ",
            // and the trailing space keeps 7 from also matching 70.
            for (int field = 0; field < 5 && at != std::string::npos; ++field)
                at = args.find(' ', at + 1);
            const std::string prefix = std::to_string(command) + " ";
            if (at != std::string::npos && args.compare(at + 1, prefix.size(), prefix) == 0)
                found.push_back(args);
        }
        return found;
    }
    // The row is found by MAC, so this reads the right row even after rows were removed.
    wxString Status(int n) const { return CellOf(*frame, Mac(n), "STATUS"); }
    // Reboots the checked cameras; their driver holds its report ("0")
    // until the latch returned opens.
    std::shared_ptr<nktest::Latch> RebootHeld()
    {
        // The main dispatcher is made first, so the fake camera driver can be fetched for
        // scripting; the EXPECT reports if it is not there. The reboot's report waits on the latch
        // on the driver's own thread, which leaves its rows at Processing until the case opens it.
        frame->Dispatchers().GetMain();
        auto hold = std::make_shared<nktest::Latch>();
        nktest::FakeScript reboot;
        reboot.onThread = true;
        reboot.hold = hold;
        reboot.reports = {"0"};
        EXPECT_NE(h.fakes->Driver("ZTIPCam"), nullptr);
        if (h.fakes->Driver("ZTIPCam"))
            h.fakes->Driver("ZTIPCam")->Script("Reboot", reboot);
        nktest::SendCommand(*frame, kIdReboot);
        return hold;
    }

    FactoryModeGuard mode;
    SecretGuard secret{kFixturePassword};
    std::shared_ptr<CameraAnswers> answers = std::make_shared<CameraAnswers>();
    FrameHarness h;
    MainFrame* frame = nullptr;
    std::vector<wxString> macs;
};

// One request as the recording controller writes it down.
std::string Request(int n, int command, const std::string& content)
{
    return ToUtf8(Fixture::Mac(n)) + " 10.77.1." + std::to_string(20 + n) + ":80 user1 " + kFixturePassword + " 1 " +
           std::to_string(command) + "  " + content + " 15000";
}

// Records the toolkit's log lines.
class LogCapture : public wxLog {
public:
    // Becomes the active log target and keeps the previous one, which the destructor puts back;
    // captures must therefore end in the reverse order in which they began.
    LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::pair<wxLogLevel, wxString>> lines;

protected:
    // wx holds messages logged on other threads until they are flushed on the main thread, so the
    // cases call wxLog::FlushActive before reading lines.
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        lines.emplace_back(level, message);
    }

private:
    wxLog* previous_;
};

// ---- the command's steps ------------------------------------------------------

TEST(FactorySettings, TheSecondCameraSuppliesTheDocumentAndPalGoesToEveryCamera)
{
    // Camera 0 answers 404, so its body is not taken, and camera 1's 200 supplies the document;
    // camera 2 is never asked to read. Camera 3 is locked and camera 4 unchecked, so neither is
    // touched.
    Fixture f;
    f.AddCamera(0, "Lobby-X1", "Login");
    f.AddCamera(1, "Cam-A1", "");
    f.AddCamera(2, "Gate-B", "");
    f.AddCamera(3, "Locked-C", "kept", true, true);
    f.AddCamera(4, "Unchecked-D", "kept", false);
    f.answers->Set(f.Mac(0), CGICMD_GETVIDEOINPUT, 404, kVideoInput);
    f.answers->Set(f.Mac(1), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
    f.answers->Set(f.Mac(0), CGICMD_SETVIDEOINPUT, 200);
    f.answers->Set(f.Mac(1), CGICMD_SETVIDEOINPUT, 500);
    // The controller's -1 ends in the same "Video Format Fail" as camera 1's 500.
    f.answers->Set(f.Mac(2), CGICMD_SETVIDEOINPUT, -1);
    FactoryChoice choice;
    choice.model = false;
    choice.format = 1;
    choice.picture = "factory-settings-two-rows";
    const auto seen = f.Answer(choice);
    f.Run();

    // Asked until one answered: the first keeps its text, the model is the
    // answering camera's name up to the dash.
    EXPECT_EQ(f.Requests(CGICMD_GETVIDEOINPUT),
              (std::vector<std::string>{Request(0, CGICMD_GETVIDEOINPUT, ""), Request(1, CGICMD_GETVIDEOINPUT, "")}));
    // "Cam" is camera 1's name, "Cam-A1", cut at the dash.
    EXPECT_EQ(seen->offeredModel, "Cam");
    EXPECT_EQ(seen->statuses[f.Mac(0)], "Login");
    EXPECT_EQ(seen->statuses[f.Mac(1)], "Processing");
    EXPECT_EQ(seen->statuses[f.Mac(2)], "Processing");
    EXPECT_EQ(seen->statuses[f.Mac(3)], "kept");
    EXPECT_EQ(seen->statuses[f.Mac(4)], "kept");

    // Every checked unlocked camera gets the document with 50hz.
    const std::string sent =
        "<VideoInputChannel><id>0</id><powerLineFrequencyMode>50hz</powerLineFrequencyMode></VideoInputChannel>";
    EXPECT_EQ(f.Requests(CGICMD_SETVIDEOINPUT),
              (std::vector<std::string>{Request(0, CGICMD_SETVIDEOINPUT, sent), Request(1, CGICMD_SETVIDEOINPUT, sent),
                                        Request(2, CGICMD_SETVIDEOINPUT, sent)}));
    // With the model box unticked no model is written, yet camera 0's success still leaves it at
    // "Setting Model".
    EXPECT_TRUE(f.Requests(CGICMD_SETPARAMETER).empty());
    EXPECT_EQ(f.Status(0), "Setting Model");
    EXPECT_EQ(f.Status(1), "Video Format Fail");
    EXPECT_EQ(f.Status(2), "Video Format Fail");
    EXPECT_EQ(f.Status(3), "kept");
    EXPECT_EQ(f.Status(4), "kept");
    // One reset covers all three cameras: each MAC=address pair ends with a comma, followed by
    // user, password, two zeros and the timeout.
    EXPECT_EQ(f.Calls("LoadDefault"),
              std::vector<std::string>{"00:1A:2B:00:00:01=10.77.1.20:80,00:1A:2B:00:00:02=10.77.1.21:80,"
                                       "00:1A:2B:00:00:03=10.77.1.22:80 user1 73519046 0 0 15000"});
    // The window waited for each request on a helper thread.
    EXPECT_EQ(f.answers->onUiThread, 0);
}

TEST(FactorySettings, TheModelIsSentInSmallLettersAsTypedAndEveryAnswerDecidesItsRow)
{
    // Only camera 0 answers the read; with the video box unticked, the document is never written
    // back.
    Fixture f;
    f.AddCamera(0, "Cam-A1", "");
    f.AddCamera(1, "Cam-A2", "");
    f.AddCamera(2, "Cam-A3", "");
    f.AddCamera(3, "Cam-A4", "");
    f.AddCamera(4, "Cam-A5", "");
    f.answers->Set(f.Mac(0), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
    // The model write's status for camera n: only 200 succeeds, while 404, 401, 500 and the
    // controller's -1 each give "SetModel Fail".
    const std::vector<int> results = {200, 404, 401, 500, -1};
    for (std::size_t n = 0; n < results.size(); ++n)
        f.answers->Set(f.Mac(static_cast<int>(n)), CGICMD_SETPARAMETER, results[n]);
    FactoryChoice choice;
    choice.video = false;
    // Typed over the offered "Cam"; the write carries it in small letters and otherwise as typed,
    // slashes and dots included.
    choice.modelText = "A/../B";
    f.Answer(choice);
    f.Run();

    EXPECT_TRUE(f.Requests(CGICMD_SETVIDEOINPUT).empty());
    const auto models = f.Requests(CGICMD_SETPARAMETER);
    ASSERT_EQ(models.size(), 5u);
    EXPECT_EQ(models[0], Request(0, CGICMD_SETPARAMETER, "a/../b"));
    EXPECT_EQ(models[4], Request(4, CGICMD_SETPARAMETER, "a/../b"));
    EXPECT_EQ(f.Status(0), "Load Default");
    EXPECT_EQ(f.Status(1), "SetModel Fail");
    EXPECT_EQ(f.Status(2), "SetModel Fail");
    EXPECT_EQ(f.Status(3), "SetModel Fail");
    EXPECT_EQ(f.Status(4), "SetModel Fail");
    // Failed or not, every camera is reset.
    const auto resets = f.Calls("LoadDefault");
    ASSERT_EQ(resets.size(), 1u);
    // Five '=' in the single reset record mean all five cameras, the four failed ones included.
    EXPECT_EQ(std::count(resets[0].begin(), resets[0].end(), '='), 5);
}

TEST(FactorySettings, RowsAreFoundByTheirMacAfterEachWait)
{
    Fixture f;
    f.AddCamera(0, "Cam-A1", "");
    f.AddCamera(1, "Cam-B1", "");
    f.AddCamera(2, "Cam-C1", "");
    f.answers->Set(f.Mac(1), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
    f.answers->Set(f.Mac(1), CGICMD_SETPARAMETER, 404);
    // While the first camera is asked, the table loses its first row (the
    // others move up one place).
    const FrameStepPoster poster = f.frame->StepPoster();
    const std::string first = ToUtf8(f.Mac(0));
    f.answers->during = [poster, first](const std::string& mac, int command) {
        if (mac != first || command != CGICMD_GETVIDEOINPUT)
            return;
        auto removed = std::make_shared<std::atomic<bool>>(false);
        // Posted from the request's thread, the deletion runs on the window's thread while camera
        // 0's read is still waiting; camera 0 is unscripted, so its read then gets -1.
        poster.Post([first, removed](MainFrame& frame) {
            frame.Grid()->DeleteRows(frame.FindRowByMac(wxString::FromUTF8(first)), 1);
            removed->store(true);
        });
        // Waits at most 400 × 5 ms = 2 s; if the step has not run by then, the read is answered
        // anyway and the row count below fails.
        for (int i = 0; i < 400 && !removed->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    FactoryChoice choice;
    choice.video = false;
    const auto seen = f.Answer(choice);
    f.Run();

    EXPECT_EQ(f.frame->Grid()->GetNumberRows(), 2);
    EXPECT_EQ(seen->statuses[f.Mac(1)], "Processing");
    EXPECT_EQ(seen->statuses[f.Mac(2)], "Processing");
    // The model now comes from camera 1, the first camera that answered the read.
    EXPECT_EQ(seen->offeredModel, "Cam");
    // The row gone is asked nothing more and is not reset.
    EXPECT_EQ(f.Requests(CGICMD_SETPARAMETER).size(), 2u);
    // Camera 1's 404 fails its row, while camera 2 goes on to the reset.
    EXPECT_EQ(f.Status(1), "SetModel Fail");
    EXPECT_EQ(f.Status(2), "Load Default");
    EXPECT_EQ(f.Calls("LoadDefault"), std::vector<std::string>{"00:1A:2B:00:00:02=10.77.1.21:80,00:1A:2B:00:00:03="
                                                               "10.77.1.22:80 user1 73519046 0 0 15000"});
}

TEST(FactorySettings, NoBoxTickedOnlyResets)
{
    Fixture f;
    f.AddCamera(0, "Cam-A1", "");
    f.AddCamera(1, "Cam-B1", "");
    f.answers->Set(f.Mac(0), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
    FactoryChoice choice;
    choice.model = false;
    choice.video = false;
    f.Answer(choice);
    f.Run();

    // Camera 0 answers the first read, so camera 1 is never asked.
    EXPECT_EQ(f.Requests(CGICMD_GETVIDEOINPUT).size(), 1u);
    EXPECT_TRUE(f.Requests(CGICMD_SETVIDEOINPUT).empty());
    EXPECT_TRUE(f.Requests(CGICMD_SETPARAMETER).empty());
    EXPECT_EQ(f.Calls("LoadDefault"), std::vector<std::string>{"00:1A:2B:00:00:01=10.77.1.20:80,00:1A:2B:00:00:02="
                                                               "10.77.1.21:80 user1 73519046 0 0 15000"});
    // No reset answer is delivered here, so both rows stay at Processing.
    EXPECT_EQ(f.Status(0), "Processing");
    EXPECT_EQ(f.Status(1), "Processing");
}

TEST(FactorySettings, CancelOrNoFormatSendsNothingAndGivesTheRowsTheirTextsBack)
{
    // Both variants end before any write: Cancel through the dialog's result, the other through
    // the default format 2, which selects neither NTSC nor PAL.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "no format");
        Fixture f;
        f.AddCamera(0, "Cam-A1", "Login");
        f.AddCamera(1, "Cam-B1", "");
        f.answers->Set(f.Mac(0), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
        FactoryChoice choice;
        choice.code = cancel ? wxID_CANCEL : wxID_OK;
        const auto seen = f.Answer(choice);
        // Made after Answer but before Run, so it captures the command's own lines; it ends with
        // each loop pass, before the next fixture starts.
        LogCapture log;
        f.Run();
        wxLog::FlushActive();

        // While the dialog was open the row showed Processing; afterwards its earlier "Login" is
        // back, and camera 1 has its empty text back.
        EXPECT_EQ(seen->statuses[f.Mac(0)], "Processing");
        EXPECT_EQ(f.Status(0), "Login");
        EXPECT_EQ(f.Status(1), "");
        EXPECT_TRUE(f.Requests(CGICMD_SETVIDEOINPUT).empty());
        EXPECT_TRUE(f.Requests(CGICMD_SETPARAMETER).empty());
        EXPECT_TRUE(f.Calls("LoadDefault").empty());
        const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const auto& line) {
            // The text must match the program's message character for character; only the
            // no-format run logs it.
            return line.first == wxLOG_Message && line.second == "Unknwon video type";
        });
        EXPECT_EQ(logged, !cancel);
    }
}

TEST(FactorySettings, WithoutAnAnsweringCameraTheVideoStepFailsEveryRowAndTheResetFollows)
{
    Fixture f;
    f.AddCamera(0, "Lobby-X1", "");
    f.AddCamera(1, "Gate-B2", "");
    // Camera 0 is unscripted (-1), and camera 1 answers 200 with a body that is no video-input
    // document, so no document is found and both are asked.
    f.answers->Set(f.Mac(1), CGICMD_GETVIDEOINPUT, 200, "not a document");
    FactoryChoice choice;
    choice.model = false;
    choice.format = 0;
    const auto seen = f.Answer(choice);
    f.Run();

    // Both asked; the model text is the last one's.
    EXPECT_EQ(f.Requests(CGICMD_GETVIDEOINPUT).size(), 2u);
    // The offered model comes from the last camera asked, "Gate-B2" cut at the dash, even though
    // it supplied no document.
    EXPECT_EQ(seen->offeredModel, "Gate");
    // Without a document no row went to Processing: both kept their empty texts while the dialog
    // was open.
    EXPECT_EQ(seen->statuses[f.Mac(0)], "");
    EXPECT_EQ(seen->statuses[f.Mac(1)], "");
    EXPECT_TRUE(f.Requests(CGICMD_SETVIDEOINPUT).empty());
    EXPECT_EQ(f.Status(0), "Video Format Fail");
    EXPECT_EQ(f.Status(1), "Video Format Fail");
    EXPECT_EQ(f.Calls("LoadDefault").size(), 1u);
}

TEST(FactorySettings, WithoutThePasswordTheRowsFailOneBoxNamesWhereItIsLookedForAndNothingIsSent)
{
    Fixture f;
    // Declared after the fixture, it removes the password the fixture set; it ends first, and the
    // fixture's guard ends after it.
    SecretGuard none(nullptr);
    f.AddCamera(0, "Cam-A1", "Login");
    f.AddCamera(1, "Cam-B1", "Login", false);
    f.AddCamera(2, "Cam-C1", "Login", true, true);
    f.Run();
    // The box comes through the prompter, so events are pumped until one text has been recorded.
    ASSERT_TRUE(nktest::RunUntil([&f] { return !f.h.prompter->Texts().empty(); }));

    const auto texts = f.h.prompter->Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The one box names both places where the password is looked for: the environment variable and
    // the secrets file.
    EXPECT_NE(texts[0].Find(SecretVariable(SecretName::FactoryPassword)), wxNOT_FOUND) << texts[0];
    EXPECT_NE(texts[0].Find(kSecretsFileName), wxNOT_FOUND) << texts[0];
    EXPECT_TRUE(f.h.prompter->Dialogs().empty());
    EXPECT_TRUE(f.Calls("SendHttpReq").empty());
    EXPECT_TRUE(f.Calls("LoadDefault").empty());
    // The rows the command was meant for; not the unchecked or locked one.
    EXPECT_EQ(f.Status(0), "Fail");
    EXPECT_EQ(f.Status(1), "Login");
    EXPECT_EQ(f.Status(2), "Login");

    // Refused again: the row fails again, the box was shown once.
    f.frame->Grid()->SetCellValue(0, ColumnIndexByKey(ColumnKeyStatus()), "Login");
    // The row was set back to "Login" just above, so this second refusal can be seen writing
    // "Fail" again.
    f.Run();
    // Gives a second box time to arrive; the count staying at one shows it was not shown again.
    nktest::RunFor(200);
    EXPECT_EQ(f.Status(0), "Fail");
    EXPECT_EQ(f.h.prompter->Texts().size(), 1u);
    EXPECT_TRUE(f.Calls("SendHttpReq").empty());
}

// ---- a command waiting on the same rows --------------------------------------------

// Factory Settings is the latest command on its rows once it goes ahead:
// the verdict of its reset (or of the missing password) stays, whatever an
// earlier command's wait reports later.
TEST(FactorySettings, AnEarlierRebootsAnswerWritesNothingOverTheFactoryVerdict)
{
    // Both variants start with a reboot whose driver report is held, then run Factory Settings
    // with nothing ticked, so the reset, or the missing password, alone decides the row.
    for (const bool withPassword : {true, false}) {
        SCOPED_TRACE(withPassword ? "reset refused by the camera" : "no factory password");
        Fixture f;
        // Engaged only without a password, so the guard lives for this loop pass alone.
        std::optional<SecretGuard> none;
        if (!withPassword)
            none.emplace(nullptr);
        f.AddCamera(0, "Cam-A1", "Login");
        // The reboot's driver holds its report until the factory verdict is in.
        const std::shared_ptr<nktest::Latch> hold = f.RebootHeld();
        ASSERT_EQ(f.Status(0), "Processing");

        FactoryChoice choice;
        choice.model = false;
        choice.video = false;
        f.Answer(choice);
        f.Run();
        if (withPassword) {
            ASSERT_EQ(f.Calls("LoadDefault").size(), 1u);
            // Delivers the camera's refusal (500) of the reset directly, as the controller's event
            // would.
            f.frame->Events().OnFactoryResetFinish(ToUtf8(f.Mac(0)), 500, "");
        }
        ASSERT_TRUE(nktest::RunUntil([&f] { return f.Status(0) == "Fail"; })) << f.Status(0);

        // Lets the held reboot report now, after the factory verdict.
        hold->Open();
        // Once every driver thread has finished, the reboot's report has been posted; the wait is
        // stretched by TimeoutScale.
        ASSERT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        const auto ran = std::make_shared<bool>(false);
        // Steps run in posting order, so once this one has run, the reboot's posted step has run
        // too, and the STATUS below is final.
        ASSERT_TRUE(WxUiPoster().Post([ran] { *ran = true; }));
        ASSERT_TRUE(nktest::RunUntil([ran] { return *ran; }));
        EXPECT_EQ(f.Status(0), "Fail");
    }
}

// Once it goes ahead, Factory Settings holds its rows for every write, not
// only for the reset: an earlier reboot's answer that comes while the video
// format or the model is being written to the camera changes nothing in
// the row.
TEST(FactorySettings, AnEarlierRebootsAnswerDuringAWriteChangesNothing)
{
    // One pass with only the video box ticked and one with only the model box; write is the
    // command the hook waits for.
    for (const int write : {CGICMD_SETVIDEOINPUT, CGICMD_SETPARAMETER}) {
        SCOPED_TRACE(write == CGICMD_SETVIDEOINPUT ? "video format" : "model");
        Fixture f;
        f.AddCamera(0, "Cam-A1", "Login");
        // Camera 0 supplies the document, so the run reaches the write.
        f.answers->Set(f.Mac(0), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
        const std::shared_ptr<nktest::Latch> hold = f.RebootHeld();
        ASSERT_EQ(f.Status(0), "Processing");

        // The reboot answers while the write waits for the camera; the row
        // is read once the window has handled that answer.
        MainFrame* frame = f.frame;
        const wxString mac = f.Mac(0);
        // Starts as "<not read>", so a hook that never ran the read shows up as a mismatch.
        auto during = std::make_shared<wxString>("<not read>");
        // Runs on the write's request thread and opens the latch only once; the IsOpen check keeps
        // a later request of the same command from doing it again.
        f.answers->during = [write, hold, frame, mac, during](const std::string&, int command) {
            if (command != write || hold->IsOpen())
                return;
            hold->Open();
            // When the driver threads have finished, the reboot's report has been posted; if they
            // do not finish, the read is skipped and the check below fails.
            if (!nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()))
                return;
            auto read = std::make_shared<nktest::Latch>();
            // The read is posted behind the reboot's step, so it sees the row after the window
            // handled the reboot's answer.
            WxUiPoster().Post([frame, mac, during, read] {
                *during = CellOf(*frame, mac, "STATUS");
                read->Open();
            });
            // Blocking here works only because the window waits for the camera on a helper thread;
            // on the UI thread the posted read could never run.
            read->Wait();
        };
        FactoryChoice choice;
        // The ticked box decides which of the two writes takes place.
        choice.video = write == CGICMD_SETVIDEOINPUT;
        choice.model = write == CGICMD_SETPARAMETER;
        choice.format = 1;
        f.Answer(choice);
        f.Run();
        EXPECT_TRUE(hold->IsOpen());
        EXPECT_EQ(*during, "Processing");
    }
}

// ---- the password ---------------------------------------------------------------

std::string ReadWhole(const std::string& path)
{
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FactorySettings, TheFactoryPasswordReachesNoLogSettingsFileOrExport)
{
    // The viewer receives the program's debug log lines, which are searched for the password
    // below.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    // Made before the fixture, so it also captures what the window logs while it is torn down.
    LogCapture log;
    const std::string settingsFile = ToUtf8(NetkestraConfigPath().FullPath("netkestra.cfg"));
    std::string csv;
    {
        // The fixture lives in this block, so the window is gone before any file or log is read.
        Fixture f;
        f.AddCamera(0, "Cam-A1", "");
        f.AddCamera(1, "Cam-B1", "");
        f.answers->Set(f.Mac(0), CGICMD_GETVIDEOINPUT, 200, kVideoInput);
        f.answers->Set(f.Mac(1), CGICMD_SETPARAMETER, 404);
        FactoryChoice choice;
        choice.format = 1;
        f.Answer(choice);
        // The first run writes PAL and the model, and camera 1's model write fails.
        f.Run();
        // The second run stops at the missing format and logs it.
        f.Answer(FactoryChoice());
        f.Run();
        ASSERT_FALSE(f.Calls("LoadDefault").empty());
        // The password did travel with the requests.
        ASSERT_NE(f.Calls("LoadDefault")[0].find(kFixturePassword), std::string::npos);
        // The reset's answers come back as well.
        f.frame->Events().OnFactoryResetFinish(ToUtf8(f.Mac(0)), 200, "<statusCode>1</statusCode>");
        f.frame->Events().OnFactoryResetFinish(ToUtf8(f.Mac(1)), 401, "");
        nktest::RunFor(100);

        // Writes the settings file that is searched for the password below.
        f.frame->SaveSettings();
        // Only MakeText is used. The first text holds the columns as shown; the second is made
        // after every column is shown, so columns hidden in the table are exported as well.
        CsvWriter writer(wxString::FromUTF8(settingsFile + ".csv"), *f.frame->Grid());
        csv = writer.MakeText();
        for (int col = 0; col < f.frame->Grid()->GetNumberCols(); ++col)
            f.frame->Grid()->ShowCol(col);
        csv += writer.MakeText();
        f.h.Destroy();
    }
    wxLog::FlushActive();
    // The viewer checks below rely on this marker arriving after everything logged before it.
    const std::string marker = "factory settings: end of the run";
    ASSERT_TRUE(nktest::LogMarkerArrives(viewer, marker));

    ASSERT_TRUE(std::filesystem::exists(settingsFile));
    EXPECT_EQ(ReadWhole(settingsFile).find(kFixturePassword), std::string::npos);
    // Shows the export held the rows at all, so a missing password does not just mean an empty
    // export.
    ASSERT_NE(csv.find("Cam-A1"), std::string::npos);
    EXPECT_EQ(csv.find(kFixturePassword), std::string::npos);
    for (const auto& line : viewer.Texts())
        EXPECT_EQ(line.text.find(kFixturePassword), std::string::npos) << line.text;
    // Shows that lines were captured, so the loop below checks something.
    ASSERT_FALSE(log.lines.empty());
    for (const auto& line : log.lines)
        EXPECT_EQ(line.second.Find(kFixturePassword), wxNOT_FOUND) << line.second;
    // The settings file is removed only when every ASSERT above passed.
    std::filesystem::remove(settingsFile);
}

}  // namespace

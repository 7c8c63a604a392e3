// The end-to-end runner: the program's own main window, with the program's
// services, inside a lab's application namespace, driven as a user drives it
// (menu commands, check boxes, dialogs answered).
//
// What differs from the program:
//   - dialogs and message boxes go to a scripted prompter (prompter());
//   - the browser is a recording launcher (browser());
//   - time: one second of the window's countdowns and of the drivers' waits
//     lasts `ms_per_second` ms (60/120/300-s waits take seconds). The search
//     wait keeps real time, as the broadcast manager does: a scaled wait
//     would list before the manager's sockets are up.
// Stored settings (short discovery and command time-outs) and the secrets
// file are written before the window is made and removed at the end.
// At the end (Finish) every started run is scanned for its secrets
// (tests/e2e/support/secret_scan.h): the debug log, which must not be
// empty, standard error, the message boxes' texts, the settings folder (but
// the secrets file), the scenario's folder (but its pictures) and every file
// or folder the window's file questions were answered with; each hit is a
// test failure naming the source, line and form. The secrets are the
// lab's device accounts and secret options, the logins the scripted answers
// typed (AnswerLogin) and the secrets.conf lines. The
// broadcast manager settles some 0.4 s per adapter address before its first
// probe while the listing waits from Refresh on: a lab of several addresses
// needs a longer discovery_s.
//
//   netlab::Lab lab; ... nktest::e2e::Up(lab, &error) ...        // tests/e2e/support/e2e_devices.h
//   nktest::e2e::Runner run(lab, "search-unicast");
//   ASSERT_TRUE(run.Start());                  // window shown, its first search running
//   ASSERT_TRUE(run.WaitForSearch());          // listed
//   run.Stage("listed");                       // test-output/e2e/search-unicast/01-listed.png
//   SCOPED_TRACE(run.Describe());              // the rows, in failure messages
//   run.CheckRow(mac, true);
//   run.prompter().Script("LoginDlg", fill);   // the next login dialog (class name, answer)
//   run.Menu(nk::kIdLogin);
//   ASSERT_TRUE(run.WaitUntil([&] { return run.Cell(mac, ColumnKeyStatus()) == "Fail"; }));
//   // the destructor closes the window and waits for its threads
//
// Make it on the test's thread after the lab is up; that thread is the
// user-interface thread and enters the lab's application namespace for the
// runner's life.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/string.h>

#include "GUI/MainFrame.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/lab_frame.h"
#include "tests/netlab/netlab.h"
#include "tests/support/fake_viewer.h"

namespace nktest::e2e {

// The secrets.conf lines of the fixture: factory password, SDM705 key and
// TKR61VV token, the simulators' own values.
std::map<std::string, std::string> FixtureSecrets();

struct RunnerOptions {
    // Real milliseconds per second of the window's countdowns and the
    // drivers' waits.
    int ms_per_second = 50;
    // Stored settings, in seconds.
    int discovery_s = 3;
    int command_s = 5;
    // secrets.conf lines (name, value); the fixture values by default.
    std::map<std::string, std::string> secrets = FixtureSecrets();
    // A debug viewer of this process's own (mailboxes named after the
    // process) takes every log line of the run: LogTexts() and the secret
    // scan. Off, the scan fails for want of the log.
    bool read_log = true;
    // A second start on the same settings folder: Start keeps a settings
    // file that is already there (writes one only when there is none), and
    // Finish leaves it in place.
    bool keep_settings = false;
    // The window as the program starts with "-f": factory mode from Start
    // to Finish.
    bool factory_mode = false;
    // False: no secrets file at all (Start removes one left from before and
    // writes none; `secrets` is not used).
    bool secrets_file = true;
};

// Calls `sample` before every event the user-interface thread handles, for
// as long as it lives (or until Stop). The window's states each come with an
// event, so a test sees every state a cell goes through, also one that lasts
// only while the test's own thread is busy, for example taking a picture,
// and that a poll between events would miss.
class EventSampler final : public wxEventFilter {
public:
    explicit EventSampler(std::function<void()> sample);
    ~EventSampler() override;
    EventSampler(const EventSampler&) = delete;
    EventSampler& operator=(const EventSampler&) = delete;

    int FilterEvent(wxEvent& event) override;
    void Stop();

private:
    std::function<void()> sample_;
    bool added_ = false;
};

class Runner {
public:
    Runner(const netlab::Lab& lab, const std::string& scenario, RunnerOptions options = RunnerOptions());
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Writes settings and secrets, makes and shows the window; null when the
    // lab's namespace could not be entered.
    MainFrame* Start();
    MainFrame& frame() { return *frame_; }

    // Runs the application's events until `done` (true) or `ms` pass.
    bool WaitUntil(const std::function<bool()>& done, int ms = 15000);
    // Until the running search has listed its rows and the window is idle.
    bool WaitForSearch(int ms = 20000);

    // A menu command, as choosing the item does.
    void Menu(int id);
    // Ticks or clears the row's check box, as a click on it does.
    void CheckRow(const wxString& mac, bool checked);

    // Rows in grid order: every column key and its text.
    std::vector<nktest::DeviceCells> Rows() const;
    // The cell of the row with that MAC (any case); "<no row>" when none.
    wxString Cell(const wxString& mac, const wxString& key) const;
    int RowOf(const wxString& mac) const;
    // The rows as text, one line each (MAC, address, protocol, status), for
    // failure messages.
    std::string Describe() const;

    // Saves the screen as <nn>-<name>.png in the scenario's folder and checks
    // the window's layout.
    void Stage(const std::string& name);
    // The same with `shown` (a dialog a handler is answering, shown for the
    // picture) on top of the window, its layout checked too.
    void Stage(const std::string& name, wxWindow* shown);
    const std::string& folder() const { return folder_; }

    // Every log line so far (read_log only), after the window's threads
    // have written what they were writing.
    std::vector<std::string> LogTexts() const;

    nktest::ScriptedPrompter& prompter();
    nktest::RecordingLauncher& browser() { return *launcher_; }

    // Closes the window and waits (bounded) for its threads and the
    // drivers', then scans the run for its secrets; true when all ended.
    // The destructor calls it.
    bool Finish();

private:
    class ScanPrompter;

    nk::MainFrameServices Services();
    void ScanForSecrets();

    RunnerOptions options_;
    std::string folder_;
    int stage_ = 0;
    std::shared_ptr<ScanPrompter> prompter_;
    std::vector<nksim::Config> devices_;
    std::shared_ptr<nktest::RecordingLauncher> launcher_;
    std::unique_ptr<nktest::FakeViewer> viewer_;
    std::unique_ptr<nktest::LabFrame> labFrame_;
    MainFrame* frame_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace nktest::e2e

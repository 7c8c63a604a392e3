// SIGTERM, SIGINT and SIGHUP on the window's own thread: a signal that
// arrives while a dialog is open cancels the dialog and then closes the
// window as File > Exit does, saving the settings; one that arrives while a
// blocking call waits closes the window only once the call is over. (The
// program itself is signalled in program_end_guinettest.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "GUI/EndSignals.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "tests/GUI/support/frame_harness.h"

using nk::ToUtf8;

namespace {

using nktest::FrameHarness;

// The handlers for the test, the default ones back at its end.
class EndSignalsInstalled {
public:
    EndSignalsInstalled() { ok = nk::InstallEndSignals(); }
    ~EndSignalsInstalled()
    {
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            wxTheApp->SetSignalHandler(signal, SIG_DFL);
    }
    bool ok = false;
};

std::string SettingsFile() { return ToUtf8(NetkestraConfigPath().FullPath("netkestra.cfg")); }

// Waits until the window is gone; the harness lets go of it then.
bool WindowGone(FrameHarness& h)
{
    wxWindow* window = h.frame;
    if (!nktest::RunUntil([window] { return !wxTopLevelWindows.Find(window); }, 5000))
        return false;
    h.frame = nullptr;
    return true;
}

TEST(EndSignals, EachSignalCancelsTheOpenDialogThenClosesTheWindowAndTheSettingsAreSaved)
{
    EndSignalsInstalled installed;
    ASSERT_TRUE(installed.ok);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        FrameHarness h;
        MainFrame* frame = h.Make();
        frame->Show();
        std::filesystem::remove(SettingsFile());

        wxDialog dialog(nullptr, wxID_ANY, "A question");
        // Ends the dialog in any case, so a signal that is never handled
        // fails the test instead of hanging it.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) {
            if (dialog.IsModal())
                dialog.EndModal(wxID_ABORT);
        });
        dialog.CallAfter([&guard, signal] {
            guard.StartOnce(10000);
            std::raise(signal);
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        guard.Stop();
        ASSERT_TRUE(WindowGone(h));
        EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
    }
}

TEST(EndSignals, ASignalDuringABlockingCallClosesTheWindowOnlyAfterTheCall)
{
    EndSignalsInstalled installed;
    ASSERT_TRUE(installed.ok);
    FrameHarness h;
    MainFrame* frame = h.Make();
    frame->Show();
    ASSERT_TRUE(nk::RunBlockingCall([] {
        std::raise(SIGTERM);
        // Time for the window's thread to see the signal meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }));
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
    EXPECT_TRUE(WindowGone(h));
}

}  // namespace

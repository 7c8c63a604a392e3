// The main window with the program's own services inside a lab's
// application namespace. Build the lab (and Up it) on the test's thread,
// which is also the user-interface thread; the X connection, made before,
// keeps working inside. Everything the window starts runs in the lab.
//
//   netlab::Lab lab; ... ASSERT_TRUE(lab.Up(&error)) << error;
//   {
//       nktest::LabFrame lab_frame(lab);
//       ASSERT_TRUE(lab_frame.ok());
//       MainFrame* frame = lab_frame.Make(AppVerInfo().GetTitle());
//       ...
//   }   // window destroyed, threads drained, namespace left
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "GUI/AppVerInfo.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/WxUiPoster.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/netlab/netlab.h"
#include "tests/support/run_kind.h"

namespace nktest {

class LabFrame {
public:
    // The program's exit bound: how long it waits for the window's and the
    // drivers' threads before it leaves.
    static constexpr int kDrainMs = 2000;
    // How long leaving waits for them here: a watchdog of twice the exit
    // bound, times the tree's time-out scale. Threads that heed the stop end
    // within it on a busy machine; in the plain tree, a search left to run
    // its course (six seconds) does not.
    static int DrainMs() { return 2 * kDrainMs * TimeoutScale(); }

    explicit LabFrame(const netlab::Lab& lab) : in_(lab)
    {
        ok_ = in_.ok() && static_cast<bool>(netlab::RequireLabNamespace());
        if (ok_)
            nk::SetUiPoster(std::make_shared<nk::WxUiPoster>());
        wxTheApp->SetExitOnFrameDelete(false);
    }
    ~LabFrame()
    {
        Destroy();
        nk::SetUiPoster(nullptr);
    }
    LabFrame(const LabFrame&) = delete;
    LabFrame& operator=(const LabFrame&) = delete;

    bool ok() const { return ok_; }

    // The window as the program makes it: production services.
    MainFrame* Make(const wxString& title)
    {
        if (!ok_)
            return nullptr;
        frame_ = new MainFrame(title);
        return frame_;
    }

    // The window with the services given (the program's, with stand-ins
    // where a test needs them).
    MainFrame* Make(const wxString& title, nk::MainFrameServices services)
    {
        if (!ok_)
            return nullptr;
        frame_ = new MainFrame(title, std::move(services));
        return frame_;
    }

    // The window made as above with the program's title and shown, as the
    // program starts; null when the namespace could not be entered.
    MainFrame* Show()
    {
        MainFrame* frame = Make(AppVerInfo().GetTitle());
        if (frame)
            frame->Show();
        return frame;
    }

    // Deletes the window, then waits (DrainMs() at most) for every thread it
    // or the drivers started; true when all ended within it.
    bool Destroy()
    {
        if (frame_) {
            delete frame_;
            frame_ = nullptr;
        }
        RunFor(20);
        const bool frames = nk::WaitForFrameThreads(DrainMs());
        const bool drivers = nk::WaitForDriverThreads(DrainMs());
        RunFor(20);
        return frames && drivers;
    }

private:
    netlab::EnterAppNamespace in_;
    bool ok_ = false;
    MainFrame* frame_ = nullptr;
};

// True once the window's search has started (its busy count is up) within
// `ms`.
inline bool SearchStarted(MainFrame& frame, int ms = 10000)
{
    return RunUntil([&frame] { return frame.BusyWorkCount() > 0; }, ms);
}

// True when the window's search has ended within `ms`; then lets the events
// it posted last run, so the grid holds the final rows.
inline bool SearchEnded(MainFrame& frame, int ms)
{
    const bool ended = RunUntil([&frame] { return !frame.Search().IsRunning(); }, ms);
    RunFor(300);
    return ended;
}

}  // namespace nktest

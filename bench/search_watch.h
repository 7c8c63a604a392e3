// Runs the application's event loop, as the program does, while the main
// window searches, until the search is over and no information thread is
// left (or a guard deadline passed); meanwhile a timer notes when the table
// last grew and the longest gap between its own ticks.
#pragma once

#include <algorithm>
#include <chrono>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"

namespace nkbench {

class SearchWatch : public wxTimer {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int tickMs = 20;
        // A search that runs longer than this is a hang: the loop ends with
        // the figures not `ended`.
        int guardMs = 600000;
        // How long the loop goes on after the search is over, for what the
        // threads posted last.
        int settleMs = 0;
        // The search is over only once the window's busy state ended too.
        bool awaitIdle = false;
    };

    struct Figures {
        int rows = 0;
        Clock::time_point lastRow;
        Clock::time_point searchOver;
        Clock::duration longestGap{};
        bool ended = false;
    };

    SearchWatch(MainFrame& frame, Clock::time_point start, const Settings& settings)
        : frame_(frame), settings_(settings), deadline_(start + std::chrono::milliseconds(settings.guardMs)),
          lastTick_(start)
    {
        figures_.lastRow = start;
    }

    Figures Run()
    {
        wxGUIEventLoop loop;
        loop_ = &loop;
        Start(settings_.tickMs);
        loop.Run();
        Stop();
        loop_ = nullptr;
        return figures_;
    }

    void Notify() override
    {
        const auto now = Clock::now();
        figures_.longestGap = std::max(figures_.longestGap, now - lastTick_);
        lastTick_ = now;
        const int rows = frame_.Grid()->GetNumberRows();
        if (rows != figures_.rows) {
            figures_.rows = rows;
            figures_.lastRow = now;
        }
        if (!over_ && !frame_.Search().IsRunning() && (!settings_.awaitIdle || frame_.BusyWorkCount() == 0) &&
            nk::LiveFrameThreads() == 0) {
            over_ = true;
            figures_.searchOver = now;
        }
        figures_.ended = over_ && now >= figures_.searchOver + std::chrono::milliseconds(settings_.settleMs);
        if ((figures_.ended || now >= deadline_) && loop_)
            loop_->Exit();
    }

private:
    MainFrame& frame_;
    Settings settings_;
    Clock::time_point deadline_;
    Clock::time_point lastTick_;
    Figures figures_;
    bool over_ = false;
    wxGUIEventLoop* loop_ = nullptr;
};

}  // namespace nkbench

// The window side of a device search without a window: it notes what the
// search asks of it, and keeps the step the search schedules until the test
// runs it.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "GUI/DeviceSearch.h"

namespace nktest {

class FakeSearchWindow : public nk::SearchWindow {
public:
    int BusyWorkCount() const override { return busy; }
    void BeginBusyWork() override { ++busy; }
    void EndBusyWork() override { --busy; }
    void UpdateToolbarState() override {}
    void UpdateMenuState() override {}
    bool StartDiscovery(int) override
    {
        ++discoveries;
        return true;
    }
    void SetSearchStatus(const std::string& text) override { status = text; }
    void AddSearchStatusDot() override { status += "."; }
    void OpenSearchWaitDialog(int) override { dialogOpen = true; }
    void CloseSearchWaitDialog() override { dialogOpen = false; }
    bool RowsHeld() const override { return held; }
    void ScheduleStep(std::function<void()> step) override { scheduled = std::move(step); }
    // Runs the scheduled step; false when none waits.
    bool RunScheduled()
    {
        std::function<void()> step = std::move(scheduled);
        scheduled = nullptr;
        if (step)
            step();
        return bool(step);
    }

    std::function<void()> scheduled;
    int busy = 0;
    int discoveries = 0;
    std::string status;
    bool dialogOpen = false;
    // Rows stand still (the window would be asking the user something).
    bool held = false;
};

}  // namespace nktest

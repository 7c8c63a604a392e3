// What the main window's device search asks of the window: the busy work
// that keeps Refresh off, the commands' states, the controller's search, the
// status line's search field, the busy dialog of the wait and the timer
// that runs the listing's later steps. Seen by the window's own files only.
#pragma once

#include <functional>

#include <wx/timer.h>

#include "GUI/DeviceSearch.h"
#include "GUI/MainFrame.h"

class BusyWaitingDialog;

class MainFrame::SearchSide : public nk::SearchWindow {
public:
    explicit SearchSide(MainFrame& frame) : frame_(frame) {}

    int BusyWorkCount() const override { return frame_.BusyWorkCount(); }
    void BeginBusyWork() override { frame_.BeginBusyWork(); }
    void EndBusyWork() override { frame_.EndBusyWork(); }
    void UpdateToolbarState() override { frame_.UpdateToolbarState(); }
    void UpdateMenuState() override { frame_.UpdateMenuState(); }
    bool StartDiscovery(int timeoutMs) override;
    void SetSearchStatus(const std::string& text) override;
    void AddSearchStatusDot() override;
    // Shown before the window is: a child of it, found among its children.
    void OpenSearchWaitDialog(int timeoutMs) override;
    void CloseSearchWaitDialog() override;
    bool RowsHeld() const override { return frame_.RowsHeld(); }
    // A one-shot timer: its turn comes in a later pass of the event loop
    // than the posted work that asks for it. While rows are held the step
    // waits, and its turn comes once they are not.
    void ScheduleStep(std::function<void()> step) override;
    // Rows are no longer held: a step that waited gets its turn.
    void ResumeStep();
    bool StepWaiting() const { return stepTimer_.step && !stepTimer_.IsRunning(); }

private:
    // Runs the scheduled step when it fires, unless the window is going or
    // holds its rows.
    class StepTimer : public wxTimer {
    public:
        explicit StepTimer(const MainFrame& frame) : frame_(frame) {}
        void Notify() override;

        std::function<void()> step;

    private:
        const MainFrame& frame_;
    };

    MainFrame& frame_;
    BusyWaitingDialog* busyDialog = nullptr;
    StepTimer stepTimer_{frame_};
};

// The wait window shown while a device search runs: a caption and a text, a
// meter that fills in a fixed number of steps, and a worker thread that paces
// the steps. Every tenth step appends "." to the text and the title.
//
// The worker touches no window: it hands each change to the user-interface
// thread (CallAfter) and never waits for that thread. It sleeps on a
// condition variable, so Cancel and the destructor stop it at once; the
// destructor joins it. Ending the dialog (after the last step, or by Cancel)
// ends its modal loop when it runs modally, otherwise hides it; ending a
// dialog that is already ended or hidden does nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <wx/dialog.h>
#include <wx/stattext.h>

#include "GUI/components/LinearMeter.h"

class BusyWaitingDialog : public wxDialog {
public:
    // `steps` below 1 counts as 1; `durationMs` is the whole wait, of which
    // 500 ms are kept in hand. The worker starts at once.
    BusyWaitingDialog(wxWindow* parent, const wxString& text, int steps, int durationMs);
    ~BusyWaitingDialog() override;

    // Stops the worker and ends the dialog with result -1.
    void Cancel();

    // Milliseconds between two steps: the budget shared among the steps, but
    // 100 when the budget is 1000 or less.
    int GetStepPeriod() const { return periodMs_; }
    LinearMeter* GetMeter() const { return meter; }
    wxString GetText() const { return text_; }

    static int StepPeriod(int budgetMs, int steps);

private:
    void Run();
    // On the user-interface thread: one step's window changes.
    void ShowStep(int count);
    void EndBusy(int result);

    int steps;
    int budgetMs;
    std::thread worker;
    wxStaticText* label = nullptr;
    LinearMeter* meter = nullptr;
    int counter = 0;  // the worker's own
    std::atomic<bool> stopRequested{false};

    int periodMs_ = 100;
    wxString text_;  // the label's text, on the user-interface thread
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
};

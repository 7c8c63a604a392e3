// The main window's side of the device search (see GUI/DeviceSearch.h): the
// busy work that keeps Refresh off, the status line's search field, the busy
// dialog of the wait, the listing's later steps, and the handlers that hand
// the search its work.
#include <utility>

#include <wx/statusbr.h>

#include "GUI/GridRowView.h"
#include "GUI/MainFrame.h"
#include "GUI/MainFrameSearchSide.h"
#include "GUI/RefusalNotice.h"
#include "GUI/components/BusyWaitingDialog.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"

using namespace nk;

// ---------------------------------------------------------------------------
// Busy work

void MainFrame::BeginBusyWork()
{
    if (busyWork_++ == 0)
        SetBusyUI();
}

void MainFrame::EndBusyWork()
{
    if (busyWork_ <= 0)
        return;
    if (--busyWork_ == 0)
        SetIdleUI();
}

// ---------------------------------------------------------------------------
// What the search asks of the window

bool MainFrame::SearchSide::StartDiscovery(int timeoutMs)
{
    // What the last search's record completion said in the status line
    // holds for that search only.
    ClearStatusNotice(*frame_.GetStatusBar());
    return frame_.ctrler && frame_.ctrler->StartFindDevice(timeoutMs) == 0;
}

void MainFrame::SearchSide::SetSearchStatus(const std::string& text)
{
    frame_.GetStatusBar()->SetStatusText(wxString::FromUTF8(text), 1);
}

void MainFrame::SearchSide::AddSearchStatusDot()
{
    wxStatusBar* statusBar = frame_.GetStatusBar();
    statusBar->SetStatusText(statusBar->GetStatusText(1) + ".", 1);
}

void MainFrame::SearchSide::OpenSearchWaitDialog(int timeoutMs)
{
    if (busyDialog)
        return;
    busyDialog = new BusyWaitingDialog(&frame_, StatusBarTexts[1], 100, timeoutMs);
    busyDialog->Show();
}

void MainFrame::SearchSide::CloseSearchWaitDialog()
{
    if (!busyDialog)
        return;
    busyDialog->Cancel();
    delete busyDialog;
    busyDialog = nullptr;
}

void MainFrame::SearchSide::ScheduleStep(std::function<void()> step)
{
    stepTimer_.step = std::move(step);
    stepTimer_.StartOnce(1);
}

void MainFrame::SearchSide::StepTimer::Notify()
{
    // The step may schedule the next one: it is taken out first.
    std::function<void()> next = std::move(step);
    step = nullptr;
    // The destructor kills the token before anything else goes.
    if (next && frame_.token_)
        next();
}

// ---------------------------------------------------------------------------
// Handlers

void MainFrame::OnFindDevice(wxCommandEvent&) { search_->OnFindDevice(options_.discoveryTimeoutMs); }

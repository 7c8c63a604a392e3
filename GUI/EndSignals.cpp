#include "GUI/EndSignals.h"

#include <csignal>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/OpenModals.h"
#include "core/DebugLog.h"

namespace nk {

namespace {

// How often a waiting end looks again whether the program is back in its
// main event loop.
constexpr int kEndRetryMs = 100;

// The dialogs and message boxes being shown modally (every ShowModal, native
// message boxes included, passes the hooks), with the count the watch keeps
// them in. Made once and never deleted: the toolkit keeps the hook until the
// process ends. User-interface thread
// only, like everything here.
ModalDialogWatch* gModalDialogs = nullptr;
wxTimer* gRetry = nullptr;
bool gEndWaiting = false;

void OnEndSignal(int signal)
{
    NK_LOG("OnEndSignal", "[3]signal %d: the program ends as File > Exit does", signal);
    RequestProgramEnd();
}

// Closing the window while a nested loop runs would delete it under the
// code that opened that loop; the end waits until the main loop runs again.
bool InMainLoopOnly()
{
    if (gModalDialogs && !gModalDialogs->Shown().empty())
        return false;
    if (InBlockingCall())
        return false;
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    return !wxTheApp || active == nullptr || active == wxTheApp->GetMainLoop();
}

MainFrame* MainWindow()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* frame = dynamic_cast<MainFrame*>(window);
        if (frame && !frame->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(frame))
            return frame;
    }
    return nullptr;
}

void EndNowOrLater()
{
    if (!gEndWaiting)
        return;
    if (!InMainLoopOnly()) {
        if (!gRetry) {
            gRetry = new wxTimer();
            gRetry->Bind(wxEVT_TIMER, [](wxTimerEvent&) { EndNowOrLater(); });
        }
        gRetry->StartOnce(kEndRetryMs);
        return;
    }
    gEndWaiting = false;
    if (MainFrame* frame = MainWindow()) {
        wxCommandEvent exit(wxEVT_MENU, kIdExit);
        exit.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(exit);
    } else if (wxTheApp) {
        wxTheApp->ExitMainLoop();
    }
}

}  // namespace

bool InstallEndSignals()
{
    wxASSERT_MSG(wxIsMainThread(), "not on the user-interface thread");
    if (!wxTheApp)
        return false;
    if (!gModalDialogs)
        gModalDialogs = new ModalDialogWatch(*new OpenModals(nullptr));
    bool installed = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        installed = wxTheApp->SetSignalHandler(signal, &OnEndSignal) && installed;
    return installed;
}

void RequestProgramEnd()
{
    wxASSERT_MSG(wxIsMainThread(), "not on the user-interface thread");
    if (gEndWaiting)
        return;
    gEndWaiting = true;
    // The program's own dialogs end as cancelled; the code that opened each
    // one goes on from there. A message box stays until the user closes it.
    if (gModalDialogs) {
        for (wxDialog* dialog : gModalDialogs->Shown()) {
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
        }
    }
    EndNowOrLater();
}

}  // namespace nk

/*
 * Runs the main window's worker threads in one CountedThreads group, so they can be counted and
 * waited on. RunBlockingCall is built on that group: it starts the call on a counted thread, then
 * keeps handling non-input events until the thread sets a shared flag. gBlockingCalls tracks these
 * waits for InBlockingCall.
 */
#include "GUI/FrameThreads.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "core/CountedThreads.h"
#include "core/DebugLog.h"

namespace nk {
namespace {

// Never destroyed (see CountedThreads).
CountedThreads& FrameGroup()
{
    static CountedThreads* const group = new CountedThreads;
    return *group;
}

// User-interface thread only.
int gBlockingCalls = 0;

}  // namespace

bool StartFrameThread(std::function<void()> body)
{
    return FrameGroup().Start(
        std::move(body),
        [](const char* what) {
            if (what)
                NK_LOG("StartFrameThread", "[1]thread ended by an exception: %s", what);
            else
                NK_LOG("StartFrameThread", "[1]thread ended by an exception");
        },
        [](const char* what) { NK_LOG("StartFrameThread", "[1]no thread: %s", what); });
}

std::size_t LiveFrameThreads() { return FrameGroup().Live(); }

bool WaitForFrameThreads(std::int32_t timeoutMs) { return FrameGroup().WaitForNone(timeoutMs); }

bool RunBlockingCall(std::function<void()> call)
{
    wxASSERT_MSG(wxIsMainThread(), "not on the user-interface thread");
    // Owned jointly by this frame and the thread's body, which sets it when the call returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Both are in force before the thread starts and last until return, including the early false
    // return.
    wxWindowDisabler disabler;
    wxBusyCursor busy;
    if (!StartFrameThread([call = std::move(call), done] {
            call();
            done->store(true);
        }))
        return false;
    struct Counted {
        Counted() { ++gBlockingCalls; }
        ~Counted() { --gBlockingCalls; }
    } counted;
    while (!done->load()) {
        // User input stays queued while timers, painting and posted events run. Without an active
        // loop, a temporary loop is made for each yield.
        const long allowed = wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT;
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            loop->YieldFor(allowed);
        } else if (wxTheApp && wxTheApp->GetTraits()) {
            std::unique_ptr<wxEventLoopBase> own(wxTheApp->GetTraits()->CreateEventLoop());
            if (own)
                own->YieldFor(allowed);
        }
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        // Polls every 5 ms instead of blocking, so events keep being handled.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool InBlockingCall() { return gBlockingCalls > 0; }

}  // namespace nk

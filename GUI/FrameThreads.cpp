#include "GUI/FrameThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include "core/DebugLog.h"

namespace nk {
namespace {

struct LiveThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

// Never destroyed: a detached thread that ends while the process exits (the
// program waits for them within a bound only) still finds it.
LiveThreads& Live()
{
    static LiveThreads* const live = new LiveThreads;
    return *live;
}

// User-interface thread only.
int gBlockingCalls = 0;

}  // namespace

bool StartFrameThread(std::function<void()> body)
{
    {
        LiveThreads& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        ++live.count;
    }
    auto leave = [] {
        LiveThreads& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        --live.count;
        live.ended.notify_all();
    };
    try {
        std::thread([body = std::move(body), leave]() mutable {
            try {
                body();
            } catch (const std::exception& e) {
                NK_LOG("StartFrameThread", "[1]thread ended by an exception: %s", e.what());
            } catch (...) {
                NK_LOG("StartFrameThread", "[1]thread ended by an exception");
            }
            body = nullptr;
            leave();
        }).detach();
    } catch (const std::system_error& e) {
        NK_LOG("StartFrameThread", "[1]no thread: %s", e.what());
        leave();
        return false;
    }
    return true;
}

std::size_t LiveFrameThreads()
{
    LiveThreads& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.count;
}

bool WaitForFrameThreads(std::int32_t timeoutMs)
{
    LiveThreads& live = Live();
    std::unique_lock<std::mutex> lock(live.mutex);
    return live.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                               [&] { return live.count == 0; });
}

bool RunBlockingCall(std::function<void()> call)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool InBlockingCall() { return gBlockingCalls > 0; }

}  // namespace nk

/*
 * Keeps the process-wide UI poster behind a mutex and builds the message-only window on it.
 * CZTMsgWnd takes the poster installed when it is constructed into a shared CZTMsgChannel.
 * PostMessage goes through that channel, which wraps each message in a task that holds a reference
 * to the channel, so a queued task keeps the channel alive after the window is gone. The window's
 * destructor sets closed_, which both Post and every queued task check.
 */
#include "core/ZTMsgWnd.h"

#include "core/DebugLog.h"

#include <mutex>

using nk::CZTMsgChannel;
using nk::GetUiPoster;
using nk::HINSTANCE;
using nk::HWND;
using nk::IUiPoster;
using nk::LPARAM;
using nk::UINT;
using nk::WNDPROC;
using nk::WPARAM;

namespace {

std::mutex g_posterMutex;
std::shared_ptr<IUiPoster> g_poster;

}  // namespace

namespace nk {

// Set and Get can run on different threads. Get hands out its own shared_ptr, so a poster replaced
// meanwhile stays alive for that caller.
void SetUiPoster(std::shared_ptr<IUiPoster> poster)
{
    std::lock_guard<std::mutex> lock(g_posterMutex);
    g_poster = std::move(poster);
}

std::shared_ptr<IUiPoster> GetUiPoster()
{
    std::lock_guard<std::mutex> lock(g_posterMutex);
    return g_poster;
}

int CZTMsgChannel::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (closed_)
        return 0;
    // This works only because the constructor below creates the channel with make_shared.
    HWND self = shared_from_this();
    const bool queued = poster_->Post([self, message, wParam, lParam] {
        // Delivery and destruction both happen on the user-interface thread:
        // a window destroyed meanwhile gets nothing.
        if (!self->closed_)
            self->proc_(self, message, wParam, lParam);
    });
    return queued ? 1 : 0;
}

}  // namespace nk

CZTMsgWnd::CZTMsgWnd(WNDPROC proc, HINSTANCE /*instance*/, const char* className)
    : className_(className ? className : "")
{
    std::shared_ptr<IUiPoster> poster = GetUiPoster();
    if (!proc || !poster) {
        NK_LOG("CZTMsgWnd::CZTMsgWnd", "[3]Create message only window fail");
        return;
    }
    hWnd_ = std::make_shared<CZTMsgChannel>(proc, std::move(poster));
}

CZTMsgWnd::~CZTMsgWnd()
{
    if (hWnd_)
        hWnd_->Close();
}

int CZTMsgWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return hWnd_ ? hWnd_->Post(message, wParam, lParam) : 0;
}

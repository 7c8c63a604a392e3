#include "core/ZTMsgWnd.h"

#include "core/DebugLog.h"

#include <mutex>

namespace {

std::mutex g_posterMutex;
std::shared_ptr<IUiPoster> g_poster;

}  // namespace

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
    if (m_closed)
        return 0;
    HWND self = shared_from_this();
    const bool queued = m_poster->Post([self, message, wParam, lParam] {
        // Delivery and destruction both happen on the user-interface thread:
        // a window destroyed meanwhile gets nothing.
        if (!self->m_closed)
            self->m_proc(self, message, wParam, lParam);
    });
    return queued ? 1 : 0;
}

CZTMsgWnd::CZTMsgWnd(WNDPROC proc, HINSTANCE /*instance*/, const char* className)
    : m_className(className ? className : "")
{
    std::shared_ptr<IUiPoster> poster = GetUiPoster();
    if (!proc || !poster) {
        DebugPrintf("%s(#%d) [3]Create message only window fail", "CZTMsgWnd::CZTMsgWnd", __LINE__);
        return;
    }
    m_hWnd = std::make_shared<CZTMsgChannel>(proc, std::move(poster));
}

CZTMsgWnd::~CZTMsgWnd()
{
    if (m_hWnd)
        m_hWnd->Close();
}

int CZTMsgWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hWnd ? m_hWnd->Post(message, wParam, lParam) : 0;
}

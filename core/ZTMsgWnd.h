// Message-only window: worker threads post (message, wParam, lParam) triples
// that the owner's window procedure handles on the user-interface thread, in
// posting order. Underneath, the installed IUiPoster carries the messages.
//
// The window handle is a shared channel: a message queued before the window
// was destroyed is dropped when its turn comes, and posting through a handle
// of a destroyed window returns 0, so a late message never reaches an owner
// that is gone.
#pragma once

#include "core/UiPoster.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace nk {

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HINSTANCE = void*;

}  // namespace nk

constexpr nk::UINT WM_APP = 0x8000;

namespace nk {

class CZTMsgChannel;
using HWND = std::shared_ptr<CZTMsgChannel>;
using WNDPROC = LRESULT (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CZTMsgChannel : public std::enable_shared_from_this<CZTMsgChannel> {
public:
    CZTMsgChannel(WNDPROC proc, std::shared_ptr<IUiPoster> poster) : proc_(proc), poster_(std::move(poster)) {}

    // Non-zero when the message was queued; 0 once the window is destroyed or
    // when the poster cannot queue it. Callable from any thread.
    int Post(UINT message, WPARAM wParam, LPARAM lParam);

    // Called by the window's destructor on the user-interface thread.
    void Close() { closed_ = true; }

private:
    WNDPROC proc_;
    std::shared_ptr<IUiPoster> poster_;
    std::atomic<bool> closed_{false};
};

}  // namespace nk

class CZTMsgWnd {
public:
    // Creates the window on the poster installed now. Without one (or without
    // a procedure) the handle stays null, the failure is logged, and every
    // PostMessage returns 0. The instance handle has no meaning on this
    // platform and is ignored.
    CZTMsgWnd(nk::WNDPROC proc, nk::HINSTANCE instance, const char* className);
    ~CZTMsgWnd();
    CZTMsgWnd(const CZTMsgWnd&) = delete;
    CZTMsgWnd& operator=(const CZTMsgWnd&) = delete;

    // Non-zero when queued; 0 without a window. Callable from any thread.
    int PostMessage(nk::UINT message, nk::WPARAM wParam, nk::LPARAM lParam);
    nk::HWND GetHwnd() const { return hWnd_; }

private:
    nk::HWND hWnd_;
    std::string className_;
};

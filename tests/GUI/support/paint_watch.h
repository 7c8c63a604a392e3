// What a window's paints covered: a test waits until a paint covered a part
// of the window (a written cell) instead of pumping for a while. The watch
// may outlive its window.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/region.h>
#include <wx/window.h>

#include "tests/GUI/support/pump.h"

namespace nktest {

class PaintWatch {
public:
    explicit PaintWatch(wxWindow* window) : window_(window)
    {
        window_->Bind(wxEVT_PAINT, &PaintWatch::OnPaint, this);
        window_->Bind(wxEVT_DESTROY, &PaintWatch::OnDestroy, this);
    }
    ~PaintWatch()
    {
        if (!window_)
            return;
        window_->Unbind(wxEVT_DESTROY, &PaintWatch::OnDestroy, this);
        window_->Unbind(wxEVT_PAINT, &PaintWatch::OnPaint, this);
    }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // Forgets what was painted so far.
    void Clear() { painted_.Clear(); }
    // Whether paints since the last Clear covered `rect` (window client
    // coordinates) whole, waiting for them under the watchdog.
    bool WaitFor(const wxRect& rect)
    {
        return RunUntil([&] { return painted_.Contains(rect) == wxInRegion; });
    }

private:
    void OnPaint(wxPaintEvent& event)
    {
        painted_.Union(window_->GetUpdateRegion());
        event.Skip();
    }
    void OnDestroy(wxWindowDestroyEvent& event)
    {
        if (event.GetEventObject() == window_)
            window_ = nullptr;
        event.Skip();
    }

    wxWindow* window_;
    wxRegion painted_;
};

}  // namespace nktest

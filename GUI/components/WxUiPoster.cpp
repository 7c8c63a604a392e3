#include "GUI/components/WxUiPoster.h"

#include <wx/app.h>

namespace nk {

bool WxUiPoster::Post(std::function<void()> task)
{
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app)
        return false;
    // CallAfter queues an event (thread-safe); the app's pending events run in order.
    app->CallAfter(std::move(task));
    return true;
}

}  // namespace nk

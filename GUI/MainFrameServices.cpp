/*
 * Builds the services the program runs with. The prompter shows real modal dialogs and message
 * boxes and passes file and folder choice to the current FilePicker. The clock reads the system
 * time and sleeps in steps that a stop can cut short.
 */
#include "GUI/MainFrameServices.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include "GUI/components/FilePicker.h"

namespace nk {

// Blocks until the dialog closes and returns its ShowModal code, such as wxID_OK.
int Prompter::RunDialog(wxDialog& dialog) { return dialog.ShowModal(); }

void Prompter::ShowText(const wxString& text)
{
    // wxMessageBox takes its message as plain text; nothing is formatted.
    wxMessageBox(text, Caption(), wxOK | wxCENTRE, nullptr);
}

wxString Prompter::PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style)
{
    return FilePicker::Current().PickFile(parent, message, wildcard, style);
}

wxString Prompter::PickFolder(wxWindow* parent, const wxString& message)
{
    return FilePicker::Current().PickFolder(parent, message);
}

FrameClock SystemFrameClock()
{
    FrameClock clock;
    clock.nowUtc = [] { return std::time(nullptr); };
    // True once ms has passed, false as soon as stop is seen; a stop already set returns false
    // without sleeping. For ms 120 it sleeps 50, 50, then 20 ms.
    clock.sleep = [](std::int32_t ms, const std::atomic<bool>& stop) {
        // Short steps, so a stop is seen within 50 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return true;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
        }
        return false;
    };
    clock.tickMs = 1000;
    return clock;
}

MainFrameServices ProductionServices()
{
    MainFrameServices services;
    services.prompter = std::make_shared<Prompter>();
    // The same launcher goes to the controller maker, so the window and the controller share one.
    services.browser = std::make_shared<XdgOpenLauncher>();
    services.makeCtrler = ProductionCtrlerMaker(services.browser);
    services.poster = GetUiPoster();
    services.clock = SystemFrameClock();
    return services;
}

}  // namespace nk

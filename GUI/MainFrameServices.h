// Everything the main window reaches outside itself, given at construction:
// the program passes ProductionServices(), tests pass scripted and recording
// stand-ins.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "operations/CtrlerFacade.h"
#include "GUI/components/UserNotifier.h"
#include "access/BrowserLauncher.h"
#include "core/UiPoster.h"
#include "drivers/HttpCtrl.h"

class wxDialog;
class wxWindow;

namespace nk {

class FilePicker;

// How the window asks the user: message boxes (UserNotifier), files and
// folders (a picker; null keeps the program's current one) and the modal
// dialogs of the commands, which a test answers without showing them.
class Prompter : public UserNotifier {
public:
    // The dialog's result code; the program shows it modally.
    virtual int RunDialog(wxDialog& dialog);
    // Shows `text` as it stands in a box like ShowMessage's (for texts that
    // are no entry of the message table).
    virtual void ShowText(const wxString& text);
    // Asks for a file or a folder through the picker in use (see
    // FilePicker::PickFile and PickFolder).
    virtual wxString PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style);
    virtual wxString PickFolder(wxWindow* parent, const wxString& message);
    virtual FilePicker* Picker() { return nullptr; }
};

// Time as the window's countdowns and waits see it.
struct FrameClock {
    // Seconds since 1970, UTC.
    std::function<std::time_t()> nowUtc;
    // Sleeps `ms` unless `stop` is set meanwhile; false when stopped.
    std::function<bool(std::int32_t ms, const std::atomic<bool>& stop)> sleep;
    // Interval of the countdown timer.
    int tickMs = 1000;
};
FrameClock SystemFrameClock();

struct MainFrameServices {
    std::shared_ptr<Prompter> prompter;
    // Given only an address built by MakeBrowserAddress.
    std::shared_ptr<IBrowserLauncher> browser;
    // Called once, at the end of construction, with the window as the sink.
    CtrlerMaker makeCtrler;
    // Drivers of the dispatchers; empty: the program's drivers.
    HttpCtrl::DriverFactory drivers;
    // Where the window's threads post their steps.
    std::shared_ptr<IUiPoster> poster;
    FrameClock clock;
};

// The program's services: message boxes and dialogs shown, the desktop's
// browser through xdg-open, the real controller and drivers, the installed
// user-interface poster (see SetUiPoster), the system clock.
MainFrameServices ProductionServices();

}  // namespace nk

// SIGTERM, SIGINT and SIGHUP end the program the way File > Exit does: the
// main window closes and saves the settings, the application's exit waits for
// the threads within its bound, and the exit status is 0.
#pragma once

namespace nk {

// Installs the three handlers on the application object (they run later, on
// the user-interface thread, from its event loop) and starts counting the
// dialogs and message boxes shown modally. False when a handler could not be
// installed. User-interface thread.
bool InstallEndSignals();

// What each of those signals does. The program's modal dialogs are
// cancelled; once no dialog or message box is open (a message box waits for
// the user) and no nested event loop or blocking call runs, the main window
// is sent File > Exit. Without a main window the main loop ends. A request
// while one waits changes nothing. User-interface thread.
void RequestProgramEnd();

}  // namespace nk

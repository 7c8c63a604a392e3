// Pumping the application's events from a test until a condition holds.
#pragma once

#include <chrono>
#include <thread>

#include <wx/app.h>

namespace nktest {

// Runs the application's events until `done` or the guard time; the last
// answer of `done`.
template <class Done>
bool RunUntil(Done done, int guardMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

}  // namespace nktest

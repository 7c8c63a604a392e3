// Pumping the application's events from a test until a condition holds.
#pragma once

#include <chrono>
#include <thread>

#include <wx/app.h>

#include "tests/support/run_kind.h"

namespace nktest {

// Runs the application's events for about 2 ms.
inline void RunOnce()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Runs the application's events until `done` or the guard time (a watchdog,
// times the tree's time-out scale); the last answer of `done`.
template <class Done>
bool RunUntil(Done done, int guardMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(guardMs));
    while (!done() && std::chrono::steady_clock::now() < deadline)
        RunOnce();
    return done();
}

// Runs the application's events for `ms`, however busy the machine: for
// letting what was posted run, never as the wait for an outcome.
inline void RunFor(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
        RunOnce();
}

}  // namespace nktest

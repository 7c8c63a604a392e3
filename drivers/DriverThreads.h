// Every detached thread of the drivers and the dispatcher starts here: the
// dispatcher's workers, progress pollers and reboot countdowns. The count of
// live threads lets tests and the program's exit wait until all have ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nk {

// Runs `body` on a new detached thread. An exception that leaves the body is
// logged and ends the thread. What the body holds is released before the
// thread leaves the count. False when no thread could be started (logged;
// the body never runs).
bool StartDriverThread(std::function<void()> body);

// Threads started by StartDriverThread that have not ended yet.
std::size_t LiveDriverThreads();

// Waits until no such thread is live, at most `timeoutMs`; true when none is.
bool WaitForDriverThreads(std::int32_t timeoutMs);

}  // namespace nk

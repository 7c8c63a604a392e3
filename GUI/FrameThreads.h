// Threads the main window starts (the search wait, device information) and
// the helper thread of a blocking call. They are counted, so the program's
// exit can wait for them within a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nk {

// Runs `body` on a new detached, counted thread. An exception leaving the
// body is logged. False when no thread could be started (the body never
// runs).
bool StartFrameThread(std::function<void()> body);
std::size_t LiveFrameThreads();
// Waits until no counted thread is live, at most `timeoutMs`; true when none
// is.
bool WaitForFrameThreads(std::int32_t timeoutMs);

// Runs `call` on a counted helper thread and returns when it has ended.
// Meanwhile the user-interface thread keeps handling posted work, timers and
// painting, but every window is disabled and the busy cursor shows, so the
// user can start nothing and no row goes away; callers find their row again
// (by MAC) afterwards. User-interface thread only. False when no thread
// could be started (the call did not run).
bool RunBlockingCall(std::function<void()> call);
// True while RunBlockingCall waits (user-interface thread).
bool InBlockingCall();

}  // namespace nk

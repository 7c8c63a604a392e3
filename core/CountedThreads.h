// A group of detached threads, counted, so the program's exit and tests can
// wait until the group's threads have ended. Make a group once and never
// destroy it: a detached thread that ends while the process exits still
// finds its count.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nk {

class CountedThreads {
public:
    // Told the text of an exception that left a body (null for one that is
    // no standard exception), or why no thread could be started.
    using Report = void (*)(const char* what);

    // Runs `body` on a new detached thread of the group. An exception that
    // leaves the body goes to `escaped` and ends the thread; what the body
    // holds is released before the thread leaves the count. False when no
    // thread could be started (`notStarted` is told; the body never runs).
    bool Start(std::function<void()> body, Report escaped, Report notStarted);
    // Threads of the group that have not ended yet.
    std::size_t Live();
    // Waits until no thread of the group is live, at most `timeoutMs`; true
    // when none is.
    bool WaitForNone(std::int32_t timeoutMs);

private:
    void Leave();

    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t count_ = 0;
};

}  // namespace nk

/*
 * Aborts the process if the object still exists after the scaled bound. A thread waits on wake_
 * until returned_ is set, and the destructor sets it and joins the thread. Before the abort, the
 * message naming what_ and the scaled seconds is flushed to stderr so it reaches the log.
 */
#include "tests/support/hang_watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tests/support/run_kind.h"

namespace nktest {

HangWatchdog::HangWatchdog(std::string what, std::chrono::seconds bound) : what_(std::move(what))
{
    const std::chrono::seconds scaled = Scaled(bound);
    thread_ = std::thread([this, scaled] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, scaled, [this] { return returned_; }))
            return;
        std::fprintf(stderr, "hang watchdog: %s (still running after %lld s)\n", what_.c_str(),
                     static_cast<long long>(scaled.count()));
        std::fflush(stderr);
        std::abort();
    });
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace nktest

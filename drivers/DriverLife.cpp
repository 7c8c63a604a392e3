/*
 * Backs the life block with a stop flag guarded by a mutex, whose condition variable wakes every
 * sleeper when stop() sets it. The real source is one process-wide steady-clock object that sleeps
 * by waiting on that flag.
 */
#include "drivers/DriverLife.h"

#include <algorithm>
#include <chrono>

namespace nk {

namespace {

// Longer waits are cut to this (a day), so the clock arithmetic cannot overflow.
const std::int64_t kLongestWaitMs = 24LL * 60 * 60 * 1000;

class SteadyTimeSource : public TimeSource {
public:
    std::int64_t now_ms() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool sleep_for(std::int64_t ms, const StopToken& stop) override { return stop.wait_for(ms); }
};

}  // namespace

void StopToken::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

bool StopToken::stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

bool StopToken::wait_for(std::int64_t ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A zero or negative `ms` returns the flag's state at once. The predicate keeps a spurious
    // wake-up, or a stop made before the wait, from being read as time passed.
    if (ms > 0)
        changed_.wait_for(lock, std::chrono::milliseconds(std::min(ms, kLongestWaitMs)), [this] { return stopped_; });
    return !stopped_;
}

std::shared_ptr<TimeSource> RealTimeSource()
{
    static const std::shared_ptr<TimeSource> source = std::make_shared<SteadyTimeSource>();
    return source;
}

DriverLife::DriverLife(std::shared_ptr<TimeSource> time) : time_(time ? std::move(time) : RealTimeSource()) {}

}  // namespace nk

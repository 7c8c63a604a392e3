// What a driver's work and its threads hold on to: a stop token and a time
// source, together the driver's life block. The block is shared by the
// driver object and every thread it starts, so a thread never needs the
// driver object itself; stopping the block ends their waits at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nk {

// A flag that is set once and that sleepers wait on.
class StopToken {
public:
    void stop();
    bool stopped() const;
    // Waits until the token is stopped or `ms` (at most a day) have passed;
    // true when the whole time passed without a stop.
    bool wait_for(std::int64_t ms) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

// Where drivers take the time from and how they wait. The real one reads the
// steady clock and sleeps; tests put a virtual one in its place.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds of a monotonic clock.
    virtual std::int64_t now_ms() = 0;
    // Waits `ms`, or less when `stop` is stopped first; true when the whole
    // time passed without a stop.
    virtual bool sleep_for(std::int64_t ms, const StopToken& stop) = 0;
};

// The steady clock; sleeps wake when their token is stopped. One shared
// object for the whole process.
std::shared_ptr<TimeSource> RealTimeSource();

class DriverLife {
public:
    // No source: the real one.
    explicit DriverLife(std::shared_ptr<TimeSource> time = nullptr);

    void stop() { stop_.stop(); }
    bool stopped() const { return stop_.stopped(); }
    std::int64_t now_ms() const { return time_->now_ms(); }
    // Waits `ms` on the time source; false, at once or as soon as it
    // happens, when the life block is stopped.
    bool sleep_for(std::int64_t ms) const { return time_->sleep_for(ms, stop_); }
    const std::shared_ptr<TimeSource>& time() const { return time_; }

private:
    std::shared_ptr<TimeSource> time_;
    StopToken stop_;
};

}  // namespace nk

// A virtual clock for driver tests: sleeps return at once, move the clock on
// by their length and are recorded, so a countdown of minutes runs in no time
// and a test can check what it waited.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "drivers/DriverLife.h"

namespace nktest {

class FakeTimeSource : public nk::TimeSource {
public:
    explicit FakeTimeSource(std::int64_t startMs = 0) : now_(startMs) {}

    std::int64_t now_ms() override;
    // Stopped: false at once, nothing recorded. Otherwise records `ms`, moves
    // the clock on by it and returns true.
    bool sleep_for(std::int64_t ms, const nk::StopToken& stop) override;

    // Moves the clock on without a sleep.
    void Advance(std::int64_t ms);
    // Every sleep so far, in the order they were asked for.
    std::vector<std::int64_t> Sleeps() const;

private:
    mutable std::mutex mutex_;
    std::int64_t now_;
    std::vector<std::int64_t> sleeps_;
};

}  // namespace nktest

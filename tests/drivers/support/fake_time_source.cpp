/*
 * Drives a virtual clock under one mutex: sleeps never block, but they log their length and push
 * the clock forward, while Advance moves it without logging.
 */
#include "tests/drivers/support/fake_time_source.h"

namespace nktest {

std::int64_t FakeTimeSource::now_ms()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

bool FakeTimeSource::sleep_for(std::int64_t ms, const nk::StopToken& stop)
{
    // Checked before the lock is taken, so a stopped sleep leaves both the clock and the log
    // untouched.
    if (stop.stopped())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(ms);
    now_ += ms;
    return true;
}

void FakeTimeSource::Advance(std::int64_t ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += ms;
}

std::vector<std::int64_t> FakeTimeSource::Sleeps() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

}  // namespace nktest

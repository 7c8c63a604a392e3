/*
 * Open sets the flag and wakes every waiter under the mutex, and Wait tests the same flag as its
 * predicate, so an Open that comes before the Wait still counts.
 */
#include "tests/drivers/support/latch.h"

#include "tests/support/run_kind.h"

namespace nktest {

void Latch::Open()
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

bool Latch::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool Latch::Wait(std::chrono::milliseconds guard) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, nktest::Scaled(guard), [this] { return open_; });
}

}  // namespace nktest

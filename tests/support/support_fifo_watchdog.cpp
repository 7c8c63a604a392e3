/*
 * Watches an operation that uses a FIFO. If Finish is not called within the scaled bound, the
 * watch thread marks an overrun. Then, every 50 ms until Finish, it opens the FIFO for writing
 * without blocking and closes it again. finished_ and overran_ are shared under mutex_ with the
 * condition variable. Finish returns true only when no overrun happened, and the destructor calls
 * it so the thread is always joined.
 */
#include "tests/support/fifo_watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/run_kind.h"

namespace nktest {

FifoWatchdog::FifoWatchdog(std::string fifo, std::chrono::seconds bound)
    : fifo_(std::move(fifo)), bound_(bound), thread_(&FifoWatchdog::Watch, this)
{
}

FifoWatchdog::~FifoWatchdog() { Finish(); }

bool FifoWatchdog::Finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return !overran_;
}

void FifoWatchdog::Watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, nktest::Scaled(bound_), [this] { return finished_; }))
        return;
    overran_ = true;
    while (!finished_) {
        // The lock is dropped around open so Finish is never held up by it.
        lock.unlock();
        // Succeeds only while a reader has the FIFO open (or is opening it).
        const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished_; });
    }
}

}  // namespace nktest

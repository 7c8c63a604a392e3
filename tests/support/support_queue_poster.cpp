/*
 * Gives tests a UI poster whose tasks run only when the test pumps them. Post appends under mutex_
 * and wakes queued_, and RunOne pops one task and runs it unlocked. PumpUntil runs everything
 * pending, then waits for new tasks, and repeats until the predicate holds or the scaled deadline
 * passes. ScopedQueuePoster installs one as the UI poster for its lifetime and clears it
 * afterwards.
 */
#include "tests/support/queue_poster.h"

#include "tests/support/run_kind.h"

using nk::SetUiPoster;

namespace nktest {

bool QueuePoster::Post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_all();
    return true;
}

bool QueuePoster::RunOne()
{
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();  // outside the lock: a task may post again
    return true;
}

std::size_t QueuePoster::RunPending()
{
    std::size_t ran = 0;
    // Tasks posted by a running task are run too, because the loop goes on until the queue is
    // empty.
    while (RunOne())
        ++ran;
    return ran;
}

bool QueuePoster::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(timeout);
    for (;;) {
        RunPending();
        if (done())
            return true;
        std::unique_lock<std::mutex> lock(mutex_);
        // On timeout the predicate is checked once more, so a condition met by the last batch
        // still counts.
        if (!queued_.wait_until(lock, deadline, [this] { return !tasks_.empty(); }))
            return done();
    }
}

ScopedQueuePoster::ScopedQueuePoster() : poster_(std::make_shared<QueuePoster>()) { SetUiPoster(poster_); }

ScopedQueuePoster::~ScopedQueuePoster() { SetUiPoster(nullptr); }

}  // namespace nktest

// A user-interface poster for tests: tasks wait in a queue until the test's
// own thread pumps them, one at a time, in posting order.
#pragma once

#include "core/UiPoster.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace nktest {

class QueuePoster : public nk::IUiPoster {
public:
    bool Post(std::function<void()> task) override;

    // Runs queued tasks until the queue is empty, including those queued
    // meanwhile. Returns how many ran.
    std::size_t RunPending();

    // Runs tasks as they come until `done()` holds or `timeout` (times the
    // tree's time-out scale, nktest::Scaled) passes.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    bool RunOne();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
};

// Installs a fresh QueuePoster for its lifetime, then removes it.
class ScopedQueuePoster {
public:
    ScopedQueuePoster();
    ~ScopedQueuePoster();
    ScopedQueuePoster(const ScopedQueuePoster&) = delete;
    ScopedQueuePoster& operator=(const ScopedQueuePoster&) = delete;

    QueuePoster& operator*() const { return *poster_; }
    QueuePoster* operator->() const { return poster_.get(); }

private:
    std::shared_ptr<QueuePoster> poster_;
};

}  // namespace nktest

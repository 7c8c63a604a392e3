/*
 * Runs bodies on detached threads while a mutex-guarded counter tracks the live ones; Start raises
 * it, each thread's Leave lowers it and wakes WaitForNone.
 */
#include "core/CountedThreads.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace nk {

bool CountedThreads::Start(std::function<void()> body, Report escaped, Report notStarted)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count rises before the thread exists, so a wait begun right after Start cannot see
        // zero too early.
        ++count_;
    }
    try {
        std::thread([this, body = std::move(body), escaped]() mutable {
            try {
                body();
            } catch (const std::exception& e) {
                escaped(e.what());
            } catch (...) {
                escaped(nullptr);
            }
            // Dropping the body frees its captures before the count falls.
            body = nullptr;
            Leave();
        }).detach();
        return true;
    } catch (const std::exception& e) {
        Leave();
        notStarted(e.what());
        return false;
    }
}

std::size_t CountedThreads::Live()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool CountedThreads::WaitForNone(std::int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(std::max<std::int32_t>(timeoutMs, 0)),
                           [this] { return count_ == 0; });
}

void CountedThreads::Leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    --count_;
    ended_.notify_all();
}

}  // namespace nk

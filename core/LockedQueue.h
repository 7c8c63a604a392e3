// A first-in first-out queue shared between threads; every operation takes
// the queue's one lock. A consumer either polls (TryPop, Pop) or waits for
// an entry (WaitPop); Wake ends such a wait early once the consumer's stop
// flag is set.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace nk {

template <class T>
class LockedQueue {
public:
    // Appends `item` and wakes one waiting WaitPop.
    void Push(T item)
    {
        PushAnd(std::move(item), [] {});
    }

    // Appends `item` and runs `announce` in one step under the lock, so no
    // consumer sees the entry before the announcement is made.
    template <class Announce>
    void PushAnd(T item, const Announce& announce)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
            announce();
        }
        arrived_.notify_one();
    }

    // The front entry, taken out; a default-constructed entry when empty.
    T Pop()
    {
        T item{};
        TryPop(item);
        return item;
    }

    // False when empty; otherwise moves the front entry into `item`.
    bool TryPop(T& item)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return TakeFront(item);
    }

    // Waits at most `timeout` for an entry; returns early, false, once
    // `stop` is set and Wake was called (an entry already queued is still
    // taken).
    bool WaitPop(T& item, std::chrono::milliseconds timeout, const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, timeout, [&] { return stop || !items_.empty(); });
        return TakeFront(item);
    }

    // Wakes every WaitPop so it sees its stop flag.
    void Wake()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }  // a waiter is either waiting or will see the flag
        arrived_.notify_all();
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

    std::size_t Size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    // Called with the lock held.
    bool TakeFront(T& item)
    {
        if (items_.empty())
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<T> items_;
};

}  // namespace nk

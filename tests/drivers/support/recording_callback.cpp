/*
 * Reports live in a State held by a shared pointer. Each lambda that Callback hands out copies
 * that pointer, appends its report under the mutex and wakes waiters. Reports, Count and WaitFor
 * take the same mutex, so driver threads and the test thread can use the record at the same time.
 */
#include "tests/drivers/support/recording_callback.h"

#include <condition_variable>
#include <mutex>

#include "tests/support/run_kind.h"

namespace nktest {

struct RecordingCallback::State {
    std::shared_ptr<nk::TimeSource> clock;
    std::function<void(const Report&)> hook;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Report> reports;
};

RecordingCallback::RecordingCallback(std::shared_ptr<nk::TimeSource> clock) : state_(std::make_shared<State>())
{
    state_->clock = std::move(clock);
}

HttpCtrlCallback RecordingCallback::Callback() const
{
    // Captured by value, so the record outlives this object for as long as any copy of the
    // callback exists.
    std::shared_ptr<State> state = state_;
    return [state](std::string key, std::string result) {
        Report report{std::move(key), std::move(result), std::this_thread::get_id(),
                      state->clock ? state->clock->now_ms() : 0};
        {
            // Woken under the lock: once a waiter has seen the report, this
            // thread touches nothing the waiter owns.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->reports.push_back(report);
            state->changed.notify_all();
        }
        // Called after the lock is released, so a hook that calls Reports or Count does not
        // deadlock on the non-recursive mutex.
        if (state->hook)
            state->hook(report);
    };
}

// Written without the lock while reporting threads read it unguarded, which is why it must be set
// before the callback is handed out.
void RecordingCallback::OnReport(std::function<void(const Report&)> hook) { state_->hook = std::move(hook); }

std::vector<RecordingCallback::Report> RecordingCallback::Reports() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->reports;
}

std::vector<std::string> RecordingCallback::Results() const
{
    std::vector<std::string> results;
    for (const Report& r : Reports())
        results.push_back(r.result);
    return results;
}

std::size_t RecordingCallback::Count() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->reports.size();
}

bool RecordingCallback::WaitFor(std::size_t count, std::chrono::milliseconds guard) const
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, nktest::Scaled(guard), [&] { return state_->reports.size() >= count; });
}

}  // namespace nktest

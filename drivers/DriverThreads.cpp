#include "drivers/DriverThreads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/DebugLog.h"

namespace nk {

namespace {

struct LiveThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

// Never destroyed: a thread that ends while the process exits still finds it.
LiveThreads& Live()
{
    static LiveThreads* const live = new LiveThreads;
    return *live;
}

void LeaveCount()
{
    LiveThreads& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    --live.count;
    live.ended.notify_all();
}

}  // namespace

bool StartDriverThread(std::function<void()> body)
{
    {
        LiveThreads& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        ++live.count;
    }
    try {
        std::thread([body = std::move(body)]() mutable {
            try {
                body();
            } catch (const std::exception& e) {
                NK_LOG("StartDriverThread", "[2]driver thread ended by an exception: %s", e.what());
            } catch (...) {
                NK_LOG("StartDriverThread", "[2]driver thread ended by an exception");
            }
            body = nullptr;
            LeaveCount();
        }).detach();
        return true;
    } catch (const std::exception& e) {
        LeaveCount();
        NK_LOG("StartDriverThread", "[2]no thread started: %s", e.what());
        return false;
    }
}

std::size_t LiveDriverThreads()
{
    LiveThreads& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.count;
}

bool WaitForDriverThreads(std::int32_t timeoutMs)
{
    LiveThreads& live = Live();
    std::unique_lock<std::mutex> lock(live.mutex);
    return live.ended.wait_for(lock, std::chrono::milliseconds(std::max<std::int32_t>(timeoutMs, 0)),
                               [&] { return live.count == 0; });
}

}  // namespace nk

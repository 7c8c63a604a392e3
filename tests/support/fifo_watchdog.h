// Keeps a test about FIFOs from hanging: code that should never wait on a
// FIFO runs on the test's own thread while the watchdog waits beside it. If
// the code has not finished within the bound (times the tree's time-out
// scale), the watchdog opens the FIFO's
// write end again and again (a reader blocked in open or read then sees the
// end of the data and returns), and Finish() reports the overrun so the test
// fails instead of blocking for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace nktest {

class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo, std::chrono::seconds bound = std::chrono::seconds(20));
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Stops watching; true when the guarded code finished within the bound.
    bool Finish();

private:
    void Watch();

    const std::string fifo_;
    const std::chrono::seconds bound_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    bool overran_ = false;
    std::thread thread_;
};

}  // namespace nktest

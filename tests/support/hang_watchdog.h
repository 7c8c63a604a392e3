// Keeps a test from hanging on a call that must return soon but cannot be
// moved off the test's thread (a window's destructor): while the object
// lives, a thread beside the test waits for the bound (times the tree's
// time-out scale). If the call has not returned by then, the watchdog names
// it and ends the program, so the test fails at once rather than holding
// its whole ctest time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace nktest {

class HangWatchdog {
public:
    HangWatchdog(std::string what, std::chrono::seconds bound);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    const std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool returned_ = false;
    std::thread thread_;
};

}  // namespace nktest

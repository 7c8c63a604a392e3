// A gate for test threads: opened once, from any thread; every wait is
// bounded by a guard time-out (times the tree's time-out scale), so a test
// that goes wrong fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nktest {

class Latch {
public:
    void Open();
    bool IsOpen() const;
    // True when the latch is open, false when the guard passed first.
    bool Wait(std::chrono::milliseconds guard = std::chrono::seconds(20)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace nktest

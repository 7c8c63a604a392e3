// A driver callback for tests that records every report: its key and
// result, the thread it came on and the time of the clock given (a
// FakeTimeSource for virtual time). Copies of Callback() share the record,
// which lives as long as any of them, so a report that arrives after the
// RecordingCallback is gone is harmless.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/DriverLife.h"
#include "drivers/IHttpCtrl.h"

namespace nktest {

class RecordingCallback {
public:
    struct Report {
        std::string key;
        std::string result;
        std::thread::id thread;
        std::int64_t timeMs = 0;  // the clock's time at the report; 0 without a clock
    };

    explicit RecordingCallback(std::shared_ptr<nk::TimeSource> clock = nullptr);

    // The callback to hand to a dispatcher or a driver.
    HttpCtrlCallback Callback() const;
    // Runs on the reporting thread after each report was recorded (and
    // waiters were woken). Set it before the callback is handed out.
    void OnReport(std::function<void(const Report&)> hook);

    std::vector<Report> Reports() const;
    std::vector<std::string> Results() const;
    std::size_t Count() const;
    // Waits until at least `count` reports arrived, at most `guard` (times
    // the tree's time-out scale).
    bool WaitFor(std::size_t count, std::chrono::milliseconds guard = std::chrono::seconds(20)) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nktest

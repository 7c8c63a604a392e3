// Fakes for the wait after a reboot count: a virtual clock that runs a
// step once it reaches a given time (a device going away or coming back at
// a moment of driver time), and a loopback port that refuses connections
// until it is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/drivers/support/fake_time_source.h"

namespace nktest {

class SwitchingClock : public FakeTimeSource {
public:
    // `step` runs once, on the sleeping thread, at the end of the first sleep
    // that brings the clock to `atMs` or past it. Steps run in the order
    // they were added.
    void At(std::int64_t atMs, std::function<void()> step);
    bool sleep_for(std::int64_t ms, const nk::StopToken& stop) override;

private:
    struct Due {
        std::int64_t atMs;
        std::function<void()> step;
    };
    std::mutex dueMutex_;
    std::vector<Due> due_;
};

// A TCP port on 127.0.0.1 that is bound but refuses connections until
// Open() makes it listen (connections are then accepted by the kernel and
// never read).
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "127.0.0.1:port".
    std::string Address() const;
    void Open();

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace nktest

// Fakes for the wait after a reboot count: a virtual clock that runs a
// step once it reaches a given time (a device going away or coming back at
// a moment of driver time), and a loopback port that refuses connections
// until it is told to answer them, then meets them as a web service, a
// port that resets or closes them, or one that says nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

// How a ReservedPort meets a connection.
enum class PortAnswer {
    Refuse,        // not listening: the connection is refused
    Http,          // reads the request and answers "HTTP/1.1 200 OK", then closes
    Unauthorized,  // reads the request and answers "HTTP/1.1 401 Unauthorized"
    // A forwarder in front of a device that is not up: reads the request and
    // answers 502, 503 or 504.
    BadGateway,
    Unavailable,
    GatewayTimeout,
    NotHttp,  // reads the request and answers a line that is no status line
    Reset,    // accepts and resets at once, nothing read or written
    Close,    // accepts and closes once the request is in, without a word
    Silent,   // accepts and holds the connection, never writing
};

// A TCP port on 127.0.0.1 that is bound but refuses connections until it is
// told another answer (Open: a web service that answers). A thread of its
// own accepts and answers; the answer can change at any time, but once
// listening the port never refuses again.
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
    void Open() { Answer(PortAnswer::Http); }
    void Answer(PortAnswer answer);
    // Connections accepted so far.
    int Met() const { return met_; }

private:
    void Serve();
    void Meet(int fd, PortAnswer answer);

    int fd_ = -1;
    int port_ = 0;
    std::atomic<PortAnswer> answer_{PortAnswer::Refuse};
    std::atomic<bool> ending_{false};
    std::atomic<int> met_{0};
    std::thread server_;
    // Connections held by Silent, closed with the port.
    std::vector<int> held_;
};

}  // namespace nktest

// A flood of discovery replies for the program's window, and the kernel's
// count of what reached the program.
//
// FloodSender listens on the maker's request port inside a lab namespace
// from the start; once armed with a count, it answers the next search of
// the maker's binary protocol that reaches it with that many search
// replies, each with a MAC of its own (02:4E:4C:..., counting up from 0),
// all from the namespace's one address. The replies are built with the
// simulator's wire helpers and go a burst at a time, so a flood lands
// within the search. It can be armed again for the next search.
//
// UdpCounters are the UDP lines of /proc/net/snmp of the calling thread's
// network namespace. The kernel counts a datagram in InDatagrams when a
// program takes it from its socket; one that finds the socket's receive
// buffer full is dropped before the socket and counted in RcvbufErrors
// (and InErrors); one for a port nobody listens on in NoPorts. Datagrams
// still queued when a socket closes are counted nowhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace nktest::e2e {

class FloodSender {
public:
    FloodSender(std::string ns, std::string address);
    ~FloodSender();
    FloodSender(const FloodSender&) = delete;
    FloodSender& operator=(const FloodSender&) = delete;

    // The next search that arrives is answered with `count` replies.
    void Arm(int count);
    // Floods sent to the end so far.
    int floods() const { return floods_; }
    // Replies the last flood handed to the kernel.
    int sent() const { return sent_; }
    // Why the sender could not listen; "" when it does.
    std::string error() const;

    static std::string MacOf(int i);

private:
    static constexpr int kBurst = 100;

    void Run();
    void Fail(const std::string& why);

    std::string ns_;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::atomic<int> armed_{0};
    std::atomic<int> sent_{0};
    std::atomic<int> floods_{0};
    mutable std::mutex mutex_;
    std::string error_;
    std::thread thread_;
};

struct UdpCounters {
    bool ok = false;
    std::int64_t inDatagrams = 0;
    std::int64_t noPorts = 0;
    std::int64_t inErrors = 0;
    std::int64_t rcvbufErrors = 0;
};

// The counters of the calling thread's network namespace; ok false when
// they cannot be read.
UdpCounters ReadUdpCounters();

}  // namespace nktest::e2e

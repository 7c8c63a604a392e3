// Discovery of ValueIP cameras: two fixed binary probes (1296 and 2064
// bytes, each carrying the same "MESSAGE VERSION" text) broadcast to port
// 10000 in two rounds: first probe, 1 s, second probe, 50 ms, and again.
// The probes leave from a temporary sender bound to (adapter address, port
// 0); replies come to port 20000 by unicast or broadcast.
//
// A reply is an 8-byte head and an XML text (up to its first zero byte) that
// holds "MESSAGE VERSION", in one of two forms: child elements ("MacAddress",
// "LocalIp", ...) when the text names "MacAddress", else attributes of "ETH",
// "HTTP" and "DeviceName". A reply without a MAC address (also a text that
// is not well-formed) describes no device and is dropped. Records are
// DeviceInfo texts of version "1.0" (tag -1) holding the reply's address.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nk {

constexpr std::uint16_t kValueIPLocalPort = 20000;
constexpr std::uint16_t kValueIPDevicePort = 10000;

}  // namespace nk

// Sends the probe rounds on a thread of its own, so a search does not hold
// its caller for the 2.1 s of pauses. Each SendSearch queues one sequence of
// both rounds; one queued during a sequence runs after it.
class ValueIPDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit ValueIPDiscoverSocket(Sender send, std::chrono::milliseconds longPause = std::chrono::seconds(1),
                                   std::chrono::milliseconds shortPause = std::chrono::milliseconds(50));
    ~ValueIPDiscoverSocket();  // Stop
    ValueIPDiscoverSocket(const ValueIPDiscoverSocket&) = delete;
    ValueIPDiscoverSocket& operator=(const ValueIPDiscoverSocket&) = delete;

    // 0 at once: the sequence is queued.
    int SendSearch(const std::string& macFilter);

    // Cuts a pause short, drops what is queued and joins the thread: nothing
    // is sent afterwards. Idempotent.
    void Stop();

    static const std::string& FirstProbe();
    static const std::string& SecondProbe();

private:
    void Run();
    bool Pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds length);  // false: stopped

    Sender send_;
    std::chrono::milliseconds longPause_;
    std::chrono::milliseconds shortPause_;
    std::mutex lock_;
    std::condition_variable wake_;
    int queued_ = 0;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is set
};

// Turns replies into records on the parser thread.
class ValueIPParserThread {
public:
    explicit ValueIPParserThread(nk::ResultChannel* results);

    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    nk::ResultChannel* results_;
};

class ValueIPDiscoverProtocol : public IDiscoverProtocolBase {
public:
    ValueIPDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    // Stops the rounds before the socket goes.
    ~ValueIPDiscoverProtocol() override;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    ValueIPParserThread parser_;
    ValueIPDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

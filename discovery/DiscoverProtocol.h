// The parts every discovery protocol is built from: the protocol interface
// the broadcast manager drives, the packet queue between the listen thread
// and the parser, the parser loop, the generic discovery socket, and
// DiscoverEndpoint, which owns one of each with their life cycle.
#pragma once

#include "core/LockedQueue.h"
#include "discovery/UdpAsyncSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// One protocol object per protocol per local adapter address. The requests a
// protocol does not support return 1 and do nothing.
class IDiscoverProtocolBase {
public:
    virtual ~IDiscoverProtocolBase() = default;
    // 0 when the probe was handed to the socket, -1 without an open socket.
    virtual int Search(const std::string& macFilter) = 0;
    virtual int Login(const std::string& /*mac*/, const std::string& /*user*/, const std::string& /*password*/,
                      const std::string& /*target*/)
    {
        return 1;
    }
    virtual int SetConfig(const std::string& /*deviceInfo*/, const std::string& /*user*/,
                          const std::string& /*password*/)
    {
        return 1;
    }
    virtual int SetMac(const std::string& /*mac*/, const std::string& /*newMac*/) { return 1; }
};

namespace nk {

// A received datagram: the sender's dotted IPv4 text and the payload bytes.
struct Packet {
    std::string sender;
    std::string payload;
};

}  // namespace nk

using PacketQueue = nk::LockedQueue<nk::Packet>;

namespace nk {

// Reply parser: (error value, sender text, payload, length). The payload is
// followed by a zero byte, so it may be read as zero-terminated text.
using ReplyParser = std::function<void(int error, const std::string& sender, const char* data, int length)>;

}  // namespace nk

// Parses packets as they come until `stop` is set, then every packet still
// queued, then returns.
template <class Parse>
void ParserLoop(PacketQueue& queue, const std::atomic<bool>& stop, Parse& parse)
{
    nk::Packet packet;
    while (!stop)
        if (queue.WaitPop(packet, std::chrono::milliseconds(30), stop))
            parse(0, packet.sender, packet.payload.c_str(), static_cast<int>(packet.payload.size()));
    while (queue.TryPop(packet))
        parse(0, packet.sender, packet.payload.c_str(), static_cast<int>(packet.payload.size()));
}

namespace nk {

// Runs ParserLoop on its own thread, started once every field is set.
class ParserThread {
public:
    ParserThread(PacketQueue* queue, ReplyParser parse);
    ~ParserThread();  // stops and joins; the loop drains the queue first
    ParserThread(const ParserThread&) = delete;
    ParserThread& operator=(const ParserThread&) = delete;

private:
    PacketQueue* queue_;
    ReplyParser parse_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace nk

// The generic discovery socket: pushes every datagram onto its protocol's
// packet queue and owns its listen thread.
class DiscoverSocket : public UdpAsyncSocket {
public:
    DiscoverSocket(PacketQueue* queue, std::uint16_t port, const std::string& bindAddress,
                   const std::string& ifName = "", bool companion = true);
    ~DiscoverSocket() override;  // StopListen, then joins the listen thread

    // Queues the payload on the listening socket; returns 0.
    int SendTo(const std::string& address, std::uint16_t port, const std::string& payload);

protected:
    void OnReceive(int error, const std::string& sender, const char* data, int length) override;

private:
    PacketQueue* queue_;
    std::thread listen_;
};

namespace nk {

// Socket, packet queue and parser of one protocol object. When the socket
// opens, the parser starts and the constructor pauses 50 ms so both threads
// run before the first probe; when it does not, the socket is destroyed (its
// listen thread ends) and Socket() is null.
//
// Declare it as the protocol's last member: it is then destroyed first, so
// the parser has drained the queue and stopped before the rest of the
// protocol goes.
class DiscoverEndpoint {
public:
    DiscoverEndpoint(std::uint16_t port, const std::string& bindAddress, const std::string& ifName, ReplyParser parse,
                     bool companion = true);
    ~DiscoverEndpoint();  // parser (after draining), socket, queue
    DiscoverEndpoint(const DiscoverEndpoint&) = delete;
    DiscoverEndpoint& operator=(const DiscoverEndpoint&) = delete;

    bool IsOpen() const { return socket_ != nullptr; }
    DiscoverSocket* Socket() const { return socket_.get(); }
    PacketQueue& Queue() { return queue_; }

private:
    PacketQueue queue_;
    std::unique_ptr<DiscoverSocket> socket_;
    std::unique_ptr<ParserThread> parser_;
};

}  // namespace nk

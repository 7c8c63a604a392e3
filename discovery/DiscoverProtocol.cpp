/*
 * Wires the discovery pieces together: the socket's listen thread pushes each datagram onto the
 * packet queue the endpoint owns, and the parser thread pops and parses them. DiscoverEndpoint
 * builds the socket first, starts the parser only when the socket opened, and tears down in
 * reverse order.
 */
#include "discovery/DiscoverProtocol.h"

using nk::DiscoverEndpoint;
using nk::Packet;
using nk::ParserThread;

ParserThread::ParserThread(PacketQueue* queue, ReplyParser parse) : queue_(queue), parse_(std::move(parse))
{
    // thread_ is the last field, so queue_, parse_ and stop_ are all set before the loop first
    // reads them.
    thread_ = std::thread([this] { ParserLoop(*queue_, stop_, parse_); });
}

ParserThread::~ParserThread()
{
    stop_ = true;
    // stop_ is set before Wake, so the loop sees it once woken and goes on to drain the queue
    // before join returns.
    queue_->Wake();
    thread_.join();
}

DiscoverSocket::DiscoverSocket(PacketQueue* queue, std::uint16_t port, const std::string& bindAddress,
                               const std::string& ifName, bool companion)
    : UdpAsyncSocket(port, bindAddress, ifName, companion), queue_(queue)
{
    listen_ = std::thread([this] { Listen(); });
}

DiscoverSocket::~DiscoverSocket()
{
    StopListen();
    // StopListen comes first so Listen can return; joining without it would wait on a loop that is
    // still running.
    listen_.join();
}

int DiscoverSocket::SendTo(const std::string& address, std::uint16_t port, const std::string& payload)
{
    // Send's outcome is not passed on: the result is 0 whatever happens.
    Send(address, port, payload, false);
    return 0;
}

void DiscoverSocket::OnReceive(int /*error*/, const std::string& sender, const char* data, int length)
{
    // The bytes are copied into a std::string, so the parser's later c_str() read has a zero byte
    // after the payload.
    queue_->Push(Packet{sender, std::string(data, static_cast<std::size_t>(length))});
}

DiscoverEndpoint::DiscoverEndpoint(std::uint16_t port, const std::string& bindAddress, const std::string& ifName,
                                   ReplyParser parse, bool companion)
{
    // queue_ is declared before socket_, so the queue exists before the socket can push and is
    // destroyed after it.
    socket_ = std::make_unique<DiscoverSocket>(&queue_, port, bindAddress, ifName, companion);
    if (!socket_->IsOpen()) {
        socket_.reset();
        return;
    }
    parser_ = std::make_unique<ParserThread>(&queue_, std::move(parse));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

DiscoverEndpoint::~DiscoverEndpoint()
{
    // The parser goes first and drains the queue; datagrams that arrive before the socket is
    // destroyed are queued but never parsed.
    parser_.reset();
    socket_.reset();
}

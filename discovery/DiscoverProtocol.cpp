#include "discovery/DiscoverProtocol.h"

ParserThread::ParserThread(PacketQueue* queue, ReplyParser parse) : m_queue(queue), m_parse(std::move(parse))
{
    m_thread = std::thread([this] { ParserLoop(*m_queue, m_stop, m_parse); });
}

ParserThread::~ParserThread()
{
    m_stop = true;
    m_queue->Wake();
    m_thread.join();
}

DiscoverSocket::DiscoverSocket(PacketQueue* queue, std::uint16_t port, const std::string& bindAddress,
                               const std::string& ifName, bool companion)
    : UdpAsyncSocket(port, bindAddress, ifName, companion), m_queue(queue)
{
    m_listen = std::thread([this] { Listen(); });
}

DiscoverSocket::~DiscoverSocket()
{
    StopListen();
    m_listen.join();
}

int DiscoverSocket::SendTo(const std::string& address, std::uint16_t port, const std::string& payload)
{
    Send(address, port, payload, false);
    return 0;
}

void DiscoverSocket::OnReceive(int /*error*/, const std::string& sender, const char* data, int length)
{
    m_queue->Push(Packet{sender, std::string(data, static_cast<std::size_t>(length))});
}

DiscoverEndpoint::DiscoverEndpoint(std::uint16_t port, const std::string& bindAddress, const std::string& ifName,
                                   ReplyParser parse, bool companion)
{
    m_socket = std::make_unique<DiscoverSocket>(&m_queue, port, bindAddress, ifName, companion);
    if (!m_socket->IsOpen()) {
        m_socket.reset();
        return;
    }
    m_parser = std::make_unique<ParserThread>(&m_queue, std::move(parse));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

DiscoverEndpoint::~DiscoverEndpoint()
{
    m_parser.reset();
    m_socket.reset();
}

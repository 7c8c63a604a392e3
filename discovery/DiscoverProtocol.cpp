#include "discovery/DiscoverProtocol.h"

void PacketQueue::Push(Packet packet)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_packets.push_back(std::move(packet));
    }
    m_arrived.notify_one();
}

bool PacketQueue::TryPop(Packet& packet)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_packets.empty())
        return false;
    packet = std::move(m_packets.front());
    m_packets.pop_front();
    return true;
}

bool PacketQueue::WaitPop(Packet& packet, std::chrono::milliseconds timeout, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_arrived.wait_for(lock, timeout, [&] { return stop || !m_packets.empty(); }) || m_packets.empty())
        return false;
    packet = std::move(m_packets.front());
    m_packets.pop_front();
    return true;
}

void PacketQueue::Wake()
{
    { std::lock_guard<std::mutex> lock(m_lock); }  // a waiter is either waiting or will see the flag
    m_arrived.notify_all();
}

void PacketQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_packets.clear();
}

std::size_t PacketQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_packets.size();
}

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

/*
 * Two fakes for tests of the wait after a reboot. SwitchingClock is a FakeTimeSource that keeps a
 * list of timed steps and runs the due ones after each sleep, so a device can vanish or return at
 * a set moment of driver time. ReservedPort binds a loopback port at construction but does not
 * listen, so connections are refused. Answer starts one server thread that accepts connections and
 * meets each with the answer current at that moment; the destructor stops that thread before it
 * closes any socket.
 */
#include "tests/drivers/support/device_back_fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace nktest {

namespace {

// A whole answer with `status` ("200 OK") and no body.
std::string StatusReply(const char* status)
{
    // Content-Length 0 and Connection: close tell the client the answer is complete and that the
    // connection ends there.
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

void SwitchingClock::At(std::int64_t atMs, std::function<void()> step)
{
    std::lock_guard<std::mutex> lock(dueMutex_);
    due_.push_back(Due{atMs, std::move(step)});
}

bool SwitchingClock::sleep_for(std::int64_t ms, const nk::StopToken& stop)
{
    // The base sleep runs first, so the steps see the clock already moved; a step whose time falls
    // inside this sleep runs at its end.
    const bool slept = FakeTimeSource::sleep_for(ms, stop);
    // Due steps are gathered under the lock but run after it is released, so a step can call At
    // without locking dueMutex_ a second time.
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard<std::mutex> lock(dueMutex_);
        const std::int64_t now = now_ms();
        for (auto it = due_.begin(); it != due_.end();) {
            if (it->atMs <= now) {
                steps.push_back(std::move(it->step));
                it = due_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& step : steps)
        step();
    return slept;
}

ReservedPort::ReservedPort()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort()
{
    // Serve checks ending_ at least every 20 ms, so the join returns soon. held_ is filled by that
    // thread, so it is closed only after the join.
    ending_ = true;
    if (server_.joinable())
        server_.join();
    for (int held : held_)
        ::close(held);
    if (fd_ >= 0)
        ::close(fd_);
}

std::string ReservedPort::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void ReservedPort::Answer(PortAnswer answer)
{
    answer_ = answer;
    // Once the thread runs, a later call only changes answer_, which Serve reads for each new
    // connection. Refuse then falls to Meet's default: the request is read and the socket closed
    // with nothing sent, the same as Close.
    if (answer == PortAnswer::Refuse || fd_ < 0 || server_.joinable())
        return;
    ::listen(fd_, 64);
    server_ = std::thread([this] { Serve(); });
}

void ReservedPort::Serve()
{
    while (!ending_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms poll timeout bounds how long a stop request waits.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++met_;
        Meet(fd, answer_);
    }
}

void ReservedPort::Meet(int fd, PortAnswer answer)
{
    if (answer == PortAnswer::Silent) {
        held_.push_back(fd);
        return;
    }
    if (answer == PortAnswer::Reset) {
        // SO_LINGER with a zero timeout makes close send a reset instead of a normal close.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        return;
    }
    // The request's head, or whatever came within a second.
    std::string request;
    char buffer[512];
    // Only the head is read: reading stops at the blank line, after a second with no data, or when
    // the peer closes. Any body is left unread.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, std::size_t(n));
    }
    std::string reply;
    switch (answer) {
    case PortAnswer::Http: reply = StatusReply("200 OK"); break;
    case PortAnswer::Unauthorized: reply = StatusReply("401 Unauthorized"); break;
    case PortAnswer::BadGateway: reply = StatusReply("502 Bad Gateway"); break;
    case PortAnswer::Unavailable: reply = StatusReply("503 Service Unavailable"); break;
    case PortAnswer::GatewayTimeout: reply = StatusReply("504 Gateway Timeout"); break;
    case PortAnswer::NotHttp: reply = "SSH-2.0-OpenSSH_9.2\r\n"; break;
    default: break;
    }
    if (!reply.empty())
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace nktest

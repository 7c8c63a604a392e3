#include "tests/drivers/support/device_back_fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace nktest {

void SwitchingClock::At(std::int64_t atMs, std::function<void()> step)
{
    std::lock_guard<std::mutex> lock(dueMutex_);
    due_.push_back(Due{atMs, std::move(step)});
}

bool SwitchingClock::sleep_for(std::int64_t ms, const nk::StopToken& stop)
{
    const bool slept = FakeTimeSource::sleep_for(ms, stop);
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
    if (fd_ >= 0)
        ::close(fd_);
}

std::string ReservedPort::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void ReservedPort::Open()
{
    if (fd_ >= 0)
        ::listen(fd_, 64);
}

}  // namespace nktest

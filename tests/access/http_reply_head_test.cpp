// The reply head on the raw road (CHttpHelper::recv), cut by the device
// wherever it likes: a one-connection server on loopback writes the reply in
// parts, each only once the helper has read the one before, so every cut
// reaches the helper as its own read. Whatever the cut, the bytes handed on
// are the body and nothing else, and a head that never ends is refused at
// its bound.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/HttpHelper.h"
#include "access/NetworkStartup.h"
#include "access/ProgressStream.h"
#include "tests/access/progress_bytes.h"
#include "tests/support/run_kind.h"

using nk::NetworkStartup;

namespace {

using namespace std::chrono_literals;

// Accepts one connection on 127.0.0.1, reads the request head, then writes
// the parts in order: the first at once, each next one when Release() is
// called, then closes. Every wait is bounded.
class PartsServer {
public:
    explicit PartsServer(std::vector<std::string> parts) : parts_(std::move(parts))
    {
        NetworkStartup();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener";
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PartsServer()
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            released_ = parts_.size();
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/status"; }
    // Lets the next part go; false when every part went already.
    bool Release()
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (released_ >= parts_.size())
            return false;
        ++released_;
        changed_.notify_all();
        return true;
    }

private:
    void Serve()
    {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd r{fd, POLLIN, 0};
            if (::poll(&r, 1, 10000) != 1)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, std::size_t(n));
        }
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            {
                std::unique_lock<std::mutex> lock(lock_);
                if (!changed_.wait_for(lock, nktest::Scaled(10s), [&] { return released_ >= i; }))
                    break;
            }
            if (::send(fd, parts_[i].data(), parts_[i].size(), MSG_NOSIGNAL) != ssize_t(parts_[i].size()))
                break;
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    std::vector<std::string> parts_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t released_ = 0;  // parts after the first that may go
};

struct Received {
    std::string bytes;  // what recv handed on, joined
    bool failed = false;
};

// Requests the stream and reads it to its end, letting the server write its
// next part after each read.
Received ReadAll(PartsServer& server)
{
    Received out;
    CHttpHelper helper(5000);
    if (helper.send_basic_request("GET", server.Url(), server.port(), "admin", "secret", "") != 0) {
        out.failed = true;
        return out;
    }
    for (int reads = 0; reads < 10000; ++reads) {
        std::string chunk;
        const int n = helper.recv(chunk);
        if (n < 0) {
            out.failed = true;
            return out;
        }
        EXPECT_EQ(std::size_t(n), chunk.size());
        out.bytes += chunk;
        if (!server.Release() && n == 0 && helper.eof())
            return out;
    }
    ADD_FAILURE() << "the stream never ended";
    return out;
}

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";

// The last frame of a flashing: 100 %, its XML holding a blank line.
std::string LastFrame()
{
    return nktest::Frame(
        "<?xml version=\"1.0\"?>\r\n\r\n<FWUpgradeStatus><status>1</status>\r\n\r\n"
        "<progress>100</progress></FWUpgradeStatus>");
}

// Each cut of the head and the first frame gives two reads; the body handed
// on is the frame, whole, and it reads as 100 %.
TEST(ReplyHead, CutAtEveryByteOnlyTheBodyIsHandedOn)
{
    const std::string body = LastFrame() + nktest::Frame(nktest::Status(1, 100));
    const std::string reply = kHead + body;
    for (std::size_t cut = 1; cut < kHead.size() + LastFrame().size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        PartsServer server({reply.substr(0, cut), reply.substr(cut)});
        const Received got = ReadAll(server);
        ASSERT_FALSE(got.failed);
        ASSERT_TRUE(got.bytes == body) << got.bytes.size() << " bytes handed on";
        std::vector<std::pair<int, int>> reports;
        nk::ScanProgressStream(nk::ProgressStreamKind::ProgressFrames, got.bytes,
                               [&](std::int32_t status, std::int32_t percent) {
                                   reports.emplace_back(status, percent);
                               });
        EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 100}, {1, 100}}));
    }
}

// Heads written in several pieces: line by line, byte by byte through the
// blank line, the blank line alone.
TEST(ReplyHead, HeadInManyWrites)
{
    const std::string body = LastFrame();
    const std::vector<std::vector<std::string>> cases = {
        {"HTTP/1.1 200 OK\r\n", "Content-Type: application/octet-stream\r\n", "Connection: close\r\n", "\r\n", body},
        {"HTTP/1.1 200 OK", "\r", "\n", "\r", "\n", body},
        {"HTTP/1.1 200 OK\r\n", "\r\n" + body.substr(0, 5), body.substr(5)},
        {"HTTP/1.1 200 OK\r\n\r", "\n" + body},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        PartsServer server(cases[i]);
        const Received got = ReadAll(server);
        ASSERT_FALSE(got.failed);
        EXPECT_TRUE(got.bytes == body) << got.bytes.size() << " bytes handed on";
    }
}

// A head that never ends fails the read at its bound, however it comes;
// one that ends right at the bound is still a head.
TEST(ReplyHead, HeadLongerThanTheBoundFails)
{
    const std::size_t bound = CHttpHelper::kMaxReplyHead;
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const auto filler = [](std::size_t size) { return "X-Filler: " + std::string(size - 12, 'f') + "\r\n"; };

    const std::string endless = status + filler(bound);
    PartsServer endlessServer({endless.substr(0, 1000), endless.substr(1000), "\r\nbody"});
    EXPECT_TRUE(ReadAll(endlessServer).failed);

    const std::string exact = status + filler(bound - status.size() - 2) + "\r\n";
    ASSERT_EQ(exact.size(), bound);
    PartsServer exactServer({exact.substr(0, 40000), exact.substr(40000) + "body"});
    const Received got = ReadAll(exactServer);
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.bytes, "body");
}

}  // namespace

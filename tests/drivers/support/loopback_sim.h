// One simulated device (nksim) for a driver's tests, on its own 127.0.0.x
// address with a port of its own, in the machine's own namespace: no root
// needed, nothing leaves loopback. It starts on first use and lives until
// the test program exits; Reset clears its fault switches and the options a
// test set. Also the reply scripts those tests give it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/NetworkStartup.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/run_kind.h"
#include "tests/support/temp_dir.h"

namespace nktest {

// The lines of a text file, without their line ends; none when it cannot be
// read.
inline std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    std::fclose(f);
    return lines;
}

// The lines of the file at `path` once there are at least `count` of them,
// or when a watchdog (times the tree's time-out scale) has passed: a
// personality writes its line about a request as it handles it, after the
// device noted the request and maybe after the driver moved on.
inline std::vector<std::string> AwaitFileLines(const std::string& path, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(10));
    std::vector<std::string> lines = FileLines(path);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = FileLines(path);
    }
    return lines;
}

// A TCP port that nothing listens on at `address` (in 127.0.0.0/8) at this
// moment, for a simulated device to move to; 0 when none could be had.
inline int FreeLoopbackPort(const std::string& address)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        return 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A reply with `status` and `body`.
inline nksim::Reply Answer(int status, std::string body = "", nksim::Reply::End end = nksim::Reply::End::Keep)
{
    nksim::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.end = end;
    return r;
}

// Answers the next `method` request for `target` with `reply`, once.
inline nksim::Script Once(const std::string& method, const std::string& target, nksim::Reply reply)
{
    nksim::Script s;
    s.method = method;
    s.target = target;
    s.replies = {std::move(reply)};
    return s;
}

// A device named `name` of `personality` on `address` that answers Basic
// authentication for `user` / `password` and lives ten minutes.
inline nksim::Config BasicDevice(const std::string& name, const std::string& personality, const std::string& mac,
                                 const std::string& address, const std::string& user, const std::string& password)
{
    nksim::Config c;
    c.name = name;
    c.personality = personality;
    c.mac = mac;
    c.addresses = {address};
    c.auth = nksim::AuthMode::Basic;
    c.user = user;
    c.password = password;
    c.lifetime_s = 600;
    return c;
}

class LoopbackSim {
public:
    // `config` names the device, its personality and its one address; the
    // port is chosen when it starts.
    explicit LoopbackSim(nksim::Config config) : config_(std::move(config))
    {
        config_.http_port = 0;
        nk::NetworkStartup();
    }
    LoopbackSim(const LoopbackSim&) = delete;
    LoopbackSim& operator=(const LoopbackSim&) = delete;

    netlab::Sim& sim()
    {
        if (sim_)
            return *sim_;
        std::string error;
        sim_ = netlab::StartSim(config_, "", folder_.str(), &error);
        if (!sim_) {
            ADD_FAILURE() << "cannot start " << config_.name << ": " << error;
            std::abort();
        }
        return *sim_;
    }

    int Port() { return sim().http_port(); }
    // "127.0.0.x:port", as a device address reaches a driver.
    std::string Addr() { return config_.addresses.front() + ":" + std::to_string(Port()); }

    bool SetOption(const std::string& key, const std::string& value)
    {
        options_.insert(key);
        return sim().Command("option " + nksim::Escape(key) + " " + nksim::Escape(value));
    }
    void Reset()
    {
        if (!sim_)
            return;
        EXPECT_TRUE(sim_->Clear("all")) << config_.name;
        for (const auto& key : options_)
            EXPECT_TRUE(sim_->Command("option " + nksim::Escape(key))) << key;
        options_.clear();
    }

    std::size_t LogSize() { return sim().Log().size(); }
    // The HTTP requests logged from entry `from` on whose target starts with
    // `prefix`.
    std::vector<netlab::LogEntry> Requests(std::size_t from, const std::string& prefix = "")
    {
        std::vector<netlab::LogEntry> out;
        const auto log = sim().Log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].kind == "http" && log[i].target.rfind(prefix, 0) == 0)
                out.push_back(log[i]);
        return out;
    }
    // Waits until the log holds `count` HTTP requests of `method` ("*": any)
    // for `target` ("*" in it stands for any text) from entry `from` on;
    // false when the simulator's watchdog (scaled) passed first. The device
    // notes a request once it has read it whole, which may come after the
    // driver moved on: a driver that needs no answer, or stopped waiting for
    // one, reports before the device has read the last bytes.
    bool AwaitRequests(std::size_t from, std::size_t count, const std::string& method, const std::string& target)
    {
        std::size_t before = 0;
        const auto log = sim().Log();
        for (std::size_t i = 0; i < from && i < log.size(); ++i)
            if (log[i].kind == "http" && (method == "*" || log[i].method == method) &&
                nksim::GlobMatch(target, log[i].target))
                ++before;
        return sim().WaitFor(before + count, "http", method, target) >= before + count;
    }
    // The lines the device's personality wrote about what it did.
    std::string EventsPath() { return sim().log_path() + "." + config_.personality; }
    std::vector<std::string> Events() { return FileLines(EventsPath()); }

    const nktest::TempDir& folder() const { return folder_; }

private:
    nksim::Config config_;
    nktest::TempDir folder_;
    std::unique_ptr<netlab::Sim> sim_;
    std::set<std::string> options_;
};

}  // namespace nktest

// nksim: one simulated device per process, or the config's `count` devices
// (one per address, see nksim::DeviceConfig) on one event loop.
//
//   nksim --config FILE [--control-fd FD] [--parent PID]
//
// Started by the rig inside the device's own network namespace. With
// --control-fd it announces "ready ..." (or "refused REASON") on the rig's
// end of a Unix socket pair it was started with, and then takes one command
// per line; it exits when that socket closes, when its parent dies, or after
// the configured lifetime.
// Outside a rig namespace (so also in the machine's own) it runs only on
// 127.0.0.0/8 and never broadcasts or joins a group.
//
// With several devices the switches (set, clear, option, udp-reply, join)
// and "release" go to every one of them, answered by the first answer that is not "ok"
// (else the first device's); every other command is the first device's.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "tests/sim/device.h"

namespace asio = boost::asio;

namespace {

// Commands that every device of the process takes.
bool ForEveryDevice(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word == "set" || word == "clear" || word == "option" || word == "udp-reply" || word == "join" ||
           word == "release";
}

class ControlLink {
public:
    explicit ControlLink(asio::io_context& io) : io_(io), sock_(io) {}

    bool Take(int fd)
    {
        boost::system::error_code ec;
        sock_.assign(asio::local::stream_protocol(), fd, ec);
        return !ec;
    }
    void SetDevices(std::vector<nksim::Device*> devices) { devices_ = std::move(devices); }
    void SendLine(const std::string& line)
    {
        boost::system::error_code ec;
        asio::write(sock_, asio::buffer(line + "\n"), ec);
    }
    void ReadNext()
    {
        asio::async_read_until(sock_, buf_, '\n', [this](boost::system::error_code ec, size_t n) {
            if (ec) {
                io_.stop();  // the rig went away: so do we
                return;
            }
            std::string line(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + long(n));
            buf_.consume(n);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            auto done = [this](const std::string& reply) {
                SendLine(reply);
                ReadNext();
            };
            if (devices_.size() == 1 || !ForEveryDevice(line)) {
                devices_[0]->Control(line, done);
                return;
            }
            // These commands answer at once.
            std::string answer;
            for (nksim::Device* device : devices_) {
                device->Control(line, [&answer](const std::string& reply) {
                    if (answer.empty() || (answer.rfind("ok", 0) == 0 && reply.rfind("ok", 0) != 0))
                        answer = reply;
                });
            }
            done(answer);
        });
    }

private:
    asio::io_context& io_;
    asio::local::stream_protocol::socket sock_;
    asio::streambuf buf_;
    std::vector<nksim::Device*> devices_;
};

// Room for the sockets and files of many devices: the soft limit of open
// files goes up to the hard one.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int Fail(ControlLink* link, const std::string& word, const std::string& why, int code)
{
    std::fprintf(stderr, "nksim: %s\n", why.c_str());
    if (link)
        link->SendLine(word + " " + why);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string config_path;
    int control_fd = -1;
    long parent = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--config")
            config_path = argv[i + 1];
        else if (key == "--control-fd")
            control_fd = std::atoi(argv[i + 1]);
        else if (key == "--parent")
            parent = std::atol(argv[i + 1]);
    }
    if (config_path.empty()) {
        std::fprintf(stderr, "usage: nksim --config FILE [--control-fd FD] [--parent PID]\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent != 0 && getppid() != parent)
        return 1;  // the parent is already gone
    std::signal(SIGPIPE, SIG_IGN);

    asio::io_context io;
    ControlLink link(io);
    ControlLink* control = nullptr;
    if (control_fd >= 0) {
        if (!link.Take(control_fd))
            return Fail(nullptr, "", "no control socket " + std::to_string(control_fd), 2);
        control = &link;
    }

    std::ifstream in(config_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nksim::Config config;
    std::string error;
    if (!in || !nksim::Parse(text.str(), &config, &error))
        return Fail(control, "error", "bad config " + config_path + ": " + error, 2);
    if (!nksim::MakePersonality(config.personality))
        return Fail(control, "error", "unknown personality " + config.personality, 2);
    if (config.count > 1)
        RaiseOpenFileLimit();

    const bool loopback_only = !nksim::InLabNetworkNamespace();
    const int lifetime = config.lifetime_s > 0 ? config.lifetime_s : 300;
    std::vector<nksim::Device*> devices;
    for (int i = 0; i < config.count; ++i) {
        nksim::Config one;
        if (!nksim::DeviceConfig(config, i, &one, &error))
            return Fail(control, "error", "bad config " + config_path + ": " + error, 2);
        // Never destroyed: pending handlers refer to it until the process exits.
        auto* device = new nksim::Device(io, one, nksim::MakePersonality(one.personality), loopback_only);
        if (!device->Start(&error))
            return Fail(control, error.rfind("refusing", 0) == 0 ? "refused" : "error", error, 3);
        devices.push_back(device);
    }

    asio::steady_timer deadline(io, std::chrono::seconds(lifetime));
    deadline.async_wait([&io](boost::system::error_code ec) {
        if (!ec)
            io.stop();
    });
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](boost::system::error_code, int) { io.stop(); });

    if (control) {
        link.SetDevices(devices);
        link.SendLine("ready " + devices[0]->Describe());
        link.ReadNext();
    } else {
        std::printf("ready %s\n", devices[0]->Describe().c_str());
        std::fflush(stdout);
    }
    io.run();
    std::fflush(nullptr);
    std::_Exit(0);  // skip destructors: sessions still point at the device
}

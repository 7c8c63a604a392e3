// nksim: one simulated device per process.
//
//   nksim --config FILE [--control SOCKET] [--parent PID]
//
// Started by the rig inside the device's own network namespace. With
// --control it connects to the rig's Unix socket, announces "ready ..." (or
// "refused REASON") and then takes one command per line; it exits when that
// socket closes, when its parent dies, or after the configured lifetime.
// Outside a rig namespace (so also in the machine's own) it runs only on
// 127.0.0.0/8 and never broadcasts or joins a group.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/sim/device.h"

namespace asio = boost::asio;

namespace {

class ControlLink {
public:
    ControlLink(asio::io_context& io, nksim::Device* device) : io_(io), sock_(io), device_(device) {}

    bool Connect(const std::string& path)
    {
        boost::system::error_code ec;
        sock_.connect(asio::local::stream_protocol::endpoint(path), ec);
        return !ec;
    }
    void SetDevice(nksim::Device* device) { device_ = device; }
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
            device_->Control(line, [this](const std::string& reply) {
                SendLine(reply);
                ReadNext();
            });
        });
    }

private:
    asio::io_context& io_;
    asio::local::stream_protocol::socket sock_;
    asio::streambuf buf_;
    nksim::Device* device_;
};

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
    std::string config_path, control_path;
    long parent = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--config")
            config_path = argv[i + 1];
        else if (key == "--control")
            control_path = argv[i + 1];
        else if (key == "--parent")
            parent = std::atol(argv[i + 1]);
    }
    if (config_path.empty()) {
        std::fprintf(stderr, "usage: nksim --config FILE [--control SOCKET] [--parent PID]\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent != 0 && getppid() != parent)
        return 1;  // the parent is already gone
    std::signal(SIGPIPE, SIG_IGN);

    asio::io_context io;
    ControlLink link(io, nullptr);
    ControlLink* control = nullptr;
    if (!control_path.empty()) {
        if (!link.Connect(control_path))
            return Fail(nullptr, "", "cannot connect to " + control_path, 2);
        control = &link;
    }

    std::ifstream in(config_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nksim::Config config;
    std::string error;
    if (!in || !nksim::Parse(text.str(), &config, &error))
        return Fail(control, "error", "bad config " + config_path + ": " + error, 2);

    auto personality = nksim::MakePersonality(config.personality);
    if (!personality)
        return Fail(control, "error", "unknown personality " + config.personality, 2);

    const bool loopback_only = !nksim::InLabNetworkNamespace();
    const int lifetime = config.lifetime_s > 0 ? config.lifetime_s : 300;
    // Never destroyed: pending handlers refer to it until the process exits.
    auto* device = new nksim::Device(io, config, std::move(personality), loopback_only);
    if (!device->Start(&error))
        return Fail(control, error.rfind("refusing", 0) == 0 ? "refused" : "error", error, 3);

    asio::steady_timer deadline(io, std::chrono::seconds(lifetime));
    deadline.async_wait([&io](boost::system::error_code ec) {
        if (!ec)
            io.stop();
    });
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](boost::system::error_code, int) { io.stop(); });

    if (control) {
        link.SetDevice(device);
        link.SendLine("ready " + device->Describe());
        link.ReadNext();
    } else {
        std::printf("ready %s\n", device->Describe().c_str());
        std::fflush(stdout);
    }
    io.run();
    std::fflush(nullptr);
    std::_Exit(0);  // skip destructors: sessions still point at the device
}

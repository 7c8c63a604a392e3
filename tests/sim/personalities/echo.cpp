// Echo: answers every HTTP request with what it received and every datagram
// with itself, in the device's reply mode.
//
// HTTP reply (text/plain), one "key: value" per line:
//   method, target, "header NAME" for each header named in the option
//   "echo_headers" (comma-separated; default Content-Type,User-Agent),
//   body-length, body-md5.
// Option "login": the target pattern (glob) of the requests that make up a
// login, for the switch "slow-login" (default none).
#include <sstream>

#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

namespace {

class Echo : public nksim::Personality {
public:
    bool IsLogin(nksim::Device& device, const nksim::HttpRequest& r) override
    {
        const std::string login = device.Option("login");
        return !login.empty() && nksim::GlobMatch(login, r.target);
    }

    bool OnHttp(nksim::Device& device, const nksim::HttpRequest& r, nksim::Reply* reply) override
    {
        std::ostringstream body;
        body << "method: " << r.method << "\n";
        body << "target: " << r.target << "\n";
        std::stringstream names(device.Option("echo_headers", "Content-Type,User-Agent"));
        std::string name;
        while (std::getline(names, name, ','))
            if (!name.empty() && r.HasHeader(name))
                body << "header " << name << ": " << r.Header(name) << "\n";
        body << "body-length: " << r.body.size() << "\n";
        body << "body-md5: " << nksim::Md5Hex(r.body) << "\n";
        reply->status = 200;
        reply->headers.emplace_back("Content-Type", "text/plain");
        reply->body = body.str();
        return true;
    }

    void OnUdp(nksim::Device& device, const nksim::Datagram& d) override { device.ReplyUdp(d, d.bytes); }
};

}  // namespace

NKSIM_PERSONALITY("echo", Echo)

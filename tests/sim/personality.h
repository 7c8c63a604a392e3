// A personality is what a simulated device says: a C++ class registered by
// name, chosen by the "personality" key of the device's config. The device
// runtime (device.h) does the sockets, authentication, capture, scripts and
// fault switches; a personality only answers what gets through.
//
//   class MyCam : public nksim::Personality {
//       bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override;
//       void OnUdp(nksim::Device& d, const nksim::Datagram& g) override;
//   };
//   NKSIM_PERSONALITY("mycam", MyCam)
//
// See tests/sim/README.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/config.h"
#include "tests/sim/multipart.h"

namespace nksim {

class Device;

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;  // "HTTP/1.1"
    HeaderList headers;   // as received, in order
    std::string body;
    uint64_t discarded = 0;  // body bytes counted but not kept ("discard-body")
    std::string raw;         // every byte of the request as received (the head only when discarding)
    std::vector<FormPart> parts;
    std::string remote;  // "ip:port" of the client
    std::string local;   // the device address the request arrived at
    std::string auth;    // "none" (not required), "ok", "fail", "anonymous", "missing"
    uint64_t conn = 0;   // connection number, from 1

    // First header of that name (any case), or "".
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct Datagram {
    std::string from_ip;
    int from_port = 0;
    int port = 0;  // local port it arrived on
    std::string bytes;
};

class Personality {
public:
    virtual ~Personality() = default;
    // Once, after every socket is bound.
    virtual void Start(Device&) {}
    // Requests that passed authentication, fault switches and scripts. Fill
    // *reply and return true, or return false for a 404.
    virtual bool OnHttp(Device&, const HttpRequest&, Reply*) { return false; }
    // Whether this request needs the device's authentication (default: all).
    virtual bool NeedsAuth(const HttpRequest&) { return true; }
    // Whether this request is part of a login (default: none): the switch
    // "slow-login" holds its answer. A datagram of a login is answered
    // through Device::AnswerLogin by the personality itself.
    virtual bool IsLogin(Device&, const HttpRequest&) { return false; }
    // Every datagram except the device's own; unknown ones are just ignored
    // (the runtime has already logged them).
    virtual void OnUdp(Device&, const Datagram&) {}
};

// A personality's own event file: the device's log path followed by a
// suffix (".valueip"), one line per thing the device did, for tests to read
// back. Without a log path nothing is written.
class EventFile {
public:
    EventFile() = default;
    EventFile(const EventFile&) = delete;
    EventFile& operator=(const EventFile&) = delete;
    ~EventFile()
    {
        if (file_)
            std::fclose(file_);
    }

    void Open(const std::string& logPath, const std::string& suffix)
    {
        if (!logPath.empty())
            file_ = std::fopen((logPath + suffix).c_str(), "a");
    }
    void Write(const std::string& line)
    {
        if (!file_)
            return;
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
};

using PersonalityFactory = std::function<std::unique_ptr<Personality>()>;

bool RegisterPersonality(const std::string& name, PersonalityFactory factory);
std::unique_ptr<Personality> MakePersonality(const std::string& name);
std::vector<std::string> PersonalityNames();

}  // namespace nksim

#define NKSIM_PERSONALITY(name, Class)                                            \
    namespace {                                                                   \
    const bool nksim_registered_##Class = ::nksim::RegisterPersonality(name, [] { \
        return std::unique_ptr<::nksim::Personality>(new Class());                \
    });                                                                           \
    }

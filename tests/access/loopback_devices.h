// Simulated devices (nksim) for the HTTP helper's tests, each on its own
// 127.0.0.x address (two addresses are two hosts) with a port of its own, in
// the machine's own namespace: no root needed, nothing leaves loopback.
// Devices start on first use and live until the test program exits; every
// test's TearDown clears their fault switches.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/NetworkStartup.h"
#include "tests/netlab/netlab.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace httptest {

inline const char kUser[] = "admin";
inline const char kPassword[] = "secret";

struct DeviceDef {
    const char* name;
    const char* address;
    nksim::AuthMode auth;
    const char* realm;
    const char* www_authenticate;  // "" for the standard challenge
    const char* fault;             // set at start, "" none
    const char* personality = "echo";
};

// clang-format off
inline const DeviceDef kDevices[] = {
    {"plain",  "127.0.0.2", nksim::AuthMode::None,   "nksim", "", ""},
    {"basic",  "127.0.0.3", nksim::AuthMode::Basic,  "nksim", "", ""},
    {"digest", "127.0.0.4", nksim::AuthMode::Digest, "nksim", "", ""},
    {"other",  "127.0.0.5", nksim::AuthMode::None,   "nksim", "", "landing"},
    // Offers Basic and Digest; accepts Digest only.
    {"both",   "127.0.0.6", nksim::AuthMode::Digest, "nksim",
     "Basic realm=\"nksim\"\nDigest realm=\"nksim\", qop=\"auth\", nonce=\"{nonce}\", algorithm=MD5", ""},
    // Fixed challenges, for requests compared byte by byte.
    {"fixed",  "127.0.0.7", nksim::AuthMode::Digest, "cams",
     "Digest realm=\"cams\", qop=\"auth\", nonce=\"abc123\", algorithm=MD5", ""},
    {"opaque", "127.0.0.8", nksim::AuthMode::Digest, "cams",
     "Digest realm=\"cams\", nonce=\"abc123\", opaque=\"xyz\", qop=\"auth\"", ""},
    {"basicfirst", "127.0.0.9", nksim::AuthMode::Digest, "d",
     "Basic realm=\"b\"\nDigest realm=\"d\", nonce=\"n1\", qop=\"auth\"", ""},
    // The maker's IP camera: upgrade information, bundle uploads, progress streams.
    {"ipcam",  "127.0.0.10", nksim::AuthMode::Basic, "nksim", "", "", "ipcam"},
};
// clang-format on

class Devices {
public:
    static Devices& Instance()
    {
        static Devices devices;  // the simulators stop and the folder goes at exit
        return devices;
    }

    netlab::Sim& Get(const std::string& name)
    {
        auto it = sims_.find(name);
        if (it != sims_.end())
            return *it->second;
        const DeviceDef* def = Find(name);
        nksim::Config c;
        c.name = name;
        c.personality = def->personality;
        c.addresses = {def->address};
        c.http_port = 0;
        c.auth = def->auth;
        c.user = kUser;
        c.password = kPassword;
        c.realm = def->realm;
        c.www_authenticate = def->www_authenticate;
        if (*def->fault)
            c.faults.emplace_back(def->fault, "");
        c.lifetime_s = 600;
        std::string error;
        auto sim = netlab::StartSim(c, "", folder_.str(), &error);
        if (!sim) {
            ADD_FAILURE() << "cannot start " << name << ": " << error;
            std::abort();
        }
        return *(sims_[name] = std::move(sim));
    }

    std::string Address(const std::string& name) { return Find(name)->address; }
    std::uint16_t Port(const std::string& name) { return std::uint16_t(Get(name).http_port()); }
    // "http://127.0.0.x:port" + path
    std::string Url(const std::string& name, const std::string& path)
    {
        return "http://" + Address(name) + ":" + std::to_string(Port(name)) + path;
    }
    void ClearAll()
    {
        for (auto& s : sims_)
            EXPECT_TRUE(s.second->Clear("all")) << s.first;
    }
    const nktest::TempDir& folder() const { return folder_; }

    // A target no earlier test used, so leftover one-time scripts never match.
    std::string FreshPath(const std::string& stem) { return "/" + stem + "-" + std::to_string(++serial_); }

private:
    Devices() { nk::NetworkStartup(); }
    static const DeviceDef* Find(const std::string& name)
    {
        for (const auto& d : kDevices)
            if (name == d.name)
                return &d;
        ADD_FAILURE() << "no device " << name;
        std::abort();
    }

    nktest::TempDir folder_;
    std::map<std::string, std::unique_ptr<netlab::Sim>> sims_;
    int serial_ = 0;
};

// Base fixture: clears every fault switch after each test.
class LoopbackTest : public ::testing::Test {
protected:
    void TearDown() override { Devices::Instance().ClearAll(); }
    static Devices& devices() { return Devices::Instance(); }
    static netlab::Sim& sim(const std::string& name) { return Devices::Instance().Get(name); }
};

using nktest::RandomBytes;

inline nksim::Reply MakeReply(int status, std::string body = "", nksim::HeaderList headers = {})
{
    nksim::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

inline nksim::Script MakeScript(const std::string& target, std::vector<nksim::Reply> replies,
                                const std::string& method = "*")
{
    nksim::Script s;
    s.method = method;
    s.target = target;
    s.replies = std::move(replies);
    return s;
}

// Log entries of one target.
inline std::vector<netlab::LogEntry> EntriesFor(netlab::Sim& sim, const std::string& target)
{
    std::vector<netlab::LogEntry> out;
    for (auto& e : sim.Log())
        if (e.kind == "http" && e.target == target)
            out.push_back(std::move(e));
    return out;
}

}  // namespace httptest

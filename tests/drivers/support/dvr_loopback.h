// Simulated recorders of the newer family (nksim, personality "dvr-p3") for
// the driver's tests, each on its own 127.0.0.x address with a port of its
// own, in the machine's own namespace: no root needed, nothing leaves
// loopback. They start on first use and live until the test program exits;
// every test's TearDown clears their fault switches and the options a test
// set.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drivers/FwInfo.h"
#include "tests/drivers/support/loopback_sim.h"

namespace dvrtest {

inline const char kUser[] = "admin";
inline const char kPassword[] = "Dvr-Pa55";
inline const char kMac[] = "02:00:00:00:13:01";
inline const char kRealm[] = "dvr";
// The server nonce of the recorders' challenge.
inline const char kNonce[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// The challenge exactly as the recorders send it.
inline const char kChallenge[] = "Digest realm=\"dvr\", nonce=\"0f1e2d3c4b5a69788796a5b4c3d2e1f0\", qop=\"auth\"";

// Recorders by name: "p3" challenges as above; "unquoted" writes its realm
// without quotes; "plain" also answers its login page without a challenge
// (option challenge=none), so scripts can put any answer there.
class Recorders {
public:
    static Recorders& Instance()
    {
        static Recorders recorders;
        return recorders;
    }
    netlab::Sim& Get(const std::string& name) { return Device(name).sim(); }
    static std::string Address(const std::string& name)
    {
        return name == "plain" ? "127.0.0.61" : name == "unquoted" ? "127.0.0.62" : "127.0.0.60";
    }
    // "127.0.0.x:port", as a device address reaches a driver.
    std::string Addr(const std::string& name) { return Device(name).Addr(); }
    bool SetOption(const std::string& name, const std::string& key, const std::string& value)
    {
        return Device(name).SetOption(key, value);
    }
    void ClearAll()
    {
        for (auto& s : sims_)
            s.second->Reset();
    }
    // Requests the recorder logged for `target`, from entry `from` on.
    std::vector<netlab::LogEntry> Requests(const std::string& name, const std::string& method,
                                           const std::string& target, std::size_t from = 0)
    {
        std::vector<netlab::LogEntry> out;
        for (auto& entry : Device(name).Requests(from, target))
            if ((method == "*" || entry.method == method) && entry.target == target)
                out.push_back(std::move(entry));
        return out;
    }
    // Waits for `count` requests for `target` from entry `from` on
    // (LoopbackSim::AwaitRequests): an upload is reported before the
    // recorder has read it whole when the answer is slow to come.
    bool AwaitRequests(const std::string& name, const std::string& method, const std::string& target, std::size_t from,
                       std::size_t count)
    {
        return Device(name).AwaitRequests(from, count, method, target);
    }
    std::size_t LogSize(const std::string& name) { return Device(name).LogSize(); }
    // The lines the recorder wrote about uploads and reboots.
    std::vector<std::string> Events(const std::string& name)
    {
        return nktest::FileLines(Get(name).log_path() + ".dvr");
    }
    // The lines, once there are `count` of them (nktest::AwaitFileLines).
    std::vector<std::string> AwaitEvents(const std::string& name, std::size_t count)
    {
        return nktest::AwaitFileLines(Get(name).log_path() + ".dvr", count);
    }

private:
    nktest::LoopbackSim& Device(const std::string& name)
    {
        auto& device = sims_[name];
        if (!device) {
            nksim::Config c;
            c.name = name;
            c.personality = "dvr-p3";
            c.mac = kMac;
            c.addresses = {Address(name)};
            c.auth = nksim::AuthMode::Digest;
            c.user = kUser;
            c.password = kPassword;
            c.realm = kRealm;
            c.www_authenticate = name == "unquoted"
                                     ? "Digest realm=dvr, nonce=\"" + std::string(kNonce) + "\", qop=\"auth\""
                                     : kChallenge;
            if (name == "plain")
                c.options["challenge"] = "none";
            c.lifetime_s = 600;
            device = std::make_unique<nktest::LoopbackSim>(std::move(c));
        }
        return *device;
    }
    std::map<std::string, std::unique_ptr<nktest::LoopbackSim>> sims_;
};

// The FWInfo key of a recorder.
inline std::string Key(const std::string& addr, const std::string& file = "")
{
    return make_fw_info(addr, kMac, file, "DVR-3000", kUser, kPassword);
}

class RecorderTest : public ::testing::Test {
protected:
    void TearDown() override { Recorders::Instance().ClearAll(); }
    static Recorders& recorders() { return Recorders::Instance(); }
    static netlab::Sim& sim(const std::string& name) { return Recorders::Instance().Get(name); }
};

}  // namespace dvrtest

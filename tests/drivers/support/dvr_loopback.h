// Simulated recorders of the newer family (nksim, personality "dvr-p3") for
// the driver's tests, each on its own 127.0.0.x address with a port of its
// own, in the machine's own namespace: no root needed, nothing leaves
// loopback. They start on first use and live until the test program exits;
// every test's TearDown clears their fault switches and the options a test
// set.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/NetworkStartup.h"
#include "drivers/FwInfo.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/temp_dir.h"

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
    netlab::Sim& Get(const std::string& name)
    {
        auto it = sims_.find(name);
        if (it != sims_.end())
            return *it->second;
        nksim::Config c;
        c.name = name;
        c.personality = "dvr-p3";
        c.mac = kMac;
        c.addresses = {Address(name)};
        c.http_port = 0;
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
        std::string error;
        auto sim = netlab::StartSim(c, "", folder_.str(), &error);
        if (!sim) {
            ADD_FAILURE() << "cannot start " << name << ": " << error;
            std::abort();
        }
        return *(sims_[name] = std::move(sim));
    }
    static std::string Address(const std::string& name)
    {
        return name == "plain" ? "127.0.0.61" : name == "unquoted" ? "127.0.0.62" : "127.0.0.60";
    }
    // "127.0.0.x:port", as a device address reaches a driver.
    std::string Addr(const std::string& name) { return Address(name) + ":" + std::to_string(Get(name).http_port()); }
    bool SetOption(const std::string& name, const std::string& key, const std::string& value)
    {
        options_[name].insert(key);
        return Get(name).Command("option " + nksim::Escape(key) + " " + nksim::Escape(value));
    }
    void ClearAll()
    {
        for (auto& s : sims_) {
            EXPECT_TRUE(s.second->Clear("all")) << s.first;
            for (const auto& key : options_[s.first])
                EXPECT_TRUE(s.second->Command("option " + nksim::Escape(key))) << key;
        }
        options_.clear();
    }
    // Requests the recorder logged for `target`, from entry `from` on.
    std::vector<netlab::LogEntry> Requests(const std::string& name, const std::string& method,
                                           const std::string& target, std::size_t from = 0)
    {
        std::vector<netlab::LogEntry> out;
        const auto log = Get(name).Log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].kind == "http" && (method == "*" || log[i].method == method) && log[i].target == target)
                out.push_back(log[i]);
        return out;
    }
    std::size_t LogSize(const std::string& name) { return Get(name).Log().size(); }
    // The lines the recorder wrote about uploads and reboots.
    std::vector<std::string> Events(const std::string& name)
    {
        std::vector<std::string> lines;
        FILE* f = std::fopen((Get(name).log_path() + ".dvr").c_str(), "r");
        if (!f)
            return lines;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, f)) {
            std::string line = buffer;
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        std::fclose(f);
        return lines;
    }
    const nktest::TempDir& folder() const { return folder_; }

private:
    Recorders() { NetworkStartup(); }
    nktest::TempDir folder_;
    std::map<std::string, std::unique_ptr<netlab::Sim>> sims_;
    std::map<std::string, std::set<std::string>> options_;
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

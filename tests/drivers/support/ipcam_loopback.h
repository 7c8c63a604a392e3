// Simulated IP cameras (nksim, personality "ipcam") for the driver's tests,
// each on its own 127.0.0.x address with a port of its own, in the machine's
// own namespace: no root needed, nothing leaves loopback. They start on first
// use and live until the test program exits; every test's TearDown clears
// their fault switches and the options a test set.
#pragma once

#include <gtest/gtest.h>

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

namespace ipcamtest {

inline const char kUser[] = "admin";
inline const char kPassword[] = "Cam-Pa55";
inline const char kMac[] = "02:00:00:00:12:01";
// Answers Basic; the other accepts Digest only.
inline const char kBasic[] = "basic";
inline const char kDigest[] = "digest";

class Cameras {
public:
    static Cameras& Instance()
    {
        static Cameras cameras;
        return cameras;
    }

    netlab::Sim& Get(const std::string& name)
    {
        auto it = sims_.find(name);
        if (it != sims_.end())
            return *it->second;
        nksim::Config c;
        c.name = name;
        c.personality = "ipcam";
        c.mac = kMac;
        c.addresses = {Address(name)};
        c.http_port = 0;
        c.auth = name == kDigest ? nksim::AuthMode::Digest : nksim::AuthMode::Basic;
        c.user = kUser;
        c.password = kPassword;
        c.realm = "ipcam";
        c.lifetime_s = 600;
        std::string error;
        auto sim = netlab::StartSim(c, "", folder_.str(), &error);
        if (!sim) {
            ADD_FAILURE() << "cannot start " << name << ": " << error;
            std::abort();
        }
        return *(sims_[name] = std::move(sim));
    }

    static std::string Address(const std::string& name) { return name == kDigest ? "127.0.0.41" : "127.0.0.40"; }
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

    // Requests the camera logged for `target`, from entry `from` on.
    std::vector<netlab::LogEntry> Requests(const std::string& name, const std::string& method,
                                           const std::string& target, std::size_t from = 0)
    {
        std::vector<netlab::LogEntry> out;
        const auto log = Get(name).Log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].kind == "http" && log[i].method == method && log[i].target == target)
                out.push_back(log[i]);
        return out;
    }
    std::size_t LogSize(const std::string& name) { return Get(name).Log().size(); }

    // The lines the camera wrote about uploads, reboots and resets.
    std::vector<std::string> Events(const std::string& name);

    const nktest::TempDir& folder() const { return folder_; }

private:
    Cameras() { NetworkStartup(); }

    nktest::TempDir folder_;
    std::map<std::string, std::unique_ptr<netlab::Sim>> sims_;
    std::map<std::string, std::set<std::string>> options_;
};

inline std::vector<std::string> Cameras::Events(const std::string& name)
{
    std::vector<std::string> lines;
    FILE* f = std::fopen((Get(name).log_path() + ".ipcam").c_str(), "r");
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

// The FWInfo key of a camera.
inline std::string Key(const std::string& addr, const std::string& file = "", const std::string& model = "IPC-1000")
{
    return make_fw_info(addr, kMac, file, model, kUser, kPassword);
}

class CameraTest : public ::testing::Test {
protected:
    void TearDown() override { Cameras::Instance().ClearAll(); }
    static Cameras& cameras() { return Cameras::Instance(); }
    static netlab::Sim& sim(const std::string& name) { return Cameras::Instance().Get(name); }
};

}  // namespace ipcamtest

// Simulated IP cameras (nksim, personality "ipcam") for the driver's tests,
// each on its own 127.0.0.x address with a port of its own, in the machine's
// own namespace (see loopback_sim.h); every test's TearDown clears their
// fault switches and the options a test set.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/FwInfo.h"
#include "tests/drivers/support/loopback_sim.h"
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

    nktest::LoopbackSim& Camera(const std::string& name)
    {
        std::unique_ptr<nktest::LoopbackSim>& camera = cameras_[name];
        if (!camera) {
            nksim::Config c;
            c.name = name;
            c.personality = "ipcam";
            c.mac = kMac;
            c.addresses = {Address(name)};
            c.auth = name == kDigest ? nksim::AuthMode::Digest : nksim::AuthMode::Basic;
            c.user = kUser;
            c.password = kPassword;
            c.realm = "ipcam";
            c.lifetime_s = 600;
            camera = std::make_unique<nktest::LoopbackSim>(c);
        }
        return *camera;
    }
    netlab::Sim& Get(const std::string& name) { return Camera(name).sim(); }

    static std::string Address(const std::string& name) { return name == kDigest ? "127.0.0.41" : "127.0.0.40"; }
    // "127.0.0.x:port", as a device address reaches a driver.
    std::string Addr(const std::string& name) { return Camera(name).Addr(); }

    bool SetOption(const std::string& name, const std::string& key, const std::string& value)
    {
        return Camera(name).SetOption(key, value);
    }

    void ClearAll()
    {
        for (auto& camera : cameras_)
            camera.second->Reset();
    }

    // Requests the camera logged for `target`, from entry `from` on.
    std::vector<netlab::LogEntry> Requests(const std::string& name, const std::string& method,
                                           const std::string& target, std::size_t from = 0)
    {
        std::vector<netlab::LogEntry> out;
        for (auto& r : Camera(name).Requests(from, target))
            if (r.method == method && r.target == target)
                out.push_back(std::move(r));
        return out;
    }
    std::size_t LogSize(const std::string& name) { return Camera(name).LogSize(); }

    // The lines the camera wrote about uploads, reboots and resets.
    std::vector<std::string> Events(const std::string& name) { return Camera(name).Events(); }

    const nktest::TempDir& folder() const { return folder_; }

private:
    Cameras() = default;

    nktest::TempDir folder_;
    std::map<std::string, std::unique_ptr<nktest::LoopbackSim>> cameras_;
};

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

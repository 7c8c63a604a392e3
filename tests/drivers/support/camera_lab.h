// A driver's end-to-end fixture: a lab with one simulated camera on a LAN of
// its own, the test's thread inside the lab's application namespace and the
// program's dispatcher. A derived fixture's SetUp checks the lab can run,
// shapes the camera and calls Enter; TearDown drops the dispatcher and waits
// for the drivers' threads before it leaves the namespace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/device_record.h"
#include "tests/support/run_kind.h"

namespace nktest {

class CameraLab : public ::testing::Test {
protected:
    static constexpr std::int32_t kTimeoutMs = 3000;
    // A watchdog, times the tree's time-out scale (GuardMs()).
    static constexpr std::int32_t kGuardMs = 30000;
    static std::int32_t GuardMs() { return kGuardMs * TimeoutScale(); }
    static constexpr const char* kCamera = "cam";

    // The camera at `cidr` on the lab's first LAN: `personality` on web port
    // 80, answering Basic for `user` and `password`.
    static netlab::DeviceSpec Camera(const std::string& cidr, const std::string& personality, const std::string& user,
                                     const std::string& password)
    {
        netlab::DeviceSpec cam(kCamera, 0, cidr);
        cam.sim.personality = personality;
        cam.sim.http_port = 80;
        cam.sim.auth = nksim::AuthMode::Basic;
        cam.sim.user = user;
        cam.sim.password = password;
        return cam;
    }

    // Brings up the LAN with the router at `routerCidr` and `cam` on it,
    // enters the lab and makes the dispatcher. Call it under
    // ASSERT_NO_FATAL_FAILURE.
    void Enter(const std::string& routerCidr, const netlab::DeviceSpec& cam)
    {
        lab_.AddLan(routerCidr);
        lab_.AddDevice(cam);
        std::string error;
        ASSERT_TRUE(lab_.Up(&error)) << error;
        in_ = std::make_unique<netlab::EnterAppNamespace>(lab_);
        ASSERT_TRUE(netlab::RequireLabNamespace());
        main_ = std::make_unique<HttpCtrl>(kTimeoutMs);
    }

    void TearDown() override
    {
        main_.reset();
        EXPECT_TRUE(nk::WaitForDriverThreads(GuardMs()));  // before leaving the namespace
        in_.reset();
    }

    std::string Address() const { return lab_.device_address(kCamera); }

    // One operation through the dispatcher, to its report.
    template <class Call>
    std::vector<RecordingCallback::Report> Run(Call call)
    {
        RecordingCallback recorder;
        call(recorder.Callback());
        EXPECT_TRUE(recorder.WaitFor(1));
        EXPECT_TRUE(nk::WaitForDriverThreads(GuardMs()));
        return recorder.Reports();
    }

    // The lines the camera's personality wrote to its log's `suffix` file.
    std::vector<std::string> CameraEvents(const std::string& suffix)
    {
        return FileLines(lab_.sim(kCamera).log_path() + suffix);
    }

    // The text at `path` of a record a report carried; "" when it does not
    // parse or has none.
    static std::string Leaf(const std::string& record, const char* path) { return RecordLeaf(record, path); }

    netlab::Lab lab_;
    std::unique_ptr<netlab::EnterAppNamespace> in_;
    std::unique_ptr<HttpCtrl> main_;
};

}  // namespace nktest

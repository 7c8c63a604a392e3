// The main window with the program's own controller, its jobs going to
// simulated devices (nksim) on 127.0.0.x in the machine's own namespace: no
// root, nothing leaves loopback. The controller's broadcast side has no
// protocol and no adapter, so its search finds nothing and reaches no
// network; the harness's fake drivers and scripted prompter stay.
//
//   nktest::LoopbackFrame lf;                     // settings: 1 s search
//   nktest::LoopbackDevice cam(AfreeyCamera("127.0.0.41"));
//   MainFrame* frame = lf.Make();                 // its first search ended
//   AddDeviceRow(*frame, cells with OLDIPADDR = cam.Host());
//   ... lf.Ctrler() is the window's controller facade ...
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GUI/components/AppConfig.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/WxUiPoster.h"
#include "access/NetworkStartup.h"
#include "operations/CtrlerFacade.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"

namespace nktest {

// A simulated device on its own loopback address and a port of its own,
// alive while the object is.
class LoopbackDevice {
public:
    // `config`'s first address is the device's; its HTTP port is picked.
    explicit LoopbackDevice(nksim::Config config)
    {
        nk::NetworkStartup();
        config.http_port = 0;
        config.lifetime_s = 600;
        address_ = config.addresses.front();
        std::string error;
        sim_ = netlab::StartSim(config, "", folder_.str(), &error);
        EXPECT_TRUE(sim_) << "cannot start " << config.name << ": " << error;
    }

    bool ok() const { return static_cast<bool>(sim_); }
    netlab::Sim& sim() { return *sim_; }
    // "127.0.0.x:port", as a row lists a device's address.
    std::string Host() const { return address_ + ":" + std::to_string(sim_ ? sim_->http_port() : 0); }

private:
    nktest::TempDir folder_;
    std::string address_;
    std::unique_ptr<netlab::Sim> sim_;
};

// One page a device answers with a body of plain text.
inline nksim::Script LoopbackPage(const std::string& method, const std::string& target, const std::string& body)
{
    nksim::Script script;
    script.method = method;
    script.target = target;
    nksim::Reply reply;
    reply.headers.emplace_back("Content-Type", "text/plain");
    reply.body = body;
    script.replies = {reply};
    return script;
}

// The harness's window with the program's controller facade over a
// controller that searches nothing, and settings of a one-second search and
// the command time-out given. The settings go with the object.
class LoopbackFrame {
public:
    explicit LoopbackFrame(int commandTimeoutSeconds = 10)
    {
        // The controller's job managers report through the program's poster.
        nk::SetUiPoster(std::make_shared<nk::WxUiPoster>());
        AppConfig stored;
        stored.SetDiscoverTimeout(1);
        stored.SetCommandTimeout(commandTimeoutSeconds);
        EXPECT_EQ(stored.Save(), 1);
        auto facade = facade_;
        h.customise = [facade](nk::MainFrameServices& s) {
            const nk::CtrlerMaker make = nk::CtrlerMakerFor(
                {}, [](std::vector<nk::IfAddrEntry>&) { return 0; }, s.browser);
            s.makeCtrler = [make, facade](ICtrler_Events* events) {
                std::unique_ptr<nk::CtrlerFacade> made = make(events);
                *facade = made.get();
                return made;
            };
        };
    }
    ~LoopbackFrame()
    {
        h.Destroy();
        nk::SetUiPoster(nullptr);
        std::filesystem::remove(nk::ToUtf8(NetkestraConfigPath().FullPath("netkestra.cfg")));
    }
    LoopbackFrame(const LoopbackFrame&) = delete;
    LoopbackFrame& operator=(const LoopbackFrame&) = delete;

    // The window, once its first search (of nothing) has ended.
    MainFrame* Make()
    {
        MainFrame* frame = h.Make();
        EXPECT_TRUE(RunUntil([frame] { return !frame->Search().IsRunning() && frame->BusyWorkCount() == 0; }, 20000));
        return frame;
    }
    // The window's controller facade.
    nk::CtrlerFacade& Ctrler() { return **facade_; }

    FrameHarness h;

private:
    std::shared_ptr<nk::CtrlerFacade*> facade_ = std::make_shared<nk::CtrlerFacade*>(nullptr);
};

}  // namespace nktest

// The TKR61VV driver end to end through the program's dispatcher: a simulated
// camera in a lab namespace is logged in, given a static address and a new
// HTTP port, asked for its gateway and DNS server, and rebooted.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/camera_lab.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::RecordingCallback;
using Results = std::vector<std::string>;

const char kUser[] = "admin";
const char kPassword[] = "Lab&cam#1";
const char kProtocol[] = "TKR61VV";
const char kToken[] = "42";

class Tkr61vvLab : public nktest::CameraLab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        // No secrets file can be found in the user's folders.
        env_.Set("HOME", folder_.str());
        env_.Set("XDG_CONFIG_HOME", folder_.str());
        env_.Set("NETKESTRA_TKR61VV_TOKEN", kToken);
        netlab::DeviceSpec cam = Camera("10.61.0.21/24", "tkr61vv", kUser, kPassword);
        cam.sim.options["token"] = kToken;
        ASSERT_NO_FATAL_FAILURE(Enter("10.61.0.1/24", cam));
    }

    // The camera's record with a new name, a static address and a new port.
    std::string Record() const
    {
        XmlElement record;
        EXPECT_EQ(record.Parse(MakeDeviceInfoTemplate("1.5")), 0);
        record.SetText("Protocol", kProtocol);
        record.SetText("IpType", "Static IP");
        record.SetText("DeviceName", "Lobby & stairs");
        record.SetText("HttpPort", "8080");
        record.SetText("MacAddr", lab_.mac(kCamera));
        record.SetText("Ipv4/Addr", "10.61.0.22");
        record.SetText("Ipv4/Mask", "255.255.255.0");
        record.SetText("Ipv4/Gateway", "10.61.0.1");
        record.SetText("Ipv4/DNS1", "10.61.0.53");
        return record.ToString();
    }

    std::vector<std::string> Events() { return CameraEvents(".tkr61vv"); }

    nktest::ScopedEnv env_;
    nktest::TempDir folder_;
};

TEST_F(Tkr61vvLab, LoginChangeAndReboot)
{
    const std::string mac = lab_.mac(kCamera);
    auto login = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].key, mac);
    EXPECT_EQ(login[0].result, "Cam 1");

    const std::string record = Record();
    auto set = Run([&](HttpCtrlCallback cb) { main_->SetIP(kProtocol, record, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].key, mac);
    EXPECT_EQ(set[0].result, "Success");

    // The camera now reports what it was given.
    auto again = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].result, "Lobby & stairs");
    XmlElement info;
    ASSERT_EQ(info.Parse(main_->GetSystemInfo(kProtocol, MakeDeviceInfoTemplate("1.5"), Address())), 0);
    std::string dns, gateway;
    info.GetText("Ipv4/DNS1", dns);
    info.GetText("Ipv4/Gateway", gateway);
    EXPECT_EQ(dns, "10.61.0.53");
    EXPECT_EQ(gateway, "10.61.0.1");

    auto reboot = Run([&](HttpCtrlCallback cb) { main_->Reboot(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(reboot.size(), 1u);
    EXPECT_EQ(reboot[0].key, mac);
    EXPECT_EQ(reboot[0].result, "Success");

    // The port before the address: the changes that move the camera go last.
    EXPECT_EQ(Events(), (std::vector<std::string>{"login ok admin", "name Lobby & stairs", "port 8080 554",
                                                  "network static 10.61.0.22 255.255.255.0 10.61.0.1 10.61.0.53",
                                                  "login ok admin", "reboot"}));
    // Every command reached the camera once, with the account except the
    // network query.
    std::size_t commands = 0, anonymous = 0;
    for (const auto& e : lab_.sim(kCamera).Log()) {
        if (e.kind != "http")
            continue;
        ++commands;
        EXPECT_EQ(e.target.rfind("/cmd?CWPCmd=", 0), 0u) << e.target;
        EXPECT_TRUE(e.auth == "ok" || e.auth == "none") << e.auth;
        anonymous += e.auth == "none";
    }
    EXPECT_EQ(commands, 9u);
    EXPECT_EQ(anonymous, 1u);
}

TEST_F(Tkr61vvLab, RefusedAccountAndSilentCameraFail)
{
    const std::string mac = lab_.mac(kCamera);
    auto login = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, "wrong", cb); });
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].result, "Failed");
    ASSERT_TRUE(lab_.sim(kCamera).Set("refused"));
    auto set = Run([&](HttpCtrlCallback cb) { main_->SetIP(kProtocol, Record(), Address(), kUser, kPassword, cb); });
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].key, mac);
    EXPECT_EQ(set[0].result, "");
    auto reboot = Run([&](HttpCtrlCallback cb) { main_->Reboot(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(reboot.size(), 1u);
    EXPECT_EQ(reboot[0].result, "");
    EXPECT_TRUE(Events().empty());
}

}  // namespace

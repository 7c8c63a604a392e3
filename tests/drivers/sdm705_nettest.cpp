// The SDM705 driver end to end through the dispatcher: a simulated camera in
// a lab namespace is logged in, given a static address with a new web port
// and rebooted; the camera's log shows every request, in order. A camera
// that applies the new port and address at once gets every request where it
// is by then.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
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
const char kPassword[] = "Lab&705 pw";
const char kKey[] = "Lab-scrambler-key:0123456789~ABCDEFGHIJKLMNO";
const char kProtocol[] = "SDM705";

class Sdm705Lab : public nktest::CameraLab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        ASSERT_NO_FATAL_FAILURE(Start(""));
    }

    // The camera at 10.5.0.31; one that `moves` ("1", "together": the
    // simulator's option) applies a new web port or address (its namespace
    // also holds the new address, 10.5.0.32).
    void Start(const std::string& moves)
    {
        env_.Set("HOME", folder_.str());
        env_.Set("XDG_CONFIG_HOME", folder_.str());
        env_.Set("NETKESTRA_SDM705_KEY", kKey);
        netlab::DeviceSpec cam = Camera("10.5.0.31/24", "sdm705", kUser, kPassword);
        cam.sim.options["key"] = kKey;
        cam.sim.options["sys_ver"] = "V2.7.4";
        if (!moves.empty()) {
            cam.extra_cidrs = {"10.5.0.32/24"};
            cam.sim.options["moves"] = moves;
        }
        ASSERT_NO_FATAL_FAILURE(Enter("10.5.0.1/24", cam));
    }

    // The new settings: a static address and web port 8080.
    // SetIP of Record() at the camera's address reports "Success" under its MAC.
    void ExpectSetIPSucceeds()
    {
        RecordingCallback change;
        main_->SetIP(kProtocol, Record(), Address(), kUser, kPassword, change.Callback());
        ASSERT_TRUE(change.WaitFor(1));
        ASSERT_EQ(change.Reports().size(), 1u);
        EXPECT_EQ(change.Reports()[0].key, lab_.mac(kCamera));
        EXPECT_EQ(change.Reports()[0].result, "Success");
    }

    std::string Record() const
    {
        XmlElement root;
        EXPECT_EQ(root.Parse(MakeDeviceInfoTemplate("1.6")), 0);
        root.SetText("Protocol", kProtocol);
        root.SetText("IpType", "Static IP");
        root.SetText("Ipv4/Addr", "10.5.0.32");
        root.SetText("Ipv4/Mask", "255.255.255.0");
        root.SetText("Ipv4/Gateway", "10.5.0.1");
        root.SetText("Ipv4/DNS1", "10.5.0.1");
        root.SetText("Ipv4/DNS2", "0.0.0.0");
        root.SetText("DeviceName", "Gate 2");
        root.SetText("HttpPort", "8080");
        root.SetText("MacAddr", lab_.mac(kCamera));
        return root.ToString();
    }

    // "METHOD target" of every request the camera logged (with the Host it
    // was sent to, when `where`).
    std::vector<std::string> Requests(bool where = false)
    {
        std::vector<std::string> out;
        for (const auto& e : lab_.sim(kCamera).Log())
            if (e.kind == "http")
                out.push_back(e.method + " " + e.target + (where ? " @" + e.Header("Host") : ""));
        return out;
    }
    std::string BodyOf(const std::string& target)
    {
        for (const auto& e : lab_.sim(kCamera).Log())
            if (e.kind == "http" && e.target == target)
                return e.body;
        return "<none>";
    }

    nktest::ScopedEnv env_;
    nktest::TempDir folder_;
};

TEST_F(Sdm705Lab, LoginChangeAndReboot)
{
    RecordingCallback login;
    main_->Login(kProtocol, "login", Address(), kUser, kPassword, login.Callback());
    ASSERT_TRUE(login.WaitFor(1));
    ASSERT_EQ(login.Reports().size(), 1u);
    EXPECT_EQ(login.Reports()[0].key, "login");
    XmlElement record;
    ASSERT_EQ(record.Parse(login.Results()[0]), 0) << login.Results()[0];
    std::string version;
    EXPECT_EQ(record.GetText("FwVer", version), 0);
    EXPECT_EQ(version, "V2.7.4");

    ASSERT_NO_FATAL_FAILURE(ExpectSetIPSucceeds());

    RecordingCallback reboot;
    main_->Reboot(kProtocol, "reboot", Address(), kUser, kPassword, reboot.Callback());
    ASSERT_TRUE(reboot.WaitFor(1));
    EXPECT_EQ(reboot.Results(), (Results{"Success"}));

    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "GET /webs/loginCMS?username=admin&password=Lab%26705%20pw",
                              "GET /sysinfo.asp",
                              "POST /webs/sysInfoCfgEx",
                              "GET /netbasic.asp",
                              "POST /webs/netBasicCfgEx",
                              "POST /webs/netLANCfgEx",
                              "GET /relogin.asp",
                              "GET /webs/btnHitEx?flag=21",
                          }));
    EXPECT_EQ(BodyOf("/webs/sysInfoCfgEx"), "sys_name=Gate%202&sys_pal=1&sys_language=0");
    EXPECT_EQ(BodyOf("/webs/netBasicCfgEx"), "dataport=5000&webport=8080&onvifport=8999");
    EXPECT_EQ(BodyOf("/webs/netLANCfgEx")
                  .rfind("ipversion=0&textfield=10&textfield=5&textfield=0&textfield=32&ip="
                         "10.5.0.32&",
                         0),
              0u);

    // Wrong credentials: the camera refuses the check.
    RecordingCallback refused;
    main_->Login(kProtocol, "login", Address(), kUser, "wrong", refused.Callback());
    ASSERT_TRUE(refused.WaitFor(1));
    EXPECT_EQ(refused.Results(), (Results{"Failed"}));
}

class Sdm705MovingLab : public Sdm705Lab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        ASSERT_NO_FATAL_FAILURE(Start("1"));
    }
};

class Sdm705MovingTogetherLab : public Sdm705Lab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        ASSERT_NO_FATAL_FAILURE(Start("together"));
    }
};

// The camera takes the new web port and then the new address at once: each
// request reaches it where it is by then, and it is rebooted at its new place.
TEST_F(Sdm705MovingLab, EveryStepReachesTheCameraWhereItIsThen)
{
    ASSERT_NO_FATAL_FAILURE(ExpectSetIPSucceeds());

    RecordingCallback old;
    main_->Reboot(kProtocol, "reboot", Address(), kUser, kPassword, old.Callback());
    ASSERT_TRUE(old.WaitFor(1));
    EXPECT_EQ(old.Results(), (Results{""}));
    RecordingCallback reboot;
    main_->Reboot(kProtocol, "reboot", "10.5.0.32:8080", kUser, kPassword, reboot.Callback());
    ASSERT_TRUE(reboot.WaitFor(1));
    EXPECT_EQ(reboot.Results(), (Results{"Success"}));

    EXPECT_EQ(Requests(true), (std::vector<std::string>{
                                  "POST /webs/sysInfoCfgEx @10.5.0.31",
                                  "GET /netbasic.asp @10.5.0.31",
                                  "POST /webs/netBasicCfgEx @10.5.0.31",
                                  "POST /webs/netLANCfgEx @10.5.0.31:8080",
                                  "GET /relogin.asp @10.5.0.32:8080",
                                  "GET /webs/btnHitEx?flag=21 @10.5.0.32:8080",
                              }));
}

// The camera answers the port change where it is and takes the new port
// with the new address, in one Apply: the re-login finds it at the new
// address and the new port.
TEST_F(Sdm705MovingTogetherLab, ReloginFindsTheCameraAtItsNewAddressAndNewPort)
{
    ASSERT_NO_FATAL_FAILURE(ExpectSetIPSucceeds());
    EXPECT_EQ(Requests(true), (std::vector<std::string>{
                                  "POST /webs/sysInfoCfgEx @10.5.0.31",
                                  "GET /netbasic.asp @10.5.0.31",
                                  "POST /webs/netBasicCfgEx @10.5.0.31",
                                  "POST /webs/netLANCfgEx @10.5.0.31",
                                  "GET /relogin.asp @10.5.0.32:8080",
                              }));
}

}  // namespace

// Drivers whose commands a camera answers with a redirect to its login page,
// against simulated cameras on loopback: the TKR61VV reboot and network
// change (command GETs) and the SDM705 network change (form POSTs) and
// reboot. The operation fails, each command reaches the camera once, and
// nothing is sent to the page the redirect names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/SDM705HttpCtrl.h"
#include "drivers/TKR61VVHttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/scoped_env.h"

namespace {

using nktest::Answer;
using nktest::Once;
using nktest::RecordingCallback;
using Results = std::vector<std::string>;

const std::int32_t kTimeoutMs = 2000;
const char kUser[] = "admin";
const char kPassword[] = "secret";
const char kLoginPage[] = "/login.html";
const int kRedirects[] = {301, 302, 303, 307, 308};

nksim::Reply Redirect(int status)
{
    nksim::Reply r = Answer(status, "<html>login</html>");
    r.headers.emplace_back("Location", kLoginPage);
    return r;
}

nktest::LoopbackSim& TheTkr61vv()
{
    static nktest::LoopbackSim camera(
        nktest::BasicDevice("tkr61vv", "tkr61vv", "02:00:00:00:AB:61", "127.0.0.171", kUser, kPassword));
    return camera;
}

nktest::LoopbackSim& TheSdm705()
{
    static nktest::LoopbackSim camera([] {
        nksim::Config c = nktest::BasicDevice("sdm705", "sdm705", "02:00:00:00:AB:70", "127.0.0.172", kUser, kPassword);
        c.options["key"] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";
        return c;
    }());
    return camera;
}

// A record asking for a static address, the camera's name and its port.
std::string Record(const std::string& protocol, const std::string& version, const std::string& mac, int port)
{
    XmlElement root;
    EXPECT_EQ(root.Parse(MakeDeviceInfoTemplate(version)), 0);
    root.SetText("Protocol", protocol);
    root.SetText("IpType", "Static IP");
    root.SetText("DeviceName", "Cam 1");
    root.SetText("HttpPort", std::to_string(port));
    root.SetText("MacAddr", mac);
    root.SetText("Ipv4/Addr", "10.0.0.9");
    root.SetText("Ipv4/Mask", "255.255.255.0");
    root.SetText("Ipv4/Gateway", "10.0.0.1");
    root.SetText("Ipv4/DNS1", "10.0.0.53");
    root.SetText("Ipv4/DNS2", "10.0.0.54");
    return root.ToString();
}

class DriverRedirects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No secrets file can be found in the user's folders.
        env_.Set("HOME", TheTkr61vv().folder().str());
        env_.Set("XDG_CONFIG_HOME", TheTkr61vv().folder().str());
        env_.Set("NETKESTRA_TKR61VV_TOKEN", "42");
        env_.Set("NETKESTRA_SDM705_KEY", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr");
    }
    void TearDown() override
    {
        TheTkr61vv().Reset();
        TheSdm705().Reset();
    }

    // "METHOD path" (no query) of the requests `camera` logged from `from` on.
    static std::vector<std::string> Lines(nktest::LoopbackSim& camera, std::size_t from)
    {
        std::vector<std::string> out;
        for (const auto& r : camera.Requests(from))
            out.push_back(r.method + " " + r.target.substr(0, r.target.find('?')));
        return out;
    }
    static std::size_t Count(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }

    nktest::ScopedEnv env_;
};

TEST_F(DriverRedirects, Tkr61vvCommandsFail)
{
    auto& camera = TheTkr61vv();
    TKR61VVHttpCtrl driver(kTimeoutMs);
    for (const int status : kRedirects) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(camera.sim().Next({Once("GET", "/cmd*", Redirect(status))}));
        std::size_t before = camera.LogSize();
        RecordingCallback reboot;
        driver.Reboot("key", camera.Addr(), kUser, kPassword, reboot.Callback());
        EXPECT_EQ(reboot.Results(), Results{""});
        EXPECT_EQ(Lines(camera, before), std::vector<std::string>{"GET /cmd"});

        // The first change is answered with the redirect: the whole change
        // fails, and nothing goes to the login page.
        ASSERT_TRUE(camera.sim().Next({Once("GET", "/cmd*", Redirect(status))}));
        before = camera.LogSize();
        RecordingCallback setip;
        driver.SetIP(Record("TKR61VV", "1.5", "02:00:00:00:AB:61", camera.Port()), camera.Addr(), kUser, kPassword,
                     setip.Callback());
        EXPECT_EQ(setip.Results(), Results{""});
        const auto lines = Lines(camera, before);
        EXPECT_GE(Count(lines, "GET /cmd"), 1u);
        EXPECT_EQ(Count(lines, std::string("GET ") + kLoginPage), 0u);
    }
}

TEST_F(DriverRedirects, Sdm705CommandsFail)
{
    auto& camera = TheSdm705();
    SDM705HttpCtrl driver(kTimeoutMs);
    for (const int status : kRedirects) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(camera.sim().Next({Once("POST", "/webs/sysInfoCfgEx", Redirect(status)),
                                       Once("POST", "/webs/netLANCfgEx", Redirect(status))}));
        std::size_t before = camera.LogSize();
        RecordingCallback setip;
        driver.SetIP(Record("SDM705", "1.6", "02:00:00:00:AB:70", camera.Port()), camera.Addr(), kUser, kPassword,
                     setip.Callback());
        EXPECT_EQ(setip.Results(), Results{""});
        const auto lines = Lines(camera, before);
        EXPECT_EQ(Count(lines, "POST /webs/sysInfoCfgEx"), 1u);
        EXPECT_EQ(Count(lines, "POST /webs/netLANCfgEx"), 1u);
        EXPECT_EQ(Count(lines, std::string("GET ") + kLoginPage), 0u);

        ASSERT_TRUE(camera.sim().Next({Once("GET", "/webs/btnHitEx*", Redirect(status))}));
        before = camera.LogSize();
        RecordingCallback reboot;
        driver.Reboot("key", camera.Addr(), kUser, kPassword, reboot.Callback());
        EXPECT_EQ(reboot.Results(), Results{""});
        EXPECT_EQ(Lines(camera, before), std::vector<std::string>{"GET /webs/btnHitEx"});
    }
}

}  // namespace

// The iCatch recorder driver end to end through the program's dispatcher: a
// simulated recorder in a lab namespace is logged in, given a new address,
// address mode and name, and asked for its model, version and name, all from
// an empty working folder that stays empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/camera_lab.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"

namespace {

// AddGlobalTestEnvironment takes ownership of the environment and has gtest run its SetUp once
// before the first test; the pointer is kept only so the call happens during static
// initialization.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::RecordingCallback;

const char kUser[] = "admin";
const char kPassword[] = "Lab&dvr#1";
const char kProtocol[] = "ICatchDvr";

class ICatchLab : public nktest::CameraLab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        netlab::DeviceSpec dvr = Camera("10.62.0.21/24", "icatch", kUser, kPassword);
        // The starting name differs from the one Record sends, so reading the name back later
        // shows the change took effect.
        dvr.sim.options["name"] = "Front desk";
        ASSERT_NO_FATAL_FAILURE(Enter("10.62.0.1/24", dvr));
        // The current folder is saved before switching, so TearDown can go back; cwd_ is set only
        // after getcwd succeeds, and TearDown skips the chdir while it is empty.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        // Any relative path the driver writes now lands in work_, which the test's last check
        // requires to stay empty.
        ASSERT_EQ(chdir(work_.str().c_str()), 0);
    }

    void TearDown() override
    {
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
        CameraLab::TearDown();
    }

    // Builds the full SetIP request from the 1.4 device-info template; EXPECT is used because
    // gtest's ASSERT macros can only appear in functions returning void.
    std::string Record(const std::string& mac) const
    {
        XmlElement record;
        EXPECT_EQ(record.Parse(MakeDeviceInfoTemplate("1.4")), 0);
        record.SetText("Protocol", kProtocol);
        record.SetText("IpType", "Static IP");
        // The ampersand and the escaped bytes test that the name reaches the recorder and comes
        // back byte for byte.
        record.SetText("DeviceName", "Lobby & stairs \xe2\x98\x85");
        record.SetText("HttpPort", "8080");
        // The MAC keys the request to the recorder; each callback result below is expected under
        // the same key.
        record.SetText("MacAddr", mac);
        record.SetText("Ipv4/Addr", "10.62.0.22");
        record.SetText("Ipv4/Mask", "255.255.255.0");
        record.SetText("Ipv4/Gateway", "10.62.0.1");
        record.SetText("Ipv4/DNS1", "10.62.0.53");
        return record.ToString();
    }

    std::vector<std::string> Events() { return CameraEvents(".icatch"); }

    nktest::TempDir work_;
    std::string cwd_;
};

TEST_F(ICatchLab, LoginChangeAndSystemInfo)
{
    const std::string mac = lab_.mac(kCamera);
    auto login = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].key, mac);
    // The first login reads the starting configuration: static addressing, with the unset second
    // DNS server reported as 0.0.0.0.
    EXPECT_EQ(Leaf(login[0].result, "IpType"), "Static IP");
    EXPECT_EQ(Leaf(login[0].result, "Ipv4/DNS2"), "0.0.0.0");

    const std::string record = Record(mac);
    auto set = Run([&](HttpCtrlCallback cb) { main_->SetIP(kProtocol, record, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].key, mac);
    // SetIP reports the request record itself unchanged as its result.
    EXPECT_EQ(set[0].result, record);

    const std::string info = main_->GetSystemInfo(kProtocol, MakeDeviceInfoTemplate("1.4"), Address());
    EXPECT_EQ(Leaf(info, "ModelName"), "IC-16");
    EXPECT_EQ(Leaf(info, "FwVer"), "1.0.3");
    EXPECT_EQ(Leaf(info, "DeviceName"), "Lobby & stairs \xe2\x98\x85");

    // The recorder's own configuration now reads back the new settings.
    auto again = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Leaf(again[0].result, "Ipv4/Gateway"), "10.62.0.1");
    EXPECT_EQ(Leaf(again[0].result, "Ipv4/DNS1"), "10.62.0.53");

    const auto events = Events();
    // The recorder logs each command it received as one line; this one carries the static mode,
    // address, gateway, DNS and port 8080 from the record.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "set service DHCP=False Static=True IP=10.62.0.22 Gateway=10.62.0.1 DNS=10.62.0.53 Port=8080"),
              events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "set system Lobby & stairs \xe2\x98\x85"), events.end());
    // No logged event may show a refused upload.
    for (const auto& e : events)
        EXPECT_NE(e, "bad upload");

    // Nothing was written to the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(work_.str()));
}

}  // namespace

// The ONVIF driver end to end through the program's dispatcher: a simulated
// device with an account, in a lab namespace, reached by its bare address
// (web port 80), reports its firmware, HTTP port and address mode to a login
// that sends no credentials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/camera_lab.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::RecordingCallback;

const char kUser[] = "admin";
const char kPassword[] = "Lab&onvif#1";
const char kProtocol[] = "ONVIF";

class OnvifLab : public nktest::CameraLab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        netlab::DeviceSpec cam = Camera("10.71.0.21/24", "onvif", kUser, kPassword);
        cam.sim.options["firmware"] = "V5.4.0";
        cam.sim.options["rtsp_first"] = "1";
        cam.sim.options["dhcp"] = "true";
        ASSERT_NO_FATAL_FAILURE(Enter("10.71.0.1/24", cam));
    }

    std::vector<RecordingCallback::Report> Login(const std::string& address)
    {
        RecordingCallback recorder;
        main_->Login(kProtocol, "key", address, kUser, kPassword, recorder.Callback());
        EXPECT_TRUE(recorder.WaitFor(1));
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        return recorder.Reports();
    }
};

TEST_F(OnvifLab, LoginReportsTheDevicesSettings)
{
    const auto reports = Login(Address());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, "key");
    XmlElement expected;
    ASSERT_EQ(expected.Parse(MakeDeviceInfoTemplate("1.5")), 0);
    expected.SetText("FwVer", "V5.4.0");
    expected.SetText("IpType", "DHCP");
    expected.SetText("HttpPort", "8080");
    EXPECT_EQ(reports[0].result, expected.ToString());

    // Three anonymous posts to the device service on port 80.
    std::size_t posts = 0;
    for (const auto& e : lab_.sim(kCamera).Log()) {
        if (e.kind != "http")
            continue;
        ++posts;
        EXPECT_EQ(e.method, "POST");
        EXPECT_EQ(e.target, "/onvif/device_service");
        EXPECT_EQ(e.Header("Authorization"), "");
        EXPECT_EQ(e.Header("Host"), Address());
    }
    EXPECT_EQ(posts, 3u);
    EXPECT_EQ(main_->GetSystemInfo(kProtocol, MakeDeviceInfoTemplate("1.5"), Address()), "");
}

TEST_F(OnvifLab, ADeviceThatRefusesEverythingGetsAnEmptyReport)
{
    ASSERT_TRUE(lab_.sim(kCamera).Set("401"));
    const auto reports = Login(Address());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "");
}

}  // namespace

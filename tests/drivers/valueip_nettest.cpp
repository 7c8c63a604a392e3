// The ValueIP camera driver end to end through the program's dispatchers,
// against a simulated camera in a lab namespace: it is logged in, renamed and
// given a new web port; it takes a firmware image whole (the camera checks
// the upgrade page's framing and cookie and hashes the file) and is followed
// to 100 %; a per-device dispatcher reboots it and counts down on virtual
// time; a camera that stops reading the upload fails it in bounded time, and
// the dispatcher then goes away cleanly. The upload's cookie carries the
// built-in account with the factory password, which the camera checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/FwInfo.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/camera_lab.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_kind.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::RecordingCallback;
using Results = std::vector<std::string>;

const char kProtocol[] = "ValueIP";
const char kUser[] = "admin";
const char kPassword[] = "Lab pw;7%";
const char kFactory[] = "27182818";

class ValueIPLab : public nktest::CameraLab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        // No secrets file can be found in the user's folders.
        env_.Set("HOME", files_.str());
        env_.Set("XDG_CONFIG_HOME", files_.str());
        env_.Set("NETKESTRA_FACTORY_PASSWORD", kFactory);
        netlab::DeviceSpec cam = Camera("10.63.0.31/24", "valueip", kUser, kPassword);
        cam.sim.options["factory_password"] = kFactory;
        cam.sim.options["name"] = "Yard";
        cam.sim.options["version"] = "V3.1.7";
        cam.sim.options["progress"] = "10,60,100";
        ASSERT_NO_FATAL_FAILURE(Enter("10.63.0.1/24", cam));
        clock_ = std::make_shared<nktest::FakeTimeSource>();
        main_ = std::make_unique<HttpCtrl>(kTimeoutMs, nktest::TestDriverFactory(clock_));
    }

    std::string Key(const std::string& file = "") const
    {
        return make_fw_info(Address(), lab_.mac(kCamera), file, "VC-200", kUser, kPassword);
    }
    std::string Firmware(const std::string& content)
    {
        const std::string path = files_.str() + "/fw_valueip.bin";
        std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        return path;
    }
    std::vector<std::string> Events() { return CameraEvents(".valueip"); }
    // The camera writes an event when it has taken a request, which may be
    // after the driver has moved on (an upload that the camera does not
    // answer at once counts as sent): wait a while for the line.
    bool Logged(const std::string& line)
    {
        const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
        for (;;) {
            const auto events = Events();
            if (std::find(events.begin(), events.end(), line) != events.end())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Nothing the camera refused: every document it got had its types.
    void ExpectNothingRefused()
    {
        for (const auto& e : Events()) {
            EXPECT_EQ(e.find("bad "), std::string::npos) << e;
            EXPECT_EQ(e.find("refused"), std::string::npos) << e;
        }
    }

    nktest::TempDir files_;
    nktest::ScopedEnv env_;
    std::shared_ptr<nktest::FakeTimeSource> clock_;
};

TEST_F(ValueIPLab, LoginThenNameAndPortChanged)
{
    const std::string mac = lab_.mac(kCamera);
    auto login = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].key, mac);
    EXPECT_EQ(Leaf(login[0].result, "DeviceName"), "Yard");
    EXPECT_EQ(Leaf(login[0].result, "FwVer"), "V3.1.7");
    EXPECT_EQ(Leaf(login[0].result, "IpType"), "Static IP");

    XmlElement record;
    ASSERT_EQ(record.Parse(login[0].result), 0);
    record.SetText("MacAddr", mac);
    record.SetText("DeviceName", "2024");  // digits only: still a name
    record.SetText("IpType", "Static IP");
    record.SetText("Ipv4/Addr", lab_.device_address(kCamera));
    record.SetText("HttpPort", "8080");
    auto set = Run(
        [&](HttpCtrlCallback cb) { main_->SetIP(kProtocol, record.ToString(), Address(), kUser, kPassword, cb); });
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].key, mac);
    EXPECT_EQ(set[0].result, "OK");
    EXPECT_TRUE(Logged("set para 2024"));
    EXPECT_TRUE(Logged("set network dhcp=0 ip=" + lab_.device_address(kCamera) + " port=8080"));
    ExpectNothingRefused();

    // The camera's documents now read back the new name.
    auto again = Run([&](HttpCtrlCallback cb) { main_->Login(kProtocol, mac, Address(), kUser, kPassword, cb); });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Leaf(again[0].result, "DeviceName"), "2024");
}

TEST_F(ValueIPLab, UpgradeTakenWholeAndFollowedTo100)
{
    const std::string content = nktest::RandomBytes(3u << 20, 31);
    const std::string path = Firmware(content);
    const std::string key = Key(path);
    RecordingCallback upload;
    main_->UpdateFirmware(kProtocol, key, Address(), kUser, kPassword, upload.Callback());
    ASSERT_TRUE(upload.WaitFor(1, std::chrono::seconds(30)));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(upload.Results(), Results{"100"});
    EXPECT_TRUE(Logged("file name " + path));
    EXPECT_TRUE(Logged("firmware ok len=" + std::to_string(content.size()) + " md5=" + nksim::Md5Hex(content) +
                       " name=fw_valueip.bin"));
    ExpectNothingRefused();

    RecordingCallback flashing(clock_);
    main_->QueryUpdateFirmwareProgress(kProtocol, key, flashing.Callback());
    ASSERT_TRUE(flashing.WaitFor(3));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(flashing.Results(), (Results{"10", "60", "100"}));
}

TEST_F(ValueIPLab, RebootOnItsOwnDispatcherCountsDownOnVirtualTime)
{
    auto device = std::make_unique<HttpCtrl>(kTimeoutMs, nktest::TestDriverFactory(clock_));
    const std::string mac = lab_.mac(kCamera);
    RecordingCallback reboot(clock_);
    device->Reboot(kProtocol, mac, Address(), kUser, kPassword, reboot.Callback());
    ASSERT_TRUE(reboot.WaitFor(62));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    Results countdown;
    for (int s = 60; s >= 1; --s)
        countdown.push_back(std::to_string(s));
    // Then the question whether the camera is back, and its answer.
    countdown.push_back(nk::kResultAskingBack);
    countdown.push_back("0");
    EXPECT_EQ(reboot.Results(), countdown);
    const auto reports = reboot.Reports();
    EXPECT_EQ(reports.back().timeMs - reports.front().timeMs, 60000);
    for (const auto& r : reports)
        EXPECT_EQ(r.key, mac);
    EXPECT_TRUE(Logged("reboot"));
    device.reset();
    EXPECT_EQ(reboot.Count(), 62u);
}

TEST_F(ValueIPLab, StalledUploadFailsAndTheDispatcherGoesAwayCleanly)
{
    ASSERT_TRUE(lab_.sim(kCamera).Command("option stall_upload 1"));
    const std::string key = Key(Firmware(nktest::RandomBytes(24u << 20, 7)));
    RecordingCallback upload;
    main_->UpdateFirmware(kProtocol, key, Address(), kUser, kPassword, upload.Callback());
    ASSERT_TRUE(upload.WaitFor(1, std::chrono::seconds(30)));
    EXPECT_EQ(upload.Results(), Results{""});
    main_.reset();
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(upload.Count(), 1u);
    EXPECT_TRUE(Logged("file name " + files_.str() + "/fw_valueip.bin"));
    for (const auto& e : Events())
        EXPECT_EQ(e.rfind("firmware ok", 0), std::string::npos) << e;
}

}  // namespace

// The IP-camera driver end to end through the dispatcher: a simulated camera
// in a lab namespace, the upgrade, the flashing progress on a per-device
// dispatcher and the reboot countdown, and the ways an upgrade fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/camera_lab.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Registering a global environment at static initialisation makes its check run once before any
// test in this binary; the pointer is kept only so that the call is made.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::RecordingCallback;
using Results = std::vector<std::string>;

const char kUser[] = "admin";
const char kPassword[] = "Up-9rade";
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
const char kProtocol[] = "ZTIPCam";

class IpCamLab : public nktest::CameraLab {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        netlab::DeviceSpec cam = Camera("10.3.0.21/24", "ipcam", kUser, kPassword);
        cam.sim.options["packets"] = "1:100:0,2:150:0,3:300:0";  // packet 2 is older
        cam.sim.options["expect_ids"] = "2";
        cam.sim.options["pace"] = "100";
        ASSERT_NO_FATAL_FAILURE(Enter("10.3.0.1/24", cam));
        // The bundle of three packets is written once per test into the fixture's temporary
        // folder, and file_ keeps its path for Key, Upgrade and Flashing.
        file_ = folder_.Write("fw.kvx", nktest::FwBundleBytes(nktest::ThreeFwPackets())).string();
    }
    bool Option(const std::string& key, const std::string& value)
    {
        // Sends one "option key value" command to the simulated camera, with both words escaped by
        // the simulator's codec, and returns whether the simulator accepted it.
        return lab_.sim(kCamera).Command("option " + nksim::Escape(key) + " " + nksim::Escape(value));
    }
    std::string Key(const std::string& file) const
    {
        // Every call into the driver for this camera passes this string as its key; it combines
        // the camera's address and MAC, the bundle path, the model name and the credentials.
        return HttpCtrl::make_fw_info(Address(), lab_.mac(kCamera), file, "IPC-1000", kUser, kPassword);
    }
    std::size_t Uploads()
    {
        std::size_t n = 0;
        for (const auto& e : lab_.sim(kCamera).Log())
            n += e.kind == "http" && e.method == "PUT" && e.target == kUploadPath;
        return n;
    }

    // An upgrade through the program's dispatcher, to its final report.
    Results Upgrade(const std::string& password, const std::string& file)
    {
        RecordingCallback recorder;
        main_->UpdateFirmware(kProtocol, Key(file), Address(), kUser, password, recorder.Callback());
        // The callback is fed from driver threads, so the recorder's list is only complete once
        // those threads have finished.
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        return recorder.Results();
    }

    // The flashing progress on a dispatcher of the device's own.
    Results Flashing()
    {
        RecordingCallback recorder;
        {
            // The dispatcher lives only in this block: its threads are waited for inside it, and
            // it is destroyed before the results are read.
            HttpCtrl device(kTimeoutMs);
            device.QueryUpdateFirmwareProgress(kProtocol, Key(file_), recorder.Callback());
            EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        }
        return recorder.Results();
    }

    nktest::TempDir folder_;
    std::string file_;
};

TEST_F(IpCamLab, UpgradeFlashAndRebootCountdown)
{
    // A good upgrade reports "0" and then "100", and it uploads exactly once.
    EXPECT_EQ(Upgrade(kPassword, file_), (Results{"0", "100"}));
    EXPECT_EQ(Uploads(), 1u);

    // Frames cut in two, the second half half a second later.
    ASSERT_TRUE(Option("progress", "10,60,100"));
    ASSERT_TRUE(Option("split", "1"));
    ASSERT_TRUE(Option("split_delay", "500"));
    // Each progress frame (10, 60, 100) arrives in two halves 500 ms apart, so the driver must
    // join the halves: the last report is "100" and no report is the empty failure result.
    const Results flashing = Flashing();
    ASSERT_FALSE(flashing.empty());
    EXPECT_EQ(flashing.back(), "100");
    for (const auto& r : flashing)
        EXPECT_FALSE(r.empty()) << "no failure before the end";

    // With a two-second reboot time the expected reports are "2", "1", the asking-back marker and
    // then "0", which makes four in all, the number WaitFor waits for.
    ASSERT_TRUE(Option("reboot_time", "2"));
    RecordingCallback recorder;
    {
        HttpCtrl device(kTimeoutMs);
        device.QueryRebootProgress(kProtocol, Key(file_), recorder.Callback());
        ASSERT_TRUE(recorder.WaitFor(4));
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    }
    EXPECT_EQ(recorder.Results(), (Results{"2", "1", nk::kResultAskingBack, "0"}));
}

TEST_F(IpCamLab, RefusedCredentialsAndADamagedBundleUploadNothing)
{
    EXPECT_EQ(Upgrade("wrong", file_), (Results{""}));
    std::string damaged = nktest::FwBundleBytes(nktest::ThreeFwPackets());
    // Flipping one bit at offset 40 damages the bundle, and the upgrade fails with a single empty
    // result.
    damaged[40] = char(damaged[40] ^ 1);
    EXPECT_EQ(Upgrade(kPassword, folder_.Write("bad.kvx", damaged).string()), (Results{""}));
    ASSERT_TRUE(lab_.sim(kCamera).Set("401"));
    EXPECT_EQ(Upgrade(kPassword, file_), (Results{""}));
    // None of the three failed upgrades (wrong password, damaged bundle, camera answering 401)
    // reached the upload.
    EXPECT_EQ(Uploads(), 0u);
}

TEST_F(IpCamLab, AStalledStreamGoesOnWithThePollerAndARejectionFails)
{
    ASSERT_TRUE(Option("pace", "-1"));  // the frame is never written
    ASSERT_TRUE(Option("progress", "10"));
    ASSERT_TRUE(Option("flash", "100"));
    // The progress frame is never written, yet the query still ends with a single "100".
    EXPECT_EQ(Flashing(), (Results{"100"}));

    ASSERT_TRUE(Option("pace", "100"));
    ASSERT_TRUE(Option("progress", "40,200"));
    // With 200 in the progress list the query fails: its last report is the empty result, and it
    // is the only empty report.
    const Results rejected = Flashing();
    ASSERT_FALSE(rejected.empty());
    EXPECT_EQ(rejected.back(), "");
    EXPECT_EQ(std::count(rejected.begin(), rejected.end(), ""), 1);
}

}  // namespace

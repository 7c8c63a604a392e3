// The maker's recorder drivers end to end through the dispatcher, against
// simulated recorders in a lab namespace: an older recorder's information
// completes its record; a newer recorder on a port other than 80 takes a
// firmware image of a few MB whole, is followed to 100 % and waited for
// through its reboot (on virtual time); a wrong password fails both the
// reboot and the upload; a recorder that stops reading fails the upload in
// bounded time, and the dispatcher then goes away cleanly.
#include <gtest/gtest.h>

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
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_kind.h"

namespace {

// Registering through a namespace-scope initializer adds the namespace check as a global gtest
// environment before main runs. Its SetUp therefore runs once, ahead of every test in this
// program.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::RecordingCallback;
using Results = std::vector<std::string>;

// Each driver request the dispatcher makes is limited to this many milliseconds.
const std::int32_t kTimeoutMs = 3000;
// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 60000 * nktest::TimeoutScale();
// The account and password that the newer recorder's simulator accepts. Key() puts them into the
// firmware key unless a test passes another password.
const char kUser[] = "admin";
const char kPassword[] = "Lab&Dvr pw";
const char kOld[] = "old";
const char kNew[] = "new";
const int kNewPort = 8081;
const char kRealm[] = "labdvr";
const char kNonce[] = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

// "120" ... "1", the question whether the recorder is back, "0".
Results Countdown()
{
    // Countdown yields 122 entries: the seconds 120 down to 1, the asking-back result, then "0".
    // This is why the reboot waits below expect exactly 122 reports.
    Results r;
    for (int s = 120; s >= 1; --s)
        r.push_back(std::to_string(s));
    r.push_back(nk::kResultAskingBack);
    r.push_back("0");
    return r;
}

// Each test gets two simulated recorders on one LAN and a dispatcher built inside the lab
// namespace. The lab must be up before the namespace is entered, and the dispatcher is created
// only after that.
class DvrLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        lab_.AddLan("10.6.0.1/24");
        netlab::DeviceSpec old(kOld, 0, "10.6.0.21/24");
        // The older recorder serves on port 80 without authentication, so no account is passed
        // when its record is completed.
        old.sim.personality = "dvr-p2";
        old.sim.http_port = 80;
        old.sim.auth = nksim::AuthMode::None;
        old.sim.options["model"] = "ZT-DVR16";
        old.sim.options["version"] = "3.0.2";
        // The ampersand in the name means the record must escape it and still read it back
        // unchanged.
        old.sim.options["name"] = "Hall & Gate";
        lab_.AddDevice(old);
        netlab::DeviceSpec fresh(kNew, 0, "10.6.0.22/24");
        fresh.sim.personality = "dvr-p3";
        // The newer recorder uses a port other than 80, so every address given to its driver
        // carries the port; NewAddr appends it.
        fresh.sim.http_port = kNewPort;
        fresh.sim.auth = nksim::AuthMode::Digest;
        fresh.sim.user = kUser;
        fresh.sim.password = kPassword;
        fresh.sim.realm = kRealm;
        fresh.sim.www_authenticate = std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + kNonce +
                                     "\", qop=\"auth\"";
        // The flashing status page answers these four percentages in turn. The flashing check
        // expects them as four reports in the same order.
        fresh.sim.options["result"] = "20,55,80,100";
        lab_.AddDevice(fresh);
        std::string error;
        ASSERT_TRUE(lab_.Up(&error)) << error;
        in_ = std::make_unique<netlab::EnterAppNamespace>(lab_);
        ASSERT_TRUE(netlab::RequireLabNamespace());
        // Drivers sleep on this shared fake clock, so a 120-second countdown passes without real
        // waiting. Callbacks built with clock_ stamp their reports from the same clock.
        clock_ = std::make_shared<nktest::FakeTimeSource>();
        main_ = std::make_unique<HttpCtrl>(kTimeoutMs, nktest::TestDriverFactory(clock_));
    }
    void TearDown() override
    {
        // The dispatcher goes first so that no new driver work starts. The wait for its threads
        // must end before in_ is released.
        main_.reset();
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));  // before leaving the namespace
        in_.reset();
    }

    std::string NewAddr() const { return lab_.device_address(kNew) + ":" + std::to_string(kNewPort); }
    // An empty file gives a key for calls that upload nothing. The password parameter lets a test
    // put a wrong password into the key.
    std::string Key(const std::string& file = "", const std::string& password = kPassword) const
    {
        return make_fw_info(NewAddr(), lab_.mac(kNew), file, "DVR-3000", kUser, password);
    }
    std::string Firmware(const std::string& content)
    {
        // Every call rewrites the same path, so a test holds one image at a time. The recorder
        // logs it under the base name fw_lab.bin.
        const std::string path = files_.str() + "/fw_lab.bin";
        std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        return path;
    }
    std::vector<std::string> Events()
    {
        std::vector<std::string> lines;
        // The simulator writes its recorder events to a file beside its log. If that file is not
        // there yet, the result is an empty list rather than a failure.
        std::ifstream in(lab_.sim(kNew).log_path() + ".dvr");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    nktest::TempDir files_;
    netlab::Lab lab_;
    std::unique_ptr<netlab::EnterAppNamespace> in_;
    std::shared_ptr<nktest::FakeTimeSource> clock_;
    std::unique_ptr<HttpCtrl> main_;
};

TEST_F(DvrLab, OlderRecorderCompletesItsRecord)
{
    // Both protocol names are sent through the dispatcher to the older recorder, and each must
    // yield the same completed record.
    for (const char* protocol : {"ZTP2", "ZTDVR"}) {
        SCOPED_TRACE(protocol);
        XmlElement given;
        ASSERT_EQ(given.Parse(MakeDeviceInfoTemplate("1.2")), 0);
        // The template is given the older recorder's own MAC, and the completed record must keep
        // it.
        given.SetText("MacAddr", lab_.mac(kOld));
        XmlElement record;
        ASSERT_EQ(record.Parse(main_->GetSystemInfo(protocol, given.ToString(), lab_.device_address(kOld))), 0);
        std::string model, version, name, mac;
        record.GetText("ModelName", model);
        record.GetText("FwVer", version);
        record.GetText("DeviceName", name);
        record.GetText("MacAddr", mac);
        EXPECT_EQ(model, "ZT-DVR16");
        EXPECT_EQ(version, "3.0.2");
        EXPECT_EQ(name, "Hall & Gate");
        EXPECT_EQ(mac, lab_.mac(kOld));
    }
}

TEST_F(DvrLab, UpgradeFollowedToTheEndOfTheReboot)
{
    // The image is 3 << 20 = 3,145,728 bytes, the same for every run because it comes from seed
    // 29.
    const std::string content = nktest::RandomBytes(3u << 20, 29);
    const std::string key = Key(Firmware(content));
    RecordingCallback upload;
    main_->UpdateFirmware("DVR", key, NewAddr(), kUser, kPassword, upload.Callback());
    // The upload runs on real time, so it is bounded by a real 60 seconds. It reports "0" when it
    // starts and "100" when the image is sent.
    ASSERT_TRUE(upload.WaitFor(2, std::chrono::seconds(60)));
    EXPECT_EQ(upload.Results(), (Results{"0", "100"}));
    // The driver does not wait long for the recorder's answer: on a busy
    // machine the recorder logs the upload after the report.
    std::vector<std::string> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    // The events file is re-read every 20 ms until the recorder has logged the upload or the guard
    // time runs out.
    while ((events = Events()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(events.empty());
    // Matching length and MD5 shows that the recorder received the whole image unaltered.
    EXPECT_EQ(events.back(), "firmware ok len=" + std::to_string(content.size()) + " md5=" + nksim::Md5Hex(content) +
                                 " name=fw_lab.bin");

    RecordingCallback flashing(clock_);
    main_->QueryUpdateFirmwareProgress("DVR", key, flashing.Callback());
    ASSERT_TRUE(flashing.WaitFor(4));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(flashing.Results(), (Results{"20", "55", "80", "100"}));

    RecordingCallback rebooting(clock_);
    main_->QueryRebootProgress("DVR", key, rebooting.Callback());
    // The reboot wait yields the full Countdown of 122 reports.
    ASSERT_TRUE(rebooting.WaitFor(122));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(rebooting.Results(), Countdown());
}

TEST_F(DvrLab, RebootCountsDownOnVirtualTime)
{
    RecordingCallback reboot(clock_);
    main_->Reboot("DVR", Key(), NewAddr(), kUser, kPassword, reboot.Callback());
    ASSERT_TRUE(reboot.WaitFor(122));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(reboot.Results(), Countdown());
    // Twenty-one... no: 120 one-second steps on the fake clock give exactly 120000 ms between the
    // first and last report, while the test itself takes no such real time.
    EXPECT_EQ(reboot.Reports().back().timeMs - reboot.Reports().front().timeMs, 120000);
}

TEST_F(DvrLab, WrongPasswordFailsRebootAndUpload)
{
    RecordingCallback reboot(clock_);
    // A wrong password in the call ends the reboot at once with a single empty result.
    main_->Reboot("DVR", Key(), NewAddr(), kUser, "wrong", reboot.Callback());
    ASSERT_TRUE(reboot.WaitFor(1));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(reboot.Results(), Results{""});

    // This image is 64 << 10 = 65,536 bytes, and the key carries the wrong password as well.
    const std::string key = Key(Firmware(nktest::RandomBytes(64 << 10, 5)), "wrong");
    RecordingCallback upload;
    main_->UpdateFirmware("DVR", key, NewAddr(), kUser, "wrong", upload.Callback());
    ASSERT_TRUE(upload.WaitFor(2, std::chrono::seconds(60)));
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    // "0" is reported before the refusal, so a failed upload yields two reports: "0", then "".
    EXPECT_EQ(upload.Results(), (Results{"0", ""}));
}

TEST_F(DvrLab, StalledUploadFailsAndTheDispatcherGoesAwayCleanly)
{
    // With this switch set the recorder stops reading, so the upload can only end through a
    // time-out.
    ASSERT_TRUE(lab_.sim(kNew).Set("stop-reading"));
    // This image is 24 << 20 = 25,165,824 bytes.
    const std::string key = Key(Firmware(nktest::RandomBytes(24u << 20, 7)));
    RecordingCallback upload;
    main_->UpdateFirmware("DVR", key, NewAddr(), kUser, kPassword, upload.Callback());
    ASSERT_TRUE(upload.WaitFor(2, std::chrono::seconds(60)));
    EXPECT_EQ(upload.Results(), (Results{"0", ""}));
    // Destroying the dispatcher after the failure must not yield a further report; the count stays
    // at 2.
    main_.reset();
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(upload.Count(), 2u);
}

}  // namespace

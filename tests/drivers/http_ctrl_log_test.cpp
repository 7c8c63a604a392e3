// What the dispatcher logs never holds a password: every road through it
// (commands, progress queries, getters, unknown names, drivers and callbacks
// that throw) with the password in the FWInfo key and in the account.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/run_kind.h"

namespace {

using nktest::FakeScript;
using nktest::RecordingCallback;

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
// Only the prefix "S3cr3t" is searched for in each line below, so a line that logs the password
// cut short or partly masked still fails the test.
const char kPassword[] = "S3cr3t!";
// The seven commands; the loop below scripts each of them on two drivers that throw at different
// moments, so both exception roads of every command reach the log.
const char* const kCommands[] = {"Reboot",         "Login",      "SetIP", "LoadConfigulation", "SaveConfigulation",
                                 "UpdateFirmware", "LoadDefault"};

TEST(DispatcherLog, NoLineHoldsThePassword)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    nktest::FakeDriverSet fakes;
    // Counts the exceptions the scripts and the throwing callback will raise. The viewer later
    // waits for that many lines, so every throw is expected to leave at least one line before the
    // lines are checked.
    std::size_t throws = 0;
    {
        // The dispatcher lives only in this inner scope, so it and its workers are gone before the
        // collected lines are read.
        HttpCtrl ctrl(3000, fakes.Factory());
        FakeScript after;
        after.reports = {"Success"};
        // ZTIPCam reports "Success" and then throws, while DVR throws before reporting anything.
        after.throwAfter = true;
        FakeScript before;
        before.throwBefore = true;
        for (const char* op : kCommands) {
            fakes.Driver("ZTIPCam")->Script(op, after);
            fakes.Driver("DVR")->Script(op, before);
            throws += 2;
        }
        for (const char* op :
             {"QueryUpdateFirmwareProgress", "QueryRebootProgress", "GetSystemInfo", "GetMCUVersion"}) {
            fakes.Driver("DVR")->Script(op, before);
            ++throws;
        }
        FakeScript reports;
        reports.reports = {"Success"};
        fakes.Driver("SDM705")->Script("Login", reports);

        const std::string key = HttpCtrl::make_fw_info("10.0.0.5:80", "02:00:00:00:00:01", "/tmp/fw.kvx", "IPC",
                                                       "admin", kPassword);
        RecordingCallback recorder;
        // RaySharp has no driver, so its calls take the unknown-name road.
        for (const char* name : {"ZTIPCam", "DVR", "RaySharp"}) {
            ctrl.Reboot(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.Login(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.SetIP(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.LoadConfigulation(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.SaveConfigulation(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.UpdateFirmware(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.LoadDefault(name, key, "10.0.0.5", "admin", kPassword, recorder.Callback());
            ctrl.QueryUpdateFirmwareProgress(name, key, recorder.Callback());
            ctrl.QueryRebootProgress(name, key, recorder.Callback());
            ctrl.GetSystemInfo(name, key, "10.0.0.5");
            ctrl.GetMCUVersion(name, key, "10.0.0.5");
        }
        // A callback that throws.
        RecordingCallback throwing;
        throwing.OnReport([](const RecordingCallback::Report&) { throw std::runtime_error("callback failed"); });
        ctrl.Login("SDM705", key, "10.0.0.5", "admin", kPassword, throwing.Callback());
        ++throws;
        // Waits for every driver worker, so no report or log line can come after the dispatcher is
        // destroyed.
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    }

    ASSERT_TRUE(viewer.WaitFor(throws));
    bool keyLogged = false;
    for (const auto& line : viewer.Texts()) {
        EXPECT_EQ(line.text.find("S3cr3t"), std::string::npos) << line.text;
        keyLogged = keyLogged || line.text.find("<MacAddr>02:00:00:00:00:01</MacAddr>") != std::string::npos;
    }
    EXPECT_TRUE(keyLogged);
}

}  // namespace

// Where a planned maintenance command goes: the driver operation and its key
// on the "main" dispatcher (fake drivers), or the controller's job and what
// it carries (a recording controller).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/FileBuffer.h"
#include "drivers/FwInfo.h"
#include "operations/MaintenanceSend.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/operations/support/recording_ctrler.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;

// A fixed target: host and path feed the firmware-info key, mac is the plain key, and user and
// password go into every call.
MaintenanceTarget Target()
{
    MaintenanceTarget target;
    target.mac = "00:1A:2B:00:01:01";
    target.user = "admin";
    target.password = "pw";
    target.host = "192.168.1.20:80";
    target.path = "/tmp/cfg.bin";
    return target;
}

TEST(MaintenanceSend, DriverRoadRunsTheCommandsOperationWithThePlannedKey)
{
    struct Case {
        MaintenanceCommand command;
        const char* driver;
        bool fwInfoKey;
        const char* operation;
    };
    // The operation names the driver receives, spelled as the fake driver set records them.
    const std::vector<Case> cases = {
        {MaintenanceCommand::Export, "ValueIP", false, "SaveConfigulation"},
        {MaintenanceCommand::Import, "ValueIP", false, "LoadConfigulation"},
        {MaintenanceCommand::LoadDefault, "DVR", true, "LoadDefault"},
        {MaintenanceCommand::Reboot, "ZTIPCam", true, "Reboot"},
        {MaintenanceCommand::Reboot, "SDM705", false, "Reboot"},
    };
    const MaintenanceTarget target = Target();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + std::string(" ") + c.driver);
        // A new driver set and dispatcher for each case keep each case's log to its own single
        // call.
        nktest::FakeDriverSet fakes;
        HttpCtrl main(3000, fakes.Factory());
        MaintenancePlan plan;
        plan.road = MaintenanceRoad::Driver;
        plan.driver = c.driver;
        plan.fwInfoKey = c.fwInfoKey;
        // The result callback is ignored; only the call that reaches the driver is checked.
        SendMaintenanceByDriver(main, c.command, plan, target, [](std::string, std::string) {});
        // The call reaches the fake driver asynchronously, so the test polls the log every 2 ms
        // until a call shows up or the deadline passes. Scaled stretches the ten seconds for
        // slower runs.
        const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(10));
        while (fakes.Log()->Count() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::vector<nktest::FakeCall> calls = fakes.Log()->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].protocol, c.driver);
        EXPECT_EQ(calls[0].operation, c.operation);
        // With fwInfoKey, the key is make_fw_info built from host, mac, path, an empty field, user
        // and password; without it, the key is the MAC alone.
        EXPECT_EQ(calls[0].key,
                  c.fwInfoKey ? make_fw_info(target.host, target.mac, target.path, "", "admin", "pw") : target.mac);
        EXPECT_EQ(calls[0].address, target.host);
        EXPECT_EQ(calls[0].user, "admin");
        EXPECT_EQ(calls[0].password, "pw");
    }
}

TEST(MaintenanceSend, JobRoadCarriesTheRowsOneDeviceAndTheImportsOption)
{
    struct Case {
        MaintenanceCommand command;
        ImportContent content;
        std::string call;
    };
    const std::string mac = "00:1A:2B:00:01:01";
    // A job's device map, as the recording controller writes it.
    const std::string device = mac + "=192.168.1.20:80";
    // Each expected call is the operation name followed by its arguments, where 7 is plan.category
    // and 4000 is the last argument of SendMaintenanceJob. Export and import address the device
    // map, while factory default and reboot pass the MAC and host separately. Only the FileBytes
    // import sends 5, the option bits given to the call.
    const std::vector<Case> cases = {
        {MaintenanceCommand::Export, ImportContent::None, "SaveConfig " + device + " admin pw 7 4000"},
        {MaintenanceCommand::Import, ImportContent::FileBytes, "LoadConfig " + device + " admin pw 7 buffer 5 4000"},
        // The file's name goes without the option bits.
        {MaintenanceCommand::Import, ImportContent::Path, "LoadConfig " + device + " admin pw 7 buffer 0 4000"},
        {MaintenanceCommand::LoadDefault, ImportContent::None,
         "SingleLoadDefault " + mac + " 192.168.1.20:80 admin pw 7 4000"},
        {MaintenanceCommand::Reboot, ImportContent::None, "SingleReboot " + mac + " 192.168.1.20:80 admin pw 7 4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        auto log = std::make_shared<nktest::CtrlerCallLog>();
        nktest::RecordingCtrler ctrler(log, nullptr);
        MaintenancePlan plan;
        plan.road = MaintenanceRoad::Job;
        plan.category = 7;
        plan.content = c.content;
        // A one-byte buffer handed to every case, which the recording controller writes as
        // "buffer" in import calls.
        CFileWriter bytes;
        bytes.SetData("x", 1);
        SendMaintenanceJob(ctrler, c.command, plan, Target(), &bytes, 5, 4000);
        const auto calls = log->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first + " " + calls[0].second, c.call);
    }
}

}  // namespace

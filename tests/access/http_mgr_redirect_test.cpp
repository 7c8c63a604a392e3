// Every road of the job manager that changes a device, exports its
// configuration or uploads a file, answered with each redirect status by a
// simulated device on loopback: the job ends with -1 (what every report of
// the window reads as "Fail"), the device sees the command once, and nothing
// reaches the login page the redirect names. A read keeps following.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "access/HttpMgr.h"
#include "tests/access/loopback_devices.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_events.h"

namespace {

using namespace httptest;

// Runs each road in kRoads against each of the redirect statuses 301, 302, 303, 307 and 308 on the
// loopback device "plain", scripting one reply whose Location is a fresh login path. Asynchronous
// roads go through StatusMgr, which records every status done_callback receives per job key, with
// a DVRINFO job queued behind them to show the road's job was handled. Synchronous roads call
// RunRequest directly. Both then count requests in the device log from an index taken before the
// script: the road's path must appear once and the login path never. A last test checks that a
// DVRINFO read does follow a 302. kLongMs is 600000 ms, ten minutes.
const std::int32_t kLongMs = 10 * 60 * 1000;
// Compared by value with Road::content; a match is replaced by the path of a freshly written file
// before the job is added.
const char kFile[] = "@file";  // the job's content is the path of a file to post

// A manager that keeps the status each job ended with.
class StatusMgr : public CHttpMgr {
public:
    using CHttpMgr::CHttpMgr;
    // Records the status before handing the end to the base, and releases lock_ first so the base
    // never runs while it is held.
    void done_callback(const std::string& key, int status, const std::string& headers, const std::string& body) override
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Appends rather than overwrites, so a job that ended twice under one key shows two
            // entries and fails the comparison with {-1}.
            statuses_[key].push_back(status);
        }
        CHttpMgr::done_callback(key, status, headers, body);
    }
    std::vector<int> StatusesOf(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Returns a copy made under the lock; operator[] inserts an empty vector for an unseen
        // key, so a job that never ended reads as {}.
        return statuses_[key];
    }

private:
    std::mutex lock_;
    // Job key, as built by nk::MakeJobKey, to each status reported for it, in arrival order.
    std::map<std::string, std::vector<int>> statuses_;
};

// One command path through the manager: category and command choose what is sent, path is what the
// device must log, synchronous picks RunRequest over AddRequest.
struct Road {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    std::string content;
    const char* path;    // the page the job asks for
    const char* report;  // the sink's call; "" when the road reports nothing
    // Defaults to false so asynchronous rows can leave it out; only the five Sync rows set it.
    bool synchronous = false;
};

// Lets gtest print a failing parameter by its name instead of the struct's bytes.
void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

// clang-format off
const Road kRoads[] = {
    {"AfreeyFirmware",     CATEGORY_AFREEYIPCAM, AFREEYCGI_UPDATEFIRMWARE, kFile, "/cgi-bin/upgrade.cgi", "OnUpdateFWFinish"},
    {"AfreeyExport",       CATEGORY_AFREEYIPCAM, CGICMD_SAVECONFIGURATION, "", "/cgi-bin/backup_etc.cgi", "OnSaveConfigFinish"},
    {"AfreeyImport",       CATEGORY_AFREEYIPCAM, CGICMD_UPLOADCONFIGURATION, kFile, "/cgi-bin/upload_backup.cgi",
                           "OnUploadConfigFinish"},
    {"AfreeyReset",        CATEGORY_AFREEYIPCAM, CGICMD_FACTORYRESET, "", "/cgi-bin/config_maintenance.cgi?Act=2&Restore",
                           "OnFactoryResetFinish"},
    {"AfreeyReboot",       CATEGORY_AFREEYIPCAM, CGICMD_REBOOT, "", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot",
                           "OnRebootFinish"},
    {"AfreeyName",         CATEGORY_AFREEYIPCAM, AFREEYCGI_SETDEVICENAME, "Cam", "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=Cam",
                           ""},
    {"AfreeyNetwork",      CATEGORY_AFREEYIPCAM, AFREEYCGI_SETNETWORK, "&IPType=0", "/cgi-bin/config_network.cgi?Act=2&IPType=0",
                           ""},
    {"DynaColorFirmware",  CATEGORY_DYNACOLORIPCAM, CGICMD_UPDATEFIRMWARE, kFile,
                           "/cgi-bin/admin/firmwareupgrade.cgi?filename=uImage_userland", "OnUpdateFWFinish"},
    {"DynaColorExport",    CATEGORY_DYNACOLORIPCAM, CGICMD_SAVECONFIGURATION, "", "/cgi-bin/admin/backup.cgi",
                           "OnSaveConfigFinish"},
    {"DynaColorImport",    CATEGORY_DYNACOLORIPCAM, CGICMD_UPLOADCONFIGURATION, kFile, "/cgi-bin/admin/restore.cgi",
                           "OnUploadConfigFinish"},
    {"DynaColorReset",     CATEGORY_DYNACOLORIPCAM, CGICMD_FACTORYRESET, "", "/cgi-bin/admin/factorydefault.cgi",
                           "OnFactoryResetFinish"},
    {"DynaColorReboot",    CATEGORY_DYNACOLORIPCAM, CGICMD_REBOOT, "", "/cgi-bin/admin/restart.cgi", "OnRebootFinish"},
    {"DynaColorNetwork",   CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SETNETWORK, "&Network.BootProto=dhcp",
                           "/cgi-bin/admin/param.cgi?action=update&Network.BootProto=dhcp", ""},
    {"CameraFirmware",     CATEGORY_EMPTY, CGICMD_UPDATEFIRMWARE, "firmware", "/PSIA/System/updateFirmware", "OnUpdateFWFinish"},
    {"CameraExport",       CATEGORY_EMPTY, CGICMD_SAVECONFIGURATION, "", "/PSIA/System/configurationData", "OnSaveConfigFinish"},
    {"CameraImport",       CATEGORY_EMPTY, CGICMD_UPLOADCONFIGURATION, "cfg", "/PSIA/System/configurationData",
                           "OnUploadConfigFinish"},
    {"CameraReset",        CATEGORY_EMPTY, CGICMD_FACTORYRESET, "", "/PSIA/System/factoryReset?mode=full", "OnFactoryResetFinish"},
    {"CameraReboot",       CATEGORY_EMPTY, CGICMD_REBOOT, "", "/PSIA/System/reboot", "OnRebootFinish"},
    {"RecorderFirmware",   CATEGORY_NVR, CGICMD_UPDATEFIRMWARE, "firmware", "/cgi-bin/FW_Upgrade.cgi", "OnUpdateFWFinish"},
    {"RecorderExport",     CATEGORY_NVR, CGICMD_SAVECONFIGURATION, "", "/cgi-bin/Config.cgi?cmd=save_config",
                           "OnSaveConfigFinish"},
    {"RecorderImport",     CATEGORY_NVR, CGICMD_UPLOADCONFIGURATION, "cfg", "/cgi-bin/Config.cgi?cmd=load_config",
                           "OnUploadConfigFinish"},
    {"RecorderReset",      CATEGORY_DVR, CGICMD_FACTORYRESET, "", "/cgi-bin/Config.cgi?cmd=load_default", "OnFactoryResetFinish"},
    {"RecorderReboot",     CATEGORY_IPCAM, CGICMD_REBOOT, "", "/cgi-bin/Reboot.cgi", "OnRebootFinish"},
    {"SyncAfreeyReboot",   CATEGORY_AFREEYIPCAM, CGICMD_REBOOT, "", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot", "", true},
    {"SyncDynaColorImport", CATEGORY_DYNACOLORIPCAM, CGICMD_UPLOADCONFIGURATION, kFile, "/cgi-bin/admin/restore.cgi", "",
                           true},
    {"SyncSetParameter",   CATEGORY_IPCAM, CGICMD_SETPARAMETER, "video.cgi?brightness=5",
                           "/cgi-bin/set_video.cgi?brightness=5", "", true},
    {"SyncSetVideoInput",  CATEGORY_EMPTY, CGICMD_SETVIDEOINPUT, "<VideoInput/>", "/PSIA/System/Video/inputs/channels/0",
                           "", true},
    {"SyncCameraExport",   CATEGORY_EMPTY, CGICMD_SAVECONFIGURATION, "", "/PSIA/System/configurationData", "", true},
};
// clang-format on

std::string Mac(int i)
{
    char text[32];
    // Only the low byte of i reaches the last octet: Mac(1) is "02:00:00:00:3A:01" and Mac(257)
    // gives the same text.
    std::snprintf(text, sizeof text, "02:00:00:00:3A:%02X", i & 0xff);
    return text;
}

class MgrRedirects : public LoopbackTest {
protected:
    void TearDown() override
    {
        // Runs what the manager still posted while the devices are up, before the base fixture
        // tears them down.
        poster_->RunPending();
        LoopbackTest::TearDown();
    }
    // Requests of `target` the device logged from `from` on.
    static std::size_t Asked(const std::string& target, std::size_t from)
    {
        // The whole log is fetched and entries before `from` are skipped, so requests from earlier
        // tests are not counted.
        const auto log = sim("plain").Log();
        std::size_t n = 0;
        for (std::size_t i = from; i < log.size(); ++i)
            n += log[i].kind == "http" && log[i].target == target;
        return n;
    }

    nktest::ScopedQueuePoster poster_;
    nktest::RecordingEvents events_;
};

// Each parameter pairs one road with one redirect status.
class RedirectedRoads : public MgrRedirects, public ::testing::WithParamInterface<std::tuple<Road, int>> {};

TEST_P(RedirectedRoads, EndInFailureWithOneRequest)
{
    const Road& road = std::get<0>(GetParam());
    const int status = std::get<1>(GetParam());
    const std::string login = devices().FreshPath("login");
    // Taken before the script is set, so only requests this test causes are counted.
    const std::size_t from = sim("plain").Log().size();
    ASSERT_TRUE(
        sim("plain").Next({MakeScript(road.path, {MakeReply(status, "<html>login</html>", {{"Location", login}})})}));
    // Only file-posting roads get a real file; other contents go to the manager as written.
    const std::string content = road.content == kFile ? devices().folder().Write("import.bin", "file bytes\n").string()
                                                      : road.content;
    const std::string host = devices().Address("plain");
    const std::uint16_t port = devices().Port("plain");

    if (road.synchronous) {
        CHttpMgr mgr(1, &events_);
        // Seeded with a marker so the check below shows RunRequest left the response untouched
        // when it failed.
        std::string response = "untouched";
        EXPECT_EQ(mgr.RunRequest(Mac(1), host, port, kUser, kPassword, road.category, road.command, content, 0,
                                 response, 5000),
                  -1);
        EXPECT_EQ(response, "untouched");
    } else {
        // StatusMgr is used here only so the final status of the asynchronous job can be read
        // back.
        StatusMgr mgr(1, &events_);
        const std::string name = Mac(1), next = Mac(2);
        ASSERT_EQ(mgr.AddRequest(name, host, port, kUser, kPassword, road.category, road.command, content, 0, kLongMs),
                  0);
        // One slot: the next job runs once the first was handled.
        ASSERT_EQ(mgr.AddRequest(next, host, port, kUser, kPassword, CATEGORY_EMPTY, CGICMD_DVRINFO, "", 0, kLongMs),
                  0);
        ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(next).empty(); })) << "the next job did not run";
        // Exactly one status, -1: a second end under the same key would show as a second element.
        EXPECT_EQ(mgr.StatusesOf(nk::MakeJobKey(name, road.command)), std::vector<int>{-1});
        const auto calls = events_.CallsOf(name);
        // An empty report string has '\0' as its first character, so rows with "" take the no-call
        // branch.
        if (*road.report) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].op, road.report);
            EXPECT_EQ(calls[0].number, -1);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
    // The redirect must not cause a retry of the command itself.
    EXPECT_EQ(Asked(road.path, from), 1u) << "the command was not sent once";
    EXPECT_EQ(Asked(login, from), 0u) << "the redirect was followed";
}

// 28 roads times five statuses gives 140 cases, named like "AfreeyFirmware_301".
INSTANTIATE_TEST_SUITE_P(Jobs, RedirectedRoads,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::Values(301, 302, 303, 307, 308)),
                         [](const auto& info) {
                             // Joins the road name and status with '_' so each case name is unique
                             // and valid for gtest.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The reads of the same manager still go where a redirect points.
TEST_F(MgrRedirects, InformationPagesFollow)
{
    const std::string info = "/cgi-bin/Info.xml";
    // A fresh path, so a request for it can only come from following this redirect.
    const std::string moved = devices().FreshPath("info");
    const std::size_t from = sim("plain").Log().size();
    ASSERT_TRUE(sim("plain").Next({MakeScript(info, {MakeReply(302, "", {{"Location", moved}})})}));
    CHttpMgr mgr(1, &events_);
    std::string response;
    // The read must end with 200 from the moved page, not with the 302.
    EXPECT_EQ(mgr.RunRequest(Mac(3), devices().Address("plain"), devices().Port("plain"), kUser, kPassword,
                             CATEGORY_EMPTY, CGICMD_DVRINFO, "", 0, response, 5000),
              200);
    // Counted from `from`, so exactly one request for the moved path shows the redirect was
    // followed once.
    EXPECT_EQ(Asked(moved, from), 1u);
}

}  // namespace

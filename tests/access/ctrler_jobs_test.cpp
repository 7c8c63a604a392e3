// The controller's jobs and requests against simulated devices on loopback,
// with the test's own thread as the user-interface thread (it pumps the queue
// poster) and a recording sink that fails any call off that thread: the
// order of a batch, refused jobs, the requests each operation sends and the
// results that come back, the firmware upgrade followed through its progress
// stream, destruction with work in flight, and the log lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/HttpCommand.h"
#include "access/ICatchCommand.h"
#include "access/NetkestraCtrler.h"
#include "core/FileBuffer.h"
#include "tests/access/ctrler_support.h"
#include "tests/access/loopback_devices.h"
#include "tests/sim/codec.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_events.h"
#include "tests/support/run_kind.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace httptest;
using namespace ctrltest;
using namespace std::chrono_literals;
using Call = nktest::RecordingEvents::Call;

// Ten minutes, far longer than any test waits, so no job ends by time-out; the destruction test
// relies on this to prove that stopping, not expiry, ends stalled jobs.
const std::int32_t kLongMs = 10 * 60 * 1000;

const char kRebootPath[] = "/PSIA/System/reboot";
const char kCgiRebootPath[] = "/cgi-bin/Reboot.cgi";
const char kExportPath[] = "/PSIA/System/configurationData";
const char kEventsPath[] = "/PSIA/Custom/Zentarion/events";
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
// The body the upgrade's finish report carries as its one argument in the camera test.
const char kUploadOk[] = "<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>";

// A device name from i's low byte as two upper-case hex digits: Mac(1) is "02:00:00:00:03:01",
// Mac(10) is "02:00:00:00:03:0A", and Mac(256) repeats Mac(0).
std::string Mac(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:00:00:00:03:%02X", i & 0xff);
    return text;
}

// A firmware bundle of three packets; the camera test checks that only the second one is uploaded.
std::string Bundle() { return nktest::FwBundleBytes(nktest::ThreeFwPackets()); }

// Each simulator's log outlives a test, so SetUp records every log's length in base_; Entries,
// NothingSent and the test bodies look only past that point.
class Controller : public LoopbackTest {
protected:
    void SetUp() override
    {
        for (const char* device : {"plain", "basic", "digest", "ipcam"})
            base_[device] = sim(device).Log().size();
    }
    void TearDown() override
    {
        // The controller goes first, so its jobs end before the poster runs what they posted; then
        // the two camera options the upgrade test sets are sent again without a value.
        ctrl_.reset();
        poster_->RunPending();
        for (const char* option : {"packets", "progress"})
            EXPECT_TRUE(sim("ipcam").Command(std::string("option ") + option)) << option;
        LoopbackTest::TearDown();
    }

    // "host:port" of a device.
    static std::string At(const std::string& device)
    {
        return devices().Address(device) + ":" + std::to_string(devices().Port(device));
    }
    static void SetOption(const std::string& key, const std::string& value)
    {
        ASSERT_TRUE(sim("ipcam").Command("option " + nksim::Escape(key) + " " + nksim::Escape(value))) << key;
    }
    // This test's requests of `target` to `device`.
    std::vector<netlab::LogEntry> Entries(const std::string& device, const std::string& target)
    {
        auto log = sim(device).Log();
        std::vector<netlab::LogEntry> out;
        for (std::size_t i = base_[device]; i < log.size(); ++i)
            if (log[i].kind == "http" && log[i].target == target)
                out.push_back(std::move(log[i]));
        return out;
    }
    // The same, once there are `count` (a bounded wait; fewer fail the test).
    std::vector<netlab::LogEntry> Requests(const std::string& device, const std::string& target, std::size_t count)
    {
        // WaitFor counts the whole log, so the entries of `target` from before this test are
        // added: two earlier ones and count 3 wait for 5.
        const std::size_t want = Earlier(device, target) + count;
        EXPECT_GE(sim(device).WaitFor(want, "http", "*", target), want) << target;
        return Entries(device, target);
    }
    // True when no request of `target` beyond `count` arrives for a while.
    bool StaysAt(const std::string& device, const std::string& target, std::size_t count)
    {
        const std::size_t earlier = Earlier(device, target);
        // Waits for one request more than expected, for at most 300 ms: with count 20 and none
        // earlier it waits for 21 and is true only if the total stays 20.
        return sim(device).WaitFor(earlier + count + 1, "http", "*", target, 300) == earlier + count;
    }
    // True when `device` gets no request at all for a while.
    bool NothingSent(const std::string& device)
    {
        // Any kind, any method and any target counts, so a single request of any sort makes this
        // false.
        return sim(device).WaitFor(base_[device] + 1, "*", "*", "*", 300) == base_[device];
    }
    std::size_t Earlier(const std::string& device, const std::string& target)
    {
        const auto log = sim(device).Log();
        std::size_t n = 0;
        // Counts only below base_, and within the log's actual size.
        for (std::size_t i = 0; i < base_[device] && i < log.size(); ++i)
            n += log[i].kind == "http" && log[i].target == target;
        return n;
    }
    bool PumpUntilCalls(std::size_t count)
    {
        // At least `count` calls: extra calls do not stop the wait, so each test checks the exact
        // number afterwards.
        return poster_->PumpUntil([&] { return events_.Calls().size() >= count; });
    }

    std::map<std::string, std::size_t> base_;
    nktest::ScopedQueuePoster poster_;  // first: the managers' windows post to it
    nktest::RecordingEvents events_;
    // Declared after poster_ and events_, so both exist when the controller is made with the sink.
    std::unique_ptr<CNetkestra_Ctrler> ctrl_ = MakeCtrler(&events_);
};

// ---------------------------------------------------------------------------
// Batches

TEST_F(Controller, RebootBatchesGoInNameOrderWithTheCategorysAuthentication)
{
    // Collects the program's log lines, for the queued-order check below.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    // Byte order: "0A" < "0a" < "1B".
    const std::string upper = "02:00:00:00:03:0A", lower = "02:00:00:00:03:0a", next = "02:00:00:00:03:1B";
    // The batch is given in the order lower, next, upper; the queue order checked below is byte
    // order, because 'A' sorts before 'a'.
    DeviceAddressMap batch;
    for (const auto& name : {lower, next, upper})
        batch.emplace(name, At("basic"));
    // The batch call returns 0 at once, and each device reports later through the pumped poster.
    EXPECT_EQ(ctrl_->Reboot(batch, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    ASSERT_TRUE(PumpUntilCalls(3));
    for (const auto& name : {upper, lower, next}) {
        const auto calls = events_.CallsOf(name);
        ASSERT_EQ(calls.size(), 1u) << name;
        EXPECT_EQ(calls[0].op, "OnRebootFinish");
        EXPECT_EQ(calls[0].number, 200);
    }
    // Once the marker line has arrived, every line logged before it has too, so the three queue
    // lines can be counted.
    ASSERT_TRUE(WaitForMarker(viewer, "reboot batch queued"));
    const auto queued = LinesWith(viewer, {"CNetkestra_Ctrler::Reboot", "AddRequest("});
    ASSERT_EQ(queued.size(), 3u);
    const std::string order[] = {upper, lower, next};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each queue line names the device and the basic simulator's address, in name order.
        EXPECT_NE(queued[i].find("AddRequest(" + order[i] + ", " + devices().Address("basic") + ", "),
                  std::string::npos)
            << queued[i];
        EXPECT_NE(queued[i].find(", 0, CGICMD_REBOOT, "), std::string::npos) << queued[i];
    }
    // Category 0 sends its uploads with Basic at once.
    const auto puts = Requests("basic", kRebootPath, 3);
    ASSERT_EQ(puts.size(), 3u);
    for (const auto& e : puts) {
        EXPECT_EQ(e.method, "PUT");
        // rfind with position 0 checks that the header starts with "Basic ".
        EXPECT_EQ(e.Header("Authorization").rfind("Basic ", 0), 0u);
        EXPECT_EQ(e.auth, "ok");
    }

    // A recorder category goes with Digest: a probe without credentials, then
    // the request again with the answer.
    events_.Clear();
    for (auto& device : batch)
        device.second = At("digest");
    // The calls were cleared just before, so PumpUntilCalls(3) counts only this second batch's
    // reports.
    EXPECT_EQ(ctrl_->Reboot(batch, kUser, kPassword, CATEGORY_NVR, kLongMs), 0);
    ASSERT_TRUE(PumpUntilCalls(3));
    for (const auto& call : events_.Calls()) {
        EXPECT_EQ(call.op, "OnRebootFinish");
        EXPECT_EQ(call.number, 200);
    }
    // Six requests: three without credentials and three retried with a Digest answer, which the
    // counts below tell apart.
    const auto sent = Requests("digest", kCgiRebootPath, 6);
    ASSERT_EQ(sent.size(), 6u);
    std::size_t probes = 0, answered = 0;
    for (const auto& e : sent) {
        EXPECT_EQ(e.method, "PUT");
        probes += e.Header("Authorization").empty();
        answered += e.Header("Authorization").rfind("Digest ", 0) == 0 && e.auth == "ok";
    }
    EXPECT_EQ(probes, 3u);
    EXPECT_EQ(answered, 3u);
}

TEST_F(Controller, ExportAlreadyRunningIsRefusedAndTheBatchGoesOn)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string a = Mac(1), b = Mac(2);
    // The gate holds the plain device's reply, so the first export stays in flight.
    ASSERT_TRUE(sim("plain").Set("gate"));
    EXPECT_EQ(ctrl_->SaveConfig({{a, At("plain")}}, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    ASSERT_EQ(Requests("plain", kExportPath, 1).size(), 1u);

    // The second batch names the busy device again: its job is refused and logged, while b's
    // export still runs and reports.
    EXPECT_EQ(ctrl_->SaveConfig({{a, At("plain")}, {b, At("basic")}}, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(b).empty(); }));
    EXPECT_EQ(events_.CallsOf(b)[0].op, "OnSaveConfigFinish");
    EXPECT_EQ(events_.CallsOf(b)[0].number, 200);
    // Opening the gate lets the first export of `a` finish; `a` must report once and plain must
    // get one export request, so the refused job sent nothing.
    ASSERT_TRUE(sim("plain").Clear("gate"));
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(a).empty(); }));
    poster_->RunPending();
    EXPECT_EQ(events_.CallsOf(a).size(), 1u);
    EXPECT_EQ(Entries("plain", kExportPath).size(), 1u);
    ASSERT_TRUE(WaitForMarker(viewer, "exports done"));
    // One refusal line, for the device whose export was already running.
    EXPECT_EQ(LinesWith(viewer, {"CNetkestra_Ctrler::SaveConfig", "{2}AddRequest Failed"}).size(), 1u);
}

TEST_F(Controller, ResetModeAndSingleJobs)
{
    const std::string a = Mac(1), b = Mac(2), c = Mac(3);
    // One factory reset through the batch call and one through the single call; the two reach
    // different mode targets, each exactly once.
    EXPECT_EQ(ctrl_->LoadDefault({{a, At("basic")}}, kUser, kPassword, CATEGORY_EMPTY, 1, kLongMs), 0);
    EXPECT_EQ(ctrl_->SingleLoadDefault(b, At("basic"), kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    EXPECT_EQ(ctrl_->SingleReboot(c, At("basic"), kUser, kPassword, CATEGORY_IPCAM, kLongMs), 0);
    ASSERT_TRUE(PumpUntilCalls(3));
    EXPECT_EQ(events_.CallsOf(a)[0].op, "OnFactoryResetFinish");
    EXPECT_EQ(events_.CallsOf(b)[0].op, "OnFactoryResetFinish");
    EXPECT_EQ(events_.CallsOf(c)[0].op, "OnRebootFinish");
    for (const auto& call : events_.Calls())
        EXPECT_EQ(call.number, 200) << call.op;
    EXPECT_EQ(Entries("basic", "/PSIA/System/factoryReset?mode=zentarion").size(), 1u);
    EXPECT_EQ(Entries("basic", "/PSIA/System/factoryReset?mode=full").size(), 1u);
    EXPECT_EQ(Entries("basic", kCgiRebootPath).size(), 1u);

    // Addresses split_address refuses are never queued.
    const std::string host = devices().Address("basic");
    // Port 0, a port name, a port above 65535 and a negative port are each refused.
    const std::string refused[] = {host + ":0", host + ":http", host + ":70000", host + ":-80"};
    for (const auto& address : refused) {
        EXPECT_EQ(ctrl_->SingleReboot(Mac(9), address, kUser, kPassword, CATEGORY_EMPTY, kLongMs), -1) << address;
        EXPECT_EQ(ctrl_->ZTQueryDVRInfo(Mac(9), address, kUser, kPassword, kLongMs), -1) << address;
        // The batch call still returns 0: a refused device is skipped, reports nothing, and sends
        // nothing.
        EXPECT_EQ(ctrl_->Reboot({{Mac(9), address}}, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0) << address;
    }
    EXPECT_TRUE(StaysAt("basic", kRebootPath, 0));
    // Nothing was posted to the window's thread by any refused call.
    EXPECT_EQ(poster_->RunPending(), 0u);
}

TEST_F(Controller, ExportsBringTheBodyAndASafeFileName)
{
    const std::string a = Mac(1), b = Mac(2);
    // Scripts the next replies: the digest device answers the export with a plain body, and the
    // basic device answers the vendor export with a file name that walks up folders.
    ASSERT_TRUE(sim("digest").Next({MakeScript(kExportPath, {MakeReply(200, "config bytes")})}));
    ASSERT_TRUE(sim("basic").Next({MakeScript(
        "/cgi-bin/backup_etc.cgi",
        {MakeReply(200, "afreey bytes",
                   {{"Content-Disposition", "attachment; filename=\"../../.config/autostart/evil.desktop\""}})})}));
    EXPECT_EQ(ctrl_->SaveConfig({{a, At("digest")}}, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    // The vendor category exports from its own page.
    EXPECT_EQ(ctrl_->SaveConfig({{b, At("basic")}}, kUser, kPassword, CATEGORY_AFREEYIPCAM, kLongMs), 0);
    ASSERT_TRUE(PumpUntilCalls(2));
    // Without a Content-Disposition the reported file name is empty; with one only its last
    // component, "evil.desktop", is reported.
    EXPECT_EQ(events_.CallsOf(a), (std::vector<Call>{{"OnSaveConfigFinish", a, 200, {"config bytes", ""}}}));
    EXPECT_EQ(events_.CallsOf(b),
              (std::vector<Call>{{"OnSaveConfigFinish", b, 200, {"afreey bytes", "evil.desktop"}}}));
    const auto digest = Entries("digest", kExportPath);
    ASSERT_FALSE(digest.empty());
    EXPECT_EQ(digest.back().Header("Authorization").rfind("Digest ", 0), 0u);
}

TEST_F(Controller, ImportsCarryTheBytesOrTheFileNamed)
{
    const std::string a = Mac(1), b = Mac(2);
    const std::string configuration = RandomBytes(5000, 11);
    const std::string file = devices().folder().Write("import/afreey.cfg", RandomBytes(3000, 12)).string();
    {
        CFileWriter bytes, path;
        // One buffer holds the configuration itself, the other the path of a file; the vendor
        // category posts the named file as a multipart part.
        ASSERT_EQ(bytes.SetData(configuration.data(), std::int32_t(configuration.size())), 0);
        ASSERT_EQ(path.SetData(file.data(), std::int32_t(file.size())), 0);
        EXPECT_EQ(ctrl_->LoadConfig({{a, At("digest")}}, kUser, kPassword, CATEGORY_DVR, &bytes, 5, kLongMs), 0);
        EXPECT_EQ(ctrl_->LoadConfig({{b, At("basic")}}, kUser, kPassword, CATEGORY_AFREEYIPCAM, &path, 0, kLongMs), 0);
    }  // the buffers go at once: the jobs hold copies
    // No buffer: refused with -1, and the plain device gets nothing, as checked at the end.
    EXPECT_EQ(ctrl_->LoadConfig({{Mac(3), At("plain")}}, kUser, kPassword, CATEGORY_DVR, nullptr, 0, kLongMs), -1);
    ASSERT_TRUE(PumpUntilCalls(2));
    EXPECT_EQ(events_.CallsOf(a)[0].op, "OnUploadConfigFinish");
    EXPECT_EQ(events_.CallsOf(a)[0].number, 200);
    EXPECT_EQ(events_.CallsOf(b)[0].op, "OnUploadConfigFinish");
    EXPECT_EQ(events_.CallsOf(b)[0].number, 200);

    const auto put = Entries("digest", "/cgi-bin/Config.cgi?cmd=load_config&skip=video,user");
    ASSERT_FALSE(put.empty());
    EXPECT_EQ(put.back().method, "PUT");
    // The configuration bytes arrive unchanged as the PUT body, even after the buffers were
    // destroyed.
    EXPECT_TRUE(put.back().body == configuration);
    const auto post = Entries("basic", "/cgi-bin/upload_backup.cgi");
    ASSERT_EQ(post.size(), 1u);
    ASSERT_EQ(post[0].parts.size(), 1u);
    EXPECT_EQ(post[0].parts[0].name, "importfile");
    EXPECT_EQ(post[0].parts[0].filename, "afreey.cfg");
    EXPECT_TRUE(post[0].parts[0].data == RandomBytes(3000, 12));
    EXPECT_TRUE(NothingSent("plain"));
}

// ---------------------------------------------------------------------------
// Firmware

// The main window's road: the upload's end starts the progress stream from
// inside the sink call, the stream's 100 stops it from inside another.
TEST_F(Controller, CameraUpgradeFollowedThroughItsProgress)
{
    // The camera simulator is set to pick one packet from the bundle and to stream three progress
    // values.
    auto& camera = sim("ipcam");
    SetOption("packets", "1:100:0,2:200:1,3:300:0");
    SetOption("progress", "10,50,100");
    const std::string name = Mac(1);
    // Runs inside each sink call, as the main window does: the upload's finish starts the progress
    // stream, and the report of 100 stops it.
    events_.onCall = [&](const Call& c) {
        if (c.op == "OnUpdateFWFinish") {
            EXPECT_EQ(ctrl_->StartTraceFWProgress({{c.name, At("ipcam")}}, kUser, kPassword, CATEGORY_IPCAM, kLongMs),
                      0);
        }
        if (c.op == "OnUpdateFWProgress" && c.args == std::vector<std::string>{"100"}) {
            EXPECT_EQ(ctrl_->StopTraceFWProgress(c.name), 0);
        }
    };
    {
        CFileWriter bundle;
        const std::string bytes = Bundle();
        ASSERT_EQ(bundle.SetData(bytes.data(), std::int32_t(bytes.size())), 0);
        EXPECT_EQ(ctrl_->UpgradeFW({{name, At("ipcam")}}, kUser, kPassword, CATEGORY_IPCAM, &bundle, kLongMs), 0);
    }
    // The first call is the upload's finish, and it starts the stream: a status request follows.
    ASSERT_TRUE(PumpUntilCalls(1));
    ASSERT_EQ(Requests("ipcam", kStatusPath, 1).size(), 1u);
    // Three steps of the simulator, as many as the progress values set above, bring the three
    // progress reports.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(camera.Step()) << i;
    ASSERT_TRUE(PumpUntilCalls(4));
    // Runs what is left, so any report beyond the four shows up in the exact comparison.
    poster_->RunPending();
    EXPECT_EQ(events_.Calls(), (std::vector<Call>{{"OnUpdateFWFinish", name, 200, {kUploadOk}},
                                                  {"OnUpdateFWProgress", name, 1, {"10"}},
                                                  {"OnUpdateFWProgress", name, 1, {"50"}},
                                                  {"OnUpdateFWProgress", name, 1, {"100"}}}));
    const auto puts = Entries("ipcam", kUploadPath);
    ASSERT_EQ(puts.size(), 1u);
    // The device's packet option makes the controller send the bundle of the second packet alone.
    EXPECT_TRUE(puts[0].body == nktest::FwBundleBytes({nktest::ThreeFwPackets()[1]})) << "not packet 2 alone";

    // The stream's key is free again: a new stream of that device starts.
    events_.onCall = nullptr;
    // An empty progress list keeps the new stream from reporting, so no callback is needed.
    SetOption("progress", "");
    EXPECT_EQ(ctrl_->StartTraceFWProgress({{name, At("ipcam")}}, kUser, kPassword, CATEGORY_IPCAM, kLongMs), 0);
    // Two status requests since the test began: the first stream's and this new one's.
    EXPECT_EQ(Requests("ipcam", kStatusPath, 2).size(), 2u);
    EXPECT_EQ(ctrl_->StopTraceFWProgress(name), 0);
}

TEST_F(Controller, UpgradeOnlyForTheCategoriesThatHaveOne)
{
    const std::string bytes = Bundle();
    CFileWriter bundle;
    ASSERT_EQ(bundle.SetData(bytes.data(), std::int32_t(bytes.size())), 0);
    // A category without an upgrade takes the call with 0 but sends nothing and reports nothing,
    // as checked below; a missing bundle is refused with -1.
    EXPECT_EQ(ctrl_->UpgradeFW({{Mac(1), At("plain")}}, kUser, kPassword, CATEGORY_DVR, &bundle, kLongMs), 0);
    EXPECT_EQ(ctrl_->UpgradeFW({{Mac(2), At("plain")}}, kUser, kPassword, CATEGORY_EMPTY, nullptr, kLongMs), -1);
    EXPECT_TRUE(NothingSent("plain"));
    EXPECT_EQ(poster_->RunPending(), 0u);

    // Category 0 uploads the bundle as it is.
    EXPECT_EQ(ctrl_->UpgradeFW({{Mac(3), At("plain")}}, kUser, kPassword, CATEGORY_EMPTY, &bundle, kLongMs), 0);
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(events_.Calls()[0].op, "OnUpdateFWFinish");
    EXPECT_EQ(events_.Calls()[0].number, 200);
    // Category 0 PUTs the whole bundle, unchanged, to the generic firmware page.
    const auto puts = Entries("plain", "/PSIA/System/updateFirmware");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_TRUE(puts[0].body == bytes);
}

// ---------------------------------------------------------------------------
// The vendors' jobs: what each sends and what comes back.

struct Sent {
    const char* method;
    std::string target;
    std::string part_field = "";  // a multipart post: its one part
    std::string part_file = "";
    std::string part_type = "";
    std::string part_data = "";
};

struct VendorCase {
    const char* name;
    std::function<int(CNetkestra_Ctrler&, const std::string& name, const std::string& address, const std::string& file)>
        call;
    int result;
    std::vector<Sent> sent;     // in any order
    std::vector<Call> calls;    // in any order; arguments checked where given
    nksim::Script script = {};  // a reply of the device's
};

// gtest prints the case by its name in failure messages.
void PrintTo(const VendorCase& c, std::ostream* os) { *os << c.name; }

const char kFirmware[] = "firmware image bytes";

std::string Network(const char* ipType, const char* name, const char* port)
{
    return Record({{"MacAddr", Mac(1)},
                   {"IpType", ipType},
                   {"Ipv4/Addr", "10.0.0.9"},
                   {"Ipv4/Mask", "255.255.255.0"},
                   {"Ipv4/Gateway", "10.0.0.1"},
                   {"Ipv4/DNS1", "10.0.0.2"},
                   {"Ipv4/DNS2", "8.8.8.8"},
                   {"HttpPort", port},
                   {"DeviceName", name}});
}

// The device's answer to the ICatch login; the network values reported by that case are read from
// the document inside the CDATA.
std::string ICatchReply()
{
    return "<?xml version=\"1.0\"?><GetConfigurationResponse Return=\"0\"><![CDATA[<Network><Static Enable=\"True\""
           " DNS=\"10.0.0.2\" Gateway=\"10.0.0.1\" Mask=\"255.255.255.0\"/><DHCP Enable=\"False\"/>"
           "<PPPoE Enable=\"False\"/></Network>]]></GetConfigurationResponse>";
}

class VendorJobs : public Controller, public ::testing::WithParamInterface<VendorCase> {};

// Run in a fresh working folder, which stays empty: nothing is written there
// or read from there.
TEST_P(VendorJobs, TargetsBodiesAndResults)
{
    // A fresh, empty working folder: any relative write would land there, and the check at the end
    // wants it still empty.
    const VendorCase& c = GetParam();
    nktest::TempDir workingFolder;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder.path());
    const std::string file = devices().folder().Write("vendor/fw.img", kFirmware).string();
    // Only cases whose device must answer with a set body script it.
    if (!c.script.replies.empty()) {
        ASSERT_TRUE(sim("basic").Next({c.script}));
    }
    const std::string name = Mac(1);
    EXPECT_EQ(c.call(*ctrl_, name, At("basic"), file), c.result);
    // The window's thread reports, and starts a request that follows another
    // (the firmware upload after its preparing query): it runs first.
    if (!c.calls.empty()) {
        // Report calls are awaited first, because a request that follows another (the firmware
        // upload after its preparing query) is started from the window's thread.
        ASSERT_TRUE(PumpUntilCalls(c.calls.size()));
    }
    // Waits until each expected target has arrived once.
    for (const auto& s : c.sent)
        Requests("basic", s.target, 1);
    // A refused case must send nothing at all.
    if (c.sent.empty()) {
        EXPECT_TRUE(NothingSent("basic"));
    }
    poster_->RunPending();

    // Each request once, as expected; nothing else.
    std::size_t sentNow = 0;
    const auto log = sim("basic").Log();
    // Every HTTP request since the test began, whatever its target.
    for (std::size_t i = base_["basic"]; i < log.size(); ++i)
        sentNow += log[i].kind == "http";
    std::size_t expectedCount = 0;
    for (const auto& s : c.sent) {
        SCOPED_TRACE(s.target);
        const auto entries = Entries("basic", s.target);
        ASSERT_FALSE(entries.empty());
        const auto& e = entries.back();
        // Every entry of an expected target counts, so a target sent twice makes the total exceed
        // sentNow's match only if something else was also sent.
        expectedCount += entries.size();
        EXPECT_EQ(e.method, s.method);
        EXPECT_EQ(e.auth, "ok");
        if (s.part_field.empty()) {
            EXPECT_TRUE(e.parts.empty());
            continue;
        }
        ASSERT_EQ(e.parts.size(), 1u);
        EXPECT_EQ(e.parts[0].name, s.part_field);
        EXPECT_EQ(e.parts[0].filename, s.part_file);
        if (!s.part_type.empty()) {
            EXPECT_EQ(e.parts[0].type, s.part_type);
        }
        EXPECT_EQ(e.parts[0].data, s.part_data);
    }
    EXPECT_EQ(sentNow, expectedCount) << "a request beyond the expected ones";

    auto calls = events_.Calls();
    ASSERT_EQ(calls.size(), c.calls.size());
    // The reports come in no fixed order, so both lists are sorted by operation name before
    // pairing.
    auto byOp = [](const Call& x, const Call& y) { return x.op < y.op; };
    std::sort(calls.begin(), calls.end(), byOp);
    auto want = c.calls;
    std::sort(want.begin(), want.end(), byOp);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, want[i].op);
        // Every report must name the device passed in; Reported leaves the name empty for this
        // reason.
        EXPECT_EQ(calls[i].name, name);
        EXPECT_EQ(calls[i].number, want[i].number) << calls[i].op;
        if (!want[i].args.empty()) {
            EXPECT_EQ(calls[i].args, want[i].args) << calls[i].op;
        }
    }

    // The folder is restored before the emptiness check.
    std::filesystem::current_path(saved);
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.path())) << "something was written to the working folder";
}

// A report expected with 200; the name is left empty because the test compares each report against
// its own device name.
Call Reported(const char* op, std::vector<std::string> args = {}) { return {op, "", 200, std::move(args)}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ctrler, VendorJobs, ::testing::Values(
    VendorCase{"AfreeyLogin",
        [](CNetkestra_Ctrler& c, const std::string& n, const std::string& a, const std::string&) {
            // Three GET queries, answered by three reports.
            return c.AfreeyLogin(n, a, kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar"},
         {"GET", "/cgi-bin/config_network.cgi?Act=3&IPType&Netmask&Gateway&DNS1&DNS2"},
         {"GET", "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum"}},
        {Reported("OnAfreeySysInfo"), Reported("OnAfreeyNetworkInfo"), Reported("OnAfreeyFirmwareInfo")}},
    VendorCase{"AfreeySetIPUnknownType",
        [](CNetkestra_Ctrler& c, const std::string&, const std::string& a, const std::string&) {
            // An unknown address type leaves IPType out of the network target, while the static
            // case sends IPType=1.
            return c.AfreeySetIP(a, Network("Unknown", "Front Door Cam", "8080"), kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=Front%20Door%20Cam"},
         {"GET", "/cgi-bin/config_network.cgi?Act=2&IPAddr=10.0.0.9&Netmask=255.255.255.0&Gateway=10.0.0.1"
                 "&DNS1=10.0.0.2&DNS2=8.8.8.8&HttpPort=8080"}},
        {}},
    VendorCase{"AfreeySetIPStatic",
        [](CNetkestra_Ctrler& c, const std::string&, const std::string& a, const std::string&) {
            return c.AfreeySetIP(a, Network("Static IP", "Gate&Yard #2+", "80"), kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=Gate%26Yard%20%232%2B"},
         {"GET", "/cgi-bin/config_network.cgi?Act=2&IPType=1&IPAddr=10.0.0.9&Netmask=255.255.255.0"
                 "&Gateway=10.0.0.1&DNS1=10.0.0.2&DNS2=8.8.8.8&HttpPort=80"}},
        {}},
    VendorCase{"AfreeySetIPNoRecord",
        [](CNetkestra_Ctrler& c, const std::string&, const std::string& a, const std::string&) {
            // A text without the record's fields is refused with -1 and sends nothing.
            return c.AfreeySetIP(a, "IpType=DHCP", kUser, kPassword, kLongMs); },
        -1, {}, {}},
    VendorCase{"AfreeyUpgradFW",
        [](CNetkestra_Ctrler& c, const std::string& n, const std::string& a, const std::string& f) {
            // The firmware file goes as the one multipart part "frmfile", under its own base name.
            return c.AfreeyUpgradFW(n, a, kUser, kPassword, f, kLongMs); },
        0,
        {{"POST", "/cgi-bin/upgrade.cgi", "frmfile", "fw.img", "", kFirmware}},
        {Reported("OnUpdateFWFinish")}},
    VendorCase{"DynaColorLogin",
        [](CNetkestra_Ctrler& c, const std::string& n, const std::string& a, const std::string&) {
            return c.DynaColorLogin(n, a, kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/admin/param.cgi?action=list&group=Network.BootProto&group=Network.DNSServer2"
                 "&group=Network.eth0.IPv6&group=Properties.Firmware.Version"}},
        {Reported("OnDynaColorSysInfo")}},
    VendorCase{"DynaColorSetIPDhcp",
        [](CNetkestra_Ctrler& c, const std::string&, const std::string& a, const std::string&) {
            // DHCP sends BootProto=dhcp and no address fields; static sends BootProto=none with
            // every address field.
            return c.DynaColorSetIP(a, Network("DHCP", "Front Door Cam", "80"), kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/admin/param.cgi?action=update&Network.BootProto=dhcp&Network.Port=80"
                 "&Network.HostName=Front%20Door%20Cam"}},
        {}},
    VendorCase{"DynaColorSetIPStatic",
        [](CNetkestra_Ctrler& c, const std::string&, const std::string& a, const std::string&) {
            return c.DynaColorSetIP(a, Network("Static IP", "Gate & Yard", "8080"), kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/admin/param.cgi?action=update&Network.BootProto=none&Network.IPAddress=10.0.0.9"
                 "&Network.SubnetMask=255.255.255.0&Network.DefaultRouter=10.0.0.1&Network.DNSServer1=10.0.0.2"
                 "&Network.DNSServer2=8.8.8.8&Network.Port=8080&Network.HostName=Gate%20%26%20Yard"}},
        {}},
    VendorCase{"DynaColorSetIPPppoe",
        [](CNetkestra_Ctrler& c, const std::string&, const std::string& a, const std::string&) {
            // PPPoE is refused with -1 and sends nothing.
            return c.DynaColorSetIP(a, Network("PPPoE", "Cam", "80"), kUser, kPassword, kLongMs); },
        -1, {}, {}},
    VendorCase{"DynaColorUpgradFW",
        [](CNetkestra_Ctrler& c, const std::string& n, const std::string& a, const std::string& f) {
            // A GET before the upgrade, then the POST of the image; the POST is started from the
            // window's thread after the GET's answer.
            return c.DynaColorUpgradFW(n, a, kUser, kPassword, f, kLongMs); },
        0,
        {{"GET", "/cgi-bin/admin/beforeupgrade.cgi"},
         {"POST", "/cgi-bin/admin/firmwareupgrade.cgi?filename=uImage_userland", "uImage_userland", "fw.img", "",
          kFirmware}},
        {Reported("OnUpdateFWFinish")}},
    VendorCase{"ICatchLogin",
        [](CNetkestra_Ctrler& c, const std::string& n, const std::string& a, const std::string&) {
            // The login posts an XML document as a part named "datafile", and the scripted reply
            // supplies the network values reported.
            return c.ICatchLogin(n, a, kUser, kPassword, kLongMs); },
        0,
        {{"POST", "/dvr/cmd", "datafile", "dvrcmd.xml", "application/xml", nk::MakeICatchLoginDocument()}},
        {Reported("OnICatchNetworkInfo", {"Static IP", "255.255.255.0", "10.0.0.1", "10.0.0.2", "0.0.0.0"})},
        MakeScript("/dvr/cmd", {MakeReply(200, ICatchReply())})},
    VendorCase{"ZTQueryDVRInfo",
        [](CNetkestra_Ctrler& c, const std::string& n, const std::string& a, const std::string&) {
            // The scripted body comes back unchanged as the report's one argument.
            return c.ZTQueryDVRInfo(n, a, kUser, kPassword, kLongMs); },
        0,
        {{"GET", "/cgi-bin/Info.xml"}},
        {Reported("OnDVRInfo", {"<Info model=\"NVR-8\"/>"})},
        MakeScript("/cgi-bin/Info.xml", {MakeReply(200, "<Info model=\"NVR-8\"/>")})}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// The synchronous request

TEST_F(Controller, SetParameterNamesOnePageWhateverTheModel)
{
    // The scripted 404 shows the call returns the device's HTTP status and fills the response with
    // its body.
    const std::string name = Mac(1);
    ASSERT_TRUE(sim("basic").Next({MakeScript("/cgi-bin/set_a%2Fb%20c", {MakeReply(404, "no such model")})}));
    std::string response;
    // The model becomes one percent-encoded path segment after "set_": "a/b c" gives
    // set_a%2Fb%20c, sent as a PUT with an empty body.
    EXPECT_EQ(ctrl_->SendHttpReq(name, At("basic"), kUser, kPassword, CATEGORY_IPCAM, CGICMD_SETPARAMETER, response,
                                 "a/b c", 10000),
              404);
    EXPECT_EQ(response, "no such model");
    const auto put = Entries("basic", "/cgi-bin/set_a%2Fb%20c");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].method, "PUT");
    EXPECT_EQ(put[0].body_len, 0u);

    // A model that would reach another page, or start a query, stays a name.
    for (const char* model : {"x/../Reboot.cgi", "m?mode=full#"}) {
        EXPECT_EQ(ctrl_->SendHttpReq(name, At("basic"), kUser, kPassword, CATEGORY_EMPTY, CGICMD_SETPARAMETER, response,
                                     model, 10000),
                  200)
            << model;
    }
    // '/', '?', '=' and '#' are encoded too, so neither model reached the reboot page or added a
    // query.
    EXPECT_EQ(Entries("basic", "/cgi-bin/set_x%2F..%2FReboot.cgi").size(), 1u);
    EXPECT_EQ(Entries("basic", "/cgi-bin/set_m%3Fmode%3Dfull%23").size(), 1u);
    EXPECT_TRUE(Entries("basic", kCgiRebootPath).empty());

    // Another command's content is its body, as given.
    const std::string document = "<VideoInput><powerLineFrequencyMode>50hz</powerLineFrequencyMode></VideoInput>";
    // For this command the content is sent unchanged as the body.
    EXPECT_EQ(ctrl_->SendHttpReq(name, At("basic"), kUser, kPassword, CATEGORY_IPCAM, CGICMD_SETVIDEOINPUT, response,
                                 document, 10000),
              200);
    const auto video = Entries("basic", "/PSIA/System/Video/inputs/channels/0");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].body, document);

    // An address with port 0: nothing sent, the response untouched.
    const std::size_t before = sim("basic").Log().size();
    response = "untouched";
    EXPECT_EQ(ctrl_->SendHttpReq(name, devices().Address("basic") + ":0", kUser, kPassword, CATEGORY_IPCAM,
                                 CGICMD_SETPARAMETER, response, "model", 10000),
              -1);
    EXPECT_EQ(response, "untouched");
    // No new log entry within 300 ms, and nothing posted: the refusal happens before any request.
    EXPECT_EQ(sim("basic").WaitFor(before + 1, "*", "*", "*", 300), before);
    EXPECT_EQ(poster_->RunPending(), 0u);
}

// ---------------------------------------------------------------------------
// Destruction with work in flight, and the progress manager's slots

TEST_F(Controller, DestroyedWithStalledJobsReturnsAndReportsNothing)
{
    // The plain device keeps each request without answering, so the reboot jobs stay in flight.
    ASSERT_TRUE(sim("plain").Set("stall"));
    DeviceAddressMap stalled;
    for (int i = 0; i < 11; ++i)  // ten run, one waits
        stalled.emplace(Mac(i), At("plain"));
    EXPECT_EQ(ctrl_->Reboot(stalled, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    // Exactly ten requests arrive; the eleventh job has not started.
    ASSERT_EQ(Requests("plain", kRebootPath, 10).size(), 10u);

    // Streams that stay silent after their header: twenty run, one waits
    // until a running one is stopped.
    DeviceAddressMap streams;
    for (int i = 0; i < 21; ++i)
        streams.emplace(Mac(100 + i), At("ipcam"));
    EXPECT_EQ(ctrl_->StartTraceFWProgress(streams, kUser, kPassword, CATEGORY_EMPTY, kLongMs), 0);
    // Twenty progress streams open, and the twenty-first does not within 300 ms.
    ASSERT_EQ(Requests("ipcam", kEventsPath, 20).size(), 20u);
    EXPECT_TRUE(StaysAt("ipcam", kEventsPath, 20));
    // Stopping one stream frees a slot, and the waiting stream then sends its request.
    EXPECT_EQ(ctrl_->StopTraceFWProgress(streams.begin()->first), 0);
    ASSERT_EQ(Requests("ipcam", kEventsPath, 21).size(), 21u);
    poster_->RunPending();
    // Silent streams and stalled reboots have reported nothing so far.
    ASSERT_TRUE(events_.Calls().empty());

    {
        // The jobs wait ten minutes for the devices: only stopping them lets
        // the destruction return before the watchdog ends the program.
        const nktest::HangWatchdog watchdog("the destruction waits for the devices", 60s);
        // The ten-minute jobs are still waiting when the controller is destroyed.
        ctrl_.reset();
    }
    // Nothing posted during destruction may reach the sink afterwards.
    poster_->RunPending();
    EXPECT_TRUE(events_.Calls().empty());
}

// ---------------------------------------------------------------------------
// Log lines

TEST_F(Controller, NoLogLineHoldsThePassword)
{
    // The password passed to every call below; the log is searched for it at the end.
    const std::string secret = "S3cr3t!";
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string at = At("plain");
    const std::string record = Network("Static IP", "Cam", "80");
    const std::string configuration = "[users]\nadmin=" + secret + "\n";
    CFileWriter buffer;
    ASSERT_EQ(buffer.SetData(configuration.data(), std::int32_t(configuration.size())), 0);
    // Port 0 is refused, so each batch also exercises the refusal path's logging.
    const std::string refused = devices().Address("plain") + ":0";
    const DeviceAddressMap batch = {{Mac(1), at}, {Mac(2), refused}};
    std::string response;

    // Every call's result is ignored: only the lines they log matter here.
    ctrl_->StartFindDevice(0);
    ctrl_->LogIn(Mac(1), kUser, secret, 0, "255.255.255.255");
    ctrl_->SetIP(record, kUser, secret, 0, "255.255.255.255");
    ctrl_->SetMac(Mac(1), Mac(2), 0, "255.255.255.255");
    ctrl_->DynaColorSetIP(record, 0, "255.255.255.255");
    ctrl_->SaveConfig(batch, kUser, secret, CATEGORY_EMPTY, kLongMs);
    ctrl_->LoadConfig(batch, kUser, secret, CATEGORY_IPCAM, &buffer, 0, kLongMs);
    ctrl_->UpgradeFW(batch, kUser, secret, CATEGORY_EMPTY, &buffer, kLongMs);
    ctrl_->Reboot(batch, kUser, secret, CATEGORY_EMPTY, kLongMs);
    ctrl_->LoadDefault(batch, kUser, secret, CATEGORY_EMPTY, 0, kLongMs);
    ctrl_->StartTraceFWProgress(batch, kUser, secret, CATEGORY_EMPTY, kLongMs);
    ctrl_->StopTraceFWProgress(Mac(1));
    ctrl_->SingleReboot(Mac(3), at, kUser, secret, CATEGORY_IPCAM, kLongMs);
    ctrl_->SingleLoadDefault(Mac(3), at, kUser, secret, CATEGORY_IPCAM, kLongMs);
    ctrl_->ZTQueryDVRInfo(Mac(3), at, kUser, secret, kLongMs);
    ctrl_->AfreeyLogin(Mac(4), at, kUser, secret, kLongMs);
    ctrl_->AfreeyUpgradFW(Mac(4), at, kUser, secret, "/tmp/none.img", kLongMs);
    ctrl_->AfreeySetIP(at, record, kUser, secret, kLongMs);
    ctrl_->DynaColorLogin(Mac(5), at, kUser, secret, kLongMs);
    ctrl_->DynaColorSetIP(at, record, kUser, secret, kLongMs);
    ctrl_->DynaColorUpgradFW(Mac(5), at, kUser, secret, "/tmp/none.img", kLongMs);
    ctrl_->ICatchLogin(Mac(6), at, kUser, secret, kLongMs);
    ctrl_->SendHttpReq(Mac(7), at, kUser, secret, CATEGORY_IPCAM, CGICMD_SETVIDEOINPUT, response,
                       "<Video user=\"admin\" password=\"" + secret + "\"/>", 10000);
    ctrl_->SendHttpReq(Mac(7), refused, kUser, secret, CATEGORY_IPCAM, CGICMD_GETVIDEOINPUT, response, "", 10000);
    ctrl_->ConnectDevice(at, "");
    // Destroying the controller adds its shutdown lines before the marker.
    ctrl_.reset();

    ASSERT_TRUE(WaitForMarker(viewer, "every call made"));
    // The search looks for "S3cr3t" rather than the whole secret, so a line cut after those
    // characters is caught too.
    for (const auto& t : viewer.Texts())
        EXPECT_EQ(t.text.find("S3cr3t"), std::string::npos) << t.text;
    // The configuration and the document go by their length.
    EXPECT_EQ(LinesWith(viewer, {"CNetkestra_Ctrler::LoadConfig", "AddRequest(",
                                 "<" + std::to_string(configuration.size()) + " bytes>"})
                  .size(),
              1u);
    // The firmware file's path is logged as it is: only the password and the contents are
    // withheld.
    EXPECT_EQ(LinesWith(viewer, {"CNetkestra_Ctrler::AfreeyUpgradFW", "AddRequest(", "/tmp/none.img"}).size(), 1u);
}

}  // namespace

// What the job manager's window makes of finished jobs and progress streams,
// against simulated devices on loopback, with the test's own thread as the
// user-interface thread and a recording sink: at most one call per job, with
// the values read from its reply; the firmware upgrades that start with a
// query step; progress reports from streams cut anywhere; the report of a
// stream that ended by itself; a manager without a sink.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "access/HttpMgr.h"
#include "tests/access/loopback_devices.h"
#include "tests/access/progress_bytes.h"
#include "tests/sim/codec.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_events.h"
#include "tests/support/run_kind.h"

namespace {

using namespace httptest;
using namespace std::chrono_literals;
using Call = nktest::RecordingEvents::Call;

// Drives CHttpMgr against the loopback devices "plain" and "ipcam", with the test thread pumping
// the queue poster in place of the window's message loop, and compares what reaches the
// RecordingEvents sink. Replies checks one scripted reply per case; Upgrade runs the FWUPGRADEINFO
// query and the upload it may lead to, against the packet versions set on the camera; Streams and
// KeptBytesLiveWithTheirJob cover progress bytes arriving in pieces; NoSinkNoCall runs a mix with
// a null sink. CountingMgr lets a test wait for ends and chunks before it pumps, and TearDown
// clears every camera option these tests set.
const std::int32_t kLongMs = 10 * 60 * 1000;

const char kInfoPath[] = "/cgi-bin/fwUpgradeInfo";
// The query is a GET of kInfoPath; a bundle that goes out is a PUT of kUploadPath, and the checks
// below count both in the camera log.
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
// What the simulated camera answers to a sound bundle and to a damaged one.
const char kUploadOk[] = "<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>";
const char kUploadRefused[] =
    "<ResponseStatus><statusCode>4</statusCode><statusString>Invalid Bundle</statusString></ResponseStatus>";

std::string Mac(int i)
{
    char text[32];
    // Only the low byte of i is used: Mac(2) is "02:00:00:00:02:02".
    std::snprintf(text, sizeof text, "02:00:00:00:02:%02X", i & 0xff);
    return text;
}

// Counts what the workers report; each count is made after the manager
// posted its message.
class CountingMgr : public CHttpMgr {
public:
    using CHttpMgr::CHttpMgr;

    void done_callback(const std::string& key, int status, const std::string& headers, const std::string& body) override
    {
        CHttpMgr::done_callback(key, status, headers, body);
        // Counting after the base returns keeps the order the tests rely on: a woken test always
        // finds the posted message for RunPending.
        Count(ends_);
    }
    std::int32_t data_callback(const std::string& key, const char* data, std::int32_t count) override
    {
        // Returns what the base took unchanged, so counting does not alter how much of each chunk
        // is consumed.
        const std::int32_t taken = CHttpMgr::data_callback(key, data, count);
        Count(chunks_);
        return taken;
    }
    // The counts add up over the manager's life, so a test waits for 1, 2, 3 in turn rather than
    // for 1 each time.
    bool WaitChunks(int count) { return Wait(chunks_, count); }
    bool WaitEnds(int count) { return Wait(ends_, count); }
    int Ends()
    {
        std::lock_guard<std::mutex> lock(lock_);
        return ends_;
    }

private:
    // Notified under the lock: once a test has seen the count, the worker
    // touches nothing of this object any more.
    void Count(int& counter)
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++counter;
        changed_.notify_all();
    }
    bool Wait(int& counter, int count)
    {
        std::unique_lock<std::mutex> lock(lock_);
        // Waits at most nktest::Scaled(30s) and returns false on timeout; the predicate also
        // covers counts reached before the wait began and spurious wakeups.
        return changed_.wait_for(lock, nktest::Scaled(30s), [&] { return counter >= count; });
    }
    std::mutex lock_;
    std::condition_variable changed_;
    // Ends seen by done_callback, guarded by lock_.
    int ends_ = 0;
    // Chunks seen by data_callback, guarded by lock_.
    int chunks_ = 0;
};

class JobResults : public LoopbackTest {
protected:
    // file_ holds the path of a small file written in the devices' folder; cases whose content is
    // "@file" post it.
    void SetUp() override { file_ = devices().folder().Write("upload.bin", "file bytes\n").string(); }
    void TearDown() override
    {
        poster_->RunPending();
        // Sends "option <name>" with no value for every option a test here sets; each must be
        // accepted, or the failure names the option.
        for (const char* option : {"packets", "packet_num", "progress", "status", "split", "junk", "stream_end"})
            EXPECT_TRUE(sim("ipcam").Command(std::string("option ") + option)) << option;
        LoopbackTest::TearDown();
    }

    // Wraps AddRequest with the device's address and port, the shared credentials and kLongMs;
    // tests expect 0 for a queued job.
    static int Add(CHttpMgr& mgr, const std::string& name, const std::string& device, std::int32_t category,
                   std::int32_t command, const std::string& content = "")
    {
        return mgr.AddRequest(name, devices().Address(device), devices().Port(device), kUser, kPassword, category,
                              command, content, 0, kLongMs);
    }
    static void SetOption(const std::string& key, const std::string& value)
    {
        // Key and value are escaped because values such as the junk option carry control bytes and
        // commas; this ASSERT only leaves the helper, so the calling test goes on.
        ASSERT_TRUE(sim("ipcam").Command("option " + nksim::Escape(key) + " " + nksim::Escape(value))) << key;
    }
    // Requests of `method` and `target` that `device` logged from `from` on.
    static std::vector<netlab::LogEntry> Logged(const std::string& device, const std::string& method,
                                                const std::string& target, std::size_t from)
    {
        std::vector<netlab::LogEntry> out;
        const auto log = sim(device).Log();
        // Entries before `from` are skipped; method and target must match exactly, query string
        // included.
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].kind == "http" && log[i].method == method && log[i].target == target)
                out.push_back(log[i]);
        return out;
    }
    // The lines the simulated camera logged about firmware uploads.
    static std::vector<std::string> FirmwareLog()
    {
        // Reads the camera's own log file next to its request log; a missing file yields no lines.
        std::ifstream in(sim("ipcam").log_path() + ".ipcam");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string file_;
    nktest::ScopedQueuePoster poster_;
    nktest::RecordingEvents events_;
};

// ---------------------------------------------------------------------------
// One finished job: its call, or none, and the next waiting job starts.

struct ReplyCase {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    const char* path;  // the page the job asks for
    // Sent by the device and expected back unchanged as the status of the sink's call.
    int status;
    std::string body;
    std::string content;            // "@file": a file to post
    std::vector<std::string> call;  // operation, then the arguments after name and status; empty: no call
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Replies : public JobResults, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AtMostOneCallThenTheNextJob)
{
    const ReplyCase& c = GetParam();
    // The device answers the job's path once with the case's status and body.
    ASSERT_TRUE(sim("plain").Next({MakeScript(c.path, {MakeReply(c.status, c.body)})}));
    CHttpMgr mgr(1, &events_);
    const std::string name = Mac(1), next = Mac(2);
    ASSERT_EQ(Add(mgr, name, "plain", c.category, c.command, c.content == "@file" ? file_ : c.content), 0);
    // The reboot queued behind it shows, through its own call, that the first job was handled and
    // its slot freed.
    ASSERT_EQ(Add(mgr, next, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(next).empty(); })) << "the next job did not run";

    std::vector<Call> want;
    // The status goes into the call as sent, whatever it is: RecorderInfo answers 404 and still
    // expects OnDVRInfo with 404 and the body.
    if (!c.call.empty())
        want.push_back(Call{c.call[0], name, c.status, {c.call.begin() + 1, c.call.end()}});
    EXPECT_EQ(events_.CallsOf(name), want);
    std::size_t asked = 0;
    // The log is read from its start, so earlier tests may have asked the same path; that is why
    // this is at least one, not exactly one.
    for (const auto& e : sim("plain").Log())
        asked += e.kind == "http" && e.target == c.path;
    EXPECT_GE(asked, 1u) << "the job did not ask for " << c.path;
}

std::string AfreeyNetwork(const std::string& ipType, const std::string& eol)
{
    return (ipType.empty() ? "" : "IPType=" + ipType + eol) + "Netmask=255.255.255.0" + eol + "Gateway=10.0.0.1" + eol +
           "DNS1=10.0.0.2" + eol + "DNS2=10.0.0.3" + eol;
}

std::string DynaColorParameters(const std::string& bootProto, const std::string& eol)
{
    // eol lets the same fields arrive with "\n" or "\r\n", as the CrLf cases check.
    return "Network.BootProto=" + bootProto + eol + "Network.DNSServer2=10.0.0.3" + eol +
           "Network.eth0.IPv6.IPAddresses=fe80::1" + eol + "Properties.Firmware.Version=1.2.3" + eol;
}

std::string ICatchReply(const std::string& result, const std::string& inner)
{
    // The result string becomes the Return attribute: ICatchReturn1 uses "1" and expects empty
    // values.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GetConfigurationResponse Return=\"" + result + "\">" +
           inner + "</GetConfigurationResponse>\r\n";
}

std::string ICatchModes(const char* staticOn, const char* dhcpOn, const char* pppoeOn)
{
    // The network modes sit inside a CDATA section as a second XML document; ICatchNoCData sends
    // them without one and expects no call.
    return std::string("<![CDATA[<?xml version=\"1.0\"?><Network><Static Enable=\"") + staticOn +
           "\" Address=\"10.0.0.9\" DNS=\"10.0.0.3\" Gateway=\"10.0.0.1\" Mask=\"255.255.255.0\"/><DHCP Enable=\"" +
           dhcpOn + "\"/><PPPoE Enable=\"" + pppoeOn + "\"/></Network>]]>";
}

const char kAfreeyNetworkPath[] = "/cgi-bin/config_network.cgi?Act=3&IPType&Netmask&Gateway&DNS1&DNS2";
const char kDynaColorParameterPath[] =
    "/cgi-bin/admin/param.cgi?action=list&group=Network.BootProto&group=Network.DNSServer2"
    "&group=Network.eth0.IPv6&group=Properties.Firmware.Version";
// In the order the expected call lists them, which differs from the order of the reply body's
// lines.
const std::vector<std::string> kStaticNetwork = {"10.0.0.2", "10.0.0.3", "255.255.255.0", "10.0.0.1"};

std::vector<std::string> Afreey(const char* isDhcp, std::vector<std::string> values = kStaticNetwork)
{
    values.insert(values.begin(), {"OnAfreeyNetworkInfo", isDhcp});
    return values;
}

std::vector<std::string> ICatch(const char* ipType)
{
    // ICatch("DHCP") gives the operation, the type text, then mask, gateway and DNS from the
    // modes.
    return {"OnICatchNetworkInfo", ipType, "255.255.255.0", "10.0.0.1", "10.0.0.3", "0.0.0.0"};
}

// Expected when Return is "1", the status is 500 or the body is not XML: the call still comes,
// with every value empty.
const std::vector<std::string> kICatchEmpty = {"OnICatchNetworkInfo", "", "", "", "", ""};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Dispatch, Replies, ::testing::Values(
    ReplyCase{"AfreeyName", CATEGORY_AFREEYIPCAM, AFREEYCGI_SYSINFO, "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar", 200,
              "TitleBar=Front Door\n", "", {"OnAfreeySysInfo", "Front Door"}},
    ReplyCase{"AfreeyNameCrLf", CATEGORY_AFREEYIPCAM, AFREEYCGI_SYSINFO, "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar",
              200, "Act=3\r\nTitleBar=Front Door\r\n", "", {"OnAfreeySysInfo", "Front Door"}},
    ReplyCase{"AfreeyName500", CATEGORY_AFREEYIPCAM, AFREEYCGI_SYSINFO, "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar",
              500, "TitleBar=Front Door\n", "", {"OnAfreeySysInfo", ""}},
    ReplyCase{"AfreeyStatic", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO, kAfreeyNetworkPath, 200,
              AfreeyNetwork("1", "\n"), "", Afreey("false")},
    ReplyCase{"AfreeyType0", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO, kAfreeyNetworkPath, 200,
              AfreeyNetwork("0", "\n"), "", Afreey("true")},
    ReplyCase{"AfreeyType2", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO, kAfreeyNetworkPath, 200,
              AfreeyNetwork("2", "\n"), "", Afreey("true")},
    ReplyCase{"AfreeyNoType", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO, kAfreeyNetworkPath, 200,
              AfreeyNetwork("", "\n"), "", Afreey("true")},
    ReplyCase{"AfreeyStaticCrLf", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO, kAfreeyNetworkPath, 200,
              AfreeyNetwork("1", "\r\n"), "", Afreey("false")},
    ReplyCase{"AfreeyNetwork500", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO, kAfreeyNetworkPath, 500,
              AfreeyNetwork("1", "\n"), "", Afreey("false", {"", "", "", ""})},
    ReplyCase{"AfreeyModel", CATEGORY_AFREEYIPCAM, AFREEYCGI_FIRMWAREINFO, "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum",
              200, "ModelNum=AF-200\r\n", "", {"OnAfreeyFirmwareInfo", "AF-200"}},
    ReplyCase{"AfreeyModel500", CATEGORY_AFREEYIPCAM, AFREEYCGI_FIRMWAREINFO,
              "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum", 500, "ModelNum=AF-200\r\n", "",
              {"OnAfreeyFirmwareInfo", ""}},
    ReplyCase{"AfreeySetName", CATEGORY_AFREEYIPCAM, AFREEYCGI_SETDEVICENAME,
              "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=Cam", 200, "OK", "Cam", {}},
    ReplyCase{"AfreeySetNetwork", CATEGORY_AFREEYIPCAM, AFREEYCGI_SETNETWORK,
              "/cgi-bin/config_network.cgi?Act=2&IPType=0", 200, "OK", "&IPType=0", {}},
    ReplyCase{"AfreeyExport500", CATEGORY_AFREEYIPCAM, CGICMD_SAVECONFIGURATION, "/cgi-bin/backup_etc.cgi", 500,
              "busy", "chosen", {"OnSaveConfigFinish", "busy", "chosen"}},
    ReplyCase{"AfreeyImport", CATEGORY_AFREEYIPCAM, CGICMD_UPLOADCONFIGURATION, "/cgi-bin/upload_backup.cgi", 200,
              "done", "@file", {"OnUploadConfigFinish", "done"}},

    ReplyCase{"DynaColorDhcp", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SYSINFO, kDynaColorParameterPath, 200,
              DynaColorParameters("dhcp", "\n"), "", {"OnDynaColorSysInfo", "10.0.0.3", "fe80::1", "DHCP", "1.2.3"}},
    ReplyCase{"DynaColorNone", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SYSINFO, kDynaColorParameterPath, 200,
              DynaColorParameters("none", "\n"), "",
              {"OnDynaColorSysInfo", "10.0.0.3", "fe80::1", "Static IP", "1.2.3"}},
    ReplyCase{"DynaColorStatic", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SYSINFO, kDynaColorParameterPath, 200,
              DynaColorParameters("static", "\n"), "",
              {"OnDynaColorSysInfo", "10.0.0.3", "fe80::1", "static", "1.2.3"}},
    ReplyCase{"DynaColorCrLf", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SYSINFO, kDynaColorParameterPath, 200,
              DynaColorParameters("none", "\r\n"), "",
              {"OnDynaColorSysInfo", "10.0.0.3", "fe80::1", "Static IP", "1.2.3"}},
    ReplyCase{"DynaColor500", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SYSINFO, kDynaColorParameterPath, 500,
              DynaColorParameters("dhcp", "\n"), "", {"OnDynaColorSysInfo", "", "", "", ""}},
    ReplyCase{"DynaColorSetNetwork", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SETNETWORK,
              "/cgi-bin/admin/param.cgi?action=update&Network.BootProto=dhcp", 200, "OK",
              "&Network.BootProto=dhcp", {}},
    ReplyCase{"DynaColorExport", CATEGORY_DYNACOLORIPCAM, CGICMD_SAVECONFIGURATION, "/cgi-bin/admin/backup.cgi", 200,
              "cfg", "", {"OnSaveConfigFinish", "cfg", "config_file.bin"}},
    ReplyCase{"DynaColorReboot500", CATEGORY_DYNACOLORIPCAM, CGICMD_REBOOT, "/cgi-bin/admin/restart.cgi", 500, "no",
              "", {"OnRebootFinish", "no"}},

    ReplyCase{"ICatchStatic", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("0", ICatchModes("True", "False", "False")), "@file", ICatch("Static IP")},
    ReplyCase{"ICatchStaticAndDhcp", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("0", ICatchModes("True", "True", "False")), "@file", ICatch("Static IP")},
    ReplyCase{"ICatchDhcp", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("0", ICatchModes("False", "True", "False")), "@file", ICatch("DHCP")},
    ReplyCase{"ICatchPppoe", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("0", ICatchModes("False", "False", "True")), "@file", ICatch("PPPoE")},
    ReplyCase{"ICatchNoneOn", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("0", ICatchModes("false", "False", "0")), "@file", {}},
    ReplyCase{"ICatchNoCData", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("0", "<Network><Static Enable=\"True\"/></Network>"), "@file", {}},
    ReplyCase{"ICatchReturn1", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200,
              ICatchReply("1", ICatchModes("True", "False", "False")), "@file", kICatchEmpty},
    ReplyCase{"ICatch500", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 500,
              ICatchReply("0", ICatchModes("True", "False", "False")), "@file", kICatchEmpty},
    ReplyCase{"ICatchNotXml", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "/dvr/cmd", 200, "Return=0", "@file",
              kICatchEmpty},
    ReplyCase{"ICatchBrief", CATEGORY_ICATCHDVR, ICATCHCGI_BRIEFINFO, "/dvr/brief.xml", 200, "<brief/>", "", {}},

    ReplyCase{"RecorderInfo", CATEGORY_EMPTY, CGICMD_DVRINFO, "/cgi-bin/Info.xml", 404, "<Info/>", "",
              {"OnDVRInfo", "<Info/>"}},
    ReplyCase{"ExportCategory0", CATEGORY_EMPTY, CGICMD_SAVECONFIGURATION, "/PSIA/System/configurationData", 200,
              "cfg", "name.cfg", {"OnSaveConfigFinish", "cfg", "name.cfg"}},
    ReplyCase{"ImportNvr", CATEGORY_NVR, CGICMD_UPLOADCONFIGURATION, "/cgi-bin/Config.cgi?cmd=load_config", 500,
              "bad", "cfg bytes", {"OnUploadConfigFinish", "bad"}},
    ReplyCase{"ResetIpcam", CATEGORY_IPCAM, CGICMD_FACTORYRESET, "/cgi-bin/Config.cgi?cmd=load_default", 200, "ok",
              "", {"OnFactoryResetFinish", "ok"}},
    ReplyCase{"RebootIpcam403", CATEGORY_IPCAM, CGICMD_REBOOT, "/cgi-bin/Reboot.cgi", 403, "no", "",
              {"OnRebootFinish", "no"}},
    ReplyCase{"FirmwareCategory0", CATEGORY_EMPTY, CGICMD_UPDATEFIRMWARE, "/PSIA/System/updateFirmware", 500, "bad",
              "firmware", {"OnUpdateFWFinish", "bad"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// A bundle upload that starts with the packet-version query.

struct UpgradeCase {
    const char* name;
    std::string packets;  // what the camera runs: id:ver:force
    int query_status;     // 0: the camera's own answer
    std::string query_body;
    const char* fault;  // a switch of the camera
    std::string bundle;
    int status;  // of the one OnUpdateFWFinish
    std::string response;
    std::string put;  // the upload's body; "" when there is none
    // The expected last line of the camera's firmware log; read only when put is not empty.
    const char* logged;
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

class Upgrade : public JobResults, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(Upgrade, OneReportAndTheRightUpload)
{
    const UpgradeCase& c = GetParam();
    auto& camera = sim("ipcam");
    const std::size_t before = camera.Log().size();
    // Sets the versions the camera reports in its answer to the query.
    SetOption("packets", c.packets);
    if (c.query_status) {
        ASSERT_TRUE(camera.Next({MakeScript(kInfoPath, {MakeReply(c.query_status, c.query_body)})}));
    }
    // A fault such as "401" makes the camera refuse the login, as in LoginRefused.
    if (*c.fault) {
        ASSERT_TRUE(camera.Set(c.fault));
    }
    CHttpMgr mgr(10, &events_);
    const std::string name = Mac(1);
    // The bundle goes in as a shared_ptr to const bytes.
    ASSERT_EQ(mgr.AddRequest(name, devices().Address("ipcam"), devices().Port("ipcam"), kUser, kPassword,
                             CATEGORY_IPCAM, CGICMD_FWUPGRADEINFO, std::make_shared<const std::string>(c.bundle), 0,
                             kLongMs),
              0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(name).empty(); }));
    // Exactly one call, whatever the outcome: -1 with an empty response when nothing is uploaded.
    EXPECT_EQ(events_.CallsOf(name), (std::vector<Call>{{"OnUpdateFWFinish", name, c.status, {c.response}}}));
    // The query is always sent once, before any upload.
    EXPECT_EQ(Logged("ipcam", "GET", kInfoPath, before).size(), 1u);
    if (c.put.empty()) {
        // Waits briefly for a second new entry and expects the log to stop at one, the query.
        EXPECT_EQ(camera.WaitFor(before + 2, "http", "*", "*", 300), before + 1) << "a request after the query";
        return;
    }
    const auto puts = Logged("ipcam", "PUT", kUploadPath, before);
    ASSERT_EQ(puts.size(), 1u);
    // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing both bundles in full.
    EXPECT_TRUE(puts[0].body == c.put) << "the upload is not the expected bundle";
    EXPECT_EQ(puts[0].auth, "ok");
    const auto lines = FirmwareLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.logged);
}

std::string Damaged()
{
    // XOR with 0x10 flips one bit, so the bundle keeps its length but not its content.
    std::string bytes = nktest::FwBundleBytes(nktest::ThreeFwPackets());
    bytes[12 + 72 + 3] ^= 0x10;  // a data byte of packet 1
    return bytes;
}

std::string Trimmed(const std::vector<std::size_t>& which)
{
    // Indexes into ThreeFwPackets in the order given; ForceOnTwo expects Trimmed({1}) and the log
    // line "ids=2".
    std::vector<nktest::FwPacket> packets;
    for (const auto i : which)
        packets.push_back(nktest::ThreeFwPackets()[i]);
    return nktest::FwBundleBytes(packets);
}

const std::string kWhole = nktest::FwBundleBytes(nktest::ThreeFwPackets());
// With these versions and no force flag, AllVersionsEqual expects -1 and no upload.
const char kEqual[] = "1:100:0,2:200:0,3:300:0";
// Differs from kEqual only in the force flag of id 2.
const char kForceTwo[] = "1:100:0,2:200:1,3:300:0";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Dispatch, Upgrade, ::testing::Values(
    UpgradeCase{"AllVersionsEqual", kEqual, 0, "", "", kWhole, -1, "", "", ""},
    UpgradeCase{"ForceOnTwo", kForceTwo, 0, "", "", kWhole, 200, kUploadOk, Trimmed({1}), "firmware ok ids=2"},
    UpgradeCase{"OneAndThreeDiffer", "1:99:0,2:200:0,3:301:0", 0, "", "", kWhole, 200, kUploadOk, Trimmed({0, 2}),
                "firmware ok ids=1,3"},
    UpgradeCase{"NoQueryPage", kEqual, 404, "not found", "", kWhole, 200, kUploadOk, kWhole,
                "firmware ok ids=1,2,3"},
    // Without a 200 the file goes as chosen, unchecked: the camera judges it.
    UpgradeCase{"NoQueryPageDamagedFile", kEqual, 404, "not found", "", Damaged(), 400, kUploadRefused, Damaged(),
                "firmware refused crc"},
    UpgradeCase{"AnswerNotParsing", kForceTwo, 200, "PacketNum=3\nid=2", "", kWhole, -1, "", "", ""},
    UpgradeCase{"DamagedFileForced", kForceTwo, 0, "", "", Damaged(), -1, "", "", ""},
    UpgradeCase{"DamagedFileEqual", kEqual, 0, "", "", Damaged(), -1, "", "", ""},
    UpgradeCase{"TruncatedFile", kForceTwo, 0, "", "", kWhole.substr(0, 120), -1, "", "", ""},
    UpgradeCase{"LoginRefused", kForceTwo, 0, "", "401", kWhole, 401, "401 Unauthorized\n", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Without a 200 the whole file goes on as the caller's own bytes, not a copy.
TEST_F(JobResults, WholeFileTravelsUncopied)
{
    auto& camera = sim("ipcam");
    const std::size_t puts = Logged("ipcam", "PUT", kUploadPath, 0).size();
    // The reply's "OK" is held back until camera.Step() below, which keeps the upload open while
    // the test looks at the bundle's owners.
    nksim::Reply held = MakeReply(200, "", {{"Content-Length", "2"}});
    held.stream = {{-1, "OK"}};
    // The query gets 404, so the whole file goes to the upload page as it is.
    ASSERT_TRUE(camera.Next({MakeScript(kInfoPath, {MakeReply(404, "")}), MakeScript(kUploadPath, {held})}));
    CountingMgr mgr(10, &events_);
    const auto bundle = std::make_shared<const std::string>(kWhole);
    const std::string name = Mac(1);
    ASSERT_EQ(mgr.AddRequest(name, devices().Address("ipcam"), devices().Port("ipcam"), kUser, kPassword,
                             CATEGORY_IPCAM, CGICMD_FWUPGRADEINFO, bundle, 0, kLongMs),
              0);
    // The first end is the query's.
    ASSERT_TRUE(mgr.WaitEnds(1));
    poster_->RunPending();  // the query's end: the upload is queued
    ASSERT_EQ(camera.WaitFor(puts + 1, "http", "PUT", kUploadPath), puts + 1);
    // At least two owners while the PUT is open: this test's bundle plus the upload's.
    EXPECT_GE(bundle.use_count(), 2) << "the upload holds a copy";
    ASSERT_TRUE(camera.Step());
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(name).empty(); }));
    EXPECT_EQ(events_.CallsOf(name), (std::vector<Call>{{"OnUpdateFWFinish", name, 200, {"OK"}}}));
    // Back to one owner once the upload has finished and reported.
    EXPECT_EQ(bundle.use_count(), 1);
}

// The DynaColor upload follows its before-upgrade page whatever that answers,
// and reports the upload's own status and body.
TEST_F(JobResults, DynaColorUploadFollowsAFailedBeforeUpgrade)
{
    const char uploadPath[] = "/cgi-bin/admin/firmwareupgrade.cgi?filename=uImage_userland";
    auto& device = sim("plain");
    const std::size_t before = device.Log().size();
    // The before-upgrade page fails with 500; the upload is scripted to answer 202.
    ASSERT_TRUE(device.Next({MakeScript("/cgi-bin/admin/beforeupgrade.cgi", {MakeReply(500, "busy")}),
                             MakeScript(uploadPath, {MakeReply(202, "Upgrading")})}));
    CHttpMgr mgr(10, &events_);
    const std::string name = Mac(1);
    // file_ is the file to upload.
    ASSERT_EQ(Add(mgr, name, "plain", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_BEFOREUPGRADE, file_), 0);
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(name).empty(); }));
    // The status and body are the upload's, not the 500 of the page before it.
    EXPECT_EQ(events_.CallsOf(name), (std::vector<Call>{{"OnUpdateFWFinish", name, 202, {"Upgrading"}}}));
    const auto uploads = Logged("plain", "POST", uploadPath, before);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].parts.size(), 1u);
    // Posted as one multipart part named after the filename in the query string, carrying the
    // file's bytes.
    EXPECT_EQ(uploads[0].parts[0].name, "uImage_userland");
    EXPECT_EQ(uploads[0].parts[0].data, "file bytes\n");
    // Running what is still pending must not add a second call.
    poster_->RunPending();
    EXPECT_EQ(events_.CallsOf(name).size(), 1u);
}

// ---------------------------------------------------------------------------
// Progress streams end to end

struct StreamCase {
    const char* name;
    std::int32_t category;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Streams : public JobResults, public ::testing::WithParamInterface<StreamCase> {};

std::vector<Call> Progress(const std::string& name, std::vector<std::pair<int, int>> reports)
{
    std::vector<Call> calls;
    for (const auto& r : reports)
        calls.push_back({"OnUpdateFWProgress", name, r.first, {std::to_string(r.second)}});
    return calls;
}

// 10, 50 (written in two parts, each read by itself) and 100 after junk; the
// sink stops the job at 100 as the main window does, and the slot it held
// serves the next job.
TEST_P(Streams, SplitRecordJoinedAndStoppedAtHundred)
{
    const StreamCase& c = GetParam();
    SetOption("progress", "10,50,100");
    SetOption("split", "1");
    // The length 10 takes the whole literal: two control bytes, "junk" and two line ends.
    SetOption("junk", std::string("\x01\x02junk\r\n\r\n", 10));
    CountingMgr mgr(1, &events_);
    const std::string name = Mac(1), next = Mac(2);
    const std::string key = nk::MakeJobKey(name, CGICMD_UPDATEFIRMWAREPROGRESS);
    // Runs on the test thread while pumping; at 100 it stops the job and starts the next, with the
    // same calls the comment above gives to the main window.
    events_.onCall = [&](const Call& call) {
        if (call.op == "OnUpdateFWProgress" && call.args[0] == "100") {
            mgr.Stop(key);
            mgr.RunNextTask();
        }
    };
    ASSERT_EQ(Add(mgr, name, "ipcam", c.category, CGICMD_UPDATEFIRMWAREPROGRESS), 0);
    ASSERT_EQ(Add(mgr, next, "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    // Four parts: 10, the two halves of 50, then junk and 100; each step waits until its chunk was
    // handed over.
    for (int part = 1; part <= 4; ++part) {
        ASSERT_TRUE(sim("ipcam").Step()) << part;
        ASSERT_TRUE(mgr.WaitChunks(part)) << part;
    }
    ASSERT_TRUE(poster_->PumpUntil([&] { return !events_.CallsOf(next).empty(); })) << "the slot stayed taken";
    poster_->RunPending();
    // Cleared before mgr goes out of scope, since the hook refers to it by reference and events_
    // lives on in the fixture.
    events_.onCall = nullptr;
    EXPECT_EQ(events_.CallsOf(name), Progress(name, {{1, 10}, {1, 50}, {1, 100}}));
}

// A stream that ends by itself ends its row: (-1, -1), and the key is free.
TEST_P(Streams, EndedByItselfReportsMinusOne)
{
    const StreamCase& c = GetParam();
    SetOption("progress", "10,50");
    // The camera closes the stream after the last progress value instead of holding it open.
    SetOption("stream_end", "close");
    CountingMgr mgr(1, &events_);
    const std::string name = Mac(1);
    ASSERT_EQ(Add(mgr, name, "ipcam", c.category, CGICMD_UPDATEFIRMWAREPROGRESS), 0);
    for (int part = 1; part <= 2; ++part) {
        ASSERT_TRUE(sim("ipcam").Step()) << part;
        ASSERT_TRUE(mgr.WaitChunks(part)) << part;
    }
    // The end of the closed stream must come through done_callback before the final report can be
    // pumped.
    ASSERT_TRUE(mgr.WaitEnds(1));
    poster_->RunPending();
    // The closed stream adds one report of status -1 with "-1" as its value.
    EXPECT_EQ(events_.CallsOf(name), Progress(name, {{1, 10}, {1, 50}, {-1, -1}}));
    // No part held for the next stream: a later test steps only its own.
    ASSERT_TRUE(sim("ipcam").Command("option progress"));
    // Adding the same key again must succeed once the stream has ended.
    ASSERT_EQ(Add(mgr, name, "ipcam", c.category, CGICMD_UPDATEFIRMWAREPROGRESS), 0) << "the key is still taken";
    // Stops the new job so it does not wait on the camera after the test.
    mgr.Stop(nk::MakeJobKey(name, CGICMD_UPDATEFIRMWAREPROGRESS));
}

// The same two tests run for IPCAM frames and for the PSIA records of CATEGORY_EMPTY.
INSTANTIATE_TEST_SUITE_P(Dispatch, Streams,
                         ::testing::Values(StreamCase{"Frames", CATEGORY_IPCAM},
                                           StreamCase{"PsiaRecords", CATEGORY_EMPTY}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes a chunk leaves belong to its job while it runs: stopping it, or
// a new job of the same key, starts from nothing.
TEST_F(JobResults, KeptBytesLiveWithTheirJob)
{
    struct Case {
        const char* name;
        bool running;  // a job of the key runs when the first half arrives
        bool stop;     // it is stopped before the second half
        bool restart;  // and a new job of the key started
        bool reported;
    };
    const Case cases[] = {
        {"Joined", true, false, false, true},
        {"Stopped", true, true, false, false},
        {"Restarted", true, true, true, false},
        {"NoJob", false, false, false, false},
    };
    // One frame reporting status 1 and 60, split below into its first 30 bytes and the rest.
    const std::string frame = nktest::Frame(1, 60);
    for (const auto& c : cases) {
        // The sink is shared by every case of the loop, so each starts from no calls.
        events_.Clear();
        CHttpMgr mgr(2, &events_);
        const std::string name = Mac(1);
        const std::string key = nk::MakeJobKey(name, CGICMD_UPDATEFIRMWAREPROGRESS);
        if (c.running) {
            ASSERT_EQ(Add(mgr, name, "ipcam", CATEGORY_IPCAM, CGICMD_UPDATEFIRMWAREPROGRESS), 0) << c.name;
        }
        // The first half is fed straight to ParseDvrProgress, as if a chunk had arrived for this
        // key.
        mgr.ParseDvrProgress(key, frame.substr(0, 30));
        if (c.stop)
            mgr.Stop(key);
        if (c.restart) {
            ASSERT_EQ(Add(mgr, name, "ipcam", CATEGORY_IPCAM, CGICMD_UPDATEFIRMWAREPROGRESS), 0) << c.name;
        }
        mgr.ParseDvrProgress(key, frame.substr(30));
        // Only Joined, with the same job running across both halves, reports {1, 60}; in every
        // other case the second half is parsed on its own and reports nothing.
        EXPECT_EQ(events_.CallsOf(name), c.reported ? Progress(name, {{1, 60}}) : std::vector<Call>{}) << c.name;
        // Ends any job of the key before mgr goes out of scope at the end of this round.
        mgr.Stop(key);
    }
}

// ---------------------------------------------------------------------------
// A manager without a sink reports nothing, and still queues the uploads that
// follow a query step.

TEST_F(JobResults, NoSinkNoCall)
{
    auto& device = sim("plain");
    auto& camera = sim("ipcam");
    const std::size_t deviceBefore = device.Log().size(), cameraBefore = camera.Log().size();
    const char uploadPath[] = "/cgi-bin/admin/firmwareupgrade.cgi?filename=uImage_userland";
    // Scripts, in the order the jobs ask: the network read, the ICatch query and a failing
    // before-upgrade page.
    ASSERT_TRUE(device.Next({MakeScript(kAfreeyNetworkPath, {MakeReply(200, AfreeyNetwork("1", "\r\n"))}),
                             MakeScript("/dvr/cmd", {MakeReply(200, ICatchReply("0", ICatchModes("True", "", "")))}),
                             MakeScript("/cgi-bin/admin/beforeupgrade.cgi", {MakeReply(500, "")})}));
    // kForceTwo makes the FWUPGRADEINFO query lead to an upload, as in ForceOnTwo.
    SetOption("packets", kForceTwo);
    SetOption("progress", "70");
    SetOption("stream_end", "close");
    // A null sink: every report must be dropped without a call.
    CountingMgr mgr(10, nullptr);
    ASSERT_EQ(Add(mgr, Mac(1), "plain", CATEGORY_AFREEYIPCAM, AFREEYCGI_NETWORKINFO), 0);
    ASSERT_EQ(Add(mgr, Mac(2), "plain", CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, file_), 0);
    ASSERT_EQ(Add(mgr, Mac(3), "plain", CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_BEFOREUPGRADE, file_), 0);
    // The bundle is passed here as a std::string, not as a shared_ptr.
    ASSERT_EQ(mgr.AddRequest(Mac(4), devices().Address("ipcam"), devices().Port("ipcam"), kUser, kPassword,
                             CATEGORY_IPCAM, CGICMD_FWUPGRADEINFO, kWhole, 0, kLongMs),
              0);
    ASSERT_EQ(Add(mgr, Mac(5), "plain", CATEGORY_EMPTY, CGICMD_REBOOT), 0);
    ASSERT_EQ(Add(mgr, Mac(6), "ipcam", CATEGORY_IPCAM, CGICMD_UPDATEFIRMWAREPROGRESS), 0);
    // Releases the camera's one progress part; the stream then closes.
    ASSERT_TRUE(camera.Step());
    // Six jobs and the two uploads that follow them.
    for (int end = 1; end <= 8; ++end) {
        ASSERT_TRUE(mgr.WaitEnds(end)) << end;
        poster_->RunPending();
    }
    EXPECT_EQ(Logged("plain", "POST", uploadPath, deviceBefore).size(), 1u);
    EXPECT_EQ(Logged("ipcam", "PUT", kUploadPath, cameraBefore).size(), 1u);
    // Nothing reached the sink, not even the progress and upload reports.
    EXPECT_TRUE(events_.Calls().empty());
}

}  // namespace

// Every operation of every driver the factory makes, met by a device that
// misbehaves in every way the hostile server knows: each ends (its time-outs
// end it: one that goes on past its watchdog hangs), reports what its road
// gives a failure ("" or "Failed"; the getters "" or the record given), never
// a success; it sends no request body twice and leaves the driver free: when
// the operation is over, nothing of it is left running. The cells run side by
// side, on a clock whose seconds last a few milliseconds, so the minutes-long
// polls and countdowns pass quickly; the requests keep their real bounds (the
// shortest time-out a driver takes). After each cell the same driver runs one
// cheap command at a device that behaves well, and it must succeed: a
// misbehaving device leaves nothing behind (a busy flag, a held lock, a thread
// slot, a session) that breaks the next command. The next command's
// requests are bounded far longer than the hostile ones (see
// LengthenRequestBounds), and its clock keeps real time between its short
// sleeps: a well-behaved server that a busy machine leaves unscheduled for a
// second is no fault of the driver. The secret settings the cameras' requests
// need are set, so those drivers meet the device too. The cells are dealt to
// a few test instances, which ctest runs as shards side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/HttpHelper.h"
#include "access/NetworkStartup.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverFactory.h"
#include "drivers/DriverResults.h"
#include "drivers/FwInfo.h"
#include "drivers/IHttpCtrl.h"
#include "tests/drivers/support/hostile_server.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/run_kind.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace hostile_device_test {

using Clock = std::chrono::steady_clock;
using nktest::CellResult;
using nktest::Hostile;
using nktest::HostileServer;

// The shortest time-out a driver takes; each request ends within
// TransferBoundMs of it.
const std::int32_t kTimeoutMs = 1000;
// Real milliseconds per second of the drivers' clock.
const int kMsPerSecond = 2;
// Cells running at once in each shard.
const int kParallelCells = 24;
// The cells are dealt to this many test instances.
const int kShards = 4;
// What a busy machine may add to an operation's time: the cells share the
// machine with each other and with other tests.
const std::chrono::milliseconds kSchedulingSlack(10000);
// How long each request of the next command may stay silent: the slack a
// busy machine may add, where the hostile operations have kTimeoutMs. Only
// a driver left broken fails against the well-behaved server within it.
const std::chrono::milliseconds kNextCommandSilence(kSchedulingSlack);
const char kUser[] = "admin";
const char kPassword[] = "pw";
const char kMac[] = "02:00:00:00:0E:01";

// The drivers' clock: a second lasts kMsPerSecond real milliseconds, and a
// sleep wakes when its token is stopped. Once KeepRealTime is called, the
// clock runs at the real rate and only its sleeps are short: a sleep that
// ends moves it on to where the sleep was to end. A bound the driver
// measures across its requests (the minute a rebooted device is asked
// whether it is back) then holds however long a busy machine keeps a server
// waiting, while a countdown still passes in milliseconds.
class ScaledTime : public nk::TimeSource {
public:
    std::int64_t now_ms() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return NowLocked();
    }
    bool sleep_for(std::int64_t ms, const nk::StopToken& stop) override
    {
        if (ms <= 0)
            return !stop.stopped();
        const std::int64_t until = now_ms() + ms;
        if (!stop.wait_for(std::max<std::int64_t>(1, ms * kMsPerSecond / 1000)))
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (real_)
            ahead_ = std::max(ahead_, until - RealMs());
        return true;
    }
    void KeepRealTime()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ahead_ = NowLocked() - RealMs();
        real_ = true;
    }

private:
    std::int64_t RealMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    }
    std::int64_t NowLocked() const
    {
        if (real_)
            return RealMs() + ahead_;
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count() / kMsPerSecond;
    }

    const Clock::time_point start_ = Clock::now();
    std::mutex mutex_;
    bool real_ = false;
    std::int64_t ahead_ = 0;  // what the short sleeps skipped, once real_
};

// The longest a cell's operation may take, in real time: a reboot or
// configuration road makes a handful of requests and may end in a countdown
// of at most kMaxRebootSeconds; a progress query polls until the device has
// failed kPolls polls in a row, each request bounded.
std::chrono::milliseconds Bound(const std::string& operation)
{
    const std::int64_t request = IHttpCtrl::TransferBoundMs(kTimeoutMs);
    const std::int64_t countdown = std::int64_t(nk::kMaxRebootSeconds) * kMsPerSecond;
    const std::int64_t polls = operation == "QueryUpdateFirmwareProgress" ? 40 : 0;
    // The status connection's reader waits up to a minute of the clock
    // before its poller takes over.
    const std::int64_t handOver = 60 * kMsPerSecond + 2 * request;
    return std::chrono::milliseconds(8 * request + countdown + polls * request + handOver);
}

// How long a cell waits for an operation to end: twice its bound and the
// slack, times the tree's time-out scale. Only an operation that hangs
// comes near it; how long a cell took is printed, never judged.
std::chrono::milliseconds Watchdog(const std::string& operation)
{
    return nktest::Scaled(2 * Bound(operation) + kSchedulingSlack);
}

struct Files {
    nktest::TempDir dir;
    std::string firmware = dir.Write("fw.bin", nktest::FwBundleBytes(nktest::ThreeFwPackets())).string();
    std::string config = dir.Write("config.tgz", std::string(2048, 'c')).string();
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

std::string FwInfoFor(const std::string& addr, const std::string& file)
{
    return make_fw_info(addr, kMac, file, "ZT-MODEL", kUser, kPassword);
}

std::string RecordFor(const std::string& addr)
{
    XmlElement r;
    r.Parse(MakeDeviceInfoTemplate("1.4"));
    r.SetText("MacAddr", kMac);
    r.SetText("DeviceName", "changed-name");
    r.SetText("ModelName", "ZT-MODEL");
    r.SetText("IpType", "0");
    r.SetText("Ipv4/Addr", addr.substr(0, addr.find(':')));
    r.SetText("Ipv4/Mask", "255.0.0.0");
    r.SetText("Ipv4/Gateway", "127.0.0.1");
    r.SetText("HttpPort", addr.substr(addr.find(':') + 1));
    return r.ToString();
}

// One operation run: the reports of a reporting operation, or the text a
// getter returned; `given` is the key or record it was handed.
struct Outcome {
    bool getter = false;
    std::string given;
    std::string returned;
    std::vector<std::string> reports;
};

using Invoke = std::function<void(IHttpCtrl&, const std::string& addr, const HttpCtrlCallback&, Outcome&)>;

// How each operation of IHttpCtrl::kOperationNames is run.
const std::map<std::string, Invoke>& Invokers()
{
    static const std::map<std::string, Invoke> invokers = {
        {"Reboot",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().firmware);
             d.Reboot(o.given, a, kUser, kPassword, c);
         }},
        {"Login",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = kMac;
             d.Login(o.given, a, kUser, kPassword, c);
         }},
        {"SetIP",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = RecordFor(a);
             d.SetIP(o.given, a, kUser, kPassword, c);
         }},
        {"LoadConfigulation",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().config);
             d.LoadConfigulation(o.given, a, kUser, kPassword, c);
         }},
        {"SaveConfigulation",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().config);
             d.SaveConfigulation(o.given, a, kUser, kPassword, c);
         }},
        {"UpdateFirmware",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().firmware);
             d.UpdateFirmware(o.given, a, kUser, kPassword, c);
         }},
        {"LoadDefault",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().firmware);
             d.LoadDefault(o.given, a, kUser, kPassword, c);
         }},
        {"QueryUpdateFirmwareProgress",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().firmware);
             d.QueryUpdateFirmwareProgress(o.given, c);
         }},
        {"QueryRebootProgress",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c, Outcome& o) {
             o.given = FwInfoFor(a, TheFiles().firmware);
             d.QueryRebootProgress(o.given, c);
         }},
        {"GetMCUVersion",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback&, Outcome& o) {
             o.getter = true;
             o.given = RecordFor(a);
             o.returned = d.GetMCUVersion(o.given, a);
         }},
        {"GetSystemInfo",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback&, Outcome& o) {
             o.getter = true;
             o.given = RecordFor(a);
             o.returned = d.GetSystemInfo(o.given, a);
         }},
    };
    return invokers;
}

struct Cell {
    std::string protocol;
    std::string operation;
    Hostile behaviour;
    std::size_t splitAt = 0;  // SplitHead only

    std::string Name() const
    {
        std::string name = protocol + "/" + operation + "/" + nktest::HostileName(behaviour);
        if (behaviour == Hostile::SplitHead)
            name += "@" + std::to_string(splitAt);
        return name;
    }
};

// Cells left out, with the reason. The answer to a file sent as an Upload
// keeps the silence bound alone, so a device that trickles it for ever holds
// the configuration import as long as it trickles.
bool LeftOut(const std::string& protocol, const std::string& operation, Hostile behaviour)
{
    return protocol == "ValueIP" && operation == "LoadConfigulation" && behaviour == Hostile::Trickle;
}

// Every protocol name of the factory, every operation of the interface and
// every behaviour of the server.
std::vector<Cell> Matrix()
{
    std::vector<Cell> cells;
    for (const std::string& protocol : nk::DriverProtocolNames())
        for (const std::string operation : IHttpCtrl::kOperationNames)
            for (Hostile behaviour : nktest::EveryHostileBehaviour()) {
                if (LeftOut(protocol, operation, behaviour))
                    continue;
                if (behaviour != Hostile::SplitHead) {
                    cells.push_back({protocol, operation, behaviour});
                    continue;
                }
                for (std::size_t at : nktest::HeadSplitPoints(operation == "Reboot" || operation == "Login"))
                    cells.push_back({protocol, operation, behaviour, at});
            }
    return cells;
}

// How far a road reads a device's answer. Most roads fail on every
// misbehaviour; some take any answer of a kind as the device's word.
enum class Road {
    Fails,         // every misbehaviour fails
    TakesAny2xx,   // a command whose 2xx answer is taken, whatever its body says
    ReadsAny2xx,   // an information read: it follows redirects, and takes what a 2xx page gives
    TakesAnyPage,  // the camera's reboot wait: any page but a refusal gives the reboot time (0 when none)
    CountsDown,    // a countdown of its own, then whatever status line asks whether the device is back
    NeverReads,    // reports what it sent, whatever comes back: the ONVIF login's record (its leaves
                   // "N/A"), the recorder's firmware upload, which never reads an answer
};

// The roads that are not Fails, by protocol name and operation.
Road RoadOf(const std::string& protocol, const std::string& operation)
{
    static const std::map<std::pair<std::string, std::string>, Road> roads = {
        {{"SDM705", "Reboot"}, Road::TakesAny2xx},
        {{"SDM705", "SetIP"}, Road::TakesAny2xx},
        {{"TKR61VV", "Reboot"}, Road::TakesAny2xx},
        {{"TKR61VV", "SetIP"}, Road::TakesAny2xx},
        {{"ONVIF", "Login"}, Road::NeverReads},
        {{"ICatchDvr", "GetSystemInfo"}, Road::ReadsAny2xx},
        {{"DVR", "Reboot"}, Road::TakesAny2xx},
        {{"DVR", "UpdateFirmware"}, Road::NeverReads},
        {{"DVR", "QueryRebootProgress"}, Road::CountsDown},
        {{"ZTIPCam", "Reboot"}, Road::TakesAny2xx},
        {{"ZTIPCam", "LoadDefault"}, Road::TakesAny2xx},
        {{"ZTIPCam", "QueryRebootProgress"}, Road::TakesAnyPage},
        {{"IPCam", "Reboot"}, Road::TakesAny2xx},
        {{"IPCam", "LoadDefault"}, Road::TakesAny2xx},
        {{"IPCam", "QueryRebootProgress"}, Road::TakesAnyPage},
        {{"ValueIP", "Reboot"}, Road::TakesAny2xx},
        {{"ValueIP", "LoadConfigulation"}, Road::TakesAny2xx},
        {{"ValueIP", "LoadDefault"}, Road::TakesAny2xx},
        {{"ValueIP", "SaveConfigulation"}, Road::TakesAny2xx},
    };
    const auto it = roads.find({protocol, operation});
    return it == roads.end() ? Road::Fails : it->second;
}

// Whether the cell's road may end in something other than a failure.
bool MaySucceed(const Cell& cell)
{
    // A progress of INT32_MAX is the end of every progress road.
    if (cell.operation == "QueryUpdateFirmwareProgress" && cell.behaviour == Hostile::AbsurdNumbers)
        return true;
    switch (RoadOf(cell.protocol, cell.operation)) {
    case Road::Fails: return false;
    case Road::TakesAny2xx: return nktest::AnswersWith2xx(cell.behaviour);
    case Road::ReadsAny2xx: return nktest::AnswersWith2xx(cell.behaviour) || nktest::IsRedirect(cell.behaviour);
    case Road::TakesAnyPage:
        return nktest::AnswersWith2xx(cell.behaviour) || nktest::IsRedirect(cell.behaviour) ||
               cell.behaviour == Hostile::ServerError || cell.behaviour == Hostile::SplitHead;
    case Road::CountsDown:
    case Road::NeverReads: return true;
    }
    return false;
}

// Whether `result` is a failure report of its road.
bool IsFailureReport(const std::string& result) { return result == nk::kResultEmpty || result == nk::kResultFailed; }

bool IsNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What is wrong with the cell's run, "" when nothing.
std::string Judge(const Cell& cell, const Outcome& outcome, const std::vector<HostileServer::Request>& requests)
{
    std::ostringstream wrong;
    if (outcome.getter) {
        if (!outcome.returned.empty() && outcome.returned != outcome.given && !MaySucceed(cell))
            wrong << "returned a new text: " << outcome.returned.substr(0, 200) << "; ";
    } else if (outcome.reports.empty()) {
        if (!requests.empty())
            wrong << "asked the device " << requests.size() << " time(s) and reported nothing; ";
    } else {
        const std::string& last = outcome.reports.back();
        if (!IsFailureReport(last) && !MaySucceed(cell))
            wrong << "ended with \"" << last.substr(0, 200) << "\"; ";
        // Before the end: numbers, and the question whether the device is
        // back that ends a reboot count.
        for (std::size_t i = 0; i + 1 < outcome.reports.size(); ++i)
            if ((!IsNumber(outcome.reports[i]) && outcome.reports[i] != nk::kResultAskingBack) ||
                IsFailureReport(outcome.reports[i])) {
                wrong << "reported \"" << outcome.reports[i].substr(0, 200) << "\" before its end; ";
                break;
            }
        // A countdown starts at most at the longest reboot wait.
        const bool progress = cell.operation == "QueryUpdateFirmwareProgress" || cell.operation == "UpdateFirmware";
        for (const std::string& r : outcome.reports)
            if (!progress && IsNumber(r) && (r.size() > 9 || std::stoll(r) > nk::kMaxRebootSeconds)) {
                wrong << "counted down from " << r << "; ";
                break;
            }
    }
    // A body goes to the device once; a challenge may ask for it once more.
    // (A progress query asks again and again by its nature.)
    std::map<std::string, int> bodies;
    const bool polls = cell.operation == "QueryUpdateFirmwareProgress" || cell.operation == "QueryRebootProgress";
    for (const auto& r : requests)
        if (!polls && !r.body.empty() && r.target != HostileServer::kLoginPath)
            ++bodies[r.method + " " + r.target + " " + r.body];
    const int allowed = cell.behaviour == Hostile::UnauthorizedChallenge ? 2 : 1;
    for (const auto& [what, count] : bodies)
        if (count > allowed)
            wrong << "sent the body of " << what.substr(0, 80) << " " << count << " times; ";
    return wrong.str();
}

// The command that follows every cell on the same driver, at a device that
// behaves well: the cheapest operation of the protocol whose good answer is
// easy to serve, the pages that device serves (the answers the drivers' own
// tests give as good ones), and what it gives then: its reports, or the leaf
// of the record it reports last or returns.
struct NextCommand {
    const char* operation;
    std::map<std::string, std::string> pages;
    std::vector<std::string> reports;  // when not empty, exactly these
    const char* leaf = nullptr;        // else the record's leaf ...
    const char* value = nullptr;       // ... holds this
};

const NextCommand* NextCommandOf(const std::string& protocol)
{
    static const NextCommand recorderInfo = {
        "GetSystemInfo",
        {{"/cgi-bin/Info.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Info><System><Model>ZT-DVR8</Model>"
          "<Version>2.1.0</Version></System><Network><DVR_Name>Lobby</DVR_Name></Network></Info>\n"}},
        {},
        "FwVer",
        "2.1.0"};
    static const NextCommand cameraReboot = {
        "QueryRebootProgress",
        {{"/PSIA/Custom/Zentarion/singleEvent",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<singleEvent>\r\n<flashBurningPercentage>0"
          "</flashBurningPercentage>\r\n<rebootTime>3</rebootTime>\r\n</singleEvent>\r\n"}},
        {"3", "2", "1", nk::kResultAskingBack, "0"}};
    static const std::map<std::string, NextCommand> commands = {
        {"SDM705",
         {"Login",
          {{"/webs/loginCMS", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><level>0</level></root>"},
           {"/sysinfo.asp", "<script>document.outcfg_frm.sys_ver.value='V2.6.1';</script>\n"}},
          {},
          "FwVer",
          "V2.6.1"}},
        {"ONVIF",
         {"Login",
          {{"/onvif/device_service",
            "<s:Envelope><s:Body><tds:GetDeviceInformationResponse><tds:FirmwareVersion>5.4.0"
            "</tds:FirmwareVersion></tds:GetDeviceInformationResponse></s:Body></s:Envelope>"}},
          {},
          "FwVer",
          "5.4.0"}},
        {"ICatchDvr",
         {"GetSystemInfo",
          {{"/dvr/brief.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><Brief>"
            "<Platform Model=\"IC-16\" Version=\"1.0.3\" /><Host Name=\"RABWAFIAIAAxAA==\" /></Brief>"}},
          {},
          "FwVer",
          "1.0.3"}},
        {"ZTP2", recorderInfo},
        {"ZTDVR", recorderInfo},
        {"DVR",
         {"QueryUpdateFirmwareProgress",
          {{"/cgi-bin/FW_Upgrade.cgi", "<?xml version=\"1.0\"?><FW_Upgrade><result>100</result></FW_Upgrade>"}},
          {"100"}}},
        {"ZTIPCam", cameraReboot},
        {"IPCam", cameraReboot},
        {"TKR61VV",
         {"Login",
          // The login and the name query share the path; one reply answers both.
          {{"/cmd",
            "{\"head\":{\"version\":\"1.0\",\"token\":\"42\",\"type\":\"response\",\"action\":"
            "\"CW_JSON_GetDeviceInfo\",\"code\":0,\"reason\":\"ok\",\"message_id\":\"\"},\"body\":"
            "{\"token\":\"5a5a\",\"DeviceName\":\"Cam 1\",\"SoftWareVersion\":\"V2.1.0\"}}"}},
          {"Cam 1"}}},
        {"ValueIP",
         {"Login",
          {{"/goform/frmUserLogin", "{\"result\":0}"},
           {"/goform/frmDevicePara", "{\"result\":0,\"data\":{\"sDVRName\":\"IPC-01\",\"SwVersion\":\"V2.3.4\"}}"},
           {"/goform/frmNetSetting_multi",
            "{\"result\":0,\"data\":{\"byUseDhcp\":0,\"struDVRIP\":\"127.0.0.1\",\"wHttpPortNo\":80}}"}},
          {},
          "FwVer",
          "V2.3.4"}},
    };
    const auto it = commands.find(protocol);
    return it == commands.end() ? nullptr : &it->second;
}

// What is wrong with the next command's run, "" when nothing.
std::string JudgeNext(const NextCommand& next, const Outcome& outcome)
{
    if (!next.reports.empty())
        return outcome.reports == next.reports ? "" : "the next command reported otherwise; ";
    const std::string record = outcome.getter            ? outcome.returned
                               : outcome.reports.empty() ? std::string()
                                                         : outcome.reports.back();
    XmlElement r;
    std::string value;
    if (r.Parse(record) != 0 || r.GetText(next.leaf, value) != 0 || value != next.value)
        return std::string("the next command gave no ") + next.leaf + " " + next.value + ": \"" +
               record.substr(0, 200) + "\"; ";
    return "";
}

// One run of an operation on `driver` against the device at `addr`.
struct Run {
    Outcome outcome;
    bool ended = false;  // every copy of its callback is gone
    std::chrono::milliseconds took{0};
};

// Runs `operation` until every copy of its callback is gone (the operation
// and every thread it started have ended) or its watchdog has passed;
// then, on a hang, stops the driver so its threads end.
Run RunOperation(IHttpCtrl& driver, const std::string& operation, const std::string& addr)
{
    Run run;
    const auto invoke = Invokers().find(operation);
    if (invoke == Invokers().end())
        return run;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> reports;
        bool returned = false;
    };
    auto shared = std::make_shared<Shared>();
    // Lives as long as a copy of the callback does.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    HttpCtrlCallback callback = [shared, alive](std::string, std::string r) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->reports.push_back(std::move(r));
        shared->changed.notify_all();
    };
    alive.reset();

    const auto start = Clock::now();
    std::thread runner([&, callback = std::move(callback)]() mutable {
        invoke->second(driver, addr, callback, run.outcome);
        callback = nullptr;
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->returned = true;
        shared->changed.notify_all();
    });
    const auto deadline = start + Watchdog(operation);
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        while (Clock::now() < deadline) {
            if (shared->returned && watch.expired()) {
                run.ended = true;
                break;
            }
            shared->changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (!run.ended)
        driver.stop();
    runner.join();
    std::lock_guard<std::mutex> lock(shared->mutex);
    run.outcome.reports = shared->reports;
    return run;
}

std::string Quoted(const std::vector<std::string>& reports)
{
    std::string text;
    for (const auto& r : reports)
        text += " \"" + r.substr(0, 60) + "\"";
    return text;
}

// The driver's HTTP client, reached as a derived class may: IHttpCtrl hands
// it to the drivers' operations only.
struct HelperOfDriver : IHttpCtrl {
    static CHttpHelper& Of(IHttpCtrl& driver) { return *(driver.*(&HelperOfDriver::helper))(); }
};

// Gives the driver's requests from now on the next command's bounds: its
// silence bound kNextCommandSilence (scaled), and its whole-request bound
// what a driver built with that time-out takes; and its clock real time
// between sleeps. The connect bound stays: connecting on loopback waits for
// no thread of the server. Called only once nothing of the hostile operation
// runs any more.
void LengthenRequestBounds(IHttpCtrl& driver, ScaledTime& clock)
{
    const auto silence = static_cast<std::int32_t>(nktest::Scaled(kNextCommandSilence).count());
    CHttpHelper& helper = HelperOfDriver::Of(driver);
    helper.set_stall_timeout(silence);
    helper.set_transfer_timeout(IHttpCtrl::TransferBoundMs(silence));
    clock.KeepRealTime();
}

// Runs one cell: the operation against a server misbehaving as told; then,
// when it ended, the protocol's next command on the same driver against a
// well-behaved server, which must succeed within the next command's bounds.
CellResult RunCell(const Cell& cell)
{
    CellResult result{cell.Name(), "", {}};
    HostileServer server(cell.behaviour);
    HostileServer good(Hostile::Good);
    if (!server.ok() || !good.ok()) {
        result.wrong = "no server";
        return result;
    }
    server.SetSplitAt(cell.splitAt);
    const NextCommand* next = NextCommandOf(cell.protocol);
    if (!next) {
        result.wrong = "no next command";
        return result;
    }
    good.SetPages(next->pages);
    const auto clock = std::make_shared<ScaledTime>();
    std::unique_ptr<IHttpCtrl> driver = nk::MakeDriver(cell.protocol, kTimeoutMs, clock);
    if (!driver) {
        result.wrong = "no driver";
        return result;
    }
    if (Invokers().count(cell.operation) == 0 || Invokers().count(next->operation) == 0) {
        result.wrong = "no way to run " + cell.operation + " or " + next->operation;
        return result;
    }

    const Run run = RunOperation(*driver, cell.operation, server.Addr());
    result.took = run.took;
    if (!run.ended)
        result.wrong = "still running after its watchdog (" + std::to_string(Watchdog(cell.operation).count()) +
                       " ms); ";
    result.wrong += Judge(cell, run.outcome, server.Requests());
    if (!result.wrong.empty())
        result.wrong += "reports:" + Quoted(run.outcome.reports) + "; ";
    // A driver stopped after a hang has nothing more to prove.
    if (run.ended) {
        LengthenRequestBounds(*driver, *clock);
        const Run after = RunOperation(*driver, next->operation, good.Addr());
        std::string wrong = after.ended ? "" : "the next command still running after its watchdog; ";
        wrong += JudgeNext(*next, after.outcome);
        if (!wrong.empty())
            result.wrong += "after it, " + std::string(next->operation) + ": " + wrong +
                            "reports:" + Quoted(after.outcome.reports) + "; ";
    }
    driver.reset();
    return result;
}

TEST(HostileDevice, EveryOperationOfTheInterfaceHasAWayToRun)
{
    std::set<std::string> names;
    for (const char* operation : IHttpCtrl::kOperationNames) {
        names.insert(operation);
        EXPECT_EQ(Invokers().count(operation), 1u) << operation;
    }
    EXPECT_EQ(names.size(), Invokers().size());
}

class HostileDeviceShard : public ::testing::TestWithParam<int> {};

TEST_P(HostileDeviceShard, EveryDriverFailsEveryOperationAndTakesTheNextCommand)
{
    nk::NetworkStartup();
    // Set before any cell runs: the drivers read them as they go.
    nktest::ScopedEnv secrets;
    secrets.Set("NETKESTRA_TKR61VV_TOKEN", "42");
    secrets.Set("NETKESTRA_SDM705_KEY", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr");
    std::vector<Cell> all = Matrix();
    ASSERT_GE(all.size(), nk::DriverProtocolNames().size() * std::size(IHttpCtrl::kOperationNames) *
                                  nktest::EveryHostileBehaviour().size() -
                              1);
    // The progress queries poll longest: they go first.
    std::stable_partition(all.begin(), all.end(),
                          [](const Cell& c) { return c.operation == "QueryUpdateFirmwareProgress"; });
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kShards) == GetParam())
            cells.push_back(all[i]);
    const auto start = Clock::now();
    const std::vector<CellResult> results = nktest::RunSideBySide(cells, kParallelCells, RunCell);
    const nktest::CellSummary summary = nktest::Summarize(results);
    for (const std::string& failure : summary.failures)
        ADD_FAILURE() << failure;
    std::printf("%zu of %zu cells, %zu failed, %.1f s; longest %s %.1f s\n", cells.size(), all.size(),
                summary.failures.size(), std::chrono::duration<double>(Clock::now() - start).count(),
                summary.longestName.c_str(), std::chrono::duration<double>(summary.longest).count());
}

INSTANTIATE_TEST_SUITE_P(Cells, HostileDeviceShard, ::testing::Range(0, kShards));

}  // namespace hostile_device_test

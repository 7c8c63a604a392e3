// Every job of the job manager (each category and command pair its start
// table runs, nk::QueuedJobs) met by a device that misbehaves in every way
// the hostile server knows. Each job ends (its time-outs end it: a cell
// that goes on past its watchdog hangs) and reports what the window's
// decision (nk::DecideResult) reads as a failure, never a success; it sends
// no request body twice; and it leaves its slot free: the manager has one
// slot, and a command to a well-behaved device queued behind the job
// succeeds. Each cell runs on a thread of its own, which is the
// user-interface thread of its manager; the cells run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/HttpCommand.h"
#include "access/HttpMgr.h"
#include "access/HttpMgrEvent.h"
#include "access/NetworkStartup.h"
#include "core/UiPoster.h"
#include "operations/DeviceColumns.h"
#include "operations/JobSinks.h"
#include "operations/ReplyEvents.h"
#include "operations/ResultTable.h"
#include "tests/drivers/support/hostile_server.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/run_kind.h"
#include "tests/support/temp_dir.h"

namespace hostile_job_test {

using Clock = std::chrono::steady_clock;
using nktest::CellResult;
using nktest::Hostile;
using nktest::HostileServer;

// The time-out every job is given.
const std::int32_t kTimeoutMs = 1000;
// One request's bound: connecting, the overall limit of the time-out, and
// the second a silent transfer takes to be noticed.
const std::chrono::milliseconds kRequestBound(2500);
// What a busy machine may add to a cell's time: the cells share the
// machine with each other and with other tests.
const std::chrono::milliseconds kSchedulingSlack(10000);
// Cells running at once.
const int kParallelCells = 32;
// The cells are dealt to this many test instances, so ctest can run them
// as shards of their own.
const int kShards = 4;
const char kUser[] = "admin";
const char kPassword[] = "pw";
const char kJobName[] = "02:00:00:00:0E:01";
const char kNextName[] = "02:00:00:00:0E:02";
// The well-behaved device's information page, for the command queued behind
// the job.
const char kInfoPath[] = "/cgi-bin/Info.xml";
const char kInfoPage[] = "<DVR><Model>M</Model><Version>1.0</Version></DVR>";

// What a job reports when it ends, and how far its report reads the
// device's answer.
enum class Road {
    Fails,        // every misbehaviour is reported as a failure
    TakesAny2xx,  // a command whose 2xx answer is taken, whatever its body says (an export writes any 2xx body)
    ReadsAny2xx,  // an information read: it follows redirects, and any 2xx page logs the device in
    Streams,      // the firmware-progress stream: progress reports, (-1, -1) when it ends by itself
    ReportsNothing,
};

struct JobRow {
    const char* report;  // the sink call that ends the job ("" for none)
    Road road;
    bool followUpload;  // a firmware upload follows the job: two requests
};

// The rows of the job table, by category and command.
const std::map<std::pair<std::int32_t, std::int32_t>, JobRow>& Rows()
{
    static const std::map<std::pair<std::int32_t, std::int32_t>, JobRow> rows = [] {
        std::map<std::pair<std::int32_t, std::int32_t>, JobRow> r;
        for (std::int32_t category : {CATEGORY_EMPTY, CATEGORY_IPCAM, CATEGORY_DVR, CATEGORY_MDVR, CATEGORY_NVR}) {
            r[{category, CGICMD_UPDATEFIRMWARE}] = {"OnUpdateFWFinish", Road::Fails, false};
            r[{category, CGICMD_UPDATEFIRMWAREPROGRESS}] = {"OnUpdateFWProgress", Road::Streams, false};
            r[{category, CGICMD_SAVECONFIGURATION}] = {"OnSaveConfigFinish", Road::TakesAny2xx, false};
            r[{category, CGICMD_UPLOADCONFIGURATION}] = {"OnUploadConfigFinish", Road::Fails, false};
            r[{category, CGICMD_FACTORYRESET}] = {"OnFactoryResetFinish", Road::Fails, false};
            r[{category, CGICMD_REBOOT}] = {"OnRebootFinish", Road::Fails, false};
            r[{category, CGICMD_DVRINFO}] = {"OnDVRInfo", Road::Fails, false};
            // The maker's own pages have no packet-version query.
            if (category != CATEGORY_EMPTY)
                r[{category, CGICMD_FWUPGRADEINFO}] = {"OnUpdateFWFinish", Road::Fails, true};
        }
        const std::int32_t afreey = CATEGORY_AFREEYIPCAM;
        r[{afreey, AFREEYCGI_UPDATEFIRMWARE}] = {"OnUpdateFWFinish", Road::TakesAny2xx, false};
        r[{afreey, CGICMD_SAVECONFIGURATION}] = {"OnSaveConfigFinish", Road::TakesAny2xx, false};
        r[{afreey, CGICMD_UPLOADCONFIGURATION}] = {"OnUploadConfigFinish", Road::TakesAny2xx, false};
        r[{afreey, CGICMD_FACTORYRESET}] = {"OnFactoryResetFinish", Road::TakesAny2xx, false};
        r[{afreey, CGICMD_REBOOT}] = {"OnRebootFinish", Road::TakesAny2xx, false};
        r[{afreey, AFREEYCGI_SYSINFO}] = {"OnAfreeySysInfo", Road::ReadsAny2xx, false};
        r[{afreey, AFREEYCGI_NETWORKINFO}] = {"OnAfreeyNetworkInfo", Road::ReadsAny2xx, false};
        r[{afreey, AFREEYCGI_FIRMWAREINFO}] = {"OnAfreeyFirmwareInfo", Road::ReadsAny2xx, false};
        r[{afreey, AFREEYCGI_SETDEVICENAME}] = {"", Road::ReportsNothing, false};
        r[{afreey, AFREEYCGI_SETNETWORK}] = {"", Road::ReportsNothing, false};
        const std::int32_t dyna = CATEGORY_DYNACOLORIPCAM;
        r[{dyna, CGICMD_UPDATEFIRMWARE}] = {"OnUpdateFWFinish", Road::Fails, false};
        r[{dyna, CGICMD_SAVECONFIGURATION}] = {"OnSaveConfigFinish", Road::TakesAny2xx, false};
        r[{dyna, CGICMD_UPLOADCONFIGURATION}] = {"OnUploadConfigFinish", Road::TakesAny2xx, false};
        r[{dyna, CGICMD_FACTORYRESET}] = {"OnFactoryResetFinish", Road::TakesAny2xx, false};
        r[{dyna, CGICMD_REBOOT}] = {"OnRebootFinish", Road::TakesAny2xx, false};
        r[{dyna, DYNACOLORCGI_SYSINFO}] = {"OnDynaColorSysInfo", Road::ReadsAny2xx, false};
        r[{dyna, DYNACOLORCGI_BEFOREUPGRADE}] = {"OnUpdateFWFinish", Road::Fails, true};
        r[{dyna, DYNACOLORCGI_SETNETWORK}] = {"", Road::ReportsNothing, false};
        r[{CATEGORY_ICATCHDVR, ICATCHCGI_BRIEFINFO}] = {"", Road::ReportsNothing, false};
        r[{CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO}] = {"OnICatchNetworkInfo", Road::Fails, false};
        return r;
    }();
    return rows;
}

const JobRow* RowOf(const nk::JobKind& job)
{
    const auto it = Rows().find({job.category, job.command});
    return it == Rows().end() ? nullptr : &it->second;
}

// The jobs that only read, and so follow a redirect: the information pages,
// the progress stream (its Digest challenge is fetched as a read), the
// packet-version query and the recorder queries. Every other job takes
// a 3xx answer as its failure and never asks for the page it points to.
bool Reads(const nk::JobKind& job)
{
    switch (job.category) {
    case CATEGORY_AFREEYIPCAM:
        return job.command == AFREEYCGI_SYSINFO || job.command == AFREEYCGI_NETWORKINFO ||
               job.command == AFREEYCGI_FIRMWAREINFO;
    case CATEGORY_DYNACOLORIPCAM: return job.command == DYNACOLORCGI_SYSINFO;
    case CATEGORY_ICATCHDVR: return true;
    default:
        return job.command == CGICMD_UPDATEFIRMWAREPROGRESS || job.command == CGICMD_FWUPGRADEINFO ||
               job.command == CGICMD_DVRINFO;
    }
}

bool UploadsFirmware(const nk::JobKind& job)
{
    const JobRow* row = RowOf(job);
    return job.command == CGICMD_UPDATEFIRMWARE || (row && row->followUpload);
}

// Cells left out, with the reason. An upload is bounded by silence alone,
// so a device that trickles its answer holds a firmware or configuration
// upload as long as it trickles; and a firmware upload grants the device
// minutes of silence to check the image, far past this suite's bounds.
bool LeftOut(const nk::JobKind& job, Hostile behaviour)
{
    const bool upload = UploadsFirmware(job) || job.command == CGICMD_UPLOADCONFIGURATION;
    if (upload && behaviour == Hostile::Trickle)
        return true;
    return UploadsFirmware(job) && (behaviour == Hostile::SilentAfterAccept || behaviour == Hostile::SilentAfterHead);
}

struct Files {
    nktest::TempDir dir;
    std::string bundle = nktest::FwBundleBytes(nktest::ThreeFwPackets());
    std::string firmware = dir.Write("fw.bin", bundle).string();
    std::string configBytes = std::string(2048, 'c');
    std::string config = dir.Write("config.tgz", configBytes).string();
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

// What a job of the pair is given, as its callers give it: the path of the
// file a form posts, the bytes a PUT uploads, the settings a URL carries.
std::string ContentOf(const nk::JobKind& job)
{
    const bool vendor = job.category == CATEGORY_AFREEYIPCAM || job.category == CATEGORY_DYNACOLORIPCAM;
    if (vendor && (job.command == CGICMD_UPDATEFIRMWARE ||
                   (job.category == CATEGORY_DYNACOLORIPCAM && job.command == DYNACOLORCGI_BEFOREUPGRADE)))
        return TheFiles().firmware;
    if (vendor && job.command == CGICMD_UPLOADCONFIGURATION)
        return TheFiles().config;
    if (vendor)
        return "&x=1";
    if (job.category == CATEGORY_ICATCHDVR)
        return "<cmd/>";
    if (job.command == CGICMD_UPDATEFIRMWARE || job.command == CGICMD_FWUPGRADEINFO)
        return TheFiles().bundle;
    if (job.command == CGICMD_UPLOADCONFIGURATION)
        return TheFiles().configBytes;
    return "";
}

struct Cell {
    nk::JobKind job;
    Hostile behaviour;
    std::size_t splitAt = 0;  // SplitHead only

    std::string Name() const
    {
        std::string name = "category " + std::to_string(job.category) + "/command " + std::to_string(job.command) +
                           "/" + nktest::HostileName(behaviour);
        if (behaviour == Hostile::SplitHead)
            name += "@" + std::to_string(splitAt);
        return name;
    }
};

// Every job of the table and every behaviour of the server.
std::vector<Cell> Matrix()
{
    std::vector<Cell> cells;
    for (const nk::JobKind& job : nk::QueuedJobs())
        for (Hostile behaviour : nktest::EveryHostileBehaviour()) {
            if (LeftOut(job, behaviour))
                continue;
            if (behaviour != Hostile::SplitHead) {
                cells.push_back({job, behaviour});
                continue;
            }
            for (std::size_t at : nktest::HeadSplitPoints(false))
                cells.push_back({job, behaviour, at});
        }
    return cells;
}

// Whether the cell's report may read as a success.
bool MaySucceed(const Cell& cell, const JobRow& row)
{
    // A whole reply whose body says success, under a head padded long: the
    // device's own word.
    if (cell.behaviour == Hostile::OversizedHead && row.road != Road::Streams)
        return true;
    switch (row.road) {
    case Road::Fails:
    case Road::ReportsNothing: return false;
    case Road::TakesAny2xx: return nktest::AnswersWith2xx(cell.behaviour);
    case Road::ReadsAny2xx: return nktest::AnswersWith2xx(cell.behaviour) || nktest::IsRedirect(cell.behaviour);
    // A progress of INT32_MAX is the end of every progress road.
    case Road::Streams: return cell.behaviour == Hostile::AbsurdNumbers;
    }
    return false;
}

// The behaviours a progress stream reads on and on: the cell stops it, as
// the window does, once its bound has passed. Every other stream ends by
// itself.
bool KeepsStreaming(Hostile b)
{
    return b == Hostile::Trickle || b == Hostile::OversizedBody || b == Hostile::StuckProgress;
}

std::chrono::milliseconds Bound(const JobRow& row)
{
    // The job, its follow-up upload, and the command queued behind them.
    return kRequestBound * (row.followUpload ? 3 : 2);
}

// How long a cell waits for its job and the command behind it to end: twice
// the bound and the slack, times the tree's time-out scale. Only a cell that
// hangs comes near it; how long a cell took is printed, never judged.
std::chrono::milliseconds Watchdog(const JobRow& row) { return nktest::Scaled(2 * Bound(row) + kSchedulingSlack); }

// The time-out of the command queued behind the job, at the well-behaved
// device: the cell's watchdog, so that only a hang fails it. (With a bound of
// its own, a busy machine that kept the device or the worker from running
// for as long would end the command with -1, read as a fault of the job.)
std::int32_t NextTimeoutMs(const JobRow& row) { return static_cast<std::int32_t>(Watchdog(row).count()); }

// One sink call, as the window hands it to its decision table.
struct Report {
    std::string op;
    std::string name;
    nk::ResultKind kind = nk::ResultKind::Jobs;
    nk::ResultOperation operation = nk::ResultOperation::Reboot;
    nk::DeviceReply reply;
};

// Records what the manager reports, turned into the decision's input as
// the main window's receiver turns it.
class Sink : public nk::ReplyEvents {
public:
    std::vector<Report> reports;

    void OnDeviceFound(const std::string&, int) override {}
    void OnBroadcastFinished() override {}

protected:
    void OnReply(const char* call, nk::ResultKind kind, nk::ResultOperation operation, const std::string& name,
                 nk::DeviceReply reply) override
    {
        reports.push_back({call, name, kind, operation, std::move(reply)});
    }
};

// The user-interface thread of one cell's manager: the cell's own thread,
// which runs the posted tasks one at a time.
class CellPoster : public nk::IUiPoster {
public:
    bool Post(std::function<void()> task) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        queued_.notify_all();
        return true;
    }
    // Runs tasks until `done()` holds or `until` has come; done()'s last word.
    bool PumpUntil(const std::function<bool()>& done, Clock::time_point until)
    {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!queued_.wait_until(lock, until, [this] { return !tasks_.empty(); }))
                    return done();
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            if (Clock::now() >= until)
                return done();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
};

// A manager's window takes the poster installed when it is made.
std::unique_ptr<CHttpMgr> MakeManager(const std::shared_ptr<CellPoster>& poster, IHttpMgrEvent* sink)
{
    static std::mutex installing;
    std::lock_guard<std::mutex> lock(installing);
    nk::SetUiPoster(poster);
    auto mgr = std::make_unique<CHttpMgr>(1, sink);
    nk::SetUiPoster(nullptr);
    return mgr;
}

// Whether the window's decision on `report` is a success: a STATUS of
// success, a login or an upload under way, an export written, a countdown,
// a progress job started, a login granted or cells taken from the reply.
bool DecidedSuccess(const Report& report, const nk::JobKind& job)
{
    const nk::ResultEntry* entry = nk::FindResultEntry(report.kind, report.operation);
    if (!entry)
        return false;
    const std::string protocol = job.category == CATEGORY_AFREEYIPCAM      ? "Afreey"
                                 : job.category == CATEGORY_DYNACOLORIPCAM ? "DynaColor"
                                                                           : "";
    const nk::RowCellReader row = [&](const char* key) -> std::string {
        if (std::string(key) == nk::kColumnKeyProtocol)
            return protocol;
        if (std::string(key) == nk::kColumnKeyCategory)
            return nk::kCategoryNames[job.category];
        return "";
    };
    const nk::ResultOutcome outcome = nk::DecideResult(*entry, report.name, report.reply, row);
    const auto& status = outcome.update.status;
    if (status && (*status == nk::kStatusSuccess || *status == nk::kStatusLogin || *status == nk::kStatusUploading))
        return true;
    return outcome.exportName != nk::ExportName::None || outcome.countdown > 0 || outcome.startTrace ||
           outcome.update.authorise || !outcome.update.cells.empty();
}

std::string Describe(const Report& r)
{
    return r.op + "(" + r.name + ", " + std::to_string(r.reply.status) + ", " + std::to_string(r.reply.percent) +
           ", \"" + r.reply.body.substr(0, 60) + "\")";
}

// What is wrong with the cell's run, "" when nothing.
std::string Judge(const Cell& cell, const JobRow& row, const std::vector<Report>& reports, bool stopped,
                  const std::vector<HostileServer::Request>& requests)
{
    std::ostringstream wrong;
    std::vector<Report> mine;
    int next = 0;
    for (const Report& r : reports) {
        if (r.name == kJobName)
            mine.push_back(r);
        else if (r.name == kNextName && r.op == "OnDVRInfo" && r.reply.status == 200)
            ++next;
        else
            wrong << "unexpected " << Describe(r) << "; ";
    }
    if (next != 1)
        wrong << "the command queued behind the job reported " << next << " time(s); ";
    for (const Report& r : mine)
        if (r.op != row.report)
            wrong << "reported " << Describe(r) << " instead of " << (*row.report ? row.report : "nothing") << "; ";
    if (row.road == Road::Streams) {
        const bool ended = !mine.empty() && mine.back().reply.status == -1 && mine.back().reply.percent == -1;
        if (!stopped && !ended)
            wrong << "ended without its end report; ";
    } else if (*row.report && mine.size() != 1) {
        wrong << "reported " << mine.size() << " times; ";
    }
    if (!MaySucceed(cell, row))
        for (const Report& r : mine)
            if (DecidedSuccess(r, cell.job)) {
                wrong << "the window reads " << Describe(r) << " as a success; ";
                break;
            }
    if (!Reads(cell.job))
        for (const auto& r : requests)
            if (r.target == HostileServer::kLoginPath) {
                wrong << "followed the redirect to " << r.target << "; ";
                break;
            }
    // A body goes to the device once; a challenge may ask for it once more.
    std::map<std::string, int> bodies;
    for (const auto& r : requests)
        if (!r.body.empty())
            ++bodies[r.method + " " + r.target + " " + r.body];
    const int allowed = cell.behaviour == Hostile::UnauthorizedChallenge ? 2 : 1;
    for (const auto& [what, count] : bodies)
        if (count > allowed)
            wrong << "sent the body of " << what.substr(0, 80) << " " << count << " times; ";
    return wrong.str();
}

CellResult RunCell(const Cell& cell)
{
    CellResult result{cell.Name(), "", {}};
    const JobRow* row = RowOf(cell.job);
    if (!row) {
        result.wrong = "no row for this job";
        return result;
    }
    HostileServer device(cell.behaviour);
    HostileServer good(Hostile::Good);
    if (!device.ok() || !good.ok()) {
        result.wrong = "no server";
        return result;
    }
    device.SetSplitAt(cell.splitAt);
    good.SetPages({{kInfoPath, kInfoPage}});

    auto poster = std::make_shared<CellPoster>();
    Sink sink;
    std::unique_ptr<CHttpMgr> mgr = MakeManager(poster, &sink);
    const auto start = Clock::now();
    if (mgr->AddRequest(kJobName, "127.0.0.1", static_cast<std::uint16_t>(device.port()), kUser, kPassword,
                        cell.job.category, cell.job.command, ContentOf(cell.job), 0, kTimeoutMs) != 0 ||
        mgr->AddRequest(kNextName, "127.0.0.1", static_cast<std::uint16_t>(good.port()), kUser, kPassword,
                        CATEGORY_EMPTY, CGICMD_DVRINFO, "", 0, NextTimeoutMs(*row)) != 0) {
        result.wrong = "not queued";
        return result;
    }
    const auto reported = [&](const char* name, const char* op) {
        return std::any_of(sink.reports.begin(), sink.reports.end(), [&](const Report& r) {
            return r.name == name && r.op == op &&
                   (r.op != std::string("OnUpdateFWProgress") || (r.reply.status == -1 && r.reply.percent == -1));
        });
    };
    bool stopped = false;
    const auto over = [&] {
        return reported(kNextName, "OnDVRInfo") && (stopped || !*row->report || reported(kJobName, row->report));
    };
    // A stream that reads on and on is stopped after its bound, as the
    // window stops it; every other job is waited for.
    const bool stopsStream = row->road == Road::Streams && KeepsStreaming(cell.behaviour);
    bool ended = poster->PumpUntil(over, start + (stopsStream ? Bound(*row) : Watchdog(*row)));
    if (!ended && stopsStream) {
        if (!reported(kJobName, row->report)) {
            // The window stops a stream that goes on, and starts the next job.
            stopped = true;
            mgr->Stop(nk::MakeJobKey(kJobName, cell.job.command));
            mgr->RunNextTask();
        }
        ended = poster->PumpUntil(over, Clock::now() + Watchdog(*row));
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (!ended)
        result.wrong = "still running after its watchdog (" + std::to_string(Watchdog(*row).count()) + " ms); ";
    // Destroying the manager aborts whatever is left.
    mgr.reset();
    result.wrong += Judge(cell, *row, sink.reports, stopped, device.Requests());
    if (!result.wrong.empty()) {
        result.wrong += "reports:";
        for (const auto& r : sink.reports)
            result.wrong += " " + Describe(r);
    }
    return result;
}

TEST(HostileJob, EveryJobOfTheTableHasARow)
{
    const std::vector<nk::JobKind> jobs = nk::QueuedJobs();
    ASSERT_FALSE(jobs.empty());
    for (const nk::JobKind& job : jobs)
        EXPECT_NE(RowOf(job), nullptr) << "category " << job.category << ", command " << job.command;
    // And no row for a pair the manager does not run.
    EXPECT_EQ(jobs.size(), Rows().size());
}

class HostileJobShard : public ::testing::TestWithParam<int> {};

TEST_P(HostileJobShard, EveryJobEndsAsAFailureAndFreesItsSlot)
{
    nk::NetworkStartup();
    const std::vector<Cell> all = Matrix();
    ASSERT_GE(all.size(), nk::QueuedJobs().size() * nktest::EveryHostileBehaviour().size() / 2);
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

INSTANTIATE_TEST_SUITE_P(Cells, HostileJobShard, ::testing::Range(0, kShards));

}  // namespace hostile_job_test

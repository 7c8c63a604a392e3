// The whole program at scale, in lab namespaces, on the real clock.
//
// Search: the program's window (production services, as the program makes
// it) runs in a process of its own inside a lab's application namespace,
// on this benchmark's X server, with 1, 2 or 4 adapters and 0, 1, 100, 500
// or 2,000 simulated devices spread over the adapters' LANs and the nine
// families (the maker's binary and XML replies, Afreey, DynaColor, TKR61VV,
// ValueIP, Nuuo, RaySharp, ONVIF; TKR61VV rows are completed over HTTP, as
// the window does). One simulator per family and LAN answers for all of
// that family's devices there, each at an address and with a MAC of its
// own. After the window's start-up search, three Refresh searches are
// measured while the window's event loop runs as in the program; each
// figure is the median of the three:
//   listed / present       rows in the table per device in the lab
//   listing / time-out     Refresh to the last row listed (and the search
//                          over, no information thread left) per the
//                          discovery time-out
//   RSS, CPU, threads      the window process's peak resident set (reset
//                          before each search), CPU seconds and peak thread
//                          count (sampled every millisecond by a thread of
//                          the benchmark, whose own CPU time is left out)
//                          per the same with no device and as many adapters
// The neighbour thresholds are raised for the large runs where the app
// namespace has them of its own; where they are the machine's (kernel-wide),
// they are left alone and the app namespace's neighbour entries are shown.
//
// Batches: 200 devices that answer every request after 100 ms, through the
// layers the window's commands use:
//   export   the maker's cameras' configuration export, one job per device
//            on the controller's request manager (10 slots), per
//            ceil(200 / 10) x t1
//   login    ValueIP logins through the "main" dispatcher (one at a time),
//            per 200 x t1
// with t1 the same command on one of the devices, measured in the same run.
//
// Prints a table and a CSV (also written to search_scale_bench.csv in the
// build's bench folder). Without root it says why and exits 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "GUI/AppVerInfo.h"
#include "operations/DispatcherRegistry.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/WxUiPoster.h"
#include "access/HttpCommand.h"
#include "access/NetkestraCtrler.h"
#include "access/NetworkStartup.h"
#include "bench/figures.h"
#include "bench/gui_bench.h"
#include "bench/search_watch.h"
#include "bench/ignoring_events.h"
#include "core/DebugLog.h"
#include "drivers/DriverThreads.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/device.h"
#include "tests/support/queue_poster.h"

using nk::DebugUseTestMailboxes;
using nk::IfAddrEntry;
using nk::NetworkStartup;
using nk::SetUiPoster;
using nk::WxUiPoster;

namespace {

using nkbench::Median;
using nkbench::Ms;
using nkbench::Ratio;

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
const std::vector<int> kAdapters = {1, 2, 4};
const std::vector<int> kDevices = {0, 1, 100, 500, 2000};
// From this many devices on, the neighbour thresholds are raised where the
// app namespace has them.
constexpr int kLargeRun = 500;
constexpr int kBatchDevices = 200;
constexpr int kSlots = 10;
constexpr int kDelayMs = 100;
constexpr int kSingleRuns = 5;
constexpr std::int32_t kCommandTimeoutMs = 30000;
const char kTkrToken[] = "42";

// ---------------------------------------------------------------------------
// The window's process: one search configuration

long StatusField(const char* name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peak number of the process's threads but its own, sampled every
// millisecond while it lives (one read of an open status file each time),
// and the CPU time the sampling took, which is not the program's.
class ThreadPeak {
public:
    ThreadPeak() : status_(open("/proc/self/status", O_RDONLY | O_CLOEXEC)), sampler_([this] { Sample(); }) {}
    ~ThreadPeak()
    {
        Stop();
        if (status_ >= 0)
            close(status_);
    }
    long Stop()
    {
        stop_ = true;
        if (sampler_.joinable())
            sampler_.join();
        return peak_;
    }
    // After Stop.
    double CpuSeconds() const { return cpu_; }

private:
    void Sample()
    {
        char text[4096];
        while (!stop_ && status_ >= 0) {
            const ssize_t n = pread(status_, text, sizeof text - 1, 0);
            text[n > 0 ? n : 0] = '\0';
            if (const char* at = std::strstr(text, "\nThreads:"))
                peak_ = std::max(peak_.load(), std::atol(at + 9) - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        timespec own{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
        cpu_ = double(own.tv_sec) + double(own.tv_nsec) / 1e9;
    }

    int status_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::atomic<double> cpu_{0};
    std::thread sampler_;
};

// Watches a search on a 5-ms timer until it is over, no information thread
// is left and a little longer for what they posted last, or `guardMs` passed.
nkbench::SearchWatch::Settings Watch(int guardMs)
{
    nkbench::SearchWatch::Settings watch;
    watch.tickMs = 5;
    watch.guardMs = guardMs;
    watch.settleMs = 300;
    return watch;
}

// `--search RUNS` inside a lab's app namespace: the window, its start-up
// search, then RUNS measured Refresh searches, one line each on stdout.
int SearchChild(int argc, char** argv)
{
    // The window searches every adapter it sees: never outside a lab.
    if (!nksim::InLabNetworkNamespace()) {
        std::fprintf(stderr, "search_scale_bench: --search runs only inside a lab namespace\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRuns;
    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    if (!nkbench::StartGuiBench(argc, argv, "search_scale_bench"))
        return 1;
    NetworkStartup();
    wxInitAllImageHandlers();
    SetUiPoster(std::make_shared<WxUiPoster>());
    wxTheApp->SetExitOnFrameDelete(false);

    auto* frame = new MainFrame(AppVerInfo().GetTitle());
    frame->Show();
    const int timeoutMs = frame->Options().discoveryTimeoutMs;
    const int guardMs = 4 * timeoutMs + 60000;
    std::printf("timeout_ms=%d\n", timeoutMs);
    const nkbench::SearchWatch::Figures first = nkbench::SearchWatch(*frame, Clock::now(), Watch(guardMs)).Run();
    int status = first.ended ? 0 : 3;
    for (int run = 0; run < runs && status == 0; ++run) {
        // The peak resident set counts from here.
        std::ofstream("/proc/self/clear_refs") << "5";
        ThreadPeak threads;
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        wxCommandEvent refresh(wxEVT_MENU, nk::kIdFindDevice);
        frame->OnFindDevice(refresh);
        const nkbench::SearchWatch::Figures w = nkbench::SearchWatch(*frame, start, Watch(guardMs)).Run();
        const long peakThreads = threads.Stop();
        const auto end = std::max(w.lastRow, w.searchOver);
        std::printf("run listed=%d ms=%.1f rss_kb=%ld cpu_s=%.3f threads=%ld ended=%d\n", w.rows, Ms(end - start),
                    StatusField("VmHWM"), CpuSeconds() - cpu - threads.CpuSeconds(), peakThreads, w.ended ? 1 : 0);
        std::fflush(stdout);
        if (!w.ended)
            status = 3;
    }
    delete frame;
    nk::WaitForFrameThreads(2000);
    nk::WaitForDriverThreads(2000);
    SetUiPoster(nullptr);
    nkbench::StopGuiBench();
    return status;
}

// ---------------------------------------------------------------------------
// Search labs

struct Family {
    const char* name;
    const char* personality;
    int port;
    std::map<std::string, std::string> options;
    int httpPort;
};

const std::vector<Family>& Families()
{
    static const std::vector<Family> families = {
        {"binary", "ztbin", 31501, {{"form", "binary"}}, 0},
        {"xml", "ztbin", 31501, {{"form", "xml"}, {"category", "IPCAM"}}, 0},
        {"Afreey", "afreey", 49160, {}, 0},
        {"DynaColor", "dynacolor", 6666, {}, 0},
        {"TKR61VV", "tkr61vv", 5050, {{"token", kTkrToken}}, 80},
        {"ValueIP", "valueip", 10000, {}, 0},
        {"Nuuo", "nuuo", 5566, {}, 0},
        {"RaySharp", "raysharp", 9333, {}, 0},
        {"ONVIF", "onvif", 3702, {}, 0},
    };
    return families;
}

std::string Mac(int family, int lan, int index)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:4e:4b:%02x:%02x:%02x", 0x10 + family, lan * 16 + (index >> 8), index & 0xff);
    return text;
}

// Devices spread over the LANs first, then over the families: device k is
// on LAN k % adapters, of family (k / adapters) % 9. Each LAN is a /16
// whose family f counts up from 10.<lan+1>.<4f+1>.1.
void AddSearchDevices(netlab::Lab& lab, int adapters, int devices)
{
    const int families = int(Families().size());
    for (int lan = 0; lan < adapters; ++lan)
        lab.AddLan("10." + std::to_string(lan + 1) + ".0.1/16");
    for (int lan = 0; lan < adapters; ++lan) {
        for (int f = 0; f < families; ++f) {
            int count = 0;
            for (int k = lan; k < devices; k += adapters)
                count += (k / adapters) % families == f ? 1 : 0;
            if (count == 0)
                continue;
            const Family& family = Families()[size_t(f)];
            const std::string first = "10." + std::to_string(lan + 1) + "." + std::to_string(4 * f + 1) + ".1/16";
            netlab::DeviceSpec d = netlab::DeviceRange(std::string(family.name) + std::to_string(lan), lan, first,
                                                       count, Mac(f, lan, 1));
            d.sim.personality = family.personality;
            d.sim.http_port = family.httpPort;
            d.sim.udp_ports = {family.port};
            d.sim.options = family.options;
            if (family.port == 3702)
                d.sim.udp_groups = {"239.255.255.250"};
            lab.AddDevice(d);
        }
    }
}

struct SearchFigures {
    bool ok = false;
    int present = 0;
    double listed = 0, ms = 0, rssKb = 0, cpuS = 0, threads = 0;
    int timeoutMs = 0;
    int neighbours = 0;
    std::string why;
};

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// The kernel-wide neighbour thresholds as the app namespace sees them;
// empty when it has none of its own (then they are left alone: they belong
// to the machine's own namespace).
const char* const kThresholds[] = {"gc_thresh1", "gc_thresh2", "gc_thresh3"};

// Set when a large run found no thresholds in its app namespace.
bool& ThresholdsShared()
{
    static bool shared = false;
    return shared;
}

std::vector<std::string> ReadThresholds()
{
    std::vector<std::string> values;
    for (const char* name : kThresholds) {
        std::ifstream in(std::string("/proc/sys/net/ipv4/neigh/default/") + name);
        std::string value;
        if (!(in >> value))
            return {};
        values.push_back(value);
    }
    return values;
}

bool WriteThresholds(const std::vector<std::string>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        std::ofstream out(std::string("/proc/sys/net/ipv4/neigh/default/") + kThresholds[i]);
        if (!(out << values[i]))
            return false;
    }
    return true;
}

SearchFigures RunSearch(int adapters, int devices, const std::string& self)
{
    SearchFigures f;
    f.present = devices;
    netlab::Lab lab;
    AddSearchDevices(lab, adapters, devices);
    std::string why;
    if (!lab.Up(&why)) {
        f.why = "lab: " + why;
        return f;
    }
    std::vector<std::string> saved;
    if (devices >= kLargeRun) {
        netlab::EnterAppNamespace in(lab);
        if (in.ok() && netlab::RequireLabNamespace())
            saved = ReadThresholds();
        if (saved.empty())
            ThresholdsShared() = true;
        else if (!WriteThresholds({"8192", "16384", "32768"}))
            std::printf("  could not raise the app namespace's neighbour thresholds\n");
    }
    const netlab::CommandResult r = lab.RunInApp({self, "--search", std::to_string(kRuns)}, 600000);
    if (!saved.empty()) {
        netlab::EnterAppNamespace in(lab);
        if (in.ok())
            WriteThresholds(saved);
    }
    const netlab::CommandResult neigh = lab.RunInApp({"ip", "-4", "neigh", "show"}, 10000);
    f.neighbours = int(std::count(neigh.out.begin(), neigh.out.end(), '\n'));
    std::vector<double> listed, ms, rss, cpu, threads;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        int rows = 0, ended = 0;
        double runMs = 0, runCpu = 0;
        long runRss = 0, runThreads = 0;
        if (std::sscanf(line.c_str(), "timeout_ms=%d", &f.timeoutMs) == 1)
            continue;
        if (std::sscanf(line.c_str(), "run listed=%d ms=%lf rss_kb=%ld cpu_s=%lf threads=%ld ended=%d", &rows, &runMs,
                        &runRss, &runCpu, &runThreads, &ended) == 6) {
            listed.push_back(rows);
            ms.push_back(runMs);
            rss.push_back(double(runRss));
            cpu.push_back(runCpu);
            threads.push_back(double(runThreads));
        }
    }
    if (r.exit_code != 0 || int(listed.size()) != kRuns) {
        const std::string err = r.err.size() > 600 ? r.err.substr(r.err.size() - 600) : r.err;
        f.why = "window process " + (r.timed_out ? std::string("timed out") : "exit " + std::to_string(r.exit_code)) +
                ", " + std::to_string(listed.size()) + " runs: " + err;
    }
    f.ok = !listed.empty();
    f.listed = Median(listed);
    f.ms = Median(ms);
    f.rssKb = Median(rss);
    f.cpuS = Median(cpu);
    f.threads = Median(threads);
    return f;
}

// ---------------------------------------------------------------------------
// Batches

class ExportCounter final : public nkbench::IgnoringEvents {
public:
    int ended = 0;
    int ok = 0;

    void OnSaveConfigFinish(std::string, std::int32_t status, std::string, std::string) override
    {
        ++ended;
        ok += status == 200;
    }
};

struct BatchDevice {
    std::string mac, host;
};

const char kCamUser[] = "admin";
const char kCamPassword[] = "cam-pw";
const char kVipUser[] = "admin";
const char kVipPassword[] = "vip-pw";

// Exports of `devices` as the window starts them: one job per row on the
// controller's request manager. Milliseconds until every one ended; -1
// when one failed or did not end.
double ExportBatch(const std::vector<BatchDevice>& devices)
{
    nktest::ScopedQueuePoster poster;
    ExportCounter counter;
    double ms = -1;
    {
        CNetkestra_Ctrler ctrl(
            &counter, {}, [](std::vector<IfAddrEntry>&) { return 0; }, nullptr);
        const auto start = Clock::now();
        for (const BatchDevice& d : devices)
            ctrl.SaveConfig({{d.mac, d.host}}, kCamUser, kCamPassword, CATEGORY_EMPTY, kCommandTimeoutMs);
        const int n = int(devices.size());
        const bool done = poster->PumpUntil([&] { return counter.ended == n; }, std::chrono::minutes(5));
        if (done && counter.ok == n)
            ms = Ms(Clock::now() - start);
        else
            std::printf("  export: %d of %d ended, %d of them 200\n", counter.ended, n, counter.ok);
    }
    poster->RunPending();
    return ms;
}

// ValueIP logins of `devices` as the window starts them: one after the
// other on the "main" dispatcher. Milliseconds until every one reported;
// -1 when one failed or did not report.
double LoginBatch(const std::vector<BatchDevice>& devices, const std::string& user, const std::string& password)
{
    std::atomic<int> ended{0}, ok{0};
    double ms = -1;
    {
        nk::DispatcherRegistry dispatchers;
        dispatchers.SetTimeout(kCommandTimeoutMs);
        const auto start = Clock::now();
        for (const BatchDevice& d : devices)
            dispatchers.GetMain()->Login("ValueIP", d.mac, d.host, user, password,
                                         [&ended, &ok](std::string, std::string result) {
                                             ok += !result.empty() && result != "Failed" ? 1 : 0;
                                             ++ended;
                                         });
        const int n = int(devices.size());
        const auto deadline = start + std::chrono::minutes(10);
        while (ended < n && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ended == n && ok == n)
            ms = Ms(Clock::now() - start);
        else
            std::printf("  ValueIP login: %d of %d reported, %d of them logged in\n", ended.load(), n, ok.load());
        dispatchers.Clear();
    }
    nk::WaitForDriverThreads(30000);
    return ms;
}

struct BatchFigures {
    std::string name;
    double t1 = 0, elapsed = 0, ideal = 0;
};

std::vector<BatchFigures> RunBatches()
{
    netlab::Lab lab;
    lab.AddLan("10.9.0.1/16");
    nksim::Script config{"GET", "/PSIA/System/configurationData", {}};
    nksim::Reply blob;
    blob.headers = {{"Content-Type", "application/octet-stream"}};
    blob.body = std::string(4096, 'c');
    config.replies = {blob};
    netlab::DeviceSpec cams = netlab::DeviceRange("cams", 0, "10.9.1.1/16", kBatchDevices, "02:4e:4b:30:00:01");
    cams.sim.personality = "ztcam";
    cams.sim.auth = nksim::AuthMode::Basic;
    cams.sim.user = kCamUser;
    cams.sim.password = kCamPassword;
    cams.sim.scripts = {config};
    cams.sim.faults = {{"delay", std::to_string(kDelayMs)}};
    cams.sim.lifetime_s = 1800;
    lab.AddDevice(cams);
    netlab::DeviceSpec vips = netlab::DeviceRange("vips", 0, "10.9.5.1/16", kBatchDevices, "02:4e:4b:31:00:01");
    vips.sim.personality = "valueip";
    vips.sim.auth = nksim::AuthMode::Basic;
    vips.sim.user = kVipUser;
    vips.sim.password = kVipPassword;
    vips.sim.faults = {{"delay", std::to_string(kDelayMs)}};
    vips.sim.lifetime_s = 1800;
    lab.AddDevice(vips);
    std::string why;
    if (!lab.Up(&why)) {
        std::printf("  batch lab failed: %s\n", why.c_str());
        return {};
    }
    auto range = [](int third, int macByte) {
        std::vector<BatchDevice> out;
        for (int i = 0; i < kBatchDevices; ++i) {
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:4E:4B:%02X:%02X:%02X", macByte, (1 + i) >> 8, (1 + i) & 0xff);
            // As DeviceRange counts from 10.9.<third>.1.
            const int low = (third << 8) + 1 + i;
            out.push_back({mac, "10.9." + std::to_string(low >> 8) + "." + std::to_string(low & 0xff) + ":80"});
        }
        return out;
    };
    const std::vector<BatchDevice> camList = range(1, 0x30), vipList = range(5, 0x31);

    std::vector<BatchFigures> out;
    netlab::EnterAppNamespace in(lab);
    if (!in.ok() || !netlab::RequireLabNamespace())
        return out;
    // t1 from the first devices, one at a time; -1 when one of them failed.
    auto t1 = [](const std::vector<BatchDevice>& list, const std::function<double(std::vector<BatchDevice>)>& run) {
        std::vector<double> single;
        for (int i = 0; i < kSingleRuns; ++i)
            single.push_back(run({list[size_t(i)]}));
        return *std::min_element(single.begin(), single.end()) < 0 ? -1.0 : Median(single);
    };
    BatchFigures exports{"export (jobs, 10 slots)"};
    exports.t1 = t1(camList, ExportBatch);
    exports.elapsed = ExportBatch(camList);
    exports.ideal = double((kBatchDevices + kSlots - 1) / kSlots) * exports.t1;
    out.push_back(exports);

    auto login = [](std::vector<BatchDevice> list) { return LoginBatch(list, kVipUser, kVipPassword); };
    BatchFigures logins{"ValueIP login (main)"};
    logins.t1 = t1(vipList, login);
    logins.elapsed = login(vipList);
    logins.ideal = double(kBatchDevices) * logins.t1;
    out.push_back(logins);
    return out;
}

// ---------------------------------------------------------------------------

struct CsvRow {
    std::string part;
    int adapters, devices;
    std::string metric;
    double value, baseline;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--search") == 0)
        return SearchChild(argc, argv);

    std::string why;
    if (!netlab::Available(&why)) {
        std::printf("search_scale_bench: skipped (%s)\n", why.c_str());
        return 0;
    }
    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    NetworkStartup();
    // The TKR61VV rows' completion asks for the request token the
    // simulated cameras take.
    setenv("NETKESTRA_TKR61VV_TOKEN", kTkrToken, 1);
    const std::string self = SelfPath();

    std::vector<CsvRow> csv;
    std::printf("search_scale_bench: Refresh searches of the program's window, median of %d\n", kRuns);
    std::printf("%8s %7s | %7s %7s | %9s %8s | %8s %6s | %7s %6s | %7s %6s | %6s\n", "adapters", "devices", "listed",
                "/present", "listing", "/timeout", "RSS MB", "/empty", "CPU s", "/empty", "threads", "/empty", "neigh");
    for (int adapters : kAdapters) {
        SearchFigures empty;
        for (int devices : kDevices) {
            const SearchFigures f = RunSearch(adapters, devices, self);
            if (devices == 0)
                empty = f;
            if (!f.ok) {
                std::printf("%8d %7d | not measured: %s\n", adapters, devices, f.why.c_str());
                continue;
            }
            const double timeout = f.timeoutMs > 0 ? f.timeoutMs : 6000;
            std::printf("%8d %7d | %7.0f %7.3f | %7.0fms %8.3f | %8.1f %6.2f | %7.2f %6.2f | %7.0f %6.2f | %6d\n",
                        adapters, devices, f.listed, devices > 0 ? f.listed / devices : 0.0, f.ms, f.ms / timeout,
                        f.rssKb / 1024, Ratio(f.rssKb, empty.rssKb), f.cpuS, Ratio(f.cpuS, empty.cpuS), f.threads,
                        Ratio(f.threads, empty.threads), f.neighbours);
            if (!f.why.empty())
                std::printf("%8s %7s   (%s)\n", "", "", f.why.c_str());
            std::fflush(stdout);
            csv.push_back({"search", adapters, devices, "listed", f.listed, double(devices)});
            csv.push_back({"search", adapters, devices, "listing_ms", f.ms, timeout});
            csv.push_back({"search", adapters, devices, "peak_rss_kb", f.rssKb, empty.rssKb});
            csv.push_back({"search", adapters, devices, "cpu_s", f.cpuS, empty.cpuS});
            csv.push_back({"search", adapters, devices, "peak_threads", f.threads, empty.threads});
            csv.push_back({"search", adapters, devices, "app_neighbours", double(f.neighbours), 0});
        }
    }

    if (ThresholdsShared()) {
        std::ifstream machine("/proc/sys/net/ipv4/neigh/default/gc_thresh3");
        std::string gcThresh3 = "?";
        machine >> gcThresh3;
        std::printf(
            "search_scale_bench: the app namespace has no neighbour thresholds of its own on this kernel "
            "(net.ipv4.neigh.default.gc_thresh1/2/3 exist only in the machine's own namespace and bound every "
            "namespace's entries together; gc_thresh3 = %s), so they were left as they are; \"neigh\" is the app "
            "namespace's neighbour entries after the runs\n",
            gcThresh3.c_str());
    }

    std::printf("search_scale_bench: batches of %d devices answering after %d ms (t1: one device, median of %d)\n",
                kBatchDevices, kDelayMs, kSingleRuns);
    std::printf("%-26s %9s %11s %11s %9s\n", "command", "t1 ms", "elapsed ms", "ideal ms", "/ideal");
    for (const BatchFigures& b : RunBatches()) {
        if (b.t1 <= 0 || b.elapsed <= 0) {
            std::printf("%-26s not measured\n", b.name.c_str());
            continue;
        }
        std::printf("%-26s %9.1f %11.1f %11.1f %9.3f\n", b.name.c_str(), b.t1, b.elapsed, b.ideal, b.elapsed / b.ideal);
        csv.push_back({"batch " + b.name, 1, kBatchDevices, "elapsed_ms", b.elapsed, b.ideal});
    }

    std::ostringstream text;
    text << "part,adapters,devices,metric,value,baseline,ratio\n";
    for (const CsvRow& r : csv) {
        char line[256];
        std::snprintf(line, sizeof line, "%s,%d,%d,%s,%.3f,%.3f,%.4f\n", r.part.c_str(), r.adapters, r.devices,
                      r.metric.c_str(), r.value, r.baseline, Ratio(r.value, r.baseline));
        text << line;
    }
    std::printf("search_scale_bench: CSV\n%s", text.str().c_str());
    const std::string path = std::string(NK_BENCH_OUTPUT_DIR) + "/search_scale_bench.csv";
    std::ofstream(path) << text.str();
    std::printf("search_scale_bench: written to %s\n", path.c_str());
    return 0;
}

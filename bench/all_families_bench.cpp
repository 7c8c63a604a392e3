// How soon a search is on the wire, and what a large ARP table costs ONVIF.
//
// First part: with 1 to 4 adapters (one lab LAN each, a "recorder" device on
// every family's probe port that logs and answers nothing), the time from
// StartFind to each family's first probe from every adapter, by the device
// log's time stamps (the steady clock the benchmark also reads). Each figure
// is the median of a few searches, printed as a ratio to the one-adapter
// time of the same run and as a fraction of the 6000 ms the listing may take.
//
// Second part: one ONVIF device; the time from its probe's arrival to
// OnDeviceFound when the ARP source reads a table of about 500 rows against
// an empty table, in the same run.
//
// Runs in lab namespaces; without root it says so and exits 0.
#include "discovery/BroadcastMgr.h"
#include "discovery/NetAdapter.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/ProtocolTable.h"
#include "tests/netlab/netlab.h"
#include "tests/support/queue_poster.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "bench/figures.h"

using nk::AdapterAddress;
using nk::DiscoverProtocolEntry;
using nk::DiscoverProtocolTable;
using nk::ReadArpTable;
using nk::ResultChannel;

namespace {

using nkbench::Median;

using Clock = std::chrono::steady_clock;

constexpr int kMaxAdapters = 4;
constexpr int kSearches = 3;
constexpr double kListingLimitMs = 6000;
constexpr int kArpRows = 500;
constexpr int kOnvifSearches = 10;

// The probe port of each family in the manager's table.
const std::map<std::string, int> kPorts = {{"ZT", 31501},       {"Nuuo", 5566},    {"Afreey", 49160},
                                           {"DynaColor", 6666}, {"TKR61VV", 5050}, {"ValueIP", 10000},
                                           {"RaySharp", 9333},  {"ONVIF", 3702}};

std::uint64_t Now() { return std::uint64_t(Clock::now().time_since_epoch().count()); }

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

class TimingSink : public IZTBroadcastSink {
public:
    void OnDeviceFound(const std::string&, int) override { found.push_back(Now()); }
    void OnSetConfigResult(const std::string&, int) override {}
    void OnLoginResult(const std::string&, int) override {}
    void OnBroadcastFinished() override { finished = true; }

    std::vector<std::uint64_t> found;
    bool finished = false;
};

// One search through the manager; returns when it has finished.
std::vector<std::uint64_t> Search(std::vector<DiscoverProtocolEntry> protocols, int waitMs)
{
    nktest::ScopedQueuePoster poster;
    TimingSink sink;
    CZTBroadcastMgr mgr(&sink, std::move(protocols));
    mgr.StartFind(waitMs, "FF:FF:FF:FF:FF:FF");
    poster->PumpUntil([&] { return sink.finished; }, std::chrono::seconds(30));
    return sink.found;
}

// Family -> median ms from StartFind until every adapter's first probe of
// that family arrived; empty when the lab failed or a probe never came.
std::map<std::string, double> FirstProbes(int adapters)
{
    netlab::Lab lab;
    for (int lan = 0; lan < adapters; ++lan) {
        const std::string net = "10." + std::to_string(lan + 1) + ".0.";
        lab.AddLan(net + "1/24");
        netlab::DeviceSpec d("rec" + std::to_string(lan), lan, net + "11/24");
        d.sim.personality = "recorder";
        d.sim.http_port = 0;
        for (const auto& [name, port] : kPorts)
            d.sim.udp_ports.push_back(port);
        d.sim.udp_groups = {"239.255.255.250"};
        d.sim.udp_reply.kind = nksim::UdpReplyMode::Kind::Unicast;
        lab.AddDevice(d);
    }
    std::string why;
    if (!lab.Up(&why)) {
        std::printf("  %d adapters: lab failed: %s\n", adapters, why.c_str());
        return {};
    }
    netlab::EnterAppNamespace in(lab);
    if (!in.ok() || !netlab::RequireLabNamespace())
        return {};
    std::map<std::string, std::vector<double>> times;
    for (int s = 0; s < kSearches; ++s) {
        const std::uint64_t start = Now();
        Search(DiscoverProtocolTable(), 300);
        std::map<int, std::uint64_t> last;  // port -> latest of the adapters' first probes
        for (int lan = 0; lan < adapters; ++lan) {
            std::map<int, std::uint64_t> first;
            for (const auto& e : lab.sim("rec" + std::to_string(lan)).Log())
                if (e.kind == "udp" && e.time_ns >= start && !first.count(e.port))
                    first[e.port] = e.time_ns;
            for (const auto& [name, port] : kPorts) {
                if (!first.count(port))
                    return {};
                last[port] = std::max(last[port], first[port]);
            }
        }
        for (const auto& [name, port] : kPorts)
            times[name].push_back(double(last[port] - start) / 1e6);
    }
    std::map<std::string, double> out;
    for (const auto& [name, list] : times)
        out[name] = Median(list);
    return out;
}

// An ARP table file of `rows` other hosts, then the device's own row.
std::string WriteArpTable(const std::string& path, int rows, const std::string& address, const std::string& mac)
{
    std::ofstream out(path, std::ios::trunc);
    out << "IP address       HW type     Flags       HW address            Mask     Device\n";
    char line[160];
    for (int i = 0; i < rows; ++i) {
        std::snprintf(line, sizeof line,
                      "10.9.%d.%d       0x1         0x2         02:00:00:09:%02x:%02x     *        eth0\n", i / 250,
                      1 + i % 250, (i >> 8) & 0xff, i & 0xff);
        out << line;
    }
    if (rows > 0)
        out << address << "        0x1         0x2         " << mac << "     *        eth0\n";
    return path;
}

// Probe arrival -> OnDeviceFound (ms) for every ONVIF reply of a few searches.
std::vector<double> OnvifLatency(netlab::Lab& lab, const std::string& arpPath)
{
    std::vector<DiscoverProtocolEntry> onvif = {
        {"ONVIF", [arpPath](ResultChannel* r, const AdapterAddress& a) {
             return std::make_unique<ONVIFDiscoverProtocol>(r, a, [arpPath](std::map<std::string, std::string>& table) {
                 return ReadArpTable(table, arpPath);
             });
         }}};
    std::vector<double> ms;
    for (int s = 0; s < kOnvifSearches; ++s) {
        const std::uint64_t start = Now();
        const auto found = Search(onvif, 500);
        std::vector<std::uint64_t> probes;
        for (const auto& e : lab.sim("cam").Log())
            if (e.kind == "udp" && e.time_ns >= start)
                probes.push_back(e.time_ns);
        for (std::size_t i = 0; i < found.size() && i < probes.size(); ++i)
            ms.push_back(double(found[i] - probes[i]) / 1e6);
    }
    return ms;
}

}  // namespace

int main()
{
    std::string why;
    if (!netlab::Available(&why)) {
        std::printf("all_families_bench: skipped (%s)\n", why.c_str());
        return 0;
    }

    std::printf("all_families_bench: StartFind -> each family's first probe from every adapter (median of %d)\n",
                kSearches);
    std::map<std::string, double> one;
    for (int adapters = 1; adapters <= kMaxAdapters; ++adapters) {
        const auto times = FirstProbes(adapters);
        if (times.empty()) {
            std::printf("  %d adapters: a probe never arrived\n", adapters);
            if (adapters == 1)
                return 1;
            continue;
        }
        if (adapters == 1)
            one = times;
        for (const auto& [name, ms] : times)
            std::printf("  %d adapter%s %-9s %8.2f ms  ratio to one adapter %5.2f  of %.0f ms %.4f\n", adapters,
                        adapters == 1 ? " " : "s", name.c_str(), ms, one[name] > 0 ? ms / one[name] : 0.0,
                        kListingLimitMs, ms / kListingLimitMs);
    }

    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    netlab::DeviceSpec cam("cam", 0, "10.1.0.11/24");
    cam.sim.personality = "onvif";
    cam.sim.http_port = 0;
    cam.sim.udp_ports = {3702};
    cam.sim.udp_groups = {"239.255.255.250"};
    cam.sim.udp_reply.kind = nksim::UdpReplyMode::Kind::Unicast;
    lab.AddDevice(cam);
    if (!lab.Up(&why)) {
        std::printf("all_families_bench: lab failed: %s\n", why.c_str());
        return 1;
    }
    const std::string base = "/tmp/nk_all_families_bench_" + std::to_string(getpid());
    const std::string empty = WriteArpTable(base + ".empty", 0, "", "");
    const std::string full = WriteArpTable(base + ".full", kArpRows, lab.device_address("cam"), lab.mac("cam"));
    std::vector<double> emptyMs, fullMs;
    {
        netlab::EnterAppNamespace in(lab);
        if (in.ok() && netlab::RequireLabNamespace()) {
            emptyMs = OnvifLatency(lab, empty);
            fullMs = OnvifLatency(lab, full);
        }
    }
    std::remove(empty.c_str());
    std::remove(full.c_str());
    const double e50 = Percentile(emptyMs, 0.5), e99 = Percentile(emptyMs, 0.99);
    const double f50 = Percentile(fullMs, 0.5), f99 = Percentile(fullMs, 0.99);
    std::printf("all_families_bench: ONVIF probe -> OnDeviceFound, %zu and %zu replies\n", emptyMs.size(),
                fullMs.size());
    std::printf("  empty ARP table   p50 %.3f ms p99 %.3f ms\n", e50, e99);
    std::printf("  %d-row ARP table p50 %.3f ms p99 %.3f ms; ratio p50 %.2f p99 %.2f\n", kArpRows + 1, f50, f99,
                e50 > 0 ? f50 / e50 : 0.0, e99 > 0 ? f99 / e99 : 0.0);
    return emptyMs.empty() || fullMs.empty() ? 1 : 0;
}

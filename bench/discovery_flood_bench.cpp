// A flood of discovery replies into the program's window, on the real clock.
//
// The window (production services, as the program makes it) runs in this
// process inside a lab's application namespace, on the benchmark's X
// server; a sender in a device namespace of the same LAN answers a Refresh
// search with N replies of the maker's binary protocol, each with a MAC of
// its own (the sender of the flood case in tests/e2e/faults_e2etest.cpp).
// N = 0 is the baseline: the same search with nothing answering. Each
// figure is the median of three Refresh searches:
//   listing     Refresh to the last row listed (and the search over, the
//               window's busy state ended), per the baseline's
//   stall       the longest gap between two ticks of a 20-ms timer of the
//               window's event loop during the search, per the baseline's
//   rows        rows listed; the datagrams the window took from its
//               sockets (its namespace's InDatagrams, less the baseline's);
//               those dropped for a full receive buffer (RcvbufErrors);
//               the records left waiting for the next search (taken after
//               the listing began)
// (Memory per row is the flood case's: a search after the first reuses the
// memory the first one's rows left.)
// Without root (no namespaces) it says why and exits 0.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "GUI/AppVerInfo.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/WxUiPoster.h"
#include "access/NetworkStartup.h"
#include "bench/figures.h"
#include "bench/gui_bench.h"
#include "bench/search_watch.h"
#include "core/DebugLog.h"
#include "drivers/DriverThreads.h"
#include "tests/e2e/support/flood_sender.h"
#include "tests/netlab/netlab.h"

using nk::DebugUseTestMailboxes;
using nk::NetworkStartup;
using nk::SetUiPoster;
using nk::WxUiPoster;

namespace {

using nkbench::Median;
using nkbench::Ms;
using nkbench::Ratio;

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
const std::vector<int> kFloods = {0, 10000, 100000};
// A search that runs longer than this is a hang: its figures are dropped.
constexpr int kGuardMs = 600000;

// Watches a search on a 20-ms timer until it is over and the window's busy
// state ended too.
nkbench::SearchWatch::Settings Watch()
{
    nkbench::SearchWatch::Settings watch;
    watch.tickMs = 20;
    watch.guardMs = kGuardMs;
    watch.awaitIdle = true;
    return watch;
}

struct RunFigures {
    bool ok = false;
    double listingMs = 0, stallMs = 0, rows = 0, taken = 0, dropped = 0, waiting = 0;
};

RunFigures Search(MainFrame& frame, nktest::e2e::FloodSender& sender, int replies)
{
    RunFigures f;
    const nktest::e2e::UdpCounters before = nktest::e2e::ReadUdpCounters();
    if (replies > 0)
        sender.Arm(replies);
    const auto start = Clock::now();
    wxCommandEvent refresh(wxEVT_MENU, nk::kIdFindDevice);
    frame.OnFindDevice(refresh);
    const nkbench::SearchWatch::Figures w = nkbench::SearchWatch(frame, start, Watch()).Run();
    const nktest::e2e::UdpCounters after = nktest::e2e::ReadUdpCounters();
    f.ok = w.ended && before.ok && after.ok;
    f.listingMs = Ms(std::max(w.lastRow, w.searchOver) - start);
    f.stallMs = Ms(w.longestGap);
    f.rows = frame.Grid()->GetNumberRows();
    f.taken = double(after.inDatagrams - before.inDatagrams);
    f.dropped = double(after.rcvbufErrors - before.rcvbufErrors);
    f.waiting = double(frame.Search().FoundDevices().Size());
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string why;
    if (!netlab::Available(&why)) {
        std::printf("discovery_flood_bench: skipped (%s)\n", why.c_str());
        return 0;
    }
    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    if (!nkbench::StartGuiBench(argc, argv, "discovery_flood_bench"))
        return 1;
    NetworkStartup();
    wxInitAllImageHandlers();

    int status = 0;
    {
        netlab::Lab lab;
        lab.AddLan("10.97.0.1/24");
        netlab::DeviceSpec flood("flood", 0, "10.97.0.50/24");
        flood.simulate = false;
        lab.AddDevice(flood);
        if (!lab.Up(&why)) {
            std::printf("discovery_flood_bench: lab failed: %s\n", why.c_str());
            nkbench::StopGuiBench();
            return 1;
        }
        nktest::e2e::FloodSender sender(lab.device_namespace("flood"), lab.device_address("flood"));
        // The window searches every adapter it sees: never outside the lab.
        netlab::EnterAppNamespace in(lab);
        if (!in.ok() || !netlab::RequireLabNamespace()) {
            std::printf("discovery_flood_bench: cannot enter the lab's namespace\n");
            nkbench::StopGuiBench();
            return 1;
        }
        SetUiPoster(std::make_shared<WxUiPoster>());
        wxTheApp->SetExitOnFrameDelete(false);
        auto* frame = new MainFrame(AppVerInfo().GetTitle());
        frame->Show();
        nkbench::SearchWatch(*frame, Clock::now(), Watch()).Run();

        std::printf(
            "discovery_flood_bench: Refresh searches of the program's window answered by N replies, "
            "median of %d (discovery time-out %d ms)\n",
            kRuns, frame->Options().discoveryTimeoutMs);
        std::printf("%8s | %7s %7s %7s %7s | %9s %9s | %8s %9s\n", "N", "rows", "taken", "dropped", "waiting",
                    "listing", "/baseline", "stall", "/baseline");
        RunFigures baseline;
        for (const int replies : kFloods) {
            std::vector<double> listing, stall, rows, taken, dropped, waiting;
            for (int run = 0; run < kRuns; ++run) {
                const RunFigures f = Search(*frame, sender, replies);
                if (!f.ok) {
                    std::printf("%8d | run %d did not end\n", replies, run + 1);
                    status = 3;
                    continue;
                }
                listing.push_back(f.listingMs);
                stall.push_back(f.stallMs);
                rows.push_back(f.rows);
                taken.push_back(f.taken);
                dropped.push_back(f.dropped);
                waiting.push_back(f.waiting);
            }
            if (listing.empty())
                continue;
            RunFigures m;
            m.listingMs = Median(listing);
            m.stallMs = Median(stall);
            m.rows = Median(rows);
            m.taken = Median(taken);
            m.dropped = Median(dropped);
            m.waiting = Median(waiting);
            if (replies == 0)
                baseline = m;
            std::printf("%8d | %7.0f %7.0f %7.0f %7.0f | %7.0fms %9.2f | %6.0fms %9.2f\n", replies, m.rows,
                        m.taken - baseline.taken, m.dropped, m.waiting, m.listingMs,
                        Ratio(m.listingMs, baseline.listingMs), m.stallMs, Ratio(m.stallMs, baseline.stallMs));
            std::fflush(stdout);
        }
        delete frame;
        nk::WaitForFrameThreads(10000);
        nk::WaitForDriverThreads(10000);
        wxTheApp->ProcessPendingEvents();
        SetUiPoster(nullptr);
    }
    nkbench::StopGuiBench();
    return status;
}

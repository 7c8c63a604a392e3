// One reboot batch of 200 devices through the controller: one simulated
// device on 200 loopback addresses (127.0.40.1 to 127.0.40.200) that answers
// every request after 100 ms, and a request manager of 10 slots. The bench
// pumps the user-interface queue until 200 OnRebootFinish have arrived.
//
// Baseline, measured in the same run: one reboot request through CHttpHelper
// to the same device, t1 (median of several). With 10 requests at a time the
// batch cannot beat ideal = ceil(200 / 10) x t1. Prints measured / ideal
// (median of several batches) and the peak number of connections the device
// held open at once, as its request log records it (10 when the slots are
// used and never exceeded).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "access/HttpCommand.h"
#include "access/HttpHelper.h"
#include "access/NetkestraCtrler.h"
#include "access/NetworkStartup.h"
#include "bench/figures.h"
#include "bench/ignoring_events.h"
#include "core/DebugLog.h"
#include "tests/netlab/netlab.h"
#include "tests/support/queue_poster.h"
#include "tests/support/temp_dir.h"

using nk::DebugUseTestMailboxes;
using nk::IfAddrEntry;
using nk::NetworkStartup;

namespace {

using nkbench::Median;

using Clock = std::chrono::steady_clock;

constexpr int kDevices = 200;
constexpr int kSlots = 10;
constexpr int kDelayMs = 100;
constexpr int kBaselineRuns = 7;
constexpr int kBatchRuns = 3;
const std::int32_t kTimeoutMs = 30000;

std::string Address(int i) { return "127.0.40." + std::to_string(1 + i); }

std::string Mac(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:00:00:00:%02X:%02X", (i >> 8) & 0xff, i & 0xff);
    return text;
}

// Counts the reboots that ended, and those that ended well.
class RebootCounter final : public nkbench::IgnoringEvents {
public:
    int ended = 0;
    int ok = 0;

    void OnRebootFinish(std::string, std::int32_t status, std::string) override
    {
        ++ended;
        ok += status == 200;
    }
};

}  // namespace

int main()
{
    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    NetworkStartup();
    nktest::TempDir folder;
    nksim::Config c;
    c.name = "reboots";
    for (int i = 0; i < kDevices; ++i)
        c.addresses.push_back(Address(i));
    c.http_port = 0;
    c.faults.emplace_back("delay", std::to_string(kDelayMs));
    c.lifetime_s = 600;
    std::string error;
    auto sim = netlab::StartSim(c, "", folder.str(), &error);
    if (!sim) {
        std::fprintf(stderr, "ctrler_bench: cannot start the simulated device: %s\n", error.c_str());
        return 1;
    }
    const auto port = std::uint16_t(sim->http_port());

    // Baseline: one reboot request through the helper.
    std::vector<double> singles;
    for (int run = 0; run < kBaselineRuns; ++run) {
        CHttpHelper helper(kTimeoutMs);
        std::string headers, body;
        const std::string url = "http://" + Address(run) + ":" + std::to_string(port) + "/PSIA/System/reboot";
        const auto start = Clock::now();
        const int status = helper.put(url, port, "", "", std::string(), headers, body, 0);
        singles.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (status != 200) {
            std::fprintf(stderr, "ctrler_bench: the single request failed (%d)\n", status);
            return 1;
        }
    }
    const double t1 = Median(singles);

    // The batch through the controller.
    DeviceAddressMap devices;
    for (int i = 0; i < kDevices; ++i)
        devices.emplace(Mac(i), Address(i) + ":" + std::to_string(port));
    std::vector<double> batches;
    for (int run = 0; run < kBatchRuns; ++run) {
        nktest::ScopedQueuePoster poster;
        RebootCounter counter;
        CNetkestra_Ctrler ctrl(
            &counter, {}, [](std::vector<IfAddrEntry>&) { return 0; }, nullptr);
        const auto start = Clock::now();
        ctrl.Reboot(devices, "", "", CATEGORY_EMPTY, kTimeoutMs);
        const bool done = poster->PumpUntil([&] { return counter.ended == kDevices; }, std::chrono::minutes(5));
        batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!done || counter.ok != kDevices) {
            std::fprintf(stderr, "ctrler_bench: the batch ended with %d of %d reboots, %d of them 200\n", counter.ended,
                         kDevices, counter.ok);
            return 1;
        }
    }
    const double measured = Median(batches);

    int peak = 0;
    for (const auto& e : sim->Log())
        if (e.kind == "http")
            peak = std::max(peak, e.open);

    const double ideal = double((kDevices + kSlots - 1) / kSlots) * t1;
    std::printf(
        "ctrler_bench: reboot batch of %d devices answering after %d ms: median %.1f ms, one request "
        "(t1) %.1f ms, ideal ceil(%d/%d) x t1 = %.1f ms\n",
        kDevices, kDelayMs, measured, t1, kDevices, kSlots, ideal);
    std::printf("ctrler_bench: measured / ideal = %.3f, peak open connections = %d\n", measured / ideal, peak);
    return 0;
}

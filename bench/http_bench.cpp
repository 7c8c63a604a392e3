// A 64 MB PUT to a simulated device on loopback (which counts the body and
// throws it away) through CHttpHelper, against the curl program sending the
// same bytes from a file to the same device in the same run
// (`curl -T file -H "Expect:"`). Prints the ratio of the medians, and the
// helper's peak memory during such an upload (measured in a child process of
// its own) divided by the body size. Without curl installed, only the
// helper's figures are printed.
//
// Also how long past its time-out a GET that meets silence (the device
// accepts and never answers) ends: the helper's silent-transfer time against
// a plain sleep of the same time-out in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "access/HttpHelper.h"
#include "access/NetworkStartup.h"
#include "bench/upload_bench_support.h"
#include "core/DebugLog.h"
#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"

using nk::DebugUseTestMailboxes;
using nk::NetworkStartup;

namespace {

const std::size_t kBodySize = 64u << 20;
// The time-out of the silent GET.
const std::int32_t kSilenceTimeoutMs = 1000;

struct Setup {
    nktest::TempDir folder;
    std::unique_ptr<netlab::Sim> sink;
    std::unique_ptr<netlab::Sim> silent;  // accepts, reads, never answers
    std::string silentUrl;
    std::uint16_t silentPort = 0;
    std::string url;
    std::uint16_t port = 0;
    std::string file;
    std::shared_ptr<const std::string> body;
    bool have_curl = false;
};
Setup* g_setup = nullptr;

// The child of the memory figure: one upload, then "STATUS PEAK_BYTES".
int UploadChild(const std::string& url, int port)
{
    NetworkStartup();
    CHttpHelper helper(5000);
    std::string headers, reply;
    const int status = helper.put(url, std::uint16_t(port), "", "", nkbench::RandomBody(kBodySize), headers, reply, 0);
    nkbench::PrintChildResult(status);
    return status == 200 ? 0 : 1;
}

void BM_CurlProgramPut(benchmark::State& state)
{
    for (auto _ : state) {
        const auto r = netlab::Run({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-T", g_setup->file, "-H",
                                    "Expect:", g_setup->url},
                                   120000);
        if (r.exit_code != 0 || r.out != "200")
            state.SkipWithError("curl upload failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kBodySize));
}

void BM_HelperPut(benchmark::State& state)
{
    CHttpHelper helper(5000);
    for (auto _ : state) {
        std::string headers, reply;
        if (helper.put(g_setup->url, g_setup->port, "", "", g_setup->body, headers, reply, 0) != 200)
            state.SkipWithError("helper upload failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kBodySize));
}

void BM_SleepOfTheTimeOut(benchmark::State& state)
{
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceTimeoutMs));
}

void BM_HelperSilentGet(benchmark::State& state)
{
    CHttpHelper helper(kSilenceTimeoutMs);
    for (auto _ : state) {
        std::string headers, reply;
        if (helper.get(g_setup->silentUrl, g_setup->silentPort, "", "", headers, reply, 0) != -1)
            state.SkipWithError("the silent device answered");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--upload-child")
        return UploadChild(argv[2], std::atoi(argv[3]));

    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    NetworkStartup();
    Setup setup;
    g_setup = &setup;
    nksim::Config c;
    c.name = "sink";
    c.addresses = {"127.0.0.2"};
    c.http_port = 0;
    c.faults.emplace_back("discard-body", "");
    std::string error;
    setup.sink = netlab::StartSim(c, "", setup.folder.str(), &error);
    if (!setup.sink) {
        std::fprintf(stderr, "http_bench: cannot start the simulated device: %s\n", error.c_str());
        return 1;
    }
    setup.port = std::uint16_t(setup.sink->http_port());
    setup.url = "http://127.0.0.2:" + std::to_string(setup.port) + "/upload";
    nksim::Config silent;
    silent.name = "silent";
    silent.addresses = {"127.0.0.3"};
    silent.http_port = 0;
    silent.faults.emplace_back("stall", "");
    setup.silent = netlab::StartSim(silent, "", setup.folder.str(), &error);
    if (!setup.silent) {
        std::fprintf(stderr, "http_bench: cannot start the silent device: %s\n", error.c_str());
        return 1;
    }
    setup.silentPort = std::uint16_t(setup.silent->http_port());
    setup.silentUrl = "http://127.0.0.3:" + std::to_string(setup.silentPort) + "/silent";

    // Memory first, while this process is still small.
    nkbench::PrintChildPeak("http_bench", "peak memory of a 64 MB PUT through CHttpHelper / body size",
                            {setup.url, std::to_string(setup.port)}, kBodySize);

    setup.body = std::make_shared<const std::string>(nkbench::RandomBody(kBodySize));
    setup.file = setup.folder.Write("body.bin", *setup.body).string();
    setup.have_curl = netlab::Run({"curl", "--version"}, 10000).exit_code == 0;

    if (setup.have_curl)
        benchmark::RegisterBenchmark("BM_CurlProgramPut", BM_CurlProgramPut)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(7);
    benchmark::RegisterBenchmark("BM_HelperPut", BM_HelperPut)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7);
    for (const auto& [name, run] : {std::make_pair("BM_SleepOfTheTimeOut", BM_SleepOfTheTimeOut),
                                    std::make_pair("BM_HelperSilentGet", BM_HelperSilentGet)})
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    nkbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double curl = reporter.Median("BM_CurlProgramPut");
    const double helper = reporter.Median("BM_HelperPut");
    if (helper > 0 && curl > 0)
        std::printf("http_bench: 64 MB PUT, CHttpHelper / curl program (median time) = %.3f\n", helper / curl);
    else if (helper > 0)
        std::printf("http_bench: 64 MB PUT through CHttpHelper, median %.1f ms (no curl program to compare)\n", helper);
    const double sleptMs = reporter.Median("BM_SleepOfTheTimeOut");
    const double silentMs = reporter.Median("BM_HelperSilentGet");
    if (sleptMs > 0 && silentMs > 0)
        std::printf("http_bench: GET met by silence, CHttpHelper(%d ms) / sleep of %d ms (median time) = %.3f\n",
                    kSilenceTimeoutMs, kSilenceTimeoutMs, silentMs / sleptMs);
    benchmark::Shutdown();
    return 0;
}

// A 64 MB PUT to a simulated device on loopback (which counts the body and
// throws it away) through CHttpHelper, against the curl program sending the
// same bytes from a file to the same device in the same run
// (`curl -T file -H "Expect:"`). Prints the ratio of the medians, and the
// helper's peak memory during such an upload (measured in a child process of
// its own) divided by the body size. Without curl installed, only the
// helper's figures are printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

struct Setup {
    nktest::TempDir folder;
    std::unique_ptr<netlab::Sim> sink;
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
    benchmark::Initialize(&argc, argv);
    nkbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double curl = reporter.Median("BM_CurlProgramPut");
    const double helper = reporter.Median("BM_HelperPut");
    if (helper > 0 && curl > 0)
        std::printf("http_bench: 64 MB PUT, CHttpHelper / curl program (median time) = %.3f\n", helper / curl);
    else if (helper > 0)
        std::printf("http_bench: 64 MB PUT through CHttpHelper, median %.1f ms (no curl program to compare)\n", helper);
    benchmark::Shutdown();
    return 0;
}

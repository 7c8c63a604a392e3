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
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "access/HttpHelper.h"
#include "access/NetworkStartup.h"
#include "core/DebugLog.h"
#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"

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

std::string Body()
{
    std::string body(kBodySize, '\0');
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
        const auto v = rng();
        std::memcpy(&body[i], &v, 8);
    }
    return body;
}

// Peak resident size of this process in bytes.
long long PeakResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

// The child of the memory figure: one upload, then "STATUS PEAK_BYTES".
int UploadChild(const std::string& url, int port)
{
    NetworkStartup();
    CHttpHelper helper(5000);
    std::string headers, reply;
    const int status = helper.put(url, std::uint16_t(port), "", "", Body(), headers, reply, 0);
    std::printf("%d %lld\n", status, PeakResidentBytes());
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
                continue;
            if (r.run_name.function_name == "BM_CurlProgramPut")
                curl_ = r.GetAdjustedRealTime();
            if (r.run_name.function_name == "BM_HelperPut")
                helper_ = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (helper_ > 0 && curl_ > 0)
            std::printf("http_bench: 64 MB PUT, CHttpHelper / curl program (median time) = %.3f\n", helper_ / curl_);
        else if (helper_ > 0)
            std::printf("http_bench: 64 MB PUT through CHttpHelper, median %.1f ms (no curl program to compare)\n",
                        helper_);
    }

private:
    double curl_ = 0;
    double helper_ = 0;
};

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
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        const auto r = netlab::Run({self, "--upload-child", setup.url, std::to_string(setup.port)}, 120000);
        int status = 0;
        long long peak = 0;
        if (r.exit_code == 0 && std::sscanf(r.out.c_str(), "%d %lld", &status, &peak) == 2 && peak > 0)
            std::printf("http_bench: peak memory of a 64 MB PUT through CHttpHelper / body size = %.3f\n",
                        double(peak) / double(kBodySize));
        else
            std::printf("http_bench: the memory child failed (%d): %s %s\n", r.exit_code, r.out.c_str(), r.err.c_str());
    }

    setup.body = std::make_shared<const std::string>(Body());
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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

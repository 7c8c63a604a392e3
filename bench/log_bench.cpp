// A log call with no viewer running, against formatting the same line with
// vsnprintf into a stack buffer (what every call would cost at least if it
// formatted first). Prints the ratio of the two.
#include "core/DebugLog.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include <unistd.h>

using nk::DebugUseTestMailboxes;

namespace {

__attribute__((format(printf, 1, 2))) int FormatOnStack(const char* format, ...)
{
    char text[1025];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    benchmark::DoNotOptimize(text);
    return n;
}

void BM_VsnprintfStack(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatOnStack("%s(#%d) [3]%s %d", "Bench::Run", __LINE__, "device 10.0.0.1", 80));
}
BENCHMARK(BM_VsnprintfStack);

void BM_DebugPrintfNoViewer(benchmark::State& state)
{
    for (auto _ : state)
        NK_LOG("Bench::Run", "[3]%s %d", "device 10.0.0.1", 80);
}
BENCHMARK(BM_DebugPrintfNoViewer);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.benchmark_name() == "BM_VsnprintfStack")
                baseline_ = r.GetAdjustedCPUTime();
            if (r.benchmark_name() == "BM_DebugPrintfNoViewer")
                log_ = r.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (baseline_ > 0)
            std::printf("log_bench: DebugPrintf without viewer / vsnprintf on stack = %.3f\n", log_ / baseline_);
    }

private:
    double baseline_ = 0;
    double log_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    // A name of our own, so a viewer running on this machine is never written to;
    // the first call finds no mailbox and prints the one notice.
    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    DebugPrintf("%s", "first");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// What the upload benchmarks share: the random body they send, the peak
// memory of one upload measured in a child process of the benchmark's own
// (started as "<self> --upload-child ARGS...", printing "RESULT PEAK_BYTES"),
// and the reporter that keeps the median time of each benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/netlab/netlab.h"

namespace nkbench {

// `size` bytes from a fixed seed, the same in every run and process.
inline std::string RandomBody(std::size_t size)
{
    std::string body(size, '\0');
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
        const auto v = rng();
        std::memcpy(&body[i], &v, 8);
    }
    return body;
}

// Peak resident size of this process in bytes; -1 when unknown.
inline long long PeakResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

// The child's side: prints its result and its peak memory.
inline void PrintChildResult(int result) { std::printf("%d %lld\n", result, PeakResidentBytes()); }

// Runs this program again as "--upload-child `args`..." and prints the
// child's peak memory divided by `size` after `what`, or why it failed. Run it
// first, while this process is still small.
inline void PrintChildPeak(const char* bench, const char* what, const std::vector<std::string>& args, std::size_t size)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    self[n] = '\0';
    std::vector<std::string> argv = {self, "--upload-child"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = netlab::Run(argv, 120000);
    int result = 0;
    long long peak = 0;
    if (r.exit_code == 0 && std::sscanf(r.out.c_str(), "%d %lld", &result, &peak) == 2 && peak > 0)
        std::printf("%s: %s = %.3f\n", bench, what, double(peak) / double(size));
    else
        std::printf("%s: the memory child failed (%d): %s %s\n", bench, r.exit_code, r.out.c_str(), r.err.c_str());
}

// The console reporter that remembers the median real time of each
// benchmark by its function name.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    // 0 when `name` had no median.
    double Median(const std::string& name) const
    {
        const auto it = medians_.find(name);
        return it == medians_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace nkbench

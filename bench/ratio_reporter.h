// The console reporter of the benchmarks that print a ratio at the end: it
// keeps the usual console output and remembers the time per iteration of each
// run that did not fail.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace nkbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time per iteration of the run named `name` ("Sort/1"), also where
    // the library added its suffixes ("/iterations:20", "/manual_time");
    // 0 when it was not measured.
    double Time(const std::string& name) const
    {
        for (const auto& [key, value] : times_) {
            if (key == name || key.rfind(name + "/", 0) == 0)
                return value;
        }
        return 0.0;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace nkbench

// Parse and write of a long array: 200,000 elements against 20,000 in the
// same run. Linear work gives a ratio near 10; quadratic appends near 100.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "drivers/cwjson/JsonDocument.h"

namespace {

std::string ArrayText(int64_t count)
{
    std::string text = "{\"head\":{\"code\":0},\"body\":{\"list\":[";
    for (int64_t i = 0; i < count; ++i) {
        if (i != 0)
            text += ',';
        text += (i % 3 == 0) ? "\"s\"" : std::to_string(i);
    }
    text += "]}}";
    return text;
}

void ParseAndWrite(benchmark::State& state)
{
    const std::string text = ArrayText(state.range(0));
    for (auto _ : state) {
        nk::JsonDocument doc;
        doc.Parse(text);
        benchmark::DoNotOptimize(doc.Write().size());
    }
}
BENCHMARK(ParseAndWrite)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Keep freed memory in the process: otherwise each iteration of the large
    // case hands its tens of megabytes back to the system and faults them in
    // again, and the page faults, not the parser, set the ratio.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.Time("ParseAndWrite/20000");
    const double large = reporter.Time("ParseAndWrite/200000");
    if (base > 0.0 && large > 0.0)
        std::printf("cwjson array parse+write: 200,000 vs 20,000 elements ratio %.1f (linear about 10)\n",
                    large / base);
    benchmark::Shutdown();
    return 0;
}

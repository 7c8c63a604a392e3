// Small figures the benchmarks print: milliseconds of a duration, the median
// of a run's samples and a ratio against a baseline.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace nkbench {

template <class Rep, class Period>
double Ms(std::chrono::duration<Rep, Period> d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The middle sample (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `value` over `base`; 0 when there is no baseline.
inline double Ratio(double value, double base) { return base > 0 ? value / base : 0.0; }

// "what: ratio", or that it was not measured when either time is missing.
inline void PrintRatio(const char* what, double value, double base)
{
    if (value <= 0 || base <= 0)
        std::printf("%s: not measured\n", what);
    else
        std::printf("%s: %.2f\n", what, Ratio(value, base));
}

}  // namespace nkbench

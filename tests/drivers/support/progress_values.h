// Long lists of flashing percentages for the simulators' progress options
// ("10,11,10,..."), and the reports a follower makes of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nktest {

// `count` values, `a` and `b` in turn, starting with `a`.
inline std::vector<std::string> Alternating(const std::string& a, const std::string& b, std::size_t count)
{
    std::vector<std::string> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(i % 2 == 0 ? a : b);
    return values;
}

// 1, 2, ... `top`, each value `held` times in a row: a flashing that creeps
// on without ever standing still long enough to be given up.
inline std::vector<std::string> Ramp(int top, int held)
{
    std::vector<std::string> values;
    for (int value = 1; value <= top; ++value)
        values.insert(values.end(), std::size_t(held), std::to_string(value));
    return values;
}

// The values as an option's text: "10,11,10".
inline std::string OptionText(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& v : values)
        text += (text.empty() ? "" : ",") + v;
    return text;
}

}  // namespace nktest

// Test payloads (files, firmware images, bodies): `n` bytes of a seeded
// pseudo-random sequence, the same for the same seed on every run.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace nktest {

inline std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng() & 0xff);
    return s;
}

}  // namespace nktest

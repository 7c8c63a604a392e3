// What the running test program is, asked at run time. In the sanitizer
// tree only the product's code is instrumented and the test code compiles
// exactly as in the plain tree (a compiler cache then shares it between the
// trees), so a test cannot tell the trees apart by its own compile options.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>

extern "C" {
// Defined by the address and thread sanitizer runtimes when one is linked.
void __asan_init() __attribute__((weak));
void __tsan_init() __attribute__((weak));
}

namespace nktest {

// True when the program runs on a sanitizer runtime: the code under test is
// instrumented and runs several times slower.
inline bool Instrumented()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return __asan_init != nullptr || __tsan_init != nullptr;
#endif
}

// True on the thread sanitizer's runtime, which slows the code under test
// far more than the address sanitizer does.
inline bool ThreadSanitized()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#else
    return __tsan_init != nullptr;
#endif
}

// The factor on every watchdog of this run: NK_TEST_TIMEOUT_SCALE, which
// ctest gives each entry (the tree's factor, 1 in the plain tree and 2 in the
// sanitizer trees, times the run's, which follows the machine's load:
// cmake/NkTestScale.cmake). A binary started by hand takes the variable as
// it is; without it, 2 on a sanitizer runtime, else 1.
inline int TimeoutScale()
{
    const char* text = std::getenv("NK_TEST_TIMEOUT_SCALE");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long scale = std::strtol(text, &end, 10);
        if (*end == '\0' && scale >= 1 && scale <= 100)
            return static_cast<int>(scale);
    }
    return Instrumented() ? 2 : 1;
}

// A watchdog bound for this tree: BOUND times TimeoutScale(). A test waits
// for its event and gives up only after this long; the bound is never the
// verdict of a fast or slow machine.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> bound)
{
    return bound * TimeoutScale();
}

// Where tests leave pictures for a person to look at: NK_TEST_OUTPUT_DIR,
// which ctest sets to the build tree's test-output folder, else test-output
// in the current folder.
inline std::filesystem::path TestOutputDir()
{
    const char* dir = std::getenv("NK_TEST_OUTPUT_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path("test-output");
}

}  // namespace nktest

// Runs every selected test; returns 77 (ctest's "skipped") when tests were
// selected and every one of them skipped, so a layer that cannot run here
// (no root, no namespaces) shows as skipped instead of passed.
#pragma once

#include <gtest/gtest.h>

namespace nktest {

inline int RunAllTestsWithSkipCode()
{
    const int rc = RUN_ALL_TESTS();
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (rc == 0 && unit->test_to_run_count() > 0 && unit->skipped_test_count() == unit->test_to_run_count())
        return 77;
    return rc;
}

}  // namespace nktest

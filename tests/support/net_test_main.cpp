/*
 * Parses gtest's flags, runs every test, and exits with 77 when all selected tests skipped.
 */
#include "tests/support/run_all_tests.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return nktest::RunAllTestsWithSkipCode();
}

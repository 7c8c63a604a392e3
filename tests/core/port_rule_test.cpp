// The rule for a typed port: what is refused, and what is stored.
#include "core/PortRule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortRule, TypedPortsAndTheirStoredForm)
{
    const struct {
        const char* typed;
        const char* stored;  // "" when refused
    } cases[] = {{"65535", "65535"}, {"080", "80"}, {"00080", "80"}, {"1", "1"},   {"65536", ""}, {"0", ""},
                 {"00000", ""},      {"-1", ""},    {"abc", ""},     {"80x", ""},  {" 80", ""},   {"80 ", ""},
                 {"+80", ""},        {"", ""},      {"000080", ""},  {"99999", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(nk::PortNumberText(nk::PortNumberFromText(c.typed)), c.stored) << c.typed;
    // Only ASCII digits count: "8" and an Arabic-Indic zero are not 80.
    EXPECT_EQ(nk::PortNumberFromText("8\xd9\xa0"), 0);
    EXPECT_EQ(nk::PortNumberText(0), "");
    EXPECT_EQ(nk::PortNumberText(70000), "");
}

}  // namespace

// Device addresses taken apart into host and port: the forms drivers and the
// controller receive, IPv6 with and without brackets, and port texts that
// must not reach a request.
#include "access/SplitAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
    const char* address;
    bool valid;
    const char* host;
    std::int32_t port;
};

// Without a port the result is 80. A rejected port still leaves the text before the colon as host
// and 0 as port. An unbracketed IPv6 text is kept whole as the host.
const SplitCase kCases[] = {
    {"10.0.0.5", true, "10.0.0.5", 80},
    {"10.0.0.5:8080", true, "10.0.0.5", 8080},
    {"10.0.0.5:65535", true, "10.0.0.5", 65535},
    {"10.0.0.5:1", true, "10.0.0.5", 1},
    {"10.0.0.5:08080", true, "10.0.0.5", 8080},
    {"[fe80::1]:8080", true, "[fe80::1]", 8080},
    {"[fe80::1%25eth0]:80", true, "[fe80::1%25eth0]", 80},
    {"10.0.0.5:8080/x", true, "10.0.0.5", 8080},
    {"", true, "", 80},
    {"[fe80::1]", true, "[fe80::1]", 80},
    {"fe80::1", true, "fe80::1", 80},
    {"::1", true, "::1", 80},
    {"10.0.0.5:", false, "10.0.0.5", 0},
    {"10.0.0.5:ab", false, "10.0.0.5", 0},
    {"10.0.0.5:0", false, "10.0.0.5", 0},
    {"10.0.0.5:-1", false, "10.0.0.5", 0},
    {"10.0.0.5:65536", false, "10.0.0.5", 0},
    {"10.0.0.5:123456", false, "10.0.0.5", 0},
    {"10.0.0.5:99999999999", false, "10.0.0.5", 0},
    {"10.0.0.5: 80", false, "10.0.0.5", 0},
    {"10.0.0.5:+80", false, "10.0.0.5", 0},
    {"10.0.0.5:80x", false, "10.0.0.5", 0},
    {"[fe80::1]:", false, "[fe80::1]", 0},
    {"[fe80::1]:0", false, "[fe80::1]", 0},
};

TEST(SplitAddress, Table)
{
    for (const auto& c : kCases) {
        // Both outputs start at values no row expects, so every row proves the call writes host
        // and port, on failure as well.
        std::string host = "unset";
        std::int32_t port = -7;
        EXPECT_EQ(split_address(c.address, host, port), c.valid) << c.address;
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

TEST(SplitAddress, HostMayBeTheAddressItself)
{
    std::string text = "10.0.0.5:8080";
    std::int32_t port = 0;
    // The same string is both the input and the host output; the port must still come from the
    // original text.
    EXPECT_TRUE(split_address(text, text, port));
    EXPECT_EQ(text, "10.0.0.5");
    EXPECT_EQ(port, 8080);
}

}  // namespace

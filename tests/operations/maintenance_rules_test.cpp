// The address a maintenance job is sent to, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/MaintenanceRules.h"

namespace {

using namespace nk;

// One address case: the row's cells, whether IPv6 use is on, and the expected results of
// JobHostAddress and JobHostAddressIpv6.
struct HostCase {
    const char* what;
    JobHostCells cells;
    bool useIpv6;
    std::string ipv4;
    std::string byIpv6Rule;
};

TEST(MaintenanceRules, JobAddressAvoidsUnappliedEditsAndFollowsTheIpv6Rule)
{
    // Each variant below copies plain, then either changes one cell and sets its edited flag or
    // sets the IPv6 cell.
    const JobHostCells plain{"10.0.0.5", "8080", "10.0.0.5:8080", "N/A", false, false};
    JobHostCells ipEdited = plain;
    ipEdited.ipAddr = "10.0.0.99";
    ipEdited.ipAddrEdited = true;
    JobHostCells portEdited = plain;
    portEdited.port = "81";
    portEdited.portEdited = true;
    JobHostCells v6 = plain;
    v6.ipv6Addr = "fe80::1";
    JobHostCells v6PortEdited = portEdited;
    v6PortEdited.ipv6Addr = "fe80::1";
    JobHostCells v6IpEdited = ipEdited;
    v6IpEdited.ipv6Addr = "fe80::1";
    JobHostCells v6Garbage = plain;
    v6Garbage.ipv6Addr = "not-an-address";
    const std::vector<HostCase> cases = {
        {"cells as listed", plain, true, "10.0.0.5:8080", "10.0.0.5:8080"},
        {"typed address not applied", ipEdited, false, "10.0.0.5:8080", "10.0.0.5:8080"},
        {"typed port not applied", portEdited, false, "10.0.0.5:8080", "10.0.0.5:8080"},
        {"IPv6 use off", v6, false, "10.0.0.5:8080", "10.0.0.5:8080"},
        {"IPv6 use on", v6, true, "10.0.0.5:8080", "[fe80::1%253]:8080"},
        {"IPv6 with a typed port", v6PortEdited, true, "10.0.0.5:8080", "[fe80::1%253]:8080"},
        {"IPv6 with a typed IPv4 address", v6IpEdited, true, "10.0.0.5:8080", "[fe80::1%253]:8080"},
        {"IPv6 cell no address", v6Garbage, true, "10.0.0.5:8080", "10.0.0.5:8080"},
    };
    for (const HostCase& c : cases) {
        EXPECT_EQ(JobHostAddress(c.cells), c.ipv4) << c.what;
        EXPECT_EQ(JobHostAddressIpv6(c.cells, c.useIpv6, 3), c.byIpv6Rule) << c.what;
    }
}

}  // namespace

/*
 * Checks the adapter list and the ARP-table reader without touching real interfaces. Each
 * CZTNetAdapter gets a source lambda that fills a vector of IfAddrEntry rows and returns 0 for
 * success or -1 for failure. The tests then check which rows Enumerate turns into records, in what
 * order, and what the per-index accessors return. Addr builds one address row and Hw builds one
 * link-layer row; the table-driven cases share a single parameterized test. ReadArpTable reads
 * fixture files written into a temporary directory.
 */
#include "discovery/NetAdapter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using nk::IfAddrEntry;
using nk::ReadArpTable;

namespace {

// Shorthand for the up flag; a row built with flags 0 counts as an interface that is down.
constexpr unsigned kUp = IFF_UP;

// One address row. index is what the cases use to order interfaces, flags carries IFF_ bits, and
// address is the text form. The case with an empty address passes "" here.
IfAddrEntry Addr(const std::string& name, unsigned index, unsigned flags, int family, const std::string& address)
{
    IfAddrEntry e;
    e.name = name;
    e.index = index;
    e.flags = flags;
    e.family = family;
    e.address = address;
    return e;
}

// A link-layer row: family AF_PACKET, empty address text, and the hardware bytes moved in. The
// expected records show this MAC on every address record of the interface with the same name.
IfAddrEntry Hw(const std::string& name, unsigned index, unsigned flags, std::vector<unsigned char> hw)
{
    IfAddrEntry e = Addr(name, index, flags, AF_PACKET, "");
    e.hw = std::move(hw);
    return e;
}

// Two fixed hardware addresses. The expected text writes each byte as two lowercase hex digits
// joined by hyphens, so kMacA is expected as "02-4e-4b-00-01-0a".
const std::vector<unsigned char> kMacA = {0x02, 0x4e, 0x4b, 0x00, 0x01, 0x0a};
const std::vector<unsigned char> kMacB = {0x00, 0x1b, 0xa9, 0x05, 0x3c, 0xe0};

// Fields wanted for one record; an empty string means the record is expected to have no such
// value.
struct Expected {
    std::string ifName, ipv4, ipv6, macText;
};

// name becomes the suffix of the generated test name, entries is what the source hands to
// Enumerate, and records is the expected list in index order.
struct ListCase {
    const char* name;
    std::vector<IfAddrEntry> entries;
    std::vector<Expected> records;
};

class AdapterList : public ::testing::TestWithParam<ListCase> {};

// Each case checks the count first so that the per-index loop never reads past records; `<< i`
// names the failing index.
TEST_P(AdapterList, KeepsUsableAddressesInInterfaceOrder)
{
    const auto& c = GetParam();
    // The lambda captures the case by reference, which is safe because GetParam's object outlives
    // the adapter list.
    CZTNetAdapter adapters([&](std::vector<IfAddrEntry>& out) {
        out = c.entries;
        return 0;
    });
    ASSERT_EQ(adapters.Enumerate(), 0);
    ASSERT_EQ(adapters.GetCount(), static_cast<int>(c.records.size()));
    for (int i = 0; i < adapters.GetCount(); ++i) {
        NetAdapterInfo info;
        ASSERT_EQ(adapters.GetInfo(i, info), 0);
        const auto& want = c.records[static_cast<std::size_t>(i)];
        EXPECT_EQ(info.ifName, want.ifName) << i;
        EXPECT_EQ(info.ipv4, want.ipv4) << i;
        EXPECT_EQ(info.ipv6, want.ipv6) << i;
        EXPECT_EQ(info.macText, want.macText) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdapterList,
    ::testing::Values(
        ListCase{"LoopbackDownAndLinkLocalSkipped",
                 {Hw("lo", 1, kUp | IFF_LOOPBACK, {0, 0, 0, 0, 0, 0}),
                  Addr("lo", 1, kUp | IFF_LOOPBACK, AF_INET, "127.0.0.2"), Hw("eth0", 2, kUp, kMacA),
                  Addr("eth0", 2, kUp, AF_INET, "127.0.0.1"), Addr("eth0", 2, kUp, AF_INET, "10.1.0.1"),
                  Addr("eth0", 2, kUp, AF_INET6, "fe80::1"), Addr("eth0", 2, kUp, AF_INET6, "2001:db8::1"),
                  Hw("eth1", 3, 0, kMacB), Addr("eth1", 3, 0, AF_INET, "10.2.0.1"), Addr("eth2", 4, kUp, AF_INET, "")},
                 {{"eth0", "10.1.0.1", "", "02-4e-4b-00-01-0a"}}},
        ListCase{"TwoAddressesOfOneInterfaceInOrderAfterLowerIndex",
                 {Hw("eth1", 3, kUp, kMacB), Addr("eth1", 3, kUp, AF_INET, "192.168.10.200"),
                  Addr("eth1", 3, kUp, AF_INET, "10.9.0.1"), Hw("eth0", 2, kUp, kMacA),
                  Addr("eth0", 2, kUp, AF_INET, "10.1.0.1")},
                 {{"eth0", "10.1.0.1", "", "02-4e-4b-00-01-0a"},
                  {"eth1", "192.168.10.200", "", "00-1b-a9-05-3c-e0"},
                  {"eth1", "10.9.0.1", "", "00-1b-a9-05-3c-e0"}}},
        ListCase{"InterfaceWithoutMac", {Addr("tun0", 5, kUp, AF_INET, "10.8.0.2")}, {{"tun0", "10.8.0.2", "", ""}}},
        ListCase{"IPv6OnlyWithoutAnyIPv4",
                 {Hw("eth0", 2, kUp, kMacA), Addr("lo", 1, kUp | IFF_LOOPBACK, AF_INET6, "::1"),
                  Addr("eth0", 2, kUp, AF_INET6, "::1"), Addr("eth0", 2, kUp, AF_INET6, "fe80::2"),
                  Addr("eth0", 2, kUp, AF_INET6, "2001:db8::7")},
                 {{"eth0", "", "2001:db8::7", "02-4e-4b-00-01-0a"}}},
        ListCase{"IPv6IgnoredWhenAnyIPv4Exists",
                 {Addr("lo", 1, kUp | IFF_LOOPBACK, AF_INET, "127.0.0.1"),
                  Addr("eth0", 2, kUp, AF_INET6, "2001:db8::7")},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The input gives tun0 (index 5) before eth0 (index 2), so after ordering eth0 is record 0 and
// tun0 is record 1.
TEST(AdapterList, AccessorsRefuseOutOfRangeAndEmptyTexts)
{
    CZTNetAdapter adapters([](std::vector<IfAddrEntry>& out) {
        out = {Addr("tun0", 5, kUp, AF_INET, "10.8.0.2"), Hw("eth0", 2, kUp, kMacB),
               Addr("eth0", 2, kUp, AF_INET, "10.1.0.1")};
        return 0;
    });
    ASSERT_EQ(adapters.Enumerate(), 0);
    ASSERT_EQ(adapters.GetCount(), 2);

    // The buffer is pre-filled with 9s so the test can detect any write; indices 2 and -1 are both
    // out of range and must return -1 without touching it.
    unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
    const unsigned char untouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(adapters.GetMac(2, mac), -1);
    EXPECT_EQ(adapters.GetMac(-1, mac), -1);
    EXPECT_EQ(0, std::memcmp(mac, untouched, 6));
    ASSERT_EQ(adapters.GetMac(0, mac), 0);
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6), kMacB);
    ASSERT_EQ(adapters.GetMac(1, mac), 0);  // tun0: no hardware address
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6), std::vector<unsigned char>(6, 0));

    // "keep" acts as a sentinel. A missing MAC (tun0), a missing IPv6 (eth0) and an index past the
    // end must each return -1 and leave the string as it was.
    std::string text = "keep";
    EXPECT_EQ(adapters.GetMacText(1, text), -1);
    EXPECT_EQ(adapters.GetIPv6(0, text), -1);
    EXPECT_EQ(adapters.GetIPv4(2, text), -1);
    EXPECT_EQ(text, "keep");
    ASSERT_EQ(adapters.GetIPv4(1, text), 0);
    EXPECT_EQ(text, "10.8.0.2");
}

// The first call succeeds and every later call fails, so the second Enumerate exercises a failure
// after a good list.
TEST(AdapterList, UnreadableSourceGivesAnEmptyList)
{
    bool first = true;
    CZTNetAdapter adapters([&](std::vector<IfAddrEntry>& out) {
        if (!first)
            return -1;
        first = false;
        out = {Addr("eth0", 2, kUp, AF_INET, "10.1.0.1")};
        return 0;
    });
    ASSERT_EQ(adapters.Enumerate(), 0);
    ASSERT_EQ(adapters.GetCount(), 1);
    // On failure the list from the earlier Enumerate is not kept: the count drops to 0.
    EXPECT_EQ(adapters.Enumerate(), -1);
    EXPECT_EQ(adapters.GetCount(), 0);
}

TEST(ArpTable, CompleteNonZeroRowsGiveTheirMacTheRestEmpty)
{
    nktest::TempDir dir;
    const auto path = dir.Write("arp",
                                "IP address       HW type     Flags       HW address            Mask     Device\n"
                                "10.0.0.2         0x1         0x2         02:00:00:05:3c:e0     *        eth0\n"
                                "10.0.0.3         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                                "10.0.0.4         0x1         0x6         00:00:00:00:00:00     *        eth0\n"
                                "10.0.0.5         0x1         0x0         aa:bb:cc:dd:ee:ff     *        eth0\n"
                                "10.0.0.6         0x1         0x2         aa:bb:cc:dd:ee:01     *        eth0\n"
                                "10.0.0.6         0x1         0x2         aa:bb:cc:dd:ee:02     *        eth1\n");
    // The pre-existing "stale" key is absent from want, so a successful read replaces the map's
    // contents rather than merging into it.
    std::map<std::string, std::string> table = {{"stale", "1:2:3:4:5:6"}};
    ASSERT_EQ(ReadArpTable(table, path.string()), 0);
    const std::map<std::string, std::string> want = {
        {"10.0.0.2", "2:0:0:5:3c:e0"},    {"10.0.0.3", ""}, {"10.0.0.4", ""}, {"10.0.0.5", ""},
        {"10.0.0.6", "aa:bb:cc:dd:ee:2"},
    };
    EXPECT_EQ(table, want);
}

// A missing file returns -1 and, unlike a successful read, leaves the map untouched.
TEST(ArpTable, MissingFileLeavesTheTable)
{
    nktest::TempDir dir;
    std::map<std::string, std::string> table = {{"10.0.0.2", "2:0:0:5:3c:e0"}};
    const auto before = table;
    EXPECT_EQ(ReadArpTable(table, (dir.path() / "none").string()), -1);
    EXPECT_EQ(table, before);
}

}  // namespace

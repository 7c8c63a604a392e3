// SDM705 discovery without sockets: the probe as golden bytes and replies
// into records.
#include "discovery/SDM705DiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using nk::SDM705DiscoverSocket;
using nk::SDM705ParserThread;

namespace {

using nktest::Hex;

TEST(SDM705Probe, GoldenBytes)
{
    nktest::SentLog log;
    SDM705DiscoverSocket socket(log.Sender());
    EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].address, "234.200.200.200");
    EXPECT_EQ(log.sent[0].port, 59123);
    // The probe is an 8-byte head, 16 zero bytes and 24 further bytes, 48 in all.
    const std::string want = Hex("67 45 00 00 05 00 00 00") + std::string(16, '\0') +
                             Hex("14 00 00 00 67 45 00 00 14 00 00 00 0a 00 00 00 ea c8 c8 c8 f4 e6 00 00");
    EXPECT_EQ(nktest::Dump(log.sent[0].bytes), nktest::Dump(want));
}

// A reply as a device sends it, every other byte 0x5A so a field read at the
// wrong place shows.
struct Reply {
    // 416 bytes end exactly with the four DNS2 bytes at 412, so any shorter reply cuts that field.
    std::size_t size = 416;
    std::string name = "SDM705 Lobby";
    // Two bytes, low byte first: 90 1F reads 0x1F90 = 8080.
    std::string port = Hex("90 1f");
    // Mask, gateway and DNS2 bytes print in reverse order: 00 FF FF FF gives 255.255.255.0.
    std::string mask = Hex("00 ff ff ff");
    // Either byte non-zero gives DHCP; both zero give Static IP.
    std::string mode = Hex("00 00");
    std::string Bytes() const
    {
        std::string b(std::max<std::size_t>(size, 416), '\x5A');
        // The 64-byte name field is zeroed first, so a shorter name ends at a zero byte, while a
        // 64-byte name meets 0x5A at 132, which must not be read into it.
        b.replace(68, 64, std::string(64, '\0'));
        b.replace(68, name.size(), name);
        // Six raw MAC bytes, shown as 00:0A:1B:2C:3D:4E in the record.
        b.replace(136, 6, Hex("00 0a 1b 2c 3d 4e"));
        b.replace(142, 2, port);
        b.replace(148, 4, mask);
        b.replace(152, 4, Hex("01 00 01 0a"));  // 10.1.0.1
        b.replace(160, 4, Hex("08 08 08 08"));
        b.replace(200, 2, mode);
        b.replace(412, 4, Hex("04 04 08 08"));  // 8.8.4.4
        b.resize(size);
        return b;
    }
};

TEST(SDM705Reply, RecordFields)
{
    // No address field is written, so Ipv4/Addr is this sender address.
    const auto results = nktest::Feed<SDM705ParserThread>(Reply{}.Bytes(), "10.1.0.31");
    ASSERT_EQ(results.size(), 1u);
    // The name fills both DeviceName and ModelName, and FwVer comes from no byte of the reply.
    const std::map<std::string, std::string> want = {
        {"version", "1.6"},
        {"Protocol", "SDM705"},
        {"IpType", "Static IP"},
        {"Ipv4/Addr", "10.1.0.31"},
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.8.8"},
        {"Ipv4/DNS2", "8.8.4.4"},
        {"DeviceName", "SDM705 Lobby"},
        {"HttpPort", "8080"},
        {"MacAddr", "00:0A:1B:2C:3D:4E"},
        {"ModelName", "SDM705 Lobby"},
        {"FwVer", "Login required"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "IPCAM"},
        {"Property", "SDM705"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

TEST(SDM705Reply, Variants)
{
    const nktest::Changed<Reply> with;
    using Case = nktest::ReplyCase<Reply>;
    // Only a reply under 416 bytes is dropped: an empty name still gives a record, and an empty
    // set marks no record.
    const Case cases[] = {
        {"port 90 1F", Reply{}, {{"HttpPort", "8080"}}},
        {"port 50 C3", with([](Reply& r) { r.port = Hex("50 c3"); }), {{"HttpPort", "50000"}}},
        {"mask ff ff ff 00", with([](Reply& r) { r.mask = Hex("ff ff ff 00"); }), {{"Ipv4/Mask", "0.255.255.255"}}},
        {"mode 0x0100", with([](Reply& r) { r.mode = Hex("00 01"); }), {{"IpType", "DHCP"}}},
        {"mode 1", with([](Reply& r) { r.mode = Hex("01 00"); }), {{"IpType", "DHCP"}}},
        {"mode 0", with([](Reply& r) { r.mode = Hex("00 00"); }), {{"IpType", "Static IP"}}},
        {"64-byte name without a zero byte",
         with([](Reply& r) { r.name = std::string(64, 'n'); }),
         {{"DeviceName", std::string(64, 'n')}, {"ModelName", std::string(64, 'n')}}},
        {"415 bytes", with([](Reply& r) { r.size = 415; }), {}},
        {"416 bytes", with([](Reply& r) { r.size = 416; }), {{"Ipv4/DNS2", "8.8.4.4"}}},
        {"longer reply", with([](Reply& r) { r.size = 1000; }), {{"Ipv4/DNS2", "8.8.4.4"}}},
        {"nothing else is checked", with([](Reply& r) { r.name = ""; }), {{"DeviceName", ""}}},
    };
    nktest::ExpectReplies<SDM705ParserThread>(cases);
    // An empty datagram gives no record.
    EXPECT_TRUE(nktest::Feed<SDM705ParserThread>("").empty());
}

}  // namespace

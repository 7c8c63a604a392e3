// RaySharp discovery without sockets: the probe as golden bytes and replies
// into records.
#include "discovery/RaySharpDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using nktest::Hex;

// One search sends exactly one datagram, to the broadcast address on port 9333, and SendSearch
// returns 0.
TEST(RaySharpProbe, GoldenBytes)
{
    nktest::SentLog log;
    RaySharpDiscoverSocket socket(log.Sender());
    EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].address, "255.255.255.255");
    EXPECT_EQ(log.sent[0].port, 9333);
    EXPECT_EQ(nktest::Dump(log.sent[0].bytes), nktest::Dump(Hex("00 00 00 00 0b 00 00 00 00 00 00 00 04 00 00 00")));
}

// Writes v as four bytes, least significant first: 8000 = 0x1F40 gives 40 1F 00 00.
std::string U32(std::uint32_t v)
{
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

// A reply as a device sends it: every byte outside the fields written is
// 'x', so a text that is not cut at its field shows.
struct Reply {
    // 288 ends exactly where the 32-byte MAC field at 256 ends; a smaller size cuts into that
    // field.
    std::size_t size = 288;
    std::uint32_t port = 8000;
    std::uint32_t code = 2;
    std::string model = "NVR-16";
    std::string mac = "00-1a-2b-3c-4d-5e";
    std::string Bytes() const
    {
        // At least 288 bytes so every field fits before the final resize cuts the buffer to size.
        std::string b(std::max<std::size_t>(size, 288), 'x');
        // The field is zeroed before t goes in, so a shorter t ends at a zero byte, while a t
        // filling the field runs straight into 'x' or the next field and the parser must stop at
        // the field's width.
        auto text = [&b](std::size_t at, std::size_t field, const std::string& t) {
            b.replace(at, field, std::string(field, '\0'));
            b.replace(at, t.size(), t);
        };
        text(68, 16, "255.255.255.0");
        text(84, 16, "10.1.0.1");
        text(100, 16, "8.8.8.8");
        text(116, 16, "8.8.4.4");
        // Port and code are 32-bit values, not texts.
        b.replace(136, 4, U32(port));
        b.replace(140, 4, U32(code));
        text(144, 16, model);
        text(180, 16, "V3.0.1");
        text(220, 16, "Gate recorder");
        text(256, 32, mac);
        b.resize(size);
        return b;
    }
};

TEST(RaySharpReply, RecordFields)
{
    // The reply has no address field written, so Ipv4/Addr is this sender address.
    const auto results = nktest::Feed<RaySharpParserThread>(Reply{}.Bytes(), "10.1.0.41");
    ASSERT_EQ(results.size(), 1u);
    // Version, Category, Property, encoding and the N/A fields come from no byte written into the
    // reply.
    const std::map<std::string, std::string> want = {
        {"version", "1.0"},
        {"Protocol", "RaySharp"},
        {"IpType", "Static IP"},
        {"Ipv4/Addr", "10.1.0.41"},
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.8.8"},
        {"Ipv4/DNS2", "8.8.4.4"},
        {"DeviceName", "Gate recorder"},
        {"HttpPort", "8000"},
        {"MacAddr", "00:1A:2B:3C:4D:5E"},
        {"ModelName", "NVR-16"},
        {"FwVer", "V3.0.1"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "NVR"},
        {"Property", "RaySharp"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

TEST(RaySharpReply, Variants)
{
    // with(f) gives a default Reply changed by f.
    const nktest::Changed<Reply> with;
    using Case = nktest::ReplyCase<Reply>;
    // Code 0x100 giving Unknown shows all 32 bits count, since its low byte alone would read as
    // DHCP; port 65536 shows the port is not cut to 16 bits. One-digit MAC pairs gain a leading
    // zero, so 0 and e become 00 and 0E. An empty set of fields marks a reply that must give no
    // record.
    const Case cases[] = {
        {"code 0", with([](Reply& r) { r.code = 0; }), {{"IpType", "DHCP"}}},
        {"code 1", with([](Reply& r) { r.code = 1; }), {{"IpType", "PPPoE"}}},
        {"code 2", with([](Reply& r) { r.code = 2; }), {{"IpType", "Static IP"}}},
        {"code 3", with([](Reply& r) { r.code = 3; }), {{"IpType", "3G"}}},
        {"code 7", with([](Reply& r) { r.code = 7; }), {{"IpType", "Unknown"}}},
        {"code 0x100", with([](Reply& r) { r.code = 0x100; }), {{"IpType", "Unknown"}}},
        {"MAC with colons", with([](Reply& r) { r.mac = "0:1a:2b:3c:4d:5e"; }), {{"MacAddr", "00:1A:2B:3C:4D:5E"}}},
        {"MAC with a one-digit last pair",
         with([](Reply& r) { r.mac = "00-1a-2b-3c-4d-e"; }),
         {{"MacAddr", "00:1A:2B:3C:4D:0E"}}},
        {"MAC filling its field",
         with([](Reply& r) { r.mac = std::string(32, 'a'); }),
         {{"MacAddr", std::string(32, 'A')}}},
        {"empty MAC", with([](Reply& r) { r.mac = ""; }), {}},
        {"blank MAC field", with([](Reply& r) { r.mac = std::string(32, ' '); }), {}},
        {"16-byte model without a zero byte",
         with([](Reply& r) { r.model = std::string(16, 'm'); }),
         {{"ModelName", std::string(16, 'm')}}},
        {"port 8000", with([](Reply& r) { r.port = 8000; }), {{"HttpPort", "8000"}}},
        {"port 65536", with([](Reply& r) { r.port = 65536; }), {{"HttpPort", "65536"}}},
        {"287 bytes", with([](Reply& r) { r.size = 287; }), {}},
        {"288 bytes", with([](Reply& r) { r.size = 288; }), {{"MacAddr", "00:1A:2B:3C:4D:5E"}}},
        {"longer reply", with([](Reply& r) { r.size = 600; }), {{"MacAddr", "00:1A:2B:3C:4D:5E"}}},
    };
    // 287 bytes end one byte short of the MAC field's end and are dropped, while 288 and 600 bytes
    // both parse.
    nktest::ExpectReplies<RaySharpParserThread>(cases);
}

}  // namespace

// TKR61VV discovery without sockets: the probe and the address it names, and
// replies into records.
#include "discovery/TKR61VVDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using nktest::Hex;

std::string Probe(const std::string& address)
{
    std::string b = Hex("d3 ed cb b3") + std::string(8, '\0') + Hex("02") + address;
    return b + std::string(52 - b.size(), '\0');
}

TEST(TKR61VVProbe, NamesTheAdapterAddressOrTheHostsFirstIPv4)
{
    struct Case {
        const char* what;
        std::string bindAddress;
        std::vector<std::string> resolved;
        std::string named;  // the address text in the probe
        int resolves;       // how often the host name may be resolved
    };
    // A bind address is named without resolving, even when the resolver would answer; bound to
    // every address, the host is resolved once and the first IPv4 text is used, skipping IPv6
    // ones, and no IPv4 answer leaves the text empty.
    const Case cases[] = {
        {"adapter address", "10.1.0.1", {"127.0.1.1"}, "10.1.0.1", 0},
        {"longest adapter address", "192.168.100.200", {}, "192.168.100.200", 0},
        {"bound to every address", "", {"fe80::1", "192.168.7.9", "10.0.0.1"}, "192.168.7.9", 1},
        {"resolution fails", "", {}, "", 1},
        {"no IPv4 address", "", {"::1", "fe80::2"}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nktest::SentLog log;
        int resolves = 0;
        // The resolver counts its calls so the test sees whether resolution happens at all.
        TKR61VVDiscoverSocket socket(c.bindAddress, log.Sender(), [&] {
            ++resolves;
            return c.resolved;
        });
        EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
        EXPECT_EQ(resolves, c.resolves);
        ASSERT_EQ(log.sent.size(), 1u);
        // Each probe is broadcast on port 5050.
        EXPECT_EQ(log.sent[0].address, "255.255.255.255");
        EXPECT_EQ(log.sent[0].port, 5050);
        EXPECT_EQ(nktest::Dump(log.sent[0].bytes), nktest::Dump(Probe(c.named)));
    }
}

// A reply as a device sends it; texts are written over zero bytes, so a
// text longer than its field runs into the next one.
struct Reply {
    // 380 bytes end exactly with the 16 gateway bytes at 364.
    std::size_t size = 380;
    // Differs from the probe's magic only in the first byte; the probe's own magic and the
    // reversed one are both rejected.
    std::string magic = Hex("d4 ed cb b3");
    // Byte 12: zero gives Static IP, any other value DHCP.
    std::uint8_t mode = 1;
    std::map<std::size_t, std::string> texts = {
        {39, "10.1.0.11"}, {76, "255.255.255.0"}, {106, "TK-61VV"}, {206, "V2.1.0 build 0403"}, {364, "10.1.0.1"}};
    std::string Bytes() const
    {
        // Zero fill lets a short text end at a zero byte; texts go in last, after MAC and port, so
        // a long text overwrites those bytes.
        std::string b(std::max<std::size_t>(size, 380), '\0');
        b.replace(0, 4, magic);
        b[12] = char(mode);
        b.replace(69, 6, Hex("00 1b a9 05 3c e0"));
        // Port, low byte first: 90 1F reads 8080.
        b.replace(170, 2, Hex("90 1f"));
        for (const auto& [at, text] : texts)
            b.replace(at, text.size(), text);
        b.resize(size);
        return b;
    }
};

TEST(TKR61VVReply, RecordFields)
{
    const auto results = nktest::Feed<TKR61VVParserThread>(Reply{}.Bytes(), "10.9.9.9");
    ASSERT_EQ(results.size(), 1u);
    const std::map<std::string, std::string> want = {
        {"version", "1.5"},
        {"Protocol", "TKR61VV"},
        {"IpType", "DHCP"},
        {"Ipv4/Addr", "10.1.0.11"},  // the reply's, not the sender's
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "Login required"},
        {"Ipv4/DNS2", "N/A"},
        {"DeviceName", "Login required"},
        {"HttpPort", "8080"},
        {"MacAddr", "00:1B:A9:05:3C:E0"},
        {"ModelName", "TK-61VV"},
        {"FwVer", "V2.1.0 build 0403"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "IPCAM"},
        {"Property", "TKR61VV"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

TEST(TKR61VVReply, Variants)
{
    const nktest::Changed<Reply> with;
    using Case = nktest::ReplyCase<Reply>;
    // The address is cut at 15 characters: a 30-byte text at 39 gives its first 15, as with
    // 192.168.100.200. Mask, model and firmware of 30, 64 and 158 bytes come back whole, and port
    // 8080 shows the model read stops at 170; the gateway is cut at 16 even with 36 bytes present.
    const Case cases[] = {
        {"379 bytes", with([](Reply& r) { r.size = 379; }), {}},
        {"380 bytes", with([](Reply& r) { r.size = 380; }), {{"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"longer reply", with([](Reply& r) { r.size = 600; }), {{"Ipv4/Addr", "10.1.0.11"}}},
        {"probe's magic", with([](Reply& r) { r.magic = Hex("d3 ed cb b3"); }), {}},
        {"magic in the wrong byte order", with([](Reply& r) { r.magic = Hex("b3 cb ed d4"); }), {}},
        {"mode 0", with([](Reply& r) { r.mode = 0; }), {{"IpType", "Static IP"}}},
        {"mode 5", with([](Reply& r) { r.mode = 5; }), {{"IpType", "DHCP"}}},
        {"address without a zero byte",
         with([](Reply& r) { r.texts[39] = "192.168.100.200123456789012345"; }),
         {{"Ipv4/Addr", "192.168.100.200"}, {"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"every text filling its field",
         with([](Reply& r) {
             // 400 bytes leave room for a 36-byte gateway text at 364.
             r.size = 400;
             r.texts = {{39, std::string(30, 'a')},
                        {76, std::string(30, 'm')},
                        {106, std::string(64, 'o')},
                        {206, std::string(158, 'f')},
                        {364, std::string(36, 'g')}};
         }),
         {{"Ipv4/Addr", std::string(15, 'a')},
          {"Ipv4/Mask", std::string(30, 'm')},
          {"ModelName", std::string(64, 'o')},
          {"HttpPort", "8080"},
          {"FwVer", std::string(158, 'f')},
          {"Ipv4/Gateway", std::string(16, 'g')}}},
        {"gateway running to the datagram's end",
         with([](Reply& r) { r.texts[364] = std::string(16, 'g'); }),
         {{"Ipv4/Gateway", std::string(16, 'g')}}},
    };
    nktest::ExpectReplies<TKR61VVParserThread>(cases);
}

}  // namespace

// Afreey discovery without sockets: the probe as golden bytes and replies
// into records.
#include "discovery/AfreeyDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using nktest::Hex;

// The probe must go out as exactly one datagram of eight bytes to the limited broadcast address on
// UDP port 49160. The MAC filter given to SendSearch does not appear in those bytes, and a zero
// return is required too.
TEST(AfreeyProbe, GoldenBytes)
{
    nktest::SentLog log;
    AfreeyDiscoverSocket socket(log.Sender());
    EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].address, "255.255.255.255");
    EXPECT_EQ(log.sent[0].port, 49160);
    EXPECT_EQ(nktest::Dump(log.sent[0].bytes), nktest::Dump(Hex("00 f6 d9 a4 00 00 00 01")));
}

// A reply as a camera sends it: bytes outside the fields written are 'x',
// so a model text that is not cut at its zero byte shows.
struct Reply {
    // 284 is the shortest reply that yields a record: the Variants cases expect nothing from 283
    // bytes and the MAC from 284.
    std::size_t size = 284;
    std::string mac = Hex("02 00 00 0a 1b 2c");
    std::string address = Hex("c0 a8 01 40");
    std::string port = Hex("00 00 00 50");
    std::string model = std::string("AF-IPC200") + '\0';
    std::string Bytes() const
    {
        // The buffer is built at least 284 bytes long so that the fixed-offset replaces below stay
        // in range. The later resize then cuts it to size, so with 283 the last filler byte is
        // dropped.
        std::string b(std::max<std::size_t>(size, 284), 'x');
        b.replace(8, 6, mac);
        // The address at offset 16 is read in network order: c0 a8 01 40 gives 192.168.1.64. The
        // port at offset 20 is a big-endian 32-bit value: 00 00 00 50 gives 80.
        b.replace(16, 4, address);
        b.replace(20, 4, port);
        // The model starts at offset 24. A 260-byte model with no zero byte reaches exactly to
        // byte 284, the end of a default-sized datagram.
        b.replace(24, model.size(), model);
        b.resize(size);
        return b;
    }
};

TEST(AfreeyReply, RecordFields)
{
    const auto results = nktest::Feed<AfreeyParserThread>(Reply{}.Bytes(), "10.1.0.41");
    ASSERT_EQ(results.size(), 1u);
    const std::string login = "Login required";
    const std::map<std::string, std::string> want = {
        {"version", "1.2"},
        {"Protocol", "Afreey"},
        {"IpType", login},
        {"Ipv4/Addr", "192.168.1.64"},  // as stated, not the sender
        {"Ipv4/Mask", login},
        {"Ipv4/Gateway", login},
        {"Ipv4/DNS1", login},
        {"Ipv4/DNS2", login},
        {"DeviceName", login},
        {"HttpPort", "80"},
        {"MacAddr", "02:00:00:0A:1B:2C"},
        {"ModelName", "AF-IPC200"},
        {"FwVer", login},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "IPCAM"},
        {"Property", "Afreey"},
        {"encoding", "us-ascii"},
    };
    // The whole map is compared, so an extra field or a missing one fails as well.
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

TEST(AfreeyReply, Variants)
{
    const nktest::Changed<Reply> with;
    using Case = nktest::ReplyCase<std::string>;
    const Case cases[] = {
        {"the probe itself", Hex("00 f6 d9 a4 00 00 00 01"), {}},
        {"283 bytes", with([](Reply& r) { r.size = 283; }).Bytes(), {}},
        {"284 bytes", with([](Reply& r) { r.size = 284; }).Bytes(), {{"MacAddr", "02:00:00:0A:1B:2C"}}},
        {"longer reply", with([](Reply& r) { r.size = 600; }).Bytes(), {{"ModelName", "AF-IPC200"}}},
        {"empty datagram", "", {}},
        {"address 10.1.0.200",
         with([](Reply& r) { r.address = Hex("0a 01 00 c8"); }).Bytes(),
         {{"Ipv4/Addr", "10.1.0.200"}}},
        {"port 8080", with([](Reply& r) { r.port = Hex("00 00 1f 90"); }).Bytes(), {{"HttpPort", "8080"}}},
        {"port with the high bit", with([](Reply& r) { r.port = Hex("ff ff ff ff"); }).Bytes(), {{"HttpPort", "-1"}}},
        {"MAC with high bytes",
         with([](Reply& r) { r.mac = Hex("ac cc 8e 00 0f f0"); }).Bytes(),
         {{"MacAddr", "AC:CC:8E:00:0F:F0"}}},
        {"model up to the end of the datagram",
         with([](Reply& r) { r.model = std::string(260, 'm'); }).Bytes(),
         {{"ModelName", std::string(260, 'm')}}},
        {"empty model", with([](Reply& r) { r.model = std::string(1, '\0'); }).Bytes(), {{"ModelName", ""}}},
    };
    nktest::ExpectReplies<AfreeyParserThread>(cases);
}

}  // namespace

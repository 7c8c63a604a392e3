// The maker's binary discovery protocol without sockets: requests as golden
// bytes, search and XML replies into records, results through the broadcast
// manager to a recording sink.
#include "discovery/BroadcastMgr.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "tests/discovery/family_test_util.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using nk::AdapterAddress;
using nk::BroadcastResult;
using nk::IfAddrEntry;
using nk::ResultChannel;
using nk::ZTRequestLog;

namespace {

// "26 98 23 34" -> bytes.
std::string Hex(const std::string& text)
{
    // Reads whitespace-separated hex pairs, so "26 98" gives two bytes. Empty text gives an empty
    // string, and a token that is not hexadecimal makes stoi throw.
    std::istringstream in(text);
    std::string out;
    for (std::string pair; in >> pair;)
        out += static_cast<char>(std::stoi(pair, nullptr, 16));
    return out;
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

std::string Dump(const std::string& bytes)
{
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        // Puts a newline before every 16th byte except the first and a space before the others.
        // Golden comparisons therefore fail with 16-byte rows and show where the bytes differ.
        out += (i % 16 == 0 && i ? "\n" : i ? " " : "") + std::string(b);
    }
    return out;
}

const char kAdapterMac[] = "2:4e:4b:0:0:1";  // as the broadcast manager forms it
// The same adapter MAC as raw bytes, as it appears in the source field of requests and the
// destination field of replies.
const std::string kAdapterBytes = Hex("02 4e 4b 00 00 01");
// The device MAC "00:1B:A9:05:3C:E0" as raw bytes.
const std::string kDeviceBytes = Hex("00 1b a9 05 3c e0");

struct Sent {
    std::string address;
    std::uint16_t port;
    std::string bytes;
};

// Captures what a ZTDiscoverSocket would send instead of putting it on the network. The members
// are initialized in declaration order, so log and sent exist before socket takes their addresses.
struct Requests {
    ZTRequestLog log;
    std::vector<Sent> sent;
    ZTDiscoverSocket socket{kAdapterMac,
                            [this](const std::string& a, std::uint16_t p, const std::string& b) {
                                sent.push_back({a, p, b});
                            },
                            &log};
};

std::string Header(const char* command, const std::string& destination, int mode, std::size_t payload)
{
    // Builds the 22-byte header: 4 magic bytes, 2 command bytes, the 6-byte adapter MAC, the
    // 6-byte destination, a mode byte, a zero byte and a 2-byte big-endian payload length. For
    // example, a payload of 1002 gives the length bytes 03 EA.
    return Hex("26 98 23 34") + Hex(command) + kAdapterBytes + destination + std::string(1, char(mode)) + Zeros(1) +
           std::string(1, char(payload >> 8)) + std::string(1, char(payload & 0xFF));
}

std::string Record(const std::string& version, const std::map<std::string, std::string>& fields)
{
    // Builds a DeviceInfo element from std::map entries, so children come out in key order and not
    // in the order written. A "Group/Child" key makes its own group element, so two keys in one
    // group give two sibling groups.
    std::string r = "<DeviceInfo version=\"" + version + "\">";
    for (const auto& [name, value] : fields) {
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos)
            r += "<" + name + ">" + value + "</" + name + ">";
        else  // one child per group is enough here
            r += "<" + name.substr(0, slash) + "><" + name.substr(slash + 1) + ">" + value + "</" +
                 name.substr(slash + 1) + "></" + name.substr(0, slash) + ">";
    }
    return r + "</DeviceInfo>";
}

const char kVariableStatic[] =
    "<DeviceInfo version=\"1.0\"><IpType>static</IpType><MacAddr>00:1B:A9:05:3C:E0</MacAddr></DeviceInfo>";
// The same record as kVariableStatic except IpType, which the variable set-configuration request
// sends as "Static".
const char kVariableStaticSent[] =
    "<DeviceInfo version=\"1.0\"><IpType>Static</IpType><MacAddr>00:1B:A9:05:3C:E0</MacAddr></DeviceInfo>";
// Not rewritten: sent exactly as given, odd spacing included.
const char kVariableDhcp[] =
    "<DeviceInfo  version=\"1.0\">\t<IpType>DHCP</IpType> <MacAddr>0:1b:a9:5:3c:e0</MacAddr></DeviceInfo>";

std::string FixedRecord(const std::string& name, const std::string& mac = "00:1B:A9:05:3C:E0")
{
    // Version "0.0" makes this a fixed-form record. The "N/A" gateway and malformed DNS2 check how
    // unparsable addresses are packed in the golden bytes.
    return "<DeviceInfo version=\"0.0\"><IpType>Static IP</IpType><Ipv4><Addr>192.168.1.20</Addr>"
           "<Mask>255.255.255.0</Mask><Gateway>N/A</Gateway><DNS1>8.8.8.8</DNS1><DNS2>1.x.3.300</DNS2></Ipv4>"
           "<DeviceName>" +
           name + "</DeviceName><HttpPort>8080</HttpPort><MacAddr>" + mac + "</MacAddr></DeviceInfo>";
}

// field must be at least text.size(); otherwise the unsigned subtraction wraps and the string
// constructor throws.
std::string Padded(const std::string& text, std::size_t field) { return text + Zeros(field - text.size()); }

TEST(ZTRequests, GoldenBytesAndRefusals)
{
    // 21 bytes is the longest user name or password accepted; the 22-byte cases are refused.
    const std::string user21 = "abcdefghijklmnopqrstu";
    // 78 bytes is the longest fixed-form name; 79 is refused.
    const std::string name78(78, 'n');
    // A variable-form record of exactly 960 bytes.
    std::string record960 = "<DeviceInfo version=\"1.0\"><MacAddr>00:1B:A9:05:3C:E0</MacAddr><ModelName>";
    const std::string tail = "</ModelName></DeviceInfo>";
    // Fills ModelName so the record is exactly 960 bytes. 960 + 42 account bytes + the 22-byte
    // header = 1024, the largest request.
    record960 += std::string(960 - record960.size() - tail.size(), 'm') + tail;
    ASSERT_EQ(record960.size(), 960u);
    std::string record961 = record960;
    // One extra 'm' gives 961 bytes, which is refused.
    record961.insert(record961.find("mmm"), "m");

    enum Op { Search, Login, SetConfig, SetMac };
    struct Case {
        const char* what;
        Op op;
        std::vector<std::string> args;
        // 0 means sent, 1 means refused before sending, and -1 means the record did not parse.
        int result;
        std::string address;  // "" when nothing may be sent
        std::string bytes;
    };
    const std::string bcast = "255.255.255.255";
    // Payload sizes: a login carries 21 user and 21 password bytes, which is 42. A set-MAC carries
    // 4 zeros, the new MAC and 2 zeros, which is 12. A fixed set-configuration adds 4 zeros, a
    // mode byte, five 4-byte addresses, a 78-byte name and a 2-byte port to the 42 account bytes,
    // which is 147.
    const Case cases[] = {
        {"search", Search, {"FF:FF:FF:FF:FF:FF"}, 0, bcast, Header("04 01", Hex("ff ff ff ff ff ff"), 1, 0)},
        {"login with a 21-byte user name",
         Login,
         {"0:1b:a9:5:3c:e0", user21, "Ab~", "10.1.0.11"},
         0,
         "10.1.0.11",
         Header("04 04", kDeviceBytes, 0, 42) + user21 + Hex("82 c4 fc") + Zeros(18)},
        {"login, password with the top bit set",
         Login,
         {"00:1B:A9:05:3C:E0", "admin", "\xC1", "255.255.255.255"},
         0,
         bcast,
         Header("04 04", kDeviceBytes, 0, 42) + Padded("admin", 21) + Hex("82") + Zeros(20)},
        {"set-MAC",
         SetMac,
         {"0:1b:a9:5:3c:e0", "00:1b:a9:05:3c:e1"},
         0,
         bcast,
         Header("05 01", kDeviceBytes, 0, 12) + Zeros(4) + Hex("00 1b a9 05 3c e1") + Zeros(2)},
        {"fixed set-configuration",
         SetConfig,
         {FixedRecord("Cam-1.2"), "admin", "Ab~"},
         0,
         bcast,
         Header("04 03", kDeviceBytes, 0, 147) + Zeros(4) + Hex("02") + Hex("c0 a8 01 14") + Hex("ff ff ff 00") +
             Zeros(4) + Hex("08 08 08 08") + Hex("01 00 03 2c") + Padded("Cam-1.2", 78) + Hex("1f 90") +
             Padded("admin", 21) + Hex("82 c4 fc") + Zeros(18)},
        {"fixed set-configuration, 78-byte name",
         SetConfig,
         {FixedRecord(name78), "", ""},
         0,
         bcast,
         Header("04 03", kDeviceBytes, 0, 147) + Zeros(4) + Hex("02") + Hex("c0 a8 01 14") + Hex("ff ff ff 00") +
             Zeros(4) + Hex("08 08 08 08") + Hex("01 00 03 2c") + name78 + Hex("1f 90") + Zeros(42)},
        {"variable form, static rewritten",
         SetConfig,
         {kVariableStatic, "admin", "Ab~"},
         0,
         bcast,
         Header("04 03", kDeviceBytes, 1, sizeof kVariableStaticSent - 1 + 42) + kVariableStaticSent +
             Padded("admin", 21) + Hex("82 c4 fc") + Zeros(18)},
        {"variable form, sent as given",
         SetConfig,
         {kVariableDhcp, "u", ""},
         0,
         bcast,
         Header("04 03", kDeviceBytes, 1, sizeof kVariableDhcp - 1 + 42) + kVariableDhcp + Padded("u", 21) + Zeros(21)},
        {"variable form of 960 bytes fills 1024",
         SetConfig,
         {record960, "", ""},
         0,
         bcast,
         Header("04 03", kDeviceBytes, 1, 1002) + record960 + Zeros(42)},
        // Refusals: nothing leaves.
        {"version 1.4", SetConfig, {Record("1.4", {{"MacAddr", "00:1B:A9:05:3C:E0"}}), "a", "b"}, 1, "", ""},
        {"record that does not parse", SetConfig, {"<DeviceInfo version=\"0.0\"><MacAddr>", "a", "b"}, -1, "", ""},
        {"login, 22-byte user name", Login, {"00:1B:A9:05:3C:E0", user21 + "v", "pw", bcast}, 1, "", ""},
        {"login, 22-byte password", Login, {"00:1B:A9:05:3C:E0", "admin", user21 + "v", bcast}, 1, "", ""},
        {"login, malformed MAC", Login, {"00:1B:A9:05:3C", "admin", "pw", bcast}, 1, "", ""},
        {"login, three-digit part", Login, {"001:1B:A9:05:3C:E0", "admin", "pw", bcast}, 1, "", ""},
        {"login, not hexadecimal", Login, {"0g:1B:A9:05:3C:E0", "admin", "pw", bcast}, 1, "", ""},
        {"fixed form, 79-byte name", SetConfig, {FixedRecord(name78 + "n"), "a", "b"}, 1, "", ""},
        {"fixed form, 22-byte password", SetConfig, {FixedRecord("cam"), "a", user21 + "v"}, 1, "", ""},
        {"variable form, 961 bytes", SetConfig, {record961, "", ""}, 1, "", ""},
        {"variable form, 22-byte user", SetConfig, {kVariableDhcp, user21 + "v", ""}, 1, "", ""},
        {"set-configuration to every device",
         SetConfig,
         {FixedRecord("cam", "FF:FF:FF:FF:FF:FF"), "a", "b"},
         1,
         "",
         ""},
        {"set-configuration to MAC zero", SetConfig, {FixedRecord("cam", "00:00:00:00:00:00"), "a", "b"}, 1, "", ""},
        {"set-configuration, malformed MAC", SetConfig, {FixedRecord("cam", "N/A"), "a", "b"}, 1, "", ""},
        {"set-MAC of every device", SetMac, {"FF:FF:FF:FF:FF:FF", "00:1B:A9:05:3C:E1"}, 1, "", ""},
        {"set-MAC of MAC zero", SetMac, {"0:0:0:0:0:0", "00:1B:A9:05:3C:E1"}, 1, "", ""},
        {"set-MAC, malformed device MAC", SetMac, {"00:1B:A9:05:3C:E0:11", "00:1B:A9:05:3C:E1"}, 1, "", ""},
        {"set-MAC to a group address", SetMac, {"00:1B:A9:05:3C:E0", "01:00:5E:00:00:01"}, 1, "", ""},
        {"set-MAC to all-FF", SetMac, {"00:1B:A9:05:3C:E0", "FF:FF:FF:FF:FF:FF"}, 1, "", ""},
        {"set-MAC to zero", SetMac, {"00:1B:A9:05:3C:E0", "00:00:00:00:00:00"}, 1, "", ""},
        {"set-MAC to a malformed MAC", SetMac, {"00:1B:A9:05:3C:E0", "00-1B-A9-05-3C-E1"}, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Requests r;
        const auto& a = c.args;
        // -2 is outside every expected result, so a case whose op matched no branch fails visibly.
        int result = -2;
        switch (c.op) {
        case Search: result = r.socket.SendSearch(a[0]); break;
        case Login: result = r.socket.SendLogin(a[0], a[1], a[2], a[3]); break;
        case SetConfig: result = r.socket.SendSetConfig(a[0], a[1], a[2]); break;
        case SetMac: result = r.socket.SendSetMac(a[0], a[1]); break;
        }
        EXPECT_EQ(result, c.result);
        // The public checks agree with what the requests refuse.
        if (c.op == SetConfig) {
            // A set-configuration is sent exactly when both public checks pass.
            EXPECT_EQ(nk::ZTRecordFits(a[0]) && nk::ZTAccountFits(a[1], a[2]), result == 0);
        } else if (c.op == SetMac) {
            EXPECT_EQ(nk::ZTMacChangeFits(a[0], a[1]), result == 0);
        } else if (c.op == Login && !nk::ZTAccountFits(a[1], a[2])) {
            EXPECT_NE(result, 0);
        }
        if (c.address.empty()) {
            EXPECT_TRUE(r.sent.empty());
            continue;
        }
        ASSERT_EQ(r.sent.size(), 1u);
        EXPECT_EQ(r.sent[0].address, c.address);
        EXPECT_EQ(r.sent[0].port, 31501);
        // Dumps are compared so that a mismatch prints as readable hex rows.
        EXPECT_EQ(Dump(r.sent[0].bytes), Dump(c.bytes));
    }
}

// --- Replies -----------------------------------------------------------------

struct SearchReply {
    // The defaults describe a well-formed search reply from the device at kDeviceBytes to the
    // adapter.
    std::uint8_t flags = 0x05;
    std::uint8_t mode = 2;
    std::string name = "IPC-2000-1.0.3";
    std::string destination = kAdapterBytes;
    std::size_t size = 169;
    int payloadLength = -1;  // -1: size - 22
    std::uint16_t port = 8081;

    std::string Bytes() const
    {
        // At least 127 bytes are allocated so the writes up to the port at byte 126 stay in range.
        // The resize at the end then cuts the datagram to size.
        std::string b(std::max<std::size_t>(size, 127), '\0');
        b.replace(0, 22, Header("04 02", destination, 0, 0));
        // The header is reused as a reply: the source becomes the device's MAC and the destination
        // the adapter's.
        b.replace(6, 6, kDeviceBytes);
        b.replace(12, 6, destination);
        // By default the payload length is the real one, 169 - 22 = 147; tests override it to
        // claim more or less.
        const int len = payloadLength < 0 ? int(size) - 22 : payloadLength;
        b[20] = char(len >> 8);
        b[21] = char(len & 0xFF);
        b[25] = char(flags);
        b[26] = char(mode);
        // Four 4-byte addresses at bytes 31 to 46, read back as Mask, Gateway, DNS1 and DNS2 in
        // RecordFields. The record's IPv4 address comes from the sender and not from these bytes.
        b.replace(31, 16, Hex("ff ff ff 00 0a 01 00 01 08 08 04 04 00 00 00 00"));
        // The name field is bytes 47 to 124, 78 bytes at most; a longer name is cut.
        b.replace(47, std::min<std::size_t>(name.size(), 78), name.substr(0, 78));
        // The port is big-endian at payload offsets 103 and 104, so a payload length of at least
        // 105 is needed for it to be read.
        b[125] = char(port >> 8);
        b[126] = char(port & 0xFF);
        b.resize(size);
        return b;
    }
};

struct Parsed {
    ResultChannel results{nullptr, 0};
    ZTRequestLog log;
    std::vector<BroadcastResult> Feed(const std::string& bytes, const std::string& adapterMac = kAdapterMac,
                                      const std::string& sender = "10.1.0.11")
    {
        // A new parser per call filters on adapterMac and checks results against this object's
        // request log.
        ZTParserThread parser(&results, adapterMac, &log);
        parser.ParseReply(0, sender, bytes.c_str(), static_cast<int>(bytes.size()));
        std::vector<BroadcastResult> out;
        // Pops until a result with empty text comes back, which is taken here as the queue being
        // empty.
        for (BroadcastResult r = results.Queue().Pop(); !r.text.empty(); r = results.Queue().Pop())
            out.push_back(r);
        return out;
    }
};

using nktest::Fields;

TEST(ZTSearchReply, RecordFields)
{
    Parsed p;
    const auto results = p.Feed(SearchReply{}.Bytes());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, WM_BROADCAST_DEVICE_FOUND);
    // Tag 0 marks a record from a binary search reply.
    EXPECT_EQ(results[0].tag, 0);
    const std::map<std::string, std::string> want = {
        {"version", "0.0"},
        {"Protocol", "Tarsk,ONVIF"},
        {"IpType", "Static IP"},
        {"Ipv4/Addr", "10.1.0.11"},
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.4.4"},
        {"Ipv4/DNS2", "0.0.0.0"},
        {"DeviceName", "IPC-2000-1.0.3"},
        {"HttpPort", "8081"},
        {"MacAddr", "00:1B:A9:05:3C:E0"},
        {"ModelName", "IPC-2000-1.0.3"},
        {"FwVer", "1.0.3"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "Zentarion"},
        {"Property", "ZTIPCam"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(Fields(results[0].text), want);
}

TEST(ZTSearchReply, Variants)
{
    struct Case {
        const char* what;
        SearchReply reply;
        std::string adapterMac;
        std::map<std::string, std::string> want;  // empty: dropped
    };
    // Copies the default reply and applies one change, so each case states only its difference.
    auto with = [](auto change) {
        SearchReply r;
        change(r);
        return r;
    };
    // Results for the trickier cases: payload length 104 misses the second port byte, so port 80
    // is reported. A 60-byte datagram keeps 60 - 47 = 13 name bytes whatever length it claims. 47
    // bytes is the shortest reply that still gives a record, and 46 is dropped. An all-zero or
    // all-FF adapter MAC accepts any destination.
    const Case cases[] = {
        {"mode 7 with flags",
         with([](SearchReply& r) { r.mode = 7; }),
         kAdapterMac,
         {{"IpType", "Unknown"}, {"Property", "ZTP3"}, {"Protocol", "Tarsk,ONVIF"}}},
        {"no flags",
         with([](SearchReply& r) { r.flags = 0; }),
         kAdapterMac,
         {{"Protocol", "ZTP2"}, {"Property", "ZTP2"}, {"IpType", "Static IP"}}},
        {"PSIA alone, DHCP",
         with([](SearchReply& r) { r.flags = 0x02, r.mode = 1; }),
         kAdapterMac,
         {{"Protocol", "PSIA"}, {"IpType", "DHCP"}, {"Property", "ZTIPCam"}}},
        {"payload length 104", with([](SearchReply& r) { r.payloadLength = 104; }), kAdapterMac, {{"HttpPort", "80"}}},
        {"payload length 105",
         with([](SearchReply& r) { r.payloadLength = 105; }),
         kAdapterMac,
         {{"HttpPort", "8081"}}},
        {"name without dash",
         with([](SearchReply& r) { r.name = "NVR16"; }),
         kAdapterMac,
         {{"FwVer", "N/A"}, {"DeviceName", "NVR16"}}},
        {"name with two dashes", with([](SearchReply& r) { r.name = "a-b-c"; }), kAdapterMac, {{"FwVer", "c"}}},
        {"another adapter's MAC",
         with([](SearchReply& r) { r.destination = Hex("02 4e 4b 00 00 02"); }),
         kAdapterMac,
         {}},
        {"adapter without MAC accepts any",
         with([](SearchReply& r) { r.destination = Hex("02 4e 4b 00 00 02"); }),
         "0:0:0:0:0:0",
         {{"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"adapter MAC all-FF accepts any",
         with([](SearchReply& r) { r.destination = Hex("02 4e 4b 00 00 02"); }),
         "ff:ff:ff:ff:ff:ff",
         {{"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"60 bytes, short name",
         with([](SearchReply& r) { r.size = 60, r.name = "DVR-7"; }),
         kAdapterMac,
         {{"DeviceName", "DVR-7"}, {"HttpPort", "80"}, {"FwVer", "7"}}},
        {"name running to the datagram's end",
         with([](SearchReply& r) { r.size = 60, r.name = std::string(20, 'x'), r.payloadLength = 500; }),
         kAdapterMac,
         {{"DeviceName", std::string(13, 'x')}, {"HttpPort", "80"}}},
        {"name filling its field",
         with([](SearchReply& r) { r.name = std::string(80, 'y'); }),
         kAdapterMac,
         {{"DeviceName", std::string(78, 'y')}, {"HttpPort", "8081"}}},
        {"lying length, 126 bytes",
         with([](SearchReply& r) { r.size = 126, r.payloadLength = 147; }),
         kAdapterMac,
         {{"HttpPort", "80"}}},
        {"47 bytes", with([](SearchReply& r) { r.size = 47, r.name = ""; }), kAdapterMac, {{"DeviceName", ""}}},
        {"46 bytes", with([](SearchReply& r) { r.size = 46; }), kAdapterMac, {}},
        {"header only", with([](SearchReply& r) { r.size = 22; }), kAdapterMac, {}},
        {"magic and 21 bytes", with([](SearchReply& r) { r.size = 21; }), kAdapterMac, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p;
        const auto results = p.Feed(c.reply.Bytes(), c.adapterMac);
        if (c.want.empty()) {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(results.size(), 1u);
        const auto fields = Fields(results[0].text);
        for (const auto& [key, value] : c.want)
            EXPECT_EQ(fields.at(key), value) << key;
    }
}

TEST(ZTSearchReply, OtherCommandsAreDropped)
{
    Parsed p;
    // A search request echoed back is not a reply and gives no record.
    std::string search = Header("04 01", kAdapterBytes, 1, 0);
    EXPECT_TRUE(p.Feed(search).empty());
    std::string unknown = SearchReply{}.Bytes();
    // Byte 5 is the second command byte; an unknown command is dropped.
    unknown[5] = 0x09;
    EXPECT_TRUE(p.Feed(unknown).empty());
}

TEST(ZTXmlReply, Records)
{
    // Property "ignored" is there to show that Property is derived from Category and not taken
    // from the reply.
    const std::string full = Record("2.5", {{"Protocol", "ZTXML"},
                                            {"IpType", "STATIC"},
                                            {"Ipv4/Addr", "10.1.0.40"},
                                            {"DeviceName", "Lobby &amp; hall"},
                                            {"HttpPort", "81"},
                                            {"MacAddr", "0:1b:a9:5:3c:e0"},
                                            {"ModelName", "NVR-8"},
                                            {"Category", "IPCAM"},
                                            {"Property", "ignored"}});
    const std::string nested =
        "<Reply><Body><Info><MacAddr>aa:bb:cc:dd:ee:ff</MacAddr><Net><Ipv4><Mask>255.0.0.0</Mask></Ipv4></Net>"
        "<Category>VQD</Category></Info></Body></Reply>";
    struct Case {
        const char* what;
        std::string text;
        std::map<std::string, std::string> want;  // empty: dropped
    };
    // XML replies are normalized: version becomes "1.0", IpType "STATIC" becomes "Static IP",
    // entities are decoded and the MAC becomes upper-case two-digit groups. Fields are found at
    // any depth, and a missing address is taken from the sender. Category NVR or no category gives
    // Property "DVR". A record without a non-empty MacAddr, or one that does not parse, is
    // dropped.
    const Case cases[] = {
        {"full record",
         full,
         {{"version", "1.0"},
          {"Protocol", "ZTXML"},
          {"IpType", "Static IP"},
          {"Ipv4/Addr", "10.1.0.40"},
          {"Ipv4/Mask", ""},
          {"DeviceName", "Lobby & hall"},
          {"HttpPort", "81"},
          {"MacAddr", "00:1B:A9:05:3C:E0"},
          {"ModelName", "NVR-8"},
          {"Category", "IPCAM"},
          {"Property", "IPCam"},
          {"FwVer", ""}}},
        {"nested record",
         nested,
         {{"MacAddr", "AA:BB:CC:DD:EE:FF"},
          {"Ipv4/Mask", "255.0.0.0"},
          {"Ipv4/Addr", "10.1.0.11"},
          {"Category", "VQD"},
          {"Property", "VQD"}}},
        {"another category",
         Record("1.0", {{"MacAddr", "AA:BB:CC:DD:EE:01"}, {"Category", "NVR"}}),
         {{"Property", "DVR"}, {"Ipv4/Addr", "10.1.0.11"}}},
        {"no category", Record("1.0", {{"MacAddr", "AA:BB:CC:DD:EE:01"}}), {{"Property", "DVR"}}},
        {"text without elements", "hello", {}},
        {"three bytes", "abc", {}},
        {"no MacAddr", Record("1.0", {{"Category", "IPCAM"}, {"Ipv4/Addr", "10.1.0.5"}}), {}},
        {"empty MacAddr", Record("1.0", {{"MacAddr", ""}}), {}},
        {"does not parse", "<DeviceInfo><MacAddr>aa", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p;
        const auto results = p.Feed(c.text);
        if (c.want.empty()) {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(results.size(), 1u);
        // Tag 1 marks a record from an XML reply.
        EXPECT_EQ(results[0].tag, 1);
        const auto fields = Fields(results[0].text);
        for (const auto& [key, value] : c.want)
            EXPECT_EQ(fields.at(key), value) << key;
    }
}

// --- Results through the manager ---------------------------------------------

std::string Result(const char* command, const std::string& device, std::uint8_t value)
{
    // A one-byte result payload from the given device to the adapter.
    std::string b = Header(command, kAdapterBytes, 0, 1) + std::string(1, char(value));
    b.replace(6, 6, device);
    return b;
}

TEST(ZTResults, ReachTheSinkOnlyBehindARequest)
{
    nktest::ScopedQueuePoster poster;
    nktest::RecordingSink sink;
    CZTBroadcastMgr mgr(&sink, {}, [](std::vector<IfAddrEntry>&) { return 0; });

    // The logged login and set-configuration went to kDeviceBytes; loginOnly received only a
    // login.
    Requests requests;  // what a protocol object's worker run sent
    ASSERT_EQ(requests.socket.SendLogin("0:1b:a9:5:3c:e0", "admin", "pw", "255.255.255.255"), 0);
    ASSERT_EQ(requests.socket.SendSetConfig(kVariableStatic, "admin", "pw"), 0);
    const std::string loginOnly = Hex("00 1b a9 05 3c e1");
    ASSERT_EQ(requests.socket.SendLogin("00:1B:A9:05:3C:E1", "admin", "pw", "255.255.255.255"), 0);

    ZTParserThread parser(&mgr.Results(), kAdapterMac, &requests.log);
    const std::string other = Hex("00 1b a9 05 3c ff");
    for (const std::string& bytes : {
             // 04 05 replies become login results and 06 02 replies set-configuration results. The
             // result byte is read as signed, so 0xFF gives -1 and 0x80 gives -128. One logged
             // login accepts repeated login results. A result must match both the device and the
             // kind of request sent to it, and a reply with no result byte is dropped.
             Result("04 05", kDeviceBytes, 1), Result("04 05", kDeviceBytes, 0), Result("04 05", kDeviceBytes, 0xFF),
             Result("06 02", kDeviceBytes, 1), Result("06 02", kDeviceBytes, 0x80),
             Result("05 03", kDeviceBytes, 1),                // set-MAC: no sink operation
             Result("04 05", other, 1),                       // nothing sent to that device
             Result("06 02", loginOnly, 1),                   // a login, but no set-configuration, went there
             Result("04 05", kDeviceBytes, 1).substr(0, 22),  // no result byte
         })
        parser.ParseReply(0, "10.1.0.11", bytes.c_str(), static_cast<int>(bytes.size()));
    // Results are posted through the queue poster and reach the sink only when the pending posts
    // run.
    poster->RunPending();

    using Kind = nktest::RecordingSink::Kind;
    std::vector<std::tuple<Kind, std::string, int>> got;
    for (const auto& c : sink.Calls())
        got.emplace_back(c.kind, c.text, c.value);
    const std::vector<std::tuple<Kind, std::string, int>> want = {
        {Kind::LoginResult, "00:1B:A9:05:3C:E0", 1},        {Kind::LoginResult, "00:1B:A9:05:3C:E0", 0},
        {Kind::LoginResult, "00:1B:A9:05:3C:E0", -1},       {Kind::SetConfigResult, "00:1B:A9:05:3C:E0", 1},
        {Kind::SetConfigResult, "00:1B:A9:05:3C:E0", -128},
    };
    EXPECT_EQ(got, want);
    // Dropped replies leave nothing queued behind.
    EXPECT_EQ(mgr.Results().Queue().Size(), 0u);
}

TEST(ZTResults, NoRequestLogAcceptsNothing)
{
    Parsed p;
    // With no request log, no result counts as answering a request, so none is queued.
    ZTParserThread parser(&p.results, kAdapterMac, nullptr);
    const std::string bytes = Result("04 05", kDeviceBytes, 1);
    parser.ParseReply(0, "10.1.0.11", bytes.c_str(), static_cast<int>(bytes.size()));
    EXPECT_EQ(p.results.Queue().Size(), 0u);
}

TEST(ZTProtocol, ClosedSocketAnswersEveryRequestWithMinusOne)
{
    ResultChannel results{nullptr, 0};
    // Not an address of this machine: the bind fails, nothing is ever sent.
    ZTDiscoverProtocol p(&results, AdapterAddress{"2:4e:4b:0:0:1", "203.0.113.77", "nosuchif0"});
    // Each request returns -1 on a closed socket, which is distinct from the 1 that means a
    // refused request.
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.Search("FF:FF:FF:FF:FF:FF"), -1);
    EXPECT_EQ(p.Login("00:1B:A9:05:3C:E0", "a", "b", "255.255.255.255"), -1);
    EXPECT_EQ(p.SetConfig(kVariableStatic, "a", "b"), -1);
    EXPECT_EQ(p.SetMac("00:1B:A9:05:3C:E0", "00:1B:A9:05:3C:E1"), -1);
}

}  // namespace

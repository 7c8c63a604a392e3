// DynaColor discovery and network setting without sockets: the search as
// golden bytes, replies into records, the set-network text and the records
// it refuses.
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DynaColorDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using nk::BroadcastResult;

namespace {

// The camera's encoding, written here: every byte inverted, then Base64.
std::string Wire(const std::string& text)
{
    // Wire inverts every byte, then applies plain Base64 with '=' padding. Each three input bytes
    // become four characters. A final group of one or two bytes is padded to four characters with
    // '='.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b;
    for (char c : text)
        b += char(~static_cast<unsigned char>(c));
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(b[i]) << 16;
        if (i + 1 < b.size())
            v |= static_cast<unsigned char>(b[i + 1]) << 8;
        if (i + 2 < b.size())
            v |= static_cast<unsigned char>(b[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < b.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// The reverse, for what the product sent.
std::string Unwire(const std::string& datagram)
{
    // Only the text before the first zero byte is decoded. Each four characters give three bytes,
    // each inverted back.
    const std::string text = datagram.substr(0, datagram.find('\0'));
    std::string bits;
    unsigned v = 0;
    int n = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const char* at = std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", c);
        v = (v << 6) | unsigned(at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        if (++n % 4 == 0) {
            bits += char(~(v >> 16));
            bits += char(~(v >> 8));
            bits += char(~v);
            v = 0;
        }
    }
    // A leftover of two characters holds one byte, and a leftover of three characters holds two. v
    // keeps those 12 or 18 bits, so the shifts by 4, 10 and 2 line them up.
    if (n % 4 == 2)
        bits += char(~(v >> 4));
    if (n % 4 == 3) {
        bits += char(~(v >> 10));
        bits += char(~(v >> 2));
    }
    return bits;
}

TEST(DynaColorSearch, GoldenBytes)
{
    nktest::SentLog log;
    DynaColorDiscoverSocket socket(log.Sender());
    // The search is sent to the limited broadcast address on port 6666. The bytes are 24 Base64
    // characters plus one zero byte, 25 in all.
    EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].address, "255.255.255.255");
    EXPECT_EQ(log.sent[0].port, 6666);
    EXPECT_EQ(log.sent[0].bytes, std::string("u4aRnryQk5CN08/P08DAwMA=") + '\0');
    EXPECT_EQ(log.sent[0].bytes.size(), 25u);
}

TEST(DynaColorCodec, DecodeInvertsAndEndsAtTheFirstZero)
{
    // Every length of padding: the decoder's zero bytes come back as 0xFF.
    for (const std::string text : {"DynaColor,01,", "DynaColor,01,a", "DynaColor,01,ab"}) {
        SCOPED_TRACE(text);
        // Worked example: "DynaColor,01," is 13 bytes, and 13 % 3 is 1. That gives (3 - 1) % 3 + 1
        // = 3 bytes of 0xFF after the text. The 14-byte and 15-byte texts give 2 and 1.
        const std::string pad((3 - text.size() % 3) % 3 + 1, '\xff');
        EXPECT_EQ(DynaColorDiscoverSocket::Decode(Wire(text)), text + pad);
        EXPECT_EQ(DynaColorDiscoverSocket::Encode(text), Wire(text));
    }
    // The text ends at its first zero byte.
    EXPECT_EQ(DynaColorDiscoverSocket::Decode(Wire(std::string("ab\0cd", 5))), "ab");
    // A text of far more than 256 bytes comes back whole.
    const std::string big(1000, 'q');
    // 1000 % 3 is 1, so three 0xFF bytes follow, as in the padding rule above.
    EXPECT_EQ(DynaColorDiscoverSocket::Decode(Wire(big)), big + "\xff\xff\xff");
    EXPECT_EQ(DynaColorDiscoverSocket::Decode(""), "\xff");
}

// Twelve comma pieces: tag, "01", model, an ignored field, name, address, port, mask, gateway, DNS
// server, MAC and a trailing piece.
std::string ReplyText(const std::string& name = "Front Door", const std::string& mac = "0:1b:a9:5:3c:e0")
{
    return "DynaColor,01,DC-2120,x," + name + ",10.1.0.41,8080,255.255.255.0,10.1.0.1,8.8.8.8," + mac + ",tail";
}

// The sender address differs from the address stated in the text, so a record that takes the
// sender's address would fail RecordFields.
std::vector<BroadcastResult> FeedText(const std::string& text, const std::string& after = std::string(1, '\0'))
{
    return nktest::Feed<DynaColorParserThread>(Wire(text) + after, "10.1.0.99");
}

TEST(DynaColorReply, RecordFields)
{
    const auto results = FeedText(ReplyText());
    ASSERT_EQ(results.size(), 1u);
    const std::string login = "Login required";
    // Fields the reply does not carry are expected as "Login required" or as "N/A". The short MAC
    // from the reply is expected in normalized form.
    const std::map<std::string, std::string> want = {
        {"version", "1.3"},
        {"Protocol", "DynaColor"},
        {"IpType", login},
        {"Ipv4/Addr", "10.1.0.41"},  // as stated, not the sender
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.8.8"},
        {"Ipv4/DNS2", login},
        {"DeviceName", "Front Door"},
        {"HttpPort", "8080"},
        {"MacAddr", "00:1B:A9:05:3C:E0"},
        {"ModelName", "DC-2120"},
        {"FwVer", login},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "IPCAM"},
        {"Property", "DynaColor"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

TEST(DynaColorReply, Variants)
{
    // The first ten fields of a reply, ending with a comma, so a MAC or nothing can be added after
    // them.
    const std::string tenFields = "DynaColor,01,DC-2120,x,Cam,10.1.0.41,80,255.255.255.0,10.1.0.1,8.8.8.8,";
    // A name long enough that the encoded reply is 400 bytes.
    const std::string longName(400 * 3 / 4 - ReplyText("").size(), 'n');
    using Case = nktest::ReplyCase<std::string>;
    const Case cases[] = {
        {"twelve pieces", Wire(ReplyText()) + '\0', {{"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"nothing after the zero byte is read", Wire(ReplyText()) + '\0' + "garbage", {{"DeviceName", "Front Door"}}},
        {"without the zero byte", Wire(ReplyText()), {{"DeviceName", "Front Door"}}},
        {"eleven fields, nothing after the last comma",
         Wire(tenFields + "02:00:00:00:00:07,") + '\0',
         {{"MacAddr", "02:00:00:00:00:07"}}},
        {"second field 02", Wire("DynaColor,02" + ReplyText().substr(12)) + '\0', {}},
        {"first field in lower case", Wire("dynacolor" + ReplyText().substr(9)) + '\0', {}},
        {"ten fields: the MAC is the last piece", Wire(tenFields + "02:00:00:00:00:07") + '\0', {}},
        {"ten fields", Wire(tenFields) + '\0', {}},
        {"empty MAC field", Wire(ReplyText("Cam", "")) + '\0', {}},
        {"blank MAC field", Wire(ReplyText("Cam", "   ")) + '\0', {}},
        {"a 400-byte reply", Wire(ReplyText(longName)) + '\0', {{"DeviceName", longName}}},
        {"not Base64", std::string("not base64 at all!") + '\0', {}},
        {"the search itself", Wire("DynaColor,00,????") + '\0', {}},
        {"empty datagram", "", {}},
    };
    // 300 bytes of text make exactly 100 Base64 groups, or 400 characters with no padding. This
    // checks that longName reached that length.
    ASSERT_EQ(Wire(ReplyText(longName)).size(), 400u);
    nktest::ExpectReplies<DynaColorParserThread>(cases);
}

// A record as the search gives it, with the changes of a test applied.
std::string Record(const std::map<std::string, std::string>& change = {}, const std::string& version = "1.3")
{
    // Starts from the record template of the given version. The base fields are set next, and the
    // test's changes are applied last, so they override the base fields.
    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate(version));
    const std::map<std::string, std::string> base = {
        {"ModelName", "DC-2120"}, {"DeviceName", "Front Door"},     {"Ipv4/Addr", "10.1.0.51"},
        {"HttpPort", "8080"},     {"Ipv4/Mask", "255.255.0.0"},     {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.8.8"}, {"MacAddr", "02:00:00:0A:1B:2C"}, {"IpType", "Static IP"},
    };
    for (const auto& [key, value] : base)
        record.SetText(key, value);
    for (const auto& [key, value] : change)
        record.SetText(key, value);
    return record.ToString();
}

// The record with its "@" replaced by `entity` (a character the record's
// writer would not leave in a text as it is).
std::string Entity(std::string text, const std::string& entity) { return text.replace(text.find('@'), 1, entity); }

// The record without one of its elements.
std::string Without(const std::string& path)
{
    // Worked example: for "Ipv4/Mask" the name is "Mask" and open is "<Mask>", 6 characters. The
    // closing "</Mask>" is open.size() + 1 = 7 characters, so the erase removes everything from
    // "<Mask>" through "</Mask>". A path without '/' gives rfind npos, and npos + 1 is 0, so the
    // whole path is the name.
    std::string text = Record();
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string open = "<" + name + ">";
    const std::size_t at = text.find(open);
    const std::size_t end = text.find("</" + name + ">", at);
    EXPECT_NE(end, std::string::npos) << text;
    return text.erase(at, end + open.size() + 1 - at);
}

TEST(DynaColorSetNetwork, TextEndsInTheAddressModeAndAZeroByte)
{
    // The set command is "03" followed by the model twice, then the record's fields, its MAC as
    // written and "eth0". The address mode is last.
    const std::string head =
        "DynaColor,03,DC-2120,DC-2120,Front Door,10.1.0.51,8080,255.255.0.0,10.1.0.1,8.8.8.8,"
        "02:00:00:0A:1B:2C,eth0,";
    struct Case {
        const char* ipType;
        std::string text;
    } const cases[] = {
        {"Static IP", head + "static" + '\0'},
        {"STATIC", head + "static" + '\0'},
        {"DHCP", head + "dhcp" + '\0'},
        {"Login required", head + "dhcp" + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ipType);
        nktest::SentLog log;
        DynaColorDiscoverSocket socket(log.Sender());
        EXPECT_EQ(socket.SendSetNetwork(Record({{"IpType", c.ipType}})), 0);
        ASSERT_EQ(log.sent.size(), 1u);
        EXPECT_EQ(log.sent[0].address, "255.255.255.255");
        EXPECT_EQ(log.sent[0].port, 6666);
        // The datagram has exactly one zero byte, at its end. Unwire still finds a zero inside the
        // decoded text, so the text itself also ends with one.
        ASSERT_EQ(log.sent[0].bytes.back(), '\0');
        EXPECT_EQ(log.sent[0].bytes.find('\0'), log.sent[0].bytes.size() - 1);
        EXPECT_EQ(Unwire(log.sent[0].bytes), c.text);
    }
}

TEST(DynaColorSetNetwork, LongTextIsSentWhole)
{
    const std::string name(300, 'n');
    nktest::SentLog log;
    DynaColorDiscoverSocket socket(log.Sender());
    EXPECT_EQ(socket.SendSetNetwork(Record({{"DeviceName", name}})), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    const std::string text = Unwire(log.sent[0].bytes);
    EXPECT_GT(text.size(), 256u);
    EXPECT_NE(text.find("," + name + ","), std::string::npos);
    // The last 12 bytes are "eth0,static" (11 bytes) and the zero byte. The base record's IpType
    // is "Static IP".
    EXPECT_EQ(text.substr(text.size() - 12), std::string("eth0,static") + '\0');
}

TEST(DynaColorSetNetwork, RefusedRecordsSendNothing)
{
    struct Case {
        const char* what;
        std::string record;
    } const cases[] = {
        {"not a record", "<DeviceInfo"},
        {"version 1.0", Record({}, "1.0")},
        {"no version", "<DeviceInfo><MacAddr>02:00:00:0A:1B:2C</MacAddr></DeviceInfo>"},
        {"comma in the name", Record({{"DeviceName", "Front,Door"}})},
        {"comma in the model", Record({{"ModelName", "DC,2120"}})},
        {"comma in the address", Record({{"Ipv4/Addr", "10.1.0.51,"}})},
        {"line feed in the name", Entity(Record({{"DeviceName", "Front@Door"}}), "&#10;")},
        {"tab in the name", Entity(Record({{"DeviceName", "Front@Door"}}), "&#9;")},
        {"escape character in the gateway", Record({{"Ipv4/Gateway", "10.1.0.1\x1b"}})},
        {"delete character in the DNS server", Record({{"Ipv4/DNS1", "8.8.8.8\x7f"}})},
        {"missing mask", Without("Ipv4/Mask")},
        {"missing port", Without("HttpPort")},
        {"missing address mode", Without("IpType")},
        {"all-FF MAC", Record({{"MacAddr", "FF:FF:FF:FF:FF:FF"}})},
        {"all-FF MAC with dashes", Record({{"MacAddr", "ff-ff-ff-ff-ff-ff"}})},
        {"zero MAC", Record({{"MacAddr", "00:00:00:00:00:00"}})},
        {"MAC of five parts", Record({{"MacAddr", "02:00:00:0A:1B"}})},
        {"MAC of seven parts", Record({{"MacAddr", "02:00:00:0A:1B:2C:3D"}})},
        {"MAC with mixed separators", Record({{"MacAddr", "02:00-00:0A:1B:2C"}})},
        {"MAC with a three-digit part", Record({{"MacAddr", "02:00:00:0A:1B:2C0"}})},
        {"MAC that is not hex", Record({{"MacAddr", "02:00:00:0A:1B:2G"}})},
        {"MAC of the search's placeholder", Record({{"MacAddr", "0"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nktest::SentLog log;
        DynaColorDiscoverSocket socket(log.Sender());
        // Every refused record returns 1 and leaves the sent log empty.
        EXPECT_EQ(socket.SendSetNetwork(c.record), 1);
        EXPECT_TRUE(log.sent.empty());
    }
    // The MAC forms a camera accepts: dashes, one-digit parts, lower case.
    for (const char* mac : {"02-00-00-0a-1b-2c", "2:0:0:a:1b:2c", "FF:FF:FF:FF:FF:FE"}) {
        SCOPED_TRACE(mac);
        nktest::SentLog log;
        DynaColorDiscoverSocket socket(log.Sender());
        EXPECT_EQ(socket.SendSetNetwork(Record({{"MacAddr", mac}})), 0);
        ASSERT_EQ(log.sent.size(), 1u);
        // An accepted MAC is sent as written, without normalizing, right before ",eth0,".
        EXPECT_NE(Unwire(log.sent[0].bytes).find(std::string(",") + mac + ",eth0,"), std::string::npos);
    }
}

}  // namespace

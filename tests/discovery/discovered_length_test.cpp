// Hostile lengths in discovery replies: every text a parser takes from a
// reply is cut at kDiscoveredTextMax bytes, never inside a UTF-8 character,
// whichever family's parser read it.
#include "discovery/AfreeyDiscoverProtocol.h"
#include "discovery/DiscoverText.h"
#include "discovery/DynaColorDiscoverProtocol.h"
#include "discovery/NuuoDiscoverProtocol.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/ValueIPDiscoverProtocol.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using nk::BroadcastResult;
using nk::DiscoveredText;
using nk::kDiscoveredTextMax;

namespace {

// A character is kept or dropped whole: its lead byte 0xE4 opens a three-byte sequence.
const std::string kHan = "\xE4\xB8\xAD";        // three bytes
const std::string kEmoji = "\xF0\x9F\x93\xB7";  // four bytes
// No lead byte at all, so no character boundary can be found in this run.
const std::string kTrail(40, '\x80');           // continuation bytes only

// ASCII filler: each byte is one whole character, so a cut can fall anywhere inside it.
std::string Filler(std::size_t n) { return std::string(n, 'n'); }

// Cases are built relative to the bound, so they hold for any value of kDiscoveredTextMax.
TEST(DiscoveredText, CutsAtTheBoundOnACharacterBoundary)
{
    // Worked example: Filler(max - 2) + kHan puts the character at bytes max-2 .. max. A cut at
    // max would keep two of its three bytes, so all three go and max-2 bytes remain. With
    // Filler(max - 3) the character ends exactly at max and is kept.
    const std::size_t max = kDiscoveredTextMax;
    const struct {
        const char* what;
        std::string text;
        std::string kept;
    } cases[] = {
        {"short text whole", "Lobby", "Lobby"},
        {"at the bound whole", Filler(max), Filler(max)},
        {"ASCII cut at the bound", Filler(max + 1), Filler(max)},
        {"60 KB name", Filler(60000), Filler(max)},
        {"three-byte character across the cut", Filler(max - 2) + kHan + "tail", Filler(max - 2)},
        {"three-byte character ending at the bound", Filler(max - 3) + kHan + "tail", Filler(max - 3) + kHan},
        {"four-byte character across the cut", Filler(max - 1) + kEmoji, Filler(max - 1)},
        {"four-byte character, three bytes left out", Filler(max - 1) + kEmoji + "x", Filler(max - 1)},
        {"no UTF-8: at most three bytes more go", Filler(max - 20) + kTrail, Filler(max - 20) + kTrail.substr(0, 17)},
        {"Latin-1 letter at the cut is a whole byte", Filler(max - 1) + "\xE9\xE9", Filler(max - 1) + "\xE9"},
    };
    // Each text is checked twice: once for the exact bytes kept, and once for the upper size
    // limit, which holds even when a case's wanted text is wrong.
    for (const auto& c : cases) {
        EXPECT_EQ(DiscoveredText(c.text), c.kept) << c.what;
        EXPECT_LE(DiscoveredText(c.text).size(), max) << c.what;
    }
    // A fixed field as long as a datagram is cut as well.
    const std::string field = Filler(max - 2) + kHan + Filler(3000);
    // FieldText stops at a zero byte or at the given length. The text it returns is then cut like
    // any other, here back to the boundary before the three-byte character.
    EXPECT_EQ(nk::FieldText(reinterpret_cast<const unsigned char*>(field.data()), field.size()), Filler(max - 2));
}

// An over-long name with a three-byte character across the cut, in every
// family whose reply can carry a text longer than the bound.
const std::string kLongName = Filler(kDiscoveredTextMax - 2) + kHan + Filler(20000);
// What each family's parser should keep of kLongName: the filler before the character that
// straddles the bound.
const std::string kCutName = Filler(kDiscoveredTextMax - 2);

// Pops until a result with empty text, which this loop treats as the end of the queue. Results are
// returned in queue order.
std::vector<BroadcastResult> Drain(nk::ResultChannel& results)
{
    std::vector<BroadcastResult> out;
    for (BroadcastResult r = results.Queue().Pop(); !r.text.empty(); r = results.Queue().Pop())
        out.push_back(r);
    return out;
}

// The name goes into both the hardware and the name scopes. The port string goes into the service
// address, so a long text can reach three fields.
std::string OnvifReply(const std::string& name, const std::string& port)
{
    return "<d:ProbeMatch><d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes>onvif://www.onvif.org/hardware/" +
           name + " onvif://www.onvif.org/name/" + name + "</d:Scopes><d:XAddrs>http://10.1.0.11:" + port +
           "/onvif/device_service</d:XAddrs></d:ProbeMatch>";
}

// A 24-byte zero header with six bytes at offset 8 and four bytes each at offsets 16 and 20.
// Nothing follows the model, so its length is limited only by the datagram.
std::string AfreeyReply(const std::string& model)
{
    std::string b(24, '\0');
    b.replace(8, 6, nktest::Hex("02 00 00 0a 1b 2c"));
    b.replace(16, 4, nktest::Hex("c0 a8 01 40"));
    b.replace(20, 4, nktest::Hex("00 00 00 50"));
    return b + model;  // the model runs to the datagram's end
}

// The name fills both the third and the fifth comma field, which the DynaColor parser reads as
// model and device name. The text is encoded the camera's way and ends with a zero byte.
std::string DynaColorReply(const std::string& name)
{
    const std::string text = "DynaColor,01," + name + ",x," + name +
                             ",10.1.0.41,8080,255.255.255.0,10.1.0.1,8.8.8.8,0:1b:a9:5:3c:e0,";
    return DynaColorDiscoverSocket::Encode(text) + '\0';
}

// Runs the parser's ParseReply on this thread against a channel without a window. The records
// therefore stay queued and can be drained straight away.
std::vector<BroadcastResult> FeedZTXml(const std::string& bytes)
{
    nk::ResultChannel results{nullptr, 0};
    ZTParserThread parser(&results, "00:00:00:00:00:00", nullptr);
    parser.ParseReply(0, "10.1.0.11", bytes.data(), static_cast<int>(bytes.size()));
    return Drain(results);
}

struct FamilyCase {
    const char* family;
    std::function<std::vector<BroadcastResult>()> feed;
    std::map<std::string, std::string> want;
};

TEST(DiscoveredText, EveryFamilysLongTextsAreCut)
{
    // A MAC followed by 20000 filler bytes. The expected value shows that the text is cut to the
    // bound first and normalized afterwards.
    const std::string longMac = "0:1b:a9:5:3c:e0" + Filler(20000);
    const FamilyCase cases[] = {
        {"ONVIF",
         [] { return nktest::Feed<nk::ONVIFParserThread>(OnvifReply(kLongName, kLongName)); },
         {{"DeviceName", kCutName}, {"ModelName", kCutName}, {"HttpPort", kCutName}}},
        {"ValueIP",
         [] {
             // Eight 0x01 bytes come before the XML. The expectations show LocalIp feeding
             // Ipv4/Addr and DeviceName feeding ModelName.
             return nktest::Feed<ValueIPParserThread>(
                 std::string(8, '\x01') + "<MESSAGE VERSION=\"1\"><MacAddress>00:1a:2b:3c:4d:5e</MacAddress><LocalIp>" +
                 kLongName + "</LocalIp><DeviceName>" + kLongName + "</DeviceName></MESSAGE>");
         },
         {{"ModelName", kCutName}, {"Ipv4/Addr", kCutName}}},
        {"Nuuo",
         [] {
             return nktest::Feed<NuuoParserThread>(
                 "<serverDiscoveryResponse><macAddress>00:1b:a9:05:3c:e0"
                 "</macAddress><serverName>" +
                 kLongName + "</serverName><gateway>" + kLongName + "</gateway></serverDiscoveryResponse>");
         },
         {{"DeviceName", kCutName}, {"Ipv4/Gateway", kCutName}}},
        {"DynaColor",
         [] { return nktest::Feed<DynaColorParserThread>(DynaColorReply(kLongName)); },
         {{"DeviceName", kCutName}, {"ModelName", kCutName}}},
        {"Afreey", [] { return nktest::Feed<AfreeyParserThread>(AfreeyReply(kLongName)); }, {{"ModelName", kCutName}}},
        {"maker's XML reply",
         [] {
             // The same over-long text in two elements. Both must be cut independently.
             return FeedZTXml("<DeviceInfo version=\"1.0\"><MacAddr>00:1B:A9:05:3C:E0</MacAddr><DeviceName>" +
                              kLongName + "</DeviceName><FwVer>" + kLongName + "</FwVer></DeviceInfo>");
         },
         {{"DeviceName", kCutName}, {"FwVer", kCutName}}},
        {"maker's XML reply, long MAC",
         [longMac] { return FeedZTXml("<DeviceInfo version=\"1.0\"><MacAddr>" + longMac + "</MacAddr></DeviceInfo>"); },
         {{"MacAddr", NormalizeMac(longMac.substr(0, kDiscoveredTextMax))}}},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.family);
        // Each family's reply is fed inside its own lambda, so every case starts with a fresh
        // parser and channel.
        const auto results = c.feed();
        // Every reply here must give exactly one record. Otherwise results[0] below would be
        // meaningless, so the case stops.
        ASSERT_EQ(results.size(), 1u);
        const auto fields = nktest::Fields(results[0].text);
        // Only the listed fields are compared. fields.at throws if a parser left one of them out,
        // which fails the case.
        for (const auto& [key, value] : c.want)
            EXPECT_EQ(fields.at(key), value) << key;
    }
}

}  // namespace

// Fuzz entry point of the ONVIF and ValueIP reply parsers. The first input
// byte picks the family (even: ONVIF, odd: ValueIP), the rest is one datagram
// as it arrives on that family's port.
//
// Whatever the datagram holds, parsing must not crash and at most one device
// record comes out of it. A record parses and names its protocol; an ONVIF
// record needs "NetworkVideoTransmitter" in the datagram and carries the MAC
// of the sender's ARP row; a ValueIP record needs "MESSAGE VERSION" after the
// 8-byte head and carries a MAC.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"
#include "discovery/BroadcastResults.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/ValueIPDiscoverProtocol.h"

namespace {

const char kSender[] = "10.1.0.11";

void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// The one record the channel holds, or an empty text.
std::string Record(ResultChannel& results, const std::string& protocol)
{
    if (results.Queue().Size() > 1)
        Fail("more than one result from one datagram", std::to_string(results.Queue().Size()));
    const BroadcastResult r = results.Queue().Pop();
    if (r.kind == 0)
        return "";
    if (r.kind != WM_BROADCAST_DEVICE_FOUND)
        Fail("a result that is not a device record", r.text);
    XmlElement record;
    if (record.Parse(r.text) != 0)
        Fail("the device record does not parse", r.text);
    std::string name, mac;
    record.GetText("Protocol", name);
    record.GetText("MacAddr", mac);
    if (name != protocol || mac.empty())
        Fail("a device record without its protocol or MAC", r.text);
    return mac;
}

void RunOnvif(const std::string& datagram)
{
    ResultChannel results(nullptr, 0);
    ONVIFParserThread parser(&results, [](std::map<std::string, std::string>& table) {
        table[kSender] = "2:0:0:5:3c:e0";
        return 0;
    });
    parser.ParseReply(0, kSender, datagram.data(), static_cast<int>(datagram.size()));
    const std::string mac = Record(results, "ONVIF");
    if (mac.empty())
        return;
    if (datagram.find("NetworkVideoTransmitter") == std::string::npos)
        Fail("an ONVIF record without a transmitter named", datagram);
    if (mac != "02:00:00:05:3C:E0")
        Fail("an ONVIF record without the sender's ARP row", mac);
}

void RunValueIP(const std::string& datagram)
{
    ResultChannel results(nullptr, 0);
    ValueIPParserThread parser(&results);
    parser.ParseReply(0, kSender, datagram.data(), static_cast<int>(datagram.size()));
    if (Record(results, "ValueIP").empty())
        return;
    if (datagram.size() <= 8 || std::strstr(datagram.c_str() + 8, "MESSAGE VERSION") == nullptr)
        Fail("a ValueIP record without the message marker after the head", datagram);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        DebugToolPresent = false;  // never reach a debug viewer that happens to run
        return true;
    }();
    (void)quiet;
    if (size < 1 || size - 1 > 65507)
        return 0;  // no family byte, or larger than any UDP datagram

    const std::string datagram(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        RunOnvif(datagram);
    else
        RunValueIP(datagram);
    return 0;
}

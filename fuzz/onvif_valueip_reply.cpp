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
#include <cstring>
#include <map>
#include <string>

#include "core/DebugLog.h"
#include "discovery/BroadcastResults.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/ValueIPDiscoverProtocol.h"
#include "fuzz/reply_checks.h"

using nk::ONVIFParserThread;
using nk::ResultChannel;

namespace {

using nkfuzz::Fail;
using nkfuzz::kSender;
using nkfuzz::RecordMac;

void RunOnvif(const std::string& datagram)
{
    ResultChannel results(nullptr, 0);
    ONVIFParserThread parser(&results, [](std::map<std::string, std::string>& table) {
        table[kSender] = "2:0:0:5:3c:e0";
        return 0;
    });
    parser.ParseReply(0, kSender, datagram.data(), static_cast<int>(datagram.size()));
    const std::string mac = RecordMac(results, "ONVIF");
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
    if (RecordMac(results, "ValueIP").empty())
        return;
    if (datagram.size() <= 8 || std::strstr(datagram.c_str() + 8, "MESSAGE VERSION") == nullptr)
        Fail("a ValueIP record without the message marker after the head", datagram);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t selector = 0;
    std::string datagram;
    if (!nkfuzz::SplitInput(data, size, &selector, &datagram))
        return 0;
    if (selector % 2 == 0)
        RunOnvif(datagram);
    else
        RunValueIP(datagram);
    return 0;
}

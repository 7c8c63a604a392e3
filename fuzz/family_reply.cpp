// Fuzz entry point of the TKR61VV, Nuuo, SDM705 and RaySharp reply parsers.
// The first input byte picks the family (its value modulo 4), the rest is one
// datagram as it arrives on that family's port.
//
// Whatever the datagram holds, parsing must not crash and at most one device
// record comes out of it. A record parses, names its protocol and carries a
// MAC; a binary reply shorter than its family's reply is never a record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"
#include "discovery/BroadcastResults.h"
#include "discovery/NuuoDiscoverProtocol.h"
#include "discovery/RaySharpDiscoverProtocol.h"
#include "discovery/SDM705DiscoverProtocol.h"
#include "discovery/TKR61VVDiscoverProtocol.h"

namespace {

const char kSender[] = "10.1.0.11";

void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

template <typename Parser>
void Run(const std::string& datagram, std::size_t shortestReply)
{
    ResultChannel results(nullptr, 0);
    Parser parser(&results);
    parser.ParseReply(0, kSender, datagram.data(), static_cast<int>(datagram.size()));

    if (results.Queue().Size() > 1)
        Fail("more than one result from one datagram", std::to_string(results.Queue().Size()));
    const BroadcastResult r = results.Queue().Pop();
    if (r.kind == 0)
        return;
    if (r.kind != WM_BROADCAST_DEVICE_FOUND)
        Fail("a result that is not a device record", r.text);
    if (datagram.size() < shortestReply)
        Fail("a record from a reply shorter than the family's", std::to_string(datagram.size()));
    XmlElement record;
    if (record.Parse(r.text) != 0)
        Fail("the device record does not parse", r.text);
    std::string protocol;
    std::string mac;
    record.GetText("Protocol", protocol);
    record.GetText("MacAddr", mac);
    if (protocol.empty() || mac.empty())
        Fail("a device record without its protocol or MAC", r.text);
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
    switch (data[0] % 4) {
    case 0: Run<TKR61VVParserThread>(datagram, 380); break;
    case 1: Run<NuuoParserThread>(datagram, 0); break;
    case 2: Run<SDM705ParserThread>(datagram, 416); break;
    default: Run<RaySharpParserThread>(datagram, 288); break;
    }
    return 0;
}

// Fuzz entry point of the TKR61VV, Nuuo, SDM705 and RaySharp reply parsers.
// The first input byte picks the family (its value modulo 4), the rest is one
// datagram as it arrives on that family's port.
//
// Whatever the datagram holds, parsing must not crash and at most one device
// record comes out of it. A record parses, names its protocol and carries a
// MAC; a binary reply shorter than its family's reply is never a record.
#include <cstdint>
#include <string>

#include "core/DebugLog.h"
#include "discovery/BroadcastResults.h"
#include "discovery/NuuoDiscoverProtocol.h"
#include "discovery/RaySharpDiscoverProtocol.h"
#include "discovery/SDM705DiscoverProtocol.h"
#include "discovery/TKR61VVDiscoverProtocol.h"
#include "fuzz/reply_checks.h"

using nk::SDM705ParserThread;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t selector = 0;
    std::string datagram;
    if (!nkfuzz::SplitInput(data, size, &selector, &datagram))
        return 0;
    switch (selector % 4) {
    case 0: nkfuzz::RunParser<TKR61VVParserThread>(datagram, 380); break;
    case 1: nkfuzz::RunParser<NuuoParserThread>(datagram, 0); break;
    case 2: nkfuzz::RunParser<SDM705ParserThread>(datagram, 416); break;
    default: nkfuzz::RunParser<RaySharpParserThread>(datagram, 288); break;
    }
    return 0;
}

// Fuzz entry point of the Afreey and DynaColor reply parsers and of
// DynaColor's decoder. The first input byte picks the target (its value
// modulo 3): 0 an Afreey reply, 1 a DynaColor reply, 2 DynaColor's decoder;
// the rest is one datagram as it arrives, or the text to decode.
//
// Whatever the datagram holds, parsing must not crash and at most one device
// record comes out of it. A record parses, names its protocol and carries a
// MAC; an Afreey datagram shorter than 284 bytes is never a record. The
// decoder's text holds no zero byte and no more bytes than the Base64 text's
// groups can carry, and decoding what the encoder wrote gives the text back
// up to its first zero byte.
#include <cstdint>
#include <string>

#include "core/DebugLog.h"
#include "discovery/AfreeyDiscoverProtocol.h"
#include "discovery/BroadcastResults.h"
#include "discovery/DynaColorDiscoverProtocol.h"
#include "fuzz/reply_checks.h"

namespace {

using nkfuzz::Fail;

void RunDecode(const std::string& text)
{
    const std::string decoded = DynaColorDiscoverSocket::Decode(text);
    if (decoded.find('\0') != std::string::npos)
        Fail("a decoded text holding a zero byte", decoded);
    if (decoded.size() > text.size() / 4 * 3 + 1)
        Fail("a decoded text longer than its groups", std::to_string(decoded.size()));
    const std::string plain = text.substr(0, text.find('\0'));
    const std::string back = DynaColorDiscoverSocket::Decode(DynaColorDiscoverSocket::Encode(text));
    if (back.compare(0, plain.size(), plain) != 0 || back.find_first_not_of('\xff', plain.size()) != std::string::npos)
        Fail("the decoder does not give back what the encoder wrote", back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t selector = 0;
    std::string datagram;
    if (!nkfuzz::SplitInput(data, size, &selector, &datagram))
        return 0;
    switch (selector % 3) {
    case 0: nkfuzz::RunParser<AfreeyParserThread>(datagram, 284); break;
    case 1: nkfuzz::RunParser<DynaColorParserThread>(datagram, 0); break;
    default: RunDecode(datagram); break;
    }
    return 0;
}

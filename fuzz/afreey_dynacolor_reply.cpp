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
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"
#include "discovery/AfreeyDiscoverProtocol.h"
#include "discovery/BroadcastResults.h"
#include "discovery/DynaColorDiscoverProtocol.h"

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
    static const bool quiet = [] {
        DebugToolPresent = false;  // never reach a debug viewer that happens to run
        return true;
    }();
    (void)quiet;
    if (size < 1 || size - 1 > 65507)
        return 0;  // no target byte, or larger than any UDP datagram

    const std::string datagram(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: Run<AfreeyParserThread>(datagram, 284); break;
    case 1: Run<DynaColorParserThread>(datagram, 0); break;
    default: RunDecode(datagram); break;
    }
    return 0;
}

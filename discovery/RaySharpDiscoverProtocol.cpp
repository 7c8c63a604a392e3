/*
 * Broadcasts a 16-byte search on the device port and turns each fixed-layout reply into a
 * DeviceInfo record posted to the result channel. RaySharpDiscoverProtocol sends through the
 * endpoint's socket only while it is open. Every received datagram goes to
 * RaySharpParserThread::ParseReply, which reads texts with FieldText and integers with ReadU32 at
 * the offsets below. The device's address comes from the sender.
 */
#include "discovery/RaySharpDiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

#include <algorithm>

using namespace nk;

namespace {

constexpr std::size_t kTextField = 16;
constexpr std::size_t kMaskAt = 68;
constexpr std::size_t kGatewayAt = 84;
constexpr std::size_t kDns1At = 100;
constexpr std::size_t kDns2At = 116;
constexpr std::size_t kPortAt = 136;
constexpr std::size_t kIpTypeAt = 140;
constexpr std::size_t kModelAt = 144;
constexpr std::size_t kFwAt = 180;
constexpr std::size_t kNameAt = 220;
constexpr std::size_t kMacAt = 256, kMacField = 32;

// Little-endian: the bytes 0x50 0x00 0x00 0x00 read as 80.
std::uint32_t ReadU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// ---------------------------------------------------------------------------

RaySharpDiscoverSocket::RaySharpDiscoverSocket(Sender send) : send_(std::move(send)) {}

int RaySharpDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    // All sixteen bytes are zero except bytes 4 and 12. `macFilter` is unused, and 0 is returned
    // whatever the sender does.
    std::string probe(16, '\0');
    probe[4] = 11;
    probe[12] = 4;
    send_("255.255.255.255", kRaySharpDevicePort, probe);
    return 0;
}

// ---------------------------------------------------------------------------

RaySharpParserThread::RaySharpParserThread(ResultChannel* results) : results_(results) {}

void RaySharpParserThread::ParseReply(int /*error*/, const std::string& sender, const char* data, int length)
{
    // The minimum equals kMacAt plus kMacField, the end of the last field read, so every offset
    // below stays inside the datagram.
    if (!data || length < static_cast<int>(kRaySharpReplyMin))
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // A field of blanks is as empty as a zeroed one: the record reads it back trimmed.
    std::string mac(XmlTrimSpace(FieldText(bytes + kMacAt, kMacField)));
    if (mac.empty())
        return;  // no identity: it would collide with every other such reply
    // Dashes become colons before normalization, so "00-11-22-33-44-55" turns into
    // "00:11:22:33:44:55".
    std::replace(mac.begin(), mac.end(), '-', ':');
    const std::uint32_t code = ReadU32(bytes + kIpTypeAt);

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.0"));
    record.SetText("MacAddr", NormalizeMac(mac));
    record.SetText("Ipv4/Addr", sender);
    // The whole 32-bit value is written in decimal; nothing limits it to the port range.
    record.SetText("HttpPort", std::to_string(ReadU32(bytes + kPortAt)));
    record.SetText("DeviceName", FieldText(bytes + kNameAt, kTextField));
    // The code indexes kRaySharpIpTypeName only below 4: code 2 gives "Static IP" and code 7 gives
    // "Unknown".
    record.SetText("IpType", code < 4 ? kRaySharpIpTypeName[code] : "Unknown");
    record.SetText("ModelName", FieldText(bytes + kModelAt, kTextField));
    record.SetText("FwVer", FieldText(bytes + kFwAt, kTextField));
    record.SetText("Ipv4/DNS1", FieldText(bytes + kDns1At, kTextField));
    record.SetText("Ipv4/DNS2", FieldText(bytes + kDns2At, kTextField));
    record.SetText("Ipv4/Mask", FieldText(bytes + kMaskAt, kTextField));
    record.SetText("Ipv4/Gateway", FieldText(bytes + kGatewayAt, kTextField));
    record.SetText("Protocol", PROTOCOL_RAYSHARP());
    record.SetText("Category", "NVR");
    record.SetText("Property", PROTOCOL_RAYSHARP());
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

RaySharpDiscoverProtocol::RaySharpDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results), requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // requests_ is built before endpoint_, but this lambda reaches endpoint_ only when a
          // probe is sent, and Search sends only once the endpoint reports open.
          endpoint_.Socket()->SendTo(address, port, bytes);
      }),
      endpoint_(kRaySharpLocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

int RaySharpDiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

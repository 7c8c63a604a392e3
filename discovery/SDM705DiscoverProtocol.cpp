/*
 * Sends a 48-byte search to a multicast group and turns each binary reply into a DeviceInfo record
 * of category IPCAM posted to the result channel. SDM705DiscoverProtocol joins the group once its
 * endpoint is open, and Search then sends through the endpoint's socket. Every received datagram
 * goes to SDM705ParserThread::ParseReply. It reads the name with FieldText, the web port as a
 * 16-bit little-endian number, the addresses with Address and the MAC with UpperMac. The device's
 * address comes from the sender.
 */
#include "discovery/SDM705DiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

using namespace nk;

namespace {

constexpr std::size_t kProbeSize = 48;
constexpr std::size_t kNameAt = 68, kNameField = 64;
constexpr std::size_t kMacAt = 136;
constexpr std::size_t kPortAt = 142;
constexpr std::size_t kMaskAt = 148;
constexpr std::size_t kGatewayAt = 152;
constexpr std::size_t kDns1At = 160;
constexpr std::size_t kModeAt = 200;
constexpr std::size_t kDns2At = 412;

void PutU32(std::string& out, std::size_t at, std::uint32_t value)
{
    // Writes `value` little-endian into four bytes that must already exist, so 0x4567 becomes 67
    // 45 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Byte 3 is the first octet.
std::string Address(const unsigned char* p)
{
    return std::to_string(p[3]) + "." + std::to_string(p[2]) + "." + std::to_string(p[1]) + "." + std::to_string(p[0]);
}

std::string UpperMac(const unsigned char* p)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i)
            text += ':';
        // High nibble first, in upper case, with ":" between bytes: a byte 0x0A gives "0A", and
        // six bytes give 17 characters.
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 0x0F];
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------

SDM705DiscoverSocket::SDM705DiscoverSocket(Sender send) : send_(std::move(send)) {}

int SDM705DiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    std::string probe(kProbeSize, '\0');
    PutU32(probe, 0, 0x4567);
    PutU32(probe, 4, 5);
    PutU32(probe, 24, 20);  // length of the block that follows
    PutU32(probe, 28, 0x4567);
    PutU32(probe, 32, 20);
    PutU32(probe, 36, 10);
    probe.replace(40, 4, "\xEA\xC8\xC8\xC8");  // the group, in network byte order
    // The local port goes into the probe as a 32-bit little-endian value.
    PutU32(probe, 44, kSDM705LocalPort);
    // `macFilter` is unused, and 0 is returned whatever the sender does.
    send_(kSDM705Group, kSDM705DevicePort, probe);
    return 0;
}

// ---------------------------------------------------------------------------

SDM705ParserThread::SDM705ParserThread(ResultChannel* results) : results_(results) {}

void SDM705ParserThread::ParseReply(int /*error*/, const std::string& sender, const char* data, int length)
{
    if (!data || length < static_cast<int>(kSDM705ReplyMin))
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::string name = FieldText(bytes + kNameAt, kNameField);
    // Little-endian: the bytes 0x50 0x00 give 80.
    const std::uint16_t port = static_cast<std::uint16_t>(bytes[kPortAt] | (bytes[kPortAt + 1] << 8));
    // Either mode byte being non-zero means DHCP; only both zero means a static address.
    const bool dhcp = bytes[kModeAt] != 0 || bytes[kModeAt + 1] != 0;

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.6"));
    record.SetText("IpType", dhcp ? "DHCP" : "Static IP");
    record.SetText("Ipv4/Addr", sender);
    record.SetText("Ipv4/Mask", Address(bytes + kMaskAt));
    record.SetText("Ipv4/Gateway", Address(bytes + kGatewayAt));
    record.SetText("Ipv4/DNS1", Address(bytes + kDns1At));
    record.SetText("Ipv4/DNS2", Address(bytes + kDns2At));
    record.SetText("DeviceName", name);
    // The reply's single name field fills both DeviceName and ModelName.
    record.SetText("ModelName", name);
    record.SetText("HttpPort", IntToString(port));
    record.SetText("MacAddr", NormalizeMac(UpperMac(bytes + kMacAt)));
    record.SetText("Protocol", PROTOCOL_SDM705());
    record.SetText("Property", PROTOCOL_SDM705());
    record.SetText("Category", "IPCAM");
    record.SetText("FwVer", nk::kLoginRequiredText);
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

SDM705DiscoverProtocol::SDM705DiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results), requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // requests_ is built before endpoint_, but this lambda reaches endpoint_ only when a
          // probe is sent, and Search sends only once the endpoint reports open.
          endpoint_.Socket()->SendTo(address, port, bytes);
      }),
      endpoint_(kSDM705LocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    parser_.ParseReply(error, sender, data, length);
                })
{
    // The join needs the open socket, so it runs in the body after endpoint_ is built.
    if (endpoint_.IsOpen())
        endpoint_.Socket()->JoinGroup(kSDM705Group);  // -1: unicast replies still come
}

int SDM705DiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

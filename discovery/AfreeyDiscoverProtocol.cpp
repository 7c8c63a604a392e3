/*
 * Sends the probe through the endpoint's socket and turns each reply datagram into a DeviceInfo
 * XML record on the manager's result channel. AfreeyDiscoverProtocol wires the three pieces
 * together: the socket object's sender lambda calls back into the endpoint, and the endpoint's
 * receive lambda calls the parser. Replies therefore flow from the endpoint to the parser, then to
 * the ResultChannel, and then to the manager's window.
 */
#include "discovery/AfreeyDiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

using namespace nk;

namespace {

// Byte offsets into a reply. The 284-byte minimum covers all of them, so every read below stays
// inside the datagram.
constexpr std::size_t kMacAt = 8;
constexpr std::size_t kAddrAt = 16;
constexpr std::size_t kPortAt = 20;
constexpr std::size_t kModelAt = 24;

// Reads four bytes with the most significant first; for example, bytes 00 00 1F 90 give 8080.
std::uint32_t ReadU32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

// ---------------------------------------------------------------------------

AfreeyDiscoverSocket::AfreeyDiscoverSocket(Sender send) : send_(std::move(send)) {}

// The MAC filter is ignored, so every device that answers the broadcast is reported. The result is
// 0 whatever the sender does.
int AfreeyDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    send_("255.255.255.255", kAfreeyPort, std::string("\x00\xF6\xD9\xA4\x00\x00\x00\x01", 8));
    return 0;
}

// ---------------------------------------------------------------------------

AfreeyParserThread::AfreeyParserThread(ResultChannel* results) : results_(results) {}

void AfreeyParserThread::ParseReply(int /*error*/, const std::string& /*sender*/, const char* data, int length)
{
    if (!data || length < static_cast<int>(kAfreeyReplyMin))
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::uint32_t addr = ReadU32(bytes + kAddrAt);
    const std::string address = std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xff) + "." +
                                std::to_string((addr >> 8) & 0xff) + "." + std::to_string(addr & 0xff);

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.2"));
    record.SetText("MacAddr", NormalizeMac(ShortMacText(bytes + kMacAt)));
    record.SetText("Ipv4/Addr", address);
    record.SetText("HttpPort", IntToString(static_cast<std::int32_t>(ReadU32(bytes + kPortAt))));
    // The model field runs from offset 24 to the end of the datagram. Because length is at least
    // 284, the size passed is at least 260.
    record.SetText("ModelName", FieldText(bytes + kModelAt, static_cast<std::size_t>(length) - kModelAt));
    for (const char* path : {"IpType", "DeviceName", "FwVer", "Ipv4/Mask", "Ipv4/Gateway", "Ipv4/DNS1", "Ipv4/DNS2"})
        record.SetText(path, nk::kLoginRequiredText);
    record.SetText("Protocol", PROTOCOL_AFREEY());
    record.SetText("Category", "IPCAM");
    record.SetText("Property", PROTOCOL_AFREEY());
    // Queues the record text with tag -1 and posts WM_BROADCAST_DEVICE_FOUND; the manager's window
    // pops it later.
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

AfreeyDiscoverProtocol::AfreeyDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results), requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // Runs only from SendSearch, which Search calls only while the endpoint is open.
          endpoint_.Socket()->SendTo(address, port, bytes);
      }),
      endpoint_(kAfreeyPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    // parser_ is the first member, so it is constructed before the endpoint can
                    // deliver any datagram to it.
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

// Gives -1 when the endpoint could not open its port; otherwise it gives the socket object's 0.
int AfreeyDiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

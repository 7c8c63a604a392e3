/*
 * Builds the TKR61VV probe, broadcasts it through the endpoint's socket, and turns binary replies
 * into DeviceInfo records. The protocol object wires three parts together. The socket class writes
 * a fixed 52-byte probe and passes it to a lambda that queues it on the endpoint's socket. The
 * endpoint's receive callback hands each datagram to the parser, which checks the length and the
 * magic, reads fields at fixed offsets and pushes one record per accepted reply.
 * ResolveHostAddresses supplies the address written into the probe when the adapter gives none.
 */
#include "discovery/TKR61VVDiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace nk {

// Calls gethostname, then getaddrinfo with AI_ADDRCONFIG, and converts each IPv4 or IPv6 result
// with inet_ntop. Entries of any other family, and any that fail to convert, are skipped.
std::vector<std::string> ResolveHostAddresses()
{
    std::vector<std::string> addresses;
    // The buffer is one byte larger than the length passed to gethostname, so its last byte stays
    // zero and the text is terminated even if the name was cut.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (raw && inet_ntop(a->ai_family, raw, text, sizeof text))
            addresses.emplace_back(text);
    }
    // This is reached only when getaddrinfo succeeded, so `found` was allocated and must be freed
    // here.
    freeaddrinfo(found);
    return addresses;
}

}  // namespace nk

using namespace nk;

namespace {

// The probe holds the address as text starting at byte 13, taking at most 15 characters.
constexpr std::size_t kAddressTextAt = 13;
constexpr std::size_t kAddressTextMax = 15;  // "255.255.255.255"

// Reply fields: offset and the bytes up to the next field.
constexpr std::size_t kModeAt = 12;
constexpr std::size_t kAddrAt = 39;
constexpr std::size_t kMacAt = 69;
// Each field length is the distance to the next offset: mask 106-76=30, model 170-106=64, firmware
// 364-206=158, gateway 364+16=380. The last one matches kTKR61VVReplyMin, so a reply passing the
// length check covers every field.
constexpr std::size_t kMaskAt = 76, kMaskField = 30;
constexpr std::size_t kModelAt = 106, kModelField = 64;
constexpr std::size_t kPortAt = 170;
constexpr std::size_t kFwAt = 206, kFwField = 158;
constexpr std::size_t kGatewayAt = 364, kGatewayField = 16;

// inet_pton with AF_INET returns 1 only for dotted-quad text, so IPv6 texts and host names give
// false.
bool IsIPv4(const std::string& text)
{
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------

TKR61VVDiscoverSocket::TKR61VVDiscoverSocket(const std::string& bindAddress, Sender send, Resolver resolve)
    : bindAddress_(bindAddress), send_(std::move(send)), resolve_(std::move(resolve))
{
}

// The MAC filter is not used, so every device that answers is reported.
int TKR61VVDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    std::string probe(kTKR61VVProbeSize, '\0');
    probe[0] = '\xD3';
    probe[1] = '\xED';
    probe[2] = '\xCB';
    probe[3] = '\xB3';
    probe[12] = 2;
    // An empty bind address means the socket listens on every address. In that case the first IPv4
    // text from the resolver is named; IPv6 results are passed over by IsIPv4.
    std::string address = bindAddress_;
    if (address.empty() && resolve_) {
        const auto resolved = resolve_();
        const auto first = std::find_if(resolved.begin(), resolved.end(), IsIPv4);
        if (first != resolved.end())
            address = *first;
    }
    if (IsIPv4(address))
        probe.replace(kAddressTextAt, std::min(address.size(), kAddressTextMax), address, 0, kAddressTextMax);
    // The probe is always broadcast, and 0 is returned whether or not the queued send later fails.
    send_("255.255.255.255", kTKR61VVDevicePort, probe);
    return 0;
}

// ---------------------------------------------------------------------------

TKR61VVParserThread::TKR61VVParserThread(ResultChannel* results) : results_(results) {}

// The error and sender are ignored: the device's address comes from the reply itself. The length
// check makes every offset below safe to read.
void TKR61VVParserThread::ParseReply(int /*error*/, const std::string& /*sender*/, const char* data, int length)
{
    if (!data || length < static_cast<int>(kTKR61VVReplyMin))
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (!(bytes[0] == 0xD4 && bytes[1] == 0xED && bytes[2] == 0xCB && bytes[3] == 0xB3))
        return;
    // The port is little-endian: bytes 0x50 0x00 give 80.
    const unsigned port = bytes[kPortAt] | (bytes[kPortAt + 1] << 8);

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.5"));
    record.SetText("MacAddr", NormalizeMac(ShortMacText(bytes + kMacAt)));
    record.SetText("Ipv4/Addr", FieldText(bytes + kAddrAt, kAddressTextMax));
    record.SetText("HttpPort", std::to_string(port));
    record.SetText("ModelName", FieldText(bytes + kModelAt, kModelField));
    record.SetText("IpType", bytes[kModeAt] != 0 ? "DHCP" : "Static IP");
    // The layout has no device name or DNS field, so both get the login-required text.
    record.SetText("DeviceName", nk::kLoginRequiredText);
    record.SetText("FwVer", FieldText(bytes + kFwAt, kFwField));
    record.SetText("Ipv4/Mask", FieldText(bytes + kMaskAt, kMaskField));
    record.SetText("Ipv4/Gateway", FieldText(bytes + kGatewayAt, kGatewayField));
    record.SetText("Ipv4/DNS1", nk::kLoginRequiredText);
    record.SetText("Protocol", PROTOCOL_TKR61VV());
    record.SetText("Category", "IPCAM");
    record.SetText("Property", PROTOCOL_TKR61VV());
    // Each valid reply gives one record. Repeated searches produce repeated records; nothing here
    // removes duplicates.
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

TKR61VVDiscoverProtocol::TKR61VVDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results),
      requests_(adapter.ipv4, [this](const std::string& address, std::uint16_t port,
                                     const std::string& bytes) { endpoint_.Socket()->SendTo(address, port, bytes); }),
      endpoint_(kTKR61VVLocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

// When the endpoint failed to open, no probe is built and -1 is returned.
int TKR61VVDiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

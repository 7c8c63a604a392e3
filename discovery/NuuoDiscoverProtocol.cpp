/*
 * Broadcasts one fixed SOAP text on the device port and turns each XML reply into a DeviceInfo
 * record posted to the result channel. NuuoDiscoverProtocol ties the parts together. Search sends
 * only while the endpoint is open, and NuuoDiscoverSocket hands the probe to a sender that writes
 * through the endpoint's socket. Every datagram the endpoint receives goes to
 * NuuoParserThread::ParseReply. The address, mask, gateway, DNS servers, name and web port all
 * come from elements of the reply.
 */
#include "discovery/NuuoDiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

using namespace nk;

namespace {

// The devices expect this text byte for byte, including the namespace
// declarations that run into the element name and each other.
const char kProbe[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope"
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
    "<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><serverDiscovery><serverType>63</serverType>"
    "<auxiliaryCode></auxiliaryCode></serverDiscovery></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Reads the text of the element `name` from the parsed reply and cuts it as DiscoveredText does.
// The status GetText returns is not checked.
std::string Text(const XmlElement& tree, const char* name)
{
    std::string value;
    tree.GetText(name, value);
    return DiscoveredText(value);
}

}  // namespace

// ---------------------------------------------------------------------------

NuuoDiscoverSocket::NuuoDiscoverSocket(Sender send) : send_(std::move(send)) {}

int NuuoDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    // The length leaves out the array's terminating zero, so the datagram holds exactly the text
    // above. `macFilter` is unused, and 0 is returned whatever the sender does.
    send_("255.255.255.255", kNuuoDevicePort, std::string(kProbe, sizeof kProbe - 1));
    return 0;
}

// ---------------------------------------------------------------------------

NuuoParserThread::NuuoParserThread(ResultChannel* results) : results_(results) {}

void NuuoParserThread::ParseReply(int /*error*/, const std::string& /*sender*/, const char* data, int length)
{
    if (!data || length <= 0)
        return;
    // Read as zero-terminated text, as it arrived.
    const std::string whole(data, static_cast<std::size_t>(length));
    // Everything after the first zero byte is dropped. With no zero byte, find gives npos and
    // substr keeps the whole datagram.
    const std::string text = whole.substr(0, whole.find('\0'));
    if (text.find('<') == std::string::npos)
        return;  // no element at all: nothing that describes a device
    XmlElement reply;
    if (reply.Parse(text) != 0)
        return;
    // Blanks alone are no MAC either: the record reads its texts back trimmed.
    const std::string mac(XmlTrimSpace(Text(reply, "macAddress")));
    if (mac.empty())
        return;  // no identity: it would collide with every other such reply

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.1"));
    // Only the exact text "true" marks DHCP; "false" or "TRUE" give "Static IP".
    record.SetText("IpType", Text(reply, "dhcp") == "true" ? "DHCP" : "Static IP");
    record.SetText("Ipv4/Addr", Text(reply, "ipAddress"));
    record.SetText("Ipv4/Mask", Text(reply, "netMask"));
    record.SetText("Ipv4/Gateway", Text(reply, "gateway"));
    record.SetText("Ipv4/DNS1", Text(reply, "primaryDNS"));
    record.SetText("Ipv4/DNS2", Text(reply, "secondaryDNS"));
    record.SetText("DeviceName", Text(reply, "serverName"));
    record.SetText("HttpPort", Text(reply, "port"));
    // Only the MAC is trimmed and normalized; the other fields keep the text as DiscoveredText cut
    // it.
    record.SetText("MacAddr", NormalizeMac(mac));
    record.SetText("Protocol", PROTOCOL_NUUO());
    record.SetText("Category", "NVR");
    record.SetText("Property", PROTOCOL_NUUO());
    // The record goes out as XML text with tag -1 under the device-found message.
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

NuuoDiscoverProtocol::NuuoDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results), requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // requests_ is built before endpoint_, but this lambda reaches endpoint_ only when a
          // probe is sent, and Search sends only once the endpoint reports open.
          endpoint_.Socket()->SendTo(address, port, bytes);
      }),
      endpoint_(kNuuoLocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

int NuuoDiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

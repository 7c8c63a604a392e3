/*
 * Builds two WS-Discovery Probe texts, multicasts them to the ONVIF group, and reads each reply by
 * plain text search instead of an XML parse. ONVIFDiscoverProtocol sends through the endpoint's
 * socket only while it is open. Every received datagram goes to ONVIFParserThread::ParseReply.
 * That method takes the web port from XAddrs, the model and name from Scopes, the address from the
 * sender and the MAC from an ARP table. The ARP source can be passed in; without one, the
 * machine's table is read.
 */
#include "discovery/ONVIFDiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "discovery/NetAdapter.h"
#include "discovery/ProtocolNames.h"

using namespace nk;

namespace {

constexpr char kAddressing[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";

// One probe for the type `types`, whose prefix is declared as `ns`.
std::string Probe(const char* prefix, const char* ns, const char* messageId, const char* types)
{
    std::string p = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    p += std::string("<Envelope xmlns:") + prefix + "=\"" + ns +
         "\" xmlns=\"http://www.w3.org/2003/05/soap-envelope\">";
    p += "<Header>";
    p += std::string("<wsa:MessageID xmlns:wsa=\"") + kAddressing + "\">" + messageId + "</wsa:MessageID>";
    p += std::string("<wsa:To xmlns:wsa=\"") + kAddressing + "\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>";
    p += std::string("<wsa:Action xmlns:wsa=\"") + kAddressing +
         "\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>";
    p += "</Header>";
    p += "<Body><Probe xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">";
    p += std::string("<Types>") + types + "</Types><Scopes /></Probe></Body></Envelope>";
    return p;
}

const std::string& DeviceProbe()
{
    // Built once on first use and kept from then on; since C++11 the static's initialization is
    // thread-safe.
    static const std::string probe = Probe("tds", "http://www.onvif.org/ver10/device/wsdl",
                                           "uuid:64967e92-93cc-4ce3-9d12-c7f81dc330b8", "tds:Device");
    return probe;
}

const std::string& TransmitterProbe()
{
    static const std::string probe = Probe("dn", "http://www.onvif.org/ver10/network/wsdl",
                                           "uuid:8a7ab8d8-3e70-48e8-bf59-693ca333f6d4", "dn:NetworkVideoTransmitter");
    return probe;
}

// The content of the element whose name holds `name`, found by text: from
// one character after its first occurrence (the start tag's ">") to the "<"
// before its next one (the end tag). Empty when either is missing.
std::string ElementText(const std::string& text, const std::string& name)
{
    const std::size_t first = text.find(name);
    if (first == std::string::npos)
        return "";
    // Skips the name plus one character, which is the start tag's ">" only when it follows the
    // name directly. Example: in "<d:Scopes>a b</d:Scopes>" the name starts at 3 and start is 10.
    // The second occurrence is at 17 and the "<" before it at 13, so the result is "a b".
    const std::size_t start = first + name.size() + 1;
    if (start > text.size())
        return "";
    const std::size_t second = text.find(name, start);
    if (second == std::string::npos)
        return "";
    const std::size_t end = text.rfind('<', second);
    if (end == std::string::npos || end < start)
        return "";
    return text.substr(start, end - start);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

namespace nk {

std::string ONVIFPort(const std::string& xaddrs)
{
    const std::size_t scheme = xaddrs.find("://");
    // The port colon is searched only after "://", so the scheme's own colon is never taken.
    const std::size_t colon = scheme == std::string::npos ? scheme : xaddrs.find(':', scheme + 3);
    const std::size_t path = xaddrs.find("/onvif");
    if (scheme == std::string::npos || colon == std::string::npos || path == std::string::npos || colon > path)
        return "80";
    return DiscoveredText(xaddrs.substr(colon + 1, path - colon - 1));
}

std::string ONVIFScopeValue(const std::string& scopes, const std::string& marker)
{
    std::size_t at = 0;
    while (at < scopes.size()) {
        // Items are separated by runs of spaces, tabs, CR or LF, and leading blanks are skipped
        // before each item.
        while (at < scopes.size() && IsBlank(scopes[at]))
            ++at;
        std::size_t end = at;
        while (end < scopes.size() && !IsBlank(scopes[end]))
            ++end;
        const std::string item = scopes.substr(at, end - at);
        const std::size_t found = item.find(marker);
        // The first item containing `marker` anywhere wins, and its value is everything after the
        // marker. Example: "a/name/Cam1 a/hardware/M2" with "hardware/" skips the first item and
        // returns "M2". Trailing blanks leave an empty last item, which is passed over.
        if (!item.empty() && found != std::string::npos)
            return DiscoveredText(item.substr(found + marker.size()));
        at = end;
    }
    return "";
}

}  // namespace nk

// ---------------------------------------------------------------------------

ONVIFDiscoverSocket::ONVIFDiscoverSocket(Sender send) : send_(std::move(send)) {}

int ONVIFDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    // Both probes go to the same group and port. `macFilter` is unused, and 0 is returned whatever
    // the sender does.
    send_(kONVIFGroup, kONVIFPort, DeviceProbe());
    send_(kONVIFGroup, kONVIFPort, TransmitterProbe());
    return 0;
}

// ---------------------------------------------------------------------------

ONVIFParserThread::ONVIFParserThread(ResultChannel* results, ArpSource arp) : results_(results), arp_(std::move(arp))
{
    // An empty source is replaced by a reader of the machine's ARP table, so ParseReply can always
    // call arp_.
    if (!arp_)
        arp_ = [](std::map<std::string, std::string>& table) { return ReadArpTable(table); };
}

void ONVIFParserThread::ParseReply(int /*error*/, const std::string& sender, const char* data, int length)
{
    if (!data || length <= 0)
        return;
    const std::string text(data, static_cast<std::size_t>(length));
    // The test is on the raw text, so it passes wherever the word appears in the datagram.
    if (text.find("NetworkVideoTransmitter") == std::string::npos)
        return;
    const std::string scopes = ElementText(text, "Scopes");
    const std::string xaddrs = ElementText(text, "XAddrs");

    std::map<std::string, std::string> arp;
    arp_(arp);  // unread: no row, so the MAC becomes "0"
    // The key is the sender's address text exactly as the endpoint gives it.
    const auto row = arp.find(sender);

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.5"));
    record.SetText("Ipv4/Addr", sender);
    record.SetText("HttpPort", ONVIFPort(xaddrs));
    record.SetText("ModelName", ONVIFScopeValue(scopes, "hardware/"));
    record.SetText("DeviceName", ONVIFScopeValue(scopes, "name/"));
    record.SetText("Protocol", PROTOCOL_ONVIF());
    record.SetText("Property", PROTOCOL_ONVIF());
    record.SetText("MacAddr", NormalizeMac(row == arp.end() ? "" : row->second));
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

ONVIFDiscoverProtocol::ONVIFDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter,
                                             ONVIFParserThread::ArpSource arp)
    : parser_(results, std::move(arp)),
      requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // requests_ is built before endpoint_, but this lambda reaches endpoint_ only when a
          // probe is sent, and Search sends only once the endpoint reports open.
          endpoint_.Socket()->SendTo(address, port, bytes);
      }),
      endpoint_(
          kONVIFPort, adapter.ipv4, adapter.ifName,
          [this](int error, const std::string& sender, const char* data, int length) {
              parser_.ParseReply(error, sender, data, length);
          },
          false)
{
}

int ONVIFDiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

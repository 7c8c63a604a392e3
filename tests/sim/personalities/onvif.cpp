// onvif: an ONVIF network video transmitter's WS-Discovery (port 3702, group
// 239.255.255.250 in udp_groups).
//
// It answers only the two exact Probe messages (types "tds:Device" or
// "dn:NetworkVideoTransmitter", one line, no terminating zero) with a
// ProbeMatches message in the reply mode (unicast: to the probe's source),
// one per probe received.
//
// Options: xaddrs (default "http://<address>/onvif/device_service"), scopes
// (default: type, "hardware/<model>" and "name/<name>" scopes), model
// (default "IPC-22"), name (default the device's name), no_nvt (Types names
// only "tds:Device" and no other text names a network video transmitter).
//
// Its device service answers only POST /onvif/device_service, without
// authentication, and picks the operation by the request element in the
// body (any prefix or none): GetDeviceInformation, GetNetworkProtocols,
// GetNetworkInterfaces; any other body gets a 400 SOAP fault. Replies use the
// prefixes "tds:" and "tt:" literally.
// Options: firmware (default "V5.4.0"), http_port (default "8080"),
// rtsp_port (default "554"), rtsp_first (RTSP listed before HTTP), dhcp (the
// text of the interface's DHCP element, default "false"), dhcp_empty (that
// element empty), tds_prefix and
// tt_prefix (other prefixes for those namespaces; "none": a default
// namespace and no prefix), status (the HTTP status of every device-service
// reply, e.g. "500": the same document inside an error page).
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

#include <cctype>
#include <string>

namespace {

const std::string kAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";

std::string Probe(const std::string& prefix, const std::string& ns, const std::string& id, const std::string& types)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Envelope xmlns:" + prefix + "=\"" + ns +
           "\" xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Header><wsa:MessageID xmlns:wsa=\"" + kAddressing +
           "\">" + id + "</wsa:MessageID><wsa:To xmlns:wsa=\"" + kAddressing +
           "\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To><wsa:Action xmlns:wsa=\"" + kAddressing +
           "\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></Header><Body><Probe "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><Types>" +
           types + "</Types><Scopes /></Probe></Body></Envelope>";
}

bool IsProbe(const std::string& b)
{
    static const std::string device = Probe("tds", "http://www.onvif.org/ver10/device/wsdl",
                                            "uuid:64967e92-93cc-4ce3-9d12-c7f81dc330b8", "tds:Device");
    static const std::string transmitter = Probe("dn", "http://www.onvif.org/ver10/network/wsdl",
                                                 "uuid:8a7ab8d8-3e70-48e8-bf59-693ca333f6d4",
                                                 "dn:NetworkVideoTransmitter");
    return b == device || b == transmitter;
}

// The operation a device-service body asks for: the local name of the
// request element, or "".
std::string Operation(const std::string& body)
{
    const auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    };
    for (std::size_t lt = body.find('<'); lt != std::string::npos; lt = body.find('<', lt + 1)) {
        std::size_t at = lt + 1;
        // An optional prefix: a name and a colon.
        std::size_t end = at;
        while (end < body.size() && nameChar(body[end]))
            ++end;
        if (end > at && end < body.size() && body[end] == ':' &&
            (std::isalpha(static_cast<unsigned char>(body[at])) || body[at] == '_'))
            at = end + 1;
        for (const char* name : {"GetDeviceInformation", "GetNetworkProtocols", "GetNetworkInterfaces"}) {
            const std::size_t n = std::char_traits<char>::length(name);
            if (body.compare(at, n, name) != 0 || at + n >= body.size())
                continue;
            const char next = body[at + n];
            if (std::isspace(static_cast<unsigned char>(next)) || next == '/' || next == '>')
                return name;
        }
    }
    return "";
}

class Onvif : public nksim::Personality {
public:
    bool NeedsAuth(const nksim::HttpRequest& r) override { return r.target != "/onvif/device_service"; }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (r.method != "POST" || r.target != "/onvif/device_service")
            return false;
        const std::string tdsPrefix = d.Option("tds_prefix", "tds");
        const std::string ttPrefix = d.Option("tt_prefix", "tt");
        const std::string tds = tdsPrefix == "none" ? "" : tdsPrefix + ":";
        const std::string tt = ttPrefix == "none" ? "" : ttPrefix + ":";
        auto el = [](const std::string& name, const std::string& text) {
            return "<" + name + ">" + text + "</" + name + ">";
        };
        const std::string op = Operation(r.body);
        std::string content;
        if (op == "GetDeviceInformation") {
            content = el(tds + "GetDeviceInformationResponse",
                         el(tds + "Manufacturer", "Sim") + el(tds + "Model", d.Option("model", "IPC-22")) +
                             el(tds + "FirmwareVersion", d.Option("firmware", "V5.4.0")) +
                             el(tds + "SerialNumber", d.config().name) + el(tds + "HardwareId", "1.0"));
        } else if (op == "GetNetworkProtocols") {
            auto protocol = [&](const std::string& name, const std::string& port) {
                return el(tds + "NetworkProtocols",
                          el(tt + "Name", name) + el(tt + "Enabled", "true") + el(tt + "Port", port));
            };
            const std::string http = protocol("HTTP", d.Option("http_port", "8080"));
            const std::string rtsp = protocol("RTSP", d.Option("rtsp_port", "554"));
            content = el(tds + "GetNetworkProtocolsResponse",
                         d.Option("rtsp_first").empty() ? http + rtsp : rtsp + http);
        } else if (op == "GetNetworkInterfaces") {
            const auto& c = d.config();
            content = el(
                tds + "GetNetworkInterfacesResponse",
                "<" + tds + "NetworkInterfaces token=\"eth0\">" + el(tt + "Enabled", "true") +
                    el(tt + "Info", el(tt + "Name", "eth0") + el(tt + "HwAddress", c.mac) + el(tt + "MTU", "1500")) +
                    el(tt + "IPv4",
                       el(tt + "Enabled", "true") +
                           el(tt + "Config",
                              el(tt + "Manual", el(tt + "Address", c.addresses[0]) + el(tt + "PrefixLength", "24")) +
                                  el(tt + "DHCP", d.Option("dhcp_empty").empty() ? d.Option("dhcp", "false") : ""))) +
                    "</" + tds + "NetworkInterfaces>");
        }
        auto ns = [](const std::string& prefix, const std::string& uri) {
            return prefix == "none" ? " xmlns=\"" + uri + "\"" : " xmlns:" + prefix + "=\"" + uri + "\"";
        };
        out->status = op.empty() ? 400 : std::stoi(d.Option("status", "200"));
        if (op.empty())
            content =
                "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">Action not supported"
                "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>";
        out->headers.push_back({"Content-Type", "application/soap+xml; charset=utf-8"});
        out->body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"" +
            ns(tdsPrefix, "http://www.onvif.org/ver10/device/wsdl") +
            ns(ttPrefix, "http://www.onvif.org/ver10/schema") + "><SOAP-ENV:Body>" + content +
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
        return true;
    }

    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        if (!IsProbe(g.bytes))
            return;
        const auto& c = d.config();
        const bool nvt = d.Option("no_nvt").empty();
        const std::string scopes = d.Option(
            "scopes", "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/" +
                          d.Option("model", "IPC-22") + " onvif://www.onvif.org/name/" + d.Option("name", c.name));
        const std::string xaddrs = d.Option("xaddrs", "http://" + c.addresses[0] + "/onvif/device_service");
        const std::string reply =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:wsa=\"" +
            kAddressing +
            "\" xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
            "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"" +
            (nvt ? " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"" : "") +
            "><SOAP-ENV:Header><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
            "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
            "</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference><wsa:Address>"
            "urn:uuid:" +
            c.name + "</wsa:Address></wsa:EndpointReference><d:Types>" +
            (nvt ? "dn:NetworkVideoTransmitter tds:Device" : "tds:Device") + "</d:Types><d:Scopes>" + scopes +
            "</d:Scopes><d:XAddrs>" + xaddrs +
            "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body>"
            "</SOAP-ENV:Envelope>";
        d.ReplyUdp(g, reply);
    }
};

}  // namespace

NKSIM_PERSONALITY("onvif", Onvif)

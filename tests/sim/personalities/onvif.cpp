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
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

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

class Onvif : public nksim::Personality {
public:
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

// nuuo: a Nuuo recorder's discovery (port 5566).
//
// A datagram containing "serverDiscovery" gets, in the reply mode, a SOAP
// envelope with a body and a "serverDiscoveryResponse" element holding the
// nine fields: dhcp, ipAddress, macAddress (lower case), port, netMask,
// primaryDNS, secondaryDNS, gateway, serverName.
//
// Options: dhcp (its text, default "false"; "TRUE" for the upper-case form),
// port, name, mask, gateway, dns1, dns2, mac (the MAC text as sent). Faults:
// not_xml (an element left open), no_mac (no macAddress element).
#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

#include <string>

namespace {

std::string Element(const std::string& name, const std::string& text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return "<" + name + ">" + escaped + "</" + name + ">";
}

class Nuuo : public nksim::Personality {
public:
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        if (g.bytes.find("serverDiscovery") == std::string::npos)
            return;
        const auto& c = d.config();
        std::string fields = Element("serverType", "63") + Element("dhcp", d.Option("dhcp", "false")) +
                             Element("ipAddress", c.addresses[0]);
        if (d.Option("no_mac").empty())
            fields += Element("macAddress", d.Option("mac", nksim::Lower(c.mac)));
        fields += Element("port", d.Option("port", "80")) + Element("netMask", d.Option("mask", "255.255.255.0")) +
                  Element("primaryDNS", d.Option("dns1", "8.8.8.8")) +
                  Element("secondaryDNS", d.Option("dns2", "8.8.4.4")) +
                  Element("gateway", d.Option("gateway", "0.0.0.0")) +
                  Element("serverName", d.Option("name", "NVR " + c.name));
        if (!d.Option("not_xml").empty())
            fields += "<serverId>";
        d.ReplyUdp(g,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                   "<SOAP-ENV:Body><serverDiscoveryResponse>" +
                       fields + "</serverDiscoveryResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    }
};

}  // namespace

NKSIM_PERSONALITY("nuuo", Nuuo)

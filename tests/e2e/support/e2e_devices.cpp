/*
 * Turns each placement of a scenario into a simulated device spec. A fixed table gives each family
 * its simulator personality, discovery port, web port and default options, and the placement's own
 * options override those defaults. Spec then sets the UDP ports, multicast group, reply mode,
 * account and the web pages that family's login reads. Place adds one spec per placement to the
 * lab, and Up turns reverse-path filtering off before it brings the lab up.
 */
#include "tests/e2e/support/e2e_devices.h"

#include "tests/GUI/support/sim_page.h"

namespace nktest::e2e {

namespace {

// The multicast group that Spec gives to Onvif placements and to no other kind.
const char kOnvifGroup[] = "239.255.255.250";

// One family's simulator defaults: port is its UDP discovery port, and options are personality
// options that a placement may override key by key.
struct FamilySetup {
    Kind kind;
    const char* personality;
    int port;
    int http_port;  // 0: no web side
    std::map<std::string, std::string> options;
};

const FamilySetup& SetupOf(Kind kind)
{
    // Built once on the first call and searched in order.
    static const FamilySetup kSetups[] = {
        {Kind::ZtCamera, "ztbin", 31501, 0, {{"form", "binary"}, {"flags", "3"}}},
        {Kind::ZtRecorder, "ztweb", 31501, 80, {{"form", "binary"}, {"flags", "0"}, {"web", "dvr-p2"}}},
        {Kind::ZtXml, "ztweb", 31501, 80, {{"form", "xml"}}},
        {Kind::Nuuo, "nuuo", 5566, 0, {}},
        {Kind::Afreey, "afreey", 49160, 80, {}},
        {Kind::DynaColor, "dynacolor", 6666, 80, {}},
        {Kind::Tkr61vv, "tkr61vv", 5050, 80, {}},
        {Kind::ValueIP, "valueip", 10000, 80, {}},
        {Kind::RaySharp, "raysharp", 9333, 0, {}},
        {Kind::Onvif, "onvif", 3702, 80, {}},
        {Kind::Echo, "echo", 0, 0, {}},
    };
    for (const FamilySetup& setup : kSetups) {
        if (setup.kind == kind)
            return setup;
    }
    // A kind missing from the table falls back to the first entry, the ZtCamera setup, so the
    // lookup never fails.
    return kSetups[0];
}

// Reads only the placement's own options, not the family defaults merged in Spec, and returns
// fallback when the key is absent.
std::string OptionOr(const Placement& placement, const std::string& key, const std::string& fallback)
{
    const auto found = placement.options.find(key);
    return found == placement.options.end() ? fallback : found->second;
}

// The pages the families without a web side of their own in the simulator
// answer at login.
std::vector<nksim::Script> FamilyPages(const Placement& placement)
{
    // Each page answers one query of the login; for example, an Afreey placed with option model
    // "X1" answers ModelNum=X1, while its title and dns1 keep their defaults.
    if (placement.kind == Kind::Afreey) {
        return {
            Page("GET", "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar",
                 "TitleBar=" + OptionOr(placement, "title", "Afreey Cam") + "\r\n"),
            Page("GET", "/cgi-bin/config_network.cgi?Act=3&IPType&Netmask&Gateway&DNS1&DNS2",
                 "IPType=1\r\nNetmask=255.255.255.0\r\nGateway=0.0.0.0\r\nDNS1=" +
                     OptionOr(placement, "dns1", "8.8.8.8") + "\r\nDNS2=8.8.4.4\r\n"),
            Page("GET", "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum",
                 "ModelNum=" + OptionOr(placement, "model", "AF-100") + "\r\n"),
        };
    }
    // A single parameter list covering every group the login asks for; only the firmware version
    // can be set by an option.
    if (placement.kind == Kind::DynaColor) {
        return {Page("GET",
                     "/cgi-bin/admin/param.cgi?action=list&group=Network.BootProto&group=Network.DNSServer2"
                     "&group=Network.eth0.IPv6&group=Properties.Firmware.Version",
                     "Network.BootProto=none\r\nNetwork.DNSServer2=8.8.4.4\r\nNetwork.eth0.IPv6.IPAddresses=\r\n"
                     "Properties.Firmware.Version=" +
                         OptionOr(placement, "firmware", "1.2.3") + "\r\n")};
    }
    // Every other family gets no extra pages here.
    return {};
}

}  // namespace

// Forwards to SimPage unchanged, with the same default content type.
nksim::Script Page(const std::string& method, const std::string& target, const std::string& body,
                   const std::string& type)
{
    return SimPage(method, target, body, type);
}

// Comes from the family table, so Echo reports 0; Echo listens on the other families' ports
// instead.
int DiscoveryPort(Kind kind) { return SetupOf(kind).port; }

netlab::DeviceSpec Spec(const Placement& placement)
{
    const FamilySetup& setup = SetupOf(placement.kind);
    netlab::DeviceSpec device(placement.name, placement.lan, placement.cidr);
    device.mac = placement.mac;
    device.sim.personality = setup.personality;
    device.sim.http_port = setup.http_port;
    device.sim.options = setup.options;
    // The placement's options are written after the family defaults, so the placement's value wins
    // for a shared key: a ZtCamera placed with flags "0" gets flags 0 and still has form binary.
    for (const auto& [key, value] : placement.options)
        device.sim.options[key] = value;
    if (placement.kind == Kind::Echo) {
        // Not the WS-Discovery port: a probe names the network video
        // transmitters it looks for, and a reply that names one is taken as
        // one, so an echoed probe is a device there.
        for (Kind family :
             {Kind::ZtCamera, Kind::Nuuo, Kind::Afreey, Kind::DynaColor, Kind::Tkr61vv, Kind::ValueIP, Kind::RaySharp})
            device.sim.udp_ports.push_back(DiscoveryPort(family));
    } else {
        // Every other family listens only on its own discovery port.
        device.sim.udp_ports = {setup.port};
    }
    if (placement.kind == Kind::Onvif)
        device.sim.udp_groups = {kOnvifGroup};
    // WS-Discovery matches always come by unicast; the echo answers only the
    // sender (its broadcast would repeat the neighbours' replies).
    const bool unicastOnly = placement.kind == Kind::Onvif || placement.kind == Kind::Echo;
    // Any other kind uses the placement's reply mode, which is Unicast unless the placement
    // chooses otherwise.
    device.sim.udp_reply.kind = unicastOnly ? Reply::Unicast : placement.reply;
    device.sim.user = placement.user;
    device.sim.password = placement.password;
    // An empty password means the simulator asks for no account; any other password means Basic
    // authentication with user and password.
    device.sim.auth = placement.password.empty() ? nksim::AuthMode::None : nksim::AuthMode::Basic;
    device.sim.scripts = placement.scripts;
    // The family pages are appended after the placement's own scripts.
    for (const nksim::Script& page : FamilyPages(placement))
        device.sim.scripts.push_back(page);
    return device;
}

void Place(netlab::Lab& lab, const std::vector<Placement>& placements)
{
    // One device per placement, added in table order.
    for (const Placement& placement : placements)
        lab.AddDevice(Spec(placement));
}

bool Up(netlab::Lab& lab, std::string* error)
{
    // Filtering is set to 0 before Up runs; the result and the error text are Up's alone.
    lab.SetRpFilter(0);
    return lab.Up(error);
}

}  // namespace nktest::e2e

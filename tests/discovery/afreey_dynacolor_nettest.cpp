// Afreey and DynaColor cameras end to end: one protocol object per lab
// adapter with cameras on two LANs in both reply modes, each adapter getting
// exactly its own LAN's cameras; replies a camera gets wrong; and
// DynaColor's set-network request going out through the broadcast manager.
#include "core/xml/XmlElement.h"
#include "discovery/AfreeyDiscoverProtocol.h"
#include "discovery/BroadcastMgr.h"
#include "discovery/DynaColorDiscoverProtocol.h"
#include "tests/discovery/discovery_lab.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using nk::DiscoverProtocolFactory;

namespace {

// Registers the global environment during static initialisation; the pointer is kept only so the
// call runs.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Reply = nksim::UdpReplyMode::Kind;
using nktest::Field;
using nktest::Make;
using nktest::Upper;

// The explicit length keeps the embedded NULs, and the appended '\0' makes the trailing NUL part
// of the second probe. Cameras must get these bytes exactly.
const std::string kAfreeyProbe("\x00\xF6\xD9\xA4\x00\x00\x00\x01", 8);
const std::string kDynaColorSearch = std::string("u4aRnryQk5CN08/P08DAwMA=") + '\0';

// One camera family: the simulator personality, the camera's port and the local port probes must
// come from, the protocol factory, and the Protocol text its records carry.
struct Family {
    const char* personality;
    int devicePort;
    int localPort;
    DiscoverProtocolFactory create;
    const char* protocol;
    std::string probe;  // exactly what every camera must get from its adapter
};

// The second family's cameras listen on 6666 but must get probes from local port 6667, while the
// first family uses 49160 for both.
const Family kAfreey{"afreey", 49160, 49160, Make<AfreeyDiscoverProtocol>(), "Afreey", kAfreeyProbe};
const Family kDynaColor{"dynacolor", 6666, 6667, Make<DynaColorDiscoverProtocol>(), "DynaColor", kDynaColorSearch};

netlab::DeviceSpec Camera(const Family& f, const std::string& name, int lan, const std::string& cidr, Reply reply,
                          const std::map<std::string, std::string>& options = {})
{
    // HTTP is off with port 0, and the camera listens only on its family's UDP port in the given
    // reply mode.
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.personality = f.personality;
    d.sim.http_port = 0;
    d.sim.udp_ports = {f.devicePort};
    d.sim.udp_reply.kind = reply;
    d.sim.options = options;
    return d;
}

// The probes a camera got (other cameras' broadcast replies on a shared
// port are left out).
std::vector<netlab::LogEntry> Probes(netlab::Lab& lab, const std::string& camera, const std::string& probe)
{
    std::vector<netlab::LogEntry> out;
    // Compares whole bodies, so only datagrams equal to the probe count.
    for (const auto& e : nktest::Datagrams(lab, camera))
        if (e.body == probe)
            out.push_back(e);
    return out;
}

// Two LANs, on each a unicast and a broadcast camera; one protocol object
// per adapter.
void SearchTwoLans(const Family& f)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    std::vector<std::vector<std::string>> cameras(2);
    std::vector<std::string> all;
    for (int lan = 0; lan < 2; ++lan) {
        const std::string net = "10." + std::to_string(lan + 1) + ".0.";
        // On each LAN the unicast camera gets host 11 and the broadcast camera host 12, named
        // uni0, bcast0, uni1 and bcast1.
        for (const auto& [tag, reply] : {std::make_pair("uni", Reply::Unicast), {"bcast", Reply::Broadcast}}) {
            const std::string name = tag + std::to_string(lan);
            lab.AddDevice(Camera(f, name, lan, net + (reply == Reply::Unicast ? "11/24" : "12/24"), reply));
            cameras[std::size_t(lan)].push_back(name);
            all.push_back(name);
        }
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    // The rest of the test runs inside the app namespace, which is checked to be the lab's.
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    // {2, 2} gives one entry per adapter, for the two cameras on each LAN.
    const auto records = nktest::SearchPerAdapter(lab, f.create, {2, 2}, all);
    ASSERT_EQ(records.size(), 2u);
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        auto byMac = nktest::RecordsByMac(records[std::size_t(lan)]);
        std::set<std::string> want;
        for (const auto& c : cameras[std::size_t(lan)]) {
            SCOPED_TRACE(c);
            const std::string mac = Upper(lab.mac(c));
            want.insert(mac);
            // Each camera has exactly one record from its own adapter, carrying its lab address
            // and the family's protocol.
            ASSERT_EQ(byMac[mac].size(), 1u);
            EXPECT_EQ(Field(byMac[mac][0], "Ipv4/Addr"), lab.device_address(c));
            EXPECT_EQ(Field(byMac[mac][0], "Protocol"), f.protocol);
            const auto probes = Probes(lab, c, f.probe);
            // The probe reached each camera once, from its own adapter's address and the family's
            // local port, on the device port.
            ASSERT_EQ(probes.size(), 1u);
            EXPECT_EQ(probes[0].from, lab.adapter_address(lan) + ":" + std::to_string(f.localPort));
            EXPECT_EQ(probes[0].port, f.devicePort);
        }
        EXPECT_EQ(nktest::Macs(byMac), want);  // nothing of the other LAN, no record of a probe
    }
}

TEST(AfreeyDynaColorTwoLans, Afreey) { SearchTwoLans(kAfreey); }

TEST(AfreeyDynaColorTwoLans, DynaColor) { SearchTwoLans(kDynaColor); }

// One LAN, one unicast camera per option set; `want` empty: not reported.
struct Variant {
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> want;
};

void SearchVariants(const Family& f, const std::vector<Variant>& variants)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    std::vector<std::string> cameras;
    std::size_t reported = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        cameras.push_back("v" + std::to_string(i));
        // Cameras take hosts 11, 12 and so on, in the order of the variants.
        lab.AddDevice(Camera(f, cameras.back(), 0, "10.1.0." + std::to_string(11 + i) + "/24", Reply::Unicast,
                             variants[i].options));
        // Counts the variants that must be reported, which is how many records the one adapter
        // must give.
        reported += variants[i].want.empty() ? 0 : 1;
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    const auto records = nktest::SearchPerAdapter(lab, f.create, {reported}, cameras);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size(), reported);
    std::map<std::string, std::vector<std::string>> byMac;
    for (const auto& r : records[0])
        byMac[Field(r, "MacAddr")].push_back(r);
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(cameras[i]);
        const auto& list = byMac[Upper(lab.mac(cameras[i]))];
        if (variants[i].want.empty()) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        for (const auto& [key, value] : variants[i].want)
            EXPECT_EQ(Field(list[0], key.c_str()), value) << key;
    }
}

TEST(AfreeyDynaColorVariants, Afreey)
{
    // Size 283 must give no record and 284 must give one with its port and a model. A model option
    // shows in ModelName, with DeviceName reading "Login required".
    SearchVariants(kAfreey, {{{{"size", "283"}}, {}},
                             {{{"size", "284"}, {"port", "8080"}}, {{"HttpPort", "8080"}, {"ModelName", "AF-IPC200"}}},
                             {{{"model", "AF-Dome"}}, {{"ModelName", "AF-Dome"}, {"DeviceName", "Login required"}}}});
}

TEST(AfreeyDynaColorVariants, DynaColor)
{
    const std::string longName(300, 'n');  // the reply is well over 255 bytes
    // The camera with an empty mac option must appear in no record; the long name must come back
    // whole.
    SearchVariants(kDynaColor, {{{{"mac", ""}}, {}},
                                {{{"name", longName}}, {{"DeviceName", longName}}},
                                {{{"model", "DC-7110"}, {"port", "8080"}},
                                 {{"ModelName", "DC-7110"}, {"HttpPort", "8080"}, {"FwVer", "Login required"}}}});
}

// --- DynaColor set-network through the broadcast manager --------------------------

std::string SetField(const std::string& record, const char* path, const std::string& value)
{
    // Failures here are EXPECTs, so the test carries on and the record comes back in one-line
    // form.
    XmlElement e;
    EXPECT_EQ(e.Parse(record), 0);
    EXPECT_EQ(e.SetText(path, value), 0) << path;
    return e.ToString();
}

// A camera's decoded texts, one per datagram, in order.
std::vector<std::string> CameraLog(netlab::Lab& lab, const std::string& camera)
{
    std::vector<std::string> texts;
    std::ifstream in(lab.sim(camera).log_path() + ".dynacolor");
    for (std::string line; std::getline(in, line);) {
        std::string text;
        // Only the part before the first blank is the escaped datagram; a line that fails to
        // unescape is reported and still kept.
        EXPECT_TRUE(nksim::Unescape(line.substr(0, line.find(' ')), &text)) << line;
        texts.push_back(text);
    }
    return texts;
}

// The maker's device's request log, first word of each line.
std::vector<std::string> MakerCommands(netlab::Lab& lab, const std::string& device)
{
    std::vector<std::string> commands;
    std::ifstream in(lab.sim(device).log_path() + ".ztbin");
    for (std::string line; std::getline(in, line);)
        commands.push_back(line.substr(0, line.find(' ')));
    return commands;
}

TEST(DynaColorSetNetwork, ThroughTheManagerReaddressesOnlyTheNamedCamera)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddDevice(Camera(kDynaColor, "cam", 0, "10.1.0.11/24", Reply::Unicast));
    lab.AddDevice(Camera(kDynaColor, "other", 0, "10.1.0.12/24", Reply::Broadcast));
    // The third device listens on UDP 31501 and is expected to get the searches but no set-network
    // request.
    netlab::DeviceSpec maker("zt", 0, "10.1.0.13/24");
    maker.sim.personality = "ztbin";
    maker.sim.http_port = 0;
    maker.sim.udp_ports = {31501};
    maker.sim.options["form"] = "binary";
    lab.AddDevice(maker);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    nktest::Session session;

    auto found = nktest::ByMac(session.Search());
    const std::string mac = Upper(lab.mac("cam"));
    ASSERT_EQ(found[mac].size(), 1u);
    const std::string record = found[mac][0].text;
    // Changes four fields of the record the search returned, each step building on the result of
    // the one before.
    std::string changed = SetField(record, "Ipv4/Addr", "10.1.0.51");
    changed = SetField(changed, "DeviceName", "Dock Gate");
    changed = SetField(changed, "HttpPort", "8080");
    changed = SetField(changed, "IpType", "Static IP");
    // Log sizes are taken first, so the check below looks for exactly one new datagram on each
    // camera.
    const std::size_t before = CameraLog(lab, "cam").size();
    const std::size_t otherBefore = CameraLog(lab, "other").size();

    // No credentials: the camera asks for none. Nothing reports the outcome.
    EXPECT_TRUE(
        session.Run([&](CZTBroadcastMgr& m) { m.SetConfig(changed, "", "", nktest::kSearchWaitMs, "255.255.255.255"); })
            .empty());
    // The request is comma-separated, carrying the changed fields and the camera's MAC, and ends
    // in a NUL.
    const std::string sent = "DynaColor,03,DC-2120,DC-2120,Dock Gate,10.1.0.51,8080,255.255.255.0,0.0.0.0,8.8.8.8," +
                             mac + ",eth0,static" + std::string(1, '\0');
    for (const char* camera : {"cam", "other"}) {
        SCOPED_TRACE(camera);
        const auto log = CameraLog(lab, camera);
        ASSERT_EQ(log.size(), (std::string(camera) == "cam" ? before : otherBefore) + 1);
        EXPECT_EQ(log.back(), sent);
    }

    found = nktest::ByMac(session.Search());
    ASSERT_EQ(found[mac].size(), 1u);
    EXPECT_EQ(Field(found[mac][0].text, "Ipv4/Addr"), "10.1.0.51");
    EXPECT_EQ(Field(found[mac][0].text, "DeviceName"), "Dock Gate");
    EXPECT_EQ(Field(found[mac][0].text, "HttpPort"), "8080");
    const std::string otherMac = Upper(lab.mac("other"));
    ASSERT_EQ(found[otherMac].size(), 1u);
    EXPECT_EQ(Field(found[otherMac][0].text, "Ipv4/Addr"), "10.1.0.12");

    // Records the request cannot carry, or that name no single camera.
    const std::string refused[] = {
        SetField(record, "DeviceName", "Dock,Gate"),
        [&] {
            // A tab, as a character reference (the record's writer keeps none).
            std::string text = SetField(record, "Ipv4/Addr", "10.1.0.@52");
            return text.replace(text.find('@'), 1, "&#9;");
        }(),
        SetField(record, "MacAddr", "FF:FF:FF:FF:FF:FF"),
        SetField(record, "MacAddr", "00:00:00:00:00:00"),
        SetField(record, "MacAddr", "02:4E:4B"),
        [&] {
            XmlElement e;
            e.Parse(record);
            e.SetAttribute("DeviceInfo", "version", "1.2");
            return e.ToString();
        }(),
        [&] {
            std::string text = record;
            const std::size_t at = text.find("<HttpPort>");
            // 11 is the length of "</HttpPort>", so the erase takes the whole element, tags
            // included.
            return text.erase(at, text.find("</HttpPort>") + 11 - at);
        }(),
    };
    const std::size_t udpBefore = nktest::Datagrams(lab, "cam").size();
    const std::size_t logBefore = CameraLog(lab, "cam").size();
    EXPECT_TRUE(session
                    .Run([&](CZTBroadcastMgr& m) {
                        for (const auto& r : refused)
                            m.SetConfig(r, "", "", 200, "255.255.255.255");
                    })
                    .empty());
    // Neither the datagram count nor the decoded log may grow, so none of the refused records was
    // sent.
    EXPECT_EQ(nktest::Datagrams(lab, "cam").size(), udpBefore);
    EXPECT_EQ(CameraLog(lab, "cam").size(), logBefore);

    // The maker's device heard the searches and nothing else.
    for (const auto& command : MakerCommands(lab, "zt"))
        EXPECT_EQ(command, "search");
    // Two searches ran in this test, so exactly two search commands reached the device.
    EXPECT_EQ(MakerCommands(lab, "zt").size(), 2u);
}

}  // namespace

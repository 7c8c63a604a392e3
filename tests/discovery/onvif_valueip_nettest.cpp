// ONVIF and ValueIP discovery end to end: one protocol object per lab
// adapter with simulated devices on two LANs, each adapter getting exactly
// its own LAN's devices (ONVIF MAC addresses from the ARP table, ValueIP
// probes from a sender bound to the adapter); faulty devices; and the order
// of every family's probes when the manager searches four adapters.
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/ValueIPDiscoverProtocol.h"
#include "tests/discovery/discovery_lab.h"
#include "tests/netlab/netlab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nk::DiscoverProtocolFactory;
using nk::DiscoverProtocolTable;
using nk::ResultChannel;

namespace {

// Registered during static initialization so gtest runs the environment before any test; the
// returned pointer is kept only to force the call.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Reply = nksim::UdpReplyMode::Kind;
using nktest::Field;
using nktest::Make;
using nktest::PortHolder;
using nktest::Upper;

netlab::DeviceSpec OnvifDevice(const std::string& name, int lan, const std::string& cidr,
                               const std::map<std::string, std::string>& options = {})
{
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.personality = "onvif";
    d.sim.http_port = 0;
    d.sim.udp_ports = {3702};
    d.sim.udp_groups = {"239.255.255.250"};
    d.sim.udp_reply.kind = Reply::Unicast;
    d.sim.options = options;
    return d;
}

// A simulated ValueIP device on UDP 10000 with no multicast group; the caller chooses a unicast or
// broadcast reply.
netlab::DeviceSpec ValueIPDevice(const std::string& name, int lan, const std::string& cidr, Reply reply,
                                 const std::map<std::string, std::string>& options = {})
{
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.personality = "valueip";
    d.sim.http_port = 0;
    d.sim.udp_ports = {10000};
    d.sim.udp_reply.kind = reply;
    d.sim.options = options;
    return d;
}

// Four ONVIF devices, two per LAN. The model and name options set the ModelName ("M-" plus the
// device name) and DeviceName the records must show.
TEST(OnvifTwoLans, EachAdapterFindsItsOwnLansTransmittersWithTheirMacs)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    const std::vector<std::vector<std::string>> devices = {{"cam0", "nvr0"}, {"cam1", "nvr1"}};
    for (int lan = 0; lan < 2; ++lan)
        for (std::size_t k = 0; k < 2; ++k)
            lab.AddDevice(OnvifDevice(devices[lan][k], lan,
                                      "10." + std::to_string(lan + 1) + ".0." + std::to_string(11 + k) + "/24",
                                      {{"model", "M-" + devices[lan][k]}, {"name", devices[lan][k]}}));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    // {4, 4} expects four records per adapter: two devices times two probes.
    const auto records = nktest::SearchPerAdapter(lab, Make<ONVIFDiscoverProtocol>(), {4, 4},
                                                  {"cam0", "nvr0", "cam1", "nvr1"});
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        const auto byMac = nktest::RecordsByMac(records[std::size_t(lan)]);
        std::set<std::string> want;
        for (const auto& d : devices[std::size_t(lan)]) {
            SCOPED_TRACE(d);
            // Records carry the MAC upper-cased, so the lab's MAC is upper-cased before the
            // lookup.
            const std::string mac = Upper(lab.mac(d));  // from the ARP table: each its own
            want.insert(mac);
            const auto it = byMac.find(mac);
            ASSERT_NE(it, byMac.end());
            ASSERT_EQ(it->second.size(), 2u);  // one per probe
            for (const auto& r : it->second) {
                EXPECT_EQ(Field(r, "Ipv4/Addr"), lab.device_address(d));
                EXPECT_EQ(Field(r, "Protocol"), "ONVIF");
                EXPECT_EQ(Field(r, "ModelName"), "M-" + d);
                EXPECT_EQ(Field(r, "DeviceName"), d);
                EXPECT_EQ(Field(r, "HttpPort"), "80");
            }
            // Each device must log exactly two datagrams. Both come from the adapter's address at
            // port 3702, showing that the probe socket is bound to that adapter. Their sizes are
            // the 787 and 803 bytes of the device and transmitter probes.
            const auto datagrams = nktest::Datagrams(lab, d);
            ASSERT_EQ(datagrams.size(), 2u);
            for (const auto& g : datagrams)
                EXPECT_EQ(g.from, lab.adapter_address(lan) + ":3702");
            EXPECT_EQ(datagrams[0].body.size(), 787u);  // the device-service probe first
            EXPECT_EQ(datagrams[1].body.size(), 803u);
        }
        // Equal sets mean no record came from a device of the other LAN.
        EXPECT_EQ(nktest::Macs(byMac), want);  // nothing of the other LAN
    }
}

TEST(ValueIPTwoLans, ProbesLeaveFromEachAdapterDespiteTheDefaultRoute)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    lab.SetDefaultRoute(0);  // a sender without an address would leave through eth0 only
    const std::vector<std::vector<std::string>> devices = {{"uni0", "bcast0"}, {"uni1", "bcast1"}};
    for (int lan = 0; lan < 2; ++lan) {
        const std::string net = "10." + std::to_string(lan + 1) + ".0.";
        lab.AddDevice(ValueIPDevice(devices[lan][0], lan, net + "11/24", Reply::Unicast));
        lab.AddDevice(ValueIPDevice(devices[lan][1], lan, net + "12/24", Reply::Broadcast,
                                    {{"form", "attribute"}, {"port", "8080"}}));
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    // Each device answers each of the four probes.
    const auto records = nktest::SearchPerAdapter(lab, Make<ValueIPDiscoverProtocol>(), {8, 8},
                                                  {"uni0", "bcast0", "uni1", "bcast1"});
    // {8, 8} expects eight records per adapter: two devices times four probes. One device per LAN
    // replies by broadcast in attribute form with port 8080.
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        const auto byMac = nktest::RecordsByMac(records[std::size_t(lan)]);
        std::set<std::string> want;
        for (const auto& d : devices[std::size_t(lan)]) {
            SCOPED_TRACE(d);
            const std::string mac = Upper(lab.mac(d));
            want.insert(mac);
            const auto it = byMac.find(mac);
            ASSERT_NE(it, byMac.end());
            EXPECT_EQ(it->second.size(), 4u);
            for (const auto& r : it->second) {
                EXPECT_EQ(Field(r, "Ipv4/Addr"), lab.device_address(d));
                EXPECT_EQ(Field(r, "Protocol"), "ValueIP");
                // rfind with position 0 is a prefix test: "uni" devices keep the default port 80,
                // and the broadcast devices report the 8080 set in their options.
                EXPECT_EQ(Field(r, "HttpPort"), d.rfind("uni", 0) == 0 ? "80" : "8080");
                EXPECT_EQ(Field(r, "ModelName"), "VC-200");
            }
            // On the wire: from the adapter's address, not the listening port.
            const auto datagrams = nktest::Datagrams(lab, d);
            ASSERT_EQ(datagrams.size(), 4u);
            for (std::size_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                const std::string& from = datagrams[i].from;
                EXPECT_EQ(from.substr(0, from.find(':')), lab.adapter_address(lan));
                // The source port must differ from 20000, the port the Personalities test uses as
                // the ValueIP listening port.
                EXPECT_NE(from.substr(from.find(':') + 1), "20000");
                // The sizes alternate: datagrams 0 and 2 are 1296 bytes and datagrams 1 and 3 are
                // 2064 bytes, all to port 10000.
                EXPECT_EQ(datagrams[i].body.size(), i % 2 ? 2064u : 1296u);
                EXPECT_EQ(datagrams[i].port, 10000);
            }
        }
        EXPECT_EQ(nktest::Macs(byMac), want);  // nothing of the other LAN
    }
}

// How promptly the destruction ends a pause is the rounds' own test
// (valueip_protocol_test); here the real sockets send nothing more.
TEST(ValueIPRounds, ProtocolDestroyedMidRoundSendsNothingMore)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddDevice(ValueIPDevice("cam", 0, "10.1.0.11/24", Reply::Unicast));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    ResultChannel results{nullptr, 0};
    // Held in a unique_ptr so that reset can destroy the protocol while its rounds are still
    // running.
    auto protocol = std::make_unique<ValueIPDiscoverProtocol>(&results, nktest::LabAdapter(lab, 0));
    EXPECT_EQ(protocol->Search("FF:FF:FF:FF:FF:FF"), 0);
    // Waits until the simulator has logged the first datagram, so the reset happens after sending
    // has begun.
    ASSERT_EQ(lab.sim("cam").WaitFor(1, "udp"), 1u);
    protocol.reset();  // inside the first 1 s pause
    const std::size_t sent = nktest::Datagrams(lab, "cam").size();
    // Up to two datagrams may have arrived by the time destruction returns.
    EXPECT_LE(sent, 2u);
    // Past the pause and the rounds' end: nothing more arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The 2500 ms wait outlasts the pause and the remaining rounds, so any later send would appear
    // as an extra datagram.
    EXPECT_EQ(nktest::Datagrams(lab, "cam").size(), sent);
}

// One LAN, one device per case; one protocol object on its adapter.
struct Fault {
    // Device for one case; its expected record count and fields follow.
    netlab::DeviceSpec device;
    std::size_t records;                      // expected
    std::map<std::string, std::string> want;  // fields of each record
};

// Puts every fault device on one LAN and runs a single search, expecting the sum of all counts in
// total. A device expected to give nothing must then have no entry, and every record of the others
// must carry each wanted field.
void SearchFaults(const DiscoverProtocolFactory& create, std::vector<Fault> faults)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    std::vector<std::string> names;
    std::size_t total = 0;
    for (auto& f : faults) {
        names.push_back(f.device.name);
        total += f.records;
        lab.AddDevice(f.device);
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    const auto records = nktest::SearchPerAdapter(lab, create, {total}, names);
    EXPECT_EQ(records[0].size(), total);
    const auto byMac = nktest::RecordsByMac(records[0]);
    for (const auto& f : faults) {
        SCOPED_TRACE(f.device.name);
        const auto it = byMac.find(Upper(lab.mac(f.device.name)));
        // An absent entry counts as 0, so a device that should stay silent passes and one that
        // answered fails the count.
        ASSERT_EQ(it == byMac.end() ? 0u : it->second.size(), f.records);
        if (it == byMac.end())
            continue;
        for (const auto& r : it->second)
            for (const auto& [key, value] : f.want)
                EXPECT_EQ(Field(r, key.c_str()), value) << key;
    }
}

// no_nvt gives no record, matching the protocol test where the device type alone is dropped. The
// other two devices each answer both probes, with 8080 taken from the first XAddrs item and the
// percent-encoded name kept as sent.
TEST(OnvifFaults, RepliesAsDevicesSendThem)
{
    SearchFaults(Make<ONVIFDiscoverProtocol>(),
                 {{OnvifDevice("plain", 0, "10.1.0.11/24", {{"no_nvt", "1"}}), 0, {}},
                  {OnvifDevice("port", 0, "10.1.0.12/24",
                               {{"xaddrs", "http://10.1.0.12:8080/onvif/device_service http://10.1.0.12/x"}}),
                   2,
                   {{"HttpPort", "8080"}}},
                  {OnvifDevice("dock", 0, "10.1.0.13/24",
                               {{"scopes", "onvif://www.onvif.org/name/Dock%20Gate onvif://www.onvif.org/hardware/Z"}}),
                   2,
                   {{"DeviceName", "Dock%20Gate"}, {"ModelName", "Z"}}}});
}

// Replies that are not XML or have an empty MAC give nothing. The attribute form gives four
// records, one per probe, with mask and gateway as sent and IpType "Login required".
TEST(ValueIPFaults, RepliesAsDevicesSendThem)
{
    SearchFaults(Make<ValueIPDiscoverProtocol>(),
                 {{ValueIPDevice("broken", 0, "10.1.0.11/24", Reply::Unicast, {{"not_xml", "1"}}), 0, {}},
                  {ValueIPDevice("nomac", 0, "10.1.0.12/24", Reply::Unicast, {{"mac", ""}}), 0, {}},
                  {ValueIPDevice("attr", 0, "10.1.0.13/24", Reply::Unicast,
                                 {{"form", "attribute"}, {"mask", "255.255.0.0"}, {"gateway", "10.1.0.1"}}),
                   4,
                   {{"Ipv4/Mask", "255.255.0.0"}, {"Ipv4/Gateway", "10.1.0.1"}, {"IpType", "Login required"}}}});
}

TEST(OnvifPort, HeldWithoutReuseFailsTheSearch)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddDevice(OnvifDevice("cam", 0, "10.1.0.11/24"));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    {
        // PortHolder occupies 3702 without address reuse, so the protocol's own bind is expected
        // to fail.
        PortHolder holder(3702);
        ASSERT_TRUE(holder.ok());
        ResultChannel results{nullptr, 0};
        ONVIFDiscoverProtocol protocol(&results, nktest::LabAdapter(lab, 0));
        // The failure shows at construction through IsOpen and again as -1 from Search.
        EXPECT_FALSE(protocol.IsOpen());
        EXPECT_EQ(protocol.Search("FF:FF:FF:FF:FF:FF"), -1);
    }
    // The inner block has already destroyed the holder and the protocol; the 300 ms wait gives any
    // stray probe time to reach the device log before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(nktest::Datagrams(lab, "cam").empty());
}

// --- The simulated devices ----------------------------------------------------

// A UDP socket of the test bound to (address, port), receiving with a timeout.
class TestSocket {
public:
    // ok_ is false if either socket creation or bind fails; the result of inet_pton is not
    // checked.
    TestSocket(const std::string& address, std::uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~TestSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    // A short send fails the test, since a datagram must leave whole.
    void SendTo(const std::string& address, std::uint16_t port, const std::string& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        EXPECT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Every datagram that arrives until `quiet` passes without one.
    std::vector<std::string> Receive(int quietMs)
    {
        // The quiet time becomes a timeval: 1000 ms gives {1, 0} and 300 ms gives {0, 300000}
        // microseconds.
        timeval tv{quietMs / 1000, (quietMs % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<std::string> got;
        char buffer[4096];
        // recv returns -1 once the timeout passes with no datagram, which ends the loop. Datagrams
        // longer than 4096 bytes would be truncated.
        for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) >= 0;)
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        return got;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// The probes as the families' documents give them, written out here.
std::string ValueIPProbe()
{
    // An 8-byte prefix, then the XML, zero-padded to 1290 bytes, then 6 trailing bytes, for 1296
    // in all, the size expected for ValueIP datagrams 0 and 2.
    std::string b("\x00\x00\x01\xCA\x39\x00\x00\x00", 8);
    b += "<MESSAGE VERSION=\"1\">\n\t<HEADER TYPE=\"4117\" />\n</MESSAGE>\n";
    b.resize(1290, '\0');
    return b + std::string("\x01\xC7\x27\x00\x00\x00", 6);
}

// The same text as the transmitter probe in the protocol test, with the repeated wsa namespace
// attribute factored out; 911 asserts its 803 bytes.
std::string OnvifProbe()
{
    const std::string wsa = "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Envelope xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Header><wsa:MessageID " +
           wsa + ">uuid:8a7ab8d8-3e70-48e8-bf59-693ca333f6d4</wsa:MessageID><wsa:To " + wsa +
           ">urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To><wsa:Action " + wsa +
           ">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></Header><Body><Probe "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><Types>dn:NetworkVideoTransmitter</Types>"
           "<Scopes /></Probe></Body></Envelope>";
}

// Each case sends an altered probe and then the exact one, from the adapter's address at port
// `from`. The device must log both but answer only the exact probe, while the recorder logs both
// and never answers.
TEST(Personalities, AnswerOnlyTheirExactProbesAndLogEveryDatagram)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddDevice(ValueIPDevice("valueip", 0, "10.1.0.11/24", Reply::Unicast));
    lab.AddDevice(OnvifDevice("onvif", 0, "10.1.0.12/24"));
    netlab::DeviceSpec recorder("recorder", 0, "10.1.0.13/24");
    recorder.sim.personality = "recorder";
    recorder.sim.http_port = 0;
    recorder.sim.udp_ports = {10000, 3702};
    recorder.sim.udp_reply.kind = Reply::Unicast;
    lab.AddDevice(recorder);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    ASSERT_EQ(OnvifProbe().size(), 803u);
    struct Case {
        const char* device;
        std::uint16_t from, to;
        std::string probe, altered;
        const char* answer;  // text the one reply holds; null: no reply
    };
    // Only the final byte differs, so a device that compares whole datagrams must reject it; the
    // ONVIF variant instead appends a NUL byte.
    std::string valueipAltered = ValueIPProbe();
    valueipAltered.back() = '\x01';
    const Case cases[] = {
        {"valueip", 20000, 10000, ValueIPProbe(), valueipAltered, "<MacAddress>"},
        {"onvif", 3702, 3702, OnvifProbe(), OnvifProbe() + std::string(1, '\0'), "<d:ProbeMatches>"},
        {"recorder", 20000, 10000, ValueIPProbe(), "x", nullptr},
        {"recorder", 3702, 3702, OnvifProbe(), "x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.to));
        TestSocket socket(lab.adapter_address(0), c.from);
        ASSERT_TRUE(socket.ok());
        const std::size_t before = nktest::Datagrams(lab, c.device).size();
        socket.SendTo(lab.device_address(c.device), c.to, c.altered);
        // Waiting for the altered datagram to be logged before sending the real probe fixes their
        // order in the log.
        EXPECT_EQ(lab.sim(c.device).WaitFor(before + 1, "udp"), before + 1);
        socket.SendTo(lab.device_address(c.device), c.to, c.probe);
        EXPECT_EQ(lab.sim(c.device).WaitFor(before + 2, "udp"), before + 2);
        // A reply is awaited for 1000 ms of quiet when one is expected, and 300 ms suffice to show
        // that none comes.
        const auto replies = socket.Receive(c.answer ? 1000 : 300);
        ASSERT_EQ(replies.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_NE(replies[0].find(c.answer), std::string::npos);
        }
        const auto logged = nktest::Datagrams(lab, c.device);
        ASSERT_EQ(logged.size(), before + 2);
        EXPECT_EQ(logged[before].body, c.altered);
        EXPECT_EQ(logged[before + 1].body, c.probe);
        // The logged sender includes the port, so the simulator records where each probe came
        // from.
        EXPECT_EQ(logged[before + 1].from, lab.adapter_address(0) + ":" + std::to_string(c.from));
    }
}

// --- Four adapters through the manager ------------------------------------------

TEST(FourAdapters, EveryProbeLeavesBeforeTheFirstAdaptersSecondValueIPDatagram)
{
    // Every family in the manager's table must have a port here, so adding a family without
    // listing it fails before the timing check.
    NETLAB_REQUIRE_AVAILABLE();
    // The probe port of each family in the manager's table.
    const std::map<std::string, int> ports = {{"ZT", 31501},       {"Nuuo", 5566},    {"Afreey", 49160},
                                              {"DynaColor", 6666}, {"TKR61VV", 5050}, {"ValueIP", 10000},
                                              {"RaySharp", 9333},  {"ONVIF", 3702}};
    for (const auto& entry : DiscoverProtocolTable())
        ASSERT_EQ(ports.count(entry.name), 1u) << entry.name << ": add its probe port";
    netlab::Lab lab;
    // Four LANs, each with one recorder listening on all eight family ports and in the ONVIF
    // group.
    for (int lan = 0; lan < 4; ++lan) {
        lab.AddLan("10." + std::to_string(lan + 1) + ".0.1/24");
        netlab::DeviceSpec d("rec" + std::to_string(lan), lan, "10." + std::to_string(lan + 1) + ".0.11/24");
        d.sim.personality = "recorder";
        d.sim.http_port = 0;
        for (const auto& [name, port] : ports)
            d.sim.udp_ports.push_back(port);
        d.sim.udp_groups = {"239.255.255.250"};
        d.sim.udp_reply.kind = Reply::Unicast;
        lab.AddDevice(d);
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    {
        // The block destroys the session once Search returns, before the logs are read.
        nktest::Session session;
        session.Search();
    }

    // The first adapter's second ValueIP datagram, by the recorder's clock.
    std::uint64_t second = 0;
    int valueip = 0;
    // Short-circuit evaluation counts only port-10000 datagrams; the timestamp of the second one
    // becomes the deadline.
    for (const auto& g : nktest::Datagrams(lab, "rec0"))
        if (g.port == 10000 && ++valueip == 2)
            second = g.time_ns;
    // second stays 0 when rec0 logged fewer than two ValueIP datagrams.
    ASSERT_NE(second, 0u) << "the first adapter's second ValueIP datagram never came";
    for (int lan = 0; lan < 4; ++lan) {
        const std::string rec = "rec" + std::to_string(lan);
        std::map<int, std::uint64_t> first;
        for (const auto& g : nktest::Datagrams(lab, rec)) {
            EXPECT_EQ(g.from.substr(0, g.from.find(':')), lab.adapter_address(lan)) << rec;
            EXPECT_NE(g.time_ns, 0u);
            // Keeps the time of the first datagram logged for each port on this LAN.
            if (!first.count(g.port))
                first[g.port] = g.time_ns;
        }
        for (const auto& [name, port] : ports) {
            SCOPED_TRACE(rec + " " + name);
            ASSERT_EQ(first.count(port), 1u);
            // Every family's first probe on every adapter must precede the deadline, so the
            // manager starts all families on all four adapters before ValueIP's second datagram on
            // the first adapter.
            EXPECT_LT(first[port], second);
        }
    }
}

}  // namespace

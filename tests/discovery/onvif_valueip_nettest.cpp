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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Reply = nksim::UdpReplyMode::Kind;
using nktest::Field;
using nktest::Upper;

template <class P>
DiscoverProtocolFactory Make()
{
    return [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<P>(r, a); };
}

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

std::map<std::string, std::vector<std::string>> ByMac(const std::vector<std::string>& records)
{
    std::map<std::string, std::vector<std::string>> byMac;
    for (const auto& r : records)
        byMac[Field(r, "MacAddr")].push_back(r);
    return byMac;
}

std::set<std::string> Macs(const std::map<std::string, std::vector<std::string>>& byMac)
{
    std::set<std::string> macs;
    for (const auto& [mac, list] : byMac)
        macs.insert(mac);
    return macs;
}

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

    const auto records = nktest::SearchPerAdapter(lab, Make<ONVIFDiscoverProtocol>(), {4, 4},
                                                  {"cam0", "nvr0", "cam1", "nvr1"});
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        const auto byMac = ByMac(records[std::size_t(lan)]);
        std::set<std::string> want;
        for (const auto& d : devices[std::size_t(lan)]) {
            SCOPED_TRACE(d);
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
            const auto datagrams = nktest::Datagrams(lab, d);
            ASSERT_EQ(datagrams.size(), 2u);
            for (const auto& g : datagrams)
                EXPECT_EQ(g.from, lab.adapter_address(lan) + ":3702");
            EXPECT_EQ(datagrams[0].body.size(), 787u);  // the device-service probe first
            EXPECT_EQ(datagrams[1].body.size(), 803u);
        }
        EXPECT_EQ(Macs(byMac), want);  // nothing of the other LAN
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
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        const auto byMac = ByMac(records[std::size_t(lan)]);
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
                EXPECT_NE(from.substr(from.find(':') + 1), "20000");
                EXPECT_EQ(datagrams[i].body.size(), i % 2 ? 2064u : 1296u);
                EXPECT_EQ(datagrams[i].port, 10000);
            }
        }
        EXPECT_EQ(Macs(byMac), want);  // nothing of the other LAN
    }
}

// One LAN, one device per case; one protocol object on its adapter.
struct Fault {
    netlab::DeviceSpec device;
    std::size_t records;                      // expected
    std::map<std::string, std::string> want;  // fields of each record
};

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
    const auto byMac = ByMac(records[0]);
    for (const auto& f : faults) {
        SCOPED_TRACE(f.device.name);
        const auto it = byMac.find(Upper(lab.mac(f.device.name)));
        ASSERT_EQ(it == byMac.end() ? 0u : it->second.size(), f.records);
        if (it == byMac.end())
            continue;
        for (const auto& r : it->second)
            for (const auto& [key, value] : f.want)
                EXPECT_EQ(Field(r, key.c_str()), value) << key;
    }
}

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

// A plain socket of the test on 0.0.0.0:port without SO_REUSEADDR.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~PortHolder()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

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
        PortHolder holder(3702);
        ASSERT_TRUE(holder.ok());
        ResultChannel results{nullptr, 0};
        ONVIFDiscoverProtocol protocol(&results, nktest::LabAdapter(lab, 0));
        EXPECT_FALSE(protocol.IsOpen());
        EXPECT_EQ(protocol.Search("FF:FF:FF:FF:FF:FF"), -1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(nktest::Datagrams(lab, "cam").empty());
}

// --- Four adapters through the manager ------------------------------------------

TEST(FourAdapters, EveryProbeLeavesBeforeTheFirstAdaptersSecondValueIPDatagram)
{
    NETLAB_REQUIRE_AVAILABLE();
    // The probe port of each family in the manager's table.
    const std::map<std::string, int> ports = {{"ZT", 31501},      {"Nuuo", 5566},     {"TKR61VV", 5050},
                                              {"ValueIP", 10000}, {"RaySharp", 9333}, {"ONVIF", 3702}};
    for (const auto& entry : DiscoverProtocolTable())
        ASSERT_EQ(ports.count(entry.name), 1u) << entry.name << ": add its probe port";
    netlab::Lab lab;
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
        nktest::Session session;
        session.Search();
    }

    // The first adapter's second ValueIP datagram, by the recorder's clock.
    std::uint64_t second = 0;
    int valueip = 0;
    for (const auto& g : nktest::Datagrams(lab, "rec0"))
        if (g.port == 10000 && ++valueip == 2)
            second = g.time_ns;
    ASSERT_NE(second, 0u) << "the first adapter's second ValueIP datagram never came";
    for (int lan = 0; lan < 4; ++lan) {
        const std::string rec = "rec" + std::to_string(lan);
        std::map<int, std::uint64_t> first;
        for (const auto& g : nktest::Datagrams(lab, rec)) {
            EXPECT_EQ(g.from.substr(0, g.from.find(':')), lab.adapter_address(lan)) << rec;
            EXPECT_NE(g.time_ns, 0u);
            if (!first.count(g.port))
                first[g.port] = g.time_ns;
        }
        for (const auto& [name, port] : ports) {
            SCOPED_TRACE(rec + " " + name);
            ASSERT_EQ(first.count(port), 1u);
            EXPECT_LT(first[port], second);
        }
    }
}

}  // namespace

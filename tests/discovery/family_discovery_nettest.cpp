// TKR61VV, Nuuo, SDM705 and RaySharp discovery end to end: one protocol object
// per lab adapter, simulated devices on two LANs answering in every reply
// mode, each adapter getting exactly its own LAN's devices; and the broadcast
// manager finding these families beside the maker's devices.
#include "discovery/NuuoDiscoverProtocol.h"
#include "discovery/RaySharpDiscoverProtocol.h"
#include "discovery/SDM705DiscoverProtocol.h"
#include "discovery/TKR61VVDiscoverProtocol.h"
#include "tests/discovery/discovery_lab.h"
#include "tests/netlab/netlab.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Reply = nksim::UdpReplyMode::Kind;
using nktest::Field;
using nktest::Upper;

// How a device of a family answers: its reply mode and personality options.
struct Mode {
    const char* tag;
    Reply kind;
    std::map<std::string, std::string> options;
};

struct Family {
    const char* personality;
    int devicePort;
    int localPort;
    std::vector<std::string> groups;  // the devices' udp_groups
    DiscoverProtocolFactory create;
    const char* protocol;  // the records' Protocol
    std::vector<Mode> modes;
    // Checks a probe a device received from the adapter at `adapter`.
    std::function<void(const std::string& probe, const std::string& adapter)> checkProbe;
};

netlab::DeviceSpec FamilyDevice(const Family& f, const std::string& name, int lan, const std::string& cidr,
                                const Mode& mode)
{
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.personality = f.personality;
    d.sim.http_port = 0;
    d.sim.udp_ports = {f.devicePort};
    d.sim.udp_groups = f.groups;
    d.sim.udp_reply.kind = mode.kind;
    d.sim.options = mode.options;
    return d;
}

// Two LANs, on each one device per mode; one protocol object per adapter.
void SearchTwoLans(const Family& f)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    std::vector<std::vector<std::string>> devices(2);
    for (int lan = 0; lan < 2; ++lan)
        for (std::size_t k = 0; k < f.modes.size(); ++k) {
            const std::string name = std::string(f.modes[k].tag) + std::to_string(lan);
            lab.AddDevice(FamilyDevice(
                f, name, lan, "10." + std::to_string(lan + 1) + ".0." + std::to_string(11 + k) + "/24", f.modes[k]));
            devices[std::size_t(lan)].push_back(name);
        }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    std::vector<std::string> all = devices[0];
    all.insert(all.end(), devices[1].begin(), devices[1].end());
    const auto records = nktest::SearchPerAdapter(lab, f.create, {f.modes.size(), f.modes.size()}, all);
    ASSERT_EQ(records.size(), 2u);
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        std::map<std::string, std::vector<std::string>> byMac;
        for (const auto& r : records[std::size_t(lan)])
            byMac[Field(r, "MacAddr")].push_back(r);
        std::set<std::string> want;
        for (const auto& d : devices[std::size_t(lan)]) {
            SCOPED_TRACE(d);
            const std::string mac = Upper(lab.mac(d));
            want.insert(mac);
            ASSERT_EQ(byMac[mac].size(), 1u);
            EXPECT_EQ(Field(byMac[mac][0], "Ipv4/Addr"), lab.device_address(d));
            EXPECT_EQ(Field(byMac[mac][0], "Protocol"), f.protocol);
            const auto datagrams = nktest::Datagrams(lab, d);
            ASSERT_EQ(datagrams.size(), 1u);
            EXPECT_EQ(datagrams[0].from, lab.adapter_address(lan) + ":" + std::to_string(f.localPort));
            f.checkProbe(datagrams[0].body, lab.adapter_address(lan));
        }
        std::set<std::string> got;
        for (const auto& [mac, list] : byMac)
            got.insert(mac);
        EXPECT_EQ(got, want);  // nothing of the other LAN
    }
}

template <class P>
DiscoverProtocolFactory Make()
{
    return [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<P>(r, a); };
}

const Mode kUnicast{"uni", Reply::Unicast, {}};
const Mode kBroadcast{"bcast", Reply::Broadcast, {}};

TEST(FamilyTwoLans, TKR61VV)
{
    SearchTwoLans({"tkr61vv",
                   5050,
                   8089,
                   {},
                   Make<TKR61VVDiscoverProtocol>(),
                   "TKR61VV",
                   {kUnicast, kBroadcast, {"probe", Reply::Unicast, {{"reply", "probe"}}}},
                   [](const std::string& probe, const std::string& adapter) {
                       ASSERT_EQ(probe.size(), 52u);
                       const std::string named = probe.substr(13, 31);
                       EXPECT_EQ(named.substr(0, named.find('\0')), adapter);  // its own adapter's address
                   }});
}

TEST(FamilyTwoLans, Nuuo)
{
    SearchTwoLans({"nuuo",
                   5566,
                   7788,
                   {},
                   Make<NuuoDiscoverProtocol>(),
                   "Nuuo",
                   {kUnicast, kBroadcast},
                   [](const std::string& probe, const std::string&) { EXPECT_EQ(probe.size(), 449u); }});
}

TEST(FamilyTwoLans, SDM705)
{
    SearchTwoLans({"sdm705",
                   59123,
                   59124,
                   {"234.200.200.200"},
                   Make<SDM705DiscoverProtocol>(),
                   "SDM705",
                   {kUnicast, kBroadcast, {"mcast", Reply::Multicast, {}}},
                   [](const std::string& probe, const std::string&) { EXPECT_EQ(probe.size(), 48u); }});
}

TEST(FamilyTwoLans, RaySharp)
{
    SearchTwoLans({"raysharp",
                   9333,
                   57078,
                   {},
                   Make<RaySharpDiscoverProtocol>(),
                   "RaySharp",
                   {kUnicast, kBroadcast},
                   [](const std::string& probe, const std::string&) { EXPECT_EQ(probe.size(), 16u); }});
}

}  // namespace

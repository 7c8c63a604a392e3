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
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nk::AdapterAddress;
using nk::DiscoverProtocolFactory;
using nk::DiscoverProtocolTable;
using nk::ResultChannel;

namespace {

// The registration runs while this constant is initialized, before main, so the namespace check is
// in place as a global test environment before any test here starts.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Reply = nksim::UdpReplyMode::Kind;
using nktest::Field;
using nktest::Make;
using nktest::PortHolder;
using nktest::Upper;

// How a device of a family answers: its reply mode and personality options.
struct Mode {
    // Prefix of the device names; SearchTwoLans appends the LAN index, so "bcast" on the second
    // LAN becomes "bcast1".
    const char* tag;
    Reply kind;
    std::map<std::string, std::string> options;
};

// One discovery family described for the table-driven tests: devices listen on devicePort and join
// the groups; every probe must come from the adapter's address at localPort; every record must
// carry protocol in its Protocol field.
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

// Builds a simulated device of the family: UDP on the family's device port with its groups, and
// HTTP port set to 0. The reply kind and personality options come from the mode.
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
            // One device per mode on each LAN, so a family with three modes gets six devices in
            // all.
            const std::string name = std::string(f.modes[k].tag) + std::to_string(lan);
            lab.AddDevice(FamilyDevice(
                f, name, lan, "10." + std::to_string(lan + 1) + ".0." + std::to_string(11 + k) + "/24", f.modes[k]));
            devices[std::size_t(lan)].push_back(name);
        }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    // Held until the function returns; the next line requires that the process is now in the lab
    // namespace.
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    std::vector<std::string> all = devices[0];
    all.insert(all.end(), devices[1].begin(), devices[1].end());
    // Expects modes.size() records from each of the two adapters and returns one record list per
    // adapter, indexed like the LANs.
    const auto records = nktest::SearchPerAdapter(lab, f.create, {f.modes.size(), f.modes.size()}, all);
    ASSERT_EQ(records.size(), 2u);
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE("adapter " + lab.adapter_address(lan));
        auto byMac = nktest::RecordsByMac(records[std::size_t(lan)]);
        std::set<std::string> want;
        for (const auto& d : devices[std::size_t(lan)]) {
            SCOPED_TRACE(d);
            // MACs are compared in upper case on both sides.
            const std::string mac = Upper(lab.mac(d));
            want.insert(mac);
            // Exactly one record per device: a broadcast or multicast reply must neither be missed
            // nor reported twice.
            ASSERT_EQ(byMac[mac].size(), 1u);
            EXPECT_EQ(Field(byMac[mac][0], "Ipv4/Addr"), lab.device_address(d));
            EXPECT_EQ(Field(byMac[mac][0], "Protocol"), f.protocol);
            const auto datagrams = nktest::Datagrams(lab, d);
            // One probe per device, so each adapter's protocol object sent once and only on its
            // own LAN.
            ASSERT_EQ(datagrams.size(), 1u);
            EXPECT_EQ(datagrams[0].from, lab.adapter_address(lan) + ":" + std::to_string(f.localPort));
            f.checkProbe(datagrams[0].body, lab.adapter_address(lan));
        }
        // Set equality also rejects extra records, such as a device of the other LAN heard through
        // this adapter.
        EXPECT_EQ(nktest::Macs(byMac), want);  // nothing of the other LAN
    }
}

// Reply modes shared by the families; a family lists the extra modes it supports beside these.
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
                       // Checked first so that the slice below stays within the probe.
                       ASSERT_EQ(probe.size(), 52u);
                       // The 31 bytes from offset 13 are cut at the first NUL. If there is none,
                       // find gives npos and the whole slice is compared.
                       const std::string named = probe.substr(13, 31);
                       // Each protocol object must name the address of its own adapter, not the
                       // address of the other LAN's adapter.
                       EXPECT_EQ(named.substr(0, named.find('\0')), adapter);  // its own adapter's address
                   }});
}

TEST(FamilyTwoLans, Nuuo)
{
    // Nuuo probes are checked only by length.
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
    // SDM705 is the only family whose devices join a group, which allows a third device that
    // replies by multicast.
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
    // RaySharp probes are checked only by length.
    SearchTwoLans({"raysharp",
                   9333,
                   57078,
                   {},
                   Make<RaySharpDiscoverProtocol>(),
                   "RaySharp",
                   {kUnicast, kBroadcast},
                   [](const std::string& probe, const std::string&) { EXPECT_EQ(probe.size(), 16u); }});
}

// --- Through the broadcast manager ----------------------------------------------

netlab::DeviceSpec Device(const std::string& name, int lan, const std::string& cidr, const char* personality, int port,
                          Reply reply)
{
    // Device builder for the manager tests. It adds the extra settings that two personalities
    // need: binary form for "ztbin" and the group for "sdm705".
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.personality = personality;
    d.sim.http_port = 0;
    d.sim.udp_ports = {port};
    d.sim.udp_reply.kind = reply;
    if (std::string(personality) == "ztbin")
        d.sim.options["form"] = "binary";
    if (std::string(personality) == "sdm705")
        d.sim.udp_groups = {"234.200.200.200"};
    return d;
}

// Expected result for one family: tag is compared with the result's value, and localPort is the
// source port its probe must have.
struct Expected {
    const char* device;
    const char* property;
    int tag;
    int localPort;
};

// Index i of this table pairs with personalities[i] and ports[i] in AddManagerDevices and with
// host .11+i.
const Expected kManagerFamilies[] = {
    {"zt", "ZTIPCam", 0, 31500},
    {"nuuo", "Nuuo", -1, 7788},
    {"tkr", "TKR61VV", -1, 8089},
    {"ray", "RaySharp", -1, 57078},
};

// On each LAN one device of every family the manager searches for, unicast on
// the first LAN and broadcast on the second, and an SDM705 camera that no
// search of the manager reaches.
void AddManagerDevices(netlab::Lab& lab, int lans)
{
    // Parallel to kManagerFamilies. Each device port here differs from the localPort that the
    // expectations require, for example zt answers on 31501 and is probed from 31500.
    const char* personalities[] = {"ztbin", "nuuo", "tkr61vv", "raysharp"};
    const int ports[] = {31501, 5566, 5050, 9333};
    for (int lan = 0; lan < lans; ++lan) {
        const std::string net = "10." + std::to_string(lan + 1) + ".0.";
        // The reply mode alternates by LAN, so each family is found through both unicast and
        // broadcast replies.
        const Reply reply = lan == 0 ? Reply::Unicast : Reply::Broadcast;
        for (std::size_t i = 0; i < std::size(kManagerFamilies); ++i)
            lab.AddDevice(Device(kManagerFamilies[i].device + std::to_string(lan), lan,
                                 net + std::to_string(11 + i) + "/24", personalities[i], ports[i], reply));
        // Placed at .21, outside the .11+i range, and expected to get no probe at all.
        lab.AddDevice(Device("sdm" + std::to_string(lan), lan, net + "21/24", "sdm705", 59123, Reply::Unicast));
    }
}

TEST(FamilyManager, EveryFamilyIsFoundOnceOnEachLan)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    AddManagerDevices(lab, 2);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    nktest::Session session;
    // Records are grouped by MAC so that a device reported twice would show up as a list longer
    // than one.
    const auto found = nktest::ByMac(session.Search());

    // Four families on two LANs give eight MACs; the SDM705 cameras must add none.
    EXPECT_EQ(found.size(), 2 * std::size(kManagerFamilies));
    for (int lan = 0; lan < 2; ++lan)
        for (const auto& e : kManagerFamilies) {
            const std::string device = e.device + std::to_string(lan);
            SCOPED_TRACE(device);
            const auto it = found.find(Upper(lab.mac(device)));
            ASSERT_NE(it, found.end());
            ASSERT_EQ(it->second.size(), 1u);
            // The value is 0 for the zt family and -1 for the others, as in the table.
            EXPECT_EQ(it->second[0].value, e.tag);
            EXPECT_EQ(Field(it->second[0].text, "Ipv4/Addr"), lab.device_address(device));
            EXPECT_EQ(Field(it->second[0].text, "Property"), e.property);
            const auto datagrams = nktest::Datagrams(lab, device);
            ASSERT_EQ(datagrams.size(), 1u);
            EXPECT_EQ(datagrams[0].from, lab.adapter_address(lan) + ":" + std::to_string(e.localPort));
        }
    // The manager's table has no SDM705 entry, so these cameras are neither probed nor reported.
    for (const char* sdm : {"sdm0", "sdm1"}) {
        EXPECT_EQ(found.count(Upper(lab.mac(sdm))), 0u);
        EXPECT_TRUE(nktest::Datagrams(lab, sdm).empty());
    }
}

TEST(FamilyManager, PortHeldWithoutReuseFailsOnlyTKR61VV)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    AddManagerDevices(lab, 1);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    // Holds TKR61VV's local port 8089 for the rest of the test.
    PortHolder holder(8089);
    ASSERT_TRUE(holder.ok());

    {
        // The block ends before the manager's search, so every protocol object built here is
        // destroyed first.
        ResultChannel results{nullptr, 0};
        for (const auto& entry : DiscoverProtocolTable()) {
            SCOPED_TRACE(entry.name);
            auto protocol = entry.create(&results, nktest::LabAdapter(lab, 0));
            // Only TKR61VV's search fails, with -1, because its port is taken; every other entry
            // returns 0.
            EXPECT_EQ(protocol->Search("FF:FF:FF:FF:FF:FF"), entry.name == "TKR61VV" ? -1 : 0);
        }
    }
    // Each other family's device must receive one UDP probe from the loop above.
    for (const auto& e : kManagerFamilies) {
        if (std::string(e.property) == "TKR61VV")
            continue;
        EXPECT_EQ(lab.sim(e.device + std::string("0")).WaitFor(1, "udp"), 1u) << e.device;
    }

    // The manager's search goes on for every other family.
    nktest::Session session;
    // A second search, now through the session, while the port is still held.
    const auto found = nktest::ByMac(session.Search());
    for (const auto& e : kManagerFamilies) {
        const std::string device = e.device + std::string("0");
        SCOPED_TRACE(device);
        const bool tkr = std::string(e.property) == "TKR61VV";
        EXPECT_EQ(found.count(Upper(lab.mac(device))), tkr ? 0u : 1u);
        // Two probes come from the table loop and one more from the session; the TKR61VV device
        // gets none from either.
        EXPECT_EQ(nktest::Datagrams(lab, device).size(), tkr ? 0u : 2u);  // a probe from each search
    }
}

TEST(SDM705Group, FailedJoinLeavesUnicastWorking)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddDevice(Device("uni", 0, "10.1.0.11/24", "sdm705", 59123, Reply::Unicast));
    lab.AddDevice(Device("mcast", 0, "10.1.0.12/24", "sdm705", 59123, Reply::Multicast));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    // Declared outside the block so the queue can be read after the protocol is destroyed.
    ResultChannel results{nullptr, 0};
    {
        // No such interface: the adapter's receive side for broadcasts and
        // groups cannot open, so the join fails; the bound socket still works.
        SDM705DiscoverProtocol protocol(&results, AdapterAddress{"", "10.1.0.1", "nosuchif0"});
        // Opening still succeeds on an unknown interface, because only the group join depends on
        // it.
        ASSERT_TRUE(protocol.IsOpen());
        EXPECT_EQ(protocol.Search("FF:FF:FF:FF:FF:FF"), 0);
        // Both devices must receive the probe, including the one that will answer by multicast.
        for (const char* d : {"uni", "mcast"})
            EXPECT_EQ(lab.sim(d).WaitFor(1, "udp"), 1u) << d;
        // The wait is scaled by nktest::Scaled, polling every 10 ms until the first record arrives
        // or the deadline passes.
        const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(10));
        while (results.Queue().Size() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A further 300 ms lets a second record arrive if one would, before the block destroys the
        // protocol.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Only the unicast device is reported, because the multicast reply has no joined group to
    // arrive on.
    ASSERT_EQ(results.Queue().Size(), 1u);
    EXPECT_EQ(Field(results.Queue().Pop().text, "MacAddr"), Upper(lab.mac("uni")));
}

// --- Faulty devices ------------------------------------------------------------

struct Fault {
    // Options passed to the device's personality to make it misbehave.
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> want;  // empty: the device is not reported
};

// One LAN, one unicast device per fault; one protocol object on its adapter.
void SearchFaults(const Family& f, const std::vector<Fault>& faults)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    std::vector<std::string> devices;
    // Counts the faults whose device must be reported; SearchPerAdapter expects exactly this many
    // records.
    std::size_t reported = 0;
    // Devices are named f0, f1, … at hosts .11+i, all replying by unicast.
    for (std::size_t i = 0; i < faults.size(); ++i) {
        devices.push_back("f" + std::to_string(i));
        lab.AddDevice(FamilyDevice(f, devices.back(), 0, "10.1.0." + std::to_string(11 + i) + "/24",
                                   {"", Reply::Unicast, faults[i].options}));
        reported += faults[i].want.empty() ? 0 : 1;
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    const auto records = nktest::SearchPerAdapter(lab, f.create, {reported}, devices);
    ASSERT_EQ(records.size(), 1u);
    std::map<std::string, std::vector<std::string>> byMac;
    for (const auto& r : records[0])
        byMac[Field(r, "MacAddr")].push_back(r);
    EXPECT_EQ(records[0].size(), reported);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // The trace names the device and its first option key only, for example "f1 size".
        SCOPED_TRACE(devices[i] + " " + (faults[i].options.empty() ? "" : faults[i].options.begin()->first));
        const auto& list = byMac[Upper(lab.mac(devices[i]))];
        if (faults[i].want.empty()) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        for (const auto& [key, value] : faults[i].want)
            EXPECT_EQ(Field(list[0], key.c_str()), value) << key;
    }
}

TEST(FamilyFaults, TKR61VV)
{
    // The reply size marks a limit: 379 is dropped and 380 is parsed. With "unterminated", the
    // expected fields keep '~' filler up to fixed lengths, while HttpPort is plain "80".
    SearchFaults({"tkr61vv", 5050, 8089, {}, Make<TKR61VVDiscoverProtocol>(), "TKR61VV", {}, {}},
                 {{{{"size", "379"}}, {}},
                  {{{"size", "380"}}, {{"Ipv4/Addr", "10.1.0.12"}, {"ModelName", "TK-61VV"}}},
                  {{{"magic", "wrong"}}, {}},
                  {{{"unterminated", "1"}},
                   {{"Ipv4/Addr", "10.1.0.14~~~~~~"},
                    {"Ipv4/Mask", "255.255.255.0" + std::string(17, '~')},
                    {"ModelName", "TK-61VV" + std::string(57, '~')},
                    {"FwVer", "V2.1.0" + std::string(152, '~')},
                    {"Ipv4/Gateway", "0.0.0.0" + std::string(9, '~')},
                    {"HttpPort", "80"}}}});
}

TEST(FamilyFaults, Nuuo)
{
    // Datagrams that are not XML, that lack a MAC or that have an empty one are dropped. The DHCP
    // flag is case-sensitive: "TRUE" gives Static IP and "true" gives DHCP.
    SearchFaults({"nuuo", 5566, 7788, {}, Make<NuuoDiscoverProtocol>(), "Nuuo", {}, {}},
                 {{{{"not_xml", "1"}}, {}},
                  {{{"no_mac", "1"}}, {}},
                  {{{"mac", ""}}, {}},
                  {{{"dhcp", "TRUE"}}, {{"IpType", "Static IP"}}},
                  {{{"dhcp", "true"}}, {{"IpType", "DHCP"}, {"Ipv4/Addr", "10.1.0.15"}}}});
}

TEST(FamilyFaults, SDM705)
{
    // Size 415 is dropped and 416 is parsed; combined with mode 256, the record has DHCP and a
    // second DNS entry.
    SearchFaults({"sdm705", 59123, 59124, {"234.200.200.200"}, Make<SDM705DiscoverProtocol>(), "SDM705", {}, {}},
                 {{{{"size", "415"}}, {}},
                  {{{"size", "416"}, {"mode", "256"}}, {{"IpType", "DHCP"}, {"Ipv4/DNS2", "8.8.4.4"}}}});
}

TEST(FamilyFaults, RaySharp)
{
    // Size 287 is dropped and 288 is parsed. Code 7 maps to IpType "Unknown". A colon-form MAC is
    // still reported, and an empty one is dropped.
    SearchFaults({"raysharp", 9333, 57078, {}, Make<RaySharpDiscoverProtocol>(), "RaySharp", {}, {}},
                 {{{{"size", "287"}}, {}},
                  {{{"size", "288"}}, {{"IpType", "Static IP"}}},
                  {{{"code", "7"}}, {{"IpType", "Unknown"}}},
                  {{{"mac_form", "colon"}}, {{"Ipv4/Addr", "10.1.0.14"}}},
                  {{{"mac_form", "empty"}}, {}}});
}

}  // namespace

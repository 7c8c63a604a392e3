// Every discovery family at once: three adapters, on each LAN devices of all
// the manager's families in every reply mode they have (the maker's devices
// in both forms), one search through the broadcast manager. Each device is
// reported once per probe it answered: a reply taken by another adapter's
// protocol would show twice.
#include "discovery/BroadcastMgr.h"
#include "discovery/ProtocolTable.h"
#include "tests/discovery/discovery_lab.h"
#include "tests/netlab/netlab.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nk::DiscoverProtocolTable;

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Reply = nksim::UdpReplyMode::Kind;
using nktest::Field;
using nktest::Upper;

// How one device of a family is set up.
struct Kind {
    const char* tag;
    const char* personality;
    int port;
    Reply reply;
    std::map<std::string, std::string> options;
    const char* property = nullptr;  // the records' Property when not the family's
};

struct Family {
    const char* name;      // the manager's table entry
    const char* property;  // the records' Property
    std::size_t probes;    // the probes one search sends each device
    std::vector<Kind> kinds;
};

const std::vector<Family>& Families()
{
    static const std::vector<Family> families = {
        {"ZT",
         "ZTIPCam",
         1,
         {{"ztbu", "ztbin", 31501, Reply::Unicast, {{"form", "binary"}}},
          {"ztbb", "ztbin", 31501, Reply::Broadcast, {{"form", "binary"}}},
          {"ztxu", "ztbin", 31501, Reply::Unicast, {{"form", "xml"}}, "IPCam"},  // its own category
          {"ztxb", "ztbin", 31501, Reply::Broadcast, {{"form", "xml"}}, "IPCam"}}},
        {"Nuuo", "Nuuo", 1, {{"nuu", "nuuo", 5566, Reply::Unicast, {}}, {"nub", "nuuo", 5566, Reply::Broadcast, {}}}},
        {"Afreey",
         "Afreey",
         1,
         {{"afu", "afreey", 49160, Reply::Unicast, {}}, {"afb", "afreey", 49160, Reply::Broadcast, {}}}},
        {"DynaColor",
         "DynaColor",
         1,
         {{"dyu", "dynacolor", 6666, Reply::Unicast, {}}, {"dyb", "dynacolor", 6666, Reply::Broadcast, {}}}},
        {"TKR61VV",
         "TKR61VV",
         1,
         {{"tku", "tkr61vv", 5050, Reply::Unicast, {}},
          {"tkb", "tkr61vv", 5050, Reply::Broadcast, {}},
          {"tkp", "tkr61vv", 5050, Reply::Unicast, {{"reply", "probe"}}}}},
        {"ValueIP",
         "ValueIP",
         4,
         {{"vau", "valueip", 10000, Reply::Unicast, {}},
          {"vab", "valueip", 10000, Reply::Broadcast, {{"form", "attribute"}}}}},
        {"RaySharp",
         "RaySharp",
         1,
         {{"rau", "raysharp", 9333, Reply::Unicast, {}}, {"rab", "raysharp", 9333, Reply::Broadcast, {}}}},
        {"ONVIF", "ONVIF", 2, {{"onu", "onvif", 3702, Reply::Unicast, {}}}},
    };
    return families;
}

TEST(AllFamilies, ThreeAdaptersReportEachDeviceOncePerProbe)
{
    NETLAB_REQUIRE_AVAILABLE();
    std::set<std::string> names;
    for (const auto& entry : DiscoverProtocolTable())
        names.insert(entry.name);
    std::set<std::string> covered;
    for (const auto& f : Families())
        covered.insert(f.name);
    ASSERT_EQ(covered, names) << "every family of the manager's table needs devices here";

    constexpr int kLans = 3;
    netlab::Lab lab;
    struct Placed {
        std::string device;
        int lan;
        const Family* family;
        const char* property;
    };
    std::vector<Placed> placed;
    for (int lan = 0; lan < kLans; ++lan) {
        const std::string net = "10." + std::to_string(lan + 1) + ".0.";
        lab.AddLan(net + "1/24");
        int host = 11;
        for (const auto& f : Families())
            for (const auto& k : f.kinds) {
                const std::string name = k.tag + std::to_string(lan);
                netlab::DeviceSpec d(name, lan, net + std::to_string(host++) + "/24");
                d.sim.personality = k.personality;
                d.sim.http_port = 0;
                d.sim.udp_ports = {k.port};
                if (k.port == 3702)
                    d.sim.udp_groups = {"239.255.255.250"};
                d.sim.udp_reply.kind = k.reply;
                d.sim.options = k.options;
                lab.AddDevice(d);
                placed.push_back({name, lan, &f, k.property ? k.property : f.property});
            }
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());

    std::vector<nktest::RecordingSink::Call> calls;
    std::size_t finishes = 0;
    {
        nktest::ScopedQueuePoster poster;
        nktest::RecordingSink sink;
        CZTBroadcastMgr mgr(&sink);
        mgr.StartFind(3000, "FF:FF:FF:FF:FF:FF");
        EXPECT_TRUE(poster->PumpUntil([&] { return sink.Finishes() >= 1; }, std::chrono::seconds(30)));
        // Anything posted late, or a second finish, would show now.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            poster->RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finishes = sink.Finishes();
        for (const auto& c : sink.Calls())
            if (c.kind != nktest::RecordingSink::Kind::Finished)
                calls.push_back(c);
    }
    EXPECT_EQ(finishes, 1u);
    const auto found = nktest::ByMac(calls);

    std::set<std::string> devices;
    for (const auto& p : placed)
        devices.insert(lab.device_address(p.device));
    std::size_t expected = 0;
    for (const auto& p : placed) {
        SCOPED_TRACE(p.device);
        // The probes it got, each from its own LAN's adapter (broadcast
        // replies of its neighbours on a shared port left out).
        std::size_t probes = 0;
        for (const auto& g : nktest::Datagrams(lab, p.device)) {
            const std::string from = g.from.substr(0, g.from.find(':'));
            if (devices.count(from))
                continue;
            EXPECT_EQ(from, lab.adapter_address(p.lan));
            ++probes;
        }
        EXPECT_EQ(probes, p.family->probes);
        expected += probes;
        const auto it = found.find(Upper(lab.mac(p.device)));
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second.size(), probes);  // once per probe answered, never twice
        for (const auto& c : it->second) {
            EXPECT_EQ(Field(c.text, "Ipv4/Addr"), lab.device_address(p.device));
            EXPECT_EQ(Field(c.text, "Property"), p.property);
        }
    }
    EXPECT_EQ(calls.size(), expected);
    EXPECT_EQ(found.size(), placed.size());  // nothing else
}

}  // namespace

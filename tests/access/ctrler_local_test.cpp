// The controller's parts that need no device: the IPv4 reading and the
// local-subnet test over fake adapter lists, the browser with a recording
// launcher, and the broadcast requests as fake protocols receive them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/BrowserLauncher.h"
#include "access/NetkestraCtrler.h"
#include "core/xml/XmlElement.h"
#include "tests/access/ctrler_support.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_events.h"

using nk::AdapterAddress;
using nk::DiscoverProtocolEntry;
using nk::ResultChannel;

namespace {

using namespace ctrltest;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// IPv4 reading and the local-subnet test

struct Ipv4Case {
    const char* text;
    bool valid;
    int octets[4];
};

TEST(Ipv4Address, ReadAsTheSubnetTestReadsIt)
{
    const Ipv4Case cases[] = {
        {"192.168.1.77", true, {192, 168, 1, 77}},
        {"255.255.255.0", true, {255, 255, 255, 0}},
        {"10.1", true, {10, 1, 1, 1}},  // the rest serves for every octet left
        {"10.0.300", true, {10, 0, 44, 44}},
        {"300.1.2.3", false, {0, 0, 0, 0}},
        {"10.0.0.256", false, {0, 0, 0, 0}},
        {"0.0.0.0", false, {0, 0, 0, 0}},
        {"255.255.255.255", false, {0, 0, 0, 0}},
        {"", false, {0, 0, 0, 0}},
        {"camera", false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Each case checks validity, all four octets, the out-of-range indexes, the text written
        // back, and equality with a second parse of the same text.
        const Ipv4Address a(c.text);
        EXPECT_EQ(a.IsValid(), c.valid) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.Octet(i), c.octets[i]) << c.text << " octet " << i;
        // An index outside 0 to 3 reads as 0 rather than failing.
        EXPECT_EQ(a.Octet(-1), 0);
        EXPECT_EQ(a.Octet(4), 0);
        EXPECT_EQ(a.Text(), c.valid ? std::string(c.text) : "0.0.0.0") << c.text;
        // Two parses of the same invalid text still compare unequal, so an invalid address can
        // never match an adapter.
        EXPECT_EQ(a == Ipv4Address(c.text), c.valid) << "an invalid address equals nothing: " << c.text;
    }
    EXPECT_TRUE(Ipv4Address("10.1") == Ipv4Address("10.1.1.1"));
    EXPECT_TRUE(Ipv4Address("10.1.1.2") != Ipv4Address("10.1.1.1"));
}

struct SubnetCase {
    // Used only to print the case and to name the generated test.
    const char* name;
    std::vector<FakeAddress> adapters;
    const char* ip;
    const char* mask;
    bool expected;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const SubnetCase& c, std::ostream* os) { *os << c.name; }

class LocalSubnet : public ::testing::TestWithParam<SubnetCase> {};

TEST_P(LocalSubnet, AgainstTheAdaptersOfTheSource)
{
    const SubnetCase& c = GetParam();
    nktest::ScopedQueuePoster poster;
    // Shared with FakeAdapters, which counts each listing of the adapters.
    auto calls = std::make_shared<int>(0);
    // Built with no event sink and no protocols, since only the adapter list is consulted.
    CNetkestra_Ctrler ctrl(nullptr, {}, FakeAdapters(c.adapters, calls), std::make_shared<RecordingLauncher>());
    EXPECT_EQ(ctrl.IsInLocalSubnet(c.ip, c.mask), c.expected);
    // The second call would leave the counter at 1 if the first call's adapter list were cached.
    EXPECT_EQ(ctrl.IsInLocalSubnet(c.ip, c.mask), c.expected);
    EXPECT_EQ(*calls, 2) << "the adapters are listed again on every call";
}

// Fields are adapter name, index, family and address; the cases below add a fifth flags value,
// where 0 marks an adapter that is down.
const FakeAddress kLan1{"eth0", 2, AF_INET, "192.168.1.5"};
const FakeAddress kLan2{"eth1", 3, AF_INET, "192.168.2.5"};
const FakeAddress kTen{"eth2", 4, AF_INET, "10.0.0.1"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ctrler, LocalSubnet, ::testing::Values(
    SubnetCase{"SameNetwork", {kLan1}, "192.168.1.77", "255.255.255.0", true},
    SubnetCase{"SecondAdapterMatches", {kTen, kLan1}, "192.168.1.77", "255.255.255.0", true},
    SubnetCase{"OtherNetworksOnly", {kLan2, kTen}, "192.168.1.77", "255.255.255.0", false},
    SubnetCase{"DevicesMaskNotTheAdapters", {kLan2}, "192.168.1.77", "255.255.0.0", true},
    SubnetCase{"HostMask", {kLan1}, "192.168.1.5", "255.255.255.255", false},
    SubnetCase{"ZeroMask", {kLan1, kTen}, "192.168.1.77", "0.0.0.0", false},
    SubnetCase{"InvalidIp", {kLan1}, "192.168.1.300", "255.255.255.0", false},
    SubnetCase{"InvalidMask", {kLan1}, "192.168.1.77", "mask", false},
    SubnetCase{"NoAdapters", {}, "192.168.1.77", "255.255.255.0", false},
    SubnetCase{"AdapterWithoutIpv4", {{"eth0", 2, AF_INET6, "fe80::1"}}, "192.168.1.77", "255.255.255.0", false},
    SubnetCase{"AdapterDown", {{"eth0", 2, AF_INET, "192.168.1.5", 0}}, "192.168.1.77", "255.255.255.0", false},
    SubnetCase{"LoopbackNotAnAdapter", {{"lo", 1, AF_INET, "127.0.0.1", IFF_UP | IFF_LOOPBACK}}, "127.0.0.5",
               "255.0.0.0", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Browser

struct BrowserCase {
    const char* host;
    const char* page;
    const char* opened;  // "" when refused
};

TEST(ConnectDevice, OnlyCheckedAddressesReachTheLauncher)
{
    // Accepted hosts come out normalised: port 080 becomes 80, and IPv6 is lower-cased and
    // compressed. A zone must be written as %25 followed by a plain name. Refused cases cover
    // whitespace, quotes and shell characters, ports of 0, above 65535 or empty, names, short
    // IPv4, unbracketed IPv6, bracketed IPv4, and pages with / ? space % or #.
    const BrowserCase cases[] = {
        {"192.168.1.10:8080", "", "http://192.168.1.10:8080/"},
        {"192.168.1.10", "generatrando.htm", "http://192.168.1.10/generatrando.htm"},
        {"192.168.1.10:080", "a-b_c.1", "http://192.168.1.10:80/a-b_c.1"},
        {"[fe80::1%25eth0]:80", "", "http://[fe80::1%25eth0]:80/"},
        {"[FE80:0::0:1%253]", "", "http://[fe80::1%253]/"},
        {"[2001:db8::5]:65535", "", "http://[2001:db8::5]:65535/"},
        // Refused: nothing launched.
        {"", "", ""},
        {"192.168.1.10 ", "", ""},
        {" 192.168.1.10", "", ""},
        {"192.168.1.10\"", "", ""},
        {"192.168.1.10;reboot", "", ""},
        {"$(x)", "", ""},
        {"192.168.1.10:$(x)", "", ""},
        {"192.168.1.10:0", "", ""},
        {"192.168.1.10:70000", "", ""},
        {"192.168.1.10:", "", ""},
        {"192.168.1.10:80:81", "", ""},
        {"192.168.1", "", ""},
        {"camera.local", "", ""},
        {"fe80::1", "", ""},
        {"[fe80::1%eth0]", "", ""},
        {"[fe80::1%25]", "", ""},
        {"[fe80::1%25eth/0]", "", ""},
        {"[fe80::1]x", "", ""},
        {"[fe80::1]:", "", ""},
        {"[10.0.0.1]", "", ""},
        {"192.168.1.10", "a/b", ""},
        {"192.168.1.10", "a?b", ""},
        {"192.168.1.10", "a b", ""},
        {"192.168.1.10", "%2e", ""},
        {"192.168.1.10", "a#b", ""},
    };
    // The viewer collects the log lines checked at the end; without it the test cannot count the
    // failures.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    nktest::ScopedQueuePoster poster;
    auto launcher = std::make_shared<RecordingLauncher>();
    auto ctrl = MakeCtrler(nullptr, launcher);
    std::vector<std::string> expected;
    std::size_t refused = 0;
    for (const auto& c : cases) {
        // An empty expected URL marks a case that must be refused.
        const bool accepted = *c.opened != '\0';
        EXPECT_EQ(ctrl->ConnectDevice(c.host, c.page), accepted ? 0 : -1) << c.host << " / " << c.page;
        if (accepted)
            expected.push_back(c.opened);
        else
            ++refused;
        // The whole recorded list is compared after every case, so a refused host that still
        // launched fails at that case.
        EXPECT_EQ(launcher->Opened(), expected) << c.host << " / " << c.page;
    }
    // A launcher that fails is a failure too.
    auto failing = std::make_shared<RecordingLauncher>(-1);
    auto second = MakeCtrler(nullptr, failing);
    EXPECT_EQ(second->ConnectDevice("10.0.0.5", ""), -1);
    EXPECT_EQ(failing->Opened(), std::vector<std::string>{"http://10.0.0.5/"});
    // The launcher failure is logged like a refusal, so it joins the count.
    ++refused;

    // Waits until the viewer has received the marker, so every earlier log line has arrived before
    // they are counted.
    ASSERT_TRUE(WaitForMarker(viewer, "browser cases done"));
    // Exactly one failure line is logged per refused or failed open.
    EXPECT_EQ(LinesWith(viewer, {"CNetkestra_Ctrler::ConnectDevice", "{2}ConnectDevice Failed"}).size(), refused);
}

// ---------------------------------------------------------------------------
// Broadcast requests, as fake protocols on one fake adapter receive them.

class NotingProtocol : public IDiscoverProtocolBase {
public:
    using Log = std::function<void(const std::string&)>;
    // Each override notes its operation and arguments joined by "|" and reports success, so the
    // test compares plain text.
    explicit NotingProtocol(Log log) : log_(std::move(log)) {}
    int Search(const std::string& filter) override
    {
        log_("Search " + filter);
        return 0;
    }
    int Login(const std::string& mac, const std::string& user, const std::string& password,
              const std::string& target) override
    {
        log_("Login " + mac + "|" + user + "|" + password + "|" + target);
        return 0;
    }
    int SetConfig(const std::string& info, const std::string& user, const std::string& password) override
    {
        log_("SetConfig " + info + "|" + user + "|" + password);
        return 0;
    }
    int SetMac(const std::string& mac, const std::string& newMac) override
    {
        log_("SetMac " + mac + "|" + newMac);
        return 0;
    }

private:
    Log log_;
};

TEST(CtrlerBroadcast, RequestsReachTheProtocolsAsGiven)
{
    nktest::ScopedQueuePoster poster;
    nktest::RecordingEvents events;
    std::mutex lock;
    std::vector<std::string> noted;
    // One protocol is made per adapter; with the single adapter kLan1 each request yields exactly
    // one noted line. noted is guarded by lock because the test reads it while requests may still
    // be running.
    const std::vector<DiscoverProtocolEntry> table = {{"noting", [&](ResultChannel*, const AdapterAddress&) {
                                                           return std::make_unique<NotingProtocol>(
                                                               [&](const std::string& line) {
                                                                   std::lock_guard<std::mutex> guard(lock);
                                                                   noted.push_back(line);
                                                               });
                                                       }}};
    CNetkestra_Ctrler ctrl(&events, table, FakeAdapters({kLan1}), std::make_shared<RecordingLauncher>());
    const std::string mac = "02:00:00:00:00:01";
    // The record carries the MAC address and DHCP addressing that SetIP and DynaColorSetIP
    // receive.
    const std::string record = Record({{"MacAddr", mac}, {"IpType", "DHCP"}}, "1.0");
    // Builds what DynaColorSetIP is expected to send: the same record with the DeviceInfo version
    // set to 1.3.
    XmlElement dynaColor;
    ASSERT_EQ(dynaColor.Parse(record), 0);
    ASSERT_EQ(dynaColor.SetAttribute("DeviceInfo", "version", "1.3"), 0);

    // Finding devices searches with the broadcast MAC as its filter.
    EXPECT_EQ(ctrl.StartFindDevice(0), 0);
    EXPECT_EQ(ctrl.LogIn(mac, "admin", "pw", 0, "255.255.255.255"), 0);
    EXPECT_EQ(ctrl.SetIP(record, "admin", "pw", 0, "192.168.1.9"), 0);
    EXPECT_EQ(ctrl.SetMac(mac, "02:00:00:00:00:02", 0, "255.255.255.255"), 0);
    EXPECT_EQ(ctrl.DynaColorSetIP(record, 0, "255.255.255.255"), 0);
    // Text that does not parse, or XML that is not a device record, is refused and sends nothing,
    // so only five lines are expected.
    EXPECT_EQ(ctrl.DynaColorSetIP("not a record", 0, "255.255.255.255"), -1);
    EXPECT_EQ(ctrl.DynaColorSetIP("<Other/>", 0, "255.255.255.255"), -1);
    const auto notedNow = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return noted;
    };
    // Pumps posted work until all five requests are noted and at least one event arrives.
    ASSERT_TRUE(poster->PumpUntil([&] { return notedNow().size() >= 5 && !events.Calls().empty(); }));
    // Every event the controller raised is a broadcast-finished notice.
    for (const auto& call : events.Calls())
        EXPECT_EQ(call.op, "OnBroadcastFinished");
    // Lines appear in call order; the DynaColor request goes out as SetConfig with an empty user
    // and password.
    EXPECT_EQ(notedNow(), (std::vector<std::string>{
                              "Search FF:FF:FF:FF:FF:FF",
                              "Login " + mac + "|admin|pw|255.255.255.255",
                              "SetConfig " + record + "|admin|pw",
                              "SetMac " + mac + "|02:00:00:00:00:02",
                              "SetConfig " + dynaColor.ToString() + "||",
                          }));
}

}  // namespace

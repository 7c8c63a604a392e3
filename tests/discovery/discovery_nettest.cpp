// The discovery socket base and the broadcast manager on real sockets, inside
// lab namespaces: each adapter's protocol object gets the replies of its own
// LAN, by unicast, broadcast or multicast, and the socket base's failure
// paths end cleanly.
#include "discovery/BroadcastMgr.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/NetAdapter.h"
#include "tests/netlab/netlab.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_sink.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nk::AdapterAddress;
using nk::DiscoverEndpoint;
using nk::DiscoverProtocolEntry;
using nk::ReadArpTable;
using nk::ResultChannel;

namespace {

// Registered during static initialization. Google Test runs the environment's SetUp before the
// first test and its TearDown after the last one. The pointer is kept only so the call happens.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using namespace std::chrono_literals;

// The simulated devices listen on kDevicePort, and each adapter's protocol binds kAppPort, where
// the replies arrive.
constexpr std::uint16_t kDevicePort = 40001;
constexpr std::uint16_t kAppPort = 40002;
// An administratively scoped IPv4 multicast group, used only in the multicast reply mode.
const char* const kGroup = "239.77.0.1";

// A protocol for the tests: probes the echo devices and reports every reply
// as "<r adapter='..' from='..' size='..'/>", keeping the payloads too.
class EchoProtocol : public IDiscoverProtocolBase {
public:
    // Both fields are optional. A default Options gives a plain unicast and broadcast echo client.
    struct Options {
        std::string group;                               // joined by the companion when set
        std::function<void(EchoProtocol&)> beforeParse;  // runs on the parser thread
    };

    // The endpoint binds kAppPort on the adapter's address and interface. It hands each datagram
    // to Parse on its parser thread, together with the sender's address.
    EchoProtocol(ResultChannel* results, const AdapterAddress& adapter, Options options = {})
        : results_(results), adapter_(adapter), options_(std::move(options)),
          endpoint_(kAppPort, adapter.ipv4, adapter.ifName,
                    [this](int, const std::string& sender, const char* data, int length) {
                        Parse(sender, data, length);
                    })
    {
        // The group is joined only when the endpoint opened. A closed endpoint has no socket to
        // join with.
        if (endpoint_.IsOpen() && !options_.group.empty()) {
            EXPECT_EQ(endpoint_.Socket()->JoinGroup(options_.group), 0);
        }
    }
    // Set before any member is destroyed. A parse held back by beforeParse can therefore see that
    // destruction has begun while the endpoint is still draining.
    ~EchoProtocol() override { destroying = true; }

    // Returns -1 without sending when the endpoint did not open. The probe names the adapter's
    // address, so a device's log shows which adapter reached it.
    int Search(const std::string&) override
    {
        if (!endpoint_.IsOpen())
            return -1;
        return endpoint_.Socket()->SendTo("255.255.255.255", kDevicePort, "probe from " + adapter_.ipv4);
    }

    DiscoverEndpoint& endpoint() { return endpoint_; }
    std::vector<std::string> Payloads() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return payloads_;
    }
    std::atomic<bool> destroying{false};

private:
    // Runs on the endpoint's parser thread, not on the test thread.
    void Parse(const std::string& sender, const char* data, int length)
    {
        if (options_.beforeParse)
            options_.beforeParse(*this);
        {
            // Payloads() reads this list from the test thread while the parser appends to it, so
            // both sides take the lock.
            std::lock_guard<std::mutex> lock(lock_);
            payloads_.emplace_back(data, static_cast<std::size_t>(length));
        }
        // The size attribute is the received length, which is what the oversize test checks
        // against the receive buffer.
        results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1,
                              "<r adapter='" + adapter_.ipv4 + "' from='" + sender + "' size='" +
                                  std::to_string(length) + "'/>");
    }

    ResultChannel* results_;
    AdapterAddress adapter_;
    Options options_;
    mutable std::mutex lock_;
    std::vector<std::string> payloads_;
    DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

// Each echo device listens for UDP on kDevicePort only, with http_port set to 0.
netlab::DeviceSpec EchoDevice(const std::string& name, int lan, const std::string& cidr)
{
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.http_port = 0;
    d.sim.udp_ports = {kDevicePort};
    return d;
}

// A plain socket of the test inside the namespace.
class TestSocket {
public:
    // Binding to port 0 lets the kernel pick a free port. SO_REUSEADDR is set before bind so that
    // it affects that bind.
    explicit TestSocket(const std::string& address, std::uint16_t port, bool reuse)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (reuse)
            setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in sa = Address(address, port);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~TestSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    // True only when the whole buffer was sent in one datagram.
    bool SendTo(const std::string& address, std::uint16_t port, const std::string& bytes)
    {
        const sockaddr_in sa = Address(address, port);
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) ==
               static_cast<ssize_t>(bytes.size());
    }

private:
    // The address is value-initialized first, so sin_addr stays zero when inet_pton cannot parse
    // the text.
    static sockaddr_in Address(const std::string& address, std::uint16_t port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        return sa;
    }
    int fd_ = -1;
    bool ok_ = false;
};

// Each entry of /proc/self/task is one thread of this process. Names starting with '.' are
// skipped, which drops "." and "..". The count is 0 if the directory cannot be opened.
std::size_t ThreadCount()
{
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Polls `done` until it holds or the watchdog (`timeout` times the tree's
// time-out scale) passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    // Scaled stretches the watchdog by the tree's time-out scale, so slow runs get more time. The
    // check runs every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string Attribute(const std::string& record, const std::string& name)
{
    const std::size_t at = record.find(name + "='");
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + name.size() + 2;
    return record.substr(start, record.find('\'', start) - start);
}

// --- Manager on two adapters --------------------------------------------------

class TwoLans : public ::testing::TestWithParam<nksim::UdpReplyMode::Kind> {};

// Each LAN holds one device. A reply heard by the wrong adapter, or heard twice, would add an
// entry to the multimap, so exact equality proves that each adapter saw only its own device once.
TEST_P(TwoLans, EveryReplyReachesItsOwnAdaptersProtocolOnce)
{
    NETLAB_REQUIRE_AVAILABLE();
    const auto mode = GetParam();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    // Device d0 sits on LAN 0 and d1 on LAN 1, each in its own /24 subnet.
    for (const auto& [name, lan, cidr] :
         {std::make_tuple("d0", 0, "10.1.0.11/24"), std::make_tuple("d1", 1, "10.2.0.11/24")}) {
        auto d = EchoDevice(name, lan, cidr);
        d.sim.udp_reply.kind = mode;
        // In multicast mode the devices send their replies to the group on the application port,
        // and the protocol joins that group in Options.
        if (mode == nksim::UdpReplyMode::Kind::Multicast) {
            d.sim.udp_reply.group = kGroup;
            d.sim.udp_reply.port = kAppPort;
        }
        lab.AddDevice(d);
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    std::vector<nktest::RecordingSink::Call> calls;
    {
        netlab::EnterAppNamespace in(lab);
        ASSERT_TRUE(netlab::RequireLabNamespace());
        nktest::ScopedQueuePoster poster;
        nktest::RecordingSink sink;
        EchoProtocol::Options options;
        // The same options are copied into the factory lambda, so every adapter's protocol joins
        // the group.
        if (mode == nksim::UdpReplyMode::Kind::Multicast)
            options.group = kGroup;
        const std::vector<DiscoverProtocolEntry> table = {
            {"echo", [options](ResultChannel* r, const AdapterAddress& a) {
                 return std::make_unique<EchoProtocol>(r, a, options);
             }}};
        // With no adapter list given, the manager builds one protocol from the table for each
        // adapter in the namespace.
        CZTBroadcastMgr mgr(&sink, table);  // the namespace's own adapters
        mgr.StartFind(1500, "FF:FF:FF:FF:FF:FF");
        // Pumps the posted queue until the worker run reports its single finish. RunPending then
        // delivers any calls still posted.
        ASSERT_TRUE(poster->PumpUntil([&] { return sink.Finishes() == 1; }));
        poster->RunPending();
        calls = sink.Calls();
    }

    std::multimap<std::string, std::string> fromByAdapter;
    for (const auto& c : calls)
        if (c.kind == nktest::RecordingSink::Kind::DeviceFound)
            fromByAdapter.emplace(Attribute(c.text, "adapter"), Attribute(c.text, "from"));
    const std::multimap<std::string, std::string> want = {{"10.1.0.1", "10.1.0.11"}, {"10.2.0.1", "10.2.0.11"}};
    EXPECT_EQ(fromByAdapter, want);
    // Exactly one datagram per device, from the expected adapter's application port. This shows
    // that each probe went out through its own adapter only.
    for (const auto& [device, adapter] : {std::make_pair("d0", "10.1.0.1"), std::make_pair("d1", "10.2.0.1")}) {
        const auto log = lab.sim(device).Log();
        ASSERT_EQ(log.size(), 1u) << device;
        EXPECT_EQ(log[0].from, std::string(adapter) + ":" + std::to_string(kAppPort));
        EXPECT_EQ(log[0].body, std::string("probe from ") + adapter);
    }
}

// The name lambda gives each mode a readable suffix. The default branch covers Multicast.
INSTANTIATE_TEST_SUITE_P(ReplyMode, TwoLans,
                         ::testing::Values(nksim::UdpReplyMode::Kind::Unicast, nksim::UdpReplyMode::Kind::Broadcast,
                                           nksim::UdpReplyMode::Kind::Multicast),
                         [](const auto& info) {
                             switch (info.param) {
                             case nksim::UdpReplyMode::Kind::Unicast: return "Unicast";
                             case nksim::UdpReplyMode::Kind::Broadcast: return "Broadcast";
                             default: return "Multicast";
                             }
                         });

TEST(AdapterListInLab, ShowsTheRigsAdaptersAndNeighbours)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    lab.AddDevice(EchoDevice("d0", 0, "10.1.0.11/24"));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    {
        // Sending to the device makes the kernel resolve its MAC, so the device has an ARP entry
        // when the table is read below.
        TestSocket sender("10.1.0.1", 0, true);  // resolves the device's MAC
        ASSERT_TRUE(sender.SendTo("10.1.0.11", kDevicePort, "hello"));
        ASSERT_EQ(lab.sim("d0").WaitFor(1, "udp"), 1u);
    }
    CZTNetAdapter adapters;
    ASSERT_EQ(adapters.Enumerate(), 0);
    // The two lab LANs are expected to give exactly two adapters.
    ASSERT_EQ(adapters.GetCount(), 2);
    for (int lan = 0; lan < 2; ++lan) {
        SCOPED_TRACE(lan);
        NetAdapterInfo info;
        ASSERT_EQ(adapters.GetInfo(lan, info), 0);
        EXPECT_EQ(info.ifName, lab.adapter_name(lan));
        EXPECT_EQ(info.ipv4, lab.adapter_address(lan));
        // "7: eth0@if6: <...> ... link/ether 4a:..:..:..:..:.. brd ..."
        const auto link = lab.RunInApp({"ip", "-o", "link", "show", "dev", info.ifName});
        ASSERT_EQ(link.exit_code, 0) << link.err;
        // The interface index is the number before the first ':' of the one-line "ip -o link"
        // output.
        EXPECT_EQ(std::to_string(info.ifIndex), link.out.substr(0, link.out.find(':')));
        const std::size_t ether = link.out.find("link/ether ");
        ASSERT_NE(ether, std::string::npos) << link.out;
        // The 11 skipped characters are "link/ether "; the next 17 are the MAC. Colons become
        // dashes to match the form macText uses.
        std::string mac = link.out.substr(ether + 11, 17);
        for (char& ch : mac)
            ch = ch == ':' ? '-' : ch;
        EXPECT_EQ(info.macText, mac);
    }

    std::map<std::string, std::string> arp;
    ASSERT_EQ(ReadArpTable(arp), 0);
    std::ostringstream shortMac;  // "02:4e:4b:00:00:00" -> "2:4e:4b:0:0:0"
    std::stringstream parts(lab.mac("d0"));
    for (std::string part; std::getline(parts, part, ':');)
        shortMac << (shortMac.tellp() > 0 ? ":" : "") << std::hex << std::stoi(part, nullptr, 16);
    EXPECT_EQ(arp["10.1.0.11"], shortMac.str());
}

// --- Socket base --------------------------------------------------------------

class SocketBase : public ::testing::Test {
protected:
    // Each test runs inside the app namespace of a lab with one LAN and one echo device. TearDown
    // leaves the namespace before the lab is destroyed.
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        lab_.AddLan("10.1.0.1/24");
        lab_.AddDevice(EchoDevice("d0", 0, "10.1.0.11/24"));
        std::string error;
        ASSERT_TRUE(lab_.Up(&error)) << error;
        in_ = std::make_unique<netlab::EnterAppNamespace>(lab_);
        ASSERT_TRUE(netlab::RequireLabNamespace());
    }
    void TearDown() override { in_.reset(); }

    // Every socket test uses the LAN 0 adapter address. Only the interface name can be changed,
    // for the companion test.
    AdapterAddress Adapter(const std::string& ifName = "eth0") const { return {"0:0:0:0:0:0", "10.1.0.1", ifName}; }

    netlab::Lab lab_;
    std::unique_ptr<netlab::EnterAppNamespace> in_;
    ResultChannel results_{nullptr, 0};  // no window: results stay queued
};

// Holding kAppPort without address reuse makes the endpoint's bind fail. The protocol must then
// stay closed, start no thread, and refuse every call.
TEST_F(SocketBase, PortHeldWithoutAddressReuseLeavesAClosedProtocolAndNoThread)
{
    TestSocket holder("10.1.0.1", kAppPort, false);
    ASSERT_TRUE(holder.ok());
    const std::size_t threads = ThreadCount();
    {
        EchoProtocol p(&results_, Adapter());
        EXPECT_FALSE(p.endpoint().IsOpen());
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_EQ(p.Search(""), -1);
        // Login, SetConfig and SetMac are not overridden by EchoProtocol. The test expects 1 from
        // each while the endpoint is closed.
        EXPECT_EQ(p.Login("AA:BB:CC:DD:EE:FF", "admin", "pw", "10.1.0.11"), 1);
        EXPECT_EQ(p.SetConfig("<DeviceInfo/>", "admin", "pw"), 1);
        EXPECT_EQ(p.SetMac("AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:00"), 1);
    }
    // No thread was left behind after the closed protocol was destroyed.
    EXPECT_EQ(ThreadCount(), threads);
}

// A 5000-byte datagram is longer than the receive buffer. Only the first kReceiveBufferSize bytes
// arrive, and the record's size shows 4096.
TEST_F(SocketBase, OversizeDatagramArrivesCutToTheBuffer)
{
    EchoProtocol p(&results_, Adapter());
    ASSERT_TRUE(p.endpoint().IsOpen());
    TestSocket sender("10.1.0.1", 0, true);
    std::string big(5000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(sender.SendTo("10.1.0.1", kAppPort, big));
    ASSERT_TRUE(WaitFor([&] { return p.Payloads().size() == 1; }));
    EXPECT_EQ(p.Payloads()[0], big.substr(0, UdpAsyncSocket::kReceiveBufferSize));
    EXPECT_EQ(Attribute(results_.Queue().Pop().text, "size"), "4096");
}

TEST_F(SocketBase, DatagramsQueuedAtDestructionAreParsedFirst)
{
    EchoProtocol::Options options;
    std::atomic<int> parsing{0};
    options.beforeParse = [&](EchoProtocol& self) {
        // Only the first parse is held. The other four datagrams pile up in the endpoint's queue
        // while the parser waits for destroying.
        if (parsing++ == 0) {  // hold the first parse until destruction has begun
            WaitFor([&] { return self.destroying.load(); });
            std::this_thread::sleep_for(50ms);
        }
    };
    auto p = std::make_unique<EchoProtocol>(&results_, Adapter(), options);
    ASSERT_TRUE(p->endpoint().IsOpen());
    TestSocket sender("10.1.0.1", 0, true);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(sender.SendTo("10.1.0.1", kAppPort, "packet " + std::to_string(i)));
    // Four queued, plus the one being held, means all five have arrived before destruction starts.
    ASSERT_TRUE(WaitFor([&] { return p->endpoint().Queue().Size() == 4; }));
    p.reset();
    // All five records reached the channel. The endpoint therefore parsed its queue before the
    // protocol was gone.
    EXPECT_EQ(results_.Queue().Size(), 5u);
}

TEST_F(SocketBase, UnparsableAddressIsDroppedAndTheSocketGoesOn)
{
    EchoProtocol p(&results_, Adapter());
    ASSERT_TRUE(p.endpoint().IsOpen());
    // Tries both send paths, the shared socket and a separate one, with an address that cannot be
    // parsed.
    for (const bool separate : {false, true})
        p.endpoint().Socket()->Send("no.such.address", kDevicePort, "x", separate);
    EXPECT_TRUE(p.endpoint().Socket()->IsOpen());
    ASSERT_EQ(p.Search(""), 0);
    // The device's reply carries the probe text back, which shows that the socket still sends and
    // receives.
    ASSERT_TRUE(WaitFor([&] { return p.Payloads().size() == 1; }));
    EXPECT_EQ(p.Payloads()[0], "probe from 10.1.0.1");
}

TEST_F(SocketBase, BadInterfaceNameLeavesOutOnlyTheCompanion)
{
    struct Case {
        const char* ifName;
        bool companion;
    } const cases[] = {{"eth0", true}, {"nosuchif0", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ifName);
        EchoProtocol p(&results_, Adapter(c.ifName));
        ASSERT_TRUE(p.endpoint().IsOpen());
        EXPECT_EQ(p.endpoint().Socket()->HasCompanion(), c.companion);
        ASSERT_EQ(p.Search(""), 0);
        ASSERT_TRUE(WaitFor([&] { return p.Payloads().size() == 1; }));
    }
}

TEST_F(SocketBase, StoredSendErrorDoesNotHangTeardown)
{
    auto p = std::make_unique<EchoProtocol>(&results_, Adapter());
    ASSERT_TRUE(p->endpoint().IsOpen());
    // No route to that network inside the lab: the send fails at completion.
    p->endpoint().Socket()->SendTo("10.99.0.1", kDevicePort, "x");
    ASSERT_TRUE(WaitFor([&] { return !p->endpoint().Socket()->IsOpen(); }));
    // Torn down on a thread of its own, left behind if it hangs, so a hang
    // fails here and the lab is still taken down.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    // The raw pointer is released so that the unique_ptr cannot also delete it. If teardown hangs,
    // the thread and the object are left behind and the wait below fails instead of blocking the
    // run.
    std::thread([protocol = p.release(), finished] {
        delete protocol;
        finished->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(nktest::Scaled(20s)), std::future_status::ready) << "teardown hangs";
}

}  // namespace

// The echo personality over UDP: a broadcast from the app namespace on
// adapter 0 reaches every device of LAN 0 and none of LAN 1, and the replies
// come back in both reply modes; then the UDP fault switches; then one
// simulator answering as a range of devices.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/netlab/netlab.h"

namespace {

// Registered during static initialisation, so every test here runs inside the namespace check.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

// Fixed ports: the devices listen on kDevicePort, and the app binds kAppPort, so a device logs the
// source as "<adapter>:40002".
const int kDevicePort = 40001;
const int kAppPort = 40002;

// The app's side of a discovery-style exchange on one adapter: a socket bound
// to the adapter's address (sends, takes unicast replies) and one bound to
// 0.0.0.0 on that interface only (takes broadcast replies).
class AppUdp {
public:
    AppUdp(const std::string& address, const std::string& ifname)
    {
        send_ = Open();
        recv_ = Open();
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kAppPort);
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        ok_ = send_ >= 0 && recv_ >= 0 && bind(send_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        // SO_BINDTODEVICE limits recv_ to this adapter, so broadcasts that reach another adapter
        // of the app namespace are not collected here.
        ok_ = ok_ && setsockopt(recv_, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), socklen_t(ifname.size())) == 0 &&
              bind(recv_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~AppUdp()
    {
        if (send_ >= 0)
            close(send_);
        if (recv_ >= 0)
            close(recv_);
    }
    bool ok() const { return ok_; }

    // Always targets kDevicePort; a broadcast destination works because Open set SO_BROADCAST.
    // True only when the whole datagram went out.
    bool Send(const std::string& to, const std::string& bytes)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kDevicePort);
        inet_pton(AF_INET, to.c_str(), &sa.sin_addr);
        return sendto(send_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
               ssize_t(bytes.size());
    }

    // Datagrams by sender address, until `senders` distinct senders answered,
    // `datagrams` datagrams arrived, or `ms` passed.
    std::multimap<std::string, std::string> Collect(size_t senders, int ms, size_t datagrams = SIZE_MAX)
    {
        // A multimap keeps repeated datagrams from one sender (e.g. the duplicate fault's two
        // copies), while `distinct` counts senders. Collect(3, 10000) returns after three
        // different addresses answered, even with time left.
        std::multimap<std::string, std::string> got;
        std::map<std::string, int> distinct;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // With ms 0 the deadline has passed at once, so nothing is read and the result is empty.
        while (distinct.size() < senders && got.size() < datagrams) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd p[2] = {{send_, POLLIN, 0}, {recv_, POLLIN, 0}};
            // A time-out or interrupted poll just loops back to the deadline check.
            if (poll(p, 2, int(left)) <= 0)
                continue;
            // A reply is read from whichever socket it arrives on, unicast or broadcast.
            for (auto& f : p) {
                if (!(f.revents & POLLIN))
                    continue;
                char buf[2048];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                // A datagram longer than buf arrives cut to 2048 bytes.
                const ssize_t n = recvfrom(f.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0)
                    continue;
                char ip[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                got.emplace(ip, std::string(buf, size_t(n)));
                ++distinct[ip];
            }
        }
        return got;
    }

private:
    // SO_REUSEADDR lets both sockets bind kAppPort, and SO_BROADCAST allows sending to
    // 255.255.255.255. Failures of these options are not checked; they show up later as a failed
    // bind or send.
    static int Open()
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (fd >= 0) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        }
        return fd;
    }
    int send_ = -1;
    int recv_ = -1;
    bool ok_ = false;
};

// Only the UDP side on kDevicePort is used by these tests; the HTTP port is set to 0.
netlab::DeviceSpec UdpDevice(const std::string& name, int lan, const std::string& cidr)
{
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.http_port = 0;
    d.sim.udp_ports = {kDevicePort};
    return d;
}

class EchoUdp : public ::testing::TestWithParam<nksim::UdpReplyMode::Kind> {};

TEST_P(EchoUdp, BroadcastOnAdapterZeroReachesOnlyLanZeroAndRepliesComeBack)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.77.1.1/24");
    lab.AddLan("10.77.2.1/24");
    const std::vector<std::string> lan0 = {"10.77.1.11", "10.77.1.12", "10.77.1.13"};
    for (size_t i = 0; i < lan0.size(); ++i) {
        auto d = UdpDevice("a" + std::to_string(i), 0, lan0[i] + "/24");
        d.sim.udp_reply.kind = GetParam();
        lab.AddDevice(d);
    }
    lab.AddDevice(UdpDevice("other", 1, "10.77.2.11/24"));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    std::multimap<std::string, std::string> replies;
    {
        // Entered before the sockets are created, so they belong to the app namespace. app is
        // destroyed before `in`, so the sockets close before the thread leaves.
        netlab::EnterAppNamespace in(lab);
        ASSERT_TRUE(netlab::RequireLabNamespace());
        AppUdp app(lab.adapter_address(0), lab.adapter_name(0));
        ASSERT_TRUE(app.ok());
        // The limited broadcast is sent from the socket bound to adapter 0's address, so it goes
        // out on eth0.
        ASSERT_TRUE(app.Send("255.255.255.255", "probe-1"));
        replies = app.Collect(lan0.size(), 10000);
    }
    // Exactly one echo from each LAN 0 device, carrying the probe's bytes back.
    ASSERT_EQ(replies.size(), lan0.size());
    for (const auto& ip : lan0) {
        ASSERT_EQ(replies.count(ip), 1u) << ip;
        EXPECT_EQ(replies.find(ip)->second, "probe-1");
    }
    std::string stats;
    ASSERT_TRUE(lab.sim("other").Command("stats", &stats));
    // datagrams=0 on the LAN 1 device shows the broadcast never crossed into the other LAN's
    // bridge.
    EXPECT_NE(stats.find("datagrams=0"), std::string::npos) << stats;
    const auto log = lab.sim("a0").Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "udp");
    // The source is adapter 0's address with kAppPort, because send_ was bound to both.
    EXPECT_EQ(log[0].from, "10.77.1.1:" + std::to_string(kAppPort));
    EXPECT_EQ(log[0].body, "probe-1");
}

INSTANTIATE_TEST_SUITE_P(ReplyMode, EchoUdp,
                         ::testing::Values(nksim::UdpReplyMode::Kind::Unicast, nksim::UdpReplyMode::Kind::Broadcast),
                         [](const auto& info) {
                             return info.param == nksim::UdpReplyMode::Kind::Unicast ? "Unicast" : "Broadcast";
                         });

TEST(EchoUdpFaults, EachSwitchShapesTheReply)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.77.1.1/24");
    lab.AddDevice(UdpDevice("dev", 0, "10.77.1.11/24"));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    // Ten bytes, so the truncate case expects the first five. The malform case keeps the length
    // but replaces the first four bytes.
    const std::string probe = "0123456789";
    struct Case {
        const char* fault;
        std::vector<std::string> expected;
    } cases[] = {
        {"udp-drop", {}},
        {"udp-truncate", {"01234"}},
        {"udp-malform",
         {"\xff\xff\xff\xff"
          "456789"}},
        {"udp-duplicate", {probe, probe}},
        {"udp-delay", {probe}},
    };
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    // One socket pair serves every case, so replies from one case could reach the next; the extra
    // collect below drains them.
    AppUdp app(lab.adapter_address(0), lab.adapter_name(0));
    ASSERT_TRUE(app.ok());
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Only udp-delay takes a value; the other switches are set with an empty one.
        ASSERT_TRUE(lab.sim("dev").Set(c.fault, std::string(c.fault) == "udp-delay" ? "200" : ""));
        ASSERT_TRUE(app.Send("10.77.1.11", probe));
        // Wait for the device to have it, then (generously) for the replies
        // expected, then briefly for any extra one.
        ++sent;
        // WaitFor counts every UDP entry logged so far, so it waits for `sent`, not 1: the third
        // case waits for 3. A dropped probe is thus known to have arrived before silence is
        // judged.
        ASSERT_EQ(lab.sim("dev").WaitFor(sent, "udp"), sent);
        // With no reply expected the window is 0; otherwise it stops at the expected count. The
        // second collect, 400 ms, catches any extra reply, e.g. a third copy, so the comparison is
        // exact.
        auto got = app.Collect(2, c.expected.empty() ? 0 : 10000, c.expected.size());
        got.merge(app.Collect(2, 400));
        std::vector<std::string> bodies;
        for (const auto& g : got)
            bodies.push_back(g.second);
        EXPECT_EQ(bodies, c.expected);
        // Clearing every switch leaves the next case with only its own fault.
        ASSERT_TRUE(lab.sim("dev").Clear("all"));
    }
}

// One simulator answering as three Nuuo recorders on consecutive addresses:
// a broadcast gets one reply from each address, naming that address and a
// MAC of its own; a datagram to one address gets that device's reply alone;
// a switch set through the control reaches all three.
TEST(DeviceRangeUdp, EachAddressAnswersAsADeviceOfItsOwn)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.77.1.1/24");
    // Three addresses from .20, with MACs counting up from the given one. As the map below shows,
    // the count carries across bytes: 00:ff, then 01:00, then 01:01.
    netlab::DeviceSpec range = netlab::DeviceRange("nvr", 0, "10.77.1.20/24", 3, "02:4e:4b:10:00:ff");
    range.sim.personality = "nuuo";
    range.sim.http_port = 0;
    range.sim.udp_ports = {kDevicePort};
    lab.AddDevice(range);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    const std::map<std::string, std::string> macs = {{"10.77.1.20", "02:4e:4b:10:00:ff"},
                                                     {"10.77.1.21", "02:4e:4b:10:01:00"},
                                                     {"10.77.1.22", "02:4e:4b:10:01:01"}};
    const std::string probe = "<serverDiscovery/>";

    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    AppUdp app(lab.adapter_address(0), lab.adapter_name(0));
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(app.Send("255.255.255.255", probe));
    // Waits for three distinct senders, one per address of the range.
    const auto replies = app.Collect(macs.size(), 10000);
    ASSERT_EQ(replies.size(), macs.size());
    for (const auto& [ip, mac] : macs) {
        ASSERT_EQ(replies.count(ip), 1u) << ip;
        const std::string& body = replies.find(ip)->second;
        EXPECT_NE(body.find("<ipAddress>" + ip + "</ipAddress>"), std::string::npos) << body;
        EXPECT_NE(body.find("<macAddress>" + mac + "</macAddress>"), std::string::npos) << body;
    }

    ASSERT_TRUE(app.Send("10.77.1.21", probe));
    // Unicast to .21 alone; a second sender within the second would break the size check.
    const auto one = app.Collect(macs.size(), 1000);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.begin()->first, "10.77.1.21");

    // One switch set on the range's single simulator silences all three addresses.
    ASSERT_TRUE(lab.sim("nvr").Set("udp-drop"));
    ASSERT_TRUE(app.Send("255.255.255.255", probe));
    EXPECT_TRUE(app.Collect(1, 1000).empty());
    // The one log holds what every device of the range received.
    size_t datagrams = 0;
    for (const auto& entry : lab.sim("nvr").Log())
        datagrams += entry.kind == "udp" ? 1 : 0;
    // The first broadcast is logged once per address (3), the unicast once, and the dropped
    // broadcast again three times: 3 + 1 + 3 = 7.
    EXPECT_EQ(datagrams, 2 * macs.size() + 1);
}

}  // namespace

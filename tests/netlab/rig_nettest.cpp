// The rig itself: topology, routing options, teardown after a kill, and the
// simulator's refusal to run on the machine's own network.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_kind.h"

// The child is spawned with this environment plus NETLAB_HOLD_CHILD in front, so it runs under the
// same settings as this process.
extern char** environ;

namespace {

// Registered during static initialisation, so the check wraps every test of this binary: it
// records the machine's own namespace before the first test and compares it after the last.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

netlab::CommandResult Curl(const netlab::Lab& lab, const std::string& url)
{
    // --max-time 10 makes curl give up on its own when a device does not answer, well before Run's
    // default time-out.
    return lab.RunInApp({"curl", "-sS", "--max-time", "10", url});
}

// Three devices on LAN 0, one on LAN 1; with and without an app default route
// (through the LAN 1 adapter, so a request leaving by the wrong adapter shows).
class Topology : public ::testing::TestWithParam<bool> {};

TEST_P(Topology, CurlReachesEachDeviceThroughItsOwnAdapter)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    // AddLan returns 0 and then 1, so the adapters are eth0 and eth1.
    const int lan0 = lab.AddLan("10.77.1.1/24");
    const int lan1 = lab.AddLan("10.77.2.1/24");
    // With the parameter set, the default route goes through eth1. A request for a LAN 0 device
    // that took the default route would then leave by the wrong adapter and log a LAN 1 source.
    if (GetParam())
        lab.SetDefaultRoute(lan1);
    const std::vector<netlab::DeviceSpec> devices = {{"a", lan0, "10.77.1.11/24"},
                                                     {"b", lan0, "10.77.1.12/24"},
                                                     {"c", lan0, "10.77.1.13/24"},
                                                     {"d", lan1, "10.77.2.11/24"}};
    for (const auto& d : devices)
        lab.AddDevice(d);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        const auto r = Curl(lab, "http://" + lab.device_address(d.name) + "/who");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("target: /who\n"), std::string::npos) << r.out;
        const auto log = lab.sim(d.name).Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].from.substr(0, log[0].from.find(':')), lab.adapter_address(d.lan));
    }

    // Read from outside through "ip -n". Each device must appear with its own MAC on its LAN's
    // adapter, which shows ARP was answered over the right link.
    const auto neigh = netlab::Run({"ip", "-n", lab.app_namespace(), "-o", "neigh", "show"});
    ASSERT_EQ(neigh.exit_code, 0) << neigh.err;
    for (const auto& d : devices) {
        const std::string entry = lab.device_address(d.name) + " dev " + lab.adapter_name(d.lan) + " lladdr " +
                                  lab.mac(d.name);
        EXPECT_NE(neigh.out.find(entry), std::string::npos) << entry << " not in\n" << neigh.out;
    }
}

// The name generator turns the bool parameter into readable test names.
INSTANTIATE_TEST_SUITE_P(DefaultRoute, Topology, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithDefaultRoute" : "WithoutDefaultRoute"; });

TEST(LabOptions, ForeignSubnetNeedsTheDefaultRouteAndExtraAddressesServe)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::DeviceSpec foreign{"foreign", 0, "192.168.50.10/24"};
    foreign.extra_cidrs = {"10.77.1.50/24"};
    // Each pass builds its own lab, which is torn down at the end of the iteration.
    for (const bool with_route : {false, true}) {
        SCOPED_TRACE(with_route ? "with default route" : "without default route");
        netlab::Lab lab;
        lab.AddLan("10.77.1.1/24");
        lab.SetRpFilter(1);
        if (with_route)
            lab.SetDefaultRoute(0);
        lab.AddDevice(foreign);
        std::string error;
        ASSERT_TRUE(lab.Up(&error)) << error;

        const auto r = Curl(lab, "http://192.168.50.10/f");
        // Without a route the connection cannot be made, and curl reports that with exit code 7.
        EXPECT_EQ(r.exit_code, with_route ? 0 : 7) << r.err;
        const auto extra = Curl(lab, "http://10.77.1.50/e");
        EXPECT_EQ(extra.exit_code, 0) << extra.err;
        EXPECT_EQ(netlab::Run(
                      {"ip", "netns", "exec", lab.app_namespace(), "cat", "/proc/sys/net/ipv4/conf/eth0/rp_filter"})
                      .out,
                  "1\n");
    }
}

TEST(LabOptions, UniqueLocalIpv6AddressesServeAtOnceAndNoOtherIsTaken)
{
    NETLAB_REQUIRE_AVAILABLE();
    {
        netlab::Lab lab;
        lab.AddLan("10.77.1.1/24");
        // A unique local adapter address is accepted and, as the lab adds it without duplicate
        // detection, usable at once.
        lab.AddAdapterIpv6(0, "fd00:77::1/64");
        netlab::DeviceSpec device{"v6", 0, "10.77.1.11/24"};
        device.ipv6_cidrs = {"fd00:77::11/64"};
        lab.AddDevice(device);
        std::string error;
        ASSERT_TRUE(lab.Up(&error)) << error;
        // No wait for duplicate detection: served the moment the lab is up.
        const auto r = Curl(lab, "http://[fd00:77::11]/six");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(Curl(lab, "http://10.77.1.11/four").exit_code, 0);
        const auto log = lab.sim("v6").Log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].to, "fd00:77::11");
        // rfind(x, 0) == 0 tests for a prefix. The trailing colon separates the port, so only the
        // adapter address fd00:77::1 matches, not fd00:77::11.
        EXPECT_EQ(log[0].from.rfind("fd00:77::1:", 0), 0u) << log[0].from;
        EXPECT_EQ(log[1].to, "10.77.1.11");
    }
    // A 2001:db8:: address is not unique local. Up must refuse it both on a device and on the
    // adapter, with the same message.
    for (const bool onDevice : {false, true}) {
        netlab::Lab lab;
        lab.AddLan("10.77.1.1/24");
        netlab::DeviceSpec device{"v6", 0, "10.77.1.11/24"};
        if (onDevice)
            device.ipv6_cidrs = {"2001:db8::11/64"};
        else
            lab.AddAdapterIpv6(0, "2001:db8::1/64");
        lab.AddDevice(device);
        std::string error;
        EXPECT_FALSE(lab.Up(&error));
        EXPECT_NE(error.find("not a unique local IPv6 address"), std::string::npos) << error;
    }
}

TEST(LabNamespace, EnteringMovesOnlyTheCallingThread)
{
    NETLAB_REQUIRE_AVAILABLE();
    // Before any lab exists the thread is in the machine's own namespace, so the check must fail.
    EXPECT_FALSE(netlab::RequireLabNamespace());
    netlab::Lab lab;
    lab.AddLan("10.77.1.1/24");
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    {
        netlab::EnterAppNamespace in(lab);
        ASSERT_TRUE(in.ok());
        EXPECT_TRUE(netlab::RequireLabNamespace());
        bool inherited = false;
        // A thread started after entering inherits the namespace; it is joined before the scope
        // ends, as EnterAppNamespace requires.
        std::thread([&] { inherited = bool(netlab::RequireLabNamespace()); }).join();
        EXPECT_TRUE(inherited) << "threads started inside inherit the namespace";
        // Run without `ns` uses the calling thread's namespace, so eth0 here is the app adapter.
        const auto addr = netlab::Run({"ip", "-o", "-4", "addr", "show", "dev", "eth0"});
        EXPECT_NE(addr.out.find("10.77.1.1/24"), std::string::npos) << addr.out << addr.err;
    }
    // The destructor put the thread back into its original namespace.
    EXPECT_FALSE(netlab::RequireLabNamespace());
}

// Run as a child by the test below: builds a lab, says so, then waits to be killed.
TEST(NetlabTeardown, ChildHoldsALab)
{
    // The test is skipped unless it was spawned with the marker, so a normal run never holds a lab
    // for a minute.
    if (!std::getenv("NETLAB_HOLD_CHILD"))
        GTEST_SKIP() << "runs only as the child of KilledChildsLabIsRemovedByTheNextLab";
    netlab::Lab lab;
    lab.AddLan("10.77.1.1/24");
    lab.AddDevice({"held", 0, "10.77.1.11/24"});
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    // stdout is a pipe here and so fully buffered; without the flush the marker would stay in the
    // buffer while the child sleeps.
    std::printf("NETLAB-UP\n");
    std::fflush(stdout);
    // Keeps the child and its lab alive until the parent kills it, so the lab's destructor never
    // runs.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(NetlabTeardown, KilledChildsLabIsRemovedByTheNextLab)
{
    NETLAB_REQUIRE_AVAILABLE();
    int out[2];
    // O_CLOEXEC keeps the pipe's original descriptors out of the child. The dup2 action gives it
    // the write end as stdout, and dup2 does not copy close-on-exec.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Runs this same test binary again, filtered to the child test alone.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=NetlabTeardown.ChildHoldsALab";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env_store = {"NETLAB_HOLD_CHILD=1"};
    for (char** e = environ; *e; ++e)
        env_store.push_back(*e);
    std::vector<char*> env;
    for (auto& e : env_store)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's copy of the write end lets read return 0 once the child is gone, ending
    // the wait early.
    close(out[1]);

    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(30));
    // Polling in 200 ms slices keeps checking the deadline. A read of zero or an error means the
    // child closed its output, which ends the loop.
    while (seen.find("NETLAB-UP") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, size_t(n));
    }
    close(out[0]);
    // The namespaces are listed while the child is alive. SIGKILL then denies it any cleanup, and
    // waitpid reaps it so its pid no longer belongs to a live process.
    const auto held = netlab::NamespacesOf(child);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_NE(seen.find("NETLAB-UP"), std::string::npos) << seen;
    EXPECT_EQ(held.size(), 3u);  // app, LAN, device
    // The namespaces outlive the kill, proving that later cleanup comes from elsewhere.
    EXPECT_EQ(netlab::NamespacesOf(child), held) << "a killed process cannot clean up after itself";

    // Building any new lab removes namespaces whose process died, so the child's three must be
    // gone afterwards.
    netlab::Lab next;
    next.AddLan("10.77.1.1/24");
    std::string error;
    ASSERT_TRUE(next.Up(&error)) << error;
    EXPECT_TRUE(netlab::NamespacesOf(child).empty());
}

TEST(SimulatorSafety, OnTheMachinesOwnNetworkOnlyLoopbackRuns)
{
    NETLAB_REQUIRE_AVAILABLE();
    // StartSim with namespace "" runs nksim right here, on the machine's own network.
    ASSERT_FALSE(netlab::RequireLabNamespace()) << "this test must run outside any lab";
    nktest::TempDir folder;
    struct Case {
        const char* name;
        const char* address;
        nksim::UdpReplyMode::Kind reply;
        bool starts;
        const char* http6 = nullptr;
    } cases[] = {
        {"loopback", "127.0.0.1", nksim::UdpReplyMode::Kind::Unicast, true},
        {"lab-address", "10.77.9.9", nksim::UdpReplyMode::Kind::Unicast, false},
        {"loopback-broadcasting", "127.0.0.1", nksim::UdpReplyMode::Kind::Broadcast, false},
        {"loopback-and-ipv6", "127.0.0.1", nksim::UdpReplyMode::Kind::Unicast, false, "fd00:77::9"},
    };
    // Only plain unicast on loopback may start. A lab address, broadcast replies or an IPv6
    // serving address must each be refused with a line starting "refused".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nksim::Config config;
        config.name = c.name;
        config.addresses = {c.address};
        // Port 0 asks for any free port; the started simulator must report a real one through
        // http_port().
        config.http_port = 0;
        config.udp_ports = {0};
        config.udp_reply.kind = c.reply;
        if (c.http6)
            config.http6 = {c.http6};
        std::string error;
        auto sim = netlab::StartSim(config, "", folder.str(), &error);
        EXPECT_EQ(bool(sim), c.starts) << error;
        if (!c.starts) {
            EXPECT_EQ(error.rfind("refused", 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(sim);
        EXPECT_GT(sim->http_port(), 0);
        std::string reply;
        // A started simulator must also refuse, over its control, a lab address or broadcast
        // replies, so the restriction holds after start too.
        EXPECT_FALSE(sim->Command("address 10.77.9.9", &reply));
        EXPECT_FALSE(sim->SetUdpReply(nksim::UdpReplyMode::Kind::Broadcast, 9999));
        // Exit status 0 means nksim ended normally on Stop.
        EXPECT_EQ(sim->Stop(), 0);
    }
}

}  // namespace

// The network rig: labs of Linux network namespaces that network tests build
// for themselves, with simulated devices (nksim) in them.
//
// A lab is
//   - an application namespace ("app") with one adapter per LAN (eth0, eth1,
//     ...), each a veth whose peer is a port of that LAN's bridge;
//   - one namespace per LAN holding the bridge (multicast snooping off, so
//     group traffic always floods);
//   - one namespace per device with a single veth eth0 (its own MAC and
//     addresses) whose peer is a port of its LAN's bridge, and an on-link
//     default route so it answers any sender on its LAN; a secondary address
//     is promoted when the primary goes, as a device that changes its address
//     keeps serving;
//   - Up returns once every bridge port forwards (a port that is not yet
//     forwarding drops the first probes of a search).
// Every link is created inside a lab namespace; the machine's own namespace
// gets no link, address or route. Names carry "nk<pid>-<n>-" so parallel test
// processes never collide, and a lab whose process died is removed by the
// next lab built on the machine.
//
//   TEST(Mine, Works) {
//       NETLAB_REQUIRE_AVAILABLE();
//       netlab::Lab lab;
//       const int lan = lab.AddLan("10.77.1.1/24");
//       netlab::DeviceSpec cam{"cam", lan, "10.77.1.11/24"};
//       cam.sim.auth = nksim::AuthMode::Digest;
//       cam.sim.password = "pw";
//       lab.AddDevice(cam);
//       std::string error;
//       ASSERT_TRUE(lab.Up(&error)) << error;
//       {
//           netlab::EnterAppNamespace in(lab);   // before any product thread starts
//           ASSERT_TRUE(netlab::RequireLabNamespace());
//           ... product code ...                  // join its threads before leaving
//       }
//       auto r = lab.RunInApp({"curl", "-sS", "http://10.77.1.11/"});
//       auto log = lab.sim("cam").Log();
//   }
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/config.h"

namespace netlab {

// ---------------------------------------------------------------------------
// Commands

struct CommandResult {
    int exit_code = -1;  // exit status; 128+N when killed by signal N; -1 not started or timed out
    bool timed_out = false;
    bool stopped = false;  // ended by the caller's `until` while still running
    std::string out;
    std::string err;
};

// Runs argv (no shell), in network namespace `ns` when given (through
// "ip netns exec"), killed after `timeout_ms` times the tree's time-out
// scale. Runs in the calling thread's
// network namespace otherwise. With `until`, asked every 100 ms, the command
// is stopped as soon as it answers true (a program that never ends on its own
// runs only as long as the caller needs it to).
CommandResult Run(const std::vector<std::string>& argv, int timeout_ms = 30000, const std::string& ns = "",
                  const std::function<bool()>& until = {});

// ---------------------------------------------------------------------------
// Preconditions

// Whether labs can be built here (root, iproute2); `why` tells what is missing.
bool Available(std::string* why);
// CI=true: a network test that cannot run fails instead of skipping.
bool CiMode();

// Skips the test with the reason (fails it under CI=true) when labs cannot be built.
#define NETLAB_REQUIRE_AVAILABLE()                \
    do {                                          \
        std::string netlab_why_;                  \
        if (!::netlab::Available(&netlab_why_)) { \
            if (::netlab::CiMode())               \
                FAIL() << netlab_why_;            \
            else                                  \
                GTEST_SKIP() << netlab_why_;      \
        }                                         \
    } while (0)

// Succeeds only when the calling thread is inside a namespace of one of this
// process's labs. Call it before product code sends anything.
::testing::AssertionResult RequireLabNamespace();

// ---------------------------------------------------------------------------
// Simulated devices

struct LogPart {
    std::string name, filename, type, data;
};

// One line of a device's request log.
struct LogEntry {
    std::string kind;      // "http" or "udp"
    uint64_t time_ns = 0;  // when the device logged it: steady clock (the same clock in every namespace)
    std::string from;      // "ip:port"
    std::string to;        // device address (http)
    int port = 0;          // local port (udp)
    std::string method, target, version;
    nksim::HeaderList headers;
    std::string body;       // http body or datagram bytes
    uint64_t body_len = 0;  // http body length (also when the device discarded the bytes)
    std::string raw;        // the request's bytes exactly as received
    std::string auth;       // "none", "ok", "fail", "anonymous", "missing"
    bool complete = false;
    bool expect = false;        // carried an Expect header
    bool landing_auth = false;  // Authorization sent to a device marked "landing"
    uint64_t conn = 0;
    int open = 0;  // open connections when it was logged
    std::vector<LogPart> parts;

    std::string Header(const std::string& name) const;
    // The account its Basic Authorization header carried, "user:password";
    // "" when none.
    std::string BasicAccount() const;
};

// Control of one running nksim process. Destroying it stops the process
// (closes its control socket, then kills it by pid if it lingers).
class Sim {
public:
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // One control line; `reply` gets the answer line (within `timeout_ms`
    // times the tree's time-out scale). False when nksim is gone or the
    // answer is not "ok...".
    bool Command(const std::string& line, std::string* reply = nullptr, int timeout_ms = 10000);
    // Fault switches (see tests/sim/device.h).
    bool Set(const std::string& fault, const std::string& value = "");
    bool Clear(const std::string& fault);  // "all" clears every switch
    // Replies used once each before the config's scripts.
    bool Next(const std::vector<nksim::Script>& scripts);
    bool SetUdpReply(nksim::UdpReplyMode::Kind kind, int port, const std::string& group = "");
    // Writes the oldest stream part scripted with a negative delay (waiting
    // until one is held); true once it is written.
    bool Step(int timeout_ms = 10000);
    // Adds an address to the device's interface and serves on it too.
    bool AddAddress(const std::string& cidr);
    // Waits (at most `timeout_ms` times the tree's time-out scale) until the
    // log holds `count` entries of `kind` ("*": any) matching method and
    // target pattern; returns how many it holds.
    size_t WaitFor(size_t count, const std::string& kind, const std::string& method = "*",
                   const std::string& target = "*", int timeout_ms = 10000);
    std::vector<LogEntry> Log() const;

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }
    int http_port() const { return http_port_; }
    const std::string& log_path() const { return log_path_; }
    const std::string& ready_line() const { return ready_; }

    // Stops the process now; returns its exit status (as CommandResult::exit_code).
    int Stop();

private:
    friend std::unique_ptr<Sim> StartSim(const nksim::Config&, const std::string&, const std::string&, std::string*);
    friend class Lab;
    Sim() = default;
    // StartSim in two steps, so a lab starts all its simulators before it
    // waits for the first: the process started, then its greeting read.
    static std::unique_ptr<Sim> Launch(const nksim::Config& config, const std::string& ns, const std::string& folder,
                                       std::string* error);
    bool Connect(std::string* error);
    std::string name_, ns_, iface_, log_path_, ready_;
    pid_t pid_ = -1;
    int control_ = -1;
    int http_port_ = 0;
    int status_ = -1;
    // What Log() has parsed so far, and up to which byte of the file.
    mutable std::mutex logLock_;
    mutable std::vector<LogEntry> logEntries_;
    mutable std::size_t logRead_ = 0;
};

// Starts nksim for `config` inside namespace `ns` ("" = the caller's own),
// with its config, log and control socket in `folder`. Null with a reason
// (nksim's "refused ..." or "error ..." line) when it does not come up.
// The simulator dies with the thread that started it (the kernel's parent
// death signal follows the thread), so start it from a thread that outlives
// it: the test's own, not a short-lived helper thread.
std::unique_ptr<Sim> StartSim(const nksim::Config& config, const std::string& ns, const std::string& folder,
                              std::string* error);

// ---------------------------------------------------------------------------
// Labs

struct DeviceSpec {
    DeviceSpec() = default;
    DeviceSpec(std::string name_in, int lan_in, std::string cidr_in)
        : name(std::move(name_in)), lan(lan_in), cidr(std::move(cidr_in))
    {
    }
    std::string name;  // unique in the lab
    int lan = 0;
    std::string cidr;  // "10.77.1.11/24"; any subnet, also one foreign to the LAN's adapter
    std::vector<std::string> extra_cidrs;
    // IPv6 addresses ("fd00:77::11/64"; unique local ones, fd00::/8), ready
    // at once (no duplicate detection); the simulator serves its HTTP side
    // there too.
    std::vector<std::string> ipv6_cidrs;
    std::string mac;  // empty: 02:4e:4b:00:<lan>:<index>
    bool simulate = true;
    // Personality, ports, authentication, scripts, faults. The rig fills in
    // name, mac, addresses and log.
    nksim::Config sim;
};

// `count` devices of one simulator (nksim::Config::count) behind one
// interface: addresses counting up from the address of `first_cidr`, each
// with its prefix length, and MACs counting up from `mac` (give each range
// MACs no other device of the lab has). The MAC of the interface itself is
// `mac`: a neighbour table sees that one MAC for every address of the range.
DeviceSpec DeviceRange(const std::string& name, int lan, const std::string& first_cidr, int count,
                       const std::string& mac);

class Lab {
public:
    Lab();
    ~Lab();  // Down()
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Adds a LAN and the app adapter cabled to it; returns the LAN's index.
    int AddLan(const std::string& adapter_cidr);
    // A further address of that LAN's app adapter (any subnet).
    void AddAdapterAddress(int lan, const std::string& cidr);
    // An IPv6 address of that LAN's app adapter (a unique local one,
    // fd00::/8), ready at once (no duplicate detection).
    void AddAdapterIpv6(int lan, const std::string& cidr);
    // App default route: on-link through that LAN's adapter; -1 (default) none.
    void SetDefaultRoute(int lan) { default_route_ = lan; }
    // App rp_filter (all, default and each adapter): 0, 1 or 2; -1 leaves it.
    void SetRpFilter(int value) { rp_filter_ = value; }
    void AddDevice(const DeviceSpec& device);

    // Builds the namespaces and links (one ip batch per namespace) and starts
    // the simulators (call it from a thread that outlives the lab, see
    // StartSim). On failure everything already built is removed.
    bool Up(std::string* error);
    // Stops the simulators, then deletes the namespaces (and so every link).
    void Down();

    const std::string& app_namespace() const { return app_ns_; }
    std::string adapter_name(int lan) const { return "eth" + std::to_string(lan); }
    std::string adapter_address(int lan) const;
    std::string device_namespace(const std::string& name) const;
    std::string device_address(const std::string& name) const;
    std::string mac(const std::string& name) const;
    Sim& sim(const std::string& name);
    // The simulator settings of every device as added (accounts, options).
    std::vector<nksim::Config> device_configs() const;
    const std::string& folder() const { return folder_; }

    // Runs argv in the app namespace.
    CommandResult RunInApp(const std::vector<std::string>& argv, int timeout_ms = 30000,
                           const std::function<bool()>& until = {}) const;

private:
    struct Lan {
        std::string adapter_cidr;
        std::string ns;
        std::vector<std::string> extra_cidrs;
        std::vector<std::string> ipv6_cidrs;
    };
    struct Dev {
        DeviceSpec spec;
        std::string ns;
        std::unique_ptr<Sim> sim;
    };
    bool Build(std::string* error);
    bool WaitForForwarding(std::string* error) const;
    std::vector<std::string> Namespaces() const;

    std::string prefix_, app_ns_, folder_;
    std::vector<Lan> lans_;
    std::vector<Dev> devices_;
    int default_route_ = -1;
    int rp_filter_ = -1;
    bool up_ = false;
};

// Puts the calling thread into the lab's app namespace and back at scope end.
// Enter before any product thread starts (threads inherit the namespace) and
// leave only after they are joined.
class EnterAppNamespace {
public:
    explicit EnterAppNamespace(const Lab& lab);
    explicit EnterAppNamespace(const std::string& ns);
    ~EnterAppNamespace();
    EnterAppNamespace(const EnterAppNamespace&) = delete;
    EnterAppNamespace& operator=(const EnterAppNamespace&) = delete;
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

// ---------------------------------------------------------------------------
// Housekeeping

// Lab namespaces of process `pid` that still exist.
std::vector<std::string> NamespacesOf(pid_t pid);
// Removes lab namespaces whose process is dead (killing what runs in them).
void RemoveStaleNamespaces();
// "ip -o link", "ip -o addr" and "ip route" of the machine's own namespace.
std::string InitialNamespaceState();

// Test environment for network test binaries: records the machine's own
// namespace before the first test and checks after the last one that its
// links, addresses and routes are unchanged, that no namespace of this
// process is left and that no child process is left running.
class InitialNamespaceCheck : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::string before_;
    bool active_ = false;
};

}  // namespace netlab

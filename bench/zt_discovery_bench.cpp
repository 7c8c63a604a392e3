// A burst of search replies of the maker's binary protocol: 500 simulated
// devices (one device-side interface holding 500 addresses, each reply from
// its own address with its own MAC in the payload) answer one search within a
// few milliseconds, by unicast and by broadcast.
//
// For each reply mode it prints how many devices the broadcast manager found
// of those that answered, with the system's default receive buffer and with
// the enlarged one, and the p50/p99 time from the probe's arrival at the
// devices to OnDeviceFound, against the p50/p99 time to arrival at a plain
// socket of the same namespace (the baseline) measured in the same run.
//
// Runs in lab namespaces; without root it says so and exits 0.
#include "discovery/BroadcastMgr.h"
#include "discovery/UdpAsyncSocket.h"
#include "core/xml/XmlElement.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/ztbin_wire.h"
#include "tests/support/queue_poster.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace nksim::ztbin;

constexpr int kDevices = 500;
constexpr std::uint16_t kAppPort = 31500;

std::string DeviceAddress(int i) { return "10.1." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250); }

sockaddr_in Address(const std::string& ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

int UdpSocket(const std::string& ip, std::uint16_t port, int receiveBuffer = 0, const char* device = nullptr)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (receiveBuffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (device)
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, static_cast<socklen_t>(strlen(device)));
    const sockaddr_in a = Address(ip, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The devices: a thread in the device namespace that answers every search
// with kDevices replies, one from each address.
class Farm {
public:
    // Blocks until the thread has opened its sockets and set ready_, so ok() already holds its
    // final value when the constructor returns.
    Farm(const std::string& ns, const Mac& base) : base_(base)
    {
        thread_ = std::thread([this, ns] { Run(ns); });
        std::unique_lock<std::mutex> lock(lock_);
        while (!ready_)
            changed_.wait(lock);
    }
    // The thread checks stop_ at least every 50 ms, when its poll times out, so join waits at most
    // about that long plus one reply burst.
    ~Farm()
    {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return ok_; }
    // Read once per probe, so it only affects replies to probes that arrive afterwards.
    void SetBroadcast(bool broadcast) { broadcast_ = broadcast; }
    // Probe arrival times so far.
    std::vector<Clock::time_point> Probes()
    {
        std::lock_guard<std::mutex> lock(lock_);
        return probes_;
    }

private:
    void Run(const std::string& ns)
    {
        netlab::EnterAppNamespace in(ns);
        const int listen = UdpSocket("0.0.0.0", kRequestPort);
        std::vector<int> senders;
        for (int i = 0; i < kDevices && in.ok(); ++i)
            senders.push_back(UdpSocket(DeviceAddress(i), 0));
        // If entering the namespace fails, the loop above adds no senders, and ok_ is false
        // through in.ok().
        ok_ = in.ok() && listen >= 0 && std::find(senders.begin(), senders.end(), -1) == senders.end();
        if (ok_) {  // resolve the adapter's MAC now, not during the burst
            const sockaddr_in to = Address("10.1.0.1", 9);
            sendto(senders[0], "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            // The pause gives the address resolution started by the one-byte send time to finish
            // before the first probe.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            // ready_ is set even when ok_ is false, so the constructor never waits forever; the
            // loop below then does not run.
            ready_ = true;
        }
        changed_.notify_all();
        std::vector<std::string> replies;
        while (ok_ && !stop_) {
            pollfd p{listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(listen, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                       &fromLength);
            // A failed receive becomes an empty string instead of a negative length.
            const std::string probe(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            // The size check comes before U16, so the type field at offset 4 is read from inside
            // the header.
            if (!IsMessage(probe) || probe.size() < kHeader || U16(probe, 4) != kSearch)
                continue;
            // Taken before the replies are built, so the measured latency includes the farm's own
            // work for all 500 replies.
            const Clock::time_point arrived = Clock::now();
            const Mac requester = MacAt(probe, 6);
            const sockaddr_in to = broadcast_ ? Address("255.255.255.255", ntohs(from.sin_port)) : from;
            replies.clear();
            // All replies are built first and sent in a tight loop afterwards, so the burst
            // reaches the application within a few milliseconds.
            for (int i = 0; i < kDevices; ++i) {
                Description d;
                d.mac = base_;
                // The last two MAC bytes carry the index, so all 500 MACs differ: i=300 gives
                // 0x01, 0x2C.
                d.mac[4] = static_cast<std::uint8_t>(i >> 8);
                d.mac[5] = static_cast<std::uint8_t>(i & 0xFF);
                d.name = "IPC-" + std::to_string(i) + "-1.0.3";
                replies.push_back(SearchReply(d, requester));
            }
            for (int i = 0; i < kDevices; ++i)
                sendto(senders[static_cast<std::size_t>(i)], replies[static_cast<std::size_t>(i)].data(),
                       replies[static_cast<std::size_t>(i)].size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to);
            // Recorded after the burst, under lock_, because Probes() copies the list from the
            // caller's thread.
            std::lock_guard<std::mutex> lock(lock_);
            probes_.push_back(arrived);
        }
        for (int fd : senders)
            if (fd >= 0)
                close(fd);
        if (listen >= 0)
            close(listen);
    }

    const Mac base_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ready_ = false;
    // These flags are atomic because the main thread reads or writes them while the farm thread
    // runs; ready_ is only touched under lock_.
    std::atomic<bool> ok_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> broadcast_{false};
    std::vector<Clock::time_point> probes_;
};

struct Outcome {
    std::size_t found = 0;
    std::vector<double> ms;  // probe arrival -> arrival / OnDeviceFound
};

// Nearest rank on a sorted copy: the index is floor(p*n), capped at n-1. With n=500, p=0.5 picks
// index 250 and p=0.99 picks 495. An empty list gives 0, which main prints as a zero ratio.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Milliseconds from the probe's arrival at the devices to each time; a time before the probe would
// come out negative.
std::vector<double> Since(Clock::time_point probe, const std::vector<Clock::time_point>& times)
{
    std::vector<double> ms;
    for (const auto& t : times)
        ms.push_back(std::chrono::duration<double, std::milli>(t - probe).count());
    return ms;
}

// The baseline: a plain socket where the product's socket would be, sending
// the same 22-byte search and timing the replies' arrival.
Outcome PlainSocket(Farm& farm, const Mac& adapterMac, bool broadcast)
{
    const int fd = broadcast ? UdpSocket("0.0.0.0", kAppPort, 1 << 20, "eth0")
                             : UdpSocket("10.1.0.1", kAppPort, 1 << 20);
    const int sender = broadcast ? UdpSocket("10.1.0.1", kAppPort) : fd;
    Outcome out;
    if (fd < 0 || sender < 0)
        return out;
    // Probes the farm logged before this call are skipped, so timing starts at the probe this call
    // sends.
    const std::size_t probesBefore = farm.Probes().size();
    const std::string search = Header(kSearch, adapterMac, Mac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 1, 0);
    const sockaddr_in to = Address("255.255.255.255", kRequestPort);
    sendto(sender, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::set<std::string> macs;
    std::vector<Clock::time_point> arrivals;
    // Listens for a full second whatever arrives, so late replies are still counted.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        const Clock::time_point now = Clock::now();
        const std::string reply(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        // The six bytes at offset 6 are used as the key, so only the first reply carrying each MAC
        // is timed and counted.
        if (IsMessage(reply) && reply.size() >= kHeader && U16(reply, 4) == kSearchReply &&
            macs.insert(reply.substr(6, 6)).second)
            arrivals.push_back(now);
    }
    if (sender != fd)
        close(sender);
    close(fd);
    const auto probes = farm.Probes();
    // If the farm logged no new probe, ms stays empty and the percentiles come out 0.
    if (probes.size() > probesBefore)
        out.ms = Since(probes[probesBefore], arrivals);
    out.found = macs.size();
    return out;
}

class TimingSink : public IZTBroadcastSink {
public:
    void OnDeviceFound(const std::string& record, int) override
    {
        // The time is taken before parsing, so the cost of parsing the record is not measured.
        // Only the first record for each MacAddr counts.
        const Clock::time_point now = Clock::now();
        XmlElement e;
        std::string mac;
        if (e.Parse(record) == 0 && e.GetText("MacAddr", mac) == 0 && macs.insert(mac).second)
            arrivals.push_back(now);
    }
    void OnSetConfigResult(const std::string&, int) override {}
    void OnLoginResult(const std::string&, int) override {}
    void OnBroadcastFinished() override { finished = true; }

    std::set<std::string> macs;
    std::vector<Clock::time_point> arrivals;
    bool finished = false;
};

Outcome Product(Farm& farm, int receiveBuffer)
{
    // Set before the manager opens its sockets; a request of 0 is the run main labels "default
    // buffer".
    UdpAsyncSocket::SetReceiveBufferRequest(receiveBuffer);
    const std::size_t probesBefore = farm.Probes().size();
    Outcome out;
    {
        // The inner scope ends the manager, sink and poster before the request is restored. mgr is
        // declared last, so it is destroyed before the sink it reports to.
        nktest::ScopedQueuePoster poster;
        TimingSink sink;
        CZTBroadcastMgr mgr(&sink);
        mgr.StartFind(500, "FF:FF:FF:FF:FF:FF");
        // Stops when the manager reports the search finished, or after 20 s.
        poster->PumpUntil([&] { return sink.finished; }, std::chrono::seconds(20));
        const auto probes = farm.Probes();
        if (probes.size() > probesBefore)
            out.ms = Since(probes[probesBefore], sink.arrivals);
        out.found = sink.macs.size();
    }
    // Restored so that each later run, and the code after it, starts from the standard request.
    UdpAsyncSocket::SetReceiveBufferRequest(UdpAsyncSocket::kReceiveBufferRequest);
    return out;
}

}  // namespace

int main()
{
    std::string why;
    if (!netlab::Available(&why)) {
        std::printf("zt_discovery_bench: skipped (%s)\n", why.c_str());
        return 0;
    }
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/16");
    netlab::DeviceSpec farmSpec("farm", 0, DeviceAddress(0) + "/16");
    // The Farm thread answers searches in this namespace instead of the lab.
    farmSpec.simulate = false;
    // Address 0 is the primary one in the spec, so only indexes 1 to 499 are added here.
    for (int i = 1; i < kDevices; ++i)
        farmSpec.extra_cidrs.push_back(DeviceAddress(i) + "/16");
    lab.AddDevice(farmSpec);
    if (!lab.Up(&why)) {
        std::printf("zt_discovery_bench: lab failed: %s\n", why.c_str());
        return 1;
    }
    Mac base{};
    ParseMacText(lab.mac("farm"), &base);
    // Bytes 4 and 5 are replaced per device by the Farm, so this byte keeps the whole range apart
    // from the link MACs.
    base[3] = 0x77;  // the simulated devices' MACs, distinct from every link's
    Farm farm(lab.device_namespace("farm"), base);
    if (!farm.ok()) {
        std::printf("zt_discovery_bench: devices could not open their sockets\n");
        return 1;
    }

    // Everything below, including the plain socket and the manager's sockets, runs in the
    // application's namespace.
    netlab::EnterAppNamespace in(lab);
    if (!in.ok() || !netlab::RequireLabNamespace()) {
        std::printf("zt_discovery_bench: not inside the lab\n");
        return 1;
    }
    const auto link = lab.RunInApp({"cat", "/sys/class/net/eth0/address"});
    Mac adapterMac{};
    // The first 17 characters are the colon-separated MAC text that sysfs prints.
    ParseMacText(link.out.substr(0, 17), &adapterMac);

    std::printf("zt_discovery_bench: %d devices answer one search (binary replies)\n", kDevices);
    // Each of the three runs sends its own search, so the farm logs one probe per run, and
    // probesBefore picks the right one.
    for (const bool broadcast : {false, true}) {
        farm.SetBroadcast(broadcast);
        const Outcome plain = PlainSocket(farm, adapterMac, broadcast);
        const Outcome small = Product(farm, 0);
        const Outcome large = Product(farm, UdpAsyncSocket::kReceiveBufferRequest);
        const char* mode = broadcast ? "broadcast" : "unicast";
        std::printf("  %-9s found/sent: default buffer %zu/%d, enlarged buffer %zu/%d, plain socket %zu/%d\n", mode,
                    small.found, kDevices, large.found, kDevices, plain.found, kDevices);
        // Latencies come from the enlarged-buffer run only; the default-buffer run is reported
        // only by its count.
        const double p50 = Percentile(large.ms, 0.50), p99 = Percentile(large.ms, 0.99);
        const double b50 = Percentile(plain.ms, 0.50), b99 = Percentile(plain.ms, 0.99);
        std::printf(
            "  %-9s probe->OnDeviceFound p50 %.2f ms p99 %.2f ms; probe->plain socket p50 %.2f ms p99 %.2f ms;"
            " ratio p50 %.1f p99 %.1f\n",
            mode, p50, p99, b50, b99, b50 > 0 ? p50 / b50 : 0.0, b99 > 0 ? p99 / b99 : 0.0);
    }
    return 0;
}

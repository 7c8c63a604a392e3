/*
 * Runs a thread inside a lab namespace that listens on the request port and, once per arming,
 * answers one binary search with a flood of search replies. It also reads the kernel's UDP
 * counters of the calling thread's namespace. The test thread and the sender thread share only
 * atomics (stop_, armed_, sent_, floods_) and error_, which is under the mutex. The constructor
 * starts listening, Arm readies the next flood, and the destructor stops the loop and joins.
 */
#include "tests/e2e/support/flood_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/netlab/netlab.h"
#include "tests/sim/ztbin_wire.h"

namespace nktest::e2e {

FloodSender::FloodSender(std::string ns, std::string address) : ns_(std::move(ns)), address_(std::move(address))
{
    // The constructor returns before Run has bound the socket, so error() can still read "" for a
    // short time after construction.
    thread_ = std::thread([this] { Run(); });
}

FloodSender::~FloodSender()
{
    // The loop tests stop_ on each turn, and the 100 ms receive time-out wakes it even without
    // traffic, so join waits for about that long plus any flood still being sent.
    stop_ = true;
    thread_.join();
}

void FloodSender::Arm(int count)
{
    // sent_ is cleared before arming, so it counts only the replies of the coming flood.
    sent_ = 0;
    armed_ = count;
}

std::string FloodSender::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string FloodSender::MacOf(int i)
{
    // The low 24 bits of i become the last three bytes. For example, i = 300 gives 00, 01, 2C, and
    // values of 2^24 or more wrap around.
    return nksim::ztbin::MacText({0x02, 0x4e, 0x4c, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)});
}

void FloodSender::Fail(const std::string& why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = why + ": " + std::strerror(errno);
}

void FloodSender::Run()
{
    netlab::EnterAppNamespace in(ns_);
    if (!in.ok())
        return Fail("cannot enter " + ns_);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail("socket");
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(nksim::ztbin::kRequestPort);
    // A receive time-out of 100 ms keeps the loop able to notice stop_.
    const timeval wait{0, 100 * 1000};
    if (bind(fd, reinterpret_cast<const sockaddr*>(&me), sizeof me) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        Fail("bind");
        close(fd);
        return;
    }
    nksim::ztbin::Description description;
    description.flags = 0x05;
    description.name = "Flood-1.0";
    nksim::ztbin::ParseIp(address_, &description.address);
    nksim::ztbin::ParseIp("255.255.255.0", &description.mask);
    while (!stop_) {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n <= 0)
            continue;
        const std::string probe(buffer, size_t(n));
        // armed_ is read once per probe. A search that arrives while the sender is unarmed is
        // dropped, not held for later.
        const int count = armed_;
        if (count <= 0 || !nksim::ztbin::IsMessage(probe) || probe.size() < nksim::ztbin::kHeader ||
            nksim::ztbin::U16(probe, 4) != nksim::ztbin::kSearch)
            continue;
        // The sender disarms before sending, so one Arm answers exactly one search, and a probe
        // that arrives during the flood gets no answer.
        armed_ = 0;
        const nksim::ztbin::Mac peer = nksim::ztbin::MacAt(probe, 6);
        for (int i = 0; i < count && !stop_; ++i) {
            nksim::ztbin::ParseMacText(MacOf(i), &description.mac);
            const std::string reply = nksim::ztbin::SearchReply(description, peer);
            // Replies go back to the probe's source address and port. Only sends the kernel took
            // whole count in sent_.
            if (sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), fromSize) ==
                ssize_t(reply.size()))
                ++sent_;
            // With count 250, the loop pauses after reply 100 and after reply 200.
            if ((i + 1) % kBurst == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // This is counted even when stop_ cut the flood short.
        ++floods_;
    }
    close(fd);
}

UdpCounters ReadUdpCounters()
{
    // The calling thread's namespace, which may not be the process's.
    std::ifstream in("/proc/thread-self/net/snmp");
    std::vector<std::string> names, values;
    // The file holds one "Udp:" line of names and then one of values. The first line found fills
    // names and the next fills values. The colon keeps "UdpLite:" lines out.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Udp:", 0) != 0)
            continue;
        std::istringstream words(line.substr(4));
        std::vector<std::string>& into = names.empty() ? names : values;
        for (std::string word; words >> word;)
            into.push_back(word);
    }
    UdpCounters counters;
    // When the names or values are missing or their counts differ, all counters stay 0 and ok
    // stays false.
    if (names.empty() || names.size() != values.size())
        return counters;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::int64_t value = std::stoll(values[i]);
        if (names[i] == "InDatagrams")
            counters.inDatagrams = value;
        else if (names[i] == "NoPorts")
            counters.noPorts = value;
        else if (names[i] == "InErrors")
            counters.inErrors = value;
        else if (names[i] == "RcvbufErrors")
            counters.rcvbufErrors = value;
    }
    counters.ok = true;
    return counters;
}

}  // namespace nktest::e2e

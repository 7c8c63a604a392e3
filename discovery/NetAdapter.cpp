/*
 * Reads the system's interface address list, through getifaddrs or an injected source, into one
 * record per usable address, and attaches each interface's hardware address from its AF_PACKET
 * entry. It also reads an ARP table in the /proc/net/arp layout. Enumerate fills the list that
 * every accessor indexes, so the accessors return -1 until it has run and succeeded.
 */
#include "discovery/NetAdapter.h"

#include "discovery/DiscoverText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

using nk::IfAddrEntry;
using nk::IfAddrSource;

namespace nk {

int SystemIfAddrs(std::vector<IfAddrEntry>& entries)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name)
            continue;
        IfAddrEntry e;
        e.name = a->ifa_name;
        // "eth0:1" becomes "eth0", so label addresses share eth0's index and its hardware entry.
        e.name = e.name.substr(0, e.name.find(':'));  // "eth0:1" is a label of eth0
        e.flags = a->ifa_flags;
        e.family = a->ifa_addr->sa_family;
        // When inet_ntop fails, address stays empty and Enumerate skips the entry.
        char text[INET6_ADDRSTRLEN] = "";
        if (e.family == AF_INET) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text))
                e.address = text;
            // The index is looked up by the stripped name, since a label name would not resolve.
            e.index = if_nametoindex(e.name.c_str());
        } else if (e.family == AF_INET6) {
            const auto* sa = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (inet_ntop(AF_INET6, &sa->sin6_addr, text, sizeof text))
                e.address = text;
            e.index = if_nametoindex(e.name.c_str());
        } else if (e.family == AF_PACKET) {
            const auto* sa = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // sll_halen is clamped to the size of sll_addr, so the copy never reads past the
            // array.
            const std::size_t length = std::min<std::size_t>(sa->sll_halen, sizeof sa->sll_addr);
            e.hw.assign(sa->sll_addr, sa->sll_addr + length);
            e.index = static_cast<unsigned>(sa->sll_ifindex);
        } else {
            // Entries of any other family are not added to the list.
            continue;
        }
        entries.push_back(std::move(e));
    }
    freeifaddrs(list);
    return 0;
}

}  // namespace nk

CZTNetAdapter::CZTNetAdapter(IfAddrSource source) : source_(std::move(source)) {}

CZTNetAdapter::~CZTNetAdapter() = default;

int CZTNetAdapter::Enumerate()
{
    // The list is cleared first, so a failed read leaves it empty.
    adapters_.clear();
    std::vector<IfAddrEntry> entries;
    if (!source_ || source_(entries) != 0)
        return -1;

    const bool anyIPv4 = std::any_of(entries.begin(), entries.end(),
                                     [](const IfAddrEntry& e) { return e.family == AF_INET; });
    const int family = anyIPv4 ? AF_INET : AF_INET6;

    // emplace keeps the first AF_PACKET entry for each index and ignores later ones.
    std::map<unsigned, const IfAddrEntry*> hardware;  // first AF_PACKET entry of each interface
    for (const auto& e : entries)
        if (e.family == AF_PACKET)
            hardware.emplace(e.index, &e);

    std::vector<const IfAddrEntry*> usable;
    for (const auto& e : entries) {
        if (e.family != family || !(e.flags & IFF_UP) || (e.flags & IFF_LOOPBACK) || e.address.empty())
            continue;
        if (e.address.compare(0, 4, "fe80") == 0 || e.address == "::1" || e.address == "127.0.0.1")
            continue;
        usable.push_back(&e);
    }
    // stable_sort keeps the system's order among entries of one interface, such as two IPv4
    // addresses on eth0.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const IfAddrEntry* a, const IfAddrEntry* b) { return a->index < b->index; });

    for (const IfAddrEntry* e : usable) {
        NetAdapterInfo info;
        info.ifName = e->name;
        info.ifIndex = e->index;
        const auto hw = hardware.find(e->index);
        // Without hardware, mac stays all zero and macText stays empty.
        if (hw != hardware.end() && !hw->second->hw.empty()) {
            // At most six bytes are copied; a shorter address leaves the remaining bytes zero.
            std::copy_n(hw->second->hw.begin(), std::min<std::size_t>(6, hw->second->hw.size()), info.mac);
            // 18 bytes hold six two-digit pairs, five dashes and the terminator.
            char text[18];
            std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", info.mac[0], info.mac[1], info.mac[2],
                          info.mac[3], info.mac[4], info.mac[5]);
            info.macText = text;
        }
        (family == AF_INET ? info.ipv4 : info.ipv6) = e->address;
        adapters_.push_back(std::move(info));
    }
    return 0;
}

int CZTNetAdapter::GetCount() const { return static_cast<int>(adapters_.size()); }

const NetAdapterInfo* CZTNetAdapter::At(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &adapters_[static_cast<std::size_t>(index)];
}

int CZTNetAdapter::GetText(const NetAdapterInfo* record, const std::string NetAdapterInfo::*field, std::string& text)
{
    // An empty field also counts as failure, so GetMacText returns -1 for an adapter without a
    // MAC.
    if (!record || (record->*field).empty())
        return -1;
    text = record->*field;
    return 0;
}

int CZTNetAdapter::GetMac(int index, unsigned char mac[6]) const
{
    const NetAdapterInfo* record = At(index);
    if (!record)
        return -1;
    std::copy_n(record->mac, 6, mac);
    return 0;
}

int CZTNetAdapter::GetMacText(int index, std::string& text) const
{
    return GetText(At(index), &NetAdapterInfo::macText, text);
}

int CZTNetAdapter::GetIPv4(int index, std::string& text) const
{
    return GetText(At(index), &NetAdapterInfo::ipv4, text);
}

int CZTNetAdapter::GetIPv6(int index, std::string& text) const
{
    return GetText(At(index), &NetAdapterInfo::ipv6, text);
}

int CZTNetAdapter::GetInfo(int index, NetAdapterInfo& info) const
{
    const NetAdapterInfo* record = At(index);
    if (!record)
        return -1;
    info = *record;
    return 0;
}

namespace {

// "aa:bb:0c:..." -> "aa:bb:c:..."; empty for an all-zero or unreadable address.
std::string ArpMacText(const std::string& hw)
{
    std::string out;
    bool nonZero = false;
    std::istringstream parts(hw);
    std::string part;
    while (std::getline(parts, part, ':')) {
        char* end = nullptr;
        const unsigned long byte = std::strtoul(part.c_str(), &end, 16);
        // An empty part, more than two digits or any non-hex character makes the whole address
        // unreadable; "0c" reads as 12 and is written "c".
        if (part.empty() || part.size() > 2 || *end != '\0')
            return "";
        nonZero = nonZero || byte != 0;
        if (!out.empty())
            out += ':';
        out += ByteToHexString(static_cast<int>(byte));
    }
    // Example: "00:00:00:00:00:00" reads as six zero bytes, so nonZero stays false and the result
    // is empty.
    return nonZero ? out : "";
}

}  // namespace

namespace nk {

int ReadArpTable(std::map<std::string, std::string>& table, const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return -1;
    std::map<std::string, std::string> rows;
    std::string line;
    // The first line holds the column titles and is skipped.
    std::getline(file, line);  // column titles
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string address, hwType, flags, hw;
        // A row with fewer than four fields is skipped.
        if (!(fields >> address >> hwType >> flags >> hw))
            continue;
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        // Flag bit 0x2 marks a complete entry; any other row keeps its address with an empty MAC
        // text.
        rows[address] = (flagBits & 0x2) ? ArpMacText(hw) : "";
    }
    // Reaching end of file is normal; only a read error makes the call fail.
    if (file.bad())
        return -1;
    // `table` is replaced only after the whole file has been read.
    table = std::move(rows);
    return 0;
}

}  // namespace nk

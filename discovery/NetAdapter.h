// The local network adapters' usable unicast addresses, one record per
// address, and the ARP table of the current network namespace.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// One usable unicast address of an adapter that is up and not a loopback.
struct NetAdapterInfo {
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};  // all zero when the adapter has none
    std::string macText;                        // "%02x-%02x-...", empty without a MAC
    std::string ipv4;                           // set by an IPv4 enumeration
    std::string ipv6;                           // set by an IPv6 enumeration
    std::string ifName;                         // interface name (for binding to the device)
    unsigned ifIndex = 0;
};

namespace nk {

// One entry of the system's interface address list.
struct IfAddrEntry {
    std::string name;               // interface name, without an address label's ":suffix"
    unsigned index = 0;             // interface index
    unsigned flags = 0;             // IFF_* of the interface
    int family = 0;                 // AF_INET, AF_INET6 or AF_PACKET
    std::string address;            // AF_INET / AF_INET6: the address as text; empty when it did not convert
    std::vector<unsigned char> hw;  // AF_PACKET: the hardware address
};

// Fills the list; 0, or -1 when the system's list cannot be read.
using IfAddrSource = std::function<int(std::vector<IfAddrEntry>& entries)>;

// The system's list through getifaddrs.
int SystemIfAddrs(std::vector<IfAddrEntry>& entries);

}  // namespace nk

class CZTNetAdapter {
public:
    explicit CZTNetAdapter(nk::IfAddrSource source = nk::SystemIfAddrs);
    virtual ~CZTNetAdapter();

    // Clears and fills the list: the IPv4 addresses, or the IPv6 addresses
    // when the system lists no IPv4 address at all. Records are ordered by
    // interface index, then as the system lists them. -1 (empty list) when
    // the system's list cannot be read.
    int Enumerate();
    int GetCount() const;

    // 0, or -1 (output untouched) when the index is out of range; the text
    // accessors also return -1 for an empty text.
    int GetMac(int index, unsigned char mac[6]) const;
    int GetMacText(int index, std::string& text) const;
    int GetIPv4(int index, std::string& text) const;
    int GetIPv6(int index, std::string& text) const;
    int GetInfo(int index, NetAdapterInfo& info) const;

private:
    const NetAdapterInfo* At(int index) const;
    static int GetText(const NetAdapterInfo* record, const std::string NetAdapterInfo::*field, std::string& text);

    nk::IfAddrSource source_;
    std::vector<NetAdapterInfo> adapters_;
};

namespace nk {

// Reads an ARP table in the /proc/net/arp layout into address -> MAC text,
// the MAC's bytes in lower-case hexadecimal without leading zeros joined by
// ":" ("2:0:0:5:3c:e0"). A row that is not complete (flag 0x2) or whose MAC
// is all zero gives an empty text; a later row of the same address replaces
// an earlier one. 0 with `table` replaced, or -1 (table unchanged) when the
// file cannot be read.
int ReadArpTable(std::map<std::string, std::string>& table, const std::string& path = "/proc/net/arp");

}  // namespace nk

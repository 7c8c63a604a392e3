/*
 * Keeps the capability bits and driver kind of each listed device, keyed by MAC text, and turns
 * them into the enabled states of menu items and tools. ComputeCommandStates reads a
 * CapabilityStore through TestAll over the checked MACs, so a login that calls MarkAuthorised
 * changes what the next computation allows. The remaining functions are small conversions: a
 * category text to a job index, an IPv6 address to a bracketed host with its interface, and stored
 * seconds to milliseconds.
 */
#include "operations/CommandRules.h"

#include <arpa/inet.h>

#include "operations/DeviceColumns.h"

namespace nk {

void CapabilityStore::Set(const std::string& mac, unsigned bits, const std::string& kind)
{
    bits_[mac] = bits;
    kinds_[mac] = kind;
}

void CapabilityStore::SetBit(const std::string& mac, int bit, bool on)
{
    // operator[] adds an entry of 0 for a MAC not yet stored, so SetBit makes an unlisted device
    // stored with only this bit possibly on, and gives it no kind.
    unsigned& bits = bits_[mac];
    if (on)
        bits |= 1u << bit;
    else
        bits &= ~(1u << bit);
}

bool CapabilityStore::Test(const std::string& mac, int bit) const
{
    // find keeps this const lookup from adding entries; a MAC not stored tests false for every
    // bit.
    const auto found = bits_.find(mac);
    return found != bits_.end() && (found->second >> bit & 1u) != 0;
}

// An empty list returns true, which is why ComputeCommandStates checks macs.empty() before it
// relies on TestAll.
bool CapabilityStore::TestAll(const std::vector<std::string>& macs, int bit) const
{
    for (const std::string& mac : macs) {
        if (!Test(mac, bit))
            return false;
    }
    return true;
}

std::string CapabilityStore::Kind(const std::string& mac) const
{
    const auto found = kinds_.find(mac);
    return found == kinds_.end() ? std::string() : found->second;
}

void CapabilityStore::MarkAuthorised(const std::string& mac)
{
    const auto found = bits_.find(mac);
    if (found == bits_.end())
        return;
    // Setting CAP_AUTHORISED and clearing CAP_LOGIN together moves the device out of the Log in
    // branch of ComputeCommandStates and into the authorised branch.
    found->second |= 1u << CAP_AUTHORISED;
    found->second &= ~(1u << CAP_LOGIN);
}

void CapabilityStore::Clear()
{
    bits_.clear();
    kinds_.clear();
}

CommandStates ComputeCommandStates(bool factoryMode, bool busy, const std::vector<std::string>& macs,
                                   const CapabilityStore& caps)
{
    CommandStates s;
    // Each identifier is turned into its slot by subtracting the first identifier of its kind, for
    // example kIdApply 1011 becomes item[11]; ids must come from MenuId for item and ToolId for
    // tool.
    auto item = [&s](int id) -> bool& { return s.item[id - kFirstMenuId]; };
    auto tool = [&s](int id) -> bool& { return s.tool[id - kFirstToolId]; };

    if (factoryMode) {
        for (bool& on : s.item)
            on = true;
        for (bool& on : s.tool)
            on = true;
        item(kIdLogin) = false;
        tool(kToolLogin) = false;
    } else {
        for (int id : {kIdExportList, kIdExit, kIdSelectAll, kIdUnselectAll, kIdArrangeColumns, kIdFindDevice,
                       kIdSearch, kIdOption, kIdAbout})
            item(id) = true;
        for (int id : {kToolExportList, kToolRefresh, kToolSearchCtrl})
            tool(id) = true;
        const auto all = [&](int bit) { return caps.TestAll(macs, bit); };
        if (!macs.empty()) {
            const bool one = macs.size() == 1;
            // When any checked device is not authorised, for instance one authorised row and one
            // unauthorised row, only Log in (when every device allows it) and Open web (for
            // exactly one row) can come on.
            if (!all(CAP_AUTHORISED)) {
                item(kIdLogin) = tool(kToolLogin) = all(CAP_LOGIN);
                item(kIdOpenWeb) = tool(kToolOpenWeb) = one;
            } else {
                item(kIdSaveConfig) = tool(kToolSaveConfig) = all(CAP_SAVE_CONFIG);
                item(kIdLoadConfig) = tool(kToolLoadConfig) = all(CAP_LOAD_CONFIG);
                item(kIdLoadDefault) = all(CAP_LOAD_DEFAULT);
                item(kIdUpgradeFirmware) = tool(kToolUpgradeFirmware) = all(CAP_UPDATE_FIRMWARE);
                // Apply comes on when one of the name, IP or port bits is set on every checked
                // device.
                item(kIdApply) = tool(kToolApply) = all(CAP_SET_NAME) || all(CAP_SET_IP) || all(CAP_SET_PORT);
                item(kIdReboot) = all(CAP_REBOOT);
                // A single row gets Open web; the Change name, Change IP and Change port commands
                // are offered only when several rows are checked.
                if (one) {
                    item(kIdOpenWeb) = tool(kToolOpenWeb) = true;
                } else {
                    item(kIdChangeName) = all(CAP_SET_NAME);
                    item(kIdChangeIP) = tool(kToolChangeIP) = all(CAP_SET_IP);
                    item(kIdChangePort) = tool(kToolChangePort) = all(CAP_SET_PORT);
                }
            }
        }
        // Item 1018 and tool 2011 exist only in factory mode.
        item(kIdFactorySetting) = false;
        tool(kToolFactorySetting) = false;
    }
    // A change of the check boxes while a search runs must not offer a
    // second search.
    if (busy) {
        item(kIdFindDevice) = false;
        tool(kToolRefresh) = false;
    }
    return s;
}

int CategoryIndex(const std::string& category)
{
    // "Zentarion" is checked before the table and yields 0; otherwise the first of the nine
    // entries that matches exactly wins.
    if (category == "Zentarion")
        return 0;
    for (int i = 0; i < 9; ++i) {
        if (category == kCategoryNames[i])
            return i;
    }
    return -1;
}

bool MakeIpv6HostAddress(const std::string& ipv6Address, int interfaceIndex, const std::string& port, std::string& host)
{
    in6_addr parsed{};
    if (inet_pton(AF_INET6, ipv6Address.c_str(), &parsed) != 1)
        return false;
    // inet_pton only validates the address; the text the caller gave goes into the host unchanged.
    // "%25" is the URL-encoded "%" that introduces the interface, so "fe80::1" on interface 3 with
    // port "80" gives "[fe80::1%253]:80".
    host = "[" + ipv6Address + "%25" + std::to_string(interfaceIndex) + "]:" + port;
    return true;
}

int DiscoveryTimeoutMs(int storedSeconds)
{
    // A stored value of 5 gives 5000; 0 or the unset value -1 gives 6000.
    return storedSeconds > 0 ? storedSeconds * 1000 : kDefaultDiscoveryTimeoutMs;
}

int CommandTimeoutMs(int storedSeconds) { return storedSeconds > 0 ? storedSeconds * 1000 : kDefaultCommandTimeoutMs; }

int Ipv6InterfaceOrZero(int stored) { return stored < 0 ? 0 : stored; }

bool IsICatchProtocol(const std::string& protocol) { return protocol == "I-Catch" || protocol == "ICatchDvr"; }

}  // namespace nk

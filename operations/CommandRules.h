// The main window's command rules, decided without a window: which commands
// the checked rows allow, the device capability bits they are judged by, the
// time-outs the commands run with, the job category of a device and its IPv6
// host address. Texts are UTF-8.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace nk {

// Menu item identifiers: item i of the UI text tables is 1000 + i.
enum MenuId : int {
    kIdSaveConfig = 1000,
    kIdLoadConfig = 1001,
    kIdLoadDefault = 1002,
    kIdUpgradeFirmware = 1003,
    kIdExportList = 1004,
    kIdExit = 1005,
    kIdSelectAll = 1006,
    kIdUnselectAll = 1007,
    kIdChangeName = 1008,
    kIdChangeIP = 1009,
    kIdChangePort = 1010,
    kIdApply = 1011,
    kIdArrangeColumns = 1012,
    kIdFindDevice = 1013,
    kIdSearch = 1014,
    kIdLogin = 1015,
    kIdOpenWeb = 1016,
    kIdReboot = 1017,
    kIdFactorySetting = 1018,
    kIdOption = 1019,
    kIdAbout = 1020,
};
constexpr int kFirstMenuId = kIdSaveConfig;
constexpr int kMenuIdCount = 21;

// Tool identifiers.
enum ToolId : int {
    kToolRefresh = 2000,
    kToolLogin = 2001,
    kToolChangeIP = 2002,
    kToolChangePort = 2003,
    kToolUpgradeFirmware = 2004,
    kToolSaveConfig = 2005,
    kToolLoadConfig = 2006,
    kToolOpenWeb = 2007,
    kToolApply = 2008,
    kToolSearchCtrl = 2009,
    kToolExportList = 2010,
    kToolFactorySetting = 2011,
};
constexpr int kFirstToolId = kToolRefresh;
constexpr int kToolIdCount = 12;

// Capability bits of a listed device.
enum DeviceCapability : int {
    CAP_AUTHORISED = 0,
    CAP_SAVE_CONFIG = 1,
    CAP_LOAD_CONFIG = 2,
    CAP_LOAD_DEFAULT = 3,
    CAP_UPDATE_FIRMWARE = 4,
    CAP_SET_NAME = 5,
    CAP_SET_IP = 6,
    CAP_SET_PORT = 7,
    CAP_SET_MASK = 8,
    CAP_SET_GATEWAY = 9,
    CAP_SET_DNS1 = 10,
    CAP_SET_DNS2 = 11,
    CAP_LOGIN = 12,
    CAP_REBOOT = 13,
};
constexpr int kCapabilityCount = 14;

// The capability bits of the listed devices by MAC text, and the driver kind
// they were set for. User-interface thread only.
class CapabilityStore {
public:
    void Set(const std::string& mac, unsigned bits, const std::string& kind);
    void SetBit(const std::string& mac, int bit, bool on);
    bool Test(const std::string& mac, int bit) const;
    // True when every MAC has the bit; a MAC not stored has none.
    bool TestAll(const std::vector<std::string>& macs, int bit) const;
    std::string Kind(const std::string& mac) const;
    // A successful login: CAP_AUTHORISED set, CAP_LOGIN cleared; nothing for
    // a MAC not stored.
    void MarkAuthorised(const std::string& mac);
    void Clear();

private:
    std::map<std::string, unsigned> bits_;
    std::map<std::string, std::string> kinds_;
};

// Enabled state of every menu item (1000 + i) and tool (2000 + i).
struct CommandStates {
    bool item[kMenuIdCount] = {};
    bool tool[kToolIdCount] = {};
    bool Item(int id) const { return item[id - kFirstMenuId]; }
    bool Tool(int id) const { return tool[id - kFirstToolId]; }
};

// The commands the checked rows allow. Outside factory mode only the
// always-available ones are on until rows are checked; then the capability
// bits of every checked device decide. In factory mode everything but Log in
// is on. While busy (a search or firmware work runs) Refresh stays off in
// both modes, whatever the check boxes did since.
CommandStates ComputeCommandStates(bool factoryMode, bool busy, const std::vector<std::string>& checkedMacs,
                                   const CapabilityStore& capabilities);

// Job category of a device's category text: 0 for the maker's name,
// otherwise the first matching entry of CategoryNames (0 to 4), -1 when
// none matches.
int CategoryIndex(const std::string& category);

// "[" address "%25" interface "]:" port for a device's IPv6 address; false
// (host untouched) when the address is no IPv6 literal (such as "N/A").
bool MakeIpv6HostAddress(const std::string& ipv6Address, int interfaceIndex, const std::string& port,
                         std::string& host);

// Time-outs in milliseconds from the stored seconds: a value the settings
// report as not set (-1) gives the built-in one.
constexpr int kDefaultDiscoveryTimeoutMs = 6000;
constexpr int kDefaultCommandTimeoutMs = 30000;
int DiscoveryTimeoutMs(int storedSeconds);
int CommandTimeoutMs(int storedSeconds);
// A negative stored interface number reads as 0.
int Ipv6InterfaceOrZero(int stored);

// True for the PROTOCOL texts of the iCatch recorders: the vendor name
// "I-Catch" and the driver name "ICatchDvr" both select their driver.
bool IsICatchProtocol(const std::string& protocol);

}  // namespace nk

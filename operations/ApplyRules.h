// What Apply does with one checked row of the device table, decided without
// a window: the DeviceInfo record made from the row's cells, the road its
// PROTOCOL cell chooses, what the maker's broadcast requests can carry, and
// the calls that send the row.
#pragma once

#include <functional>
#include <string>

#include "operations/CtrlerFacade.h"

namespace nk {

// The cells of a row that Apply reads, as they go back to the device: the
// table's text in UTF-8, or for a cell nobody changed since the device gave
// it, the device's own bytes where they are not UTF-8.
struct ApplyRow {
    std::string protocol;
    std::string ipType;
    std::string ipAddr;
    std::string mask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    std::string machineName;
    std::string port;
    std::string macAddr;
    std::string modelName;
    std::string fwVersion;
    std::string ipv6Addr;
    std::string ipv6Gateway;
    std::string ipv6Dns;
    std::string category;
    std::string status;
    std::string userName;
    std::string password;
    // The device's address and port at listing ("address:port").
    std::string oldIpAddr;
    std::string oldMacAddr;
    bool locked = false;
};

// The record Apply sends for the row, as one line: the version "1.0"
// template filled from the cells, blanks of PROTOCOL turned into
// ",". CATEGORY "N/A" or the maker's name makes the version "0.0" (the
// maker's name also makes "Category" "N/A"). "MacAddr" is MACADDR in
// factory mode, where that cell can be edited, and OLDMACADDR elsewhere.
// Texts are entity-encoded once by the serialisation.
std::string BuildApplyRecord(const ApplyRow& row, bool factoryMode);

enum class ApplyRoad {
    PassedOver,          // locked and not DynaColor: nothing happens to the row
    DynaColorBroadcast,  // DynaColor nobody logged in to: the discovery form
    Afreey,              // the controller's Afreey address change
    DynaColorDirect,     // DynaColor logged in: sent only on a local subnet
    Driver,              // HttpCtrl::SetIP of the "main" dispatcher
    MakerBroadcast,      // the maker's set-configuration (and set-MAC) request
    Refused,             // nothing can be sent for the row: "Fail"
};

// One row's road and everything sent on it (texts as ApplyRow holds them).
struct ApplyPlan {
    ApplyRoad road = ApplyRoad::PassedOver;
    std::string record;
    // OLDIPADDR, and its address part (before the last ":").
    std::string host;
    std::string address;
    std::string mask;
    std::string user;
    std::string password;
    // The driver's protocol name on the driver road.
    std::string driver;
    // Factory mode, a maker's device whose MAC was edited: the set-MAC
    // request from the old to the new MAC comes first.
    bool changeMac = false;
    std::string oldMac;
    std::string newMac;
    // Refused for the first address cell its road would carry that cannot
    // go by AddressCellFits (IPADDR a device's address within the subnet of
    // the row's MASK, MASK a subnet mask, the others any dotted IPv4
    // address): the cell's column key and text; empty otherwise. Checked in
    // the order IPADDR, MASK, GATEWAY, DNS1, DNS2; a road carries
    //   - the maker's request, Afreey: all five; DNS1 and DNS2 may be empty
    //     (no server), and on the maker's request "N/A", the record's own
    //     blank, which its fixed form sends as 0.0.0.0;
    //   - the DynaColor discovery form: all but DNS2, DNS1 may be empty;
    //   - DynaColor logged in and SDM705: all five, the DNS cells may be
    //     empty; nothing with IPTYPE "DHCP";
    //   - TKR61VV: all but DNS2 in both modes, DNS1 never empty;
    //   - ValueIP: IPADDR only;
    //   - iCatch: IPADDR, GATEWAY and DNS1 (never empty); nothing with "DHCP".
    std::string badAddressKey;
    std::string badAddressText;
};

// The road by the first rule that holds, comparing whole cell texts: a
// locked row is passed over unless it is DynaColor; DynaColor with STATUS
// other than "Login" goes to the discovery form; "Afreey"; "DynaColor";
// "SDM705", "TKR61VV", "ValueIP" and the iCatch texts ("I-Catch",
// "ICatchDvr", driver "ICatchDvr") to their driver; anything else is the
// maker's device. A row that is not passed over is refused when an address
// cell its road carries cannot go (badAddressKey), and a maker's
// row also when its account, record or new MAC does not fit the broadcast
// requests.
ApplyPlan PlanApply(const ApplyRow& row, bool factoryMode);

// What sending a row did.
struct ApplySent {
    // A request or job went out for the row.
    bool sent = false;
    // The row's new STATUS; empty: unchanged.
    std::string status;
};

// Sends a planned row through `ctrler` (null: the controller's roads send
// nothing). The driver road calls `driverSetIP` and marks the row
// "Processing"; the Afreey road's call waits for the device, so it is handed
// to `blocking`, which runs it and returns false when it could not. A
// DynaColor row on no local subnet and a refused row get "Fail".
ApplySent SendApply(const ApplyPlan& plan, CtrlerFacade* ctrler, int discoveryTimeoutMs, int commandTimeoutMs,
                    const std::function<void(const ApplyPlan&)>& driverSetIP,
                    const std::function<bool(std::function<void()>)>& blocking);

// The cell that made a row end as "Fail" with nothing sent, for the user to
// find it: its column key and its text. The text of PASSWORD is always
// empty: a password is never shown.
struct ApplyRefusal {
    std::string key;
    std::string text;
};

// Why `plan`, made from `row`, ended as "Fail" unsent: the address cell it
// was refused for; on the maker's road the user name or password that is too
// long, the MAC (MACADDR) that is no single device's, or else the name
// (MACHINENAME) its record cannot carry; for DynaColor logged in, the
// address the device is at (OLDIPADDR's address part), on no local subnet.
// Empty key when no cell is to blame (an Afreey call that could not run).
ApplyRefusal RefusedCell(const ApplyRow& row, const ApplyPlan& plan);

}  // namespace nk

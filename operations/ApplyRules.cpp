/*
 * Turns one edited device row into an apply plan, names the cell to blame when the plan cannot go,
 * and sends the plan. PlanApply picks a road from the row's protocol and login state, fills the
 * plan from the row and the XML device record that BuildApplyRecord writes, then sets the road to
 * Refused if a carried address cell or the maker's request limits fail. RefusedCell reads that
 * plan back to say which cell to mark. SendApply dispatches on the road: through the controller
 * facade, the caller's driver callback, or a caller-supplied blocking runner.
 */
#include "operations/ApplyRules.h"

#include <utility>

#include "operations/CommandRules.h"
#include "operations/DeviceColumns.h"
#include "operations/JobSinks.h"
#include "core/DeviceInfo.h"
#include "core/Ipv4Text.h"
#include "core/xml/XmlElement.h"
#include "discovery/ZTDiscoverProtocol.h"

namespace nk {

namespace {

const char kMakerCategory[] = "Zentarion";
// Where the broadcast requests go, and how long the set-MAC request listens.
const char kBroadcastTarget[] = "255.255.255.255";
constexpr int kSetMacDurationMs = 3000;

// The address cells, in the order they are checked.
enum AddressCell : unsigned {
    kAddr = 1u << 0,
    kMask = 1u << 1,
    kGateway = 1u << 2,
    kDns1 = 1u << 3,
    kDns2 = 1u << 4,
    kAllFive = kAddr | kMask | kGateway | kDns1 | kDns2,
};

// What a road carries, and which texts besides an address a DNS cell may
// hold there.
struct Carried {
    unsigned cells = 0;
    bool emptyDns = false;
    bool blankDns = false;  // "N/A"
};

// Which of the five address cells each road sends, and whether an empty or "N/A" DNS cell may
// pass. The DHCP case applies when the row's IP type equals the first mode name, and it carries no
// cells on the roads that test it.
Carried CarriedBy(const ApplyRow& row, const ApplyPlan& plan)
{
    const bool dhcp = row.ipType == kIpModeNames[0];
    switch (plan.road) {
    case ApplyRoad::PassedOver:
    case ApplyRoad::Refused: return {};
    case ApplyRoad::MakerBroadcast: return {kAllFive, true, true};
    case ApplyRoad::Afreey: return {kAllFive, true, false};
    case ApplyRoad::DynaColorBroadcast: return {kAddr | kMask | kGateway | kDns1, true, false};
    case ApplyRoad::DynaColorDirect: return {dhcp ? 0u : kAllFive, true, false};
    case ApplyRoad::Driver:
        if (plan.driver == "SDM705")
            return {dhcp ? 0u : kAllFive, true, false};
        if (plan.driver == "TKR61VV")
            return {kAddr | kMask | kGateway | kDns1, false, false};
        if (plan.driver == "ValueIP")
            return {kAddr, false, false};
        return {dhcp ? 0u : kAddr | kGateway | kDns1, false, false};
    }
    return {};
}

// The first carried cell that cannot go: its key and text; false when none.
bool FindBadAddress(const ApplyRow& row, const ApplyPlan& plan, std::string& key, std::string& text)
{
    const Carried carried = CarriedBy(row, plan);
    const struct {
        AddressCell cell;
        AddressCellKind kind;
        const char* key;
        const std::string& text;
        bool dns;
    } cells[] = {
        {kAddr, AddressCellKind::DeviceAddress, kColumnKeyIpAddr, row.ipAddr, false},
        {kMask, AddressCellKind::Mask, kColumnKeyMask, row.mask, false},
        {kGateway, AddressCellKind::Other, kColumnKeyGateway, row.gateway, false},
        {kDns1, AddressCellKind::Other, kColumnKeyDns1, row.dns1, true},
        {kDns2, AddressCellKind::Other, kColumnKeyDns2, row.dns2, true},
    };
    for (const auto& cell : cells) {
        if ((carried.cells & cell.cell) == 0 || AddressCellFits(cell.kind, cell.text, row.ipAddr, row.mask))
            continue;
        // An empty DNS text passes only where the road sets emptyDns, and "N/A" passes only on the
        // maker's broadcast.
        if (cell.dns && ((carried.emptyDns && cell.text.empty()) || (carried.blankDns && cell.text == "N/A")))
            continue;
        key = cell.key;
        text = cell.text;
        return true;
    }
    return false;
}

// A single device's MAC, as the maker's requests take it.
bool SingleDeviceMac(const std::string& mac) { return ZTMacChangeFits(mac, mac); }

// Why the maker's requests could not carry the row.
ApplyRefusal MakerRefusal(const ApplyRow& row, const ApplyPlan& plan)
{
    if (!ZTAccountFits(plan.user, std::string()))
        return {kColumnKeyUserName, plan.user};
    if (!ZTAccountFits(std::string(), plan.password))
        return {kColumnKeyPassword, std::string()};
    if (plan.changeMac && !SingleDeviceMac(plan.newMac))
        return {kColumnKeyMacAddr, plan.newMac};
    if (!SingleDeviceMac(plan.oldMac))
        return {kColumnKeyMacAddr, plan.oldMac};
    return {kColumnKeyMachineName, row.machineName};
}

}  // namespace

std::string BuildApplyRecord(const ApplyRow& row, bool factoryMode)
{
    XmlElement record;
    // An unparsable template yields an empty record.
    if (record.Parse(MakeDeviceInfoTemplate("1.0")) != 0)
        return std::string();
    // Spaces in the protocol list become commas, so "A B" is written as "A,B".
    std::string protocol = row.protocol;
    for (char& c : protocol) {
        if (c == ' ')
            c = ',';
    }
    // DeviceInfoKey 0 to 15, in order.
    const std::string* const cells[] = {
        &protocol,      &row.ipType,
        &row.ipAddr,    &row.mask,
        &row.gateway,   &row.dns1,
        &row.dns2,      &row.machineName,
        &row.port,      factoryMode ? &row.macAddr : &row.oldMacAddr,
        &row.modelName, &row.fwVersion,
        &row.ipv6Addr,  &row.ipv6Gateway,
        &row.ipv6Dns,   &row.category,
    };
    for (int i = 0; i < 16; ++i)
        record.SetText(DeviceInfoKey[i], *cells[i]);
    // The name's encoding attribute keeps the template's "us-ascii".
    if (row.category == kMakerCategory) {
        record.SetText(DeviceInfoKey[15], kCategoryNames[0]);
        record.SetAttribute("DeviceInfo", "version", "0.0");
    } else if (row.category == kCategoryNames[0]) {
        record.SetAttribute("DeviceInfo", "version", "0.0");
    }
    return record.ToString();
}

ApplyPlan PlanApply(const ApplyRow& row, bool factoryMode)
{
    ApplyPlan plan;
    const std::string dynaColor = kProtocolVendorNames[3];
    // A locked row keeps the default plan unless it is DynaColor.
    if (row.locked && row.protocol != dynaColor)
        return plan;

    plan.user = row.userName;
    plan.password = row.password;
    plan.record = BuildApplyRecord(row, factoryMode);
    plan.host = row.oldIpAddr;
    const std::size_t colon = plan.host.rfind(':');
    plan.address = colon == std::string::npos ? plan.host : plan.host.substr(0, colon);
    plan.mask = row.mask;

    // DynaColor is tested twice: a row not in login status goes by broadcast, and a logged-in row
    // goes direct. Afreey's test sits between the two.
    if (row.protocol == dynaColor && row.status != kStatusLogin) {
        plan.road = ApplyRoad::DynaColorBroadcast;
    } else if (row.protocol == kProtocolVendorNames[2]) {
        plan.road = ApplyRoad::Afreey;
    } else if (row.protocol == dynaColor) {
        plan.road = ApplyRoad::DynaColorDirect;
    } else if (row.protocol == "SDM705" || row.protocol == "TKR61VV" || row.protocol == "ValueIP") {
        plan.road = ApplyRoad::Driver;
        plan.driver = row.protocol;
    } else if (IsICatchProtocol(row.protocol)) {
        // The driver takes the name in the local code page, which is UTF-8
        // here: the record stays as it is.
        plan.road = ApplyRoad::Driver;
        plan.driver = "ICatchDvr";
    } else {
        plan.road = ApplyRoad::MakerBroadcast;
        plan.oldMac = row.oldMacAddr;
        plan.newMac = row.macAddr;
        // The MAC change is sent only in factory mode, and only when the MAC was edited.
        plan.changeMac = factoryMode && row.macAddr != row.oldMacAddr;
    }

    // A placeholder such as "Login required" never goes out as an address.
    if (FindBadAddress(row, plan, plan.badAddressKey, plan.badAddressText)) {
        plan.road = ApplyRoad::Refused;
        return plan;
    }
    // The maker's requests would be dropped unsent: say so on the row instead.
    if (plan.road == ApplyRoad::MakerBroadcast &&
        (!ZTAccountFits(plan.user, plan.password) || !ZTRecordFits(plan.record) ||
         (plan.changeMac && !ZTMacChangeFits(plan.oldMac, plan.newMac))))
        plan.road = ApplyRoad::Refused;
    return plan;
}

ApplyRefusal RefusedCell(const ApplyRow& row, const ApplyPlan& plan)
{
    // Refused without a bad address can only come from the maker's limits, so MakerRefusal names
    // the cell.
    if (!plan.badAddressKey.empty())
        return {plan.badAddressKey, plan.badAddressText};
    if (plan.road == ApplyRoad::Refused)
        return MakerRefusal(row, plan);
    // The old address cell is named because SendApply fails this road when that address is outside
    // the local subnet.
    if (plan.road == ApplyRoad::DynaColorDirect)
        return {kColumnKeyOldIpAddr, plan.address};
    return {};
}

ApplySent SendApply(const ApplyPlan& plan, CtrlerFacade* ctrler, int discoveryTimeoutMs, int commandTimeoutMs,
                    const std::function<void(const ApplyPlan&)>& driverSetIP,
                    const std::function<bool(std::function<void()>)>& blocking)
{
    ApplySent result;
    switch (plan.road) {
    case ApplyRoad::PassedOver: break;
    case ApplyRoad::Refused: result.status = kStatusFail; break;
    case ApplyRoad::Driver:
        // Without a callback the driver road is left unsent with the default status.
        if (driverSetIP) {
            driverSetIP(plan);
            result.sent = true;
            result.status = kStatusProcessing;
        }
        break;
    case ApplyRoad::DynaColorBroadcast:
        if (ctrler) {
            ctrler->DynaColorSetIP(plan.record, discoveryTimeoutMs, kBroadcastTarget);
            result.sent = true;
        }
        break;
    case ApplyRoad::Afreey:
        if (ctrler && blocking) {
            // The plan is captured by value, so the task keeps its own copy of the texts. A false
            // result from the runner marks the row failed.
            result.sent = blocking([ctrler, plan, commandTimeoutMs] {
                ctrler->AfreeySetIP(plan.host, plan.record, plan.user, plan.password, commandTimeoutMs);
            });
            if (!result.sent)
                result.status = kStatusFail;
        }
        break;
    case ApplyRoad::DynaColorDirect:
        if (!ctrler)
            break;
        if (ctrler->IsInLocalSubnet(plan.address, plan.mask)) {
            ctrler->DynaColorSetIP(plan.host, plan.record, plan.user, plan.password, commandTimeoutMs);
            result.sent = true;
        } else {
            result.status = kStatusFail;
        }
        break;
    case ApplyRoad::MakerBroadcast:
        if (!ctrler)
            break;
        // The MAC change goes out before the set-configuration, whose record carries the new MAC
        // in factory mode. The MAC request listens for kSetMacDurationMs.
        if (plan.changeMac)
            ctrler->SetMac(plan.oldMac, plan.newMac, kSetMacDurationMs, kBroadcastTarget);
        ctrler->SetIP(plan.record, plan.user, plan.password, discoveryTimeoutMs, kBroadcastTarget);
        result.sent = true;
        break;
    }
    return result;
}

}  // namespace nk

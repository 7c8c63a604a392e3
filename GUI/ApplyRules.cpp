/*
 * Turns a row's cells into an ApplyPlan and carries the plan out. BuildApplyRecord writes the
 * device-info XML record. PlanApply picks the road from the protocol, lock and login status, and
 * refuses broadcasts whose requests would not fit. SendApply then sends through the controller, a
 * driver callback or a blocking call, and returns whether something went out and the status the
 * row should show.
 */
#include "GUI/ApplyRules.h"

#include <utility>

#include "GUI/JobSinks.h"
#include "GUI/MainFrameRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/ZTDiscoverProtocol.h"

namespace nk {

namespace {

const char kMakerCategory[] = "Zentarion";
// Where the broadcast requests go, and how long the set-MAC request listens.
const char kBroadcastTarget[] = "255.255.255.255";
constexpr int kSetMacDurationMs = 3000;

}  // namespace

std::string BuildApplyRecord(const ApplyRow& row, bool factoryMode)
{
    XmlElement record;
    // A template that fails to parse gives an empty record.
    if (record.Parse(MakeDeviceInfoTemplate("1.0")) != 0)
        return std::string();
    wxString protocol = row.protocol;
    // Protocols shown space-separated go into the record comma-separated.
    protocol.Replace(" ", ",");
    // DeviceInfoKey 0 to 15, in order.
    const wxString* const cells[] = {
        &protocol,      &row.ipType,
        &row.ipAddr,    &row.mask,
        &row.gateway,   &row.dns1,
        &row.dns2,      &row.machineName,
        &row.port,      factoryMode ? &row.macAddr : &row.oldMacAddr,
        &row.modelName, &row.fwVersion,
        &row.ipv6Addr,  &row.ipv6Gateway,
        &row.ipv6Dns,   &row.category,
    };
    // The loop relies on the array holding 16 cells in DeviceInfoKey's order. The MAC slot takes
    // the edited MAC only in factory mode, and the old MAC otherwise.
    for (int i = 0; i < 16; ++i)
        record.SetText(DeviceInfoKey[i], ToUtf8(*cells[i]));
    // The name's encoding attribute keeps the template's "us-ascii".
    if (row.category == kMakerCategory) {
        // The maker's category is written as CategoryNames[0] instead. Both it and
        // CategoryNames[0] set the record's version attribute to 0.0.
        record.SetText(DeviceInfoKey[15], ToUtf8(CategoryNames[0]));
        record.SetAttribute("DeviceInfo", "version", "0.0");
    } else if (row.category == CategoryNames[0]) {
        record.SetAttribute("DeviceInfo", "version", "0.0");
    }
    return record.ToString();
}

ApplyPlan PlanApply(const ApplyRow& row, bool factoryMode)
{
    ApplyPlan plan;
    const wxString& dynaColor = ProtocolVendorNames[3];
    // A locked row gets the default plan, with no credentials or record, unless its protocol is
    // DynaColor.
    if (row.locked && row.protocol != dynaColor)
        return plan;

    plan.user = ToUtf8(row.userName);
    plan.password = ToUtf8(row.password);
    plan.record = BuildApplyRecord(row, factoryMode);
    plan.host = ToUtf8(row.oldIpAddr);
    const std::size_t colon = plan.host.rfind(':');
    plan.address = colon == std::string::npos ? plan.host : plan.host.substr(0, colon);
    plan.mask = ToUtf8(row.mask);

    // Order matters: a DynaColor row not in the login status takes the broadcast here, and only
    // one in that status reaches the direct branch below.
    if (row.protocol == dynaColor && row.status != kStatusLogin) {
        plan.road = ApplyRoad::kDynaColorBroadcast;
    } else if (row.protocol == ProtocolVendorNames[2]) {
        plan.road = ApplyRoad::kAfreey;
    } else if (row.protocol == dynaColor) {
        plan.road = ApplyRoad::kDynaColorDirect;
    } else if (row.protocol == "SDM705" || row.protocol == "TKR61VV" || row.protocol == "ValueIP") {
        plan.road = ApplyRoad::kDriver;
        plan.driver = ToUtf8(row.protocol);
    } else if (IsICatchProtocol(row.protocol)) {
        // The driver takes the name in the local code page, which is UTF-8
        // here: the record stays as it is.
        plan.road = ApplyRoad::kDriver;
        plan.driver = "ICatchDvr";
    } else {
        plan.road = ApplyRoad::kMakerBroadcast;
        plan.oldMac = ToUtf8(row.oldMacAddr);
        plan.newMac = ToUtf8(row.macAddr);
        // A MAC change is asked only in factory mode, and only when the MAC cell differs from the
        // old MAC.
        plan.changeMac = factoryMode && row.macAddr != row.oldMacAddr;
        // The requests would be dropped unsent: say so on the row instead.
        if (!ZTAccountFits(plan.user, plan.password) || !ZTRecordFits(plan.record) ||
            (plan.changeMac && !ZTMacChangeFits(plan.oldMac, plan.newMac)))
            plan.road = ApplyRoad::kRefused;
    }
    return plan;
}

ApplySent SendApply(const ApplyPlan& plan, CtrlerFacade* ctrler, int discoveryTimeoutMs, int commandTimeoutMs,
                    const std::function<void(const ApplyPlan&)>& driverSetIP,
                    const std::function<bool(std::function<void()>)>& blocking)
{
    ApplySent result;
    switch (plan.road) {
    case ApplyRoad::kPassedOver: break;
    // A refusal sends nothing and sets Fail, and Apply collects that row for the refusal box.
    case ApplyRoad::kRefused: result.status = kStatusFail; break;
    case ApplyRoad::kDriver:
        // Without a driver callback nothing is sent and the result stays as constructed.
        if (driverSetIP) {
            driverSetIP(plan);
            result.sent = true;
            result.status = kStatusProcessing;
        }
        break;
    case ApplyRoad::kDynaColorBroadcast:
        if (ctrler) {
            // The broadcast form takes the record and the discovery timeout. No status is set
            // here, so Apply's write clears the row's earlier status.
            ctrler->DynaColorSetIP(plan.record, discoveryTimeoutMs, kBroadcastTarget);
            result.sent = true;
        }
        break;
    case ApplyRoad::kAfreey:
        if (ctrler && blocking) {
            // The plan is captured by value in the call handed to blocking. A false return from
            // blocking marks the row Fail.
            result.sent = blocking([ctrler, plan, commandTimeoutMs] {
                ctrler->AfreeySetIP(plan.host, plan.record, plan.user, plan.password, commandTimeoutMs);
            });
            if (!result.sent)
                result.status = kStatusFail;
        }
        break;
    case ApplyRoad::kDynaColorDirect:
        if (!ctrler)
            break;
        // A direct DynaColor change goes only to a device inside the local subnet of the plan's
        // address and mask; any other device fails without a send.
        if (ctrler->IsInLocalSubnet(plan.address, plan.mask)) {
            ctrler->DynaColorSetIP(plan.host, plan.record, plan.user, plan.password, commandTimeoutMs);
            result.sent = true;
        } else {
            result.status = kStatusFail;
        }
        break;
    case ApplyRoad::kMakerBroadcast:
        if (!ctrler)
            break;
        // The set-MAC request goes out first, listening kSetMacDurationMs, and the address record
        // follows. In factory mode that record already carries the new MAC.
        if (plan.changeMac)
            ctrler->SetMac(plan.oldMac, plan.newMac, kSetMacDurationMs, kBroadcastTarget);
        ctrler->SetIP(plan.record, plan.user, plan.password, discoveryTimeoutMs, kBroadcastTarget);
        result.sent = true;
        break;
    }
    return result;
}

}  // namespace nk

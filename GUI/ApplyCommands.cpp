// The one log line here names an address cell that cannot be sent; the
// rows' credentials pass through and are never logged.
#include "GUI/ApplyCommands.h"

#include <utility>
#include <vector>

#include "GUI/ApplyRefusals.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrameServices.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/RowView.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "operations/ApplyRules.h"
#include "operations/DispatcherRegistry.h"
#include "operations/JobSinks.h"

namespace nk {

namespace {

// The cell's text in UTF-8, as the rules read it.
std::string ApplyCell(const RowView& rows, int row, const wxString& key) { return rows.Cell(row, ToUtf8(key)); }

// The cell as it goes back to its device: one the user did not change keeps
// the bytes the device gave (a name in another character set goes back as
// it came, not as the U+FFFD the table shows).
std::string SentCell(const RowView& rows, int row, const wxString& key) { return rows.DeviceCell(row, ToUtf8(key)); }

ApplyRow ReadApplyRow(const RowView& rows, int row)
{
    ApplyRow cells;
    cells.protocol = SentCell(rows, row, ColumnKeyProtocol());
    cells.ipType = SentCell(rows, row, ColumnKeyIpType());
    cells.ipAddr = SentCell(rows, row, ColumnKeyIpAddr());
    cells.mask = SentCell(rows, row, ColumnKeyMask());
    cells.gateway = SentCell(rows, row, ColumnKeyGateway());
    cells.dns1 = SentCell(rows, row, ColumnKeyDns1());
    cells.dns2 = SentCell(rows, row, ColumnKeyDns2());
    cells.machineName = SentCell(rows, row, ColumnKeyMachineName());
    cells.port = SentCell(rows, row, ColumnKeyPort());
    cells.macAddr = SentCell(rows, row, ColumnKeyMacAddr());
    cells.modelName = SentCell(rows, row, ColumnKeyModelName());
    cells.fwVersion = SentCell(rows, row, ColumnKeyFwVersion());
    cells.ipv6Addr = SentCell(rows, row, ColumnKeyIpv6Addr());
    cells.ipv6Gateway = SentCell(rows, row, ColumnKeyIpv6Gateway());
    cells.ipv6Dns = SentCell(rows, row, ColumnKeyIpv6Dns());
    cells.category = SentCell(rows, row, ColumnKeyCategory());
    cells.status = SentCell(rows, row, ColumnKeyStatus());
    cells.userName = SentCell(rows, row, ColumnKeyUserName());
    cells.password = SentCell(rows, row, ColumnKeyPassword());
    cells.oldIpAddr = SentCell(rows, row, ColumnKeyOldIpAddr());
    cells.oldMacAddr = SentCell(rows, row, ColumnKeyOldMacAddr());
    cells.locked = rows.IsLocked(row);
    return cells;
}

// A checked row and the MAC it showed when Apply began.
struct CheckedRow {
    int row;
    std::string mac;
};

// The table went on living while a call waited: the rows from `first` on
// are found by their MAC again (a row gone is dropped, -1).
void FindRowsAgain(const RowView& rows, std::vector<CheckedRow>& pending, std::size_t first)
{
    const std::string macKey = ToUtf8(ColumnKeyMacAddr());
    for (std::size_t j = first; j < pending.size(); ++j) {
        CheckedRow& next = pending[j];
        const bool same = next.row < rows.RowCount() && rows.Cell(next.row, macKey) == next.mac;
        if (!same)
            next.row = next.mac.empty() ? -1 : rows.FindRowByMac(next.mac);
    }
}

// A broadcast's results carry no command: they are the Apply's that sent
// it.
bool BroadcastRoad(ApplyRoad road)
{
    return road == ApplyRoad::MakerBroadcast || road == ApplyRoad::DynaColorBroadcast;
}

}  // namespace

void ApplyCommands::Apply()
{
    if (rows_.CheckedRows().empty()) {
        prompter_.ShowMessage(kMsgLoginFail);
        return;
    }
    // An edit still open is stored first (a refused one keeps the old text);
    // its box runs late rows that move rows, so the checked rows come after.
    rows_.CommitEdit();
    std::vector<CheckedRow> pending;
    for (int row : rows_.CheckedRows())
        pending.push_back({row, ApplyCell(rows_, row, ColumnKeyMacAddr())});

    bool waited = false;
    auto blocking = [&waited](std::function<void()> call) {
        waited = true;
        return RunBlockingCall(std::move(call));
    };

    bool anySent = false;
    std::vector<wxString> refused;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const int row = pending[i].row;
        if (row < 0)
            continue;
        const ApplyRow cells = ReadApplyRow(rows_, row);
        const ApplyPlan plan = PlanApply(cells, FactoryMode);
        if (plan.road == ApplyRoad::PassedOver)
            continue;
        if (!plan.badAddressKey.empty())
            NK_LOG("ApplyCommands::Apply", "[2]%s: %s \"%s\" refused as an address, nothing sent",
                   pending[i].mac.c_str(), plan.badAddressKey.c_str(), plan.badAddressText.c_str());
        waited = false;
        const ApplySent sent = SendRow(plan, pending[i].mac, blocking);
        anySent = anySent || sent.sent;
        if (!sent.sent && sent.status == kStatusFail)
            refused.push_back(RefusedRowLine(cells, RefusedCell(cells, plan)));
        int target = row;
        if (waited) {
            FindRowsAgain(rows_, pending, i);
            target = pending[i].row;
            if (target < 0)
                continue;
        }
        // A road that writes no status of its own clears what an earlier
        // command left there.
        rows_.WriteStatus(target, sent.status);
        // The edited-cell marks go: the row's values were handed on.
        rows_.ClearEditMarks(target);
    }
    rows_.Refresh(false);
    // Nothing sent: the box names the rows refused (they read "Fail") and
    // why; when every row was passed over, nobody logged in to them.
    ShowApplyOutcome(prompter_, anySent, refused);
}

ApplySent ApplyCommands::SendRow(const ApplyPlan& plan, const std::string& mac,
                                 const std::function<bool(std::function<void()>)>& blocking)
{
    // Apply is the row's latest command from here on, whatever its road
    // sends or writes.
    const RowOwner owner = window_.TakeRow(mac);
    if (BroadcastRoad(plan.road))
        window_.JobTaken(mac, ResultOperation::SetConfig, owner);
    auto driverSetIP = [this, owner](const ApplyPlan& sending) {
        dispatchers_.GetMain()->SetIP(sending.driver, sending.record, sending.host, sending.user, sending.password,
                                      window_.SetIPResult(sending.driver, owner));
    };
    return SendApply(plan, window_.Ctrler(), window_.DiscoveryTimeoutMs(), window_.CommandTimeoutMs(), driverSetIP,
                     blocking);
}

}  // namespace nk

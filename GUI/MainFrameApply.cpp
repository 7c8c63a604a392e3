// Apply: every checked row's edited values carried to its device on the road
// of its protocol. The one log line here names an address cell that cannot
// be sent; the rows' credentials pass through and are never logged.
#include <utility>
#include <vector>

#include "GUI/ApplyRules.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/DebugLog.h"

using namespace nk;

namespace {

wxString Cell(const CustomGrid& grid, int row, const wxString& key)
{
    const int col = ColumnIndexByKey(key);
    return col < 0 ? wxString() : grid.GetCellValue(row, col);
}

ApplyRow ReadApplyRow(const CustomGrid& grid, int row)
{
    ApplyRow cells;
    cells.protocol = Cell(grid, row, ColumnKeyProtocol());
    cells.ipType = Cell(grid, row, ColumnKeyIpType());
    cells.ipAddr = Cell(grid, row, ColumnKeyIpAddr());
    cells.mask = Cell(grid, row, ColumnKeyMask());
    cells.gateway = Cell(grid, row, ColumnKeyGateway());
    cells.dns1 = Cell(grid, row, ColumnKeyDns1());
    cells.dns2 = Cell(grid, row, ColumnKeyDns2());
    cells.machineName = Cell(grid, row, ColumnKeyMachineName());
    cells.port = Cell(grid, row, ColumnKeyPort());
    cells.macAddr = Cell(grid, row, ColumnKeyMacAddr());
    cells.modelName = Cell(grid, row, ColumnKeyModelName());
    cells.fwVersion = Cell(grid, row, ColumnKeyFwVersion());
    cells.ipv6Addr = Cell(grid, row, ColumnKeyIpv6Addr());
    cells.ipv6Gateway = Cell(grid, row, ColumnKeyIpv6Gateway());
    cells.ipv6Dns = Cell(grid, row, ColumnKeyIpv6Dns());
    cells.category = Cell(grid, row, ColumnKeyCategory());
    cells.status = Cell(grid, row, ColumnKeyStatus());
    cells.userName = Cell(grid, row, ColumnKeyUserName());
    cells.password = Cell(grid, row, ColumnKeyPassword());
    cells.oldIpAddr = Cell(grid, row, ColumnKeyOldIpAddr());
    cells.oldMacAddr = Cell(grid, row, ColumnKeyOldMacAddr());
    cells.locked = grid.IsRowReadOnly(row);
    return cells;
}

// A checked row and the MAC it showed when Apply began.
struct CheckedRow {
    int row;
    wxString mac;
};

}  // namespace

void MainFrame::OnApply(wxCommandEvent&)
{
    std::vector<int> rows;
    grid->GetCheckedRows(rows);
    if (rows.empty()) {
        services_.prompter->ShowMessage(kMsgLoginFail);
        return;
    }
    // An edit still open is stored first; a refused one keeps the old text.
    grid->CommitEdit();
    const wxColour background = grid->GetDefaultCellBackgroundColour();
    const int macCol = ColumnIndexByKey(ColumnKeyMacAddr());
    std::vector<CheckedRow> pending;
    for (int row : rows)
        pending.push_back({row, macCol < 0 ? wxString() : grid->GetCellValue(row, macCol)});

    auto driverSetIP = [this](const ApplyPlan& plan) {
        DriverResultHandler handler = &MainFrame::OnICatchDvrSetIPFinish;
        if (plan.driver == "SDM705")
            handler = &MainFrame::OnSDM705SetIPFinish;
        else if (plan.driver == "TKR61VV")
            handler = &MainFrame::OnTKR61VVSetIPFinish;
        else if (plan.driver == "ValueIP")
            handler = &MainFrame::OnValueIPSetIPFinish;
        dispatchers.GetMain()->SetIP(plan.driver, plan.record, plan.host, plan.user, plan.password,
                                     BindResult(handler));
    };
    bool waited = false;
    auto blocking = [&waited](std::function<void()> call) {
        waited = true;
        return RunBlockingCall(std::move(call));
    };

    bool anySent = false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const int row = pending[i].row;
        if (row < 0)
            continue;
        const ApplyPlan plan = PlanApply(ReadApplyRow(*grid, row), FactoryMode);
        if (plan.road == ApplyRoad::kPassedOver)
            continue;
        if (!plan.badAddressKey.empty())
            NK_LOG("MainFrame::OnApply", "[2]%s: %s \"%s\" is no IPv4 address, nothing sent",
                   ToUtf8(pending[i].mac).c_str(), plan.badAddressKey.c_str(), plan.badAddressText.c_str());
        waited = false;
        const ApplySent sent = SendApply(plan, ctrler.get(), discoveryTimeoutMs, commandTimeoutMs, driverSetIP,
                                         blocking);
        anySent = anySent || sent.sent;
        int target = row;
        if (waited) {
            // The table went on living meanwhile: find this row and the
            // ones still to come by their MAC again (a row gone is dropped).
            for (std::size_t j = i; j < pending.size(); ++j) {
                CheckedRow& next = pending[j];
                const bool same = next.row < grid->GetNumberRows() && macCol >= 0 &&
                                  grid->GetCellValue(next.row, macCol) == next.mac;
                if (!same)
                    next.row = next.mac.empty() ? -1 : FindRowByMac(next.mac);
            }
            target = pending[i].row;
            if (target < 0)
                continue;
        }
        if (!sent.status.empty())
            SetStatus(target, sent.status);
        // The edited-cell marks go: the row's values were handed on.
        for (int col = 0; col < static_cast<int>(GridColumnTable.size()); ++col)
            grid->SetCellBackgroundColour(target, col, background);
    }
    grid->RefreshGrid();
    services_.prompter->ShowMessage(anySent ? kMsgApplySuccess : kMsgLoginFail);
}

// None of the row commands writes a log line: the account passes through
// here.
#include "GUI/RowCommands.h"

#include "GUI/MainFrameServices.h"
#include "GUI/RefusalNotice.h"
#include "GUI/components/BatchDialogs.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/RowView.h"
#include "GUI/components/UiTextTables.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "operations/CtrlerFacade.h"
#include "operations/DispatcherRegistry.h"
#include "operations/JobSinks.h"
#include "operations/RowCommandRules.h"

namespace nk {

namespace {

// The maker's broadcast requests go to every device on the segment; only the
// MAC inside picks the one that answers.
const char kBroadcastTarget[] = "255.255.255.255";

std::string CellOf(const RowView& rows, int row, const wxString& key) { return rows.Cell(row, ToUtf8(key)); }

}  // namespace

std::vector<int> RowCommands::CheckedUnlockedRows() const
{
    std::vector<int> rows;
    for (int row : rows_.CheckedRows()) {
        if (!rows_.IsLocked(row))
            rows.push_back(row);
    }
    return rows;
}

void RowCommands::ChangeName()
{
    const std::vector<int> checked = rows_.CheckedRows();
    if (checked.empty()) {
        prompter_.ShowMessage(kMsgLoginFail);
        return;
    }
    const std::vector<int> rows = CheckedUnlockedRows();
    std::vector<NameRowKind> kinds;
    for (int row : rows)
        kinds.push_back({CellOf(rows_, row, ColumnKeyProtocol()), CellOf(rows_, row, ColumnKeyNameEncType())});
    BatchNameDlg dialog(BatchNameRuleMode(kinds), static_cast<int>(checked.size()), window_.DialogParent(), wxID_ANY,
                        SetNameDlgTexts[0], wxDefaultPosition, wxSize(180, 130));
    dialog.SetUserNotifier(&prompter_);
    if (prompter_.RunDialog(dialog) != wxID_OK)
        return;
    const std::string key = ToUtf8(ColumnKeyMachineName());
    for (int row : rows) {
        rows_.WriteEditedCell(row, key, ToUtf8(dialog.GetName()));
        dialog.IncrementIndex();
    }
    rows_.Refresh(false);
}

void RowCommands::ChangeIP()
{
    if (rows_.CheckedRows().empty()) {
        prompter_.ShowMessage(kMsgLoginFail);
        return;
    }
    BatchIPDlg dialog(window_.DialogParent(), wxID_ANY, SetIpDlgTexts[0], wxDefaultPosition, wxSize(180, 120));
    if (prompter_.RunDialog(dialog) != wxID_OK)
        return;
    const std::vector<int> rows = CheckedUnlockedRows();
    std::vector<std::string> masks;
    for (int row : rows)
        masks.push_back(CellOf(rows_, row, ColumnKeyMask()));
    std::vector<std::string> addresses;
    // A series past .255 would repeat addresses, and one that hands a row an
    // address no device can take (its subnet's broadcast address among them)
    // would take the device off the network: refused before any cell changes.
    if (!BatchIpSeries(ToUtf8(dialog.GetIPAddress()), masks, addresses)) {
        prompter_.ShowMessage(kMsgIpFail);
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows_.WriteEditedCell(rows[i], ToUtf8(ColumnKeyIpAddr()), addresses[i]);
        rows_.WriteEditedCell(rows[i], ToUtf8(ColumnKeyIpType()), ToUtf8(IpModeNames[1]));
    }
    rows_.Refresh(false);
}

void RowCommands::ChangePort()
{
    const int count = static_cast<int>(rows_.CheckedRows().size());
    if (count == 0) {
        prompter_.ShowMessage(kMsgLoginFail);
        return;
    }
    BatchPortDlg dialog(count != 1, window_.DialogParent(), wxID_ANY, SetPortDlgTexts[0], wxDefaultPosition,
                        wxSize(180, 130));
    dialog.SetPort(80);
    if (prompter_.RunDialog(dialog) != wxID_OK)
        return;
    if (!dialog.IsPortValid()) {
        prompter_.ShowMessage(kMsgPortFail);
        return;
    }
    const std::vector<int> rows = CheckedUnlockedRows();
    const BatchPortPlan plan = MakeBatchPortPlan(ToUtf8(dialog.GetPortText()), dialog.IsIncrease(),
                                                 static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < plan.ports.size(); ++i)
        rows_.WriteEditedCell(rows[i], ToUtf8(ColumnKeyPort()), plan.ports[i]);
    rows_.Refresh(false);
    if (plan.overflow)
        prompter_.ShowMessage(kMsgPortFail);
}

void RowCommands::Login()
{
    LoginDlg dialog(window_.DialogParent(), wxID_ANY, LoginDlgTexts[0], wxDefaultPosition, wxSize(180, 140));
    if (prompter_.RunDialog(dialog) != wxID_OK)
        return;
    const wxString user = dialog.GetUserName();
    const wxString password = dialog.GetPassword();
    std::vector<wxString> onItsWay;
    for (int row : rows_.CheckedRows()) {
        if (!LoginRow(row, ToUtf8(user), ToUtf8(password)))
            onItsWay.push_back(
                ShownDevice(CellOf(rows_, row, ColumnKeyMachineName()), CellOf(rows_, row, ColumnKeyMacAddr())));
    }
    rows_.Refresh(false);
    window_.UpdateCommandStates();
    if (!onItsWay.empty())
        window_.ShowNotice(OnItsWayNotice(StatusBarTexts[kStatusLoginOnItsWay], onItsWay));
}

bool RowCommands::LoginRow(int row, const std::string& user, const std::string& password)
{
    const std::string mac = CellOf(rows_, row, ColumnKeyMacAddr());
    const std::string protocol = CellOf(rows_, row, ColumnKeyProtocol());
    // The row belongs to the login on its way until its answer: nothing
    // goes to the device, and the row keeps its account, lock and STATUS.
    if (window_.LoginOnItsWay(mac))
        return false;
    const LoginRoad road = ChooseLoginRoad(protocol);
    if (road == LoginRoad::Afreey || road == LoginRoad::DynaColor)
        return VendorLogin(row, road, user, password);
    rows_.LockRow(row, true);
    const bool broadcast = road == LoginRoad::Broadcast;
    // The maker's devices silently ignore a request whose account does not
    // fit it: such a row fails at once, as a refused login does.
    if (broadcast && !ZTAccountFits(user, password)) {
        window_.TakeRow(mac);
        WriteAccount(row, std::string(), std::string());
        rows_.WriteStatus(row, kStatusFail);
        return true;
    }
    const RowOwner owner = window_.TakeRow(mac);
    WriteAccount(row, user, password);
    if (broadcast) {
        BroadcastLogin(row, owner, user, password);
        return true;
    }
    const std::string driver = LoginDriverName(protocol);
    dispatchers_.GetMain()->Login(driver, mac, CellOf(rows_, row, ColumnKeyOldIpAddr()), user, password,
                                  window_.LoginResult(driver, owner));
    window_.LoginSent(mac, owner, {ResultOperation::Login}, false);
    return true;
}

void RowCommands::BroadcastLogin(int row, RowOwner owner, const std::string& user, const std::string& password)
{
    CtrlerFacade* ctrler = window_.Ctrler();
    if (!ctrler)
        return;
    const std::string mac = CellOf(rows_, row, ColumnKeyMacAddr());
    // The broadcast's result and the recorder's information carry no
    // command: they are this login's.
    std::vector<ResultOperation> answers = {ResultOperation::Login};
    if (WantsDvrInfoQuery(CellOf(rows_, row, ColumnKeyCategory()), CellOf(rows_, row, ColumnKeyModelName())) &&
        ctrler->IsInLocalSubnet(CellOf(rows_, row, ColumnKeyIpAddr()), CellOf(rows_, row, ColumnKeyMask())) &&
        ctrler->ZTQueryDVRInfo(mac, CellOf(rows_, row, ColumnKeyOldIpAddr()), user, password,
                               window_.CommandTimeoutMs()) == 0)
        answers.push_back(ResultOperation::DVRInfo);
    ctrler->LogIn(mac, user, password, window_.DiscoveryTimeoutMs(), kBroadcastTarget);
    window_.LoginSent(mac, owner, answers, true);
}

void RowCommands::WriteAccount(int row, const std::string& user, const std::string& password)
{
    rows_.WriteStatus(row, "");
    rows_.WriteCell(row, ToUtf8(ColumnKeyUserName()), user);
    rows_.WriteCell(row, ToUtf8(ColumnKeyPassword()), password);
}

bool RowCommands::VendorLogin(int row, LoginRoad road, const std::string& user, const std::string& password)
{
    const std::string mac = CellOf(rows_, row, ColumnKeyMacAddr());
    const std::string host = CellOf(rows_, row, ColumnKeyOldIpAddr());
    CtrlerFacade* ctrler = window_.Ctrler();
    const bool afreey = road == LoginRoad::Afreey;
    int sent = 0;
    if (ctrler) {
        sent = afreey ? ctrler->AfreeyLogin(mac, host, user, password, window_.CommandTimeoutMs())
                      : ctrler->DynaColorLogin(mac, host, user, password, window_.CommandTimeoutMs());
    }
    // The controller's login of the device is still on its way (one of an
    // earlier search): it sent nothing, and the row stays as it is.
    if (sent == kSameJobOnItsWay)
        return false;
    rows_.LockRow(row, true);
    if (sent < 0) {
        // Not sent, and no answer will come for it: the row fails at once and
        // keeps the account it had.
        window_.TakeRow(mac);
        rows_.WriteStatus(row, kStatusFail);
        return true;
    }
    const RowOwner owner = window_.TakeRow(mac);
    WriteAccount(row, user, password);
    if (!ctrler)
        return true;
    // The controller's login pages carry no command: they are this login's.
    if (afreey)
        window_.LoginSent(mac, owner,
                          {ResultOperation::SysInfo, ResultOperation::NetworkInfo, ResultOperation::FirmwareInfo},
                          false);
    else
        window_.LoginSent(mac, owner, {ResultOperation::SysInfo}, false);
    return true;
}

bool RowCommands::OpenDeviceWeb(int row, bool preferIpv6)
{
    WebHostCells cells;
    cells.ipAddress = CellOf(rows_, row, ColumnKeyIpAddr());
    cells.port = CellOf(rows_, row, ColumnKeyPort());
    cells.ipv6Address = CellOf(rows_, row, ColumnKeyIpv6Addr());
    std::string host;
    CtrlerFacade* ctrler = window_.Ctrler();
    if (!ctrler || !MakeWebHost(cells, preferIpv6, window_.Ipv6Interface(), host))
        return false;
    // The controller logs a browser that could not be started; the user
    // is told in one box.
    if (ctrler->ConnectDevice(host, WebPage(FactoryMode)) != 0)
        prompter_.ShowMessage(kMsgNoBrowser);
    return true;
}

void RowCommands::OpenWeb()
{
    const std::vector<int> rows = rows_.CheckedRows();
    if (rows.empty())
        return;
    // The menu's address is always the IPv4 one.
    OpenDeviceWeb(rows.front(), false);
}

}  // namespace nk

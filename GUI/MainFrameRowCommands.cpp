// The commands on the checked rows that are no maintenance jobs: the batch
// name, address and port fills (the devices see them only with Apply), the
// login that hands the account to each checked device by its protocol, the
// table filter, and a device's web page. None of them writes a log line: the
// account passes through here.
#include <vector>

#include "GUI/JobSinks.h"
#include "GUI/MainFrame.h"
#include "GUI/RowCommandRules.h"
#include "GUI/components/BatchDialogs.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/SearchDlg.h"
#include "GUI/components/UiTextTables.h"
#include "discovery/ZTDiscoverProtocol.h"

using namespace nk;

namespace {

// The maker's broadcast requests go to every device on the segment; only the
// MAC inside picks the one that answers.
const char kBroadcastTarget[] = "255.255.255.255";

}  // namespace

// ---------------------------------------------------------------------------
// Row commands

std::vector<int> MainFrame::CheckedUnlockedRows() const
{
    std::vector<int> checked;
    grid->GetCheckedRows(checked);
    std::vector<int> rows;
    for (int row : checked) {
        if (!grid->IsRowReadOnly(row))
            rows.push_back(row);
    }
    return rows;
}

void MainFrame::WriteEditedCell(int row, const wxString& key, const wxString& text)
{
    const int col = ColumnIndexByKey(key);
    if (col < 0)
        return;
    grid->SetCellBackgroundColour(row, col, EditedCellColour);
    grid->SetCellValueBatched(row, col, text);
}

void MainFrame::OnChangeName(wxCommandEvent&)
{
    std::vector<int> checked;
    if (grid->GetCheckedRows(checked) == 0) {
        services_.prompter->ShowMessage(kMsgLoginFail);
        return;
    }
    const std::vector<int> rows = CheckedUnlockedRows();
    std::vector<NameRowKind> kinds;
    for (int row : rows)
        kinds.push_back({CellText(row, ColumnKeyProtocol()), CellText(row, ColumnKeyNameEncType())});
    BatchNameDlg dialog(BatchNameRuleMode(kinds), static_cast<int>(checked.size()), this, wxID_ANY, SetNameDlgTexts[0],
                        wxDefaultPosition, wxSize(180, 130));
    dialog.SetUserNotifier(services_.prompter.get());
    if (services_.prompter->RunDialog(dialog) != wxID_OK)
        return;
    for (int row : rows) {
        WriteEditedCell(row, ColumnKeyMachineName(), dialog.GetName());
        dialog.IncrementIndex();
    }
    grid->RefreshGrid();
}

void MainFrame::OnChangeIP(wxCommandEvent&)
{
    std::vector<int> checked;
    if (grid->GetCheckedRows(checked) == 0) {
        services_.prompter->ShowMessage(kMsgLoginFail);
        return;
    }
    BatchIPDlg dialog(this, wxID_ANY, SetIpDlgTexts[0], wxDefaultPosition, wxSize(180, 120));
    if (services_.prompter->RunDialog(dialog) != wxID_OK)
        return;
    const std::vector<int> rows = CheckedUnlockedRows();
    std::vector<wxString> addresses;
    // A series past .255 would hand out the network's own address and
    // repeat addresses: refused before any cell changes.
    if (!BatchIpSeries(dialog.GetIPAddress(), static_cast<int>(rows.size()), addresses)) {
        services_.prompter->ShowMessage(kMsgIpFail);
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        WriteEditedCell(rows[i], ColumnKeyIpAddr(), addresses[i]);
        WriteEditedCell(rows[i], ColumnKeyIpType(), IpModeNames[1]);
    }
    grid->RefreshGrid();
}

void MainFrame::OnChangePort(wxCommandEvent&)
{
    std::vector<int> checked;
    const int count = grid->GetCheckedRows(checked);
    if (count == 0) {
        services_.prompter->ShowMessage(kMsgLoginFail);
        return;
    }
    BatchPortDlg dialog(count != 1, this, wxID_ANY, SetPortDlgTexts[0], wxDefaultPosition, wxSize(180, 130));
    dialog.SetPort(80);
    if (services_.prompter->RunDialog(dialog) != wxID_OK)
        return;
    if (!dialog.IsPortValid()) {
        services_.prompter->ShowMessage(kMsgPortFail);
        return;
    }
    const std::vector<int> rows = CheckedUnlockedRows();
    const BatchPortPlan plan = MakeBatchPortPlan(dialog.GetPortText(), dialog.IsIncrease(),
                                                 static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < plan.ports.size(); ++i)
        WriteEditedCell(rows[i], ColumnKeyPort(), plan.ports[i]);
    grid->RefreshGrid();
    if (plan.overflow)
        services_.prompter->ShowMessage(kMsgPortFail);
}

void MainFrame::OnLogin(wxCommandEvent&)
{
    LoginDlg dialog(this, wxID_ANY, LoginDlgTexts[0], wxDefaultPosition, wxSize(180, 140));
    if (services_.prompter->RunDialog(dialog) != wxID_OK)
        return;
    const wxString user = dialog.GetUserName();
    const wxString password = dialog.GetPassword();
    std::vector<int> rows;
    grid->GetCheckedRows(rows);
    for (int row : rows)
        LoginRow(row, user, password);
    grid->RefreshGrid();
    UpdateMenuState();
    UpdateToolbarState();
}

void MainFrame::LoginRow(int row, const wxString& user, const wxString& password)
{
    grid->SetRowReadOnly(row, true);
    SetStatus(row, "");
    WriteCell(row, ColumnKeyUserName(), user);
    WriteCell(row, ColumnKeyPassword(), password);

    const std::string host = ToUtf8(CellText(row, ColumnKeyOldIpAddr()));
    const std::string mac = ToUtf8(CellText(row, ColumnKeyMacAddr()));
    const wxString protocol = CellText(row, ColumnKeyProtocol());
    const std::string userText = ToUtf8(user);
    const std::string passwordText = ToUtf8(password);
    switch (ChooseLoginRoad(protocol)) {
    case LoginRoad::Afreey:
        if (ctrler)
            ctrler->AfreeyLogin(mac, host, userText, passwordText, commandTimeoutMs);
        return;
    case LoginRoad::DynaColor:
        if (ctrler)
            ctrler->DynaColorLogin(mac, host, userText, passwordText, commandTimeoutMs);
        return;
    case LoginRoad::Driver: {
        const std::string driver = LoginDriverName(protocol);
        DriverResultHandler handler = &MainFrame::OnValueIPLoginFinish;
        if (driver == "SDM705")
            handler = &MainFrame::OnSDM705LoginFinish;
        else if (driver == "TKR61VV")
            handler = &MainFrame::OnTKR61VVLoginFinish;
        else if (driver == "ICatchDvr")
            handler = &MainFrame::OnICatchDvrLoginFinish;
        dispatchers.GetMain()->Login(driver, mac, host, userText, passwordText, BindResult(handler));
        return;
    }
    case LoginRoad::Broadcast: break;
    }
    // The maker's devices silently ignore a request whose account does not
    // fit it: such a row fails at once, as a refused login does.
    if (!ZTAccountFits(userText, passwordText)) {
        WriteCell(row, ColumnKeyUserName(), wxString());
        WriteCell(row, ColumnKeyPassword(), wxString());
        SetStatus(row, kStatusFail);
        return;
    }
    if (!ctrler)
        return;
    if (WantsDvrInfoQuery(CellText(row, ColumnKeyCategory()), CellText(row, ColumnKeyModelName())) &&
        ctrler->IsInLocalSubnet(ToUtf8(CellText(row, ColumnKeyIpAddr())), ToUtf8(CellText(row, ColumnKeyMask()))))
        ctrler->ZTQueryDVRInfo(mac, host, userText, passwordText, commandTimeoutMs);
    ctrler->LogIn(mac, userText, passwordText, discoveryTimeoutMs, kBroadcastTarget);
}

void MainFrame::OnSearch(wxCommandEvent&)
{
    SearchDlg dialog(this, wxID_ANY, SearchDlgTexts[0], wxDefaultPosition, wxSize(180, 120));
    // Unfiltered from here on, also when the dialog is cancelled.
    grid->ClearFilter();
    const int answer = services_.prompter->RunDialog(dialog);
    if (answer == wxID_OK) {
        const wxString text = dialog.GetSearchText();
        if (!text.empty()) {
            searchCtrl->ChangeValue(text);
            grid->FilterRows(text, dialog.GetFieldIndex());
        }
    }
    grid->RefreshGrid();
}

void MainFrame::OnSearchText(wxCommandEvent& event)
{
    const wxString text = event.GetString();
    grid->ClearFilter();
    if (!text.empty())
        grid->FilterRows(text, 0);
    grid->RefreshGrid();
}

bool MainFrame::OpenDeviceWeb(int row, bool preferIpv6)
{
    WebHostCells cells;
    cells.ipAddress = CellText(row, ColumnKeyIpAddr());
    cells.port = CellText(row, ColumnKeyPort());
    cells.ipv6Address = CellText(row, ColumnKeyIpv6Addr());
    std::string host;
    if (!ctrler || !MakeWebHost(cells, preferIpv6, ipv6Interface, host))
        return false;
    // Its result is not examined: the controller logs a browser that
    // could not be started.
    ctrler->ConnectDevice(host, WebPage(FactoryMode));
    return true;
}

void MainFrame::OnOpenWeb(wxCommandEvent&)
{
    std::vector<int> rows;
    if (grid->GetCheckedRows(rows) == 0)
        return;
    // The menu's address is always the IPv4 one.
    OpenDeviceWeb(rows.front(), false);
}

void MainFrame::OnGridCellDClick(wxGridEvent& event)
{
    const int row = event.GetRow();
    if (event.GetCol() == ColumnIndexByKey(ColumnKeyIpAddr()) && row >= 0 && row < grid->GetNumberRows())
        OpenDeviceWeb(row, ipv6Enabled);
    event.Skip();
}

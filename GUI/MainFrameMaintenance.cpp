// The maintenance commands on the checked rows: configuration export and
// import, factory default and reboot. Each hands every row to the road of its
// protocol (a job of the controller or an operation of the "main" driver
// dispatcher) and returns; the results land through the job sinks, the
// driver callbacks and the reboot-wait steps. The one log line here names a
// row that has no road; the rows' credentials pass through and are never
// logged.
#include <string>
#include <vector>

#include <wx/filename.h>

#include "GUI/JobSinks.h"
#include "GUI/MainFrame.h"
#include "GUI/MaintenanceRules.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/FileBuffer.h"
#include "drivers/FwInfo.h"

using namespace nk;

namespace {

const char* CommandName(MaintenanceCommand command)
{
    switch (command) {
    case MaintenanceCommand::kExport: return "configuration export";
    case MaintenanceCommand::kImport: return "configuration import";
    case MaintenanceCommand::kLoadDefault: return "factory default";
    case MaintenanceCommand::kReboot: return "reboot";
    }
    return "";
}

}  // namespace

bool MainFrame::HasCheckedRowOrAsk()
{
    std::vector<int> rows;
    if (grid->GetCheckedRows(rows) > 0)
        return true;
    services_.prompter->ShowMessage(kMsgLoginFail);
    return false;
}

MaintenanceRow MainFrame::ReadMaintenanceRow(int row) const
{
    MaintenanceRow cells;
    cells.protocol = CellText(row, ColumnKeyProtocol());
    cells.kind = FromDeviceText(capabilities.Kind(ToUtf8(CellText(row, ColumnKeyMacAddr()))));
    cells.category = CellText(row, ColumnKeyCategory());
    cells.checked = grid->IsRowChecked(row);
    cells.locked = grid->IsRowReadOnly(row);
    return cells;
}

std::string MainFrame::MaintenanceHost(int row, bool ipv6) const
{
    return JobHostAddressIpv6(JobHostCellsOf(row), ipv6 && ipv6Enabled, ipv6Interface);
}

MainFrame::DriverResultHandler MainFrame::MaintenanceHandler(MaintenanceCommand command, const std::string& driver)
{
    if (driver == "SDM705")
        return &MainFrame::OnSDM705RebootFinish;
    if (driver == "TKR61VV")
        return &MainFrame::OnTKR61VVRebootFinish;
    if (driver == "DVR")
        return &MainFrame::OnZTDVRRebootProgress;
    if (driver == "ZTIPCam")
        return &MainFrame::OnZTIPCamRebootProgress;
    if (command == MaintenanceCommand::kExport)
        return &MainFrame::OnValueIPSaveConfigFinish;
    return &MainFrame::OnValueIPRebootProgress;
}

void MainFrame::SendMaintenance(MaintenanceCommand command, int row, const MaintenancePlan& plan,
                                const wxString& configPath, int importOption)
{
    const std::string mac = ToUtf8(CellText(row, ColumnKeyMacAddr()));
    const std::string user = ToUtf8(CellText(row, ColumnKeyUserName()));
    const std::string password = ToUtf8(CellText(row, ColumnKeyPassword()));
    const std::string host = MaintenanceHost(row, plan.ipv6);
    const std::string path = ToUtf8(configPath);

    if (command == MaintenanceCommand::kImport) {
        // An import of nothing would leave the device guessing: a file that
        // cannot be read, or an empty one, is refused for every road. The
        // file is read anew for each row.
        CFileReader file(path);
        if (file.GetSize() <= 0) {
            SetStatus(row, kStatusFail);
            return;
        }
        if (plan.road == MaintenanceRoad::kJob) {
            if (!ctrler)
                return;
            DeviceAddressMap devices;
            devices[mac] = host;
            SetStatus(row, kStatusProcessing);
            if (plan.content == ImportContent::kFileBytes) {
                ctrler->LoadConfig(devices, user, password, plan.category, &file, importOption, commandTimeoutMs);
            } else {
                CFileWriter named;
                named.SetData(path.data(), static_cast<std::int32_t>(path.size()));
                ctrler->LoadConfig(devices, user, password, plan.category, &named, 0, commandTimeoutMs);
            }
            return;
        }
    }

    if (plan.road == MaintenanceRoad::kDriver) {
        const std::string key = plan.fwInfoKey ? make_fw_info(host, mac, path, "", user, password) : mac;
        HttpCtrlCallback callback = BindResult(MaintenanceHandler(command, plan.driver));
        SetStatus(row, kStatusProcessing);
        std::shared_ptr<HttpCtrl> main = dispatchers.GetMain();
        switch (command) {
        case MaintenanceCommand::kExport:
            main->SaveConfigulation(plan.driver, key, host, user, password, std::move(callback));
            break;
        case MaintenanceCommand::kImport:
            main->LoadConfigulation(plan.driver, key, host, user, password, std::move(callback));
            break;
        case MaintenanceCommand::kLoadDefault:
            main->LoadDefault(plan.driver, key, host, user, password, std::move(callback));
            break;
        case MaintenanceCommand::kReboot:
            main->Reboot(plan.driver, key, host, user, password, std::move(callback));
            break;
        }
        return;
    }

    // The controller's jobs: every call carries the one device of the row.
    if (!ctrler)
        return;
    SetStatus(row, kStatusProcessing);
    switch (command) {
    case MaintenanceCommand::kExport: {
        DeviceAddressMap devices;
        devices[mac] = host;
        ctrler->SaveConfig(devices, user, password, plan.category, commandTimeoutMs);
        break;
    }
    case MaintenanceCommand::kLoadDefault:
        ctrler->SingleLoadDefault(mac, host, user, password, plan.category, commandTimeoutMs);
        break;
    case MaintenanceCommand::kReboot:
        ctrler->SingleReboot(mac, host, user, password, plan.category, commandTimeoutMs);
        break;
    case MaintenanceCommand::kImport: break;
    }
}

void MainFrame::RunMaintenance(MaintenanceCommand command, const wxString& configPath, int importOption)
{
    // Collected once the command's question is answered: the table kept
    // living while it was open.
    std::vector<int> rows;
    grid->GetCheckedRows(rows);
    for (int row : rows) {
        const MaintenancePlan plan = PlanMaintenance(command, ReadMaintenanceRow(row));
        if (plan.road == MaintenanceRoad::kPassedOver)
            continue;
        if (plan.road == MaintenanceRoad::kRefused) {
            NK_LOG("MainFrame::RunMaintenance", "[2]%s: no %s road for PROTOCOL \"%s\" (CATEGORY \"%s\"), nothing sent",
                   ToUtf8(CellText(row, ColumnKeyMacAddr())).c_str(), CommandName(command),
                   ToUtf8(CellText(row, ColumnKeyProtocol())).c_str(),
                   ToUtf8(CellText(row, ColumnKeyCategory())).c_str());
            SetStatus(row, kStatusFail);
            continue;
        }
        SendMaintenance(command, row, plan, configPath, importOption);
    }
    grid->RefreshGrid();
}

void MainFrame::OnSaveConfig(wxCommandEvent&)
{
    if (!HasCheckedRowOrAsk())
        return;
    const wxString folder = FilePicker::Current().PickFolder(this, SaveCfgDlgTexts[0]);
    if (folder.empty())
        return;
    // The results write into it later, whatever the working folder is then.
    wxFileName absolute = wxFileName::DirName(folder);
    absolute.MakeAbsolute();
    configFolder = absolute.GetPath();
    RunMaintenance(MaintenanceCommand::kExport, wxString(), 0);
}

void MainFrame::OnLoadConfig(wxCommandEvent&)
{
    if (!HasCheckedRowOrAsk())
        return;
    LoadConfigDlg dialog(this);
    if (services_.prompter->RunDialog(dialog) != wxID_OK)
        return;
    const int option = ImportOptionBits(dialog.IsExcludeVideo(), dialog.IsExcludeNetwork(), dialog.IsExcludeUser());
    RunMaintenance(MaintenanceCommand::kImport, dialog.GetPath(), option);
}

void MainFrame::OnLoadDefault(wxCommandEvent&)
{
    if (HasCheckedRowOrAsk())
        RunMaintenance(MaintenanceCommand::kLoadDefault, wxString(), 0);
}

void MainFrame::OnReboot(wxCommandEvent&)
{
    if (HasCheckedRowOrAsk())
        RunMaintenance(MaintenanceCommand::kReboot, wxString(), 0);
}

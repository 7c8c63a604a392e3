// The log lines here name a row that has no road and a job the controller
// did not take; the rows' credentials pass through and are never logged.
#include "GUI/MaintenanceCommands.h"

#include <memory>
#include <utility>
#include <vector>

#include <wx/filename.h>

#include "GUI/MainFrameServices.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/RowView.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/FileBuffer.h"
#include "operations/CommandRules.h"
#include "operations/DispatcherRegistry.h"
#include "operations/JobSinks.h"
#include "operations/MaintenanceSend.h"

namespace nk {

namespace {

const char* CommandName(MaintenanceCommand command)
{
    switch (command) {
    case MaintenanceCommand::Export: return "configuration export";
    case MaintenanceCommand::Import: return "configuration import";
    case MaintenanceCommand::LoadDefault: return "factory default";
    case MaintenanceCommand::Reboot: return "reboot";
    }
    return "";
}

// How the controller reports the command's job.
ResultOperation JobReplyOf(MaintenanceCommand command)
{
    switch (command) {
    case MaintenanceCommand::Export: return ResultOperation::SaveConfig;
    case MaintenanceCommand::Import: return ResultOperation::UploadConfig;
    case MaintenanceCommand::LoadDefault: return ResultOperation::FactoryReset;
    case MaintenanceCommand::Reboot: return ResultOperation::Reboot;
    }
    return ResultOperation::Reboot;
}

std::string RowCell(const RowView& rows, int row, const wxString& key) { return rows.Cell(row, ToUtf8(key)); }

}  // namespace

bool MaintenanceCommands::HasCheckedRowOrAsk()
{
    if (!rows_.CheckedRows().empty())
        return true;
    prompter_.ShowMessage(kMsgLoginFail);
    return false;
}

MaintenanceRow MaintenanceCommands::ReadMaintenanceRow(int row) const
{
    MaintenanceRow cells;
    cells.protocol = RowCell(rows_, row, ColumnKeyProtocol());
    cells.kind = capabilities_.Kind(RowCell(rows_, row, ColumnKeyMacAddr()));
    cells.category = RowCell(rows_, row, ColumnKeyCategory());
    // Read among the checked rows, right after they were collected.
    cells.checked = true;
    cells.locked = rows_.IsLocked(row);
    return cells;
}

bool MaintenanceCommands::SendMaintenance(MaintenanceCommand command, int row, const MaintenancePlan& plan,
                                          const wxString& path, int importOption)
{
    MaintenanceTarget target;
    target.mac = RowCell(rows_, row, ColumnKeyMacAddr());
    target.user = RowCell(rows_, row, ColumnKeyUserName());
    target.password = RowCell(rows_, row, ColumnKeyPassword());
    // The IPv6 form only when the plan asks for it and the device has an
    // IPv6 address.
    target.host = JobHostAddressIpv6(window_.JobHostCellsOf(row), plan.ipv6 && window_.Ipv6Enabled(),
                                     window_.Ipv6Interface());
    if (command != MaintenanceCommand::Export)
        target.path = ToUtf8(path);

    std::unique_ptr<CFileReader> file;
    if (command == MaintenanceCommand::Import) {
        // An import of nothing would leave the device guessing: a file that
        // cannot be read, or an empty one, is refused for every road. The
        // file is read anew for each row.
        file = std::make_unique<CFileReader>(target.path);
        if (file->GetSize() <= 0) {
            window_.TakeRow(target.mac);
            rows_.WriteStatus(row, kStatusFail);
            return false;
        }
    }
    if (plan.road == MaintenanceRoad::Driver) {
        HttpCtrlCallback callback = window_.MaintenanceResult(command, plan.driver, window_.TakeRow(target.mac));
        rows_.WriteStatus(row, kStatusProcessing);
        SendMaintenanceByDriver(*dispatchers_.GetMain(), command, plan, target, std::move(callback));
        return true;
    }
    return SendJob(command, row, plan, target, file.get(), importOption);
}

bool MaintenanceCommands::SendJob(MaintenanceCommand command, int row, const MaintenancePlan& plan,
                                  const MaintenanceTarget& target, const IBuffer* content, int importOption)
{
    // The controller's jobs: every call carries the one device of the row.
    CtrlerFacade* ctrler = window_.Ctrler();
    if (!ctrler)
        return false;
    const RowOwner owner = window_.TakeRow(target.mac);
    if (SendMaintenanceJob(*ctrler, command, plan, target, content, importOption, window_.CommandTimeoutMs()) != 0) {
        // Nothing will answer for this command: the row says so now.
        NK_LOG("MaintenanceCommands::SendJob",
               "[2]%s: %s job to %s not taken (one still waits or runs, or the address is refused)", target.mac.c_str(),
               CommandName(command), target.host.c_str());
        rows_.WriteStatus(row, kStatusFail);
        return false;
    }
    window_.JobTaken(target.mac, JobReplyOf(command), owner);
    rows_.WriteStatus(row, kStatusProcessing);
    return true;
}

void MaintenanceCommands::RunMaintenance(MaintenanceCommand command, const wxString& path, int importOption)
{
    // The devices an export was sent to; their answers come through the
    // event loop, never while this runs, so the export is recorded after.
    std::vector<ExportSend> exported;
    // Collected once the command's question is answered: the table kept
    // living while it was open.
    for (int row : rows_.CheckedRows()) {
        const MaintenancePlan plan = PlanMaintenance(command, ReadMaintenanceRow(row));
        if (plan.road == MaintenanceRoad::PassedOver)
            continue;
        if (plan.road == MaintenanceRoad::Refused) {
            NK_LOG("MaintenanceCommands::RunMaintenance",
                   "[2]%s: no %s road for PROTOCOL \"%s\" (CATEGORY \"%s\"), nothing sent",
                   RowCell(rows_, row, ColumnKeyMacAddr()).c_str(), CommandName(command),
                   RowCell(rows_, row, ColumnKeyProtocol()).c_str(), RowCell(rows_, row, ColumnKeyCategory()).c_str());
            window_.TakeRow(RowCell(rows_, row, ColumnKeyMacAddr()));
            rows_.WriteStatus(row, kStatusFail);
            continue;
        }
        if (SendMaintenance(command, row, plan, path, importOption) && command == MaintenanceCommand::Export)
            exported.push_back({RowCell(rows_, row, ColumnKeyMacAddr()), plan.road == MaintenanceRoad::Driver});
    }
    if (command == MaintenanceCommand::Export)
        window_.StartExport(path, exported);
    rows_.Refresh(false);
}

void MaintenanceCommands::SaveConfig()
{
    if (!HasCheckedRowOrAsk())
        return;
    const wxString folder = FilePicker::Current().PickFolder(window_.DialogParent(), SaveCfgDlgTexts[0]);
    if (folder.empty())
        return;
    // The results write into it later, whatever the working folder is then.
    wxFileName absolute = wxFileName::DirName(folder);
    absolute.MakeAbsolute();
    RunMaintenance(MaintenanceCommand::Export, absolute.GetPath(), 0);
}

void MaintenanceCommands::LoadConfig()
{
    if (!HasCheckedRowOrAsk())
        return;
    LoadConfigDlg dialog(window_.DialogParent());
    if (prompter_.RunDialog(dialog) != wxID_OK)
        return;
    const int option = ImportOptionBits(dialog.IsExcludeVideo(), dialog.IsExcludeNetwork(), dialog.IsExcludeUser());
    RunMaintenance(MaintenanceCommand::Import, dialog.GetPath(), option);
}

void MaintenanceCommands::LoadDefault()
{
    if (HasCheckedRowOrAsk())
        RunMaintenance(MaintenanceCommand::LoadDefault, wxString(), 0);
}

void MaintenanceCommands::Reboot()
{
    if (HasCheckedRowOrAsk())
        RunMaintenance(MaintenanceCommand::Reboot, wxString(), 0);
}

}  // namespace nk

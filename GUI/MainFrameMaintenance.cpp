// The maintenance commands (see nk::MaintenanceCommands) and where their
// driver results land on this window.
#include "GUI/MainFrameCommands.h"

using namespace nk;

HttpCtrlCallback MainFrame::Commands::MaintenanceResult(MaintenanceCommand command, const std::string& driver)
{
    DriverResultHandler handler = &MainFrame::OnValueIPRebootProgress;
    if (driver == "SDM705")
        handler = &MainFrame::OnSDM705RebootFinish;
    else if (driver == "TKR61VV")
        handler = &MainFrame::OnTKR61VVRebootFinish;
    else if (driver == "DVR")
        handler = &MainFrame::OnZTDVRRebootProgress;
    else if (driver == "ZTIPCam")
        handler = &MainFrame::OnZTIPCamRebootProgress;
    else if (command == MaintenanceCommand::Export)
        handler = &MainFrame::OnValueIPSaveConfigFinish;
    return frame_.BindResult(handler);
}

void MainFrame::OnSaveConfig(wxCommandEvent&) { commands_->maintenance.SaveConfig(); }

void MainFrame::OnLoadConfig(wxCommandEvent&) { commands_->maintenance.LoadConfig(); }

void MainFrame::OnLoadDefault(wxCommandEvent&) { commands_->maintenance.LoadDefault(); }

void MainFrame::OnReboot(wxCommandEvent&) { commands_->maintenance.Reboot(); }

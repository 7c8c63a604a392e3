// The maintenance commands (see nk::MaintenanceCommands) and where their
// driver results land on this window.
#include "GUI/GridRowView.h"
#include "GUI/MainFrameCommands.h"
#include "GUI/MainFrameResults.h"

using namespace nk;

// The driver's answer reaches the row through the frame's device events, tagged with the owner
// that TakeRow returned.
HttpCtrlCallback MainFrame::Commands::MaintenanceResult(MaintenanceCommand command, const std::string& driver,
                                                        RowOwner owner)
{
    return frame_.results_->events.MaintenanceResult(command, driver, owner);
}

// Claims the MAC's row for a new job in the result writer; the returned owner goes to the driver
// callback or to JobTaken.
RowOwner MainFrame::Commands::TakeRow(const std::string& mac) { return frame_.results_->writer.TakeRow(mac); }

void MainFrame::Commands::JobTaken(const std::string& mac, ResultOperation operation, RowOwner owner)
{
    frame_.results_->writer.JobTaken(mac, operation, owner);
}

JobHostCells MainFrame::Commands::JobHostCellsOf(int row) const { return frame_.rows_->JobHostCellsOf(row); }

// Each handler passes straight on; MaintenanceCommands asks for a checked row first.
void MainFrame::OnSaveConfig(wxCommandEvent&) { commands_->maintenance.SaveConfig(); }

void MainFrame::OnLoadConfig(wxCommandEvent&) { commands_->maintenance.LoadConfig(); }

void MainFrame::OnLoadDefault(wxCommandEvent&) { commands_->maintenance.LoadDefault(); }

void MainFrame::OnReboot(wxCommandEvent&) { commands_->maintenance.Reboot(); }

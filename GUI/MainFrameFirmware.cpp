// The firmware command and the steps that follow each device through upload,
// flashing and reboot; the reboot waits also serve the other maintenance
// commands. Nothing here writes a log line: the keys carry the account.
#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"

using namespace nk;

JobHostCells MainFrame::JobHostCellsOf(int row) const
{
    JobHostCells cells;
    cells.ipAddr = CellText(row, ColumnKeyIpAddr());
    cells.port = CellText(row, ColumnKeyPort());
    cells.oldIpAddr = CellText(row, ColumnKeyOldIpAddr());
    cells.ipv6Addr = CellText(row, ColumnKeyIpv6Addr());
    const int state = grid->GetRowState(row);
    cells.ipAddrEdited = (state & CustomGrid::ROW_IP_EDITED) != 0;
    cells.portEdited = (state & CustomGrid::ROW_PORT_EDITED) != 0;
    return cells;
}

void MainFrame::OnZTIPCamRebootProgress(const std::string&, const std::string&) {}

void MainFrame::OnZTDVRRebootProgress(const std::string&, const std::string&) {}

void MainFrame::OnValueIPRebootProgress(const std::string&, const std::string&) {}

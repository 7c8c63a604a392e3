// Apply (see nk::ApplyCommands) and where its driver results land on this
// window.
#include "GUI/MainFrameCommands.h"

using namespace nk;

HttpCtrlCallback MainFrame::Commands::SetIPResult(const std::string& driver)
{
    DriverResultHandler handler = &MainFrame::OnICatchDvrSetIPFinish;
    if (driver == "SDM705")
        handler = &MainFrame::OnSDM705SetIPFinish;
    else if (driver == "TKR61VV")
        handler = &MainFrame::OnTKR61VVSetIPFinish;
    else if (driver == "ValueIP")
        handler = &MainFrame::OnValueIPSetIPFinish;
    return frame_.BindResult(handler);
}

void MainFrame::OnApply(wxCommandEvent&) { commands_->apply.Apply(); }

// Apply (see nk::ApplyCommands) and where its driver results land on this
// window.
#include "GUI/MainFrameCommands.h"
#include "GUI/MainFrameResults.h"

using namespace nk;

HttpCtrlCallback MainFrame::Commands::SetIPResult(const std::string& driver, RowOwner owner)
{
    return frame_.results_->events.SetIPResult(driver, owner);
}

void MainFrame::OnApply(wxCommandEvent&) { commands_->apply.Apply(); }

// The factory settings (see nk::FactoryCommands).
#include "GUI/MainFrameCommands.h"

void MainFrame::OnFactoryMenu(wxCommandEvent&) { commands_->factory.FactorySettings(); }

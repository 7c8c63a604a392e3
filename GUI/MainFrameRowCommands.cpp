// The commands on the checked rows that are no maintenance jobs (see
// nk::RowCommands), the table filter, and the window as those commands see
// it. None of them writes a log line: the account passes through here.
#include "GUI/GridRowView.h"
#include "GUI/MainFrameCommands.h"
#include "GUI/MainFrameResults.h"
#include "GUI/RefusalNotice.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/SearchDlg.h"
#include "GUI/components/UiTextTables.h"

using namespace nk;

MainFrame::Commands::Commands(MainFrame& frame)
    : frame_(frame), rows(*this, *frame.rows_, frame.dispatchers, *frame.services_.prompter),
      maintenance(*this, *frame.rows_, frame.dispatchers, frame.capabilities, *frame.services_.prompter),
      apply(*this, *frame.rows_, frame.dispatchers, *frame.services_.prompter),
      factory(*this, *frame.rows_, *frame.services_.prompter)
{
}

void MainFrame::Commands::UpdateCommandStates()
{
    frame_.UpdateMenuState();
    frame_.UpdateToolbarState();
}

HttpCtrlCallback MainFrame::Commands::LoginResult(const std::string& driver, RowOwner owner)
{
    return frame_.results_->events.LoginResult(driver, owner);
}

void MainFrame::Commands::LoginSent(const std::string& mac, RowOwner owner, const std::vector<ResultOperation>& answers,
                                    bool broadcast)
{
    frame_.results_->writer.LoginSent(mac, owner, answers, broadcast);
}

bool MainFrame::Commands::LoginOnItsWay(const std::string& mac) { return frame_.results_->writer.LoginOnItsWay(mac); }

void MainFrame::Commands::ShowNotice(const wxString& text) { ShowStatusNotice(*frame_.GetStatusBar(), text); }

// ---------------------------------------------------------------------------
// Row commands

void MainFrame::OnChangeName(wxCommandEvent&) { commands_->rows.ChangeName(); }

void MainFrame::OnChangeIP(wxCommandEvent&) { commands_->rows.ChangeIP(); }

void MainFrame::OnChangePort(wxCommandEvent&) { commands_->rows.ChangePort(); }

void MainFrame::OnLogin(wxCommandEvent&) { commands_->rows.Login(); }

void MainFrame::OnOpenWeb(wxCommandEvent&) { commands_->rows.OpenWeb(); }

void MainFrame::OnGridCellDClick(wxGridEvent& event)
{
    const int row = event.GetRow();
    if (event.GetCol() == ColumnIndexByKey(ColumnKeyIpAddr()) && row >= 0 && row < grid->GetNumberRows())
        commands_->rows.OpenDeviceWeb(row, options_.ipv6Enabled);
    event.Skip();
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
    // FilterRows drops the filter before it: cleared on its own, the rows the
    // new text hides would widen the columns.
    if (text.empty())
        grid->ClearFilter();
    else
        grid->FilterRows(text, 0);
    grid->RefreshGrid();
}

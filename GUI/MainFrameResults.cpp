// What finished work writes into the device table: the controller's results
// and the driver dispatchers' callbacks arrive at the receiving side
// (nk::DeviceEvents), which hands them to the result writer, the device
// search or the firmware runs here. All of it runs on the user-interface
// thread; nothing here writes a log line, since login results, firmware keys
// and passwords pass through.
#include "GUI/MainFrameResults.h"

#include "GUI/GridRowView.h"
#include "GUI/components/NetkestraConfigPath.h"

using namespace nk;

MainFrame::Results::Results(MainFrame& frame)
    : frame_(frame), writer(*frame.rows_, frame.capabilities, WriterWindow(frame)),
      events(*this, GuardedPoster(frame.token_, frame.services_.poster))
{
}

ResultWindow MainFrame::Results::WriterWindow(MainFrame& frame)
{
    ResultWindow window;
    window.updateCommands = [&frame] {
        frame.UpdateMenuState();
        frame.UpdateToolbarState();
    };
    window.startCountdown = [&frame](const wxString& mac, int seconds, RowOwner owner) {
        frame.firmware_->StartCountdown(ToUtf8(mac), seconds, owner);
    };
    window.ctrler = [&frame] { return frame.ctrler.get(); };
    window.commandTimeoutMs = [&frame] { return frame.options_.commandTimeoutMs; };
    window.nowUtc = [&frame] { return frame.services_.clock.nowUtc(); };
    window.searchGeneration = [&frame] { return frame.search_->Generation(); };
    return window;
}

void MainFrame::Results::DeviceFound(const std::string& record) { frame_.search_->OnDeviceFound(record); }

void MainFrame::Results::BroadcastFinished()
{
    // A broadcast login's result that did not come will not come.
    writer.BroadcastFinished();
    frame_.grid->MarkModified();
    frame_.grid->RefreshGrid();
}

void MainFrame::Results::RebootProgress(FirmwareRoad road, const std::string& key, const std::string& result,
                                        RowOwner owner)
{
    frame_.firmware_->RebootProgress(road, key, result, owner);
}

std::uint64_t MainFrame::Results::SearchGeneration() const { return frame_.search_->Generation(); }

DeviceEvents& MainFrame::Events() { return results_->events; }

void MainFrame::StartExport(const wxString& folder, const std::vector<ExportSend>& sends)
{
    results_->writer.StartExport(folder, sends);
}

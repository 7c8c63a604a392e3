// The firmware command: the window picks the file and reads the checked
// rows; the runs (nk::FirmwareRuns) send them and follow each device, and
// their row events land on the grid here.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/filedlg.h>

#include "operations/FirmwareRuns.h"
#include "GUI/MainFrame.h"
#include "GUI/GridRowView.h"
#include "GUI/MainFrameResults.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"

using namespace nk;

namespace {

// The window as the runs' host: row events on its grid, busy work on its
// tools, reports posted to its user-interface thread under the search they
// were started in.
class FrameFirmwareHost : public FirmwareRunHost {
public:
    explicit FrameFirmwareHost(MainFrame& frame) : frame_(frame) {}

    void ApplyRowUpdate(const RowUpdate& update) override { frame_.ApplyRowUpdate(update); }
    void BeginBusyWork() override { frame_.BeginBusyWork(); }
    void EndBusyWork() override { frame_.EndBusyWork(); }
    bool HasRow(const std::string& mac) const override { return frame_.FindRowByMac(FromDeviceText(mac)) >= 0; }
    HttpCtrlCallback OnUiThread(Step step) override
    {
        const FrameStepPoster poster = frame_.StepPoster();
        const std::uint64_t generation = frame_.Search().Generation();
        return [poster, generation, step = std::move(step)](std::string key, std::string result) {
            poster.Post([generation, step, key = std::move(key), result = std::move(result)](MainFrame& frame) {
                if (frame.Search().Generation() == generation)
                    step(key, result);
            });
        };
    }

private:
    MainFrame& frame_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The command

void MainFrame::OnUpgradeFirmware(wxCommandEvent&)
{
    std::vector<int> rows;
    if (grid->GetCheckedRows(rows) == 0) {
        services_.prompter->ShowMessage(kMsgLoginFail);
        return;
    }
    const wxString chosen = FilePicker::Current().PickFile(this, UpgradeFwDlgTexts[0],
                                                           AdaptFilterForGtk(UpgradeFwDlgTexts[1]),
                                                           wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chosen.empty())
        return;
    FirmwareSend send;
    // The drivers open the file by its name in the file system's encoding.
    const wxCharBuffer narrow = chosen.fn_str();
    send.path = narrow.data() ? std::string(narrow.data()) : ToUtf8(chosen);
    send.ctrler = ctrler.get();
    send.timeoutMs = options_.commandTimeoutMs;
    send.ipv6Enabled = options_.ipv6Enabled;
    send.ipv6Interface = options_.ipv6Interface;
    for (int row : rows) {
        if (!grid->IsRowChecked(row) || grid->IsRowReadOnly(row))
            continue;
        FirmwareRow cells;
        cells.mac = rows_->Cell(row, ToUtf8(ColumnKeyMacAddr()));
        cells.protocol = rows_->Cell(row, ToUtf8(ColumnKeyProtocol()));
        cells.driverKind = capabilities.Kind(cells.mac);
        cells.model = rows_->Cell(row, ToUtf8(ColumnKeyModelName()));
        cells.user = rows_->Cell(row, ToUtf8(ColumnKeyUserName()));
        cells.password = rows_->Cell(row, ToUtf8(ColumnKeyPassword()));
        cells.host = rows_->JobHostCellsOf(row);
        cells.owner = results_->writer.TakeRow(cells.mac);
        if (firmware_->Upgrade(send, cells))
            results_->writer.JobTaken(cells.mac, ResultOperation::UpdateFW, cells.owner);
    }
    // Only the rows' STATUS cells changed.
    grid->RefreshWrites();
}

std::unique_ptr<FirmwareRuns> MainFrame::MakeFirmwareRuns(MainFrame& frame)
{
    return std::make_unique<FirmwareRuns>(frame.dispatchers, std::make_unique<FrameFirmwareHost>(frame));
}

void MainFrame::ApplyRowUpdate(const RowUpdate& update)
{
    // The writer remembers the capability for the MAC and applies the row's
    // lock before the cells follow the bits.
    if (rows_->FindRowByMac(update.mac) < 0)
        return;
    RowUpdate written = update;
    // A run's report repaints only what it wrote (no whole-table repaint).
    written.refresh = false;
    if (!results_->writer.Apply(written) || !update.refresh)
        return;
    grid->MarkModified();
    grid->RefreshWrites();
}

// ---------------------------------------------------------------------------
// The countdown

void MainFrame::OnCountdownTimer(wxTimerEvent&) { firmware_->Tick(); }

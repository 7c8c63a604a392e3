// The firmware command and the steps that follow each device through upload,
// flashing and reboot; the reboot waits also serve the other maintenance
// commands. The one log line here names a row's protocol that has no road;
// the keys carry the account and are never logged.
#include <vector>

#include <wx/filedlg.h>

#include "GUI/FirmwareRules.h"
#include "GUI/MainFrame.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"

using namespace nk;

namespace {

// A text of the key's FWInfo record, decoded; "" when the key is no such
// record or lacks the element.
std::string FwInfoText(const std::string& key, const char* element)
{
    XmlElement record;
    std::string text;
    if (record.Parse(std::string_view(key)) != 0 || record.GetText(element, text) != 0)
        return std::string();
    return text;
}

}  // namespace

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
    // The drivers open the file by its name in the file system's encoding.
    const wxCharBuffer narrow = chosen.fn_str();
    const std::string path = narrow.data() ? std::string(narrow.data()) : ToUtf8(chosen);
    for (int row : rows) {
        if (!grid->IsRowChecked(row) || grid->IsRowReadOnly(row))
            continue;
        const std::string user = ToUtf8(CellText(row, ColumnKeyUserName()));
        const std::string password = ToUtf8(CellText(row, ColumnKeyPassword()));
        const std::string mac = ToUtf8(CellText(row, ColumnKeyMacAddr()));
        const JobHostCells cells = JobHostCellsOf(row);
        const FirmwareRoad road = ChooseFirmwareRoad(CellText(row, ColumnKeyProtocol()), capabilities.Kind(mac));
        switch (road) {
        case FirmwareRoad::kNoRoad:
            NK_LOG("MainFrame::OnUpgradeFirmware", "[2]%s: no firmware road for PROTOCOL \"%s\", nothing sent",
                   mac.c_str(), ToUtf8(CellText(row, ColumnKeyProtocol())).c_str());
            SetStatus(row, FirmwareStartStatus(road));
            continue;
        case FirmwareRoad::kAfreey:
        case FirmwareRoad::kDynaColor: {
            const std::string address = JobHostAddress(cells);
            if (ctrler) {
                if (road == FirmwareRoad::kAfreey)
                    ctrler->AfreeyUpgradFW(mac, address, user, password, path, commandTimeoutMs);
                else
                    ctrler->DynaColorUpgradFW(mac, address, user, password, path, commandTimeoutMs);
            }
            SetStatus(row, FirmwareStartStatus(road));
            continue;
        }
        case FirmwareRoad::kValueIP:
        case FirmwareRoad::kDvr:
        case FirmwareRoad::kIpCam: {
            const std::string address = FirmwareRoadTakesIpv6(road)
                                            ? JobHostAddressIpv6(cells, ipv6Enabled, ipv6Interface)
                                            : JobHostAddress(cells);
            const std::string model = road == FirmwareRoad::kValueIP ? std::string()
                                                                     : ToUtf8(CellText(row, ColumnKeyModelName()));
            const std::string record = HttpCtrl::make_fw_info(address, mac, path, model, user, password);
            StartFirmwareRun(row, road, mac, record, address, user, password);
            continue;
        }
        }
    }
    grid->RefreshGrid();
}

void MainFrame::StartFirmwareRun(int row, FirmwareRoad road, const std::string& mac, const std::string& record,
                                 const std::string& address, const std::string& user, const std::string& password)
{
    // A new command on a device still in its run replaces that run: its
    // poll stops with its dispatcher and its reports write nothing.
    if (firmwareRuns_.count(mac) != 0)
        EndFirmwareRun(mac);
    FirmwareRun& run = firmwareRuns_[mac];
    run.id = ++lastFirmwareRun_;
    BeginBusyWork();
    SetStatus(row, FirmwareStartStatus(road));
    dispatchers.GetMain()->UpdateFirmware(FirmwareDriverName(road), record, address, user, password,
                                          BindFirmwareStep(road, FirmwareStage::kUpload, run.id));
}

void MainFrame::EndFirmwareRun(const std::string& mac)
{
    const auto found = firmwareRuns_.find(mac);
    if (found == firmwareRuns_.end())
        return;
    const std::shared_ptr<HttpCtrl> mine = std::move(found->second.dispatcher);
    firmwareRuns_.erase(found);
    dispatchers.Erase(mac, mine);
    EndBusyWork();
}

// ---------------------------------------------------------------------------
// The steps

HttpCtrlCallback MainFrame::BindFirmwareStep(FirmwareRoad road, FirmwareStage stage, std::uint64_t runId)
{
    const FrameStepPoster poster = StepPoster();
    const std::uint64_t generation = searchGeneration_;
    return [poster, generation, road, stage, runId](std::string key, std::string result) {
        poster.Post(
            [generation, road, stage, runId, key = std::move(key), result = std::move(result)](MainFrame& frame) {
                if (frame.SearchGeneration() == generation)
                    frame.FirmwareStep(road, stage, runId, key, result);
            });
    };
}

void MainFrame::FirmwareStep(FirmwareRoad road, FirmwareStage stage, std::uint64_t runId, const std::string& key,
                             const std::string& result)
{
    const bool macKey = road == FirmwareRoad::kValueIP && stage == FirmwareStage::kRebootWait;
    const std::string mac = macKey ? key : FwInfoText(key, "MacAddr");
    const int row = RowOfJob(mac);
    if (row < 0)
        return;
    const auto run = firmwareRuns_.find(mac);
    const bool inRun = runId != 0;
    if (inRun && (run == firmwareRuns_.end() || run->second.id != runId))
        return;

    const FirmwareStepOutcome outcome = DecideFirmwareStep(road, stage, result);
    if (!outcome.status.empty())
        SetStatus(row, outcome.status);
    if (inRun && outcome.next != FirmwareNext::kNone) {
        const std::shared_ptr<HttpCtrl> device = dispatchers.GetOrCreate(mac, true);
        run->second.dispatcher = device;
        const std::string driver = FirmwareDriverName(road);
        switch (outcome.next) {
        case FirmwareNext::kFlashingPoll:
            device->QueryUpdateFirmwareProgress(driver, key, BindFirmwareStep(road, FirmwareStage::kFlashing, runId));
            break;
        case FirmwareNext::kRebootWait:
            device->QueryRebootProgress(driver, key, BindFirmwareStep(road, FirmwareStage::kRebootWait, runId));
            break;
        case FirmwareNext::kValueIPReboot:
            device->Reboot(driver, mac, FwInfoText(key, "Addr"), FwInfoText(key, "Username"),
                           FwInfoText(key, "Password"), BindFirmwareStep(road, FirmwareStage::kRebootWait, runId));
            break;
        case FirmwareNext::kNone: break;
        }
    }
    if (outcome.unlock)
        grid->SetRowReadOnly(row, false);
    if (inRun && outcome.endRun)
        EndFirmwareRun(mac);
    if (outcome.refresh) {
        grid->MarkModified();
        grid->RefreshGrid();
    }
}

void MainFrame::OnZTIPCamRebootProgress(const std::string& key, const std::string& result)
{
    FirmwareStep(FirmwareRoad::kIpCam, FirmwareStage::kRebootWait, 0, key, result);
}

void MainFrame::OnZTDVRRebootProgress(const std::string& key, const std::string& result)
{
    FirmwareStep(FirmwareRoad::kDvr, FirmwareStage::kRebootWait, 0, key, result);
}

void MainFrame::OnValueIPRebootProgress(const std::string& key, const std::string& result)
{
    FirmwareStep(FirmwareRoad::kValueIP, FirmwareStage::kRebootWait, 0, key, result);
}

// ---------------------------------------------------------------------------
// The countdown of the devices that accepted an upload job

void MainFrame::OnCountdownTimer(wxTimerEvent&)
{
    for (auto& [mac, seconds] : countdownMap) {
        const std::string status = TickCountdown(seconds);
        const int row = FindRowByMac(mac);
        if (row >= 0 && !status.empty())
            SetStatus(row, status);
    }
}

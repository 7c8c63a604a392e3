// What finished work writes into the device table: the HTTP job manager's
// results, the broadcast results and the driver dispatchers' callbacks. All
// of it runs on the user-interface thread; nothing here writes a log line,
// since login results, firmware keys and passwords pass through.
#include <cstring>

#include "GUI/ExportNames.h"
#include "GUI/JobSinks.h"
#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/DeviceInfo.h"
#include "core/FileBuffer.h"
#include "core/xml/XmlElement.h"

using namespace nk;

namespace {

const char kAfreey[] = "Afreey";
const char kDynaColor[] = "DynaColor";
const char kFailedWord[] = "Failed";

// The editable cells and the capability bit each follows after a login.
struct CellBit {
    wxString (*key)();
    int bit;
};
const CellBit kCellBits[] = {
    {ColumnKeyIpAddr, CAP_SET_IP}, {ColumnKeyIpType, CAP_SET_IP}, {ColumnKeyMachineName, CAP_SET_NAME},
    {ColumnKeyPort, CAP_SET_PORT}, {ColumnKeyMask, CAP_SET_MASK}, {ColumnKeyGateway, CAP_SET_GATEWAY},
    {ColumnKeyDns1, CAP_SET_DNS1}, {ColumnKeyDns2, CAP_SET_DNS2},
};

// A DeviceInfo record's text at `path`; "" when it is missing or the record
// does not parse.
std::string RecordText(const XmlElement& record, bool parsed, const char* path)
{
    std::string text;
    if (parsed && record.GetText(path, text) == 0)
        return text;
    return std::string();
}

// Writes `data` to the file at `path`; false when it cannot be written.
bool WriteExport(const wxString& path, const std::string& data)
{
    CFileWriter writer;
    return writer.SetData(data.data(), static_cast<std::int32_t>(data.size())) == 0 && writer.Write(ToUtf8(path)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows and cells

int MainFrame::FindRowByMacAnyCase(const wxString& mac) const
{
    const int col = ColumnIndexByKey(ColumnKeyMacAddr());
    if (col < 0 || mac.empty())
        return -1;
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        if (grid->GetCellValue(row, col).IsSameAs(mac, false))
            return row;
    }
    return -1;
}

int MainFrame::RowOfJob(const std::string& name) const { return FindRowByMac(FromDeviceText(name)); }

wxString MainFrame::CellText(int row, const wxString& key) const
{
    const int col = ColumnIndexByKey(key);
    return col < 0 ? wxString() : grid->GetCellValue(row, col);
}

void MainFrame::WriteCell(int row, const wxString& key, const wxString& text)
{
    const int col = ColumnIndexByKey(key);
    if (col >= 0)
        grid->SetCellValueBatched(row, col, text);
}

void MainFrame::SetStatus(int row, const std::string& text) { WriteCell(row, ColumnKeyStatus(), text); }

void MainFrame::FullRefresh()
{
    grid->MarkModified();
    grid->RefreshGrid();
    UpdateMenuState();
    UpdateToolbarState();
}

void MainFrame::ApplyCellLocks(int row, const std::string& mac)
{
    for (const CellBit& cell : kCellBits) {
        const int col = ColumnIndexByKey(cell.key());
        if (col >= 0)
            grid->SetReadOnly(row, col, !capabilities.Test(mac, cell.bit));
    }
}

// ---------------------------------------------------------------------------
// Broadcast results

void MainFrame::OnSetConfigResult(const std::string& mac, int result)
{
    const int row = FindRowByMacAnyCase(FromDeviceText(mac));
    if (row < 0)
        return;
    SetStatus(row, result == 1 ? kStatusSuccess : kStatusFail);
    grid->RefreshGrid();
}

void MainFrame::OnLoginResult(const std::string& mac, int result)
{
    const int row = FindRowByMacAnyCase(FromDeviceText(mac));
    if (row < 0)
        return;
    // The capability store knows the MAC as the row lists it.
    const std::string key = ToUtf8(CellText(row, ColumnKeyMacAddr()));
    if (result == 1) {
        SetStatus(row, kStatusLogin);
        ApplyCellLocks(row, key);
        capabilities.MarkAuthorised(key);
    } else {
        WriteCell(row, ColumnKeyUserName(), wxString());
        WriteCell(row, ColumnKeyPassword(), wxString());
        SetStatus(row, kStatusFail);
        grid->SetRowReadOnly(row, true);
    }
    grid->RefreshGrid();
    UpdateMenuState();
    UpdateToolbarState();
}

// ---------------------------------------------------------------------------
// Job manager results

void MainFrame::OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    JobResult job;
    job.operation = JobOperation::SaveConfig;
    job.status = status;
    const JobOutcome outcome = DecideJobResult(job);
    if (!outcome.writeFile) {
        SetStatus(row, outcome.status);
        return;
    }
    const bool afreey = CellText(row, ColumnKeyProtocol()) == kAfreey;
    const wxString base = ExportBaseName(fileName, CellText(row, ColumnKeyMachineName()),
                                         CellText(row, ColumnKeyMacAddr()));
    wxString path;
    bool written = false;
    if (ExportConfigPath(configFolder, base, CellText(row, ColumnKeyIpAddr()), afreey, path))
        written = WriteExport(path, response);
    SetStatus(row, written ? kStatusSuccess : kStatusFail);
    grid->RefreshGrid();
}

namespace {

JobResult ReplyJob(JobOperation operation, const wxString& protocol, std::int32_t status, std::string body)
{
    JobResult job;
    job.operation = operation;
    job.protocol = ToUtf8(protocol);
    job.status = status;
    job.body = std::move(body);
    return job;
}

}  // namespace

void MainFrame::ReplyJobFinished(JobOperation operation, const std::string& name, std::int32_t status,
                                 std::string response)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    const JobOutcome outcome = DecideJobResult(
        ReplyJob(operation, CellText(row, ColumnKeyProtocol()), status, std::move(response)));
    SetStatus(row, outcome.status);
    if (outcome.refresh)
        grid->RefreshGrid();
}

void MainFrame::OnUploadConfigFinish(std::string name, std::int32_t status, std::string response)
{
    ReplyJobFinished(JobOperation::UploadConfig, name, status, std::move(response));
}

void MainFrame::OnFactoryResetFinish(std::string name, std::int32_t status, std::string response)
{
    ReplyJobFinished(JobOperation::FactoryReset, name, status, std::move(response));
}

void MainFrame::OnRebootFinish(std::string name, std::int32_t status, std::string response)
{
    ReplyJobFinished(JobOperation::Reboot, name, status, std::move(response));
}

void MainFrame::OnUpdateFWFinish(std::string name, std::int32_t status, std::string response)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    JobResult job = ReplyJob(JobOperation::UpdateFW, CellText(row, ColumnKeyProtocol()), status, std::move(response));
    job.category = CategoryIndex(CellText(row, ColumnKeyCategory()));
    const JobOutcome outcome = DecideJobResult(job);
    if (!outcome.status.empty())
        SetStatus(row, outcome.status);
    if (outcome.countdown > 0)
        countdownMap[FromDeviceText(name)] = outcome.countdown;
    if (outcome.startTrace && ctrler) {
        DeviceAddressMap devices;
        devices[name] = ToUtf8(CellText(row, ColumnKeyIpAddr()) + ":" + CellText(row, ColumnKeyPort()));
        ctrler->StartTraceFWProgress(devices, ToUtf8(CellText(row, ColumnKeyUserName())),
                                     ToUtf8(CellText(row, ColumnKeyPassword())), job.category, commandTimeoutMs);
    }
    if (outcome.refresh)
        grid->RefreshGrid();
}

void MainFrame::OnUpdateFWProgress(std::string name, std::int32_t, std::int32_t percent)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    JobResult job;
    job.operation = JobOperation::UpdateFWProgress;
    job.percent = percent;
    job.shownStatus = ToUtf8(CellText(row, ColumnKeyStatus()));
    const JobOutcome outcome = DecideJobResult(job);
    if (!outcome.status.empty())
        SetStatus(row, outcome.status);
    if (outcome.refresh)
        grid->RefreshGrid();
    if (outcome.stopTrace && ctrler)
        ctrler->StopTraceFWProgress(name);
}

void MainFrame::OnDVRInfo(std::string name, std::int32_t status, std::string response)
{
    const int row = RowOfJob(name);
    if (row < 0 || status != 200)
        return;
    XmlElement reply;
    if (response.find('<') == std::string::npos || reply.Parse(std::string_view(response)) != 0)
        return;
    const std::pair<const char*, wxString (*)()> fields[] = {{"Model", ColumnKeyModelName},
                                                             {"Version", ColumnKeyFwVersion},
                                                             {"serialnum", ColumnKeySerialNum}};
    for (const auto& [element, key] : fields) {
        const XmlElement* found = reply.GetName() == element ? &reply : reply.FindChild(element);
        std::string text;
        if (found && found->GetText(found->GetName(), text) == 0)
            WriteCell(row, key(), FromDeviceText(text));
    }
    FullRefresh();
}

void MainFrame::OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    if (status != 200) {
        SetStatus(row, kStatusFail);
        return;
    }
    WriteCell(row, ColumnKeyMachineName(), FromDeviceText(titleBar));
    SetStatus(row, kStatusLogin);
    FullRefresh();
}

void MainFrame::OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1,
                                    std::string dns2, std::string netmask, std::string gateway)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    if (status != 200) {
        SetStatus(row, kStatusFail);
        return;
    }
    const std::string key = ToUtf8(CellText(row, ColumnKeyMacAddr()));
    capabilities.MarkAuthorised(key);
    WriteCell(row, ColumnKeyIpType(), IpModeNames[isDhcp ? 0 : 1]);
    WriteCell(row, ColumnKeyMask(), FromDeviceText(netmask));
    WriteCell(row, ColumnKeyGateway(), FromDeviceText(gateway));
    WriteCell(row, ColumnKeyDns1(), FromDeviceText(dns1));
    WriteCell(row, ColumnKeyDns2(), FromDeviceText(dns2));
    SetStatus(row, kStatusLogin);
    // Logged in: the commands reach the row, so its cells open as its
    // capabilities allow.
    ApplyCellLocks(row, key);
    FullRefresh();
}

void MainFrame::OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    if (status != 200) {
        SetStatus(row, kStatusFail);
        return;
    }
    WriteCell(row, ColumnKeyFwVersion(), FromDeviceText(modelNum));
    SetStatus(row, kStatusLogin);
    FullRefresh();
}

void MainFrame::OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string,
                                   std::string ipTypeText, std::string firmwareVersion)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    if (status != 200) {
        SetStatus(row, kStatusFail);
        return;
    }
    const std::string key = ToUtf8(CellText(row, ColumnKeyMacAddr()));
    WriteCell(row, ColumnKeyFwVersion(), FromDeviceText(firmwareVersion));
    WriteCell(row, ColumnKeyDns2(), FromDeviceText(dns2));
    WriteCell(row, ColumnKeyIpType(), FromDeviceText(ipTypeText));
    SetStatus(row, kStatusLogin);
    capabilities.MarkAuthorised(key);
    ApplyCellLocks(row, key);
    FullRefresh();
}

void MainFrame::OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                                    std::string gateway, std::string dns, std::string)
{
    const int row = RowOfJob(name);
    if (row < 0)
        return;
    if (status != 200) {
        SetStatus(row, kStatusFail);
        return;
    }
    WriteCell(row, ColumnKeyMask(), FromDeviceText(mask));
    WriteCell(row, ColumnKeyGateway(), FromDeviceText(gateway));
    WriteCell(row, ColumnKeyDns1(), FromDeviceText(dns));
    WriteCell(row, ColumnKeyIpType(), FromDeviceText(ipTypeText));
    SetStatus(row, kStatusLogin);
    FullRefresh();
}

// ---------------------------------------------------------------------------
// Driver callbacks

HttpCtrlCallback MainFrame::BindResult(DriverResultHandler handler)
{
    const FrameStepPoster poster = StepPoster();
    const std::uint64_t generation = searchGeneration_;
    return [poster, generation, handler](std::string key, std::string result) {
        poster.Post([generation, handler, key = std::move(key), result = std::move(result)](MainFrame& frame) {
            if (frame.SearchGeneration() == generation)
                (frame.*handler)(key, result);
        });
    };
}

void MainFrame::SetIPFinished(int row, const std::string& result, bool sdm705, bool valueIP)
{
    if (result.empty()) {
        SetStatus(row, kStatusFail);
        return;
    }
    if (sdm705)
        WriteCell(row, ColumnKeyModelName(), CellText(row, ColumnKeyMachineName()));
    SetStatus(row, kStatusSuccess);
    if (valueIP) {
        grid->SetRowReadOnly(row, false);
        grid->RefreshGrid();
    }
}

void MainFrame::OnSDM705SetIPFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row >= 0)
        SetIPFinished(row, result, true, false);
}

void MainFrame::OnTKR61VVSetIPFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row >= 0)
        SetIPFinished(row, result, false, false);
}

void MainFrame::OnValueIPSetIPFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row >= 0)
        SetIPFinished(row, result, false, true);
}

void MainFrame::OnICatchDvrSetIPFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row >= 0)
        SetIPFinished(row, result, false, false);
}

void MainFrame::OnSDM705LoginFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row < 0)
        return;
    if (result.empty() || result == kFailedWord) {
        SetStatus(row, kStatusFail);
        return;
    }
    capabilities.MarkAuthorised(key);
    XmlElement record;
    const bool parsed = record.Parse(std::string_view(result)) == 0;
    SetStatus(row, kStatusLogin);
    WriteCell(row, ColumnKeyFwVersion(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[11])));
    grid->SetRowReadOnly(row, false);
    FullRefresh();
}

void MainFrame::OnTKR61VVLoginFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row < 0)
        return;
    if (result.empty() || result == kFailedWord) {
        SetStatus(row, kStatusFail);
        return;
    }
    capabilities.MarkAuthorised(key);
    SetStatus(row, kStatusLogin);
    WriteCell(row, ColumnKeyMachineName(), FromDeviceText(result));
    grid->SetRowReadOnly(row, false);
    FullRefresh();
}

void MainFrame::OnValueIPLoginFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row < 0)
        return;
    if (result.empty()) {
        SetStatus(row, kStatusFail);
        grid->RefreshGrid();
        return;
    }
    capabilities.MarkAuthorised(key);
    XmlElement record;
    const bool parsed = record.Parse(std::string_view(result)) == 0;
    WriteCell(row, ColumnKeyMachineName(), FromUtf8(RecordText(record, parsed, DeviceInfoKey[7])));
    WriteCell(row, ColumnKeyFwVersion(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[11])));
    WriteCell(row, ColumnKeyIpType(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[1])));
    SetStatus(row, kStatusLogin);
    grid->SetRowReadOnly(row, false);
    FullRefresh();
}

void MainFrame::OnICatchDvrLoginFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row < 0)
        return;
    if (result.empty() || result == kFailedWord) {
        SetStatus(row, kStatusFail);
        return;
    }
    XmlElement record;
    const bool parsed = record.Parse(std::string_view(result)) == 0;
    WriteCell(row, ColumnKeyMask(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[3])));
    WriteCell(row, ColumnKeyGateway(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[4])));
    WriteCell(row, ColumnKeyDns1(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[5])));
    WriteCell(row, ColumnKeyIpType(), FromDeviceText(RecordText(record, parsed, DeviceInfoKey[1])));
    ApplyCellLocks(row, key);
    SetStatus(row, kStatusLogin);
    grid->MarkModified();
    grid->RefreshGrid();
    capabilities.MarkAuthorised(key);
    UpdateMenuState();
    UpdateToolbarState();
}

void MainFrame::RebootFinished(int row, const std::string& result, bool failedWord)
{
    if (result.empty() || (failedWord && result == kFailedWord)) {
        SetStatus(row, kStatusFail);
        return;
    }
    SetStatus(row, kStatusSuccess);
    grid->SetRowReadOnly(row, false);
    FullRefresh();
}

void MainFrame::OnSDM705RebootFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row >= 0)
        RebootFinished(row, result, false);
}

void MainFrame::OnTKR61VVRebootFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row >= 0)
        RebootFinished(row, result, true);
}

void MainFrame::OnValueIPSaveConfigFinish(const std::string& key, const std::string& result)
{
    const int row = RowOfJob(key);
    if (row < 0)
        return;
    wxString path;
    bool written = false;
    if (!result.empty() && UniqueExportPath(configFolder, ValueIPExportName(services_.clock.nowUtc()), path))
        written = WriteExport(path, result);
    SetStatus(row, written ? kStatusSuccess : kStatusFail);
    grid->RefreshGrid();
}

// What finished work writes into the device table: the HTTP job manager's
// results, the broadcast results and the driver dispatchers' callbacks, each
// handed to the result writer, which decides it by the result table. All of
// it runs on the user-interface thread; nothing here writes a log line,
// since login results, firmware keys and passwords pass through.
#include "GUI/GridRowView.h"
#include "GUI/MainFrame.h"
#include "GUI/ResultWriter.h"
#include "GUI/components/NetkestraConfigPath.h"

using namespace nk;

namespace {

using Kind = ResultKind;
using Op = ResultOperation;

DeviceReply Reply(std::int32_t status, std::string body = std::string(), std::map<std::string, std::string> values = {})
{
    DeviceReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.values = std::move(values);
    return reply;
}

DeviceReply Text(std::string result) { return Reply(0, std::move(result)); }

}  // namespace

// ---------------------------------------------------------------------------
// Rows and cells

std::unique_ptr<ResultWriter> MainFrame::MakeResultWriter()
{
    ResultWindow window;
    window.updateCommands = [this] {
        UpdateMenuState();
        UpdateToolbarState();
    };
    window.startCountdown = [this](const wxString& mac, int seconds) {
        firmware_->StartCountdown(ToUtf8(mac), seconds);
    };
    window.ctrler = [this] { return ctrler.get(); };
    window.commandTimeoutMs = [this] { return commandTimeoutMs; };
    window.exportFolder = [this] { return configFolder; };
    window.nowUtc = [this] { return services_.clock.nowUtc(); };
    return std::make_unique<ResultWriter>(*rows_, capabilities, std::move(window));
}

int MainFrame::FindRowByMacAnyCase(const wxString& mac) const { return rows_->FindRowByMacAnyCase(ToUtf8(mac)); }

int MainFrame::RowOfJob(const std::string& name) const { return rows_->FindRowByMac(name); }

wxString MainFrame::CellText(int row, const wxString& key) const { return FromUtf8(rows_->Cell(row, ToUtf8(key))); }

void MainFrame::WriteCell(int row, const wxString& key, const wxString& text)
{
    rows_->WriteCell(row, ToUtf8(key), ToUtf8(text));
}

void MainFrame::SetStatus(int row, const std::string& text) { rows_->WriteStatus(row, text); }

// ---------------------------------------------------------------------------
// Broadcast and job manager results

void MainFrame::OnSetConfigResult(const std::string& mac, int result)
{
    results_->Result(Kind::Broadcast, Op::SetConfig, mac, Reply(result));
}

void MainFrame::OnLoginResult(const std::string& mac, int result)
{
    results_->Result(Kind::Broadcast, Op::Login, mac, Reply(result));
}

void MainFrame::OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName)
{
    results_->Result(Kind::Jobs, Op::SaveConfig, name, Reply(status, std::move(response), {{"fileName", fileName}}));
}

void MainFrame::OnUploadConfigFinish(std::string name, std::int32_t status, std::string response)
{
    results_->Result(Kind::Jobs, Op::UploadConfig, name, Reply(status, std::move(response)));
}

void MainFrame::OnFactoryResetFinish(std::string name, std::int32_t status, std::string response)
{
    results_->Result(Kind::Jobs, Op::FactoryReset, name, Reply(status, std::move(response)));
}

void MainFrame::OnRebootFinish(std::string name, std::int32_t status, std::string response)
{
    results_->Result(Kind::Jobs, Op::Reboot, name, Reply(status, std::move(response)));
}

void MainFrame::OnUpdateFWFinish(std::string name, std::int32_t status, std::string response)
{
    results_->Result(Kind::Jobs, Op::UpdateFW, name, Reply(status, std::move(response)));
}

void MainFrame::OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent)
{
    DeviceReply reply = Reply(status);
    reply.percent = percent;
    results_->Result(Kind::Jobs, Op::UpdateFWProgress, name, reply);
}

void MainFrame::OnDVRInfo(std::string name, std::int32_t status, std::string response)
{
    results_->Result(Kind::Jobs, Op::DVRInfo, name, Reply(status, std::move(response)));
}

void MainFrame::OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar)
{
    results_->Result(Kind::Afreey, Op::SysInfo, name, Reply(status, {}, {{"titleBar", titleBar}}));
}

void MainFrame::OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1,
                                    std::string dns2, std::string netmask, std::string gateway)
{
    results_->Result(Kind::Afreey, Op::NetworkInfo, name,
                     Reply(status, {},
                           {{"isDhcp", isDhcp ? "1" : "0"},
                            {"dns1", dns1},
                            {"dns2", dns2},
                            {"netmask", netmask},
                            {"gateway", gateway}}));
}

void MainFrame::OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum)
{
    results_->Result(Kind::Afreey, Op::FirmwareInfo, name, Reply(status, {}, {{"modelNum", modelNum}}));
}

void MainFrame::OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string,
                                   std::string ipTypeText, std::string firmwareVersion)
{
    results_->Result(Kind::DynaColor, Op::SysInfo, name,
                     Reply(status, {},
                           {{"dns2", dns2}, {"ipTypeText", ipTypeText}, {"firmwareVersion", firmwareVersion}}));
}

void MainFrame::OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                                    std::string gateway, std::string dns, std::string)
{
    results_->Result(Kind::ICatch, Op::NetworkInfo, name,
                     Reply(status, {},
                           {{"ipTypeText", ipTypeText}, {"mask", mask}, {"gateway", gateway}, {"dns", dns}}));
}

// ---------------------------------------------------------------------------
// Driver callbacks

HttpCtrlCallback MainFrame::BindResult(DriverResultHandler handler)
{
    const FrameStepPoster poster = StepPoster();
    const std::uint64_t generation = SearchGeneration();
    return [poster, generation, handler](std::string key, std::string result) {
        poster.Post([generation, handler, key = std::move(key), result = std::move(result)](MainFrame& frame) {
            if (frame.SearchGeneration() == generation)
                (frame.*handler)(key, result);
        });
    };
}

void MainFrame::OnSDM705SetIPFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::SDM705, Op::SetIP, key, Text(result));
}

void MainFrame::OnTKR61VVSetIPFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::TKR61VV, Op::SetIP, key, Text(result));
}

void MainFrame::OnValueIPSetIPFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::ValueIP, Op::SetIP, key, Text(result));
}

void MainFrame::OnICatchDvrSetIPFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::ICatchDvr, Op::SetIP, key, Text(result));
}

void MainFrame::OnSDM705LoginFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::SDM705, Op::Login, key, Text(result));
}

void MainFrame::OnTKR61VVLoginFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::TKR61VV, Op::Login, key, Text(result));
}

void MainFrame::OnValueIPLoginFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::ValueIP, Op::Login, key, Text(result));
}

void MainFrame::OnICatchDvrLoginFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::ICatchDvr, Op::Login, key, Text(result));
}

void MainFrame::OnSDM705RebootFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::SDM705, Op::Reboot, key, Text(result));
}

void MainFrame::OnTKR61VVRebootFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::TKR61VV, Op::Reboot, key, Text(result));
}

void MainFrame::OnValueIPSaveConfigFinish(const std::string& key, const std::string& result)
{
    results_->Result(Kind::ValueIP, Op::SaveConfig, key, Text(result));
}

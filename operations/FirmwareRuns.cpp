// The log lines here name a row's protocol that has no road, a firmware
// file that holds no bytes, or a MAC with no address to ask after its
// countdown; the keys carry the account and are never logged.
#include "operations/FirmwareRuns.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverThreads.h"
#include "drivers/HttpCtrl.h"
#include "operations/CtrlerFacade.h"
#include "operations/DispatcherRegistry.h"
#include "operations/JobSinks.h"

namespace nk {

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

// The file is there and holds no bytes: nothing a device could flash. A
// file that is missing or no regular file is left to the road, which
// refuses it on its own.
bool EmptyFile(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size == 0;
}

}  // namespace

FirmwareRuns::FirmwareRuns(DispatcherRegistry& dispatchers, std::unique_ptr<FirmwareRunHost> host,
                           std::shared_ptr<TimeSource> time)
    : dispatchers_(dispatchers), host_(std::move(host)), backLife_(std::make_shared<DriverLife>(std::move(time)))
{
}

// Runs still going let their dispatchers go silently: the window that
// counted them is going too. The waits for devices end without a report.
FirmwareRuns::~FirmwareRuns() { backLife_->stop(); }

UpgradeStart FirmwareRuns::Upgrade(const FirmwareSend& send, const FirmwareRow& row)
{
    const FirmwareRoad road = ChooseFirmwareRoad(row.protocol, row.driverKind);
    // Every road refuses an empty file before anything is sent.
    if (road != FirmwareRoad::NoRoad && EmptyFile(send.path)) {
        NK_LOG("FirmwareRuns::Upgrade", "[2]%s: firmware file %s is empty, nothing sent", row.mac.c_str(),
               send.path.c_str());
        WriteStatus(row.mac, kStatusFail, host_->TakeRow(row.mac));
        return UpgradeStart::Sent;
    }
    switch (road) {
    case FirmwareRoad::NoRoad:
        NK_LOG("FirmwareRuns::Upgrade", "[2]%s: no firmware road for PROTOCOL \"%s\", nothing sent", row.mac.c_str(),
               row.protocol.c_str());
        WriteStatus(row.mac, FirmwareStartStatus(road), host_->TakeRow(row.mac));
        return UpgradeStart::Sent;
    case FirmwareRoad::Afreey:
    case FirmwareRoad::DynaColor: return SendUploadJob(road, send, row);
    case FirmwareRoad::ValueIP:
    case FirmwareRoad::Dvr:
    case FirmwareRoad::IpCam: {
        const std::string address = FirmwareRoadTakesIpv6(road)
                                        ? JobHostAddressIpv6(row.host, send.ipv6Enabled, send.ipv6Interface)
                                        : JobHostAddress(row.host);
        const std::string model = road == FirmwareRoad::ValueIP ? std::string() : row.model;
        const std::string record = HttpCtrl::make_fw_info(address, row.mac, send.path, model, row.user, row.password);
        StartRun(road, row, host_->TakeRow(row.mac), record, address);
        return UpgradeStart::Sent;
    }
    }
    return UpgradeStart::Sent;
}

UpgradeStart FirmwareRuns::SendUploadJob(FirmwareRoad road, const FirmwareSend& send, const FirmwareRow& row)
{
    const std::string address = JobHostAddress(row.host);
    int taken = 0;
    if (send.ctrler) {
        taken = road == FirmwareRoad::Afreey
                    ? send.ctrler->AfreeyUpgradFW(row.mac, address, row.user, row.password, send.path, send.timeoutMs)
                    : send.ctrler->DynaColorUpgradFW(row.mac, address, row.user, row.password, send.path,
                                                     send.timeoutMs);
    }
    if (taken == kSameJobOnItsWay) {
        // The upload on its way keeps the row and its wait.
        NK_LOG("FirmwareRuns::SendUploadJob", "[2]%s: firmware upload to %s not taken (one still waits or runs)",
               row.mac.c_str(), address.c_str());
        return UpgradeStart::OnItsWay;
    }
    const RowOwner owner = host_->TakeRow(row.mac);
    if (taken < 0) {
        NK_LOG("FirmwareRuns::SendUploadJob",
               "[2]%s: firmware upload to %s not taken (the address or request is refused)", row.mac.c_str(),
               address.c_str());
        WriteStatus(row.mac, kStatusFail, owner);
        return UpgradeStart::Sent;
    }
    backChecks_[row.mac] = MakeBackCheck(address, send.timeoutMs);
    WriteStatus(row.mac, FirmwareStartStatus(road), owner);
    if (send.ctrler)
        host_->UploadTaken(row.mac, owner);
    return UpgradeStart::Sent;
}

void FirmwareRuns::StartRun(FirmwareRoad road, const FirmwareRow& row, RowOwner owner, const std::string& record,
                            const std::string& address)
{
    const std::string& mac = row.mac;
    if (runs_.count(mac) != 0)
        EndRun(mac);
    Run& run = runs_[mac];
    run.id = ++lastRun_;
    run.owner = owner;
    host_->BeginBusyWork();
    WriteStatus(mac, FirmwareStartStatus(road), run.owner);
    dispatchers_.GetMain()->UpdateFirmware(FirmwareDriverName(road), record, address, row.user, row.password,
                                           BindStep(road, FirmwareStage::Upload, run.id));
}

void FirmwareRuns::EndRun(const std::string& mac)
{
    const auto found = runs_.find(mac);
    if (found == runs_.end())
        return;
    const std::shared_ptr<HttpCtrl> mine = std::move(found->second.dispatcher);
    runs_.erase(found);
    dispatchers_.Erase(mac, mine);
    host_->EndBusyWork();
}

HttpCtrlCallback FirmwareRuns::BindStep(FirmwareRoad road, FirmwareStage stage, std::uint64_t runId)
{
    // The window outlives every step it runs: they are dropped once it is
    // gone, and this object goes with it.
    return host_->OnUiThread([this, road, stage, runId](const std::string& key, const std::string& result) {
        Step(road, stage, runId, key, result);
    });
}

void FirmwareRuns::Step(FirmwareRoad road, FirmwareStage stage, std::uint64_t runId, const std::string& key,
                        const std::string& result, RowOwner owner)
{
    const bool macKey = road == FirmwareRoad::ValueIP && stage == FirmwareStage::RebootWait;
    const std::string mac = macKey ? key : FwInfoText(key, "MacAddr");
    if (!host_->HasRow(mac))
        return;
    const bool inRun = runId != 0;
    if (inRun) {
        const auto run = runs_.find(mac);
        if (run == runs_.end() || run->second.id != runId)
            return;
        owner = run->second.owner;
    }

    const FirmwareStepOutcome outcome = DecideFirmwareStep(road, stage, result);
    if (inRun && outcome.next != FirmwareNext::None)
        SendNext(road, outcome.next, runId, mac, key);
    RowUpdate update;
    update.mac = mac;
    update.owner = owner;
    if (!outcome.status.empty())
        update.status = outcome.status;
    if (outcome.unlock)
        update.locked = false;
    // Only the row's cells changed: a layout that moves no column repaints
    // just those.
    update.refresh = outcome.refresh;
    host_->ApplyRowUpdate(update);
    if (inRun && outcome.endRun)
        EndRun(mac);
}

void FirmwareRuns::SendNext(FirmwareRoad road, FirmwareNext next, std::uint64_t runId, const std::string& mac,
                            const std::string& key)
{
    const std::shared_ptr<HttpCtrl> device = dispatchers_.GetOrCreate(mac, true);
    runs_[mac].dispatcher = device;
    const std::string driver = FirmwareDriverName(road);
    switch (next) {
    case FirmwareNext::FlashingPoll:
        device->QueryUpdateFirmwareProgress(driver, key, BindStep(road, FirmwareStage::Flashing, runId));
        break;
    case FirmwareNext::RebootWait:
        device->QueryRebootProgress(driver, key, BindStep(road, FirmwareStage::RebootWait, runId));
        break;
    case FirmwareNext::ValueIPReboot:
        device->Reboot(driver, mac, FwInfoText(key, "Addr"), FwInfoText(key, "Username"), FwInfoText(key, "Password"),
                       BindStep(road, FirmwareStage::RebootWait, runId));
        break;
    case FirmwareNext::None: break;
    }
}

void FirmwareRuns::RebootProgress(FirmwareRoad road, const std::string& key, const std::string& result, RowOwner owner)
{
    Step(road, FirmwareStage::RebootWait, 0, key, result, owner);
}

void FirmwareRuns::WriteStatus(const std::string& mac, std::string status, RowOwner owner)
{
    RowUpdate update;
    update.mac = mac;
    update.status = std::move(status);
    update.owner = owner;
    host_->ApplyRowUpdate(update);
}

// ---------------------------------------------------------------------------
// The countdown of the devices that accepted an upload job

void FirmwareRuns::StartCountdown(const std::string& mac, int seconds, RowOwner owner)
{
    countdowns_[mac] = seconds;
    countOwners_[mac] = owner;
    backWaits_.erase(mac);
}

void FirmwareRuns::Tick()
{
    for (auto& [mac, seconds] : countdowns_) {
        const std::string status = TickCountdown(seconds);
        // The count's end reads "Success" only once the device answers.
        if (status == kStatusSuccess)
            AskWhetherBack(mac);
        else if (!status.empty())
            WriteStatus(mac, status, countOwners_[mac]);
    }
}

void FirmwareRuns::AskWhetherBack(const std::string& mac)
{
    const RowOwner owner = countOwners_[mac];
    const auto check = backChecks_.find(mac);
    if (check == backChecks_.end()) {
        NK_LOG("FirmwareRuns::AskWhetherBack", "[2]%s: no address to ask after the countdown", mac.c_str());
        WriteStatus(mac, kStatusFail, owner);
        return;
    }
    const std::uint64_t id = ++lastBackWait_;
    backWaits_[mac] = id;
    WriteStatus(mac, kStatusWaitingForDevice, owner);
    // The window outlives every step it runs (see BindStep).
    const HttpCtrlCallback answer = host_->OnUiThread(
        [this, id, owner](const std::string& key, const std::string& result) {
            const auto wait = backWaits_.find(key);
            if (wait == backWaits_.end() || wait->second != id)
                return;
            backWaits_.erase(wait);
            if (host_->HasRow(key))
                WriteStatus(key, result, owner);
        });
    const std::shared_ptr<DriverLife> life = backLife_;
    const BackCheck where = check->second;
    const bool started = StartDriverThread([life, where, answer, mac] {
        const bool back = WaitUntilBack(*life, where);
        if (!life->stopped())
            answer(mac, back ? kStatusSuccess : kStatusFail);
    });
    if (!started) {
        backWaits_.erase(mac);
        WriteStatus(mac, kStatusFail, owner);
    }
}

}  // namespace nk

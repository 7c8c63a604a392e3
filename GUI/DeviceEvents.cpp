#include "GUI/DeviceEvents.h"

#include <iterator>
#include <map>
#include <utility>

namespace nk {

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
// Broadcast and job manager results

void DeviceEvents::OnDeviceFound(const std::string& deviceInfo, int) { window_.DeviceFound(deviceInfo); }

void DeviceEvents::OnBroadcastFinished() { window_.BroadcastFinished(); }

void DeviceEvents::OnSetConfigResult(const std::string& mac, int result)
{
    window_.Result(Kind::Broadcast, Op::SetConfig, mac, Reply(result));
}

void DeviceEvents::OnLoginResult(const std::string& mac, int result)
{
    window_.Result(Kind::Broadcast, Op::Login, mac, Reply(result));
}

void DeviceEvents::OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName)
{
    window_.Result(Kind::Jobs, Op::SaveConfig, name, Reply(status, std::move(response), {{"fileName", fileName}}));
}

void DeviceEvents::OnUploadConfigFinish(std::string name, std::int32_t status, std::string response)
{
    window_.Result(Kind::Jobs, Op::UploadConfig, name, Reply(status, std::move(response)));
}

void DeviceEvents::OnFactoryResetFinish(std::string name, std::int32_t status, std::string response)
{
    window_.Result(Kind::Jobs, Op::FactoryReset, name, Reply(status, std::move(response)));
}

void DeviceEvents::OnRebootFinish(std::string name, std::int32_t status, std::string response)
{
    window_.Result(Kind::Jobs, Op::Reboot, name, Reply(status, std::move(response)));
}

void DeviceEvents::OnUpdateFWFinish(std::string name, std::int32_t status, std::string response)
{
    window_.Result(Kind::Jobs, Op::UpdateFW, name, Reply(status, std::move(response)));
}

void DeviceEvents::OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent)
{
    DeviceReply reply = Reply(status);
    reply.percent = percent;
    window_.Result(Kind::Jobs, Op::UpdateFWProgress, name, reply);
}

void DeviceEvents::OnDVRInfo(std::string name, std::int32_t status, std::string response)
{
    window_.Result(Kind::Jobs, Op::DVRInfo, name, Reply(status, std::move(response)));
}

void DeviceEvents::OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar)
{
    window_.Result(Kind::Afreey, Op::SysInfo, name, Reply(status, {}, {{"titleBar", titleBar}}));
}

void DeviceEvents::OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1,
                                       std::string dns2, std::string netmask, std::string gateway)
{
    window_.Result(Kind::Afreey, Op::NetworkInfo, name,
                   Reply(status, {},
                         {{"isDhcp", isDhcp ? "1" : "0"},
                          {"dns1", dns1},
                          {"dns2", dns2},
                          {"netmask", netmask},
                          {"gateway", gateway}}));
}

void DeviceEvents::OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum)
{
    window_.Result(Kind::Afreey, Op::FirmwareInfo, name, Reply(status, {}, {{"modelNum", modelNum}}));
}

void DeviceEvents::OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string,
                                      std::string ipTypeText, std::string firmwareVersion)
{
    window_.Result(Kind::DynaColor, Op::SysInfo, name,
                   Reply(status, {},
                         {{"dns2", dns2}, {"ipTypeText", ipTypeText}, {"firmwareVersion", firmwareVersion}}));
}

void DeviceEvents::OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                                       std::string gateway, std::string dns, std::string)
{
    window_.Result(Kind::ICatch, Op::NetworkInfo, name,
                   Reply(status, {}, {{"ipTypeText", ipTypeText}, {"mask", mask}, {"gateway", gateway}, {"dns", dns}}));
}

// ---------------------------------------------------------------------------
// Driver callbacks

HttpCtrlCallback DeviceEvents::BindResult(DriverResultHandler handler)
{
    const GuardedPoster poster = poster_;
    const std::uint64_t generation = window_.SearchGeneration();
    return [poster, generation, handler, self = this](std::string key, std::string result) {
        poster.Post([generation, handler, self, key = std::move(key), result = std::move(result)] {
            if (self->window_.SearchGeneration() == generation)
                (self->*handler)(key, result);
        });
    };
}

HttpCtrlCallback DeviceEvents::BindAnswer(DriverAnswer answer)
{
    // In the order of DriverAnswer.
    static constexpr DriverResultHandler kHandlers[] = {
        &DeviceEvents::OnSDM705SetIPFinish,       &DeviceEvents::OnTKR61VVSetIPFinish,
        &DeviceEvents::OnValueIPSetIPFinish,      &DeviceEvents::OnICatchDvrSetIPFinish,
        &DeviceEvents::OnSDM705LoginFinish,       &DeviceEvents::OnTKR61VVLoginFinish,
        &DeviceEvents::OnValueIPLoginFinish,      &DeviceEvents::OnICatchDvrLoginFinish,
        &DeviceEvents::OnSDM705RebootFinish,      &DeviceEvents::OnTKR61VVRebootFinish,
        &DeviceEvents::OnValueIPSaveConfigFinish, &DeviceEvents::OnZTIPCamRebootProgress,
        &DeviceEvents::OnZTDVRRebootProgress,     &DeviceEvents::OnValueIPRebootProgress,
    };
    static_assert(std::size(kHandlers) == static_cast<std::size_t>(DriverAnswer::ValueIPRebootProgress) + 1,
                  "one handler per driver answer");
    return BindResult(kHandlers[static_cast<std::size_t>(answer)]);
}

HttpCtrlCallback DeviceEvents::LoginResult(const std::string& driver) { return BindAnswer(LoginAnswer(driver)); }

HttpCtrlCallback DeviceEvents::MaintenanceResult(MaintenanceCommand command, const std::string& driver)
{
    return BindAnswer(MaintenanceAnswer(command, driver));
}

HttpCtrlCallback DeviceEvents::SetIPResult(const std::string& driver) { return BindAnswer(SetIPAnswer(driver)); }

void DeviceEvents::OnSDM705SetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::SDM705, Op::SetIP, key, Text(result));
}

void DeviceEvents::OnTKR61VVSetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::TKR61VV, Op::SetIP, key, Text(result));
}

void DeviceEvents::OnValueIPSetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ValueIP, Op::SetIP, key, Text(result));
}

void DeviceEvents::OnICatchDvrSetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ICatchDvr, Op::SetIP, key, Text(result));
}

void DeviceEvents::OnSDM705LoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::SDM705, Op::Login, key, Text(result));
}

void DeviceEvents::OnTKR61VVLoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::TKR61VV, Op::Login, key, Text(result));
}

void DeviceEvents::OnValueIPLoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ValueIP, Op::Login, key, Text(result));
}

void DeviceEvents::OnICatchDvrLoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ICatchDvr, Op::Login, key, Text(result));
}

void DeviceEvents::OnSDM705RebootFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::SDM705, Op::Reboot, key, Text(result));
}

void DeviceEvents::OnTKR61VVRebootFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::TKR61VV, Op::Reboot, key, Text(result));
}

void DeviceEvents::OnValueIPSaveConfigFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ValueIP, Op::SaveConfig, key, Text(result));
}

void DeviceEvents::OnZTIPCamRebootProgress(const std::string& key, const std::string& result)
{
    window_.RebootProgress(FirmwareRoad::IpCam, key, result);
}

void DeviceEvents::OnZTDVRRebootProgress(const std::string& key, const std::string& result)
{
    window_.RebootProgress(FirmwareRoad::Dvr, key, result);
}

void DeviceEvents::OnValueIPRebootProgress(const std::string& key, const std::string& result)
{
    window_.RebootProgress(FirmwareRoad::ValueIP, key, result);
}

}  // namespace nk

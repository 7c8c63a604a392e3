/*
 * Turns each controller event into exactly one OnReply call. The two broadcast results, set config
 * and login, are keyed by MAC under the Broadcast kind, with the result code as the status. Each
 * job-manager finish or information event is keyed by the job's name, under Jobs or under the
 * vendor's kind. Extra fields go into the reply's values map under fixed names that the result
 * table reads back, and progress goes in percent instead. OnReply is supplied by a subclass, and
 * the protected destructor keeps objects from being deleted through this type.
 */
#include "operations/ReplyEvents.h"

#include <map>
#include <utility>

namespace nk {

namespace {

using Kind = ResultKind;
using Op = ResultOperation;

// Percent and owner keep their defaults of 0, so every reply built here reads as the controller's
// own rather than a driver command's.
DeviceReply Reply(std::int32_t status, std::string body = std::string(), std::map<std::string, std::string> values = {})
{
    DeviceReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.values = std::move(values);
    return reply;
}

}  // namespace

void ReplyEvents::OnSetConfigResult(const std::string& mac, int result)
{
    // The broadcast's int result code becomes the status; the result table counts only 1 as
    // success.
    OnReply("OnSetConfigResult", Kind::Broadcast, Op::SetConfig, mac, Reply(result));
}

void ReplyEvents::OnLoginResult(const std::string& mac, int result)
{
    OnReply("OnLoginResult", Kind::Broadcast, Op::Login, mac, Reply(result));
}

void ReplyEvents::OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName)
{
    // The saved file's name travels as the "fileName" value, which the Jobs SaveConfig decision
    // uses to name a device export.
    OnReply("OnSaveConfigFinish", Kind::Jobs, Op::SaveConfig, name,
            Reply(status, std::move(response), {{"fileName", std::move(fileName)}}));
}

void ReplyEvents::OnUploadConfigFinish(std::string name, std::int32_t status, std::string response)
{
    OnReply("OnUploadConfigFinish", Kind::Jobs, Op::UploadConfig, name, Reply(status, std::move(response)));
}

void ReplyEvents::OnFactoryResetFinish(std::string name, std::int32_t status, std::string response)
{
    OnReply("OnFactoryResetFinish", Kind::Jobs, Op::FactoryReset, name, Reply(status, std::move(response)));
}

void ReplyEvents::OnRebootFinish(std::string name, std::int32_t status, std::string response)
{
    OnReply("OnRebootFinish", Kind::Jobs, Op::Reboot, name, Reply(status, std::move(response)));
}

void ReplyEvents::OnUpdateFWFinish(std::string name, std::int32_t status, std::string response)
{
    OnReply("OnUpdateFWFinish", Kind::Jobs, Op::UpdateFW, name, Reply(status, std::move(response)));
}

void ReplyEvents::OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent)
{
    // Progress has no body; the percent field carries it, and a value below 0 marks a failed
    // flash.
    DeviceReply reply = Reply(status);
    reply.percent = percent;
    OnReply("OnUpdateFWProgress", Kind::Jobs, Op::UpdateFWProgress, name, std::move(reply));
}

void ReplyEvents::OnDVRInfo(std::string name, std::int32_t status, std::string response)
{
    OnReply("OnDVRInfo", Kind::Jobs, Op::DVRInfo, name, Reply(status, std::move(response)));
}

void ReplyEvents::OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar)
{
    // Vendor information events send no body, so the status and the named values are all the table
    // sees.
    OnReply("OnAfreeySysInfo", Kind::Afreey, Op::SysInfo, name, Reply(status, {}, {{"titleBar", std::move(titleBar)}}));
}

void ReplyEvents::OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1,
                                      std::string dns2, std::string netmask, std::string gateway)
{
    // The bool is flattened to "1" or "0", the form the Afreey network decision compares against.
    OnReply("OnAfreeyNetworkInfo", Kind::Afreey, Op::NetworkInfo, name,
            Reply(status, {},
                  {{"isDhcp", isDhcp ? "1" : "0"},
                   {"dns1", std::move(dns1)},
                   {"dns2", std::move(dns2)},
                   {"netmask", std::move(netmask)},
                   {"gateway", std::move(gateway)}}));
}

void ReplyEvents::OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum)
{
    OnReply("OnAfreeyFirmwareInfo", Kind::Afreey, Op::FirmwareInfo, name,
            Reply(status, {}, {{"modelNum", std::move(modelNum)}}));
}

void ReplyEvents::OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string,
                                     std::string ipTypeText, std::string firmwareVersion)
{
    // Only dns2, the addressing text and the firmware version reach the values map.
    OnReply("OnDynaColorSysInfo", Kind::DynaColor, Op::SysInfo, name,
            Reply(status, {},
                  {{"dns2", std::move(dns2)},
                   {"ipTypeText", std::move(ipTypeText)},
                   {"firmwareVersion", std::move(firmwareVersion)}}));
}

void ReplyEvents::OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                                      std::string gateway, std::string dns, std::string)
{
    // The iCatch decision treats an empty ipTypeText as failure, so this value decides whether a
    // 200 counts.
    OnReply("OnICatchNetworkInfo", Kind::ICatch, Op::NetworkInfo, name,
            Reply(status, {},
                  {{"ipTypeText", std::move(ipTypeText)},
                   {"mask", std::move(mask)},
                   {"gateway", std::move(gateway)},
                   {"dns", std::move(dns)}}));
}

}  // namespace nk

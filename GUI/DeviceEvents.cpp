/*
 * Routes controller events and driver callbacks to the EventWindow. BindResult builds each driver
 * callback: the callback posts its result to the user-interface thread and drops it if a newer
 * search started after binding. While the handler runs, answering_ holds the owning command, so
 * Answer and the reboot-progress handlers tag what they hand on. BindAnswer maps a DriverAnswer to
 * its handler by index, and the three result makers choose that DriverAnswer from the driver's
 * name.
 */
#include "GUI/DeviceEvents.h"

#include <iterator>
#include <utility>

#include <wx/thread.h>

namespace nk {

namespace {

using Kind = ResultKind;
using Op = ResultOperation;

}  // namespace

DeviceReply DeviceEvents::Answer(std::string result) const
{
    // The owner comes from answering_, so it is only set inside a bound callback and is 0 when a
    // handler is called directly.
    DeviceReply reply;
    reply.body = std::move(result);
    reply.owner = answering_;
    return reply;
}

// ---------------------------------------------------------------------------
// Discovery, and the broadcast and job manager results

void DeviceEvents::OnDeviceFound(const std::string& deviceInfo, int) { window_.DeviceFound(deviceInfo); }

void DeviceEvents::OnBroadcastFinished() { window_.BroadcastFinished(); }

// The call name is unused; the reply already carries its owner.
void DeviceEvents::OnReply(const char*, ResultKind kind, ResultOperation operation, const std::string& name,
                           DeviceReply reply)
{
    window_.Result(kind, operation, name, reply);
}

// ---------------------------------------------------------------------------
// Driver callbacks

HttpCtrlCallback DeviceEvents::BindResult(DriverResultHandler handler, RowOwner owner)
{
    // The poster is copied into the callback. self is the raw this and is used only inside the
    // posted task.
    const GuardedPoster poster = poster_;
    // The generation is read when the callback is made, so a result for an older search is dropped
    // on arrival.
    const std::uint64_t generation = window_.SearchGeneration();
    return [poster, generation, handler, owner, self = this](std::string key, std::string result) {
        // key and result are moved into the task, which owns its own copies.
        poster.Post([generation, handler, owner, self, key = std::move(key), result = std::move(result)] {
            wxASSERT_MSG(wxIsMainThread(), "not on the user-interface thread");
            if (self->window_.SearchGeneration() != generation)
                return;
            // answering_ is saved and restored around the handler, so a nested call, or a later
            // direct call, sees the right owner.
            const RowOwner outer = self->answering_;
            self->answering_ = owner;
            (self->*handler)(key, result);
            self->answering_ = outer;
        });
    };
}

HttpCtrlCallback DeviceEvents::BindAnswer(DriverAnswer answer, RowOwner owner)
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
    // The table's size is tied to the last enumerator, so a new DriverAnswer needs its handler
    // inserted at its enumerator's place.
    static_assert(std::size(kHandlers) == static_cast<std::size_t>(DriverAnswer::ValueIPRebootProgress) + 1,
                  "one handler per driver answer");
    // The answer's value is its index into kHandlers.
    return BindResult(kHandlers[static_cast<std::size_t>(answer)], owner);
}

HttpCtrlCallback DeviceEvents::LoginResult(const std::string& driver, RowOwner owner)
{
    return BindAnswer(LoginAnswer(driver), owner);
}

HttpCtrlCallback DeviceEvents::MaintenanceResult(MaintenanceCommand command, const std::string& driver, RowOwner owner)
{
    return BindAnswer(MaintenanceAnswer(command, driver), owner);
}

HttpCtrlCallback DeviceEvents::SetIPResult(const std::string& driver, RowOwner owner)
{
    return BindAnswer(SetIPAnswer(driver), owner);
}

void DeviceEvents::OnSDM705SetIPFinish(const std::string& key, const std::string& result)
{
    // The finish handlers differ only in the kind and operation they report, and the key is the
    // row's MAC.
    window_.Result(Kind::SDM705, Op::SetIP, key, Answer(result));
}

void DeviceEvents::OnTKR61VVSetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::TKR61VV, Op::SetIP, key, Answer(result));
}

void DeviceEvents::OnValueIPSetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ValueIP, Op::SetIP, key, Answer(result));
}

void DeviceEvents::OnICatchDvrSetIPFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ICatchDvr, Op::SetIP, key, Answer(result));
}

void DeviceEvents::OnSDM705LoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::SDM705, Op::Login, key, Answer(result));
}

void DeviceEvents::OnTKR61VVLoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::TKR61VV, Op::Login, key, Answer(result));
}

void DeviceEvents::OnValueIPLoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ValueIP, Op::Login, key, Answer(result));
}

void DeviceEvents::OnICatchDvrLoginFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::ICatchDvr, Op::Login, key, Answer(result));
}

void DeviceEvents::OnSDM705RebootFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::SDM705, Op::Reboot, key, Answer(result));
}

void DeviceEvents::OnTKR61VVRebootFinish(const std::string& key, const std::string& result)
{
    window_.Result(Kind::TKR61VV, Op::Reboot, key, Answer(result));
}

void DeviceEvents::OnValueIPSaveConfigFinish(const std::string& key, const std::string& result)
{
    // The third entry of the reboot group reports SaveConfig, not Reboot.
    window_.Result(Kind::ValueIP, Op::SaveConfig, key, Answer(result));
}

void DeviceEvents::OnZTIPCamRebootProgress(const std::string& key, const std::string& result)
{
    // Reboot progress passes the owner directly rather than through Answer, and the road tells the
    // window which firmware family is waiting.
    window_.RebootProgress(FirmwareRoad::IpCam, key, result, answering_);
}

void DeviceEvents::OnZTDVRRebootProgress(const std::string& key, const std::string& result)
{
    window_.RebootProgress(FirmwareRoad::Dvr, key, result, answering_);
}

void DeviceEvents::OnValueIPRebootProgress(const std::string& key, const std::string& result)
{
    window_.RebootProgress(FirmwareRoad::ValueIP, key, result, answering_);
}

}  // namespace nk

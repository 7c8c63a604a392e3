// The main window's receiving side: what the controller reports (the
// broadcast results and the HTTP job managers' results) and the callbacks of
// the per-family drivers, each handed to the window's result writer, its
// device search or its firmware runs. The controller is given this object as
// its event sink, and the commands bind their driver callbacks here.
//
// Driver callbacks are called on the drivers' threads; a bound callback
// copies key and result and posts them to the user-interface thread, where
// they are dropped when the window is gone or a newer search has started
// meanwhile. Everything else runs on the user-interface thread. Nothing here
// writes a log line: login results, firmware keys and passwords pass through.
#pragma once

#include <cstdint>
#include <string>

#include "core/UiPoster.h"
#include "drivers/IHttpCtrl.h"
#include "operations/DriverAnswers.h"
#include "operations/FirmwareRules.h"
#include "operations/MaintenanceRules.h"
#include "operations/ReplyEvents.h"
#include "operations/ResultTable.h"

namespace nk {

// What the receiving side asks of the window that owns it.
class EventWindow {
public:
    virtual ~EventWindow() = default;
    // The outcome of {kind, operation} for the row of `mac` (the window's
    // result writer decides and writes it).
    virtual void Result(ResultKind kind, ResultOperation operation, const std::string& mac,
                        const DeviceReply& reply) = 0;
    // A discovered device record.
    virtual void DeviceFound(const std::string& record) = 0;
    // The broadcast commands are done: the table is repainted.
    virtual void BroadcastFinished() = 0;
    // A device's reboot wait on `road` for the command `owner`, with what
    // its driver reports.
    virtual void RebootProgress(FirmwareRoad road, const std::string& key, const std::string& result,
                                RowOwner owner) = 0;
    // Changes with every search started.
    virtual std::uint64_t SearchGeneration() const = 0;
};

class DeviceEvents : public ReplyEvents {
public:
    // `window` must outlive this object. Bound callbacks post through
    // `poster`: its owner kills the token it guards with before this object
    // or the window goes, so a late callback runs nothing.
    DeviceEvents(EventWindow& window, GuardedPoster poster) : window_(window), poster_(std::move(poster)) {}

    // ---- discovery; the job and broadcast results arrive as OnReply --------
    void OnDeviceFound(const std::string& deviceInfo, int tag) override;
    void OnBroadcastFinished() override;

    // ---- driver results and the search they belong to ----------------------
    using DriverResultHandler = void (DeviceEvents::*)(const std::string& key, const std::string& result);
    // A dispatcher callback for `handler`, bound to the current search;
    // what it hands on is the answer of the command `owner` (0: none in
    // particular).
    HttpCtrlCallback BindResult(DriverResultHandler handler, RowOwner owner = 0);
    // A dispatcher callback for the named driver callback of `answer`.
    HttpCtrlCallback BindAnswer(DriverAnswer answer, RowOwner owner = 0);
    // The callback of a driver's login, maintenance command and address
    // change, chosen by the driver's name, sent by the command `owner`.
    HttpCtrlCallback LoginResult(const std::string& driver, RowOwner owner = 0);
    HttpCtrlCallback MaintenanceResult(MaintenanceCommand command, const std::string& driver, RowOwner owner);
    HttpCtrlCallback SetIPResult(const std::string& driver, RowOwner owner = 0);

    // User-interface thread: the outcome of a driver operation for the row
    // whose MAC cell is `key`.
    void OnSDM705SetIPFinish(const std::string& key, const std::string& result);
    void OnTKR61VVSetIPFinish(const std::string& key, const std::string& result);
    void OnValueIPSetIPFinish(const std::string& key, const std::string& result);
    void OnICatchDvrSetIPFinish(const std::string& key, const std::string& result);
    void OnSDM705LoginFinish(const std::string& key, const std::string& result);
    void OnTKR61VVLoginFinish(const std::string& key, const std::string& result);
    void OnValueIPLoginFinish(const std::string& key, const std::string& result);
    void OnICatchDvrLoginFinish(const std::string& key, const std::string& result);
    void OnSDM705RebootFinish(const std::string& key, const std::string& result);
    void OnTKR61VVRebootFinish(const std::string& key, const std::string& result);
    void OnValueIPSaveConfigFinish(const std::string& key, const std::string& result);
    // User-interface thread: a device's reboot wait, with the remaining
    // seconds its driver reports ("" on failure). The key is an FWInfo
    // record (only its MacAddr is read), for ValueIP the MAC text itself.
    // Bound by other commands they follow the device to "Success" or "Fail"
    // without a firmware run of their own.
    void OnZTIPCamRebootProgress(const std::string& key, const std::string& result);
    void OnZTDVRRebootProgress(const std::string& key, const std::string& result);
    void OnValueIPRebootProgress(const std::string& key, const std::string& result);

protected:
    void OnReply(const char* call, ResultKind kind, ResultOperation operation, const std::string& name,
                 DeviceReply reply) override;

private:
    // A driver's answer as it is handed on.
    DeviceReply Answer(std::string result) const;

    EventWindow& window_;
    GuardedPoster poster_;
    // The command whose answer a bound callback is handing on; 0 outside
    // one (a handler called directly).
    RowOwner answering_ = 0;
};

}  // namespace nk

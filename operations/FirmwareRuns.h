// The firmware command's runs: each checked row sent on its road, each
// device on a driver road followed from upload through flashing and reboot
// to "Success" or "Fail", the reboot waits of the other commands, and the
// countdown of the devices whose upload job was accepted, which ends by
// asking each device whether it is back. No window here: rows change
// through RowUpdate events, driver reports and the answers of those
// questions come back through the host's user-interface seam, and the
// countdown moves by Tick().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "drivers/DeviceBack.h"
#include "drivers/DriverLife.h"
#include "drivers/HttpCtrl.h"
#include "drivers/IHttpCtrl.h"
#include "operations/FirmwareRules.h"
#include "operations/MaintenanceRules.h"
#include "operations/RowUpdate.h"

namespace nk {

class CtrlerFacade;
class DispatcherRegistry;

// What the runs need from their window.
class FirmwareRunHost : public RowUpdateSink {
public:
    using Step = std::function<void(const std::string& key, const std::string& result)>;

    // Work that keeps the window busy: one Begin per run, one End when it
    // ends.
    virtual void BeginBusyWork() = 0;
    virtual void EndBusyWork() = 0;
    // A row with this MAC text is listed.
    virtual bool HasRow(const std::string& mac) const = 0;
    // The command hands the row of `mac` over and holds it from now on: what
    // an earlier command still waits for there changes the row no more.
    virtual RowOwner TakeRow(const std::string& mac) = 0;
    // The controller took `owner`'s upload job for the device: its reply is
    // `owner`'s.
    virtual void UploadTaken(const std::string& mac, RowOwner owner) = 0;
    // A dispatcher callback that runs `step` on the user-interface thread,
    // dropped when the window is gone or a newer search started meanwhile.
    virtual HttpCtrlCallback OnUiThread(Step step) = 0;
};

// A checked, unlocked row's cells the command reads (UTF-8).
struct FirmwareRow {
    std::string mac;
    std::string protocol;
    // The driver kind remembered for the MAC.
    std::string driverKind;
    std::string model;
    std::string user;
    std::string password;
    JobHostCells host;
};

// What became of a row's upgrade.
enum class UpgradeStart {
    // Sent on its road (or failed at once, the row reading "Fail"); the
    // command holds the row.
    Sent,
    // The controller holds the device's upload still on its way and sent
    // nothing: the row is left to the command of that upload.
    OnItsWay,
};

// The command's own values: the chosen file and the window's settings.
struct FirmwareSend {
    // The file's name in the file system's encoding.
    std::string path;
    // Null: the job roads send nothing (the row still reads "Uploading").
    CtrlerFacade* ctrler = nullptr;
    int timeoutMs = 0;
    bool ipv6Enabled = false;
    int ipv6Interface = 0;
};

class FirmwareRuns {
public:
    // `time` measures the wait for the devices after their countdown (no
    // source: the real one).
    FirmwareRuns(DispatcherRegistry& dispatchers, std::unique_ptr<FirmwareRunHost> host,
                 std::shared_ptr<TimeSource> time = nullptr);
    // Ends the waits for devices after their countdown without a report.
    ~FirmwareRuns();
    FirmwareRuns(const FirmwareRuns&) = delete;
    FirmwareRuns& operator=(const FirmwareRuns&) = delete;

    // Sends the row on its road, the command taking the row (see
    // FirmwareRunHost::TakeRow) unless the controller holds the device's
    // upload still on its way. A driver road starts a run on "main"; a new
    // run of a device still in its run replaces that run, whose poll stops
    // with its dispatcher and whose reports write nothing. An empty file is
    // sent on no road: the row reads "Fail" at once, as it does when the
    // controller cannot take the upload job for another reason.
    UpgradeStart Upgrade(const FirmwareSend& send, const FirmwareRow& row);
    // A reboot wait bound by another command (`owner`): follows the row to
    // "Success" or "Fail" without a run. The key is an FWInfo record (only
    // its MacAddr is read), for ValueIP the MAC text itself.
    void RebootProgress(FirmwareRoad road, const std::string& key, const std::string& result, RowOwner owner = 0);
    // Devices with a run going on.
    std::size_t RunCount() const { return runs_.size(); }

    // A device whose upload job was accepted counts `seconds` down from now
    // for the command `owner`, and is then waited for on its behalf (a
    // second countdown of the same MAC starts it anew, and drops the answer
    // of a wait still going for it).
    void StartCountdown(const std::string& mac, int seconds, RowOwner owner = 0);
    // One second of every countdown: their rows read "Uploading n sec".
    // At a countdown's end the device is asked, on a thread of its own,
    // whether it is back at the address its upload went to
    // (nk::WaitUntilBack, bound by the command time-out the upload was sent
    // with): its row reads kStatusWaitingForDevice meanwhile, then "Success"
    // once it answered, "Fail" when it did not, or at once when no upload of
    // this object told where it is.
    void Tick();
    // Seconds left by MAC text.
    const std::map<std::string, int>& Countdowns() const { return countdowns_; }

private:
    // A device's run. Its reports carry the run's id.
    struct Run {
        std::uint64_t id = 0;
        RowOwner owner = 0;
        // The device's own dispatcher, once the flashing poll has made it.
        std::shared_ptr<HttpCtrl> dispatcher;
    };

    void StartRun(FirmwareRoad road, const FirmwareRow& row, RowOwner owner, const std::string& record,
                  const std::string& address);
    // The controller's upload job on the Afreey or DynaColor road.
    UpgradeStart SendUploadJob(FirmwareRoad road, const FirmwareSend& send, const FirmwareRow& row);
    HttpCtrlCallback BindStep(FirmwareRoad road, FirmwareStage stage, std::uint64_t runId);
    // `runId` 0: no run, the report is `owner`'s.
    void Step(FirmwareRoad road, FirmwareStage stage, std::uint64_t runId, const std::string& key,
              const std::string& result, RowOwner owner = 0);
    void SendNext(FirmwareRoad road, FirmwareNext next, std::uint64_t runId, const std::string& mac,
                  const std::string& key);
    // Removes the run's dispatcher (only while it is still the run's) and
    // ends its busy work.
    void EndRun(const std::string& mac);
    void WriteStatus(const std::string& mac, std::string status, RowOwner owner);
    // The end of a countdown: the question whether the device is back.
    void AskWhetherBack(const std::string& mac);

    DispatcherRegistry& dispatchers_;
    std::unique_ptr<FirmwareRunHost> host_;
    std::map<std::string, Run> runs_;
    std::uint64_t lastRun_ = 0;
    std::map<std::string, int> countdowns_;
    // The command each countdown, and the wait after it, writes for.
    std::map<std::string, RowOwner> countOwners_;
    // Where each device whose upload job went out is asked after its
    // countdown, by MAC text.
    std::map<std::string, BackCheck> backChecks_;
    // The wait going on for a MAC: its answer counts only while its id is
    // the one here.
    std::map<std::string, std::uint64_t> backWaits_;
    std::uint64_t lastBackWait_ = 0;
    // The waits' clock and stop flag, stopped with this object.
    std::shared_ptr<DriverLife> backLife_;
};

}  // namespace nk

// ZentarionIPCamHttpCtrl: the driver of the maker's IP cameras ("ZTIPCam"
// and "IPCam"). It reboots a camera and restores its factory settings, each
// followed by the reboot wait; upgrades its firmware with a bundle trimmed to
// the packets the camera needs; follows the flashing; and, in factory mode,
// reads the version page of the camera's motor controller.
//
// Reports (drivers/DriverResults.h), each through notify_progress:
//   - Reboot, LoadDefault, QueryRebootProgress: the remaining reboot seconds
//     N, N-1, ... 1 a second apart, then nk::kResultAskingBack while the
//     camera is asked whether it is back (nk::WaitUntilBack), then "0" once
//     it answered; or one "" on failure. A camera not back within the bound
//     reads "" after Reboot and QueryRebootProgress, nk::kResultResetAway
//     after LoadDefault (with its factory settings it may answer elsewhere);
//   - UpdateFirmware: "0" as the upload starts, "100" once the camera has
//     taken it; one "" on any failure, before or after "0";
//   - QueryUpdateFirmwareProgress: the flashing percentage as it arrives,
//     ending with a value of 100 or more (a value above 100 is success too),
//     or one "" when the camera rejects the firmware or cannot be followed.
//
// The reboot wait counts down the camera's "rebootTime", at most
// nk::kMaxRebootSeconds (a longer one is logged and counted as that). A
// camera whose event page gives no usable time (no "rebootTime", one that
// is empty, no number or 0) counts nothing: it is asked at once, and "0"
// comes only once it was seen away (no answer, or 502, 503 or 504) and
// answers again, or once kUsualRebootSeconds have passed and it answers:
// asked in the second of the request, it has not gone down yet.
// GetMCUVersion without the factory password asks nothing, returns "" and
// reports the missing secret (core/Secrets.h).
//
// A state-changing request succeeds only with a 2xx answer. The firmware
// upload waits up to max(time-out, 300 s) of silence for the camera's answer
// (a camera checks a large image before it answers).
//
// Threads: the progress reader, its fallback poller and the countdown run on
// threads started through nk::StartDriverThread. They hold copies of the key
// and the callback, the shared HTTP helper and the life block, never the
// driver; they check the life block before every request, report and sleep,
// and stopping the driver (or destroying it) ends them at their next check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/FwBundle.h"
#include "drivers/DriverResults.h"
#include "drivers/IHttpCtrl.h"

namespace nk {
class FlashingProgress;
class ProgressStreamJoiner;
}  // namespace nk

class ZentarionIPCamHttpCtrl : public IHttpCtrl {
public:
    // Most packets an upgrade information may announce.
    static constexpr std::int32_t kMaxInfoPackets = 100;
    // The least silence the firmware upload waits for the camera's answer.
    static constexpr std::int32_t kFirmwareSilenceMs = 300000;
    // The factory account's user name (its password is a secret setting).
    static constexpr char kFactoryUser[] = "user1";
    // How long these cameras usually take to reboot, in seconds: the count
    // that stands in for a "rebootTime" the camera does not give. A minute
    // and a half lies between the fixed counts of the families that reboot
    // alike, the ValueIP devices' minute and the recorders' two; a camera
    // never seen away by then either restarted unseen between two questions
    // (five seconds apart) or is answering as it was.
    static constexpr std::int32_t kUsualRebootSeconds = 90;

    explicit ZentarionIPCamHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback) override;
    void LoadDefault(std::string key, std::string address, std::string user, std::string password,
                     HttpCtrlCallback callback) override;
    void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback) override;
    void QueryRebootProgress(std::string key, HttpCtrlCallback callback) override;
    std::string GetMCUVersion(std::string info, std::string address) override;

    // The one way this driver reports: nothing for an empty callback, ""
    // for a negative value, the value's decimal text otherwise.
    static void notify_progress(const std::string& key, std::int32_t value, const HttpCtrlCallback& callback);

    // The camera's upgrade information into `entries`; false (entries
    // untouched) when it announces more than kMaxInfoPackets packets.
    static bool parse_fw_upgrade_info(const std::string& reply, std::vector<FwUpgradeEntry>& entries);

    // One read of the status connection, joined to the bytes of a frame that
    // an earlier read left incomplete: the "progress" of every complete frame
    // that carries a readable one (a decimal number, not negative), in
    // stream order. Frames without it give nothing.
    static std::vector<std::int32_t> parse_status_frames(nk::ProgressStreamJoiner& joiner, std::string_view chunk);

    // The leading number of the event page's "flashBurningPercentage"; -1
    // when the element is missing (0 when its text starts with no number).
    static std::int32_t parse_progress2(const std::string& reply);

private:
    using Helper = std::shared_ptr<CHttpHelper>;
    using Life = std::shared_ptr<nk::DriverLife>;

    // The request, then the reboot wait (see query_reboot_progress) with the
    // command time-out.
    void reboot_request(const char* operation, const char* path, const char* failure, std::string key,
                        const std::string& address, const std::string& user, const std::string& password,
                        HttpCtrlCallback callback, nk::CountFor countFor);

    // UpdateFirmware's requests, logged under its place `where`. The
    // camera's upgrade information into `info`: the request's status, -1
    // without an exchange.
    int get_upgrade_info(const char* where, const std::string& address, std::int32_t port, const std::string& user,
                         const std::string& password, std::string& info);
    // Puts the firmware `content` to the camera, waiting out its check;
    // false (logged) unless the camera took it.
    bool upload_firmware(const char* where, const std::string& address, std::int32_t port, const std::string& user,
                         const std::string& password, const std::string& file,
                         const std::shared_ptr<const std::string>& content);

    // The status-connection reader; hands over to the fallback poller.
    static void query_update_firmware_progress(const Helper& helper, const Life& life, const std::string& key,
                                               const HttpCtrlCallback& callback);
    // The fallback poller, going on with the flashing the reader followed.
    static void query_update_firmware_progress2(const Helper& helper, const Life& life, const std::string& key,
                                                const HttpCtrlCallback& callback, nk::FlashingProgress& flashing);
    // The reboot wait, on the calling thread; ends by starting the countdown.
    // With a `backTimeoutMs` (the command time-out) the camera is then asked
    // at the key's Addr whether it is back (nk::ReportCountdownUntilBack
    // for `countFor`); 0: the count alone (kUsualRebootSeconds when the
    // camera gave none).
    static void query_reboot_progress(const Helper& helper, const Life& life, const std::string& key,
                                      const HttpCtrlCallback& callback, std::int32_t backTimeoutMs,
                                      nk::CountFor countFor);
    static void reboot_countdown(const Life& life, const std::string& key, std::int32_t seconds,
                                 const HttpCtrlCallback& callback, const std::string& backAddress,
                                 std::int32_t backTimeoutMs, nk::CountFor countFor);

    std::int32_t timeout_ms_;
};

// ZentarionP3HttpCtrl: the driver of the maker's newer recorders ("DVR"). It
// reboots a recorder and waits out its restart, uploads a firmware image,
// follows the flashing and waits out the reboot that follows it. The other
// command operations are stubs (no report), GetMCUVersion returns "" and
// GetSystemInfo the record given.
//
// Reports, each through notify_progress with the key as given (an FWInfo
// record):
//   - Reboot: the countdown "120", "119", ... "1", "0" a second apart when
//     the recorder accepted the request with a 2xx answer; one "" for any
//     other status (401 and 403 among them) or no answer;
//   - QueryRebootProgress: the same countdown, on a thread of its own;
//   - UpdateFirmware: "0" as the upload starts, "100" once it was sent; one
//     "" on any failure, before or after "0";
//   - QueryUpdateFirmwareProgress: every new flashing percentage, the last
//     one 100 or more; or one "" when the recorder does not answer, refuses
//     the account (401, 403) or stops making progress (37 polls without
//     progress below 70 %, 61 from 70 % on).
//
// The poller asks every 5 seconds, every second from 70 % on. The countdown
// and the poller run on threads started through nk::StartDriverThread that
// hold the HTTP helper, the life block, the key and the callback, never the
// driver; they sleep through the life block, so stopping or destroying the
// driver ends them at their next check without a further report.
//
// Logs carry the key only in its loggable form and never the password.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drivers/IHttpCtrl.h"

class ZentarionP3HttpCtrl : public IHttpCtrl {
public:
    // The reboot wait, in seconds.
    static constexpr std::int32_t kRebootSeconds = 120;

    explicit ZentarionP3HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void Login(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void SetIP(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void LoadConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void SaveConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback) override;
    void LoadDefault(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback) override;
    void QueryRebootProgress(std::string key, HttpCtrlCallback callback) override;
    std::string GetMCUVersion(std::string, std::string) override { return ""; }
    std::string GetSystemInfo(std::string info, std::string) override { return info; }

    // The one way this driver reports: nothing for an empty callback, ""
    // for a negative value, the value's decimal text otherwise.
    static void notify_progress(const std::string& key, std::int32_t value, const HttpCtrlCallback& callback);

    // The leading number of the status page's "result" (0 when its text
    // starts with no number); -1 when the page has no "result".
    static std::int32_t parse_progress(const std::string& text);

    // ---- firmware upload ----------------------------------------------------
    // Learns the recorder's Digest realm and nonce; true when both were read
    // (only then are `realm` and `nonce` changed).
    bool probe_md5(const std::string& host, std::int32_t port, const std::string& user, const std::string& password,
                   std::string& realm, std::string& nonce);
    // The upload's request head followed by the multipart preamble.
    std::string build_upload_request(const std::string& host, const std::string& path, const std::string& filePath,
                                     const std::string& user, const std::string& password, const std::string& realm,
                                     const std::string& nonce);
    // The whole file into `content`; false when it cannot be read.
    bool read_whole_file(const std::string& filePath, std::string& content);
    // Sends head, file content and the closing delimiter; true when every
    // byte was written.
    bool dvr_post(const std::string& host, const std::string& head, const std::string& content);

private:
    using Helper = std::shared_ptr<CHttpHelper>;
    using Life = std::shared_ptr<nk::DriverLife>;

    // Starts the countdown of kRebootSeconds on a thread of its own; "" when
    // no thread could be started.
    static void start_reboot_countdown(const Life& life, const std::string& key, const HttpCtrlCallback& callback);
    static void reboot_countdown(const Life& life, const std::string& key, std::int32_t seconds,
                                 const HttpCtrlCallback& callback);
    // The poller's thread body.
    static void query_update_firmware_progress(const Helper& helper, const Life& life, const std::string& key,
                                               const HttpCtrlCallback& callback);
};

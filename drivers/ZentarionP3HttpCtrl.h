// ZentarionP3HttpCtrl: the driver of the maker's newer recorders ("DVR"). It
// reboots a recorder and waits out its restart, uploads a firmware image,
// follows the flashing and waits out the reboot that follows it. The other
// command operations are stubs (no report), GetMCUVersion returns "" and
// GetSystemInfo the record given.
//
// Reports, each through notify_progress with the key as given (an FWInfo
// record):
//   - Reboot: the countdown "120", "119", ... "1" a second apart when the
//     recorder accepted the request with a 2xx answer, then
//     nk::kResultAskingBack while it is asked whether it is back
//     (nk::WaitUntilBack), then "0" once it answered, or "" when it is not
//     back within the bound; one "" for any other status (401 and 403 among
//     them) or no answer;
//   - QueryRebootProgress: the same countdown and wait, on a thread of its
//     own, asking at the key's Addr;
//   - UpdateFirmware: "0" as the upload starts, "100" once it was sent (an
//     answer of 400 or more fails it); one "" on any failure, before or
//     after "0";
//   - QueryUpdateFirmwareProgress: every new flashing percentage, the last
//     one 100 or more; or one "" when the recorder does not answer, refuses
//     the account (401, 403), stops making progress (37 polls in a row
//     without a percentage above the highest so far below 70 %, 61 from
//     70 % on) or flashes longer than nk::kMaxFlashingMs.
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
#include <functional>
#include <memory>
#include <string>

#include "drivers/IHttpCtrl.h"

namespace nk {
class FlashingProgress;
}

class CFileReader;
class IBuffer;

class ZentarionP3HttpCtrl : public IHttpCtrl {
public:
    // The reboot wait, in seconds.
    static constexpr std::int32_t kRebootSeconds = 120;

    explicit ZentarionP3HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback) override;
    void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback) override;
    void QueryRebootProgress(std::string key, HttpCtrlCallback callback) override;

    // The one way this driver reports: nothing for an empty callback, ""
    // for a negative value, the value's decimal text otherwise.
    static void notify_progress(const std::string& key, std::int32_t value, const HttpCtrlCallback& callback);

    // The leading number of the status page's "result" (0 when its text
    // starts with no number); -1 when the page has no "result".
    static std::int32_t parse_progress(const std::string& text);

    // ---- firmware upload ----------------------------------------------------
    // Reports "0" once the file has been read and the request is built, then
    // "100" once every byte went out and no error status came back; one ""
    // on any failure (before "0" when the file is missing or unreadable, or
    // the user or file name cannot go into the request: nothing is sent).
    static constexpr char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
    // Realm and server nonce when the recorder gives no usable challenge.
    static constexpr char kFallbackRealm[] = "zentarion";
    static constexpr char kFallbackNonce[] = "5b2d0e6c91a84f37c0de4a1f8e6b9d02";

    // Gives the 16 lowercase hexadecimal digits of a Digest client nonce ("":
    // nothing is sent). Default: fresh ones from getrandom.
    using CnonceSource = std::function<std::string()>;
    void set_cnonce_source(CnonceSource source);

    // The recorder's Digest realm and nonce from a GET of its "/" sent
    // without credentials (`user` and `password` are never sent). False
    // (realm and nonce unchanged) without a Digest challenge holding both, or
    // when either holds a double quote, a backslash or a control character.
    bool probe_md5(const std::string& host, std::int32_t port, const std::string& user, const std::string& password,
                   std::string& realm, std::string& nonce);
    // The request head followed by the multipart preamble of a file of
    // `fileSize` bytes; "" when the user or file name cannot go into the
    // head or no client nonce can be had. Host and Referer name the host
    // alone (an IPv6 address in brackets, without its zone).
    std::string build_upload_request(const std::string& host, const std::string& path, const std::string& filePath,
                                     const std::string& user, const std::string& password, const std::string& realm,
                                     const std::string& nonce, std::int64_t fileSize);
    // The whole file, read once; false when it is missing, empty or unreadable.
    static bool read_whole_file(const std::string& filePath, std::unique_ptr<CFileReader>& content);
    // Connects to the numeric host's `port` within the connect time-out and
    // writes head, file and closing delimiter as one stream, failing when no
    // byte moves for the connect time-out; then waits at most min(time-out,
    // 5 s) for an answer's status line. False when the host is no numeric
    // address, on a failed connect or write, or on a status of 400 or more.
    bool dvr_post(const std::string& host, std::int32_t port, const std::string& head, const IBuffer& content);
    // CR LF "--" boundary "--" CR LF.
    static std::string closing_delimiter();

private:
    using Helper = std::shared_ptr<CHttpHelper>;
    using Life = std::shared_ptr<nk::DriverLife>;

    struct Poll;

    // The poller's thread body: the account and page of the key's Addr,
    // then the polls.
    static void query_update_firmware_progress(const Helper& helper, const Life& life, const std::string& key,
                                               const HttpCtrlCallback& callback);
    // Polls the flashing page until the flashing ends, fails, stalls or takes
    // too long, or the work is stopped.
    static void poll_firmware_progress(Poll& poll, const Helper& helper, const Life& life, const std::string& key,
                                       const HttpCtrlCallback& callback);
    // One value read by a poll: reported when it is new; false when the
    // polling ends with it (100 reached, or "" for too many polls without
    // progress).
    static bool take_progress(Poll& poll, nk::FlashingProgress& flashing, std::int32_t value, const Life& life,
                              const std::string& key, const HttpCtrlCallback& callback);

    std::int32_t timeout_ms_;
    CnonceSource cnonce_source_;
};

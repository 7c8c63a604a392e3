// ZentarionP3HttpCtrl: the driver of the maker's newer recorders ("DVR"):
// reboot and firmware upload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "drivers/IHttpCtrl.h"

class CFileReader;
class IBuffer;

class ZentarionP3HttpCtrl : public IHttpCtrl {
public:
    explicit ZentarionP3HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr)
        : IHttpCtrl(timeoutMs, std::move(time)), timeout_ms_(timeoutMs)
    {
    }

    void Reboot(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void Login(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void SetIP(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void LoadConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void SaveConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback) override;
    void LoadDefault(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void QueryUpdateFirmwareProgress(std::string, HttpCtrlCallback) override {}
    void QueryRebootProgress(std::string, HttpCtrlCallback) override {}
    std::string GetMCUVersion(std::string, std::string) override { return ""; }
    std::string GetSystemInfo(std::string info, std::string) override { return info; }

    // Nothing for an empty callback, "" for a negative value, the value's
    // decimal text otherwise.
    static void notify_progress(const std::string& key, std::int32_t value, const HttpCtrlCallback& callback)
    {
        if (callback)
            callback(key, value < 0 ? std::string() : std::to_string(value));
    }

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
    std::int32_t timeout_ms_;
    CnonceSource cnonce_source_;
};

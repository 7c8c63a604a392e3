// ValueIPHttpCtrl: the driver of devices with the JSON form interface
// ("ValueIP"). Every command is an HTTP request to "/goform/" followed by the
// command's name on the device's HTTP port, with Basic authentication (all
// but the firmware upload); almost every command posts a JSON document and is
// answered by one.
//
// The request document: "type" (0 to read or act, 1 to write back), "ch" 1,
// "param" {"ip": host, "username": user, "pwd": password} and "data" (the
// command's data, {} when it has none); the login posts "param" alone. Types
// are kept: "type" and "ch" go out as numbers, the texts as strings whatever
// they hold, and a document read from the device goes back with every member
// as the device gave it, only the members being changed set to new values of
// the same JSON type.
//
// Replies are JSON objects nested at most kMaxJsonDepth levels; anything else
// counts as a reply that does not parse. "result", "byUseDhcp" and "Progress"
// are integers given as a number or as integer text ("0"). A 401 or 403
// fails every command. Every reply that carries a "result" is judged by it:
// the writes and the progress query need 0, every other command fails on a
// negative one (the reads, the file name announcement of the firmware upload
// and the configuration import included).
//
// Reports (drivers/DriverResults.h):
//   - Login: (key, DeviceInfo record 1.0 with DeviceName, FwVer and IpType)
//     after "frmUserLogin", "frmDevicePara" and "frmNetSetting_multi"; (key,
//     "") on any failure;
//   - SetIP: (MacAddr, "OK") once the name and the network settings (DHCP,
//     address, HTTP port) are what the record says, (MacAddr, "") otherwise;
//     the network step runs also when the name step failed;
//   - Reboot, LoadConfigulation, LoadDefault: the countdown "60" ... "1" a
//     second apart, then "0"; after Reboot and LoadDefault the count's end
//     is nk::kResultAskingBack while the device is asked whether it is back
//     (nk::WaitUntilBack), then "0" once it answered; one not back within
//     the bound reads "" after Reboot, nk::kResultResetAway after LoadDefault
//     (with its factory settings it may answer elsewhere); an import may
//     move the device elsewhere: the count alone; SaveConfigulation: the
//     configuration file; UpdateFirmware:
//     "100" once the image was written; QueryUpdateFirmwareProgress: each
//     flashing percentage up to 100, "" when three minutes passed without
//     a value above the highest so far or the flashing took longer than
//     nk::kMaxFlashingMs; "" on any failure;
//   - QueryRebootProgress reports nothing; GetMCUVersion and GetSystemInfo
//     return "" without any request.
//
// The firmware upload's cookie carries the built-in device account
// (drivers/ValueIPUpload.h), never the user's: without the factory password
// nothing is sent, UpdateFirmware reports "" and the refusal goes to
// ReportMissingSecret.
//
// Logs carry the key only in its loggable form and never a password, a
// request body, the upload cookie or a device's network document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "drivers/IHttpCtrl.h"

class ValueIPHttpCtrl : public IHttpCtrl {
public:
    using Json = nlohmann::ordered_json;
    using Helper = std::shared_ptr<CHttpHelper>;
    using Life = std::shared_ptr<nk::DriverLife>;

    // The deepest nesting of objects and arrays a reply may have.
    static constexpr std::size_t kMaxJsonDepth = 64;
    // The countdown after a reboot request, in seconds.
    static constexpr std::int32_t kRebootSeconds = 60;
    // Goes between the device address and a command's name.
    static constexpr char kCommandPath[] = "/goform/";

    explicit ValueIPHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);
    ~ValueIPHttpCtrl() override;

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void Login(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void SetIP(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void LoadConfigulation(std::string key, std::string address, std::string user, std::string password,
                           HttpCtrlCallback callback) override;
    void SaveConfigulation(std::string key, std::string address, std::string user, std::string password,
                           HttpCtrlCallback callback) override;
    void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback) override;
    void LoadDefault(std::string key, std::string address, std::string user, std::string password,
                     HttpCtrlCallback callback) override;
    void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback) override;
    // Not supported, and answered with "" rather than the record.
    std::string GetSystemInfo(std::string, std::string) override { return ""; }

    // ---- request channel ----------------------------------------------------

    // What came back for one command.
    struct Answer {
        int status = -1;  // the HTTP status, -1 without an answer
        std::string body;
        bool ok() const { return status >= 200 && status <= 299; }
    };

    // How a JSON command went.
    enum class Exchange {
        Failed,   // nothing sent (no address, no document), no answer, 401 or 403
        Empty,    // answered with an empty body (see Answer::status)
        NotJson,  // the body is no JSON object within kMaxJsonDepth
        Reply,    // the body parsed into the reply object
    };

    // The request document of a command (`data` an object).
    static Json request_document(int type, const std::string& host, const std::string& user,
                                 const std::string& password, const Json& data);
    // The login document: "param" alone.
    static Json login_document(const std::string& host, const std::string& user, const std::string& password);
    // The document as it is posted (indented by four blanks, invalid UTF-8
    // replaced); "" when it cannot be written.
    static std::string write_document(const Json& document);
    // True when the objects and arrays of `text` nest at most `limit` levels
    // (brackets inside strings do not count). Iterative: any length is safe.
    static bool nesting_within(const std::string& text, std::size_t limit);
    // `body` as a JSON object; false when it does not parse, nests deeper than
    // kMaxJsonDepth or is no object.
    static bool parse_reply(const std::string& body, Json& reply);
    // The member `name` of `object` as an integer: a number without fraction
    // or a text holding only an optional '-' and digits, within int32. False
    // otherwise (missing, true, 1.5, "1a", an object ...).
    static bool read_integer(const Json& object, const char* name, std::int32_t& value);
    // True when `reply` holds a "result" that reads as an integer (see
    // read_integer) below 0: the device refused the command; `result` gets
    // it. A reply without a "result", or with one that does not read as an
    // integer, is no refusal here.
    static bool refused(const Json& reply, std::int32_t& result);
    // The member `name` of `object` as text: a string as it stands, an
    // integer number in decimal. False when missing or of another type.
    static bool read_text(const Json& object, const char* name, std::string& value);
    // Sets `name` in `document` from `text`, keeping the member's JSON type: a
    // number takes the integer the text holds, a string the text; a missing
    // member is added at the end, as a number when the text is digits only,
    // else as a string. False, `document` unchanged, when the member is of
    // another type or the text is no integer for a number.
    static bool write_back(Json& document, const char* name, const std::string& text);

    // The JSON command exchange: splits the address, posts `document` to the
    // address followed by kCommandPath and `command` with Basic
    // authentication, and reads the reply. `answer` gets the status and the
    // body; `reply` the parsed object on Exchange::Reply. A write or a command is sent
    // as a Command (no redirect followed). Never throws.
    static Exchange json_command(const Helper& helper, const char* where, const std::string& address,
                                 const char* command, const Json& document, const std::string& user,
                                 const std::string& password, Answer& answer, Json& reply,
                                 nk::HttpRequestKind kind = nk::HttpRequestKind::Read);

    // ---- login and system information ---------------------------------------

    // True when the device accepted the account; otherwise `message` holds
    // the reason (for the log).
    bool login(std::string& message, const std::string& address, const std::string& user, const std::string& password);
    // True with `record` the DeviceInfo record; otherwise `record` holds the
    // reason (for the log).
    bool get_system_info(std::string& record, const std::string& address, const std::string& user,
                         const std::string& password);

    // ---- name and network ----------------------------------------------------

    // True when the device has the record's DeviceName afterwards.
    bool change_name(std::string& message, const std::string& address, const std::string& user,
                     const std::string& password, const std::string& record);
    // True when the device has the record's IpType, Ipv4/Addr and HttpPort
    // afterwards.
    bool change_network(std::string& message, const std::string& address, const std::string& user,
                        const std::string& password, const std::string& record);

    // ---- reboot, configuration, factory default, progress, countdown and
    //      firmware upload (drivers/ValueIPMaintenance.cpp) --------------------

    // How a reboot request's countdown ends.
    enum class RebootEnd {
        Count,          // with the count alone
        Back,           // with the wait for the device after a reboot
        BackFromReset,  // with the wait for the device after a factory reset
    };
    // The reboot request and its countdown, ending as `end` says
    // (nk::StartCountdownUntilBack).
    void reboot(const std::string& key, const std::string& address, const std::string& user,
                const std::string& password, const HttpCtrlCallback& callback, RebootEnd end);
    // The flashing-progress poll thread's body.
    static void query_update_firmware_progress(const Helper& helper, const Life& life, const std::string& key,
                                               const HttpCtrlCallback& callback);
    // One progress query for the FWInfo `key`: the percentage, or -1.
    static std::int32_t query_and_parse_progress(const Helper& helper, const std::string& key);
    // The firmware upload's announcement: the full path of `file` sent as
    // "frmChangeFileName"; false (logged under `where`, the place of the
    // upload) unless the device accepted it.
    bool announce_firmware(const char* where, const std::string& address, const std::string& host,
                           const std::string& user, const std::string& password, const std::string& file);

private:
    std::int32_t timeout_ms_;
};

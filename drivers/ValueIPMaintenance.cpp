// ValueIPHttpCtrl's maintenance work: reboot and its countdown, configuration
// export and import, factory default, the flashing-progress poll and the
// firmware upload.
//
// The countdown and the poll run on threads started through
// nk::StartDriverThread that hold the HTTP helper, the life block, the key
// and the callback, never the driver; they sleep through the life block, so
// stopping or destroying the driver ends them at their next check without a
// further report.
//
// The firmware goes as a hand-built multipart POST to "/goform/upldForm"
// over a plain TCP connection of its own (drivers/RawUpload.h): connecting
// and every write are bounded by the connect time-out, and after the last
// byte the driver waits at most min(time-out, 5 s) for a status line. An
// answer of 300 or more fails the upload (a redirect to a login page is no
// accepted file); silence leaves it a success, which the progress poll then
// confirms.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "core/FileBuffer.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"
#include "drivers/FlashingProgress.h"
#include "drivers/RawUpload.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "drivers/ValueIPUpload.h"

using nk::ReportMissingSecret;
using nk::SecretLookup;
using nk::SecretName;

namespace {

using Json = ValueIPHttpCtrl::Json;
using Exchange = ValueIPHttpCtrl::Exchange;

const char kBoundary[] = "---------------------------7e12cda2f08c6";
// The fixed values of the upload cookie: a model name, a private address and
// a serial number of the forms the device page writes.
const char kCookieModel[] = "IPC200";
const char kCookieIp[] = "192.168.1.2";
const char kCookieSerial[] = "00000000000000000000";
const std::int64_t kTickMs = 1000;
const std::int32_t kDone = 100;
// How long a flashing progress may stay where it is.
const std::int64_t kStuckProgressMs = 180000;
// The longest wait for the upload's status line after the last byte.
const std::int32_t kAnswerWaitMs = 5000;

bool HasControl(const std::string& text) { return std::any_of(text.begin(), text.end(), nk::IsControlByte); }

// A cookie value: the bytes that would end or split the pair, or start an
// escape, written %XX.
std::string CookieValue(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (c == ';' || c == ',' || c == ' ' || c == '%' || c == '"') {
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The record's text at `path`; "" when absent.
std::string Text(const XmlElement& record, const char* path)
{
    std::string value;
    record.GetText(path, value);
    return value;
}

// The whole file; false when it cannot be read. An empty regular file is
// read as no bytes.
bool ReadFile(const std::string& path, std::unique_ptr<CFileReader>& content)
{
    auto reader = std::make_unique<CFileReader>(path);
    if (reader->GetSize() <= 0) {
        // CFileReader gives no bytes for a missing file as well: only a
        // regular, readable file that is empty counts.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != 0 || error ||
            !std::ifstream(path, std::ios::binary))
            return false;
    }
    content = std::move(reader);
    return true;
}

// Connects to `target` and writes head, file and tail as one stream, every
// wait bounded by `timeoutMs`; then waits at most min(time-out, 5 s) for an
// answer's status line. False on a failed connect or write, or on a status
// of 300 or more: silence or a close leaves the upload a success, which the
// progress poll then confirms.
bool UploadRaw(const ValueIPHttpCtrl::Life& life, std::int32_t timeoutMs, const nk::RawTarget& target,
               const std::string& head, const IBuffer& content)
{
    const char* const kWhere = "UploadRaw";
    const nk::RawStopped stopped = [life] { return life->stopped(); };
    const int fd = nk::ConnectRaw(target, timeoutMs, stopped);
    if (fd < 0) {
        NK_LOG(kWhere, "[2] Upload Firmware Error, reason = connect failed");
        return false;
    }
    const std::string tail = nk::ValueIPUploadTail();
    std::size_t written = 0;
    const bool sent = nk::WriteRawBuffers(
        fd, {head, std::string_view(content.GetData(), static_cast<std::size_t>(content.GetSize())), tail}, timeoutMs,
        stopped, &written);
    NK_LOG(kWhere, "Send Request %zu finished", written);
    int status = 0;
    if (sent)
        status = nk::ReadRawStatus(fd, std::min(timeoutMs, kAnswerWaitMs), stopped);
    ::close(fd);
    if (!sent) {
        NK_LOG(kWhere, "[2] Upload Firmware Error, reason = write failed");
        return false;
    }
    if (nk::RawUploadRefused(status)) {
        NK_LOG(kWhere, "[2] Upload Firmware Error, reason = answered %d", status);
        return false;
    }
    return true;
}

}  // namespace

// ---- the upload request -----------------------------------------------------------

namespace nk {

std::string ValueIPUploadHead(const std::string& host, const std::string& fileName, std::int64_t fileSize,
                              const std::string& user, const std::string& password)
{
    const std::string hostText = RawHostHeader(host);
    if (hostText.empty() || fileName.empty() || HasControl(fileName) || fileName.find('"') != std::string::npos ||
        fileSize < 0 || HasControl(user) || HasControl(password))
        return "";
    const std::int64_t length = kValueIPUploadFixedBytes + static_cast<std::int64_t>(fileName.size()) + fileSize;
    // The session cookie of the device's own upload page.
    const std::string cookie =
        "s_Language=tc_cn.js; s_asptitle=HD-Network%20Real-time%20Monitoring%20System; "
        "s_isofDome=n; s_isofIr=y; s_sModel=imx123; s_modelNo=" +
        std::string(kCookieModel) + "; s_deviceName=" + kCookieModel + "; s_browsertype=1; s_ip=" + kCookieIp +
        "; s_username=" + CookieValue(user) + "; s_psw=" + CookieValue(password) +
        "; s_channum=1; s_type=3; s_httpport=80; s_port=5050; s_sn=" + kCookieSerial +
        "; s_alarmnum=1; s_rtspport=554; s_rtmpport=1935; s_devtype=0";
    std::string head = "POST /goform/upldForm HTTP/1.1\r\n";
    head += "Accept: text/html, application/xhtml+xml, */*\r\n";
    head += "Referer: http://" + hostText + "/public/sys_update.asp\r\n";
    head += "Accept-Language: zh-TW\r\n";
    head += "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n";
    head += std::string("Content-Type: multipart/form-data; boundary=") + kBoundary + "\r\n";
    head += "Accept-Encoding: gzip, deflate\r\n";
    head += "Host: " + hostText + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Connection: Keep-Alive\r\n";
    head += "Cache-Control: no-cache\r\n";
    head += "Cookie: " + cookie + "\r\n";
    head += "\r\n";
    head += std::string("--") + kBoundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"selfile\"; filename=\"" + fileName + "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "\r\n";
    return head;
}

std::string ValueIPUploadTail() { return std::string("\r\n--") + kBoundary + "--\r\n"; }

}  // namespace nk

// ---- reboot and its countdown ---------------------------------------------------

void ValueIPHttpCtrl::Reboot(std::string key, std::string address, std::string user, std::string password,
                             HttpCtrlCallback callback)
{
    reboot(key, address, user, password, callback, RebootEnd::Back);
}

void ValueIPHttpCtrl::reboot(const std::string& key, const std::string& address, const std::string& user,
                             const std::string& password, const HttpCtrlCallback& callback, RebootEnd end)
{
    const char* const kWhere = "ValueIPHttpCtrl::reboot";
    const char* const addr = address.c_str();
    try {
        NK_LOG(kWhere, "{5}%s(#%p) Reboot %s, user %s", addr, nk::LogThreadId(), nk::LoggableKey(key).c_str(),
               user.c_str());
        const auto fail = [&](const char* why, int value) {
            NK_LOG(kWhere, "[2]%s(#%p) %s (%d)", addr, nk::LogThreadId(), why, value);
            nk::ReportNumber(life(), key, -1, callback);
        };
        const auto count = [&] {
            if (end == RebootEnd::Count)
                nk::StartCountdown(life(), key, kRebootSeconds, callback);
            else
                nk::StartCountdownUntilBack(life(), key, nk::FixedRebootCount(kRebootSeconds),
                                            nk::MakeBackCheck(address, timeout_ms_), callback,
                                            end == RebootEnd::Back ? nk::CountFor::Reboot : nk::CountFor::FactoryReset);
        };
        std::string host;
        std::int32_t port = 80;
        if (!split_address(address, host, port))
            return fail("Reboot failed", -1);
        Answer answer;
        Json reply;
        switch (json_command(helper(), kWhere, address, "frmDeviceReboot",
                             request_document(0, host, user, password, Json::object()), user, password, answer, reply,
                             nk::HttpRequestKind::Command)) {
        case Exchange::Failed:
        case Exchange::NotJson: return fail("Reboot failed", answer.status);
        case Exchange::Empty:
            // An empty answer is the device going down at once; it counts
            // only when the device accepted the request.
            if (!answer.ok())
                return fail("Reboot failed", answer.status);
            return count();
        case Exchange::Reply: break;
        }
        std::int32_t result = -1;
        if (!read_integer(reply, "result", result) || result < 0) {
            NK_LOG(kWhere, "[2]%s(#%p) Result = %d -- Login error", addr, nk::LogThreadId(), result);
            return nk::ReportNumber(life(), key, -1, callback);
        }
        count();
    } catch (...) {
        NK_LOG(kWhere, "[2]%s(#%p) Reboot failed", addr, nk::LogThreadId());
        nk::ReportNumber(life(), key, -1, callback);
    }
}

// ---- configuration export and import ------------------------------------------------

void ValueIPHttpCtrl::SaveConfigulation(std::string key, std::string address, std::string user, std::string password,
                                        HttpCtrlCallback callback)
{
    const char* const kWhere = "ValueIPHttpCtrl::SaveConfigulation";
    const char* const addr = address.c_str();
    const auto fail = [&](int status) {
        NK_LOG(kWhere, "[2]%s(#%p) Save Configuration failed (%d)", addr, nk::LogThreadId(), status);
        if (callback && !life()->stopped())
            callback(key, "");
    };
    try {
        NK_LOG(kWhere, "{5}%s(#%p) Save configuration %s, user %s", addr, nk::LogThreadId(),
               nk::LoggableKey(key).c_str(), user.c_str());
        std::string host;
        std::int32_t port = 80;
        if (!split_address(address, host, port))
            return fail(-1);
        const std::string url = address + "/goform/frmGetConfigFile";
        NK_LOG(kWhere, "%s(#%p) Get %s", addr, nk::LogThreadId(), url.c_str());
        std::string headers, body;
        const int status = helper()->get(url, nk::HttpPort(port), user, password, headers, body, CURLAUTH_BASIC,
                                         nk::HttpRequestKind::Command);
        // Only an accepted request's body is the configuration: an error page
        // is never handed on to be saved.
        if (!nk::HttpSuccess(status) || body.empty())
            return fail(status);
        if (callback && !life()->stopped())
            callback(key, std::move(body));
    } catch (...) {
        fail(-1);
    }
}

void ValueIPHttpCtrl::LoadConfigulation(std::string key, std::string address, std::string user, std::string password,
                                        HttpCtrlCallback callback)
{
    const char* const kWhere = "ValueIPHttpCtrl::LoadConfigulation";
    const char* const addr = address.c_str();
    std::string mac;
    const auto fail = [&](const char* why, int status) {
        NK_LOG(kWhere, "[2]%s(#%p) %s (%d)", addr, nk::LogThreadId(), why, status);
        if (callback && !life()->stopped())
            callback(mac, "");
    };
    try {
        std::string file;
        XmlElement record;
        if (record.Parse(key) == 0) {
            mac = Text(record, "MacAddr");
            file = Text(record, "FwFile");
        }
        NK_LOG(kWhere, "{5}%s(#%p) Load configuration %s, MAC %s, user %s", addr, nk::LogThreadId(), file.c_str(),
               mac.c_str(), user.c_str());
        std::string host;
        std::int32_t port = 80;
        if (!split_address(address, host, port))
            return fail("Invalid address", -1);
        CFileReader content(file);
        if (content.GetSize() <= 0)
            return fail("Cannot read the configuration file", -1);
        const std::string url = address + "/goform/frmSetConfigFile";
        NK_LOG(kWhere, "%s(#%p) Post %s", addr, nk::LogThreadId(), url.c_str());
        std::string headers, body;
        const int status = helper()->post(url, nk::HttpPort(port), user, password,
                                          std::string(content.GetData(), static_cast<std::size_t>(content.GetSize())),
                                          headers, body, CURLAUTH_BASIC, {}, nk::HttpRequestKind::Upload);
        // A refused or failed upload left the device as it was: no reboot.
        if (!nk::HttpSuccess(status))
            return fail("Load Configuration failed", status);
        // The reply may say so itself: a JSON reply with a negative "result".
        Json reply;
        std::int32_t result = 0;
        if (parse_reply(body, reply) && refused(reply, result))
            return fail("Load Configuration failed, Result", result);
        reboot(mac, address, user, password, callback, RebootEnd::Count);
    } catch (...) {
        fail("Load Configuration failed", -1);
    }
}

// ---- factory default --------------------------------------------------------------

void ValueIPHttpCtrl::LoadDefault(std::string key, std::string address, std::string user, std::string password,
                                  HttpCtrlCallback callback)
{
    const char* const kWhere = "ValueIPHttpCtrl::LoadDefault";
    const char* const addr = address.c_str();
    const auto fail = [&](const char* why, int value) {
        NK_LOG(kWhere, "[2]%s(#%p) %s (%d)", addr, nk::LogThreadId(), why, value);
        nk::ReportNumber(life(), key, -1, callback);
    };
    try {
        NK_LOG(kWhere, "{5}%s(#%p) Load default %s, user %s", addr, nk::LogThreadId(), nk::LoggableKey(key).c_str(),
               user.c_str());
        // Every part of the configuration, the network and the accounts too.
        Json flags = Json::object();
        for (const char* name :
             {"bNetwork", "bIPChannel", "bAlarm", "bAccount", "bDisplaySet", "bResolveMode", "bRecordCfg", "bOtherCfg"})
            flags[name] = 1;
        std::string host;
        std::int32_t port = 80;
        if (!split_address(address, host, port))
            return fail("Load Default Error", -1);
        Answer answer;
        Json reply;
        switch (json_command(helper(), kWhere, address, "fmParaSysRestore",
                             request_document(0, host, user, password, flags), user, password, answer, reply,
                             nk::HttpRequestKind::Command)) {
        case Exchange::Failed:
        case Exchange::Empty: return fail("Load Default Error", answer.status);
        case Exchange::NotJson: return fail("Unexpected Error", answer.status);
        case Exchange::Reply: break;
        }
        std::int32_t result = -1;
        if (!read_integer(reply, "result", result) || result < 0)
            return fail("Load Default Error, result", result);
        reboot(key, address, user, password, callback, RebootEnd::BackFromReset);
    } catch (...) {
        fail("Unexpected Error", -1);
    }
}

// ---- flashing progress --------------------------------------------------------------

void ValueIPHttpCtrl::QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback)
{
    // Without a callback there is nobody to tell: no thread, no request.
    if (!callback)
        return;
    Helper helper = this->helper();
    Life life = this->life();
    nk::StartOrReportFailure(life, key, callback, [helper, life, key, callback] {
        query_update_firmware_progress(helper, life, key, callback);
    });
}

void ValueIPHttpCtrl::query_update_firmware_progress(const Helper& helper, const Life& life, const std::string& key,
                                                     const HttpCtrlCallback& callback)
{
    nk::FlashingProgress flashing(life->now_ms());
    while (!life->stopped()) {
        std::int32_t progress = query_and_parse_progress(helper, key);
        const std::int64_t now = life->now_ms();
        flashing.Read(progress, now);
        // A device whose flashing does not pass its highest value, or takes
        // longer than any flashing, is not followed for ever: it ends as a
        // failed query does.
        if (progress >= 0 && progress < kDone) {
            if (flashing.StandingFor(now) > kStuckProgressMs) {
                NK_LOG("ValueIPHttpCtrl::query_update_firmware_progress", "[2](#%p) Progress %d does not move on",
                       nk::LogThreadId(), progress);
                progress = -1;
            } else if (flashing.Overdue(now)) {
                NK_LOG("ValueIPHttpCtrl::query_update_firmware_progress", "[2](#%p) Flashing takes too long at %d",
                       nk::LogThreadId(), progress);
                progress = -1;
            }
        }
        // A negative value is the failed query: reported as "" and the end.
        nk::ReportNumber(life, key, progress, callback);
        if (progress < 0 || progress >= kDone)
            return;
        if (!life->sleep_for(kTickMs))
            return;
    }
}

std::int32_t ValueIPHttpCtrl::query_and_parse_progress(const Helper& helper, const std::string& key)
{
    const char* const kWhere = "ValueIPHttpCtrl::query_and_parse_progress";
    std::string addr;
    try {
        std::string user, password;
        XmlElement record;
        if (record.Parse(key) == 0) {
            addr = Text(record, "Addr");
            user = Text(record, "Username");
            password = Text(record, "Password");
        }
        NK_LOG(kWhere, "{5}%s(#%p) query_update_firmware_progress %s", addr.c_str(), nk::LogThreadId(),
               Text(record, "MacAddr").c_str());
        std::string host;
        std::int32_t port = 80;
        if (!split_address(addr, host, port)) {
            NK_LOG(kWhere, "[2]%s(#%p) Query Update Firmware Error, no address", addr.c_str(), nk::LogThreadId());
            return -1;
        }
        Answer answer;
        Json reply;
        const Exchange exchange = json_command(helper, kWhere, addr, "GetProgress",
                                               request_document(0, host, user, password, Json::object()), user,
                                               password, answer, reply);
        if (exchange != Exchange::Reply) {
            NK_LOG(kWhere, "[2]%s(#%p) Query Update Firmware Error (%d)", addr.c_str(), nk::LogThreadId(),
                   answer.status);
            return -1;
        }
        std::int32_t result = -1, progress = -1;
        const auto data = reply.find("data");
        if (!read_integer(reply, "result", result) || result != 0 || data == reply.end() ||
            !read_integer(*data, "Progress", progress)) {
            NK_LOG(kWhere, "[2]%s(#%p) Unexpected Error (result %d)", addr.c_str(), nk::LogThreadId(), result);
            return -1;
        }
        return progress;
    } catch (...) {
        NK_LOG(kWhere, "[2]%s(#%p) Unexpected Error", addr.c_str(), nk::LogThreadId());
        return -1;
    }
}

// ---- firmware upload ----------------------------------------------------------------

bool ValueIPHttpCtrl::announce_firmware(const char* where, const std::string& address, const std::string& host,
                                        const std::string& user, const std::string& password, const std::string& file)
{
    const char* const addr = address.c_str();
    // The announcement names the full path, as the device's page does.
    Json data = Json::object();
    data["fileName"] = file;
    Answer answer;
    Json reply;
    const Exchange exchange = json_command(helper(), where, address, "frmChangeFileName",
                                           request_document(0, host, user, password, data), user, password, answer,
                                           reply, nk::HttpRequestKind::Command);
    // Any body of an accepted request lets the upload go on; an error page
    // does not, nor a reply whose "result" is a refusal.
    if (exchange == Exchange::Failed || exchange == Exchange::Empty || !answer.ok()) {
        NK_LOG(where, "[2]%s(#%p) UpdateFirmware Error (%d)", addr, nk::LogThreadId(), answer.status);
        return false;
    }
    std::int32_t result = 0;
    if (exchange == Exchange::Reply && refused(reply, result)) {
        NK_LOG(where, "[2]%s(#%p) UpdateFirmware Error, Result = %d", addr, nk::LogThreadId(), result);
        return false;
    }
    return true;
}

void ValueIPHttpCtrl::UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                                     HttpCtrlCallback callback)
{
    const char* const kWhere = "ValueIPHttpCtrl::UpdateFirmware";
    const char* const addr = address.c_str();
    const auto fail = [&](const char* why) {
        NK_LOG(kWhere, "[2]%s(#%p) %s", addr, nk::LogThreadId(), why);
        nk::ReportNumber(life(), key, -1, callback);
    };
    try {
        std::string file;
        XmlElement record;
        if (record.Parse(key) == 0)
            file = Text(record, "FwFile");
        NK_LOG(kWhere, "{5}%s(#%p) Update firmware %s, MAC %s, user %s", addr, nk::LogThreadId(), file.c_str(),
               Text(record, "MacAddr").c_str(), user.c_str());
        std::string host;
        std::int32_t port = 80;
        if (!split_address(address, host, port))
            return fail("Invalid address");
        nk::RawTarget target;
        if (!nk::ParseRawTarget(host, nk::HttpPort(port), &target))
            return fail("Upload Firmware Error, reason = not a numeric address");
        // The upload's cookie carries the built-in device account: without its
        // password nothing is sent.
        const SecretLookup factory = ReadSecret(SecretName::FactoryPassword);
        if (!factory.found) {
            NK_LOG(kWhere, "[2]%s(#%p) no factory password: %s", addr, nk::LogThreadId(), factory.reason.c_str());
            ReportMissingSecret(SecretName::FactoryPassword, factory.reason);
            return nk::ReportNumber(life(), key, -1, callback);
        }
        // What cannot go into the request is refused before anything is sent.
        // The part is named by the path's last element, after a "/" or a backslash.
        const std::string fileName = nk::UploadFileName(file.substr(file.find_last_of("/\\") + 1));
        if (fileName.empty() || HasControl(factory.value))
            return fail("The factory password or the file name cannot go into the request");
        std::unique_ptr<CFileReader> content;
        if (!ReadFile(file, content))
            return fail("Cannot open the file");
        const std::string head = nk::ValueIPUploadHead(host, fileName, content->GetSize(), nk::kValueIPUploadUser,
                                                       factory.value);
        if (head.empty())
            return fail("Cannot build the request");

        if (!announce_firmware(kWhere, address, host, user, password, file))
            return nk::ReportNumber(life(), key, -1, callback);
        if (life()->stopped())
            return;
        if (!UploadRaw(life(), timeout_ms_, target, head, *content))
            return fail("Upload Firmware Error");
        nk::ReportNumber(life(), key, kDone, callback);
    } catch (...) {
        fail("Unexpected Error");
    }
}

/*
 * Drives the maker's cameras over HTTP on behalf of IHttpCtrl. Reboot and factory reset send one
 * PUT command and then run the reboot wait, which reads "rebootTime" from the event page and
 * starts a countdown thread. The firmware upgrade reads the camera's upgrade information, loads
 * the file, checks it and may trim it to the needed packets, then PUTs it with a long stall
 * time-out, reporting 0 and then 100 or -1. Following the flashing starts with a streaming status
 * connection whose frames are joined across reads; on error, silence or a stalled value it closes
 * the shared helper and hands the same FlashingProgress to a poller of the event page. The threads
 * share only the helper, the life block and copies of the key and callback.
 */
#include "drivers/ZentarionIPCamHttpCtrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <optional>

#include "access/HttpHelper.h"
#include "access/ProgressStream.h"
#include "core/DebugLog.h"
#include "core/DecimalText.h"
#include "core/FileBuffer.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"
#include "drivers/FlashingProgress.h"
#include "drivers/FwInfo.h"

using nk::ReportMissingSecret;
using nk::SecretLookup;
using nk::SecretName;

namespace {

const char kRebootPath[] = "/cgi-bin/Reboot.cgi";
const char kLoadDefaultPath[] = "/cgi-bin/Config.cgi?cmd=load_default";
const char kInfoPath[] = "/cgi-bin/fwUpgradeInfo";
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
const char kMcuPath[] = "/PSIA/Custom/Zentarion/PTZ/channels/0/deviceInfo";
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";
// Read by two loops: the fallback poller takes "flashBurningPercentage" from it, the reboot wait
// takes "rebootTime".
const char kEventPath[] = "/PSIA/Custom/Zentarion/singleEvent";

// The status connection.
const std::int64_t kReadPauseMs = 200;
// Used twice by StreamPatience: as the longest run of empty reads and as the longest time the
// highest progress may stand before the poller takes over.
const std::int64_t kSilenceBeforeHandOverMs = 60000;
// On the status connection a progress of exactly 200 is the camera's rejection, not a percentage;
// it is tested before the ">= 100 means done" rule.
const std::int32_t kRejected = 200;
// The fallback poller.
const std::int64_t kPollWaitMs = 5000;
// At 5000 ms a sleep, 36 readings in a row that fail or bring nothing new mean about 36 × 5 s =
// 180 s of waiting before the poller reports "".
const std::int32_t kPollLimit = 36;
// From a progress of 70 the poller sleeps 1000 ms and allows 60 misses in a row, about 60 s of
// sleeps.
const std::int32_t kFastFrom = 70;
const std::int64_t kFastPollWaitMs = 1000;
const std::int32_t kFastPollLimit = 60;
// The reboot wait.
const int kRebootTimeTries = 3;
// Three tries with two 500 ms pauses between them: at most 1 s of sleeping before the reboot wait
// gives up.
const std::int64_t kRebootTimeRetryMs = 500;

// Addr, Username and Password of an FWInfo key ("" where missing), and the
// host and port of the address (port 80 when it does not split).
struct Account : nk::FwInfoAccount {
    std::string host;
    // Stays 80 when the address does not split, since ReadAccount writes it back.
    std::int32_t port = 80;
};

Account ReadAccount(const std::string& key)
{
    Account a;
    // Only the FwInfoAccount part is assigned; host and port keep their defaults until
    // split_address fills them.
    static_cast<nk::FwInfoAccount&>(a) = nk::ReadFwInfoAccount(key);
    // Whatever split_address left in the port on failure, the port becomes 80 again.
    if (!IHttpCtrl::split_address(a.addr, a.host, a.port))
        a.port = 80;
    return a;
}

// The leading decimal number of an element's text: nullopt when the element
// is missing, 0 when its text starts with no number.
std::optional<std::int32_t> ElementNumber(const XmlElement& root, const char* path)
{
    std::string text;
    if (root.GetText(path, text) != 0)
        return std::nullopt;
    std::int32_t value = 0;
    // A failed read counts as 0, so an element that is present never gives nullopt.
    if (!nk::ReadDecimal(text, value))
        value = 0;
    return value;
}

// The event page's reboot time in seconds: the leading decimal number of its
// "rebootTime" (0 when the page does not parse, the element is missing or
// its text starts with no number). A number beyond 32 bits stands at the
// end of the range on its side, so a huge one stays huge.
std::int32_t RebootTime(const std::string& body)
{
    XmlElement root;
    std::string text;
    if (root.Parse(body) != 0 || root.GetText("rebootTime", text) != 0)
        return 0;
    std::int32_t value = 0;
    // A text ReadDecimal accepts is returned as it was read; only the rejected texts go on to the
    // out-of-range test below.
    if (nk::ReadDecimal(text, value))
        return value;
    // A rejected text whose first non-space character, after one optional sign, is a digit is
    // taken as a number beyond 32 bits. Example: "99999999999" gives INT32_MAX, later counted as
    // nk::kMaxRebootSeconds; "-99999999999" gives INT32_MIN, which reboot_countdown reports as "";
    // "abc" gives 0.
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return 0;
    return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// timeout_ms_ serves the reboot wait's back check and the stall time-out restored after the
// firmware upload.
ZentarionIPCamHttpCtrl::ZentarionIPCamHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time)), timeout_ms_(timeoutMs)
{
}

void ZentarionIPCamHttpCtrl::notify_progress(const std::string& key, std::int32_t value,
                                             const HttpCtrlCallback& callback)
{
    nk::ReportNumber(key, value, callback);
}

bool ZentarionIPCamHttpCtrl::parse_fw_upgrade_info(const std::string& reply, std::vector<FwUpgradeEntry>& entries)
{
    // Read into a local so a failed parse leaves the caller's entries as they were.
    std::vector<FwUpgradeEntry> read;
    if (nk::ReadFwUpgradeInfo(reply, kMaxInfoPackets, read) != 0)
        return false;
    entries = std::move(read);
    return true;
}

std::vector<std::int32_t> ZentarionIPCamHttpCtrl::parse_status_frames(nk::ProgressStreamJoiner& joiner,
                                                                      std::string_view chunk)
{
    std::vector<std::int32_t> values;
    // The joiner keeps the bytes of an unfinished frame between calls, so every chunk of one
    // connection has to go through the same joiner, in arrival order.
    joiner.FeedFramePayloads(chunk, [&](std::string_view text) {
        XmlElement payload;
        if (payload.Parse(text) != 0)
            return;
        std::string progress;
        std::int32_t value = 0;
        // Frames that do not parse, lack "progress", or carry a negative or unreadable number add
        // nothing.
        if (payload.GetText("progress", progress) == 0 && nk::ReadDecimal(progress, value) && value >= 0)
            values.push_back(value);
    });
    return values;
}

std::int32_t ZentarionIPCamHttpCtrl::parse_progress2(const std::string& reply)
{
    XmlElement root;
    std::optional<std::int32_t> value;
    // A page that does not parse leaves value empty, so it gives -1 just like a missing element.
    if (root.Parse(reply) == 0)
        value = ElementNumber(root, "flashBurningPercentage");
    if (!value) {
        NK_LOG("ZentarionIPCamHttpCtrl::parse_progress2", "{5} Get Value Failed");
        return -1;
    }
    return *value;
}

// ---- reboot and factory default ---------------------------------------------

void ZentarionIPCamHttpCtrl::Reboot(std::string key, std::string address, std::string user, std::string password,
                                    HttpCtrlCallback callback)
{
    // Reboot and LoadDefault share reboot_request; only the path, the log texts and countFor,
    // which picks how the countdown ends, differ.
    reboot_request("Reboot", kRebootPath, "Reboot failed", std::move(key), address, user, password, std::move(callback),
                   nk::CountFor::Reboot);
}

void ZentarionIPCamHttpCtrl::LoadDefault(std::string key, std::string address, std::string user, std::string password,
                                         HttpCtrlCallback callback)
{
    // Asked at its address as after a reboot; a camera back with its factory
    // settings may answer elsewhere, so its silence is no failure.
    reboot_request("LoadDefault", kLoadDefaultPath, "LoadDefault Failed", std::move(key), address, user, password,
                   std::move(callback), nk::CountFor::FactoryReset);
}

void ZentarionIPCamHttpCtrl::reboot_request(const char* operation, const char* path, const char* failure,
                                            std::string key, const std::string& address, const std::string& user,
                                            const std::string& password, HttpCtrlCallback callback,
                                            nk::CountFor countFor)
{
    NK_LOG("ZentarionIPCamHttpCtrl::reboot_request", "{5}%s(#%p) %s, user %s", address.c_str(), nk::LogThreadId(),
           operation, user.c_str());
    std::string host;
    std::int32_t port = 80;
    // An address that does not split, or a stopped driver, reports "" without sending any request.
    if (!split_address(address, host, port) || life()->stopped()) {
        NK_LOG("ZentarionIPCamHttpCtrl::reboot_request", "[2]%s(#%p) %s", address.c_str(), nk::LogThreadId(), failure);
        nk::ReportNumber(life(), key, -1, callback);
        return;
    }
    const std::string url = address + path;
    NK_LOG("ZentarionIPCamHttpCtrl::reboot_request", "%s(#%p) PUT %s", address.c_str(), nk::LogThreadId(), url.c_str());
    std::string headers, body;
    // PUT with an empty body and basic authentication, as a command request.
    const int status = helper()->put(url, nk::HttpPort(port), user, password, std::string(), headers, body,
                                     CURLAUTH_BASIC, nk::HttpRequestKind::Command);
    std::int32_t code = 0;
    // A body that carries a status code that is not a success counts as refusal even with a
    // successful HTTP status; a body without such a code leaves refused false.
    const bool refused = nk::ReplyStatusCode(body, code) && !nk::StatusCodeSucceeded(code);
    if (!nk::HttpSuccess(status) || refused) {
        NK_LOG("ZentarionIPCamHttpCtrl::reboot_request", "[2]%s(#%p) %s (%d, statusCode %d)", address.c_str(),
               nk::LogThreadId(), failure, status, refused ? int(code) : 0);
        nk::ReportNumber(life(), key, -1, callback);
        return;
    }
    // Runs on the calling thread. The wait reads the address from the key's FwInfo record rather
    // than from `address`, and passes timeout_ms_ as the back-check time-out.
    query_reboot_progress(helper(), life(), key, callback, timeout_ms_, countFor);
}

// ---- firmware upgrade -------------------------------------------------------

namespace {

// The steps below log under the place `where` of the operation they serve.

// Logs the upgrade's failure `what`; false, for the step that failed.
bool UpgradeFailed(const char* where, const char* addr, const char* what)
{
    NK_LOG(where, "[2]%s(#%p) %s", addr, nk::LogThreadId(), what);
    return false;
}

// The whole firmware file into `content`; false (logged) when it cannot be
// read or held.
bool LoadFirmware(const char* where, const char* addr, const std::string& file,
                  std::shared_ptr<const std::string>& content)
{
    const CFileReader reader(file);
    // An empty file is refused along with one whose size does not read as positive.
    if (reader.GetSize() <= 0) {
        NK_LOG(where, "[2]%s(#%p) Error open FW_FILE %s", addr, nk::LogThreadId(), file.c_str());
        return false;
    }
    try {
        // A file too large to hold raises bad_alloc, which becomes a logged failure instead of
        // escaping.
        content = std::make_shared<const std::string>(reader.GetData(), static_cast<std::size_t>(reader.GetSize()));
    } catch (const std::bad_alloc&) {
        return UpgradeFailed(where, addr, "Error open FW_FILE");
    }
    return true;
}

// Checks the bundle in `content` against the camera's upgrade information
// `info` and, when `trim`, leaves in `content` only the packets the camera
// needs; false (logged) when the bundle is damaged or holds nothing for it.
bool FitFirmware(const char* where, const char* addr, const std::string& file, const std::string& info, bool trim,
                 std::shared_ptr<const std::string>& content)
{
    NK_LOG(where, "%s(#%p) Check firmware version", addr, nk::LogThreadId());
    CFwBundleReader bundle;
    // Both a bundle that does not load and one that fails CheckFwBundle end here; FwBundleFault
    // names the fault when it can, else the log says "not loaded".
    if (bundle.LoadShared(content) != 0 || nk::CheckFwBundle(bundle) != 0) {
        const char* fault = nk::FwBundleFault(bundle.GetBytes());
        NK_LOG(where, "[2]%s(#%p) Firmware bundle %s is damaged: %s", addr, nk::LogThreadId(), file.c_str(),
               fault ? fault : "not loaded");
        return false;
    }
    std::vector<FwUpgradeEntry> entries;
    if (!ZentarionIPCamHttpCtrl::parse_fw_upgrade_info(info, entries))
        return UpgradeFailed(where, addr, "Parse fw upgrade info content FAILED");
    // The packet ids the camera's entries call for; none means this bundle holds nothing for this
    // camera.
    const std::vector<std::int32_t> ids = nk::SelectFwPackets(bundle, entries);
    if (ids.empty())
        return UpgradeFailed(where, addr, "FW Version is not matched");
    // Without trimming, the checked bundle goes up whole and unchanged.
    if (!trim)
        return true;
    std::string trimmed;
    // A failed trim and a failed allocation log the same mismatch text as an empty selection.
    if (nk::BuildTrimmedFwBundle(bundle, ids, trimmed) != 0)
        return UpgradeFailed(where, addr, "FW Version is not matched");
    try {
        // Replaces the caller's content, so upload_firmware sends the trimmed bundle.
        content = std::make_shared<const std::string>(std::move(trimmed));
    } catch (const std::bad_alloc&) {
        return UpgradeFailed(where, addr, "FW Version is not matched");
    }
    return true;
}

}  // namespace

void ZentarionIPCamHttpCtrl::UpdateFirmware(std::string key, std::string address, std::string user,
                                            std::string password, HttpCtrlCallback callback)
{
    const char* const kWhere = "ZentarionIPCamHttpCtrl::UpdateFirmware";
    const char* const addr = address.c_str();
    NK_LOG(kWhere, "{5}%s(#%p) UpgradeFirmware", addr, nk::LogThreadId());
    std::string host, info;
    std::int32_t port = 80;
    // The info request is made only when the address splits; otherwise the status is -1.
    const int infoStatus = split_address(address, host, port)
                               ? get_upgrade_info(kWhere, address, port, user, password, info)
                               : -1;
    // A negative or refused status stops before the file is read; any other status goes on.
    if (infoStatus < 0 || nk::HttpRefused(infoStatus)) {
        UpgradeFailed(kWhere, addr, "GetFirmwareInfo Fail");
        nk::ReportNumber(life(), key, -1, callback);
        return;
    }

    // Only a 200 answer is an upgrade information to check against; without
    // one the whole file goes up unchecked and the camera checks it.
    const bool check = infoStatus == 200;
    std::string file, model;
    XmlElement record;
    // The key is an XML record carrying FwFile and ModelName; a key that does not parse leaves
    // both empty.
    if (record.Parse(key) == 0) {
        record.GetText("FwFile", file);
        record.GetText("ModelName", model);
    }
    NK_LOG(kWhere, "%s(#%p) %sFW_FILE = %s", addr, nk::LogThreadId(), check ? "Need check FW Version, " : "",
           file.c_str());
    // Any model whose name contains "9362" gets the whole bundle, still checked when check is set;
    // every other model, an empty name included, gets the trimmed one.
    const bool trim = model.find("9362") == std::string::npos;
    std::shared_ptr<const std::string> content;
    if (!LoadFirmware(kWhere, addr, file, content) ||
        (check && !FitFirmware(kWhere, addr, file, info, trim, content))) {
        nk::ReportNumber(life(), key, -1, callback);
        return;
    }

    // Stopped before the upload: it returns without reporting anything.
    if (life()->stopped())
        return;
    NK_LOG(kWhere, "{5}%s(#%p) Upgrade firmware %s", addr, nk::LogThreadId(), file.c_str());
    nk::ReportNumber(life(), key, 0, callback);
    // "0" was reported just before this call, so a failed upload reports "" after it.
    const bool taken = upload_firmware(kWhere, address, port, user, password, file, content);
    nk::ReportNumber(life(), key, taken ? 100 : -1, callback);
}

int ZentarionIPCamHttpCtrl::get_upgrade_info(const char* where, const std::string& address, std::int32_t port,
                                             const std::string& user, const std::string& password, std::string& info)
{
    const std::string url = address + kInfoPath;
    NK_LOG(where, "%s(#%p) GetFirmwareInfo %s", address.c_str(), nk::LogThreadId(), url.c_str());
    std::string headers;
    // A stopped driver gives -1 without a request; otherwise the helper's GET status, with the
    // body in `info`.
    return life()->stopped() ? -1
                             : helper()->get(url, nk::HttpPort(port), user, password, headers, info, CURLAUTH_BASIC);
}

bool ZentarionIPCamHttpCtrl::upload_firmware(const char* where, const std::string& address, std::int32_t port,
                                             const std::string& user, const std::string& password,
                                             const std::string& file, const std::shared_ptr<const std::string>& content)
{
    // The camera may check the whole image before it answers.
    const std::string url = address + kUploadPath;
    // Widens the stall time-out for this PUT only: a 10000 ms time-out gives 300000 ms, and a
    // 400000 ms one stays 400000 ms.
    helper()->set_stall_timeout(std::max(timeout_ms_, kFirmwareSilenceMs));
    std::string headers, answer;
    const int status = life()->stopped() ? -1
                                         : helper()->put(url, nk::HttpPort(port), user, password, content, headers,
                                                         answer, CURLAUTH_BASIC, nk::HttpRequestKind::Upload);
    // Afterwards the shared helper is set to the command time-out, at least 1000 ms (500 gives
    // 1000), whatever it was before the upload.
    helper()->set_stall_timeout(std::max<std::int32_t>(timeout_ms_, 1000));
    std::int32_t code = 0;
    // Same refusal rule as for commands: a non-success status code in the answer fails the upload
    // despite HTTP success.
    const bool refused = nk::ReplyStatusCode(answer, code) && !nk::StatusCodeSucceeded(code);
    if (nk::HttpSuccess(status) && !refused)
        return true;
    NK_LOG(where, "[2]%s(#%p) Upgrade firmware %s FAILED (%d, statusCode %d)", address.c_str(), nk::LogThreadId(),
           file.c_str(), status, refused ? int(code) : 0);
    return false;
}

// ---- motor-controller version -------------------------------------------------

std::string ZentarionIPCamHttpCtrl::GetMCUVersion(std::string /*info*/, std::string address)
{
    // The factory password is looked up first; without it no request is made and the missing
    // secret is reported.
    const SecretLookup secret = ReadSecret(SecretName::FactoryPassword);
    if (!secret.found) {
        NK_LOG("ZentarionIPCamHttpCtrl::GetMCUVersion", "[2]%s(#%p) no factory password: %s", address.c_str(),
               nk::LogThreadId(), secret.reason.c_str());
        ReportMissingSecret(SecretName::FactoryPassword, secret.reason);
        return "";
    }
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port) || life()->stopped())
        return "";
    std::string headers, body;
    // Always the factory account with basic authentication, never the caller's; the info argument
    // is not read.
    const int status = helper()->get("http://" + address + kMcuPath, nk::HttpPort(port), kFactoryUser, secret.value,
                                     headers, body, CURLAUTH_BASIC);
    // Any status that is neither negative nor refused returns the body as it came.
    if (status < 0 || nk::HttpRefused(status))
        return "";
    return body;
}

// ---- flashing progress --------------------------------------------------------

namespace {

// Reports the latest `progress` the status connection carried; true when it
// ends the follow-up: the camera rejected the firmware (reported as "",
// logged under the reader's place `where`) or the progress reached 100.
bool ReportStatusProgress(const char* where, const std::shared_ptr<CHttpHelper>& helper,
                          const std::shared_ptr<nk::DriverLife>& life, const std::string& key,
                          const HttpCtrlCallback& callback, const char* addr, std::int32_t progress)
{
    // Tested before the ">= 100" rule, since 200 would otherwise count as a finished flashing.
    if (progress == kRejected) {
        NK_LOG(where, "[2]%s(#%p) Rejected by IPCAM", addr, nk::LogThreadId());
        // Closing the status connection ends the reader, which returns on true.
        helper->close();
        nk::ReportNumber(life, key, -1, callback);
        return true;
    }
    // The connection is closed before the final value is reported; a value such as 104 also ends
    // the follow-up.
    if (progress >= 100)
        helper->close();
    nk::ReportNumber(life, key, progress, callback);
    return progress >= 100;
}

// How long the status stream is given: a run of empty reads, and a progress
// that does not pass its highest value (a camera that keeps the connection
// busy with bytes that hold no frame, the same progress again and again, or
// values that go down and up again), each hand the device to the poller
// after kSilenceBeforeHandOverMs; the poller gives up on a progress that
// does not move.
class StreamPatience {
public:
    // An empty read at `now`: -1 once the reads have been empty too long, 0
    // for the first of a run, else how many followed it.
    int EmptyRead(std::int64_t now)
    {
        // The first empty read starts a run and its time is kept.
        if (!silent_) {
            silent_ = true;
            silentSince_ = now;
            return 0;
        }
        // Example: a run starting at 0 ms with reads every 200 ms counts 1, 2, ... and still
        // counts at 60000 ms, since the test is strictly greater; at 60200 ms it gives -1.
        return now - silentSince_ > kSilenceBeforeHandOverMs ? -1 : ++emptyReads_;
    }
    // A read with bytes while the highest progress has stood for
    // `standingMs`; false once it has stood still too long.
    bool Read(std::int64_t standingMs)
    {
        // Any read with bytes ends the run of empty reads, even when it carried no frame.
        silent_ = false;
        emptyReads_ = 0;
        // A highest value that has stood 60000 ms still passes; one more millisecond hands over.
        return standingMs <= kSilenceBeforeHandOverMs;
    }

private:
    bool silent_ = false;
    std::int64_t silentSince_ = 0;
    int emptyReads_ = 0;
};

// The flashing has gone on longer than any flashing at `now`: logged under
// the follower's place `where` and reported as "". True when it has.
bool FlashingOverdue(const char* where, const nk::FlashingProgress& flashing, std::int64_t now,
                     const std::shared_ptr<nk::DriverLife>& life, const std::string& key,
                     const HttpCtrlCallback& callback, const char* addr)
{
    // FlashingProgress decides what counts as overdue from the time it was created; this only
    // reports "" once and tells the caller to stop.
    if (!flashing.Overdue(now))
        return false;
    NK_LOG(where, "[2]%s(#%p) Flashing takes too long", addr, nk::LogThreadId());
    nk::ReportNumber(life, key, -1, callback);
    return true;
}

}  // namespace

void ZentarionIPCamHttpCtrl::QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback)
{
    Helper helper = this->helper();
    Life life = this->life();
    // The thread gets copies of the shared helper, life block, key and callback, never `this`, so
    // the static reader needs nothing from the driver.
    nk::StartOrReportFailure(life, key, callback, [helper, life, key, callback] {
        query_update_firmware_progress(helper, life, key, callback);
    });
}

void ZentarionIPCamHttpCtrl::query_update_firmware_progress(const Helper& helper, const Life& life,
                                                            const std::string& key, const HttpCtrlCallback& callback)
{
    const char* const kWhere = "ZentarionIPCamHttpCtrl::query_update_firmware_progress";
    // Address, user and password come from the key's FwInfo record, not from any request this
    // driver made.
    const Account account = ReadAccount(key);
    const char* const addr = account.addr.c_str();
    NK_LOG(kWhere, "%s(#%p) Query upgrade firmware progress", addr, nk::LogThreadId());
    const std::string url = "http://" + account.addr + kStatusPath;
    NK_LOG(kWhere, "%s(#%p) Upgrade firmware progress %s", addr, nk::LogThreadId(), url.c_str());
    if (life->stopped())
        return;
    // Its clock and highest value pass to the poller, so the overdue limit counts from the first
    // status request whatever loop is running.
    nk::FlashingProgress flashing(life->now_ms());
    // Closes the status connection before the poller sends GETs through the same helper; the
    // reader returns once the poller ends.
    const auto handOver = [&](const char* why) {
        NK_LOG(kWhere, "%s(#%p) %s", addr, nk::LogThreadId(), why);
        helper->close();
        query_update_firmware_progress2(helper, life, key, callback, flashing);
    };
    // When the status request cannot be sent, the poller takes over at once.
    if (helper->send_basic_request("GET", url, nk::HttpPort(account.port), account.user, account.password, "") != 0)
        return handOver("ZTIPCamRequest Failed, transfer to CGI command");

    // One joiner for the connection's whole life, so a frame split across reads is still joined.
    nk::ProgressStreamJoiner joiner(nk::ProgressStreamKind::ProgressFrames);
    StreamPatience patience;
    std::string chunk;
    // With an empty callback nothing is read and the connection is closed.
    while (callback) {
        if (life->stopped())
            break;
        if (FlashingOverdue(kWhere, flashing, life->now_ms(), life, key, callback, addr))
            break;
        chunk.clear();
        // Negative: the connection failed; zero: no bytes this time; positive: how many bytes of
        // chunk are valid.
        const int n = helper->recv(chunk);
        if (life->stopped())
            break;
        if (n < 0)
            return handOver("recv Failed, transfer to CGI command");
        if (n == 0) {
            const int emptyReads = patience.EmptyRead(life->now_ms());
            if (emptyReads < 0)
                return handOver("Waiting too long, transfer to CGI command");
            if (emptyReads > 0)
                NK_LOG(kWhere, "%s(#%p) No response, retry count = %d", addr, nk::LogThreadId(), emptyReads);
        } else {
            // Only the first n bytes of chunk are handed to the joiner.
            const std::vector<std::int32_t> values = parse_status_frames(joiner, std::string_view(chunk.data(), n));
            const std::int64_t now = life->now_ms();
            // Every value goes to flashing so its highest value and timing stay exact; only the
            // last one is reported.
            for (const std::int32_t value : values)
                flashing.Read(value, now);
            if (!values.empty() && ReportStatusProgress(kWhere, helper, life, key, callback, addr, values.back()))
                return;
            // Checked even when the bytes held no complete frame, so bytes without progress still
            // hand over after 60000 ms.
            if (!patience.Read(flashing.StandingFor(now)))
                return handOver("Progress does not move on, transfer to CGI command");
        }
        // A false sleep means the driver is stopping.
        if (!life->sleep_for(kReadPauseMs))
            break;
    }
    // Reached only by break; the return paths have already closed the connection through handOver
    // or ReportStatusProgress.
    helper->close();
}

void ZentarionIPCamHttpCtrl::query_update_firmware_progress2(const Helper& helper, const Life& life,
                                                             const std::string& key, const HttpCtrlCallback& callback,
                                                             nk::FlashingProgress& flashing)
{
    const char* const kWhere = "ZentarionIPCamHttpCtrl::query_update_firmware_progress2";
    const Account account = ReadAccount(key);
    const char* const addr = account.addr.c_str();
    NK_LOG(kWhere, "%s(#%p) Upgrade firmware progress 2", addr, nk::LogThreadId());
    const std::string url = "http://" + account.addr + kEventPath;
    // The poller starts slow and switches once to the fast pace after progress passes kFastFrom.
    std::int64_t wait = kPollWaitMs;
    std::int32_t limit = kPollLimit;
    std::int32_t count = 0;
    while (callback) {
        if (life->stopped() || FlashingOverdue(kWhere, flashing, life->now_ms(), life, key, callback, addr))
            return;
        NK_LOG(kWhere, "%s(#%p) Get %s", addr, nk::LogThreadId(), url.c_str());
        std::string headers, body;
        // Both basic and digest authentication are offered to the event page.
        const int status = helper->get(url, nk::HttpPort(account.port), account.user, account.password, headers, body,
                                       CURLAUTH_BASIC | CURLAUTH_DIGEST);
        if (life->stopped())
            return;
        // Only a negative status is a failed request here; a refused one is still parsed and,
        // lacking the element, reads as -1.
        if (status < 0) {
            if (++count > limit) {
                NK_LOG(kWhere, "[2]%s(#%p) Get Progress Failed... Retry %d -- Abandon", addr, nk::LogThreadId(), count);
                nk::ReportNumber(life, key, -1, callback);
                return;
            }
            NK_LOG(kWhere, "%s(#%p) Get Progress Failed... Retry %d", addr, nk::LogThreadId(), count);
            if (!life->sleep_for(wait))
                return;
            continue;
        }
        const std::int32_t progress = parse_progress2(body);
        // A reading that FlashingProgress.Read accepts resets the miss count and is reported; any
        // other, -1 included, counts as a miss.
        if (flashing.Read(progress, life->now_ms())) {
            count = 0;
            nk::ReportNumber(life, key, progress, callback);
            if (progress >= 100)
                return;
            // The second test lets the switch happen once; the miss count is not reset when the
            // limit grows from 36 to 60.
            if (progress >= kFastFrom && wait != kFastPollWaitMs) {
                NK_LOG(kWhere, "%s(#%p) Progress = %d, shorten waiting time to 1 second", addr, nk::LogThreadId(),
                       progress);
                wait = kFastPollWaitMs;
                limit = kFastPollLimit;
            }
        } else if (++count > limit) {
            NK_LOG(kWhere, "[2]%s(#%p) %s", addr, nk::LogThreadId(),
                   progress < 0 ? "Read progress failed" : "Cannot read updated progress");
            nk::ReportNumber(life, key, -1, callback);
            return;
        } else {
            NK_LOG(kWhere, "%s(#%p) %s retry %d", addr, nk::LogThreadId(),
                   progress < 0 ? "Read progress failed," : "Progress had not updated", count);
        }
        if (!life->sleep_for(wait))
            return;
    }
}

// ---- reboot wait --------------------------------------------------------------

void ZentarionIPCamHttpCtrl::QueryRebootProgress(std::string key, HttpCtrlCallback callback)
{
    // The back-check time-out is copied so the thread needs nothing from the driver; a request
    // from outside always waits as for a reboot.
    Helper helper = this->helper();
    Life life = this->life();
    const std::int32_t backTimeoutMs = timeout_ms_;
    nk::StartOrReportFailure(life, key, callback, [helper, life, key, callback, backTimeoutMs] {
        query_reboot_progress(helper, life, key, callback, backTimeoutMs, nk::CountFor::Reboot);
    });
}

void ZentarionIPCamHttpCtrl::query_reboot_progress(const Helper& helper, const Life& life, const std::string& key,
                                                   const HttpCtrlCallback& callback, std::int32_t backTimeoutMs,
                                                   nk::CountFor countFor)
{
    const char* const kWhere = "ZentarionIPCamHttpCtrl::query_reboot_progress";
    const Account account = ReadAccount(key);
    const char* const addr = account.addr.c_str();
    NK_LOG(kWhere, "%s(#%p) Query reboot progress", addr, nk::LogThreadId());
    const std::string url = "http://" + account.addr + kEventPath;
    std::string body;
    // Up to three tries: the first and second failures sleep 500 ms, the third reports "".
    for (int attempt = 1;; ++attempt) {
        if (life->stopped())
            return;
        NK_LOG(kWhere, "%s(#%p) Get reboot time: %s", addr, nk::LogThreadId(), url.c_str());
        std::string headers;
        body.clear();
        const int status = helper->get(url, nk::HttpPort(account.port), account.user, account.password, headers, body,
                                       CURLAUTH_BASIC);
        if (life->stopped())
            return;
        // The first answer that is neither negative nor refused ends the retries, and its body is
        // the one parsed.
        if (status >= 0 && !nk::HttpRefused(status))
            break;
        NK_LOG(kWhere, "[2]%s(#%p) Get reboot time failed, retry %d", addr, nk::LogThreadId(), attempt);
        if (attempt >= kRebootTimeTries) {
            nk::ReportNumber(life, key, -1, callback);
            return;
        }
        if (!life->sleep_for(kRebootTimeRetryMs))
            return;
    }
    std::int32_t seconds = RebootTime(body);
    // Example: a "rebootTime" of 99999999999 gives INT32_MAX, which is logged and counted as
    // nk::kMaxRebootSeconds.
    if (seconds > nk::kMaxRebootSeconds) {
        NK_LOG(kWhere, "[2]%s(#%p) Reboot time %d s is longer than any reboot: counting %d s", addr, nk::LogThreadId(),
               seconds, nk::kMaxRebootSeconds);
        seconds = nk::kMaxRebootSeconds;
    }
    // A time-out of 0 or less leaves the address empty: the countdown alone decides when the
    // reboot ends.
    const std::string backAddress = backTimeoutMs > 0 ? account.addr : std::string();
    // The countdown runs on its own thread, so reboot_request and QueryRebootProgress return as
    // soon as the reboot time is known.
    nk::StartOrReportFailure(life, key, callback, [life, key, seconds, callback, backAddress, backTimeoutMs, countFor] {
        reboot_countdown(life, key, seconds, callback, backAddress, backTimeoutMs, countFor);
    });
}

// Reports a negative count as ""; otherwise it counts down with the back check when backTimeoutMs
// is positive, or counts alone, with 0 read as kUsualRebootSeconds.
void ZentarionIPCamHttpCtrl::reboot_countdown(const Life& life, const std::string& key, std::int32_t seconds,
                                              const HttpCtrlCallback& callback, const std::string& backAddress,
                                              std::int32_t backTimeoutMs, nk::CountFor countFor)
{
    // A negative count comes only from the page, for example "-5" or an out-of-range negative
    // number, and is reported as "".
    if (seconds < 0) {
        nk::ReportNumber(life, key, -1, callback);
        return;
    }
    // No count from the camera: it is waited for as long as such cameras
    // usually take, unless it is seen away and back first.
    if (backTimeoutMs > 0)
        nk::ReportCountdownUntilBack(life, key, nk::RebootCount{seconds, kUsualRebootSeconds},
                                     nk::MakeBackCheck(backAddress, backTimeoutMs), callback, countFor);
    else
        nk::ReportCountdown(life, key, seconds > 0 ? seconds : kUsualRebootSeconds, callback);
}

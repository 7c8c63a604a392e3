/*
 * Drives a recorder's reboot and follows its firmware flashing. Reboot sends a
 * Digest-authenticated command and, once it is accepted, hands a fixed countdown and a back check
 * to the shared countdown helper. QueryRebootProgress starts the same wait for the address stored
 * in the key. QueryUpdateFirmwareProgress starts a thread that reads the account from the key and
 * polls the status page. Each parsed value goes through take_progress, which keeps the Poll's
 * stall count, last value and wait. Failures report -1 through nk::ReportNumber, while a stop
 * noticed during polling ends it without a report.
 */
#include "drivers/ZentarionP3HttpCtrl.h"

#include <utility>

#include <curl/curl.h>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "core/DecimalText.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"
#include "drivers/FlashingProgress.h"
#include "drivers/FwInfo.h"

namespace {

const char kRebootPath[] = "/cgi-bin/Reboot.cgi";
const char kStatusPath[] = "/cgi-bin/FW_Upgrade.cgi?cmd=fw_upgrade_status";

// The poller: the wait between polls and how many polls in a row may bring
// no progress before it gives up, before and from kFastFrom percent.
const std::int64_t kPollWaitMs = 5000;
// Below kFastFrom the poller allows 36 stalled polls 5 s apart, about three minutes without
// progress. From kFastFrom on it allows 60 polls 1 s apart, about one minute. It gives up on the
// 37th or 61st stall.
const std::int32_t kStallLimit = 36;
const std::int32_t kFastFrom = 70;
const std::int64_t kFastPollWaitMs = 1000;
const std::int32_t kFastStallLimit = 60;
const std::int32_t kDone = 100;

}  // namespace

// timeout_ms_ bounds the back checks of the reboot wait and the raw upload connection.
ZentarionP3HttpCtrl::ZentarionP3HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time)), timeout_ms_(timeoutMs)
{
}

void ZentarionP3HttpCtrl::notify_progress(const std::string& key, std::int32_t value, const HttpCtrlCallback& callback)
{
    nk::ReportNumber(key, value, callback);
}

std::int32_t ZentarionP3HttpCtrl::parse_progress(const std::string& text)
{
    XmlElement root;
    std::string result;
    if (root.Parse(text) != 0 || root.GetText("result", result) != 0) {
        NK_LOG("ZentarionP3HttpCtrl::parse_progress", "Get Value failed");
        return -1;
    }
    std::int32_t value = 0;
    // A "result" that is present but not decimal counts as 0, not as the -1 of a missing one.
    // After any earlier reading it therefore shows as "not updated" rather than as a read failure.
    if (!nk::ReadDecimal(result, value))
        value = 0;
    return value;
}

// ---- reboot -------------------------------------------------------------------

void ZentarionP3HttpCtrl::Reboot(std::string key, std::string address, std::string user, std::string password,
                                 HttpCtrlCallback callback)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::Reboot";
    NK_LOG(kWhere, "%s(#%p) Reboot %s, user %s", address.c_str(), nk::LogThreadId(), nk::LoggableKey(key).c_str(),
           user.c_str());
    std::string host;
    std::int32_t port = 80;
    // An unusable address and a stopped driver both report -1 once, before any request.
    if (!split_address(address, host, port) || life()->stopped()) {
        NK_LOG(kWhere, "[2] Reboot Failed");
        nk::ReportNumber(life(), key, -1, callback);
        return;
    }
    const std::string url = address + kRebootPath;
    NK_LOG(kWhere, "Get %s", url.c_str());
    std::string headers, body;
    const int status = helper()->get(url, nk::HttpPort(port), user, password, headers, body, CURLAUTH_DIGEST,
                                     nk::HttpRequestKind::Command);
    // Only an accepted request starts the wait; a refusal or any other answer
    // means the recorder is not restarting.
    if (!nk::HttpSuccess(status)) {
        NK_LOG(kWhere, "[2] Reboot Failed (%d)", status);
        nk::ReportNumber(life(), key, -1, callback);
        return;
    }
    // The back check asks the same address, bounded by the driver's time-out.
    nk::StartCountdownUntilBack(life(), key, nk::FixedRebootCount(kRebootSeconds),
                                nk::MakeBackCheck(address, timeout_ms_), callback);
}

void ZentarionP3HttpCtrl::QueryRebootProgress(std::string key, HttpCtrlCallback callback)
{
    NK_LOG("ZentarionP3HttpCtrl::QueryRebootProgress", "%s(#%p) Query reboot progress", nk::LoggableKey(key).c_str(),
           nk::LogThreadId());
    // The address comes from the key's FW info account and is not checked here.
    const nk::BackCheck back = nk::MakeBackCheck(nk::ReadFwInfoAccount(key).addr, timeout_ms_);
    nk::StartCountdownUntilBack(life(), key, nk::FixedRebootCount(kRebootSeconds), back, callback);
}

// ---- flashing progress --------------------------------------------------------

void ZentarionP3HttpCtrl::QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback)
{
    // Without a callback there is nobody to tell: no thread, no request.
    if (!callback)
        return;
    // Copies of the shared helper and life block go into the thread body, which is static and
    // cannot reach the driver itself.
    Helper helper = this->helper();
    Life life = this->life();
    nk::StartOrReportFailure(life, key, callback, [helper, life, key, callback] {
        query_update_firmware_progress(helper, life, key, callback);
    });
}

// The account and page a poller asks, and what it keeps between polls.
struct ZentarionP3HttpCtrl::Poll {
    std::string addr;
    std::string user;
    std::string password;
    std::int32_t port = 80;
    std::string url;
    // Polling starts at the slow pace and budget; take_progress switches both once a reported
    // value reaches kFastFrom.
    std::int64_t wait = kPollWaitMs;
    // How many polls in a row may bring no progress, and how many did.
    std::int32_t limit = kStallLimit;
    std::int32_t stalls = 0;
    // Starting at -1 makes a first reading of 0 count as new, so it is reported.
    std::int32_t last = -1;
};

void ZentarionP3HttpCtrl::query_update_firmware_progress(const Helper& helper, const Life& life, const std::string& key,
                                                         const HttpCtrlCallback& callback)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::query_update_firmware_progress";
    Poll poll;
    auto [addr, user, password] = nk::ReadFwInfoAccount(key);
    poll.addr = std::move(addr);
    poll.user = std::move(user);
    poll.password = std::move(password);
    std::string host;
    // split_address fills poll.port; the host is discarded because the page URL is built from the
    // address.
    if (!split_address(poll.addr, host, poll.port)) {
        NK_LOG(kWhere, "[2] %s(#%p) GetProgress Failed", poll.addr.c_str(), nk::LogThreadId());
        nk::ReportNumber(life, key, -1, callback);
        return;
    }
    poll.url = "http://" + poll.addr + kStatusPath;
    NK_LOG(kWhere, "%s(#%p) %s Update firmware progress", poll.addr.c_str(), nk::LogThreadId(), poll.url.c_str());
    poll_firmware_progress(poll, helper, life, key, callback);
}

void ZentarionP3HttpCtrl::poll_firmware_progress(Poll& poll, const Helper& helper, const Life& life,
                                                 const std::string& key, const HttpCtrlCallback& callback)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::poll_firmware_progress";
    const char* const addr = poll.addr.c_str();
    // The flashing clock starts here, before the first poll, and Overdue measures against it on
    // every pass.
    nk::FlashingProgress flashing(life->now_ms());
    // The callback does not change in the loop, so this only skips polling for an empty one;
    // otherwise the loop ends through its returns.
    while (callback) {
        if (life->stopped())
            return;
        std::string headers, body;
        const int status = helper->get(poll.url, nk::HttpPort(poll.port), poll.user, poll.password, headers, body,
                                       CURLAUTH_DIGEST);
        // The second check keeps a stop that happens during a slow request from producing a
        // report.
        if (life->stopped())
            return;
        // Other statuses, such as a server error, are not final: a body without "result" gives -1,
        // which counts as a stall.
        if (status < 0 || nk::HttpRefused(status)) {
            NK_LOG(kWhere, "[2] %s(#%p) GetProgress Failed (%d)", addr, nk::LogThreadId(), status);
            nk::ReportNumber(life, key, -1, callback);
            return;
        }
        if (!take_progress(poll, flashing, parse_progress(body), life, key, callback))
            return;
        if (flashing.Overdue(life->now_ms())) {
            NK_LOG(kWhere, "[2] %s(#%p) Flashing takes too long", addr, nk::LogThreadId());
            nk::ReportNumber(life, key, -1, callback);
            return;
        }
        // A false from sleep_for ends the polling without a report.
        if (!life->sleep_for(poll.wait))
            return;
    }
}

bool ZentarionP3HttpCtrl::take_progress(Poll& poll, nk::FlashingProgress& flashing, std::int32_t value,
                                        const Life& life, const std::string& key, const HttpCtrlCallback& callback)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::take_progress";
    const char* const addr = poll.addr.c_str();
    // A poll stalls unless its value passes the highest one so far: a page
    // that goes down and up again (10, 11, 10, or 10 and an unreadable page)
    // does not keep the poller going.
    if (flashing.Read(value, life->now_ms())) {
        poll.stalls = 0;
    } else if (++poll.stalls > poll.limit) {
        NK_LOG(kWhere, "[2] %s(#%p) %s", addr, nk::LogThreadId(),
               value < 0 ? "Read progress failed" : "Cannot read updated progress");
        nk::ReportNumber(life, key, -1, callback);
        return false;
    }
    if (value < 0 || value <= poll.last) {
        NK_LOG(kWhere, "{5} %s(#%p) %s retry %d", addr, nk::LogThreadId(),
               value < 0 ? "Read progress failed," : "Progress had not updated", poll.stalls);
        // A lower or unreadable value becomes the reference, so the value
        // read before it is reported again.
        poll.last = value;
        return true;
    }
    poll.last = value;
    nk::ReportNumber(life, key, value, callback);
    // A value of 100 or more ends the polling only after it has been reported, so it is the last
    // report.
    if (value >= kDone)
        return false;
    // Example: once 72 is reported, the next wait is 1 s and the stall limit is 60.
    if (value >= kFastFrom) {
        NK_LOG(kWhere, "%s(#%p) Shorten waiting time to 1 second", addr, nk::LogThreadId());
        poll.wait = kFastPollWaitMs;
        poll.limit = kFastStallLimit;
    }
    return true;
}

/*
 * Builds and reads the reports drivers hand to their callbacks. Numbers go out through
 * ReportNumber, whose life-aware form drops everything once the life block is stopped. The
 * countdowns build on it, one number per second while sleeping on the life block, and
 * ReportCountdownUntilBack then hands over to WaitUntilBack. The Start functions move a countdown
 * onto a driver thread and report failure when none starts. ReadCountdownReport reverses these
 * writers.
 */
#include "drivers/DriverResults.h"

#include <algorithm>

#include "core/DecimalText.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverLife.h"
#include "drivers/DriverThreads.h"
#include "drivers/FwInfo.h"

namespace nk {

namespace {

const std::int64_t kSecondMs = 1000;

}  // namespace

std::string RecordMacAddr(const std::string& record)
{
    XmlElement root;
    std::string mac;
    // A parse failure and a missing MacAddr both give the empty string.
    if (root.Parse(record) != 0 || root.GetText("MacAddr", mac) != 0)
        return "";
    return mac;
}

std::string LoggableKey(const std::string& key)
{
    // Such a key is taken for an FWInfo record and rewritten with its passwords emptied; if it
    // does not parse, FwInfoForLog gives "" and nothing of the key is logged.
    if (key.find("<Password") != std::string::npos)
        return FwInfoForLog(key);
    return key;
}

void Report(const std::string& key, const std::string& result,
            const std::function<void(std::string, std::string)>& callback)
{
    if (callback)
        callback(key, result);
}

void ReportNumber(const std::string& key, std::int32_t value,
                  const std::function<void(std::string, std::string)>& callback)
{
    // -1 (as StartOrReportFailure sends it) becomes the empty result, while 0 becomes "0", the end
    // of a countdown.
    Report(key, value < 0 ? std::string() : std::to_string(value), callback);
}

void ReportNumber(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t value,
                  const std::function<void(std::string, std::string)>& callback)
{
    if (!life->stopped())
        ReportNumber(key, value, callback);
}

namespace {

// Reports `seconds` (at most kMaxRebootSeconds), ..., 1 a second apart;
// false when `life` was stopped meanwhile.
bool CountDown(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t seconds,
               const std::function<void(std::string, std::string)>& callback)
{
    // A count of 900 runs from 600. A count of 0 or less skips the loop and returns true, so the
    // caller goes straight to its last step.
    for (std::int32_t left = std::min(seconds, kMaxRebootSeconds); left > 0; --left) {
        if (life->stopped())
            return false;
        ReportNumber(life, key, left, callback);
        if (!life->sleep_for(kSecondMs))
            return false;
    }
    return true;
}

}  // namespace

void ReportCountdown(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t seconds,
                     const std::function<void(std::string, std::string)>& callback)
{
    if (CountDown(life, key, seconds, callback))
        ReportNumber(life, key, 0, callback);
}

void ReportCountdownUntilBack(const std::shared_ptr<DriverLife>& life, const std::string& key, RebootCount count,
                              const BackCheck& back, const std::function<void(std::string, std::string)>& callback,
                              CountFor countFor)
{
    // The second test catches a stop during a count of 0, which CountDown reports as finished
    // without looking at the token.
    if (!CountDown(life, key, count.seconds, callback) || life->stopped())
        return;
    Report(key, kResultAskingBack, callback);
    BackCheck check = back;
    // Only a device that gave no count must first be seen away: a usual count of 90 gives 90000
    // ms, a negative one 0. A given count has already run, so `back`'s own value stays.
    if (count.seconds <= 0)
        check.awayFirstMs = std::clamp(count.usualSeconds, 0, kMaxRebootSeconds) * kSecondMs;
    const bool answered = WaitUntilBack(*life, check);
    // The wait also ends on a stop, and its false must then not be reported as a failure.
    if (life->stopped())
        return;
    if (answered)
        Report(key, "0", callback);
    else
        Report(key, countFor == CountFor::FactoryReset ? kResultResetAway : kResultEmpty, callback);
}

CountdownReport ReadCountdownReport(const std::string& result)
{
    CountdownReport report;
    if (result == kResultAskingBack) {
        report.step = CountdownStep::AskingBack;
    } else if (result == kResultResetAway) {
        report.step = CountdownStep::ResetAway;
    } else if (result == kResultSuccess) {
        report.step = CountdownStep::Over;
    } else if (!result.empty() &&
               std::all_of(result.begin(), result.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               ReadDecimal(result, report.seconds)) {
        // Digits alone, so "-1", "+5" and " 5" stay Failed. "0" is Over, and "12" is Counting with
        // 12 seconds.
        report.step = report.seconds == 0 ? CountdownStep::Over : CountdownStep::Counting;
    }
    return report;
}

void StartCountdownUntilBack(const std::shared_ptr<DriverLife>& life, const std::string& key, RebootCount count,
                             const BackCheck& back, const std::function<void(std::string, std::string)>& callback,
                             CountFor countFor)
{
    if (!callback)
        return;
    // The lambda holds its own copies of the life pointer, key, count, check and callback, so the
    // thread keeps the life block alive after this call returns.
    StartOrReportFailure(life, key, callback, [life, key, count, back, callback, countFor] {
        ReportCountdownUntilBack(life, key, count, back, callback, countFor);
    });
}

void StartCountdown(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t seconds,
                    const std::function<void(std::string, std::string)>& callback)
{
    if (!callback)
        return;
    StartOrReportFailure(life, key, callback,
                         [life, key, seconds, callback] { ReportCountdown(life, key, seconds, callback); });
}

void StartOrReportFailure(const std::shared_ptr<DriverLife>& life, const std::string& key,
                          const std::function<void(std::string, std::string)>& callback, std::function<void()> body)
{
    if (!StartDriverThread(std::move(body)))
        ReportNumber(life, key, -1, callback);
}

bool ReplyStatusCode(const std::string& body, std::int32_t& code)
{
    XmlElement root;
    if (body.find('<') == std::string::npos || root.Parse(std::string_view(body)) != 0)
        return false;
    const XmlElement* element = root.GetName() == "statusCode" ? &root : root.FindChild("statusCode");
    std::string text;
    // GetText is asked for the element's own name, which reads its text. A missing element, a
    // failed read or text that is not decimal all give false.
    return element && element->GetText(element->GetName(), text) == 0 && ReadDecimal(text, code);
}

}  // namespace nk

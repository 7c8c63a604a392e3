// The texts drivers report through their callbacks, and the forms in which
// report keys may appear in the log.
//
// A report is (key, result). An empty result always means failure; "Failed"
// also means failure for the logins of the TKR61VV and SDM705 families (and
// the TKR61VV reboot); every other text means success and carries the
// product: "Success" (the ValueIP address change: "OK"), a percentage, the
// remaining reboot seconds, a device name or record, a configuration file.
// The reboot countdowns that ask whether the device is back add two words of
// their own (kResultAskingBack, kResultResetAway); every reader of a
// countdown reads its reports through ReadCountdownReport, which takes any
// other word for a failure.
// The key is the one the operation was given, except for SetIP, which
// reports under the MacAddr of the record it was given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "drivers/DeviceBack.h"

namespace nk {

class DriverLife;

inline constexpr char kResultSuccess[] = "Success";
inline constexpr char kResultOk[] = "OK";
inline constexpr char kResultFailed[] = "Failed";
inline constexpr char kResultEmpty[] = "";
// A reboot count has run out and the device is being asked whether it is
// back (see ReportCountdownUntilBack).
inline constexpr char kResultAskingBack[] = "Asking";
// The device took a factory reset, counted it down and has not answered at
// its old address within the wait's bound: it may answer at another one.
inline constexpr char kResultResetAway[] = "ResetAway";

// A reboot countdown's report, as ReadCountdownReport reads it.
enum class CountdownStep {
    Counting,    // `seconds` (1 or more) of the count are left
    Over,        // "0" (kResultSuccess from a driver that does not count):
                 // the reboot is over, and where the device was asked
                 // whether it is back, it answered
    AskingBack,  // kResultAskingBack
    ResetAway,   // kResultResetAway
    Failed,      // the empty result, and any text that is none of the above
};
struct CountdownReport {
    CountdownStep step = CountdownStep::Failed;
    std::int32_t seconds = 0;  // Counting: the seconds left
};
// The one reading of a countdown's report: a number is decimal digits alone
// (as ReportNumber writes it) that fit 32 bits; a word is one of the words
// above, exactly. A report its reader does not know is a failure, never a
// count that reached 0.
CountdownReport ReadCountdownReport(const std::string& result);

// The longest reboot wait a countdown runs, in seconds. A device that asks
// for a longer one (a number it sends) gets this many: the driver that reads
// the number bounds it and logs that once.
inline constexpr std::int32_t kMaxRebootSeconds = 600;

// The result code an XML reply of the maker's devices carries: the text of
// its first statusCode element as a decimal. False when the body is no XML
// or holds no such element. 1 and 7 are the device's success.
bool ReplyStatusCode(const std::string& body, std::int32_t& code);
inline bool StatusCodeSucceeded(std::int32_t code) { return code == 1 || code == 7; }

// The MacAddr of a DeviceInfo record: the key of every SetIP report. "" when
// the text does not parse or has no MacAddr.
std::string RecordMacAddr(const std::string& record);

// A report key as it may be logged: a key holding a Password element (an
// FWInfo record) in its log form (see FwInfoForLog); any other key (a MAC, a
// DeviceInfo record) as it is.
std::string LoggableKey(const std::string& key);

// Hands `callback` (when there is one) `key` with `result`.
void Report(const std::string& key, const std::string& result,
            const std::function<void(std::string, std::string)>& callback);

// Hands `callback` (when there is one) `key` with the decimal text of
// `value` (a percentage, the remaining reboot seconds), or with the empty
// result (failure) when `value` is negative.
void ReportNumber(const std::string& key, std::int32_t value,
                  const std::function<void(std::string, std::string)>& callback);
// The same, unless `life` was stopped: a stopped driver reports nothing more.
void ReportNumber(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t value,
                  const std::function<void(std::string, std::string)>& callback);

// The reboot countdown: reports `seconds` (at most kMaxRebootSeconds), ...,
// 1, 0 a second apart, sleeping through `life`; once `life` is stopped it
// ends without a further report.
void ReportCountdown(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t seconds,
                     const std::function<void(std::string, std::string)>& callback);
// Runs `body` on a driver thread of its own (StartDriverThread, which logs a
// thread that could not start); when none could be started the body never
// runs and `callback` gets `key` with the empty result (failure) instead,
// unless `life` was stopped.
void StartOrReportFailure(const std::shared_ptr<DriverLife>& life, const std::string& key,
                          const std::function<void(std::string, std::string)>& callback, std::function<void()> body);

// Runs ReportCountdown on a driver thread of its own; the empty result when
// no thread could be started. Without a callback nothing starts: the
// countdown asks nothing of the device and would only wait.
void StartCountdown(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t seconds,
                    const std::function<void(std::string, std::string)>& callback);

// What a countdown followed by the wait for the device counts down: a
// device that does not answer after a reboot has failed; one that took a
// factory reset may have come back with another address.
enum class CountFor { Reboot, FactoryReset };

// A reboot's count: the seconds the device gave, and those its family
// usually takes, which stand in for a count the device did not give.
struct RebootCount {
    // The device's count, or its family's fixed one; 0 (or less) when the
    // device gave none.
    std::int32_t seconds = 0;
    // What the family's devices usually take (at most kMaxRebootSeconds).
    std::int32_t usualSeconds = 0;
};
// A family whose count is fixed: it is always given.
inline RebootCount FixedRebootCount(std::int32_t seconds) { return RebootCount{seconds, seconds}; }

// The reboot countdown of a device that is asked whether it is back:
// `count.seconds` (at most kMaxRebootSeconds), ..., 1 a second apart as
// ReportCountdown reports them, then kResultAskingBack and the wait of
// WaitUntilBack with `back`; "0" once the device answered; when it did not,
// the empty result (failure) after a reboot, kResultResetAway after a
// factory reset. A device that gave no count is asked at once, and its
// answer counts only once it was seen away, or once `count.usualSeconds`
// have passed (BackCheck::awayFirstMs): "0" never follows the request at
// once. Once `life` is stopped it ends without a further report.
void ReportCountdownUntilBack(const std::shared_ptr<DriverLife>& life, const std::string& key, RebootCount count,
                              const BackCheck& back, const std::function<void(std::string, std::string)>& callback,
                              CountFor countFor = CountFor::Reboot);
// Runs ReportCountdownUntilBack on a driver thread of its own, as
// StartCountdown runs ReportCountdown (nothing starts without a callback).
void StartCountdownUntilBack(const std::shared_ptr<DriverLife>& life, const std::string& key, RebootCount count,
                             const BackCheck& back, const std::function<void(std::string, std::string)>& callback,
                             CountFor countFor = CountFor::Reboot);

}  // namespace nk

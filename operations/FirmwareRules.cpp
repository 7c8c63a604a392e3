/*
 * Decides a firmware run from texts alone. The protocol and driver kind choose a road, each driver
 * report becomes a FirmwareStepOutcome through the small builders Ended and Shown, and report
 * numbers are parsed with clamping. Upload reports lead to the flashing poll, which leads to a
 * reboot wait; any outcome with endRun set closes the run. TickCountdown drives the separate
 * per-second countdown of upload-job devices.
 */
#include "operations/FirmwareRules.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "drivers/DriverResults.h"
#include "operations/JobSinks.h"

namespace nk {

const char kStatusWaitingForDevice[] = "Waiting for the device";
const char kStatusResetRefresh[] = "Reset: press Refresh";

namespace {

const char kQueueing[] = "Queueing";
const char kRebooting[] = "Rebooting";

// "<before><n><after>", the number in decimal.
std::string Formatted(const char* before, int n, const char* after) { return before + std::to_string(n) + after; }

// Ends the run with no follow-up request; `next` stays None.
FirmwareStepOutcome Ended(const char* status, bool refresh)
{
    FirmwareStepOutcome outcome;
    outcome.status = status;
    outcome.endRun = true;
    outcome.refresh = refresh;
    return outcome;
}

// Leaves the run going, and `refresh` and `unlock` stay false.
FirmwareStepOutcome Shown(std::string status, FirmwareNext next = FirmwareNext::None)
{
    FirmwareStepOutcome outcome;
    outcome.status = std::move(status);
    outcome.next = next;
    return outcome;
}

// A report of the reboot wait; a ValueIP device is unlocked once it is over.
FirmwareStepOutcome RebootWaitStep(bool valueIP, const CountdownReport& report)
{
    switch (report.step) {
    case CountdownStep::Counting: return Shown(Formatted("Rebooting ", report.seconds, " sec"));
    case CountdownStep::AskingBack: return Shown(kStatusWaitingForDevice);
    case CountdownStep::ResetAway: return Ended(kStatusResetRefresh, true);
    case CountdownStep::Over: {
        FirmwareStepOutcome outcome = Ended(kStatusSuccess, true);
        outcome.unlock = valueIP;
        return outcome;
    }
    // Failed, and any value outside the enum, fall through to a failed end that refreshes the
    // table.
    case CountdownStep::Failed: break;
    }
    return Ended(kStatusFail, true);
}

}  // namespace

FirmwareRoad ChooseFirmwareRoad(const std::string& protocol, const std::string& driverKind)
{
    // The protocol text is checked before the driver kind, and only an unmatched protocol consults
    // the kind: "ONVIF" with kind "DVR" takes the Dvr road.
    if (protocol == "Afreey")
        return FirmwareRoad::Afreey;
    if (protocol == "DynaColor")
        return FirmwareRoad::DynaColor;
    if (protocol == "SDM705")
        return FirmwareRoad::NoRoad;
    if (protocol == "ValueIP")
        return FirmwareRoad::ValueIP;
    return driverKind == "DVR" ? FirmwareRoad::Dvr : FirmwareRoad::IpCam;
}

std::string FirmwareDriverName(FirmwareRoad road)
{
    switch (road) {
    case FirmwareRoad::ValueIP: return "ValueIP";
    case FirmwareRoad::Dvr: return "DVR";
    case FirmwareRoad::IpCam: return "ZTIPCam";
    // Afreey, DynaColor and NoRoad have no driver name and get "".
    default: return std::string();
    }
}

std::string FirmwareStartStatus(FirmwareRoad road)
{
    switch (road) {
    case FirmwareRoad::Afreey:
    case FirmwareRoad::DynaColor: return kStatusUploading;
    case FirmwareRoad::Dvr: return kStatusProcessing;
    case FirmwareRoad::ValueIP:
    case FirmwareRoad::IpCam: return kQueueing;
    case FirmwareRoad::NoRoad: return kStatusFail;
    }
    return std::string();
}

bool FirmwareRoadTakesIpv6(FirmwareRoad road) { return road == FirmwareRoad::Dvr || road == FirmwareRoad::IpCam; }

FirmwareStepOutcome DecideFirmwareStep(FirmwareRoad road, FirmwareStage stage, const std::string& result)
{
    const bool valueIP = road == FirmwareRoad::ValueIP;
    switch (stage) {
    case FirmwareStage::Upload:
        // An upload report of "0", or any text other than "" and "100", keeps the row at
        // "Uploading".
        if (result.empty())
            return Ended(kStatusFail, false);
        if (result == "100")
            return Shown(FlushingText(0), FirmwareNext::FlashingPoll);
        return Shown(kStatusUploading);
    case FirmwareStage::Flashing: {
        if (result.empty())
            return Ended(kStatusFail, false);
        // A text that is not a number, such as "abc", reads as 0 and shows flushing at 0 %, while
        // "150" reaches the reboot wait.
        const int percent = ReadReportNumber(result);
        if (percent < 0)
            return Ended(kStatusFail, false);
        if (percent >= 100)
            return Shown(kRebooting, valueIP ? FirmwareNext::ValueIPReboot : FirmwareNext::RebootWait);
        return Shown(FlushingText(percent));
    }
    case FirmwareStage::RebootWait: return RebootWaitStep(valueIP, ReadCountdownReport(result));
    }
    return FirmwareStepOutcome();
}

int ReadReportNumber(const std::string& text)
{
    // strtoll saturates at its own range; the int range clamps further.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Clamping keeps the cast from truncating: "99999999999" gives INT_MAX and so counts as 100 %
    // or more.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string TickCountdown(int& seconds)
{
    // A negative count is reset to 0 and writes nothing, just like an expired one.
    if (seconds <= 0) {
        seconds = 0;
        return std::string();
    }
    // A count of 2 gives "Uploading 1 sec", the next tick gives "Success" at 0, and later ticks
    // give "".
    --seconds;
    if (seconds == 0)
        return kStatusSuccess;
    return Formatted("Uploading ", seconds, " sec");
}

}  // namespace nk

/*
 * Turns a finished device job's result into what the window does with its row: the status text,
 * and whether to refresh it, write a file, start a countdown, or start or stop following firmware
 * progress. DecideJobResult picks by operation, then by the camera's protocol name and HTTP
 * status, and for other protocols by the status code read from the reply body. Fields it does not
 * set keep JobOutcome's defaults.
 */
#include "GUI/JobSinks.h"

#include <cstdio>

#include "drivers/DriverResults.h"

namespace nk {

const char kStatusLogin[] = "Login";
const char kStatusFail[] = "Fail";
const char kStatusLoginNotSupported[] = "Login function is not supported for this model";
const char kStatusSuccess[] = "Success";
const char kStatusUploading[] = "Uploading";
const char kStatusProcessing[] = "Processing";

namespace {

const char kAfreey[] = "Afreey";
const char kDynaColor[] = "DynaColor";

JobOutcome Status(const char* text, bool refresh)
{
    JobOutcome outcome;
    outcome.status = text;
    outcome.refresh = refresh;
    return outcome;
}

JobOutcome ByReply(const std::string& body)
{
    return Status(ReplySucceeded(body) ? kStatusSuccess : kStatusFail, true);
}

}  // namespace

// With percent 42 the text is "Flushing 42 %"; the doubled percent sign prints one literal sign,
// and 32 bytes hold any int.
std::string FlushingText(int percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "Flushing %d %%", percent);
    return text;
}

// False both when the body holds no readable status code and when the code read is not a success.
bool ReplySucceeded(const std::string& body)
{
    std::int32_t code = 0;
    return nk::ReplyStatusCode(body, code) && nk::StatusCodeSucceeded(code);
}

JobOutcome DecideJobResult(const JobResult& r)
{
    // Only 200 counts as ok; any 2xx such as 204 counts as a changed state, which only the
    // DynaColor branch uses.
    const bool ok = r.status == 200;
    const bool stateChanged = r.status >= 200 && r.status <= 299;
    switch (r.operation) {
    case JobOperation::SaveConfig: {
        if (!ok)
            return Status(kStatusFail, false);
        JobOutcome outcome;
        outcome.writeFile = true;
        outcome.refresh = true;
        return outcome;
    }
    case JobOperation::UploadConfig:
    case JobOperation::FactoryReset:
        // A DynaColor camera's reply carries no status code: its HTTP status
        // decides.
        if (r.protocol == kDynaColor)
            return Status(stateChanged ? kStatusSuccess : kStatusFail, true);
        if (!ok)
            return Status(kStatusFail, false);
        if (r.protocol == kAfreey)
            return Status(kStatusSuccess, true);
        return ByReply(r.body);
    case JobOperation::Reboot:
        if (!ok)
            return Status(kStatusFail, false);
        if (r.protocol == kAfreey || r.protocol == kDynaColor)
            return Status(kStatusSuccess, true);
        return ByReply(r.body);
    case JobOperation::UpdateFW: {
        if (!ok)
            return Status(kStatusFail, false);
        JobOutcome outcome;
        // Afreey and DynaColor go straight to a countdown with no status text; DynaColor first
        // needs "OK" somewhere in its body.
        if (r.protocol == kAfreey) {
            outcome.countdown = kUploadCountdownSeconds;
            return outcome;
        }
        if (r.protocol == kDynaColor) {
            if (r.body.find("OK") == std::string::npos)
                return Status(kStatusFail, false);
            outcome.countdown = kUploadCountdownSeconds;
            return outcome;
        }
        // The progress job needs a known category.
        if (!ReplySucceeded(r.body) || r.category < 0)
            return Status(kStatusFail, true);
        outcome = Status(kStatusUploading, true);
        outcome.startTrace = true;
        return outcome;
    }
    case JobOperation::UpdateFWProgress: {
        // A negative percent means failure and 100 or more means done; either one ends the trace.
        // In between, the status is set only when the flushing text differs from the one shown, so
        // the same percent twice leaves it unset.
        if (r.percent < 0 || r.percent >= 100) {
            JobOutcome outcome = Status(r.percent < 0 ? kStatusFail : kStatusSuccess, true);
            outcome.stopTrace = true;
            return outcome;
        }
        JobOutcome outcome;
        const std::string text = FlushingText(r.percent);
        if (r.shownStatus != text)
            outcome.status = text;
        return outcome;
    }
    }
    return JobOutcome();
}

}  // namespace nk

/*
 * Turns a finished job's result into what happens to its row: DecideJobResult chooses one deciding
 * function per operation, and each checks the HTTP status first, then the protocol family, then
 * the reply body. A non-200 status gives "Fail" without refresh, except on the DynaColor change
 * path, which accepts any 2xx, and in progress, which reads only the percent.
 */
#include "operations/JobSinks.h"

#include <cctype>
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

std::string FlushingText(int percent)
{
    char text[32];
    // For 42 this gives "Flushing 42 %"; the "%%" prints one percent sign.
    std::snprintf(text, sizeof text, "Flushing %d %%", percent);
    return text;
}

bool ReplySucceeded(const std::string& body)
{
    std::int32_t code = 0;
    // The code is judged only after ReplyStatusCode reported that it found one.
    return nk::ReplyStatusCode(body, code) && nk::StatusCodeSucceeded(code);
}

namespace {

bool IsOk(const JobResult& r) { return r.status == 200; }

JobOutcome ExportOutcome(const JobResult& r)
{
    if (!IsOk(r))
        return Status(kStatusFail, false);
    JobOutcome outcome;
    outcome.writeFile = true;
    outcome.refresh = true;
    return outcome;
}

// Configuration import and factory reset.
JobOutcome ChangeOutcome(const JobResult& r)
{
    // A DynaColor camera's reply carries no status code: its HTTP status
    // decides.
    if (r.protocol == kDynaColor) {
        // Any 2xx counts here, 204 for example, while the other families need exactly 200.
        const bool stateChanged = r.status >= 200 && r.status <= 299;
        return Status(stateChanged ? kStatusSuccess : kStatusFail, true);
    }
    if (!IsOk(r))
        return Status(kStatusFail, false);
    if (r.protocol == kAfreey)
        return Status(kStatusSuccess, true);
    return ByReply(r.body);
}

JobOutcome RebootOutcome(const JobResult& r)
{
    if (!IsOk(r))
        return Status(kStatusFail, false);
    // For these two families a 200 alone is success; every other protocol must also carry a
    // succeeding statusCode.
    if (r.protocol == kAfreey || r.protocol == kDynaColor)
        return Status(kStatusSuccess, true);
    return ByReply(r.body);
}

// An Afreey camera refuses an image with 200 and a body that begins (after
// blanks) with "ERROR" in any case.
bool AfreeyRefused(const std::string& body)
{
    std::size_t at = 0;
    while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at])))
        ++at;
    static const char kError[] = "error";
    // Compares letter by letter with the lowercase word: "  ERR" ends too early and is no refusal,
    // while "Errors" is one, because only the beginning is checked.
    for (std::size_t i = 0; kError[i] != '\0'; ++i, ++at) {
        if (at >= body.size() || std::tolower(static_cast<unsigned char>(body[at])) != kError[i])
            return false;
    }
    return true;
}

JobOutcome UploadOutcome(const JobResult& r)
{
    if (!IsOk(r))
        return Status(kStatusFail, false);
    JobOutcome outcome;
    if (r.protocol == kAfreey) {
        if (AfreeyRefused(r.body))
            return Status(kStatusFail, false);
        // Only the countdown is set: status stays empty, so STATUS keeps its text, and refresh
        // stays off.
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

JobOutcome ProgressOutcome(const JobResult& r)
{
    // A negative percent stops the trace with "Fail", and 100 or more stops it with "Success".
    if (r.percent < 0 || r.percent >= 100) {
        JobOutcome outcome = Status(r.percent < 0 ? kStatusFail : kStatusSuccess, true);
        outcome.stopTrace = true;
        return outcome;
    }
    JobOutcome outcome;
    const std::string text = FlushingText(r.percent);
    // A second report of 40 finds "Flushing 40 %" already shown and leaves status empty, so STATUS
    // is not rewritten.
    if (r.shownStatus != text)
        outcome.status = text;
    return outcome;
}

}  // namespace

JobOutcome DecideJobResult(const JobResult& r)
{
    switch (r.operation) {
    case JobOperation::SaveConfig: return ExportOutcome(r);
    case JobOperation::UploadConfig:
    case JobOperation::FactoryReset: return ChangeOutcome(r);
    case JobOperation::Reboot: return RebootOutcome(r);
    case JobOperation::UpdateFW: return UploadOutcome(r);
    case JobOperation::UpdateFWProgress: return ProgressOutcome(r);
    }
    // Reached only for a value outside the enum: the default outcome writes, counts and refreshes
    // nothing.
    return JobOutcome();
}

}  // namespace nk

// What a finished job of the HTTP job manager does to its device's row,
// decided without a window: the STATUS text, whether the reply is written to
// disk, the firmware countdown, and the firmware-progress job.
#pragma once

#include <cstdint>
#include <string>

namespace nk {

// The texts written into the STATUS column.
extern const char kStatusLogin[];
extern const char kStatusFail[];
extern const char kStatusSuccess[];
extern const char kStatusUploading[];
extern const char kStatusProcessing[];
extern const char kStatusLoginNotSupported[];
// "Flushing %d %%" of the percent.
std::string FlushingText(int percent);

// True when the reply parses as XML and the text of its first statusCode
// element reads as 1 or 7; a missing element, another code or a body that is
// no XML is a failure.
bool ReplySucceeded(const std::string& body);

enum class JobOperation {
    SaveConfig,
    UploadConfig,
    FactoryReset,
    Reboot,
    UpdateFW,
    UpdateFWProgress,
};

// Seconds of the countdown after an accepted Afreey or DynaColor upload: a
// DynaColor reply without "OK", and an Afreey reply whose body begins (after
// blanks) with "ERROR" in any case, are refused and start none.
constexpr int kUploadCountdownSeconds = 300;

struct JobResult {
    JobOperation operation = JobOperation::SaveConfig;
    // The row's PROTOCOL cell.
    std::string protocol;
    // HTTP status of the job; -1 when no connection was made.
    std::int32_t status = 0;
    std::string body;
    // Firmware progress only.
    std::int32_t percent = 0;
    // The job category of the row's CATEGORY cell (upload only).
    int category = 0;
    // What STATUS shows now (progress only).
    std::string shownStatus;
};

struct JobOutcome {
    // Written into STATUS when not empty.
    std::string status;
    // Export only: the body goes to disk; STATUS then follows the write.
    bool writeFile = false;
    // Seconds of the upload countdown; 0 starts none.
    int countdown = 0;
    bool startTrace = false;
    bool stopTrace = false;
    bool refresh = false;
};

JobOutcome DecideJobResult(const JobResult& result);

}  // namespace nk

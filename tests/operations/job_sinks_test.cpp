// What finished jobs write, decided without a window: the STATUS of each
// job reply, the file, the firmware countdown and the progress job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/JobSinks.h"

namespace {

using namespace nk;

// One table row: the first seven fields fill a JobResult, and the last five are compared with the
// JobOutcome that DecideJobResult returns for it.
struct JobCase {
    const char* what;
    JobOperation operation;
    const char* protocol;
    int status;
    std::string body;
    int percent;
    // The STATUS text the row already shows. "progress 55 again" shows that when it equals the
    // text the progress would write, the expected status is empty, so an unchanged row gets no new
    // status.
    const char* shown;
    // Expected.
    std::string statusText;
    // Only an accepted export (status 200) expects the file to be written; a refused one (404)
    // reads "Fail" and writes nothing.
    bool writeFile;
    // This is 300 for Afreey and DynaColor uploads the camera accepted, and 0 for every other
    // case, including each failed upload.
    int countdown;
    // Of all cases, only a Tarsk upload answered with statusCode 1 starts the progress job, and
    // its status reads "Uploading"; progress 100, 101 and -1 are the ones that stop it.
    bool startTrace;
    bool stopTrace;
};

// kCode7 puts another element before statusCode, so the code must be found inside ResponseStatus
// rather than at a fixed place. The reboot cases expect 7 as well as 1 to read "Success", and 2 to
// read "Fail".
const std::string kCode1 = "<ResponseStatus><statusCode>1</statusCode></ResponseStatus>";
const std::string kCode7 = "<ResponseStatus><requestURL>/x</requestURL><statusCode>7</statusCode></ResponseStatus>";
const std::string kCode2 = "<ResponseStatus><statusCode>2</statusCode></ResponseStatus>";

TEST(JobSinks, EachReplyGivesItsStatusFileAndCountdown)
{
    using Op = JobOperation;
    // Status -1 and 403 mark failed jobs here. A body without XML, or XML without statusCode,
    // fails a Tarsk reboot. For reboot, import and reset, Afreey and DynaColor rows with an empty
    // body are decided by status alone, so DynaColor 204 reads Success while 401 or 500 reads
    // Fail. A shown "Uploading" at 55 becomes "Flushing 55 %", and 101 is treated like 100.
    const std::vector<JobCase> cases = {
        {"export accepted", Op::SaveConfig, "Tarsk", 200, "bytes", 0, "", "", true, 0, false, false},
        {"export refused", Op::SaveConfig, "Afreey", 404, "bytes", 0, "", "Fail", false, 0, false, false},
        {"reboot code 7", Op::Reboot, "Tarsk", 200, kCode7, 0, "", "Success", false, 0, false, false},
        {"reboot code 2", Op::Reboot, "Tarsk", 200, kCode2, 0, "", "Fail", false, 0, false, false},
        {"reboot no XML", Op::Reboot, "Tarsk", 200, "statusCode 1", 0, "", "Fail", false, 0, false, false},
        {"reboot no code", Op::Reboot, "Tarsk", 200, "<a><b>1</b></a>", 0, "", "Fail", false, 0, false, false},
        {"reboot Afreey", Op::Reboot, "Afreey", 200, "", 0, "", "Success", false, 0, false, false},
        {"reboot failed job", Op::Reboot, "DynaColor", -1, "", 0, "", "Fail", false, 0, false, false},
        {"import code 1", Op::UploadConfig, "Tarsk", 200, kCode1, 0, "", "Success", false, 0, false, false},
        {"import DynaColor -1", Op::UploadConfig, "DynaColor", -1, "", 0, "", "Fail", false, 0, false, false},
        {"import DynaColor 401", Op::UploadConfig, "DynaColor", 401, "", 0, "", "Fail", false, 0, false, false},
        {"import DynaColor 200", Op::UploadConfig, "DynaColor", 200, "", 0, "", "Success", false, 0, false, false},
        {"reset DynaColor 500", Op::FactoryReset, "DynaColor", 500, "", 0, "", "Fail", false, 0, false, false},
        {"reset DynaColor 204", Op::FactoryReset, "DynaColor", 204, "", 0, "", "Success", false, 0, false, false},
        {"reset Afreey", Op::FactoryReset, "Afreey", 200, "", 0, "", "Success", false, 0, false, false},
        {"reset failed job", Op::FactoryReset, "Tarsk", 403, kCode1, 0, "", "Fail", false, 0, false, false},
        {"upload Afreey", Op::UpdateFW, "Afreey", 200, "", 0, "", "", false, 300, false, false},
        // An Afreey camera that refuses the image still answers 200.
        {"upload Afreey ERROR", Op::UpdateFW, "Afreey", 200, "ERROR: bad image", 0, "", "Fail", false, 0, false, false},
        {"upload Afreey error after blanks", Op::UpdateFW, "Afreey", 200, "\r\n  error...", 0, "", "Fail", false, 0,
         false, false},
        {"upload Afreey accepted", Op::UpdateFW, "Afreey", 200, "OK, no error\n", 0, "", "", false, 300, false, false},
        {"upload DynaColor OK", Op::UpdateFW, "DynaColor", 200, "<r>OK</r>", 0, "", "", false, 300, false, false},
        {"upload DynaColor no OK", Op::UpdateFW, "DynaColor", 200, "<r>busy</r>", 0, "", "Fail", false, 0, false,
         false},
        {"upload code 1", Op::UpdateFW, "Tarsk", 200, kCode1, 0, "", "Uploading", false, 0, true, false},
        {"upload code 2", Op::UpdateFW, "Tarsk", 200, kCode2, 0, "", "Fail", false, 0, false, false},
        {"upload failed job", Op::UpdateFW, "Afreey", -1, "", 0, "", "Fail", false, 0, false, false},
        {"progress 55", Op::UpdateFWProgress, "", 200, "", 55, "Uploading", "Flushing 55 %", false, 0, false, false},
        {"progress 55 again", Op::UpdateFWProgress, "", 200, "", 55, "Flushing 55 %", "", false, 0, false, false},
        {"progress 100", Op::UpdateFWProgress, "", 200, "", 100, "", "Success", false, 0, false, true},
        {"progress 101", Op::UpdateFWProgress, "", 200, "", 101, "", "Success", false, 0, false, true},
        {"progress -1", Op::UpdateFWProgress, "", 200, "", -1, "", "Fail", false, 0, false, true},
    };
    // Each case starts from a fresh JobResult, so fields the table leaves out, such as category,
    // keep their defaults. "upload code 1" expects Uploading with that default category, which the
    // next test contrasts with -1.
    for (const JobCase& c : cases) {
        JobResult job;
        job.operation = c.operation;
        job.protocol = c.protocol;
        job.status = c.status;
        job.body = c.body;
        job.percent = c.percent;
        job.shownStatus = c.shown;
        // DecideJobResult takes only the JobResult, so the whole decision is checked with no
        // window or network.
        const JobOutcome outcome = DecideJobResult(job);
        // The case's what text labels any failure, so the row in the table can be found.
        EXPECT_EQ(outcome.status, c.statusText) << c.what;
        EXPECT_EQ(outcome.writeFile, c.writeFile) << c.what;
        EXPECT_EQ(outcome.countdown, c.countdown) << c.what;
        EXPECT_EQ(outcome.startTrace, c.startTrace) << c.what;
        EXPECT_EQ(outcome.stopTrace, c.stopTrace) << c.what;
    }
}

// The reply here is the same one that gives "Uploading" in the table; only category -1 differs, so
// the failure comes from the category alone.
TEST(JobSinks, AnUploadOfAnUnknownCategoryFailsWithoutStartingTheProgressJob)
{
    JobResult job;
    job.operation = JobOperation::UpdateFW;
    job.protocol = "Tarsk";
    job.status = 200;
    job.body = kCode1;
    job.category = -1;
    const JobOutcome outcome = DecideJobResult(job);
    EXPECT_EQ(outcome.status, "Fail");
    EXPECT_FALSE(outcome.startTrace);
}

}  // namespace

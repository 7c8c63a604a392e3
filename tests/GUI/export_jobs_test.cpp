// The exports under way: which export's folder a device's answer goes into,
// and that an export is forgotten once its last device answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/ExportJobs.h"

namespace {

using nk::ExportJobs;

TEST(ExportJobs, EachAnswerGoesToTheEarliestExportStillWaitingOnItsDevice)
{
    ExportJobs jobs;
    jobs.Start("/site-A", {"mac-1", "mac-2"});
    jobs.Start("/site-B", {"mac-1"});
    jobs.Start("/site-C", {});  // nothing sent: nothing kept
    struct Answer {
        const char* mac;
        const char* folder;
    };
    const Answer answers[] = {
        {"mac-1", "/site-A"},
        {"mac-1", "/site-B"},
        // Another device's answer still finds the export it was sent with.
        {"mac-2", "/site-A"},
        // Every export ended: nothing waits on any device.
        {"mac-1", ""},
        {"mac-2", ""},
        {"mac-3", ""},
    };
    for (const Answer& a : answers)
        EXPECT_EQ(jobs.Answered(a.mac), wxString(a.folder)) << a.mac;
    // A later export starts afresh.
    jobs.Start("/site-D", {"mac-2"});
    EXPECT_EQ(jobs.Answered("mac-2"), wxString("/site-D"));
}

}  // namespace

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
    jobs.Start("/site-A", {{"mac-1"}, {"mac-2"}}, 1);
    jobs.Start("/site-B", {{"mac-1"}}, 1);
    jobs.Start("/site-C", {}, 1);  // nothing sent: nothing kept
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
        EXPECT_EQ(jobs.Answered(a.mac, 1), wxString(a.folder)) << a.mac;
    // A later export starts afresh.
    jobs.Start("/site-D", {{"mac-2"}}, 1);
    EXPECT_EQ(jobs.Answered("mac-2", 1), wxString("/site-D"));
}

// A new search drops the answers of devices asked through a driver before
// it: their waits end with it, so a device exported again answers the new
// export; a controller job's answer still comes and finds its export.
TEST(ExportJobs, ANewSearchEndsTheWaitsOnDevicesAskedThroughADriver)
{
    ExportJobs jobs;
    jobs.Start("/site-A", {{"mac-1", true}, {"mac-2", false}}, 1);
    jobs.Start("/site-B", {{"mac-1", true}}, 2);
    EXPECT_EQ(jobs.Answered("mac-1", 2), wxString("/site-B"));
    EXPECT_EQ(jobs.Answered("mac-1", 2), wxString());
    EXPECT_EQ(jobs.Answered("mac-2", 2), wxString("/site-A"));
    // Within one search the driver's wait holds.
    jobs.Start("/site-C", {{"mac-3", true}}, 3);
    EXPECT_EQ(jobs.Answered("mac-3", 3), wxString("/site-C"));
}

}  // namespace

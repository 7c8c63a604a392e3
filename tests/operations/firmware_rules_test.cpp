// The firmware command's rules without a display: the road of each protocol,
// a device's run driven by its driver's reports, the numbers in those
// reports and the countdown of the devices that are not asked.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "drivers/DriverResults.h"
#include "operations/FirmwareRules.h"

namespace {

using namespace nk;

TEST(FirmwareRules, RoadFollowsTheProtocolAndTheRememberedDriverKind)
{
    struct Case {
        const char* protocol;
        const char* kind;
        FirmwareRoad road;
        std::string driver;
        std::string startStatus;
        bool ipv6;
    };
    const std::vector<Case> cases = {
        {"Afreey", "", FirmwareRoad::Afreey, "", "Uploading", false},
        {"DynaColor", "", FirmwareRoad::DynaColor, "", "Uploading", false},
        // No road: the row reads "Fail" at once.
        {"SDM705", "", FirmwareRoad::NoRoad, "", "Fail", false},
        {"SDM705", "IPCam", FirmwareRoad::NoRoad, "", "Fail", false},
        {"ValueIP", "", FirmwareRoad::ValueIP, "ValueIP", "Queueing", false},
        {"ZTDVR", "DVR", FirmwareRoad::Dvr, "DVR", "Processing", true},
        {"ZTIPCam", "IPCam", FirmwareRoad::IpCam, "ZTIPCam", "Queueing", true},
        {"ZTIPCam", "", FirmwareRoad::IpCam, "ZTIPCam", "Queueing", true},
        // Only the exact PROTOCOL texts choose a vendor's road.
        {"afreey", "", FirmwareRoad::IpCam, "ZTIPCam", "Queueing", true},
        // The remembered kind decides over the text shown.
        {"ValueIP", "DVR", FirmwareRoad::ValueIP, "ValueIP", "Queueing", false},
    };
    for (const Case& c : cases) {
        const FirmwareRoad road = ChooseFirmwareRoad(c.protocol, c.kind);
        EXPECT_EQ(road, c.road) << c.protocol << "/" << c.kind;
        EXPECT_EQ(FirmwareDriverName(road), c.driver) << c.protocol;
        EXPECT_EQ(FirmwareStartStatus(road), c.startStatus) << c.protocol;
        EXPECT_EQ(FirmwareRoadTakesIpv6(road), c.ipv6) << c.protocol;
    }
}

// One report and what the row and the run look like after it.
struct Report {
    FirmwareStage stage;
    const char* result;
    const char* status;  // "" = unchanged
    bool dispatcher;     // the device's own dispatcher exists
    bool busy;           // the run still counts as busy work
    bool locked;
};

struct RunCase {
    const char* what;
    FirmwareRoad road;
    std::vector<Report> reports;
    FirmwareNext lastNext = FirmwareNext::None;
};

constexpr FirmwareStage kUp = FirmwareStage::Upload;
constexpr FirmwareStage kFlash = FirmwareStage::Flashing;
constexpr FirmwareStage kBoot = FirmwareStage::RebootWait;

// Plays the reports of one run the way the window does: the device's
// dispatcher is made by the first step that starts work on it and goes with
// the run's end, which also ends its busy work; the row starts locked.
TEST(FirmwareRules, ReportsMoveTheRowThroughUploadFlashingAndReboot)
{
    const std::vector<RunCase> cases = {
        {"camera, whole run",
         FirmwareRoad::IpCam,
         {{kUp, "0", "Uploading", false, true, true},
          {kUp, "100", "Flushing 0 %", true, true, true},
          {kFlash, "37", "Flushing 37 %", true, true, true},
          {kFlash, "100", "Rebooting", true, true, true},
          {kBoot, "45", "Rebooting 45 sec", true, true, true},
          {kBoot, "0", "Success", false, false, true}}},
        {"progress past 100 reads as 100",
         FirmwareRoad::IpCam,
         {{kUp, "100", "Flushing 0 %", true, true, true}, {kFlash, "150", "Rebooting", true, true, true}},
         FirmwareNext::RebootWait},
        {"progress 101 reads as 100",
         FirmwareRoad::Dvr,
         {{kUp, "100", "Flushing 0 %", true, true, true}, {kFlash, "101", "Rebooting", true, true, true}},
         FirmwareNext::RebootWait},
        {"negative progress fails",
         FirmwareRoad::IpCam,
         {{kUp, "100", "Flushing 0 %", true, true, true}, {kFlash, "-1", "Fail", false, false, true}}},
        {"empty progress fails",
         FirmwareRoad::Dvr,
         {{kUp, "100", "Flushing 0 %", true, true, true}, {kFlash, "", "Fail", false, false, true}}},
        {"failed upload ends the run without a dispatcher",
         FirmwareRoad::IpCam,
         {{kUp, "0", "Uploading", false, true, true}, {kUp, "", "Fail", false, false, true}}},
        {"upload report other than 100", FirmwareRoad::Dvr, {{kUp, "50", "Uploading", false, true, true}}},
        {"empty reboot report fails",
         FirmwareRoad::IpCam,
         {{kUp, "100", "Flushing 0 %", true, true, true},
          {kFlash, "100", "Rebooting", true, true, true},
          {kBoot, "", "Fail", false, false, true}}},
        {"ValueIP goes from its upload straight to flashing and is unlocked when back",
         FirmwareRoad::ValueIP,
         {{kUp, "100", "Flushing 0 %", true, true, true},
          {kFlash, "100", "Rebooting", true, true, true},
          {kBoot, "60", "Rebooting 60 sec", true, true, true},
          {kBoot, "1", "Rebooting 1 sec", true, true, true},
          {kBoot, "0", "Success", false, false, false}}},
        {"ValueIP back with a word",
         FirmwareRoad::ValueIP,
         {{kUp, "100", "Flushing 0 %", true, true, true},
          {kFlash, "100", "Rebooting", true, true, true},
          {kBoot, "Success", "Success", false, false, false}}},
        // The count's end: the device is asked whether it is back.
        {"camera waited for after its count",
         FirmwareRoad::IpCam,
         {{kFlash, "100", "Rebooting", true, true, true},
          {kBoot, "1", "Rebooting 1 sec", true, true, true},
          {kBoot, kResultAskingBack, "Waiting for the device", true, true, true},
          {kBoot, "0", "Success", false, false, true}}},
        {"camera waited for in vain",
         FirmwareRoad::IpCam,
         {{kFlash, "100", "Rebooting", true, true, true},
          {kBoot, kResultAskingBack, "Waiting for the device", true, true, true},
          {kBoot, "", "Fail", false, false, true}}},
        // A factory default's wait (no run, no flashing): a device that took
        // the reset and stays silent may answer elsewhere.
        {"ValueIP reset and not back keeps its lock",
         FirmwareRoad::ValueIP,
         {{kBoot, "1", "Rebooting 1 sec", false, true, true},
          {kBoot, kResultAskingBack, "Waiting for the device", false, true, true},
          {kBoot, kResultResetAway, "Reset: press Refresh", false, false, true}}},
        {"camera reset and not back",
         FirmwareRoad::IpCam,
         {{kBoot, kResultAskingBack, "Waiting for the device", false, true, true},
          {kBoot, kResultResetAway, "Reset: press Refresh", false, false, true}}},
        {"ValueIP reboot failure keeps the lock",
         FirmwareRoad::ValueIP,
         {{kUp, "100", "Flushing 0 %", true, true, true},
          {kFlash, "100", "Rebooting", true, true, true},
          {kBoot, "", "Fail", false, false, true}}},
    };
    for (const RunCase& c : cases) {
        bool dispatcher = false;
        bool busy = true;
        bool locked = true;
        FirmwareNext next = FirmwareNext::None;
        for (const Report& r : c.reports) {
            SCOPED_TRACE(std::string(c.what) + ", report \"" + r.result + "\"");
            ASSERT_TRUE(busy) << "report after the run ended";
            const FirmwareStepOutcome outcome = DecideFirmwareStep(c.road, r.stage, r.result);
            next = outcome.next;
            if (next != FirmwareNext::None)
                dispatcher = true;
            if (outcome.unlock)
                locked = false;
            if (outcome.endRun) {
                dispatcher = false;
                busy = false;
            }
            EXPECT_EQ(outcome.status, r.status);
            EXPECT_EQ(dispatcher, r.dispatcher);
            EXPECT_EQ(busy, r.busy);
            EXPECT_EQ(locked, r.locked);
            // The end of the reboot wait renews the table's layout.
            EXPECT_EQ(outcome.refresh, r.stage == kBoot && outcome.endRun);
        }
        if (c.lastNext != FirmwareNext::None) {
            EXPECT_EQ(next, c.lastNext) << c.what;
        }
    }
}

// A reboot wait's report that its reader does not know fails the run: a
// word of another road or in another case, a number with anything around it
// or too long for 32 bits. None of them is a count that reached 0, and a
// ValueIP device keeps its lock.
TEST(FirmwareRules, RebootReportNoReaderKnowsFails)
{
    const char* const unknown[] = {"asking", "Asking ", "ResetAway\n", "Back", "OK",  "Failed",     "Done",
                                   " 0",     "0 sec",   "+0",          "-0",   "0x1", "4294967296", "Rebooting 5 sec"};
    for (const FirmwareRoad road : {FirmwareRoad::IpCam, FirmwareRoad::Dvr, FirmwareRoad::ValueIP}) {
        for (const char* report : unknown) {
            SCOPED_TRACE(FirmwareDriverName(road) + ", report \"" + report + "\"");
            const FirmwareStepOutcome outcome = DecideFirmwareStep(road, kBoot, report);
            EXPECT_EQ(outcome.status, "Fail");
            EXPECT_TRUE(outcome.endRun);
            EXPECT_FALSE(outcome.unlock);
        }
    }
}

TEST(FirmwareRules, FlashingDoneStartsTheRebootWaitOfTheRoad)
{
    EXPECT_EQ(DecideFirmwareStep(FirmwareRoad::IpCam, kUp, "100").next, FirmwareNext::FlashingPoll);
    EXPECT_EQ(DecideFirmwareStep(FirmwareRoad::ValueIP, kUp, "100").next, FirmwareNext::FlashingPoll);
    EXPECT_EQ(DecideFirmwareStep(FirmwareRoad::IpCam, kFlash, "100").next, FirmwareNext::RebootWait);
    EXPECT_EQ(DecideFirmwareStep(FirmwareRoad::Dvr, kFlash, "100").next, FirmwareNext::RebootWait);
    EXPECT_EQ(DecideFirmwareStep(FirmwareRoad::ValueIP, kFlash, "100").next, FirmwareNext::ValueIPReboot);
    // Only exactly "100" ends an upload.
    EXPECT_EQ(DecideFirmwareStep(FirmwareRoad::IpCam, kUp, " 100").next, FirmwareNext::None);
}

TEST(FirmwareRules, ReportNumbersReadLikeDecimalIntegers)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {" 45", 45},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-1", -1},
        {"150", 150},
        {"  -3x", -3},
        {"37 %", 37},
        {"- 5", 0},
        {"0", 0},
        {"Success", 0},
        {"99999999999999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(ReadReportNumber(text), number) << "\"" << text << "\"";
}

TEST(FirmwareRules, CountdownShowsTheSecondsLeftThenSuccessThenNothing)
{
    int seconds = 300;
    std::vector<std::string> shown;
    for (int tick = 0; tick < 303; ++tick)
        shown.push_back(TickCountdown(seconds));
    ASSERT_EQ(shown.size(), 303u);
    for (int tick = 0; tick < 299; ++tick)
        EXPECT_EQ(shown[tick], "Uploading " + std::to_string(299 - tick) + " sec") << tick;
    EXPECT_EQ(shown[299], "Success");
    EXPECT_EQ(shown[300], "");
    EXPECT_EQ(shown[302], "");
    EXPECT_EQ(seconds, 0);
}

}  // namespace

// The IP-camera driver against simulated cameras on loopback, with a virtual
// clock: what each operation reports and what reaches the camera. Firmware
// upgrades (checked, trimmed or whole bundles, and every way they fail),
// flashing progress from the status stream and from the event-page poller,
// the reboot wait and its countdown, and the motor controller's page read
// with the factory account.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/Secrets.h"
#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/FlashingProgress.h"
#include "drivers/ZentarionIPCamHttpCtrl.h"
#include "tests/drivers/support/fake_time_source.h"
#include "tests/drivers/support/ipcam_loopback.h"
#include "tests/drivers/support/progress_values.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/drivers/support/recording_secret_reporter.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/run_kind.h"

using nk::SecretName;

namespace {

using namespace ipcamtest;
using nktest::FakeTimeSource;
using nktest::RecordingCallback;
using Results = std::vector<std::string>;

// The driver's connect time-out; AnUploadAnsweredLateWithinTheSilenceWindowSucceeds answers after
// a longer silence than this.
const std::int32_t kTimeoutMs = 2000;
// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const char kInfoPath[] = "/cgi-bin/fwUpgradeInfo";
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";
const char kEventPath[] = "/PSIA/Custom/Zentarion/singleEvent";
const char kRebootPath[] = "/cgi-bin/Reboot.cgi";
const char kLoadDefaultPath[] = "/cgi-bin/Config.cgi?cmd=load_default";
const char kMcuPath[] = "/PSIA/Custom/Zentarion/PTZ/channels/0/deviceInfo";
const char kFactoryPassword[] = "81726354";

using nktest::Answer;
using nktest::Once;

// Each test gets a new driver on a fake clock; the loopback cameras, kBasic and kDigest, come from
// CameraTest.
class IpCamDriverTest : public CameraTest {
protected:
    void SetUp() override
    {
        time_ = std::make_shared<FakeTimeSource>(1000);
        // The driver sleeps on the shared fake clock, so waits of minutes pass at once, and each
        // sleep's length is kept for SleepsOf.
        driver_ = std::make_unique<ZentarionIPCamHttpCtrl>(kTimeoutMs, time_);
    }
    void TearDown() override
    {
        // The driver goes first, then its threads are waited for; a thread still running after
        // kGuardMs fails the test here, not after the fixture is gone.
        driver_.reset();
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        CameraTest::TearDown();
    }

    // The status connection ends at once, so the progress query goes on with
    // the event-page poller.
    void StatusClosesAtOnce(const std::string& camera = kBasic)
    {
        // Only the next status request is scripted, so each test case that calls this must call it
        // again.
        ASSERT_TRUE(sim(camera).Next({Once("GET", kStatusPath, Answer(404, "", nksim::Reply::End::Close))}));
    }

    // Runs a progress query to its final report.
    Results Progress(const std::string& camera = kBasic)
    {
        RecordingCallback recorder;
        // The query runs on driver threads, so its reports are complete only once the wait
        // returns.
        driver_->QueryUpdateFirmwareProgress(Key(cameras().Addr(camera)), recorder.Callback());
        EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        return recorder.Results();
    }

    // Requests that passed authentication (a Basic-or-Digest client asks
    // without credentials first).
    static std::size_t Answered(const std::string& camera, const char* path, std::size_t from = 0)
    {
        std::size_t n = 0;
        // Requests rejected for lacking credentials stay in the log with another auth value, so
        // counting all requests would count each poll twice.
        for (const auto& e : cameras().Requests(camera, "GET", path, from))
            n += e.auth == "ok";
        return n;
    }

    // Keeps only the sleeps of one length, so the 200 ms stream pauses can be counted apart from
    // the 1 s and 5 s waits.
    std::vector<std::int64_t> SleepsOf(std::int64_t ms) const
    {
        std::vector<std::int64_t> out;
        for (auto s : time_->Sleeps())
            if (s == ms)
                out.push_back(s);
        return out;
    }

    std::shared_ptr<FakeTimeSource> time_;
    std::unique_ptr<ZentarionIPCamHttpCtrl> driver_;
};

// ---- firmware upgrade ---------------------------------------------------------

struct UpgradeCase {
    const char* name;
    // Each entry is id, version and force flag, as the camera's upgrade information reports them.
    const char* packets;    // the camera's packets, "id:ver:force,..."
    // "" removes the option, "none" leaves the element out of the reply, and any other text is the
    // announced count.
    const char* packetNum;  // "" the number of packets
    int infoStatus;         // of the upgrade information
    const char* model;
    std::string file;  // the file's bytes ("" no file)
    // What the callback reports: "" alone is a failure, "0" then "100" an upload begun and
    // accepted.
    Results results;
    std::string upload;  // the PUT body ("" none)
};

std::string Bundle(const std::vector<std::uint32_t>& ids)
{
    std::vector<nktest::FwPacket> packets;
    // Ids are 1-based, so id 2 picks the second of the three stock packets.
    for (auto id : ids)
        packets.push_back(nktest::ThreeFwPackets()[id - 1]);
    return nktest::FwBundleBytes(packets);
}

std::string BadCrc()
{
    std::string b = Bundle({1, 2, 3});
    // XOR with a nonzero mask always changes the last byte, so the bundle keeps its length but no
    // longer passes its check.
    b.back() = char(b.back() ^ 0x5a);
    return b;
}

TEST_F(IpCamDriverTest, UpdateFirmwareChecksSelectsAndUploads)
{
    const std::string whole = Bundle({1, 2, 3});
    // With equal versions nothing is selected unless forced: forced id 2 alone is uploaded as a
    // one-packet bundle, older versions are all taken in the camera's order, and the 9362 model,
    // an uncheckable answer (404) or a PacketNum other than the block count send the whole file.
    const UpgradeCase cases[] = {
        {"no information: the whole file", "", "", 404, "IPC-1000", whole, {"0", "100"}, whole},
        {"equal versions: nothing to do", "1:100:0,2:200:0,3:300:0", "", 200, "IPC-1000", whole, {""}, ""},
        {"forced id 2 alone", "1:100:0,2:200:1,3:300:0", "", 200, "IPC-1000", whole, {"0", "100"}, Bundle({2})},
        {"older versions in reply order", "3:1:0,1:1:0", "", 200, "IPC-1000", whole, {"0", "100"}, Bundle({3, 1})},
        {"an unknown id is never selected", "9:1:1,1:100:0,2:200:0,3:300:0", "", 200, "IPC-1000", whole, {""}, ""},
        {"9362 models get the whole file", "1:100:0,2:200:1,3:300:0", "", 200, "XX-9362-A", whole, {"0", "100"}, whole},
        {"101 packets announced", "1:1:0", "101", 200, "IPC-1000", whole, {""}, ""},
        {"100 packets announced", "1:1:0", "100", 200, "IPC-1000", whole, {"0", "100"}, Bundle({1})},
        {"PacketNum 5 with 3 blocks", "1:1:0,2:1:0,3:1:0", "5", 200, "IPC-1000", whole, {"0", "100"}, whole},
        {"no PacketNum", "1:1:1", "none", 200, "IPC-1000", whole, {""}, ""},
        {"no file", "1:1:1", "", 200, "IPC-1000", "", {""}, ""},
        {"no file, no information", "", "", 404, "IPC-1000", "", {""}, ""},
        {"bad CRC", "1:1:1", "", 200, "IPC-1000", BadCrc(), {""}, ""},
        {"truncated bundle", "1:1:1", "", 200, "IPC-1000", whole.substr(0, whole.size() - 9), {""}, ""},
        {"bad CRC unchecked: the camera refuses it", "", "", 404, "IPC-1000", BadCrc(), {"0", ""}, BadCrc()},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cameras().SetOption(kBasic, "packets", c.packets));
        // An empty packetNum removes the option, so the camera falls back to its default instead
        // of keeping the last case's value.
        ASSERT_TRUE(*c.packetNum ? cameras().SetOption(kBasic, "packet_num", c.packetNum)
                                 : sim(kBasic).Command("option packet_num"));
        ASSERT_TRUE(cameras().SetOption(kBasic, "info_status", std::to_string(c.infoStatus)));
        // Without a file the path points at a name never written; otherwise each case writes its
        // own numbered file, so no case reads another's bytes.
        const std::string path =
            c.file.empty() ? cameras().folder().str() + "/missing.kvx"
                           : cameras().folder().Write("fw" + std::to_string(++serial) + ".kvx", c.file).string();
        // Log entries before this index belong to earlier cases; each Requests call below counts
        // only this case's.
        const std::size_t before = cameras().LogSize(kBasic);
        RecordingCallback recorder;
        const std::string addr = cameras().Addr(kBasic);
        driver_->UpdateFirmware(Key(addr, path, c.model), addr, kUser, kPassword, recorder.Callback());
        EXPECT_EQ(recorder.Results(), c.results);
        // Every case, the missing file included, asks for the upgrade information exactly once.
        EXPECT_EQ(cameras().Requests(kBasic, "GET", kInfoPath, before).size(), 1u);
        const auto puts = cameras().Requests(kBasic, "PUT", kUploadPath, before);
        // ASSERT rather than EXPECT, so puts[0] is read only when the count matched.
        ASSERT_EQ(puts.size(), c.upload.empty() ? 0u : 1u);
        if (!puts.empty()) {
            // Compared with == so that a mismatch prints the body's length instead of the whole
            // binary body.
            EXPECT_TRUE(puts[0].body == c.upload) << "upload of " << puts[0].body_len << " bytes";
            EXPECT_EQ(puts[0].auth, "ok");
        }
    }
}

// A camera that takes the file with a 200 whose result code refuses it has
// not taken it.
TEST_F(IpCamDriverTest, AnUpgradeRefusedByItsResultCodeFails)
{
    const std::string file = cameras().folder().Write("coded.kvx", Bundle({1, 2, 3})).string();
    const std::string addr = cameras().Addr(kBasic);
    // A 404 on the information sends the whole file, so the PUT is always made and its answer
    // decides.
    ASSERT_TRUE(cameras().SetOption(kBasic, "info_status", "404"));
    ASSERT_TRUE(sim(kBasic).Next(
        {Once("PUT", kUploadPath,
              Answer(200,
                     "<ResponseStatus><statusCode>4</statusCode><statusString>Invalid Bundle</statusString>"
                     "</ResponseStatus>"))}));
    RecordingCallback recorder;
    driver_->UpdateFirmware(Key(addr, file), addr, kUser, kPassword, recorder.Callback());
    // "0" shows the upload began; the result code in the 200 turns the end into a failure.
    EXPECT_EQ(recorder.Results(), (Results{"0", ""}));
}

TEST_F(IpCamDriverTest, RefusedCredentialsFailTheUpgrade)
{
    const std::string file = cameras().folder().Write("refused.kvx", Bundle({1, 2, 3})).string();
    const std::string addr = cameras().Addr(kBasic);
    const struct {
        const char* name;
        nksim::Script script;
        Results results;
        std::size_t puts;
    } cases[] = {
        {"401 on the information", Once("GET", kInfoPath, Answer(401)), {""}, 0},
        {"403 on the information", Once("GET", kInfoPath, Answer(403)), {""}, 0},
        {"401 on the upload", Once("PUT", kUploadPath, Answer(401)), {"0", ""}, 1},
        {"500 on the upload", Once("PUT", kUploadPath, Answer(500)), {"0", ""}, 1},
    };
    // Equal to none of the bundle's versions, so whenever the information is answered the driver
    // selects id 1 and uploads.
    ASSERT_TRUE(cameras().SetOption(kBasic, "packets", "1:1:0"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim(kBasic).Next({c.script}));
        const std::size_t before = cameras().LogSize(kBasic);
        RecordingCallback recorder;
        driver_->UpdateFirmware(Key(addr, file), addr, kUser, kPassword, recorder.Callback());
        EXPECT_EQ(recorder.Results(), c.results);
        EXPECT_EQ(cameras().Requests(kBasic, "PUT", kUploadPath, before).size(), c.puts);
    }
    // Wrong credentials throughout: the camera's own 401.
    RecordingCallback recorder;
    // No case is scripted here; the camera rejects the wrong password itself, so the information
    // read fails and nothing is uploaded.
    driver_->UpdateFirmware(Key(addr, file), addr, kUser, "wrong", recorder.Callback());
    EXPECT_EQ(recorder.Results(), (Results{""}));
}

TEST_F(IpCamDriverTest, AnUploadAnsweredLateWithinTheSilenceWindowSucceeds)
{
    // The connect time-out is 2 s; the camera says nothing for 3 s after the
    // head of its answer.
    const std::string file = cameras().folder().Write("slow.kvx", Bundle({1, 2, 3})).string();
    ASSERT_TRUE(cameras().SetOption(kBasic, "info_status", "404"));
    nksim::Reply late = Answer(200, "", nksim::Reply::End::Close);
    // The body comes 3000 ms after the head, 1000 ms past kTimeoutMs; a result code of 1 is taken
    // as acceptance.
    late.stream = {{3000, "<ResponseStatus><statusCode>1</statusCode></ResponseStatus>"}};
    ASSERT_TRUE(sim(kBasic).Next({Once("PUT", kUploadPath, late)}));
    RecordingCallback recorder;
    const std::string addr = cameras().Addr(kBasic);
    driver_->UpdateFirmware(Key(addr, file), addr, kUser, kPassword, recorder.Callback());
    EXPECT_EQ(recorder.Results(), (Results{"0", "100"}));
}

// ---- flashing progress ----------------------------------------------------------

// Frames that arrive close together may come in one read, which reports only
// its last value: the reports are the expected ones in order, some left out,
// but never the last.
::testing::AssertionResult ReportedAsStreamed(const Results& reported, const Results& streamed)
{
    // The cursor only moves forward: each report must appear at or after it, and it then moves
    // past the match. Streamed {10,50,100} with reports {10,100} passes; {50,10} fails, since
    // after 50 the cursor is at 100 and 10 is never found.
    std::size_t at = 0;
    for (const auto& r : reported) {
        while (at < streamed.size() && streamed[at] != r)
            ++at;
        if (at == streamed.size())
            return ::testing::AssertionFailure() << "\"" << r << "\" out of order or unexpected";
        ++at;
    }
    // Merging may drop values in the middle, but the final value must always be reported.
    if (reported.empty() || reported.back() != streamed.back())
        return ::testing::AssertionFailure() << "the last report is not \"" << streamed.back() << "\"";
    return ::testing::AssertionSuccess();
}

TEST_F(IpCamDriverTest, StatusStreamReportsEachReadsProgressToTheEnd)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> options;
        Results results;
    } cases[] = {
        {"to 100", {{"progress", "10,50,100"}}, {"10", "50", "100"}},
        {"above 100 is success", {{"progress", "20,150,30"}}, {"20", "150"}},
        {"rejected", {{"progress", "10,200,50"}}, {"10", ""}},
        {"a frame in two parts 500 ms apart",
         {{"progress", "30,100"}, {"split", "1"}, {"split_delay", "500"}},
         {"30", "100"}},
        {"junk, foreign frames, blank lines in payloads",
         {{"progress", "40,100"}, {"junk", "abc\r\n\r\n"}, {"foreign", "100"}, {"crlf", "1"}},
         {"40", "100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Options from the last case are cleared, so each case starts from the camera's defaults.
        cameras().ClearAll();
        ASSERT_TRUE(cameras().SetOption(kBasic, "pace", "100"));
        for (const auto& o : c.options)
            ASSERT_TRUE(cameras().SetOption(kBasic, o.first, o.second));
        const std::size_t before = cameras().LogSize(kBasic);
        EXPECT_TRUE(ReportedAsStreamed(Progress(), c.results));
        // One status request and no event polls: the stream alone carried the query to its end.
        EXPECT_EQ(cameras().Requests(kBasic, "GET", kStatusPath, before).size(), 1u);
        EXPECT_TRUE(cameras().Requests(kBasic, "GET", kEventPath, before).empty());
    }
}

TEST_F(IpCamDriverTest, AClosedStatusConnectionHandsOverAfterAMinuteOfEmptyReads)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "stream_end", "close"));  // no frames: the head, then the close
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", "100"));
    const std::int64_t start = time_->now_ms();
    EXPECT_EQ(Progress(), (Results{"100"}));
    // The driver reads the closed stream again every 200 ms; 300 such pauses make 60000 ms, the
    // minute after which the poller takes over and reports 100.
    const auto pauses = SleepsOf(200);
    EXPECT_GE(pauses.size(), 300u);
    EXPECT_LE(pauses.size(), 302u);
    EXPECT_GT(time_->now_ms() - start, 60000);
}

TEST_F(IpCamDriverTest, ASilentStatusConnectionHandsOverToThePoller)
{
    // The stream stays open but never writes, so only the poller's values are reported.
    ASSERT_TRUE(cameras().SetOption(kBasic, "progress", "10"));  // held: never written
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", "60,100"));
    EXPECT_EQ(Progress(), (Results{"60", "100"}));
}

TEST_F(IpCamDriverTest, ThePollerStartsAfterTheLastValueTheStreamReported)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "progress", "30"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "pace", "10"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "stream_end", "close"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", "30,30,45,100"));
    // The stream reports 30, and the poller reports only values above it.
    EXPECT_EQ(Progress(), (Results{"30", "45", "100"}));  // the first poll's 30 is no advance
}

TEST_F(IpCamDriverTest, AStreamGoingUpAndDownHandsOverAfterAMinuteWithoutANewHigh)
{
    // Far more than a minute of reads 200 ms apart, ending on the lower value.
    const std::vector<std::string> streamed = nktest::Alternating("10", "11", 601);
    // 601 values in turn, far longer than a minute of 200 ms reads, with none going above 11.
    ASSERT_TRUE(cameras().SetOption(kBasic, "progress", nktest::OptionText(streamed)));
    ASSERT_TRUE(cameras().SetOption(kBasic, "pace", "5"));
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", "11"));
    const std::size_t before = cameras().LogSize(kBasic);
    const Results results = Progress();
    ASSERT_FALSE(results.empty());
    // Neither the stream nor the poller ever gets above 11, so the query ends in failure.
    EXPECT_EQ(results.back(), "");
    for (std::size_t i = 0; i + 1 < results.size(); ++i)
        EXPECT_TRUE(results[i] == "10" || results[i] == "11") << results[i];
    // The stream is given a minute of pauses without a value above 11 (and
    // the pauses before it), not its whole length.
    EXPECT_LE(SleepsOf(200).size(), 303u);
    // The poller goes on from the highest value: its 11 is no advance.
    EXPECT_EQ(Answered(kBasic, kEventPath, before), 37u);
}

TEST_F(IpCamDriverTest, AFlashingThatCreepsOnEndsAfterHalfAnHour)
{
    // A percentage more every 30 polls 5 s apart: never given up for standing
    // still, so only the bound on the whole flashing ends it.
    StatusClosesAtOnce();
    // At 30 polls 5 s apart, each percentage takes 150 s, so half an hour (1800 s) reaches about
    // 12 of the 20 steps; the top is never reached.
    ASSERT_TRUE(cameras().SetOption(kBasic, "flash", nktest::OptionText(nktest::Ramp(20, 30))));
    const std::int64_t start = time_->now_ms();
    // Given the fake clock, the recorder stamps each report with the time it arrived, which the
    // check on took uses.
    RecordingCallback recorder(time_);
    driver_->QueryUpdateFirmwareProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    EXPECT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    const auto reports = recorder.Reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back().result, "");
    // Still rising when it ended: each value once, in order, the top not reached.
    EXPECT_LT(reports.size(), 20u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_EQ(reports[i].result, std::to_string(i + 1));
    // Half an hour after the start, before the poll after it.
    const std::int64_t took = reports.back().timeMs - start;
    EXPECT_GT(took, nk::kMaxFlashingMs);
    // The end may come at most one 5 s poll wait, plus one 200 ms pause, after the bound.
    EXPECT_LE(took, nk::kMaxFlashingMs + 5000 + 200);
}

TEST_F(IpCamDriverTest, PollerGivesUpAfter37PollsWithoutAdvance)
{
    const struct {
        const char* name;
        const char* flash;
        Results results;
        std::size_t polls;
        std::int64_t waitAtEnd;
    } cases[] = {
        {"stuck at 30", "30", {"30", ""}, 1 + 37, 5000},
        {"no element", "none", {""}, 37, 5000},
        {"from 70 on a second apart and 61 polls", "10,70", {"10", "70", ""}, 2 + 61, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusClosesAtOnce();
        ASSERT_TRUE(cameras().SetOption(kBasic, "flash", c.flash));
        const std::size_t before = cameras().LogSize(kBasic);
        const std::size_t sleepsBefore = time_->Sleeps().size();
        EXPECT_EQ(Progress(), c.results);
        EXPECT_EQ(Answered(kBasic, kEventPath, before), c.polls);
        const auto sleeps = time_->Sleeps();
        ASSERT_GT(sleeps.size(), sleepsBefore);
        // The last sleep is the poller's interval, which shows which of the two paces was in force
        // when it gave up.
        EXPECT_EQ(sleeps.back(), c.waitAtEnd);
    }
}

TEST_F(IpCamDriverTest, PollerAuthenticatesWithBasicOrDigest)
{
    for (const char* camera : {kBasic, kDigest}) {
        SCOPED_TRACE(camera);
        // Each camera's next status request is scripted anew, because a script answers only once.
        StatusClosesAtOnce(camera);
        ASSERT_TRUE(cameras().SetOption(camera, "flash", "100"));
        EXPECT_EQ(Progress(camera), (Results{"100"}));
        const auto polls = cameras().Requests(camera, "GET", kEventPath);
        ASSERT_FALSE(polls.empty());
        // The poll that got an answer carried credentials the camera accepted under its own
        // scheme.
        EXPECT_EQ(polls.back().auth, "ok");
    }
}

// ---- reboot wait ------------------------------------------------------------------

// "N", "N-1", ... "1", the question whether the camera is back, "0".
Results CountdownFrom(int seconds)
{
    // CountdownFrom(2) gives {"2", "1", kResultAskingBack, "0"}; CountdownFrom(0) gives only the
    // last two.
    Results out;
    for (int left = seconds; left >= 1; --left)
        out.push_back(std::to_string(left));
    out.push_back(nk::kResultAskingBack);
    out.push_back("0");
    return out;
}

TEST_F(IpCamDriverTest, RebootAndFactoryDefaultCountTheRebootDown)
{
    const struct {
        const char* name;
        const char* rebootTime;
        Results results;
    } cases[] = {
        {"3 s", "3", {"3", "2", "1", nk::kResultAskingBack, "0"}},
        {"0 s", "0", CountdownFrom(0)},
        {"missing", "none", CountdownFrom(0)},
        {"negative", "-5", {""}},
        // A camera cannot make the wait endless: at most ten minutes.
        {"600 s", "600", CountdownFrom(600)},
        {"601 s", "601", CountdownFrom(600)},
        {"68 years", "2147483647", CountdownFrom(600)},
        {"beyond 32 bits", "99999999999", CountdownFrom(600)},
        {"below 32 bits", "-99999999999", {""}},
    };
    const std::string addr = cameras().Addr(kBasic);
    for (const auto& c : cases) {
        // Reboot and factory default share the same wait, so every case runs both.
        for (bool reset : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reset ? ", factory default" : ", reboot"));
            ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", c.rebootTime));
            const std::size_t before = cameras().LogSize(kBasic);
            RecordingCallback recorder;
            if (reset)
                driver_->LoadDefault(Key(addr), addr, kUser, kPassword, recorder.Callback());
            else
                driver_->Reboot(Key(addr), addr, kUser, kPassword, recorder.Callback());
            ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
            EXPECT_EQ(recorder.Results(), c.results);
            EXPECT_EQ(cameras().Requests(kBasic, "PUT", reset ? kLoadDefaultPath : kRebootPath, before).size(), 1u);
            // The reboot time is read exactly once, after the command is accepted.
            EXPECT_EQ(cameras().Requests(kBasic, "GET", kEventPath, before).size(), 1u);
        }
    }
}

TEST_F(IpCamDriverTest, AFailedRebootRequestReportsOnceAndReadsNoRebootTime)
{
    const std::string addr = cameras().Addr(kBasic);
    for (const char* path : {kRebootPath, kLoadDefaultPath}) {
        // An error status, or a 200 whose result code refuses the command.
        const std::pair<int, const char*> answers[] = {
            {401, ""},
            {403, ""},
            {500, ""},
            {200,
             "<ResponseStatus><statusCode>2</statusCode><statusString>Device Busy</statusString></ResponseStatus>"},
        };
        for (const auto& [status, body] : answers) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(status) + " " + body);
            ASSERT_TRUE(sim(kBasic).Next({Once("PUT", path, Answer(status, body))}));
            const std::size_t before = cameras().LogSize(kBasic);
            RecordingCallback recorder;
            if (std::string(path) == kRebootPath)
                driver_->Reboot(Key(addr), addr, kUser, kPassword, recorder.Callback());
            else
                driver_->LoadDefault(Key(addr), addr, kUser, kPassword, recorder.Callback());
            ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
            EXPECT_EQ(recorder.Results(), (Results{""}));
            // The failed command ends it: one failure report and no read of the reboot time.
            EXPECT_TRUE(cameras().Requests(kBasic, "GET", kEventPath, before).empty());
        }
    }
}

TEST_F(IpCamDriverTest, ThreeFailedRebootTimeReadsReportOnce)
{
    const std::string addr = cameras().Addr(kBasic);
    const struct {
        const char* name;
        const char* fault;
        std::size_t requests;
    } cases[] = {{"refused", "refused", 0}, {"401", "401", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim(kBasic).Set(c.fault));
        const std::size_t before = cameras().LogSize(kBasic);
        const std::size_t sleepsBefore = time_->Sleeps().size();
        RecordingCallback recorder;
        driver_->QueryRebootProgress(Key(addr), recorder.Callback());
        ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
        EXPECT_EQ(recorder.Results(), (Results{""}));
        EXPECT_EQ(cameras().Requests(kBasic, "GET", kEventPath, before).size(), c.requests);
        const auto sleeps = time_->Sleeps();
        EXPECT_EQ(std::vector<std::int64_t>(sleeps.begin() + std::ptrdiff_t(sleepsBefore), sleeps.end()),
                  (std::vector<std::int64_t>{500, 500}));
        ASSERT_TRUE(sim(kBasic).Clear(c.fault));
    }
    // An error page is an answer: reboot time 0.
    ASSERT_TRUE(sim(kBasic).Next({Once("GET", kEventPath, Answer(500, "<html>busy</html>"))}));
    RecordingCallback recorder;
    driver_->QueryRebootProgress(Key(addr), recorder.Callback());
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Results(), CountdownFrom(0));
}

TEST_F(IpCamDriverTest, ARebootTimeBeyondTenMinutesIsLoggedOnceAndCountsTenMinutes)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "2147483647"));
    RecordingCallback recorder;
    driver_->QueryRebootProgress(Key(cameras().Addr(kBasic)), recorder.Callback());
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(recorder.Results(), CountdownFrom(600));
    // One 1 s sleep per second counted, 600 in all, even though the camera asked for far more.
    EXPECT_EQ(SleepsOf(1000).size(), 600u);
    // Every line was written before the threads ended; the viewer may still
    // be taking the last ones.
    const auto named = [&viewer] {
        std::size_t n = 0;
        for (const auto& t : viewer.Texts())
            n += t.text.find("Reboot time 2147483647 s") != std::string::npos;
        return n;
    };
    // Each pass waits, up to 5 s, for more texts than last counted; it stops once the line is seen
    // or a wait fails.
    for (std::size_t seen = 0; named() == 0 && viewer.WaitFor(seen + 1, 0, 0, std::chrono::seconds(5));)
        seen = viewer.Texts().size();
    // The camera's value is logged once, not once per second counted.
    EXPECT_EQ(named(), 1u);
}

TEST_F(IpCamDriverTest, AnEmptyCallbackStillReadsTheRebootTimeAndCountsSilently)
{
    ASSERT_TRUE(cameras().SetOption(kBasic, "reboot_time", "4"));
    const std::size_t before = cameras().LogSize(kBasic);
    driver_->QueryRebootProgress(Key(cameras().Addr(kBasic)), HttpCtrlCallback());
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    EXPECT_EQ(cameras().Requests(kBasic, "GET", kEventPath, before).size(), 1u);
    // With no callback the wait still runs in full: four one-second sleeps for a reboot time of 4.
    EXPECT_EQ(SleepsOf(1000).size(), 4u);
}

// ---- motor-controller version ---------------------------------------------------

class IpCamFactoryTest : public IpCamDriverTest {
protected:
    void SetUp() override
    {
        IpCamDriverTest::SetUp();
        // No secrets file can be found in the user's folders.
        env_.Set("HOME", cameras().folder().str());
        env_.Set("XDG_CONFIG_HOME", cameras().folder().str());
        env_.Set("NETKESTRA_FACTORY_PASSWORD", kFactoryPassword);
        // The simulated camera accepts only this password for its motor-controller page.
        ASSERT_TRUE(cameras().SetOption(kBasic, "factory_password", kFactoryPassword));
        ASSERT_TRUE(cameras().SetOption(kBasic, "mcu_version", "MCU-7.2"));
    }
    std::string Read() { return driver_->GetMCUVersion("<DeviceInfo/>", cameras().Addr(kBasic)); }

    nktest::ScopedEnv env_;
};

TEST_F(IpCamFactoryTest, ReadsThePageWithTheFactoryAccount)
{
    const std::string page = Read();
    EXPECT_NE(page.find("<MCUversion>MCU-7.2</MCUversion>"), std::string::npos) << page;
    const auto requests = cameras().Requests(kBasic, "GET", kMcuPath);
    ASSERT_EQ(requests.size(), 1u);
    // The request carries Basic credentials with the fixed factory account and kFactoryPassword.
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic " + nksim::Base64Encode("user1:81726354"));
}

TEST_F(IpCamFactoryTest, AnErrorPageIsReturnedButRefusalIsEmpty)
{
    ASSERT_TRUE(sim(kBasic).Next({Once("GET", kMcuPath, Answer(500, "<html>MCU busy</html>"))}));
    // An error page is still an answer, and its body is returned as it stands.
    EXPECT_EQ(Read(), "<html>MCU busy</html>");
    env_.Set("NETKESTRA_FACTORY_PASSWORD", "00000000");
    // The camera rejects a wrong password, and rejection gives an empty result.
    EXPECT_EQ(Read(), "");
    ASSERT_TRUE(sim(kBasic).Set("refused"));
    env_.Set("NETKESTRA_FACTORY_PASSWORD", kFactoryPassword);
    // The right password again, but the connection is refused, which also gives an empty result.
    EXPECT_EQ(Read(), "");
}

TEST_F(IpCamFactoryTest, WithoutAFactoryPasswordNothingIsAskedAndTheSecretIsReported)
{
    // Created before Read, so it receives the report Read makes.
    nktest::RecordingSecretReporter reporter;
    env_.Unset("NETKESTRA_FACTORY_PASSWORD");
    const std::size_t before = cameras().LogSize(kBasic);
    EXPECT_EQ(Read(), "");
    const auto reported = reporter.Reports();
    // With no password nothing is sent to the camera at all.
    EXPECT_TRUE(cameras().Requests(kBasic, "GET", kMcuPath, before).empty());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, SecretName::FactoryPassword);
    // The report names the variable that would supply the password.
    EXPECT_NE(reported[0].second.find("NETKESTRA_FACTORY_PASSWORD"), std::string::npos) << reported[0].second;
}

}  // namespace

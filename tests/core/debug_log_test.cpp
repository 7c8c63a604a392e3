/*
 * Drives the debug logging calls against a fake viewer that reads the shared-memory mailboxes.
 * Texts are checked for the 1024-byte limit and its replacement notice, for formatting and
 * send-time stamps, and for order across eight threads. Without a working viewer, whether none is
 * there, the mailbox stays full, its mutex is held by a dead process or it has the wrong owner,
 * mode or size, each call must return, DebugToolPresent must go false, and one notice goes to
 * stderr. Tests that build their own mailbox call nktest::UsePrivateDebugMailboxes first and
 * remove it at the end. The payload senders are checked field by field, or for their refusal
 * notice.
 */
#include "core/DebugLog.h"
#include "core/DebugMailbox.h"
#include "tests/support/fake_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using nk::DebugMailboxHost;
using nk::DebugMailboxName;
using nk::DebugTextMailbox;
using nk::DebugTimeStamp;
using nk::kDebugMessageMemoryName;
using nk::kDebugVideoSize;

namespace {

using nktest::FakeViewer;

// Exact text the viewer receives in place of a text over 1024 bytes.
const char kOverLength[] = "DebugMessage的msg長度不能大於1024";
// Written to stderr when logging turns off; tests count it to prove it appears once.
const char kNoViewer[] = "No RADiderAvir...\n";

// Counts overlapping matches too, since the search resumes one byte after each hit: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

// --- texts -----------------------------------------------------------------

struct LengthCase {
    std::size_t length;
    bool delivered;  // else the over-length notice arrives in its place
};

class DebugTextLength : public ::testing::TestWithParam<LengthCase> {};

// 1024 bytes are still delivered and 1025 are not; an empty text arrives as an empty text. A
// refused text still reaches the viewer as the notice, so DebugToolPresent stays true.
TEST_P(DebugTextLength, DeliveredUpTo1024ElseNotice)
{
    FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string text(GetParam().length, 'x');
    DebugPrintf("%s", text.c_str());
    ASSERT_TRUE(viewer.WaitFor(1));
    const auto texts = viewer.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, GetParam().delivered ? text : std::string(kOverLength));
    EXPECT_TRUE(DebugToolPresent);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DebugTextLength,
                         ::testing::Values(LengthCase{0, true}, LengthCase{1023, true}, LengthCase{1024, true},
                                           LengthCase{1025, false}, LengthCase{5000, false}));

TEST(DebugLog, DebugMessageRefusesOverLengthText)
{
    FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    // DebugMessage takes the text with no format and keeps the same 1024-byte limit.
    DebugMessage(std::string(1025, 'y').c_str());
    ASSERT_TRUE(viewer.WaitFor(1));
    EXPECT_EQ(viewer.Texts()[0].text, kOverLength);
}

TEST(DebugLog, FormatsArgumentsAndStampsTheTimeOfSending)
{
    FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    // Stamps taken just before and after the call bracket the one the text carries.
    const std::int64_t before = DebugTimeStamp();
    DebugPrintf("%s(#%d) [3]%s", "Owner::Step", 42, "done");
    const std::int64_t after = DebugTimeStamp();
    ASSERT_TRUE(viewer.WaitFor(1));
    const auto text = viewer.Texts()[0];
    EXPECT_EQ(text.text, "Owner::Step(#42) [3]done");
    EXPECT_GE(text.timestamp, before);
    EXPECT_LE(text.timestamp, after);
}

TEST(DebugLog, NoViewerGivesOneNoticeAcrossThreadsAndStaysOff)
{
    // 160 calls from eight threads, but only the first failure may print the notice; the later
    // calls find logging already off.
    nktest::UsePrivateDebugMailboxes();
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i)
                NK_LOG("Test::Run", "thread %d", t);
        });
    for (auto& t : threads)
        t.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, kNoViewer), 1u) << err;
    EXPECT_FALSE(DebugToolPresent);

    // A viewer that starts later gets nothing: the process never looks again.
    auto host = DebugMailboxHost::Create(DebugMailboxName(kDebugMessageMemoryName), sizeof(DebugTextMailbox), nullptr);
    ASSERT_TRUE(host);
    DebugPrintf("%s", "late");
    EXPECT_EQ(host->Head().messageIn, 0);
    host->Remove();
}

TEST(DebugLog, EightWritersThroughASlowViewerEachArriveOnceInOrder)
{
    // The slow viewer lets the mailbox fill, so writers must wait rather than drop or overwrite;
    // texts of different threads may interleave.
    FakeViewer viewer(FakeViewer::Mode::Slow);
    ASSERT_TRUE(viewer.ok());
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                DebugPrintf("%d %d", t, i);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(viewer.WaitFor(kThreads * kEach));
    EXPECT_TRUE(DebugToolPresent);

    // Grouped by thread, each sequence must be exactly 0 to 499: nothing lost, repeated or
    // reordered within a thread.
    std::map<int, std::vector<int>> byThread;
    for (const auto& text : viewer.Texts()) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text.text.c_str(), "%d %d", &t, &i), 2) << text.text;
        byThread[t].push_back(i);
    }
    ASSERT_EQ(byThread.size(), static_cast<std::size_t>(kThreads));
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i)
        expected[i] = i;
    for (const auto& entry : byThread)
        EXPECT_EQ(entry.second, expected) << "thread " << entry.first;
}

// --- broken viewers: the call returns and logging is off ----------------------

struct BrokenCase {
    // Names the case in test names and failure output.
    const char* name;
    // Breaks the text mailbox; returns once the breakage is in place.
    std::function<void(DebugMailboxHost&)> breakIt;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class DebugBrokenViewer : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(DebugBrokenViewer, CallReturnsAndLoggingGoesOff)
{
    nktest::UsePrivateDebugMailboxes();
    // The mailbox exists but no viewer serves it, so the first send meets the breakage directly.
    auto host = DebugMailboxHost::Create(DebugMailboxName(kDebugMessageMemoryName), sizeof(DebugTextMailbox), nullptr);
    ASSERT_TRUE(host);
    GetParam().breakIt(*host);

    ::testing::internal::CaptureStderr();
    // The first call must return despite the breakage and turn logging off; the second must
    // neither block nor print a second notice.
    DebugPrintf("%s", "blocked?");
    DebugPrintf("%s", "after");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(DebugToolPresent);
    EXPECT_EQ(Count(err, kNoViewer), 1u) << err;
    host->Remove();
}

// Leaves the mailbox mutex locked by a process that no longer exists.
void LockInKilledChild(DebugMailboxHost& host)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child locks the mutex in the shared mailbox and reports through the pipe, so the parent
    // kills it only after the lock is taken.
    if (child == 0) {
        host.Head().mutex.lock();
        const char c = 1;
        (void)!write(ready[1], &c, 1);
        for (;;)
            pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    // SIGKILL gives the child no chance to unlock; waitpid reaps it before the test sends.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// Setting messageIn to 1 makes the mailbox look full with no reader to empty it.
INSTANTIATE_TEST_SUITE_P(Cases, DebugBrokenViewer,
                         ::testing::Values(BrokenCase{"StaleMessageNeverTaken",
                                                      [](DebugMailboxHost& h) { h.Head().messageIn = 1; }},
                                           BrokenCase{"MutexHeldByKilledChild", LockInKilledChild}),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(DebugLog, StalledViewerTakesTheFirstTextThenLoggingGoesOff)
{
    FakeViewer viewer(FakeViewer::Mode::Stalled);
    ASSERT_TRUE(viewer.ok());
    ::testing::internal::CaptureStderr();
    // The stalled viewer takes nothing, so the second text finds the first still waiting.
    DebugPrintf("%s", "first");  // fits: the mailbox was empty
    EXPECT_TRUE(DebugToolPresent);
    DebugPrintf("%s", "second");  // nobody takes the first one
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(DebugToolPresent);
    EXPECT_EQ(Count(err, kNoViewer), 1u);
}

// --- mailboxes that must not be used ------------------------------------------

struct UnsafeCase {
    const char* name;
    bool needsRoot;
    std::function<int(int fd)> spoil;  // returns 0 when done
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class DebugUnsafeMailbox : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(DebugUnsafeMailbox, TreatedAsNoViewer)
{
    // Changing the owner with fchown needs root; the other cases run as any user.
    if (GetParam().needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the mailbox to another user";
    }
    nktest::UsePrivateDebugMailboxes();
    const std::string name = DebugMailboxName(kDebugMessageMemoryName);
    auto host = DebugMailboxHost::Create(name, sizeof(DebugTextMailbox), nullptr);
    ASSERT_TRUE(host);
    // Reopens the mailbox through its shared-memory name, with the leading slash, to spoil it from
    // outside the host object.
    const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(GetParam().spoil(fd), 0);
    close(fd);

    ::testing::internal::CaptureStderr();
    DebugPrintf("%s", "secret-ish");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(DebugToolPresent);
    EXPECT_EQ(Count(err, kNoViewer), 1u);
    // messageIn 0 shows the text was refused before anything reached the spoiled mailbox.
    EXPECT_EQ(host->Head().messageIn, 0);  // nothing was written
    host->Remove();
}

// Each case spoils one property: the owner, a mode that lets group and others read, or a size one
// byte short of DebugTextMailbox.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugUnsafeMailbox,
    ::testing::Values(UnsafeCase{"OtherUser", true, [](int fd) { return fchown(fd, 65534, 65534); }},
                      UnsafeCase{"Mode0644", false, [](int fd) { return fchmod(fd, 0644); }},
                      UnsafeCase{"ShortSize", false,
                                 [](int fd) { return ftruncate(fd, sizeof(DebugTextMailbox) - 1); }}),
    [](const ::testing::TestParamInfo<UnsafeCase>& info) { return std::string(info.param.name); });

// --- payload senders -----------------------------------------------------------

enum class Box { Audio, Video, Notice };

// One sender call with the fields expected on the viewer's last payload, or, for Box::Notice, the
// text the refusal notice must contain.
struct PayloadCase {
    const char* name;
    std::function<void(const std::uint8_t* bytes)> send;
    Box box;
    int kind = 0;
    int length = 0;
    // Compared with the size of the data the viewer received, which can differ from length, as in
    // AudioControlKeepsSign.
    std::size_t bytes = 0;  // bytes copied into the payload area
    int param1 = 0;
    int param2 = 0;
    const char* notice = "";
    std::size_t sends = 1;  // payloads the case sends; the last one is checked
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

class DebugPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(DebugPayload, WritesFieldsOrRefusesWithNotice)
{
    // One buffer of 0x5A bytes, kDebugVideoSize + 1 long, shared by every row.
    static const std::vector<std::uint8_t> source(kDebugVideoSize + 1, 0x5A);
    const PayloadCase& c = GetParam();
    FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    c.send(source.data());
    // The marker text makes the count decisive: a refusal gives two texts, the notice then "end",
    // while an accepted payload leaves "end" alone.
    DebugPrintf("%s", "end");  // texts arrive in order: the notice, if any, comes first

    ASSERT_TRUE(viewer.WaitFor(1));
    const auto texts = viewer.Texts();
    // A refusal must name the call in the first text and deliver no audio or video.
    if (c.box == Box::Notice) {
        ASSERT_TRUE(viewer.WaitFor(2));
        const auto all = viewer.Texts();
        EXPECT_NE(all[0].text.find(c.notice), std::string::npos) << all[0].text;
        EXPECT_TRUE(viewer.Audio().empty());
        EXPECT_TRUE(viewer.Video().empty());
        return;
    }
    ASSERT_EQ(texts.size(), 1u) << texts[0].text;
    // Waits for one text and for the row's count of payloads in its own box.
    ASSERT_TRUE(viewer.WaitFor(1, c.box == Box::Audio ? c.sends : 0, c.box == Box::Video ? c.sends : 0));
    const auto payloads = c.box == Box::Audio ? viewer.Audio() : viewer.Video();
    const auto& p = payloads.back();
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.length, c.length);
    EXPECT_EQ(p.data.size(), c.bytes);
    EXPECT_EQ(p.param1, c.param1);
    EXPECT_EQ(p.param2, c.param2);
}

// Raw frames take kind 128 plus the format and copy width*height times 4, 3, 1.5 or 0 bytes for
// formats 0 to 3 (100x100 gives 40000, 30000, 15000, 0), with width and height in param1 and
// param2; an extra argument lands in length for raw frames and in param1 for video. ZTDumpMemory
// with kind 5 arrives as kind 69.
INSTANTIATE_TEST_SUITE_P(
    Senders, DebugPayload,
    ::testing::Values(
        PayloadCase{"Audio10240", [](auto d) { ZTPlayAudio(d, 10240); }, Box::Audio, 1, 10240, 10240},
        PayloadCase{"Audio10241", [](auto d) { ZTPlayAudio(d, 10241); }, Box::Notice, 0, 0, 0, 0, 0,
                    ", 10241)的datalen必須小於10240"},
        PayloadCase{"Audio0", [](auto d) { ZTPlayAudio(d, 0); }, Box::Notice, 0, 0, 0, 0, 0, ", 0)的datalen必須為正"},
        PayloadCase{"AudioControlKeepsSign", [](auto) { ZTAudioControl(-5); }, Box::Audio, 2, -5, 2},
        PayloadCase{"Video16777216", [](auto d) { ZTDecodeVideo(d, 16777216, 7); }, Box::Video, 7, 16777216, 16777216},
        PayloadCase{"Video16777217", [](auto d) { ZTDecodeVideo(d, 16777217, 7); }, Box::Notice, 0, 0, 0, 0, 0,
                    ", 16777217, 7)的datalen長度必須小於16777216"},
        PayloadCase{"VideoExtraInParam1", [](auto d) { ZTDecodeVideo(d, 10, 3, -2); }, Box::Video, 3, 10, 10, -2},
        PayloadCase{"RawFormat0", [](auto d) { ZTDisplayRawData(d, 100, 100, 0); }, Box::Video, 128, 0, 40000, 100,
                    100},
        PayloadCase{"RawFormat1", [](auto d) { ZTDisplayRawData(d, 100, 100, 1); }, Box::Video, 129, 0, 30000, 100,
                    100},
        PayloadCase{"RawFormat2", [](auto d) { ZTDisplayRawData(d, 100, 100, 2); }, Box::Video, 130, 0, 15000, 100,
                    100},
        PayloadCase{"RawFormat3", [](auto d) { ZTDisplayRawData(d, 100, 100, 3); }, Box::Video, 131, 0, 0, 100, 100},
        PayloadCase{"RawUnknownFormatAfterExtraWritesLength0",
                    [](auto d) {
                        // The first call puts 9 in length; the second, without an extra argument,
                        // must write length 0 instead of leaving 9 behind.
                        ZTDisplayRawData(d, 10, 10, 3, 9);
                        ZTDisplayRawData(d, 10, 10, 3);
                    },
                    Box::Video, 131, 0, 0, 10, 10, "", 2},
        PayloadCase{"RawExtraInLength", [](auto d) { ZTDisplayRawData(d, 2, 3, 1, -9); }, Box::Video, 129, -9, 18, 2,
                    3},
        PayloadCase{"RawTooLarge", [](auto d) { ZTDisplayRawData(d, 32767, 32767, 0); }, Box::Notice, 0, 0, 0, 0, 0,
                    ", 32767, 32767, 0)的width*height*4大於支援大小16777216"},
        PayloadCase{"RawZeroWidth", [](auto d) { ZTDisplayRawData(d, 0, 5, 0); }, Box::Notice, 0, 0, 0, 0, 0,
                    ", 0, 5, 0)的參數必須為正"},
        PayloadCase{"DumpKind5", [](auto d) { ZTDumpMemory(d, 33, 5); }, Box::Video, 69, 33, 33},
        PayloadCase{"DumpTooLong", [](auto d) { ZTDumpMemory(d, 16777217, 5); }, Box::Notice, 0, 0, 0, 0, 0,
                    "ZTDumpMemory的datalen = 16777217 必須小於16777216"}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

}  // namespace

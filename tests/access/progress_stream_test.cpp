// The progress-stream scanner and joiner on byte tables: PSIA event records
// and progress frames, what is reported, what is skipped and what is kept for
// the next read; and a stream cut into chunks anywhere reports what it
// reports whole.
#include "access/ProgressStream.h"
#include "tests/access/progress_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace nk {

// gtest prints a parameter through this overload in failure messages; every kind other than
// PsiaRecords prints as progress frames.
void PrintTo(ProgressStreamKind kind, std::ostream* os)
{
    *os << (kind == ProgressStreamKind::PsiaRecords ? "PSIA records" : "progress frames");
}

}  // namespace nk

namespace {

using Reports = std::vector<std::pair<int, int>>;

using nktest::Frame;
using nktest::Record;
using nktest::RecordSpec;
using nktest::Status;

// One table row: the kind of stream, its bytes, the (status, progress) pairs expected in that
// order, and how many bytes at the end must be left for the next read.
struct ScanCase {
    const char* name;
    nk::ProgressStreamKind kind;
    std::string bytes;
    Reports reports;
    std::size_t kept;  // bytes kept for the next read
};

// Prints only the row's name, so a failing row is not shown as a dump of its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, ReportsAndKeeps)
{
    const ScanCase& c = GetParam();
    Reports got;
    // The callback receives each report as the scanner finds it, so got keeps the scanner's order.
    const std::size_t rest = nk::ScanProgressStream(c.kind, c.bytes,
                                                    [&](std::int32_t s, std::int32_t p) { got.emplace_back(s, p); });
    EXPECT_EQ(got, c.reports);
    // The return value is where the kept tail begins: Record(5) plus 10 bytes of the next record
    // is 318 bytes, the scanner returns 308, and 318 - 308 = 10 are kept.
    EXPECT_EQ(c.bytes.size() - rest, c.kept);
}

constexpr auto kPsia = nk::ProgressStreamKind::PsiaRecords;
constexpr auto kFrames = nk::ProgressStreamKind::ProgressFrames;

// Starts from a valid record that reports 33 and lets the lambda spoil one field; 33 is in no
// expected report, so a spoiled record that slipped through would show up as {1, 33}.
RecordSpec Spoiled(void (*spoil)(RecordSpec&))
{
    RecordSpec s;
    s.percent = 33;
    spoil(s);
    return s;
}

// The first six bytes of Frame's default header: the magic, then command 0x0601, written
// big-endian by PutBe; cases cut it short to leave a partial start.
const std::string kFrameStart("\x26\x98\x23\x34\x06\x01", 6);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Progress, Scan, ::testing::Values(
    ScanCase{"TwoRecordsBackToBack", kPsia, Record(10) + Record(20), {{1, 10}, {1, 20}}, 0},
    ScanCase{"RecordAtAnOddOffset", kPsia, "abc" + Record(42) + "xy", {{1, 42}}, 0},
    ScanCase{"PercentIsUnsigned", kPsia, Record(255), {{1, 255}}, 0},
    ScanCase{"FlagClear", kPsia, Record(Spoiled([](RecordSpec& s) { s.flag = false; })) + Record(7), {{1, 7}}, 0},
    ScanCase{"WrongEndMagic", kPsia, Record(Spoiled([](RecordSpec& s) { s.end = 0xABCD8766; })) + Record(8),
             {{1, 8}}, 0},
    ScanCase{"WrongLength", kPsia, Record(Spoiled([](RecordSpec& s) { s.length = 255; })) + Record(9), {{1, 9}}, 0},
    ScanCase{"WrongType", kPsia, Record(Spoiled([](RecordSpec& s) { s.type = 0x8B; })), {}, 0},
    ScanCase{"CutInTheHeader", kPsia, Record(5) + Record(6).substr(0, 10), {{1, 5}}, 10},
    ScanCase{"CutBeforeTheEndMagic", kPsia, "zz" + Record(6).substr(0, 307), {}, 307},
    ScanCase{"CutAfterAPartialMagic", kPsia, "junk\xA7\x4F", {}, 2},
    ScanCase{"CutAfterAWrongLength", kPsia, Record(Spoiled([](RecordSpec& s) { s.length = 9; })).substr(0, 20), {},
             0},
    ScanCase{"OnlyJunk", kPsia, std::string(400, '\x11'), {}, 0},

    ScanCase{"TwoFramesBackToBack", kFrames, Frame(1, 10) + Frame(2, 20), {{1, 10}, {2, 20}}, 0},
    ScanCase{"FrameAtAnOddOffset", kFrames, "abc" + Frame(1, 42) + "x", {{1, 42}}, 0},
    ScanCase{"OtherCommandSkipped", kFrames, Frame(Status(1, 11), 0x0602) + Frame(1, 12), {{1, 12}}, 0},
    ScanCase{"WrongMagicSkipped", kFrames, Frame(Status(1, 11), 0x0601, 0x26982335), {}, 0},
    ScanCase{"NoProgressElement", kFrames, Frame("<FWUpgradeStatus><status>3</status></FWUpgradeStatus>"),
             {{3, 0}}, 0},
    ScanCase{"NotANumber", kFrames, Frame("<s><status>x1</status><progress> 64%</progress></s>"), {{0, 64}}, 0},
    ScanCase{"PayloadNotXml", kFrames, Frame("progress=50") + Frame(1, 51), {{0, 0}, {1, 51}}, 0},
    ScanCase{"EmptyPayload", kFrames, Frame(""), {{0, 0}}, 0},
    ScanCase{"CutInTheHeader", kFrames, Frame(1, 5) + Frame(1, 6).substr(0, 21), {{1, 5}}, 21},
    ScanCase{"PayloadStillComing", kFrames, "j" + Frame(1, 7) + Frame(1, 8).substr(0, 40), {{1, 7}}, 40},
    ScanCase{"CutAfterAPartialStart", kFrames, "junk" + kFrameStart.substr(0, 5), {}, 5},
    ScanCase{"CutAfterTheOtherCommand", kFrames, "junk" + Frame(Status(1, 1), 0x0602).substr(0, 8), {}, 0},
    ScanCase{"JunkEndingInAPossibleStart", kFrames, std::string(100, '\x26'), {}, 1}),
    [](const auto& info) {
        // Row names such as CutInTheHeader occur for both kinds and gtest needs unique names, so
        // the kind goes in front.
        return std::string(info.param.kind == kPsia ? "Psia" : "Frames") + info.param.name;
    });
// clang-format on

// ---------------------------------------------------------------------------
// Cut anywhere: the same reports, in order.

// Junk that looks like the start of a record or frame, and whole records or
// frames of another kind, between the ones that report 10, 50 and 100.
std::string Stream(nk::ProgressStreamKind kind)
{
    // Three bytes of the record magic, Record(10), CRLF pairs, a flagless record reporting 99 that
    // must be skipped, then the magic with three length bytes 00 00 01 followed by Record(50)'s
    // first byte, which reads as length 0x1A7 rather than 256, so the scanner must drop that start
    // and find Record(50) inside it; the trailing byte must stay kept.
    if (kind == kPsia) {
        RecordSpec flagless;
        flagless.percent = 99;
        flagless.flag = false;
        return std::string("\xA7\x4F\x80", 3) + Record(10) + "\r\n\r\n" + Record(flagless) +
               std::string("\xA7\x4F\x80\xE6\x00\x00\x01", 7) + Record(50) + Record(100) + "\xA7";
    }
    // Five start bytes followed by 'H', a whole frame of command 0x0602 reporting 99, and five
    // start bytes plus 0x02, a cut-off header of the other command right before Frame(1, 50); the
    // expected reports require the scanner to give up on that start without waiting for 22 bytes.
    // The last two bytes are a partial magic.
    return std::string("\x26\x98\x23\x34\x06", 5) + "HTTP/1.1 200" + Frame(1, 10) + Frame(Status(1, 99), 0x0602) +
           kFrameStart.substr(0, 5) + "\x02\x03" + Frame(1, 50) + Frame(1, 100) + "\x26\x98";
}

// Feeds one joiner the chunks between consecutive cut positions, then the rest, and collects the
// reports. Cuts must be ascending or cut - from wraps around; equal cuts give empty chunks, and no
// cuts means one Feed of the whole stream.
Reports Fed(nk::ProgressStreamKind kind, const std::string& stream, const std::vector<std::size_t>& cuts)
{
    Reports got;
    nk::ProgressStreamJoiner joiner(kind);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        joiner.Feed(std::string_view(stream).substr(from, cut - from),
                    [&](std::int32_t s, std::int32_t p) { got.emplace_back(s, p); });
        from = cut;
    }
    joiner.Feed(std::string_view(stream).substr(from), [&](std::int32_t s, std::int32_t p) { got.emplace_back(s, p); });
    // The kept tail never needs more than one byte short of a 308-byte record, or one header plus
    // the largest payload a 2-byte length field allows.
    EXPECT_LE(joiner.Tail().size(), kind == kPsia ? 307u : 22u + 65535u);
    return got;
}

class Cuts : public ::testing::TestWithParam<nk::ProgressStreamKind> {};

// Cuts run from 0 to size inclusive, so both an empty first chunk and an empty last chunk are
// tried.
TEST_P(Cuts, TwoChunksCutAtEveryPosition)
{
    const std::string stream = Stream(GetParam());
    const Reports want = {{1, 10}, {1, 50}, {1, 100}};
    // Whole-stream feeding is checked first, so a failure inside the loop points at the cut
    // position alone.
    ASSERT_EQ(Fed(GetParam(), stream, {}), want);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut)
        ASSERT_EQ(Fed(GetParam(), stream, {cut}), want) << "cut at " << cut;
}

TEST_P(Cuts, ManyChunksCutAtRandom)
{
    const std::string stream = Stream(GetParam());
    const Reports want = {{1, 10}, {1, 50}, {1, 100}};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        // One to twelve cuts from a seeded generator, each anywhere in [0, size]; repeats give
        // empty chunks, and sorting meets Fed's ascending order. The seed in the message
        // reproduces a failure.
        std::vector<std::size_t> cuts(1 + rng() % 12);
        for (auto& cut : cuts)
            cut = rng() % (stream.size() + 1);
        std::sort(cuts.begin(), cuts.end());
        ASSERT_EQ(Fed(GetParam(), stream, cuts), want) << "seed " << seed;
    }
}

// Byte by byte, as a trickling device sends it.
TEST_P(Cuts, OneByteAtATime)
{
    const std::string stream = Stream(GetParam());
    std::vector<std::size_t> cuts;
    // Cuts at 1 to size - 1 make size chunks of one byte each.
    for (std::size_t i = 1; i < stream.size(); ++i)
        cuts.push_back(i);
    EXPECT_EQ(Fed(GetParam(), stream, cuts), (Reports{{1, 10}, {1, 50}, {1, 100}}));
}

INSTANTIATE_TEST_SUITE_P(Progress, Cuts, ::testing::Values(kPsia, kFrames),
                         [](const auto& info) { return info.param == kPsia ? "Psia" : "Frames"; });

// A frame announcing the largest payload waits for all of it, then reports.
TEST(ProgressJoiner, LargestFrameWaitsForItsPayload)
{
    // Padding with spaces to 65535 fills the 2-byte length field to its largest value; the status
    // and progress elements come first, so the trailing spaces must not stop them being read.
    std::string payload = Status(1, 77);
    payload.resize(65535, ' ');
    const std::string stream = Frame(payload) + Frame(1, 78);
    Reports got;
    nk::ProgressStreamJoiner joiner(kFrames);
    auto record = [&](std::int32_t s, std::int32_t p) { got.emplace_back(s, p); };
    // The two chunks hold 30000 + 35556 = 65556 bytes, one short of the 22 + 65535 = 65557 of the
    // first frame, so nothing may be reported yet and everything is kept.
    joiner.Feed(std::string_view(stream).substr(0, 30000), record);
    joiner.Feed(std::string_view(stream).substr(30000, 35556), record);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(joiner.Tail().size(), 65556u);
    // The last byte of the first frame completes it, and the whole second frame follows in the
    // same chunk, so both report and nothing is left.
    joiner.Feed(std::string_view(stream).substr(65556), record);
    EXPECT_EQ(got, (Reports{{1, 77}, {1, 78}}));
    EXPECT_TRUE(joiner.Tail().empty());

    // Thirty bytes cover the header and the payload's start; after Clear the rest has no frame
    // start, so no third report may appear.
    joiner.Feed(Frame(1, 5).substr(0, 30), record);
    joiner.Clear();
    joiner.Feed(Frame(1, 5).substr(30), record);
    EXPECT_EQ(got.size(), 2u) << "kept bytes survived Clear";
}

}  // namespace

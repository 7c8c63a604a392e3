// The IP camera's status frames, read from byte tables: which progress values
// a read gives, also when frames are cut across reads, and what gives none.
// Frames are laid out here byte by byte, not with the product's encoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "access/ProgressStream.h"
#include "drivers/ZentarionIPCamHttpCtrl.h"

namespace {

using Values = std::vector<std::int32_t>;

// Magic 26 98 23 34, the command, 14 bytes, the payload length, the payload.
std::string Frame(const std::string& payload, std::uint16_t command = 0x0601)
{
    std::string f = "\x26\x98\x23\x34";
    // The command goes high byte first, so the default 0x0601 writes 06 then 01.
    f += char(command >> 8);
    f += char(command & 0xff);
    f += std::string(14, '\x11');
    // The payload length is written big-endian from its low 16 bits, so a 300-byte payload writes
    // 01 then 2C.
    f += char((payload.size() >> 8) & 0xff);
    f += char(payload.size() & 0xff);
    return f + payload;
}

std::string Progress(int value, std::uint16_t command = 0x0601)
{
    // Wraps the value as decimal text inside a full status reply, so Progress(40) carries
    // <progress>40</progress> under the given command.
    return Frame("<?xml version=\"1.0\"?><FWUpgradeStatus><status>1</status><progress>" + std::to_string(value) +
                     "</progress></FWUpgradeStatus>",
                 command);
}

// Feeds all the bytes as a single read to a fresh joiner, so no bytes carry over from one case to
// the next.
Values Scan(const std::string& bytes)
{
    nk::ProgressStreamJoiner joiner(nk::ProgressStreamKind::ProgressFrames);
    return ZentarionIPCamHttpCtrl::parse_status_frames(joiner, bytes);
}

struct ScanCase {
    const char* name;
    std::string bytes;
    Values values;
};

TEST(IpCamStatusFrames, OneReadGivesTheReadableProgressOfEveryWholeFrame)
{
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    // Values come back in frame order. Frames give nothing when they carry another command, have
    // no progress element, hold a non-numeric or negative progress, or have a payload that is not
    // XML. Values above 100 pass through unchanged.
    const ScanCase cases[] = {
        {"two frames back to back", Progress(40) + Progress(45), {40, 45}},
        {"odd offset", "xyz" + Progress(33), {33}},
        {"another command is skipped", Progress(100, 0x0602) + Progress(20), {20}},
        {"junk between frames", "\x26\x98" + Progress(5) + "\x26\x98\x23\x34junk" + Progress(6), {5, 6}},
        {"payload holding a blank line",
         Frame("<?xml version=\"1.0\"?>\r\n\r\n<FWUpgradeStatus><progress>12</progress></FWUpgradeStatus>"),
         {12}},
        {"no frame at all", header + "x", {}},
        {"no progress element", Frame("<FWUpgradeStatus><status>1</status></FWUpgradeStatus>"), {}},
        {"progress not a number", Frame("<FWUpgradeStatus><progress>abc</progress></FWUpgradeStatus>"), {}},
        {"negative progress", Frame("<FWUpgradeStatus><progress>-3</progress></FWUpgradeStatus>"), {}},
        {"payload not XML", Frame("progress=50"), {}},
        {"rejection and above 100", Progress(200) + Progress(150), {200, 150}},
        {"empty read", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.bytes), c.values) << c.name;
}

TEST(IpCamStatusFrames, FramesCutAtEveryPositionGiveTheSameValues)
{
    // Leading junk and a partial magic, plus junk between frames, make the cuts fall inside magic,
    // header, length and payload alike.
    const std::string stream = "junk\x26\x98" + Progress(10) + "zz" + Progress(50) + Progress(100);
    // The cut runs from 0 to the full size inclusive, so an empty first read and an empty second
    // read are both tried.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        nk::ProgressStreamJoiner joiner(nk::ProgressStreamKind::ProgressFrames);
        // Both halves share one joiner: the bytes of a frame cut by the first read must be joined
        // to the rest in the second.
        Values seen = ZentarionIPCamHttpCtrl::parse_status_frames(joiner, stream.substr(0, cut));
        const Values rest = ZentarionIPCamHttpCtrl::parse_status_frames(joiner, stream.substr(cut));
        // The values from both reads are appended in order, so any value reported twice or lost
        // shows up in the comparison.
        seen.insert(seen.end(), rest.begin(), rest.end());
        EXPECT_EQ(seen, (Values{10, 50, 100})) << "cut at " << cut;
    }
}

TEST(IpCamStatusFrames, AFrameArrivingByteByByteIsReadOnceWhole)
{
    const std::string stream = Progress(70);
    nk::ProgressStreamJoiner joiner(nk::ProgressStreamKind::ProgressFrames);
    Values seen;
    // Each byte goes in as its own read, so the frame is complete only after the final byte.
    for (char c : stream) {
        const Values v = ZentarionIPCamHttpCtrl::parse_status_frames(joiner, std::string(1, c));
        seen.insert(seen.end(), v.begin(), v.end());
    }
    EXPECT_EQ(seen, (Values{70}));
    // Once the last byte completes the frame, the joiner keeps nothing back, so a whole frame is
    // consumed rather than held.
    EXPECT_TRUE(joiner.Tail().empty());
}

TEST(IpCamEventPage, FlashingPercentageIsReadOrMissing)
{
    const struct {
        const char* reply;
        std::int32_t progress;
    } cases[] = {
        {"<singleEvent><flashBurningPercentage>42</flashBurningPercentage></singleEvent>", 42},
        {"<singleEvent><flashBurningPercentage>7%</flashBurningPercentage></singleEvent>", 7},
        {"<singleEvent><flashBurningPercentage>n/a</flashBurningPercentage></singleEvent>", 0},
        {"<singleEvent><rebootTime>30</rebootTime></singleEvent>", -1},
        {"<html><body>500 Internal Server Error</body></html>", -1},
        {"", -1},
    };
    // parse_progress2 takes the leading digits of flashBurningPercentage, so 7% gives 7. A present
    // but non-numeric value gives 0. A reply without the element, including an empty one, gives
    // -1.
    for (const auto& c : cases)
        EXPECT_EQ(ZentarionIPCamHttpCtrl::parse_progress2(c.reply), c.progress) << c.reply;
}

TEST(IpCamReports, NegativeIsFailureAndAnEmptyCallbackIsNeverCalled)
{
    std::vector<std::pair<std::string, std::string>> seen;
    // Records each key and result pair in call order.
    const HttpCtrlCallback record = [&](std::string key, std::string result) { seen.emplace_back(key, result); };
    ZentarionIPCamHttpCtrl::notify_progress("k", -1, record);
    ZentarionIPCamHttpCtrl::notify_progress("k", 0, record);
    ZentarionIPCamHttpCtrl::notify_progress("k", 150, record);
    ZentarionIPCamHttpCtrl::notify_progress("k", 5, HttpCtrlCallback());
    // A negative progress is reported as an empty result, and other values as decimal text, with
    // 150 included. The default-constructed callback is never called and adds nothing.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"k", ""}, {"k", "0"}, {"k", "150"}}));
}

}  // namespace

// The firmware bundle: reading, writing, the soundness check, the device's
// upgrade information, packet selection and the trimmed bundle. The bundles
// are laid out by the tests' own writer, with Boost.CRC.
#include "core/FwBundle.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/fw_bundle_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

using nktest::FwPacket;

// Thin wrappers over the tests' own bundle writer: Bundle lays out packets, Reseal recomputes the
// CRC after bytes are changed, and Digits returns n bytes from CountingBytes starting at first.
std::string Bundle(const std::vector<FwPacket>& packets) { return nktest::FwBundleBytes(packets); }
void Reseal(std::string& bundle) { nktest::ResealBundle(bundle); }
std::string Digits(std::size_t n, char first = 0) { return nktest::CountingBytes(n, first); }

// The three reference packets, ids 1 to 3. The offsets used below give packet 1 ten data bytes,
// and the selection cases show their names carry versions 100, 200 and 300.
const std::vector<FwPacket>& kThree = nktest::ThreeFwPackets();

// An ASSERT inside a void helper only leaves the helper, so the calling test carries on after a
// failed load.
void Load(CFwBundleReader& reader, const std::string& bytes)
{
    ASSERT_EQ(reader.LoadMemory(bytes.data(), std::int32_t(bytes.size())), 0);
}

// ---------------------------------------------------------------------------
// CRC and layout

TEST(Crc32, CheckValueAndOnePacketBundle)
{
    // 0xCBF43926 is the usual CRC-32 check value over the nine digits. The third argument is the
    // starting register, and with no bytes the result is 0.
    EXPECT_EQ(Crc32("123456789", 9, 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0, 0xFFFFFFFFu), 0u);

    CFwBundleWriter writer(1);
    FwPacketHeader header;
    header.id = 7;
    header.length = 10;
    std::memcpy(header.name, "FW_Ver123", 9);
    const std::string data = Digits(10);
    ASSERT_EQ(writer.AddPacket(header, data.data()), 0);
    // 98 = 12-byte bundle header + 72-byte packet header + 10 data bytes + 4-byte CRC.
    ASSERT_EQ(writer.GetTotalSize(), 98);
    const char* built = writer.Build();
    ASSERT_NE(built, nullptr);
    const std::string bundle(built, 98);
    EXPECT_EQ(bundle, Bundle({{7, "FW_Ver123", data}}));
    // The CRC sits little-endian in the last four bytes, at 98 - 4 = 94.
    EXPECT_EQ(nktest::GetLe32(bundle, 94), 0x8FC0C896u);
}

TEST(FwBundleReader, EmptyAndLoaded)
{
    CFwBundleReader reader;
    unsigned char header[12];
    std::memset(header, 0xAA, sizeof header);
    // An unloaded reader zero-fills all 12 header bytes, overwriting the 0xAA pattern, and reports
    // size -1 and no packets.
    reader.GetHeader(header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 12), std::string(12, '\0'));
    EXPECT_EQ(reader.GetSize(), -1);
    EXPECT_EQ(reader.GetPacketLength(1), -1);
    EXPECT_EQ(reader.GetPacketData(1), nullptr);

    const std::string bundle = Bundle({{7, "FW_Ver123", Digits(10)}});
    Load(reader, bundle);
    EXPECT_EQ(reader.GetSize(), 98);
    reader.GetHeader(header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 12), bundle.substr(0, 12));
    EXPECT_EQ(reader.GetStoredCrc(), 0x8FC0C896u);
    ASSERT_NE(reader.GetPacketData(7), nullptr);
    EXPECT_EQ(std::string(reader.GetPacketData(7), 10), Digits(10));
    EXPECT_EQ(reader.GetPacketName(7), "FW_Ver123");
    // An id with no packet gives an empty name.
    EXPECT_EQ(reader.GetPacketName(8), "");
    std::vector<std::int32_t> ids = {99};
    // GetPacketIds replaces the vector's contents, so the 99 put in first must be gone.
    reader.GetPacketIds(ids);
    EXPECT_EQ(ids, std::vector<std::int32_t>{7});
}

struct VersionCase {
    std::string name;
    std::int32_t version;
};

TEST(FwBundleReader, VersionFromTheName)
{
    // The version is read from the digits after Ver. A leading blank and a sign are taken, and
    // reading stops at the first non-digit. No digits, no Ver, or a value too large for 32 bits
    // gives -1. The last case fills all 64 name bytes with no zero, so the data 77 after it is not
    // read as more digits and the name is cut at 64.
    const VersionCase cases[] = {
        {"FW_Ver123", 123},
        {"abcVer", -1},
        {"Ver 7", 7},
        {"Ver-3", -3},
        {"12345", -1},
        {"VerX1", -1},
        {"Ver+5b", 5},
        {"Ver99999999999", -1},
        // 64 bytes without a zero: the data that follows is not part of it.
        {std::string(60, 'x') + "Ver9", 9},
    };
    for (const auto& c : cases) {
        CFwBundleReader reader;
        Load(reader, Bundle({{5, c.name, "77"}}));
        EXPECT_EQ(reader.GetPacketVersion(5), c.version) << c.name;
        EXPECT_EQ(reader.GetPacketName(5), c.name.substr(0, 64)) << c.name;
    }
}

TEST(FwBundleReader, FirstOfTwoPacketsWithOneIdWins)
{
    CFwBundleReader reader;
    Load(reader, Bundle({{4, "A_Ver1", "first"}, {4, "B_Ver2", "second!"}, {5, "C_Ver3", ""}}));
    // Lookups by id return the first packet with that id, while GetPacketIds lists every packet in
    // file order, duplicates included. Empty data is a valid length of 0.
    EXPECT_EQ(reader.GetPacketLength(4), 5);
    EXPECT_EQ(reader.GetPacketVersion(4), 1);
    EXPECT_EQ(reader.GetPacketName(4), "A_Ver1");
    EXPECT_EQ(std::string(reader.GetPacketData(4), 5), "first");
    EXPECT_EQ(reader.GetPacketLength(5), 0);
    std::vector<std::int32_t> ids;
    reader.GetPacketIds(ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{4, 4, 5}));
}

// Whatever the bytes, lookups stay inside them (the sanitizer build watches):
// a packet that does not lie wholly within the bytes is not found.
TEST(FwBundleReader, LookupsStayInsideDamagedBytes)
{
    const std::string good = Bundle(kThree);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::int32_t> ids;
    };
    std::string longData = good;
    // Sets the low byte of packet 2's little-endian length to 0xFF, so it claims 255 bytes past
    // the end. The walk stops there and packet 3 is not reached either.
    longData[12 + 72 + 10 + 4] = char(0xFF);  // packet 2 claims far more data than there is
    std::string hugeCount = good;
    // Byte 7 is the top byte of the little-endian count at offset 4, so the count becomes
    // 0x7F000003. The listing still ends at the bytes' end, after the three real packets.
    hugeCount[7] = char(0x7F);
    const Case cases[] = {
        {"Header only", good.substr(0, 12), {}},
        {"Cut in the first header", good.substr(0, 50), {}},
        {"Cut in the second packet's data", good.substr(0, 12 + 82 + 72 + 5), {1}},
        {"Length past the end", longData, {1}},
        {"Count past the end", hugeCount, {1, 2, 3}},
        {"Three bytes", "081", {}},
    };
    for (const auto& c : cases) {
        CFwBundleReader reader;
        Load(reader, c.bytes);
        std::vector<std::int32_t> ids;
        reader.GetPacketIds(ids);
        EXPECT_EQ(ids, c.ids) << c.name;
        for (std::int32_t id = 1; id <= 3; ++id) {
            // Ids not found must give null data and version -1. Found ids must carry the matching
            // reference packet's name.
            const bool found = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
            EXPECT_EQ(reader.GetPacketData(id) != nullptr, found) << c.name << " " << id;
            if (found)
                EXPECT_EQ(reader.GetPacketName(id), kThree[std::size_t(id - 1)].name) << c.name;
            else
                EXPECT_EQ(reader.GetPacketVersion(id), -1) << c.name << " " << id;
        }
        // Every damaged input fails the soundness check, including the one that still lists all
        // three ids.
        EXPECT_EQ(nk::CheckFwBundle(reader), -1) << c.name;
    }
}

TEST(FwBundleReader, LoadFile)
{
    nktest::TempDir dir;
    const std::string bundle = Bundle(kThree);
    CFwBundleReader reader;
    ASSERT_EQ(reader.LoadFile(dir.Write("fw.kvx", bundle).string()), 0);
    EXPECT_EQ(std::string(reader.GetBytes()), bundle);
    EXPECT_EQ(nk::CheckFwBundle(reader), 0);

    // A failed load leaves nothing of the earlier bundle.
    EXPECT_EQ(reader.LoadFile(dir.str() + "/missing.kvx"), -1);
    EXPECT_EQ(reader.GetSize(), -1);
    EXPECT_EQ(reader.GetPacketData(1), nullptr);
    // A folder path is refused as well.
    EXPECT_EQ(reader.LoadFile(dir.str()), -1);

    // A FIFO is never waited on.
    const std::string fifo = dir.str() + "/fifo.kvx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    nktest::FifoWatchdog watchdog(fifo);
    EXPECT_EQ(reader.LoadFile(fifo), -1);
    EXPECT_TRUE(watchdog.Finish());
}

TEST(FwBundleReader, RefusedLoads)
{
    CFwBundleReader reader;
    Load(reader, Bundle(kThree));
    // A refused load also drops the bundle held before, so the size falls back to -1.
    EXPECT_EQ(reader.LoadMemory(nullptr, 5), -1);
    EXPECT_EQ(reader.GetSize(), -1);
    EXPECT_EQ(reader.LoadMemory("x", -1), -1);
    EXPECT_EQ(reader.LoadShared(nullptr), -1);
    // A null pointer with size 0 is accepted as an empty load: size 0, not -1.
    EXPECT_EQ(reader.LoadMemory(nullptr, 0), 0);
    EXPECT_EQ(reader.GetSize(), 0);

    const auto shared = std::make_shared<const std::string>(Bundle(kThree));
    ASSERT_EQ(reader.LoadShared(shared), 0);
    // LoadShared keeps the shared string itself, so the reader's bytes must start at the shared
    // string's own data pointer.
    EXPECT_EQ(reader.GetBytes().data(), shared->data()) << "shared bytes were copied";
}

// ---------------------------------------------------------------------------
// Writer

TEST(FwBundleWriter, ExactlyTheAnnouncedCount)
{
    FwPacketHeader header;
    header.id = 1;
    header.length = 3;
    CFwBundleWriter writer(2);
    ASSERT_EQ(writer.AddPacket(header, "abc"), 0);
    // The writer was made for two packets. With only one added, the size is -1, Build gives null
    // and WriteFile creates no file.
    EXPECT_EQ(writer.GetTotalSize(), -1);
    EXPECT_EQ(writer.Build(), nullptr);
    nktest::TempDir dir;
    EXPECT_EQ(writer.WriteFile(dir.str() + "/one.kvx"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "one.kvx"));

    header.id = 2;
    ASSERT_EQ(writer.AddPacket(header, "def"), 0);
    EXPECT_EQ(writer.AddPacket(header, "ghi"), -1) << "a third packet on a writer for two";
    // 166 = 12 + 2 × (72 + 3) + 4: each packet costs its 72-byte header plus its data.
    EXPECT_EQ(writer.GetTotalSize(), 12 + 2 * 75 + 4);
    EXPECT_EQ(writer.AddPacket(FwPacketHeader{}, nullptr), -1);
    ASSERT_EQ(writer.WriteFile(dir.str() + "/two.kvx"), 0);
    CFwBundleReader reader;
    ASSERT_EQ(reader.LoadFile(dir.str() + "/two.kvx"), 0);
    EXPECT_EQ(nk::CheckFwBundle(reader), 0);
    EXPECT_EQ(std::string(reader.GetPacketData(2), 3), "def");

    FwPacketHeader noData;
    noData.length = 4;
    CFwBundleWriter other(1);
    // Null data with a nonzero length is refused, even on a writer that still has room.
    EXPECT_EQ(other.AddPacket(noData, nullptr), -1);
    writer.Reset(0);
    // Reset(0) starts a writer for no packets, which is complete at once: 12 header bytes + 4 CRC
    // bytes = 16.
    EXPECT_EQ(writer.GetTotalSize(), 16);
    ASSERT_NE(writer.Build(), nullptr);
    EXPECT_EQ(writer.TakeBuffer(), Bundle({}));
    // TakeBuffer moves the built bytes out, so a second call finds nothing left.
    EXPECT_EQ(writer.TakeBuffer(), "");
}

// ---------------------------------------------------------------------------
// Soundness check: every single damage is refused, also when the CRC was
// made to fit the damaged bytes.

struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    bool reseal;  // recompute the CRC afterwards
};

TEST(FwBundleCheck, RefusesEachDamage)
{
    const std::string good = Bundle(kThree);
    {
        CFwBundleReader reader;
        Load(reader, good);
        EXPECT_EQ(nk::CheckFwBundle(reader), 0);
        // FwBundleFault works on raw bytes without a reader. It gives null for a sound bundle and
        // non-null for a damaged one.
        EXPECT_EQ(nk::FwBundleFault(good), nullptr);
        EXPECT_EQ(nk::FwBundleFault(Bundle({})), nullptr) << "a bundle without packets is sound";
    }
    const std::size_t second = 12 + 72 + 10;  // offset of packet 2
    // Damages with reseal set get a recomputed CRC, so only the layout checks can catch them. The
    // others also leave the CRC stale. Bytes 0 and 11 lie in the header marks and bytes 4 to 7
    // hold the count. A packet's length sits 4 bytes into its header and its name 8 bytes in.
    const Damage damages[] = {
        {"First mark", [](std::string& b) { b[0] = '9'; }, true},
        {"Second mark", [](std::string& b) { b[11] = 'c'; }, true},
        {"CRC", [](std::string& b) { b[b.size() - 1] ^= 1; }, false},
        {"A data byte", [](std::string& b) { b[12 + 72 + 3] ^= 0x10; }, false},
        {"A name byte", [](std::string& b) { b[12 + 8] ^= 0x01; }, false},
        {"A length past the end", [=](std::string& b) { b[second + 4] = char(0xF0); }, true},
        {"A length one short", [=](std::string& b) { b[second + 4] = char(19); }, true},
        {"A length wrapping 64 bits' worth", [=](std::string& b) { b.replace(second + 4, 4, "\xFF\xFF\xFF\xFF"); },
         true},
        {"Count past the end", [](std::string& b) { b[4] = 4; }, true},
        {"Count huge", [](std::string& b) { b.replace(4, 4, "\xFF\xFF\xFF\xFF"); }, true},
        {"Count short", [](std::string& b) { b[4] = 2; }, true},
        {"Trailing byte", [](std::string& b) { b += 'x'; }, false},
        {"Trailing byte, resealed", [](std::string& b) { b.insert(b.size() - 4, "x"); }, true},
        {"Cut in a packet", [](std::string& b) { b.resize(150); }, true},
        {"Fifteen bytes", [](std::string& b) { b = Bundle({}).substr(0, 15); }, false},
        {"Nothing", [](std::string& b) { b.clear(); }, false},
    };
    for (const auto& d : damages) {
        std::string bytes = good;
        d.apply(bytes);
        // Resealing runs after the damage, so a matching CRC on its own must not let a bundle
        // pass.
        if (d.reseal)
            Reseal(bytes);
        CFwBundleReader reader;
        Load(reader, bytes);
        EXPECT_EQ(nk::CheckFwBundle(reader), -1) << d.name;
        EXPECT_NE(nk::FwBundleFault(bytes), nullptr) << d.name;
    }
    CFwBundleReader empty;
    // A reader with nothing loaded fails the check too.
    EXPECT_EQ(nk::CheckFwBundle(empty), -1);
}

// ---------------------------------------------------------------------------
// Upgrade information

std::string Block(const std::string& id, const std::string& ver, const std::string& force)
{
    // One Packet block with the three child fields whose text the reader turns into numbers.
    return "<Packet><id>" + id + "</id><ver>" + ver + "</ver><forceUpdate>" + force + "</forceUpdate></Packet>";
}

std::string Info(const std::string& packetNum, const std::string& blocks)
{
    // packetNum is inserted as raw markup, so a case can leave the count out or give it badly
    // formed.
    return "<?xml version=\"1.0\"?><FWUpgradeInfo>" + packetNum + "<PacketList>" + blocks +
           "</PacketList></FWUpgradeInfo>";
}

struct InfoCase {
    const char* name;
    std::string reply;
    // Largest PacketNum accepted.
    std::int32_t cap;
    int result;
    std::vector<std::vector<std::int32_t>> entries;  // id, ver, forceUpdate
};

TEST(FwUpgradeInfo, Reading)
{
    const std::string three = Block("1", "100", "0") + Block("2", "200", "1") + Block("3", "300", "0");
    // The result holds the smaller of PacketNum and the number of blocks: 5 with three blocks
    // gives three, 2 gives two. A missing, non-numeric or negative count gives no entries but
    // still returns 0. A count above cap returns -1. Missing or non-numeric fields read as 0,
    // blanks around numbers are allowed, and a Packet with attributes is not taken as a block.
    const InfoCase cases[] = {
        {"Three", Info("<PacketNum>3</PacketNum>", three), 100, 0, {{1, 100, 0}, {2, 200, 1}, {3, 300, 0}}},
        {"Count above the blocks",
         Info("<PacketNum>5</PacketNum>", three),
         100,
         0,
         {{1, 100, 0}, {2, 200, 1}, {3, 300, 0}}},
        {"Count below the blocks", Info("<PacketNum>2</PacketNum>", three), 100, 0, {{1, 100, 0}, {2, 200, 1}}},
        {"No count", Info("", three), 100, 0, {}},
        {"Count not a number", Info("<PacketNum>x3</PacketNum>", three), 100, 0, {}},
        {"Negative count", Info("<PacketNum>-3</PacketNum>", three), 100, 0, {}},
        {"Count at the cap", Info("<PacketNum>3</PacketNum>", three), 3, 0, {{1, 100, 0}, {2, 200, 1}, {3, 300, 0}}},
        {"Count above the cap", Info("<PacketNum>101</PacketNum>", three), 100, -1, {}},
        {"Missing and foreign fields",
         Info("<PacketNum>2</PacketNum>", Block("7", "v2", "") + "<Packet></Packet>"),
         100,
         0,
         {{7, 0, 0}, {0, 0, 0}}},
        {"Blanks around numbers", Info("<PacketNum> 1 </PacketNum>", Block(" 4", "\n40", "1")), 100, 0, {{4, 40, 1}}},
        {"Not XML", "PacketNum=3\n" + three, 100, 0, {}},
        {"Empty", "", 100, 0, {}},
        {"Block with attributes is no block",
         Info("<PacketNum>1</PacketNum>", "<Packet a=\"1\"><id>1</id></Packet>"),
         100,
         0,
         {}},
    };
    for (const auto& c : cases) {
        // Starts with two default entries, so each case also shows that the call replaces the
        // vector's contents, even when it fails.
        std::vector<FwUpgradeEntry> entries(2);
        EXPECT_EQ(nk::ReadFwUpgradeInfo(c.reply, c.cap, entries), c.result) << c.name;
        std::vector<std::vector<std::int32_t>> got;
        for (const auto& e : entries)
            got.push_back({e.id, e.ver, e.forceUpdate});
        EXPECT_EQ(got, c.entries) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Selection and the trimmed bundle

struct SelectCase {
    const char* name;
    std::vector<FwUpgradeEntry> entries;
    std::vector<std::int32_t> selected;
};

TEST(FwPacketSelection, SelectsAndTrims)
{
    std::vector<FwPacket> packets = kThree;
    // Packet 4's name has no Ver, so its version is -1; packet 5's name gives -2.
    packets.push_back({4, "no version", "nv"});
    packets.push_back({5, "Neg_Ver-2", "ng"});
    CFwBundleReader reader;
    Load(reader, Bundle(packets));
    ASSERT_EQ(nk::CheckFwBundle(reader), 0);
    // A packet is picked when the entry's ver differs from the bundle's version or forceUpdate is
    // set. Picks follow entry order, once per entry, so a repeated id appears twice. Ids not in
    // the bundle and packets with a negative version are never picked, forced or not.
    const SelectCase cases[] = {
        {"All at the bundle's versions", {{1, 100, 0}, {2, 200, 0}, {3, 300, 0}}, {}},
        {"Force on id 2", {{1, 100, 0}, {2, 200, 1}, {3, 300, 0}}, {2}},
        {"Older and newer both differ", {{3, 299, 0}, {1, 101, 0}}, {3, 1}},
        {"Unknown id even when forced", {{9, 1, 1}, {2, 1, 0}}, {2}},
        {"No version in the name even when forced", {{4, 1, 1}}, {}},
        {"Negative version", {{5, 1, 1}}, {}},
        {"Id named twice", {{2, 1, 0}, {1, 100, 0}, {2, 1, 0}}, {2, 2}},
        {"No entries", {}, {}},
    };
    for (const auto& c : cases) {
        const auto ids = nk::SelectFwPackets(reader, c.entries);
        EXPECT_EQ(ids, c.selected) << c.name;
        // An empty selection leaves no trimmed bundle to check.
        if (ids.empty())
            continue;
        std::string trimmed;
        // The trimmed bundle must equal a freshly written bundle of exactly the selected packets,
        // in selection order with duplicates, and must pass the check itself.
        ASSERT_EQ(nk::BuildTrimmedFwBundle(reader, ids, trimmed), 0) << c.name;
        std::vector<FwPacket> expected;
        for (const auto id : ids)
            expected.push_back(packets[std::size_t(id - 1)]);
        EXPECT_EQ(trimmed, Bundle(expected)) << c.name;
        CFwBundleReader again;
        Load(again, trimmed);
        EXPECT_EQ(nk::CheckFwBundle(again), 0) << c.name;
    }
}

// Only the name's own bytes travel: whatever followed its zero byte in the
// source header is not copied.
TEST(FwPacketSelection, TrimmedHeaderIsZeroFilled)
{
    std::string bytes = Bundle({{1, "FW_Ver1", "d"}});
    // Offset 12 + 8 is the name. Its bytes 8 to 11 lie after FW_Ver1 and its zero byte, and
    // resealing keeps the bundle sound.
    bytes.replace(12 + 8 + 8, 4, "JUNK");  // after "FW_Ver1" and its zero
    Reseal(bytes);
    CFwBundleReader reader;
    Load(reader, bytes);
    std::string trimmed;
    ASSERT_EQ(nk::BuildTrimmedFwBundle(reader, {1}, trimmed), 0);
    // The trimmed copy must equal a freshly written one, whose name bytes after the zero are all
    // zero.
    EXPECT_EQ(trimmed, Bundle({{1, "FW_Ver1", "d"}}));
    // One id without a packet fails the whole build and leaves the output string empty.
    EXPECT_EQ(nk::BuildTrimmedFwBundle(reader, {1, 2}, trimmed), -1) << "an id without a packet";
    EXPECT_EQ(trimmed, "");
}

}  // namespace

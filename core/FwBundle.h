// The maker's firmware bundle ("kvx" files) and the upgrade information its
// cameras give about the packets they run.
//
// A bundle, every integer unsigned 32-bit little-endian:
//   "0818", packet count N, "2CRC",
//   N packets, each a 72-byte FwPacketHeader (id, data length L, a 64-byte
//   name that carries the packet's version as "Ver" and a decimal number)
//   followed by its L data bytes,
//   the CRC-32 of every byte before it.
//
// Before an upload the device is asked which packet versions it runs; the
// packets that need replacing are selected and a smaller bundle of just them
// is built, with its own count and a fresh CRC:
//
//   CFwBundleReader reader;
//   if (reader.LoadShared(bytes) != 0 || nk::CheckFwBundle(reader) != 0) ... refuse the file
//   std::vector<FwUpgradeEntry> entries;
//   nk::ReadFwUpgradeInfo(reply, cap, entries);
//   const auto ids = nk::SelectFwPackets(reader, entries);   // empty: nothing to upgrade
//   std::string trimmed;
//   nk::BuildTrimmedFwBundle(reader, ids, trimmed);
//
// A bundle is checked before anything is selected from it: a truncated or
// damaged file would otherwise be trimmed, given a fresh CRC and flashed.
// Whatever bytes are loaded, no lookup reads outside them, and a name is read
// up to its 64th byte at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nk {

constexpr std::size_t kFwHeaderSize = 12;
constexpr std::size_t kFwPacketHeaderSize = 72;
constexpr std::size_t kFwNameSize = 64;
constexpr std::size_t kFwCrcSize = 4;

}  // namespace nk

// The header of one packet, as it lies in a bundle.
struct FwPacketHeader {
    std::uint32_t id = 0;
    std::uint32_t length = 0;         // data bytes after the header
    char name[nk::kFwNameSize] = {};  // zero-terminated within its 64 bytes, or not at all
};

// One packet line of a device's upgrade information, in reply order.
struct FwUpgradeEntry {
    std::int32_t id = 0;           // the packet id as the bundle numbers its packets
    std::int32_t ver = 0;          // the version the device runs
    std::int32_t forceUpdate = 0;  // non-zero: upgrade even when the versions are equal
};

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320), byte by byte through a table:
// the register after the bytes, complemented. With the initial value all ones
// it is the standard CRC-32 ("123456789" gives 0xCBF43926).
std::uint32_t Crc32(const void* bytes, std::size_t count, std::uint32_t initial);

// Takes a bundle apart. Lookups by id find the first packet with that id;
// packets are found only while they lie wholly within the loaded bytes and
// the header's count is not reached.
class CFwBundleReader {
public:
    // No bytes, size -1, header all zero.
    CFwBundleReader();
    ~CFwBundleReader();
    CFwBundleReader(const CFwBundleReader&) = delete;
    CFwBundleReader& operator=(const CFwBundleReader&) = delete;

    // The whole file, read through CFileReader (so only a regular file below
    // 2 GiB). 0, or -1 when it gives no bytes; the reader is then emptied.
    int LoadFile(const std::string& path);
    // A copy of `count` bytes. 0, or -1 (reader emptied) for a negative count,
    // null bytes with a positive count, or no memory.
    int LoadMemory(const char* bytes, std::int32_t count);
    // The bytes themselves, shared instead of copied. 0, or -1 (reader
    // emptied) for null or more than INT32_MAX bytes.
    int LoadShared(std::shared_ptr<const std::string> bytes);

    // The first 12 bytes as loaded (zeros where the bundle is shorter).
    void GetHeader(unsigned char (&header)[nk::kFwHeaderSize]) const;
    // The loaded size, -1 before anything is loaded.
    std::int32_t GetSize() const { return size_; }
    // The last four bytes, little-endian (0 when fewer than four).
    std::uint32_t GetStoredCrc() const;
    // Every packet's id, in file order.
    void GetPacketIds(std::vector<std::int32_t>& ids) const;
    // Data length of the first packet with `id`, -1 when none.
    std::int32_t GetPacketLength(std::int32_t id) const;
    // The decimal number after the first "Ver" of the packet's name, read as
    // nk::ReadDecimal does; -1 when there is no such packet, no "Ver" or no
    // number.
    std::int32_t GetPacketVersion(std::int32_t id) const;
    // The packet's name (up to its first zero byte, at most 64 bytes), ""
    // when none.
    std::string GetPacketName(std::int32_t id) const;
    // The packet's data inside the reader's bytes (valid while the reader
    // lives and loads nothing else), null when none.
    const char* GetPacketData(std::int32_t id) const;

    // Every loaded byte (empty before a load).
    std::string_view GetBytes() const;

private:
    struct Packet {
        std::size_t offset = 0;  // of its header
        std::uint32_t id = 0;
        std::uint32_t length = 0;
    };

    void clear();
    void index();
    const Packet* find(std::int32_t id) const;

    std::shared_ptr<const std::string> bytes_;
    std::int32_t size_ = -1;
    unsigned char header_[nk::kFwHeaderSize] = {};
    std::vector<Packet> packets_;                               // in file order
    std::vector<std::pair<std::uint32_t, std::size_t>> by_id_;  // (id, index in packets_), sorted
};

// Builds a bundle of exactly the packet count it was made for.
class CFwBundleWriter {
public:
    explicit CFwBundleWriter(std::int32_t packetCount);
    ~CFwBundleWriter();
    CFwBundleWriter(const CFwBundleWriter&) = delete;
    CFwBundleWriter& operator=(const CFwBundleWriter&) = delete;

    // Header "0818", `packetCount`, "2CRC"; no packets; no built buffer.
    void Reset(std::int32_t packetCount);
    // Copies the header and its `header.length` data bytes. -1 (nothing kept)
    // when the count is reached, when `data` is null for a non-empty packet,
    // or when the packet could not make a bundle below 2 GiB.
    int AddPacket(FwPacketHeader header, const char* data);
    // 12 + the sum of (72 + L) + 4, or -1 until exactly the announced number
    // of packets was added.
    std::int32_t GetTotalSize() const;
    // Lays the bundle out and stores its CRC. The buffer is the writer's,
    // valid until the next Build, Reset or TakeBuffer or the destructor; null
    // when the size is -1 or no memory could be had.
    const char* Build();
    // Builds and writes the whole buffer to `path` (through CFileWriter). 0,
    // or -1 when nothing could be built or written.
    int WriteFile(const std::string& path);
    // The buffer of the last Build, handed over without a copy; "" when none.
    std::string TakeBuffer();

private:
    std::uint32_t magic_ = 0;      // "0818" as stored
    std::int32_t count_ = 0;       // as announced
    std::uint32_t crc_magic_ = 0;  // "2CRC" as stored
    std::vector<FwPacketHeader> headers_;
    std::vector<std::string> data_;
    std::uint64_t packet_bytes_ = 0;  // the sum of (72 + L) so far
    std::string buffer_;
    bool built_ = false;
};

namespace nk {

// Why `bytes` are not a sound bundle, or null when they are: at least 16
// bytes; "0818" and "2CRC" in place; the count's packets, walked from offset
// 12, end exactly where the CRC begins; the stored CRC is the CRC-32 of the
// bytes before it.
const char* FwBundleFault(std::string_view bytes);
// 0 when the reader holds a sound bundle, -1 otherwise (also when empty).
int CheckFwBundle(const CFwBundleReader& reader);

// Reads a device's upgrade information: the count is the number in its
// "PacketNum" element (0 when missing or not a number); then, up to that many
// times, the next literal "<Packet>" ... "</Packet>" block gives one entry of
// its "id", "ver" and "forceUpdate" numbers (0 for a missing one). 0, with
// one entry per block read; -1 and no entries when the count is above
// `maxPackets`.
int ReadFwUpgradeInfo(std::string_view reply, std::int32_t maxPackets, std::vector<FwUpgradeEntry>& entries);

// The ids to upgrade, in reply order: every entry whose id has a version in
// the bundle (not negative) that differs from the entry's, or that asks for
// the upgrade. An id named twice is selected twice.
std::vector<std::int32_t> SelectFwPackets(const CFwBundleReader& reader, const std::vector<FwUpgradeEntry>& entries);

// A bundle of the packets `ids` name, in that order, through CFwBundleWriter:
// each header zero-filled but for the id, the length and the name. 0, or -1
// (bundle empty) when an id has no packet, the bundle would reach 2 GiB or no
// memory could be had.
int BuildTrimmedFwBundle(const CFwBundleReader& reader, const std::vector<std::int32_t>& ids, std::string& bundle);

}  // namespace nk

/*
 * Reads, checks, builds and trims firmware bundles held wholly in memory. CFwBundleReader shares
 * the loaded bytes and walks them once into a file-order packet list and an id-sorted table, and
 * lookups use that table by binary search. CFwBundleWriter copies headers and data for exactly the
 * announced count, then lays them out in one buffer closed by the CRC-32 of all that precedes it.
 * The nk functions chain these steps: they check the bundle, read the reply, select ids and copy
 * those packets into a new writer.
 */
#include "core/FwBundle.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

#include "core/DecimalText.h"
#include "core/FileBuffer.h"
#include "core/xml/XmlElement.h"

namespace {

const char kBundleMagic[] = "0818";
const char kCrcMagic[] = "2CRC";
const char kPacketOpen[] = "<Packet>";
const char kPacketClose[] = "</Packet>";

// Entry n is byte n shifted through eight rounds of the reflected polynomial, so Crc32 handles a
// whole byte with one lookup instead of a bit per round.
constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t ReadLe32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void WriteLe32(char* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The value a four-character mark has when read as a little-endian word.
std::uint32_t MarkWord(const char* mark) { return ReadLe32(mark); }

// A number inside a reply: 0 when missing or not a number.
std::int32_t NumberOf(const XmlElement& tree, const char* path)
{
    // The text goes through ReadDecimal, so trailing text is ignored: "12abc" gives 12, while
    // "abc" or an absent path gives 0.
    std::string text;
    std::int32_t value = 0;
    if (tree.GetText(path, text) == 0 && nk::ReadDecimal(text, value))
        return value;
    return 0;
}

}  // namespace

std::uint32_t Crc32(const void* bytes, std::size_t count, std::uint32_t initial)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint32_t crc = initial;
    // The register starts at `initial` and is complemented only once, after the last byte.
    for (std::size_t i = 0; i < count; ++i)
        crc = kCrcTable[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// ---------------------------------------------------------------------------
// Reader

CFwBundleReader::CFwBundleReader() = default;

CFwBundleReader::~CFwBundleReader() = default;

void CFwBundleReader::clear()
{
    bytes_.reset();
    size_ = -1;
    std::memset(header_, 0, sizeof header_);
    packets_.clear();
    by_id_.clear();
}

int CFwBundleReader::LoadFile(const std::string& path)
{
    // Cleared first, so a missing file leaves an empty reader rather than the previous bundle.
    clear();
    const CFileReader file(path);
    if (file.GetSize() <= 0)
        return -1;
    return LoadMemory(file.GetData(), file.GetSize());
}

int CFwBundleReader::LoadMemory(const char* bytes, std::int32_t count)
{
    if (count < 0 || (!bytes && count > 0)) {
        clear();
        return -1;
    }
    try {
        return LoadShared(std::make_shared<const std::string>(bytes ? bytes : "", static_cast<std::size_t>(count)));
    } catch (const std::bad_alloc&) {
        clear();
        return -1;
    }
}

int CFwBundleReader::LoadShared(std::shared_ptr<const std::string> bytes)
{
    clear();
    if (!bytes || bytes->size() > std::size_t(INT32_MAX))
        return -1;
    try {
        bytes_ = std::move(bytes);
        size_ = static_cast<std::int32_t>(bytes_->size());
        // Copies at most 12 bytes; a 5-byte load fills the first five and leaves the seven zeros
        // that clear() wrote.
        std::memcpy(header_, bytes_->data(), std::min(bytes_->size(), sizeof header_));
        index();
    } catch (const std::bad_alloc&) {
        clear();
        return -1;
    }
    return 0;
}

// Walks the packets once: from offset 12, while the header's count is not
// reached and the next packet lies wholly within the bytes.
void CFwBundleReader::index()
{
    const std::string_view bytes = GetBytes();
    if (bytes.size() < nk::kFwHeaderSize)
        return;
    // The header's count is only an upper bound; the walk also stops at the first packet that
    // would run off the end.
    const std::uint32_t count = ReadLe32(bytes.data() + 4);
    // Offsets are 64-bit, so a length near 0xFFFFFFFF added to 12 + 72 does not wrap, and the end
    // check then catches it.
    std::uint64_t offset = nk::kFwHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (offset + nk::kFwPacketHeaderSize > bytes.size())
            break;
        const std::uint32_t id = ReadLe32(bytes.data() + offset);
        const std::uint32_t length = ReadLe32(bytes.data() + offset + 4);
        const std::uint64_t end = offset + nk::kFwPacketHeaderSize + length;
        if (end > bytes.size())
            break;
        packets_.push_back({static_cast<std::size_t>(offset), id, length});
        offset = end;
    }
    by_id_.reserve(packets_.size());
    for (std::size_t i = 0; i < packets_.size(); ++i)
        by_id_.emplace_back(packets_[i].id, i);
    // Pairs sort by id and then by index, so equal ids keep their file order.
    std::sort(by_id_.begin(), by_id_.end());
}

const CFwBundleReader::Packet* CFwBundleReader::find(std::int32_t id) const
{
    // A negative id is taken as its unsigned bit pattern, so -1 finds a packet stored with id
    // 0xFFFFFFFF.
    const std::uint32_t wanted = static_cast<std::uint32_t>(id);
    // Searching with index 0 lands on the lowest index for the id, which is the first such packet
    // in the file.
    const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(wanted, std::size_t(0)));
    if (it == by_id_.end() || it->first != wanted)
        return nullptr;
    return &packets_[it->second];
}

void CFwBundleReader::GetHeader(unsigned char (&header)[nk::kFwHeaderSize]) const
{
    std::memcpy(header, header_, sizeof header_);
}

std::uint32_t CFwBundleReader::GetStoredCrc() const
{
    const std::string_view bytes = GetBytes();
    return bytes.size() < nk::kFwCrcSize ? 0 : ReadLe32(bytes.data() + bytes.size() - nk::kFwCrcSize);
}

void CFwBundleReader::GetPacketIds(std::vector<std::int32_t>& ids) const
{
    ids.clear();
    for (const Packet& p : packets_)
        ids.push_back(static_cast<std::int32_t>(p.id));
}

std::int32_t CFwBundleReader::GetPacketLength(std::int32_t id) const
{
    const Packet* p = find(id);
    return p ? static_cast<std::int32_t>(p->length) : -1;
}

std::int32_t CFwBundleReader::GetPacketVersion(std::int32_t id) const
{
    if (!find(id))
        return -1;
    const std::string name = GetPacketName(id);
    // For a name "MainVer12b" the text after "Ver" reads as 12; "MainVer" or "Version" gives -1.
    const std::size_t ver = name.find("Ver");
    std::int32_t version = -1;
    if (ver == std::string::npos || !nk::ReadDecimal(std::string_view(name).substr(ver + 3), version))
        return -1;
    return version;
}

std::string CFwBundleReader::GetPacketName(std::int32_t id) const
{
    const Packet* p = find(id);
    if (!p)
        return "";
    // The name sits after the 8 bytes of id and length; index() made sure the whole 72-byte header
    // is loaded, so the 64-byte bound of strnlen stays inside it.
    const char* name = bytes_->data() + p->offset + 8;
    return std::string(name, strnlen(name, nk::kFwNameSize));
}

const char* CFwBundleReader::GetPacketData(std::int32_t id) const
{
    const Packet* p = find(id);
    return p ? bytes_->data() + p->offset + nk::kFwPacketHeaderSize : nullptr;
}

std::string_view CFwBundleReader::GetBytes() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }

// ---------------------------------------------------------------------------
// Writer

CFwBundleWriter::CFwBundleWriter(std::int32_t packetCount) { Reset(packetCount); }

CFwBundleWriter::~CFwBundleWriter() = default;

void CFwBundleWriter::Reset(std::int32_t packetCount)
{
    magic_ = MarkWord(kBundleMagic);
    count_ = packetCount;
    crc_magic_ = MarkWord(kCrcMagic);
    headers_.clear();
    data_.clear();
    packet_bytes_ = 0;
    std::string().swap(buffer_);
    built_ = false;
}

int CFwBundleWriter::AddPacket(FwPacketHeader header, const char* data)
{
    if (count_ < 0 || headers_.size() >= static_cast<std::size_t>(count_))
        return -1;
    if (!data && header.length > 0)
        return -1;
    const std::uint64_t packet = nk::kFwPacketHeaderSize + std::uint64_t(header.length);
    // Checked in 64 bits before anything is copied: 16 bytes of header and CRC plus a 72-byte
    // header and a 2^31-byte length already exceed INT32_MAX.
    if (nk::kFwHeaderSize + nk::kFwCrcSize + packet_bytes_ + packet > std::uint64_t(INT32_MAX))
        return -1;
    try {
        data_.emplace_back(data ? data : "", header.length);
        headers_.push_back(header);
    } catch (const std::bad_alloc&) {
        // If the data was copied but the header push failed, the data is dropped so that both
        // vectors keep the same length.
        if (data_.size() > headers_.size())
            data_.pop_back();
        return -1;
    }
    packet_bytes_ += packet;
    return 0;
}

std::int32_t CFwBundleWriter::GetTotalSize() const
{
    if (count_ < 0 || headers_.size() != static_cast<std::size_t>(count_) || data_.size() != headers_.size())
        return -1;
    // Two packets of 10 and 0 data bytes give 12 + 82 + 72 + 4 = 170.
    return static_cast<std::int32_t>(nk::kFwHeaderSize + nk::kFwCrcSize + packet_bytes_);
}

const char* CFwBundleWriter::Build()
{
    const std::int32_t total = GetTotalSize();
    // The old buffer is dropped before anything can fail, so after a failed Build built_ is false
    // and TakeBuffer returns "".
    std::string().swap(buffer_);
    built_ = false;
    if (total < 0)
        return nullptr;
    try {
        buffer_.assign(static_cast<std::size_t>(total), '\0');
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    char* out = &buffer_[0];
    WriteLe32(out, magic_);
    WriteLe32(out + 4, static_cast<std::uint32_t>(count_));
    WriteLe32(out + 8, crc_magic_);
    std::size_t at = nk::kFwHeaderSize;
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        WriteLe32(out + at, headers_[i].id);
        WriteLe32(out + at + 4, headers_[i].length);
        std::memcpy(out + at + 8, headers_[i].name, nk::kFwNameSize);
        at += nk::kFwPacketHeaderSize;
        std::memcpy(out + at, data_[i].data(), data_[i].size());
        at += data_[i].size();
    }
    // The register starts at all ones, which gives the standard CRC-32 over every byte before it,
    // the same sum that FwBundleFault recomputes.
    WriteLe32(out + at, Crc32(out, at, 0xFFFFFFFFu));
    built_ = true;
    return buffer_.data();
}

int CFwBundleWriter::WriteFile(const std::string& path)
{
    if (!Build())
        return -1;
    CFileWriter file;
    if (file.SetData(buffer_.data(), static_cast<std::int32_t>(buffer_.size())) != 0)
        return -1;
    return file.Write(path) == 0 ? 0 : -1;
}

std::string CFwBundleWriter::TakeBuffer()
{
    if (!built_)
        return "";
    built_ = false;
    return std::move(buffer_);
}

// ---------------------------------------------------------------------------
// Check, upgrade information, selection, trimmed bundle

namespace nk {

const char* FwBundleFault(std::string_view bytes)
{
    if (bytes.size() < kFwHeaderSize + kFwCrcSize)
        return "shorter than a header and a CRC";
    if (bytes.compare(0, 4, kBundleMagic) != 0 || bytes.compare(8, 4, kCrcMagic) != 0)
        return "no bundle marks";
    // Unlike index(), this walk is bounded by where the CRC starts, not by the end of the bytes.
    const std::uint64_t crcAt = bytes.size() - kFwCrcSize;
    const std::uint32_t count = ReadLe32(bytes.data() + 4);
    std::uint64_t offset = kFwHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (offset + kFwPacketHeaderSize > crcAt)
            return "packets run past the end";
        // A 64-bit offset lets a length such as 0xFFFFFFFF overshoot crcAt instead of wrapping
        // back inside it.
        offset += kFwPacketHeaderSize + ReadLe32(bytes.data() + offset + 4);
        if (offset > crcAt)
            return "packets run past the end";
    }
    // The packets must fill the space exactly: a count of 0 needs a 16-byte file, and any byte
    // between the last packet and the CRC is refused.
    if (offset != crcAt)
        return "bytes after the last packet";
    if (Crc32(bytes.data(), static_cast<std::size_t>(crcAt), 0xFFFFFFFFu) != ReadLe32(bytes.data() + crcAt))
        return "CRC mismatch";
    return nullptr;
}

int CheckFwBundle(const CFwBundleReader& reader)
{
    return reader.GetSize() >= 0 && !FwBundleFault(reader.GetBytes()) ? 0 : -1;
}

int ReadFwUpgradeInfo(std::string_view reply, std::int32_t maxPackets, std::vector<FwUpgradeEntry>& entries)
{
    entries.clear();
    std::int32_t count = 0;
    {
        XmlElement tree;
        if (tree.Parse(reply) == 0)
            count = NumberOf(tree, "PacketNum");
    }
    if (count > maxPackets)
        return -1;
    std::size_t from = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // The open and close tags are searched for separately from `from`; when "</Packet>" comes
        // first, the entry stays all zeros and the search moves past that close.
        const std::size_t open = reply.find(kPacketOpen, from);
        const std::size_t close = reply.find(kPacketClose, from);
        if (open == std::string_view::npos || close == std::string_view::npos)
            break;
        const std::size_t end = close + sizeof kPacketClose - 1;
        FwUpgradeEntry entry;
        XmlElement block;
        if (open < close && block.Parse(reply.substr(open, end - open)) == 0) {
            entry.id = NumberOf(block, "id");
            entry.ver = NumberOf(block, "ver");
            entry.forceUpdate = NumberOf(block, "forceUpdate");
        }
        // An entry is pushed even when its block fails to parse, so the entries match the blocks
        // one for one.
        entries.push_back(entry);
        from = end;
    }
    return 0;
}

std::vector<std::int32_t> SelectFwPackets(const CFwBundleReader& reader, const std::vector<FwUpgradeEntry>& entries)
{
    std::vector<std::int32_t> ids;
    for (const FwUpgradeEntry& e : entries) {
        const std::int32_t version = reader.GetPacketVersion(e.id);
        // With a bundle version of 5, an entry with ver 5 and forceUpdate 0 is skipped, and ver 4
        // or forceUpdate 1 is selected; a missing packet or one without a version (-1) is never
        // selected.
        if (version < 0 || (version == e.ver && e.forceUpdate == 0))
            continue;
        ids.push_back(e.id);
    }
    return ids;
}

int BuildTrimmedFwBundle(const CFwBundleReader& reader, const std::vector<std::int32_t>& ids, std::string& bundle)
{
    bundle.clear();
    // Measured first: a reply that names one large packet many times must not
    // make the writer copy it many times over.
    std::uint64_t total = kFwHeaderSize + kFwCrcSize;
    for (const std::int32_t id : ids) {
        const std::int32_t length = reader.GetPacketLength(id);
        if (length < 0)
            return -1;
        total += kFwPacketHeaderSize + static_cast<std::uint64_t>(length);
        // The number of ids is checked as well, because it becomes the writer's 32-bit packet
        // count.
        if (total > std::uint64_t(INT32_MAX) || ids.size() > std::size_t(INT32_MAX))
            return -1;
    }
    CFwBundleWriter writer(static_cast<std::int32_t>(ids.size()));
    for (const std::int32_t id : ids) {
        FwPacketHeader header;
        header.id = static_cast<std::uint32_t>(id);
        header.length = static_cast<std::uint32_t>(reader.GetPacketLength(id));
        const std::string name = reader.GetPacketName(id);
        // The name's bytes are copied without a terminator; a name shorter than 64 bytes leaves
        // the rest of the header zero-filled.
        std::memcpy(header.name, name.data(), std::min(name.size(), sizeof header.name));
        if (writer.AddPacket(header, reader.GetPacketData(id)) != 0)
            return -1;
    }
    if (!writer.Build())
        return -1;
    bundle = writer.TakeBuffer();
    return 0;
}

}  // namespace nk

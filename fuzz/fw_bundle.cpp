// Fuzz entry point of the firmware bundle: the input is a camera's upgrade
// information and a bundle file. Its first two bytes (little-endian) give the
// length of the upgrade information, which follows them; the rest is the
// bundle.
//
// Whatever the bytes, nothing reads outside them (the sanitizers watch) and:
// a name is at most 64 bytes; a packet's data lies within the bundle; the
// upgrade information gives at most the cap's entries, none when it refuses;
// only packets with a version are selected; and every bundle built from a
// selection is sound and holds the selected packets in order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DebugLog.h"
#include "core/FwBundle.h"
#include "fuzz/quiet_log.h"

namespace {

const std::int32_t kCap = 100;

std::uint32_t CountOf(const std::string& bundle)
{
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | std::uint8_t(bundle[4 + std::size_t(i)]);
    return count;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckLookups(const CFwBundleReader& reader, std::int32_t id)
{
    const std::string_view bytes = reader.GetBytes();
    const char* data = reader.GetPacketData(id);
    const std::int32_t length = reader.GetPacketLength(id);
    if ((data == nullptr) != (length < 0))
        Fail("data and length disagree");
    if (data && (data < bytes.data() || std::size_t(data - bytes.data()) + std::size_t(length) > bytes.size()))
        Fail("packet data outside the bundle");
    if (reader.GetPacketName(id).size() > nk::kFwNameSize)
        Fail("a name longer than 64 bytes");
    if (!data && (reader.GetPacketVersion(id) != -1 || !reader.GetPacketName(id).empty()))
        Fail("a missing packet has a name or version");
}

void CheckTrimmed(const CFwBundleReader& reader, const std::vector<std::int32_t>& ids)
{
    std::string trimmed;
    if (nk::BuildTrimmedFwBundle(reader, ids, trimmed) != 0)
        return;
    CFwBundleReader again;
    if (again.LoadMemory(trimmed.data(), std::int32_t(trimmed.size())) != 0 || nk::CheckFwBundle(again) != 0)
        Fail("a trimmed bundle is not sound");
    std::vector<std::int32_t> got;
    again.GetPacketIds(got);
    if (got != ids)
        Fail("a trimmed bundle holds other packets");
    for (const std::int32_t id : ids)
        if (again.GetPacketLength(id) != reader.GetPacketLength(id) ||
            again.GetPacketName(id) != reader.GetPacketName(id))
            Fail("a trimmed packet differs from its source");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    if (size < 2)
        return 0;
    const std::size_t replySize = std::min<std::size_t>(size - 2, std::size_t(data[0]) | std::size_t(data[1]) << 8);
    const std::string reply(reinterpret_cast<const char*>(data) + 2, replySize);
    const std::string bundle(reinterpret_cast<const char*>(data) + 2 + replySize, size - 2 - replySize);

    CFwBundleReader reader;
    if (reader.LoadMemory(bundle.data(), std::int32_t(bundle.size())) != 0 ||
        reader.GetSize() != std::int32_t(bundle.size()))
        Fail("a bundle in memory was not loaded");
    unsigned char header[nk::kFwHeaderSize];
    reader.GetHeader(header);
    (void)reader.GetStoredCrc();
    std::vector<std::int32_t> ids;
    reader.GetPacketIds(ids);
    for (const std::int32_t id : ids)
        CheckLookups(reader, id);
    for (const std::int32_t id : {0, 1, 2, -1})
        CheckLookups(reader, id);
    if (nk::CheckFwBundle(reader) == 0) {
        if (ids.size() != std::size_t(CountOf(bundle)))
            Fail("a sound bundle with packets the walk does not find");
        CheckTrimmed(reader, ids);
    }

    std::vector<FwUpgradeEntry> entries;
    const int read = nk::ReadFwUpgradeInfo(reply, kCap, entries);
    if (entries.size() > std::size_t(kCap) || (read != 0 && !entries.empty()))
        Fail("the upgrade information gave more entries than it may");
    const std::vector<std::int32_t> selected = nk::SelectFwPackets(reader, entries);
    for (const std::int32_t id : selected)
        if (reader.GetPacketVersion(id) < 0)
            Fail("a packet without a version was selected");
    CheckTrimmed(reader, selected);
    return 0;
}

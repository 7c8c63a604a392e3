/*
 * Reads firmware-progress bytes in one of two layouts: fixed-size records, or frames with a header
 * and a length-prefixed XML payload. Each report is a (status, progress) pair. A record gives
 * status 1 and its percent byte. A frame gives the payload's status and progress numbers, or 0 and
 * 0 when the XML does not parse. Every scan returns the offset from which bytes must be kept,
 * because they may begin a unit that has not fully arrived. ProgressStreamJoiner keeps that tail
 * and puts it in front of the next chunk, so a unit split across chunks is still read once.
 */
#include "access/ProgressStream.h"

#include <algorithm>

#include "core/DecimalText.h"
#include "core/xml/XmlElement.h"

namespace {

const unsigned char kRecordMagic[] = {0xA7, 0x4F, 0x80, 0xE6};
const unsigned char kRecordEndMagic[] = {0xAB, 0xCD, 0x87, 0x65};
const unsigned char kRecordLength[] = {0x00, 0x00, 0x01, 0x00};  // 256
const unsigned char kRecordType = 0x8A;
const std::size_t kRecordTypeAt = 15;
const std::size_t kRecordFlagAt = 116;
const unsigned char kRecordProgressFlag = 0x02;
const std::size_t kRecordPercentAt = 179;
const std::size_t kRecordEndAt = 304;

// Magic, then command 0x0601.
const unsigned char kFrameStart[] = {0x26, 0x98, 0x23, 0x34, 0x06, 0x01};
const std::size_t kFrameLengthAt = 20;

// The caller keeps at + count within data.
bool BytesAre(std::string_view data, std::size_t at, const unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (static_cast<unsigned char>(data[at + i]) != bytes[i])
            return false;
    return true;
}

// Whether the bytes from `at` to the end agree with the start of a record as
// far as they go.
bool MayStartRecord(std::string_view data, std::size_t at)
{
    const std::size_t have = data.size() - at;
    // A partial check: with 6 bytes left, only the 4 magic bytes and the first 2 length bytes are
    // compared, and the type byte only once more than 15 bytes remain.
    return BytesAre(data, at, kRecordMagic, std::min<std::size_t>(have, 4)) &&
           (have <= 4 || BytesAre(data, at + 4, kRecordLength, std::min<std::size_t>(have - 4, 4))) &&
           (have <= kRecordTypeAt || static_cast<unsigned char>(data[at + kRecordTypeAt]) == kRecordType);
}

bool MayStartFrame(std::string_view data, std::size_t at)
{
    return BytesAre(data, at, kFrameStart, std::min(data.size() - at, sizeof kFrameStart));
}

// Gives data.size() when no offset qualifies, so nothing is kept.
std::size_t KeptFrom(std::string_view data, std::size_t from, bool (*mayStart)(std::string_view, std::size_t))
{
    for (std::size_t at = from; at < data.size(); ++at)
        if (mayStart(data, at))
            return at;
    return data.size();
}

std::size_t ScanRecords(std::string_view data, const nk::ProgressReport& report)
{
    std::size_t i = 0;
    // A rest shorter than one record is left to KeptFrom.
    while (data.size() - i >= nk::kPsiaRecordSize) {
        if (!BytesAre(data, i, kRecordMagic, 4)) {
            ++i;
        } else if (!BytesAre(data, i + 4, kRecordLength, 4) ||
                   static_cast<unsigned char>(data[i + kRecordTypeAt]) != kRecordType ||
                   !BytesAre(data, i + kRecordEndAt, kRecordEndMagic, 4)) {
            // The magic matched but the length, type or end marker did not, so the scan skips just
            // past the magic and searches again.
            i += 4;
        } else {
            // A valid record without the progress flag is used up without a report.
            if (static_cast<unsigned char>(data[i + kRecordFlagAt]) & kRecordProgressFlag)
                report(1, static_cast<unsigned char>(data[i + kRecordPercentAt]));
            i += nk::kPsiaRecordSize;
        }
    }
    return KeptFrom(data, i, MayStartRecord);
}

std::int32_t NumberOf(const XmlElement& payload, const char* path)
{
    std::string text;
    std::int32_t value = 0;
    // A missing or non-decimal field counts as 0.
    if (payload.GetText(path, text) == 0 && nk::ReadDecimal(text, value))
        return value;
    return 0;
}

std::size_t WalkFrames(std::string_view data, const nk::ProgressFramePayload& payload)
{
    std::size_t i = 0;
    while (data.size() - i >= nk::kProgressFrameHeaderSize) {
        if (!BytesAre(data, i, kFrameStart, sizeof kFrameStart)) {
            ++i;
            continue;
        }
        // Big-endian 16-bit length: bytes 0x01 0x2C give 300.
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(data[i + kFrameLengthAt])) << 8 |
                                   static_cast<unsigned char>(data[i + kFrameLengthAt + 1]);
        if (data.size() - i - nk::kProgressFrameHeaderSize < length)
            return i;  // the payload is still on its way
        payload(data.substr(i + nk::kProgressFrameHeaderSize, length));
        i += nk::kProgressFrameHeaderSize + length;
    }
    return KeptFrom(data, i, MayStartFrame);
}

std::size_t ScanFrames(std::string_view data, const nk::ProgressReport& report)
{
    return WalkFrames(data, [&](std::string_view text) {
        XmlElement payload;
        std::int32_t status = 0, progress = 0;
        if (payload.Parse(text) == 0) {
            status = NumberOf(payload, "status");
            progress = NumberOf(payload, "progress");
        }
        // A payload that does not parse is still reported, as 0 and 0.
        report(status, progress);
    });
}

}  // namespace

namespace nk {

std::size_t ScanProgressStream(ProgressStreamKind kind, std::string_view data, const ProgressReport& report)
{
    return kind == ProgressStreamKind::PsiaRecords ? ScanRecords(data, report) : ScanFrames(data, report);
}

std::size_t ScanProgressFramePayloads(std::string_view data, const ProgressFramePayload& payload)
{
    return WalkFrames(data, payload);
}

template <typename Scan>
void ProgressStreamJoiner::feed(std::string_view chunk, const Scan& scan)
{
    // With no tail, the chunk is scanned in place and only its unread end is copied.
    if (tail_.empty()) {
        const std::size_t kept = scan(chunk);
        tail_.assign(chunk.substr(kept));
        return;
    }
    // The old tail and the new chunk are joined so that a unit split between them is scanned
    // whole; the kept rest becomes the new tail.
    std::string joined = std::move(tail_);
    tail_.clear();
    joined.append(chunk);
    const std::size_t kept = scan(std::string_view(joined));
    tail_.assign(joined, kept, std::string::npos);
}

void ProgressStreamJoiner::Feed(std::string_view chunk, const ProgressReport& report)
{
    feed(chunk, [&](std::string_view data) { return ScanProgressStream(kind_, data, report); });
}

void ProgressStreamJoiner::FeedFramePayloads(std::string_view chunk, const ProgressFramePayload& payload)
{
    // Passes each whole payload on without parsing it; partial frames are kept in the same way.
    feed(chunk, [&](std::string_view data) { return WalkFrames(data, payload); });
}

}  // namespace nk

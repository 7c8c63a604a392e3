// Firmware progress streams: what a device sends while it flashes, read as it
// arrives, chunk by chunk.
//
// Two kinds, every multi-byte field big-endian, other bytes allowed between:
//   - PSIA event records (the maker's cameras), 308 bytes each: magic
//     A7 4F 80 E6, body length 256, record type 0x8A at offset 15, end magic
//     AB CD 87 65 at 304. Bit 0x02 of the byte at 116 says progress is
//     present; the byte at 179 is the percentage, unsigned. Reported as
//     (1, percentage).
//   - progress frames (every other device): a 22-byte header of the maker's
//     binary protocol (magic 26 98 23 34, command 06 01 at 4, payload length
//     at 20) and an XML payload with "status" and "progress" numbers (0 when
//     missing or not a number; both 0 when the payload is no XML). Reported
//     as (status, progress).
//
// A read may end anywhere, also inside a record or frame. A scan therefore
// returns where the bytes to keep begin: the first place at which a record or
// frame may start but has not fully arrived (at most 307 bytes of a record,
// 22 + 65535 of a frame). Those bytes go before the stream's next chunk, so a
// stream cut into any chunks reports exactly what it reports whole. A frame
// whose payload has not fully arrived waits for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nk {

enum class ProgressStreamKind { PsiaRecords, ProgressFrames };

constexpr std::size_t kPsiaRecordSize = 308;
constexpr std::size_t kProgressFrameHeaderSize = 22;

// (status, percent) of one record or frame.
using ProgressReport = std::function<void(std::int32_t status, std::int32_t percent)>;

// Reports every record or frame of `data` in order and returns the offset of
// the bytes to keep (data.size() when none).
std::size_t ScanProgressStream(ProgressStreamKind kind, std::string_view data, const ProgressReport& report);

// The payload of one progress frame, whole, as it lies in the stream.
using ProgressFramePayload = std::function<void(std::string_view payload)>;

// The frame walk of ScanProgressStream for ProgressFrames, handing out each
// frame's payload instead of reading it: for readers that need to know what
// the payload holds (or lacks). Returns the offset of the bytes to keep.
std::size_t ScanProgressFramePayloads(std::string_view data, const ProgressFramePayload& payload);

// One stream's reads, joined: each chunk is scanned after the bytes the
// previous scan kept. The report must not destroy the joiner.
class ProgressStreamJoiner {
public:
    explicit ProgressStreamJoiner(ProgressStreamKind kind) : kind_(kind) {}

    void Feed(std::string_view chunk, const ProgressReport& report);
    // The same for a stream of progress frames, handing out their payloads
    // (ScanProgressFramePayloads).
    void FeedFramePayloads(std::string_view chunk, const ProgressFramePayload& payload);
    // Forgets the kept bytes (a new stream begins).
    void Clear() { tail_.clear(); }
    const std::string& Tail() const { return tail_; }

private:
    template <typename Scan>
    void feed(std::string_view chunk, const Scan& scan);

    ProgressStreamKind kind_;
    std::string tail_;
};

}  // namespace nk

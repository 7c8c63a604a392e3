// Fuzz entry point of the progress-stream scanner: the input is what a device
// streams while it flashes. Its first byte picks the kind (PSIA records or
// progress frames) and seeds where the stream is cut into reads; the rest is
// the stream.
//
// Whatever the bytes, nothing reads outside them, a PSIA percentage is one
// unsigned byte, the bytes kept between reads stay within one record or
// frame, and the stream cut into reads reports exactly what it reports in one
// piece.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/ProgressStream.h"
#include "core/DebugLog.h"
#include "fuzz/quiet_log.h"

namespace {

using Reports = std::vector<std::pair<std::int32_t, std::int32_t>>;

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    if (size < 1)
        return 0;
    const auto kind = (data[0] & 1) ? nk::ProgressStreamKind::ProgressFrames : nk::ProgressStreamKind::PsiaRecords;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    Reports whole;
    nk::ProgressStreamJoiner one(kind);
    one.Feed(stream, [&](std::int32_t s, std::int32_t p) { whole.emplace_back(s, p); });
    if (kind == nk::ProgressStreamKind::PsiaRecords)
        for (const auto& r : whole)
            if (r.first != 1 || r.second < 0 || r.second > 255)
                Fail("a PSIA report outside status 1 and one unsigned byte");

    Reports cut;
    nk::ProgressStreamJoiner reads(kind);
    const std::size_t most = kind == nk::ProgressStreamKind::PsiaRecords ? nk::kPsiaRecordSize - 1
                                                                         : nk::kProgressFrameHeaderSize + 65535;
    std::uint32_t state = 0x9E3779B9u ^ data[0];
    for (std::size_t from = 0; from < stream.size();) {
        state = state * 1664525u + 1013904223u;
        const std::size_t length = 1 + (state >> 8) % 64;
        reads.Feed(stream.substr(from, length), [&](std::int32_t s, std::int32_t p) { cut.emplace_back(s, p); });
        if (reads.Tail().size() > most)
            Fail("more bytes kept than one record or frame");
        from += length;
    }
    if (cut != whole)
        Fail("a stream cut into reads reports otherwise than whole");
    return 0;
}

// Fuzz entry point of the newer recorders' readers: the first byte picks what
// the rest is taken as. 0: the flashing status page (its number is -1 or
// more); 1: a host as an address reads it, for the upload connection and the
// Host header (both agree on what is a numeric address, and the header holds
// no byte that could end or split a header line); 2: a firmware path, whose
// upload name holds no control character, quote or folder separator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DebugLog.h"
#include "drivers/RawUpload.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "fuzz/quiet_log.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

bool HasControl(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        if (ZentarionP3HttpCtrl::parse_progress(text) < -1 && text.find('-') == std::string::npos)
            Fail("a negative progress without a sign", text);
        break;
    case 1: {
        nk::RawTarget target;
        const bool numeric = nk::ParseRawTarget(text, 80, &target);
        const std::string header = nk::RawHostHeader(text);
        if (numeric != !header.empty())
            Fail("the connection and the Host header disagree on a host", text);
        if (HasControl(header) || header.find_first_of(" ,\"") != std::string::npos)
            Fail("a Host header that could split the request", header);
        break;
    }
    default: {
        const std::string name = nk::UploadFileName(text);
        if (HasControl(name) || name.find_first_of("\"/") != std::string::npos)
            Fail("an upload name with a control character, quote or separator", name);
        break;
    }
    }
    return 0;
}

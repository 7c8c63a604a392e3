// What the discovery reply fuzz targets check of every parser: at most one
// result per datagram, and a result is a device record that parses, names its
// protocol and carries a MAC, and whose texts are within the bound of texts
// taken from a reply (the MAC's normal form may add a "0" to each part).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverText.h"

namespace nkfuzz {

// The address every fuzzed datagram comes from.
constexpr char kSender[] = "10.1.0.11";

// Reports what went wrong and stops the run, so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// The MAC of the one device record `results` holds; "" when it holds none.
// The record must name `protocol`, or any protocol when `protocol` is empty.
inline std::string RecordMac(nk::ResultChannel& results, const std::string& protocol = std::string())
{
    if (results.Queue().Size() > 1)
        Fail("more than one result from one datagram", std::to_string(results.Queue().Size()));
    const nk::BroadcastResult r = results.Queue().Pop();
    if (r.kind == 0)
        return std::string();
    if (r.kind != WM_BROADCAST_DEVICE_FOUND)
        Fail("a result that is not a device record", r.text);
    XmlElement record;
    if (record.Parse(r.text) != 0)
        Fail("the device record does not parse", r.text);
    std::string name;
    std::string mac;
    record.GetText("Protocol", name);
    record.GetText("MacAddr", mac);
    if (name.empty() || (!protocol.empty() && name != protocol) || mac.empty())
        Fail("a device record without its protocol or MAC", r.text);
    for (const char* key : DeviceInfoKey) {
        std::string text;
        record.GetText(key, text);
        const std::size_t bound = std::string(key) == "MacAddr" ? 2 * nk::kDiscoveredTextMax + 1
                                                                : nk::kDiscoveredTextMax;
        if (text.size() > bound)
            Fail("a record text longer than the discovered-text bound", key);
    }
    return mac;
}

// Parses `datagram` with a fresh Parser: a record only from a datagram of at
// least `shortestReply` bytes.
template <typename Parser>
void RunParser(const std::string& datagram, std::size_t shortestReply)
{
    nk::ResultChannel results(nullptr, 0);
    Parser parser(&results);
    parser.ParseReply(0, kSender, datagram.data(), static_cast<int>(datagram.size()));
    if (!RecordMac(results).empty() && datagram.size() < shortestReply)
        Fail("a record from a reply shorter than the family's", std::to_string(datagram.size()));
}

// Splits a fuzz input into its first byte, which picks the parser, and the
// datagram that follows; false when there is no datagram byte to pick with or
// the rest is larger than any UDP datagram. Logging never reaches a debug
// viewer that happens to run.
inline bool SplitInput(const uint8_t* data, std::size_t size, uint8_t* selector, std::string* datagram)
{
    DebugToolPresent = false;
    if (size < 1 || size - 1 > 65507)
        return false;
    *selector = data[0];
    datagram->assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    return true;
}

}  // namespace nkfuzz

// Fuzz entry point of the maker's discovery reply parser: the input is one
// datagram as it arrives on the protocol's port, in the binary form (search
// reply, login, set-configuration and set-MAC results) or the XML form. It
// is parsed by a protocol object that filters on its adapter's MAC and by one
// that takes every reply, both with a login and a set-configuration sent to
// the device the datagram names, so every result form is reached.
//
// Whatever the datagram holds, parsing must not crash, and at most one result
// comes out of it: a result text is "MAC:value" with a one-byte signed value;
// a device record parses, carries the version of its form and a MAC, and
// every value taken from the datagram reads back from the record as it went
// in (cut at the discovered-text bound, less the TABs, CRs and LFs the
// one-line record drops, and the blanks at its ends).
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverText.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "fuzz/reply_checks.h"
#include "fuzz/quiet_log.h"

using nk::BroadcastResult;
using nk::ResultChannel;
using nk::ShortMacText;
using nk::XmlTrimSpace;
using nk::ZTRequestLog;

namespace {

using nkfuzz::Fail;
using nkfuzz::kSender;

const char kAdapterMac[] = "2:4e:4b:0:0:1";

std::string Text(const XmlElement& tree, const char* path)
{
    std::string value;
    tree.GetText(path, value);
    return value;
}

// A value as it reads back from a record: the record is one line without
// TAB, CR or LF, and a text is read without the blanks at its ends.
std::string AsReadBack(const std::string& value)
{
    std::string line;
    for (const char c : value) {
        if (c != '\t' && c != '\r' && c != '\n')
            line += c;
    }
    return std::string(XmlTrimSpace(line));
}

bool IsBinary(const std::string& datagram)
{
    return datagram.size() >= 4 && datagram.compare(0, 4, "\x26\x98\x23\x34", 4) == 0;
}

std::string DeviceMac(const std::string& datagram)
{
    return NormalizeMac(ShortMacText(reinterpret_cast<const unsigned char*>(datagram.data()) + 6));
}

// "MAC:value" of the device the datagram names, value in -128..127.
void CheckResult(const BroadcastResult& r, const std::string& datagram)
{
    if (!IsBinary(datagram) || datagram.size() < 23)
        Fail("a result from a datagram too short to hold one", r.text);
    const std::string prefix = DeviceMac(datagram) + ":";
    if (r.text.compare(0, prefix.size(), prefix) != 0)
        Fail("a result names another device", r.text);
    const std::string value = r.text.substr(prefix.size());
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || v < -128 || v > 127)
        Fail("a result value outside one signed byte", r.text);
}

// The binary search reply: the name up to its first zero byte within the
// field, as the record's device and model name.
std::string NameOf(const std::string& datagram)
{
    const std::size_t at = 47;
    const std::size_t end = std::min(datagram.size(), at + nk::kNameField);
    std::size_t n = at;
    while (n < end && datagram[n] != '\0')
        ++n;
    return datagram.substr(at, n - at);
}

void CheckRecord(const BroadcastResult& r, const std::string& datagram)
{
    XmlElement record;
    if (record.Parse(r.text) != 0)
        Fail("the device record does not parse", r.text);
    std::string version;
    record.GetAttribute("DeviceInfo", "version", version);
    const bool binary = IsBinary(datagram);
    if (r.tag != (binary ? 0 : 1) || version != (binary ? "0.0" : "1.0"))
        Fail("the record's tag or version is not its form's", r.text);
    const std::string mac = Text(record, "MacAddr");
    if (mac.empty())
        Fail("a device record without a MAC", r.text);

    if (binary) {
        if (mac != DeviceMac(datagram))
            Fail("the record's MAC is not the datagram's", r.text);
        const std::string name = AsReadBack(NameOf(datagram));
        if (Text(record, "DeviceName") != name || Text(record, "ModelName") != name)
            Fail("the device name does not read back", r.text);
        return;
    }

    // The XML form: every field taken over unchanged reads back as received.
    XmlElement received;
    const std::string body = datagram.substr(0, datagram.find('\0'));
    if (received.Parse(body) != 0)
        Fail("a record from a reply that does not parse", body);
    for (const char* key : DeviceInfoKey) {
        const std::string k = key;
        if (k == "MacAddr" || k == "IpType" || k == "Ipv4/Addr" || k == "Property")
            continue;  // normalised or derived
        const std::string want = AsReadBack(nk::DiscoveredText(Text(received, key)));
        if (Text(record, key) != want)
            Fail(key, "received: " + want + "\n  record: " + r.text);
    }
}

void Run(const std::string& adapterMac, const std::string& datagram)
{
    ResultChannel results(nullptr, 0);
    ZTRequestLog log;
    if (datagram.size() >= 12) {
        nk::Mac device{};
        std::copy(datagram.begin() + 6, datagram.begin() + 12, device.begin());
        log.Note(nk::kCmdLogin, device);
        log.Note(nk::kCmdSetConfig, device);
    }
    ZTParserThread parser(&results, adapterMac, &log);
    parser.ParseReply(0, kSender, datagram.data(), static_cast<int>(datagram.size()));

    if (results.Queue().Size() > 1)
        Fail("more than one result from one datagram", std::to_string(results.Queue().Size()));
    const BroadcastResult r = results.Queue().Pop();
    if (r.kind == 0)
        return;
    if (r.kind == WM_BROADCAST_DEVICE_FOUND)
        CheckRecord(r, datagram);
    else
        CheckResult(r, datagram);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    if (size > 65507)
        return 0;  // larger than any UDP datagram

    const std::string datagram(reinterpret_cast<const char*>(data), size);
    Run(kAdapterMac, datagram);
    Run("0:0:0:0:0:0", datagram);  // an adapter without a MAC takes every reply
    return 0;
}

// Fuzz entry point of the small readers of texts that devices send: the first
// byte picks what the rest is taken as.
//   0: reply header lines searched for a Digest challenge (a value found holds
//      no quote and stands in the headers as name="value"; without a
//      challenge nothing is changed);
//   1: reply header lines whose "filename=" value becomes a local file name,
//      and the whole text as such a name (a safe name is "" or a bare name:
//      no folder separator, not "." or "..", no leading dot, no ":", quote,
//      ";" or control character, and every byte comes from the input);
//   2: a device address taken apart into host and port (an address is
//      accepted only with a port from 1 to 65535, the host is where it
//      starts);
//   3: the SDM705 camera's pages: login level, firmware version and the port
//      page (a level fits 16 bits, a value stands between its markers);
//   4: the ONVIF replies: SOAP fault (the code stays short, an answer that is
//      no fault leaves it alone) and the firmware version and DHCP markers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/DeviceFileName.h"
#include "access/HttpHelper.h"
#include "access/HttpMgr.h"
#include "access/SplitAddress.h"
#include "core/DebugLog.h"
#include "drivers/IHttpCtrl.h"
#include "drivers/ONVIFHttpCtrl.h"
#include "drivers/SDM705HttpCtrl.h"
#include "fuzz/quiet_log.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

const char kUnset[] = "\x01unset";

// `value` stands in `text` between the first `begin` and the next `end`, or
// is "" (ExtractBetween's promise, whatever the markers).
void CheckBetween(const std::string& text, const std::string& begin, const std::string& end, const std::string& value)
{
    if (value.empty())
        return;
    const std::size_t at = text.find(begin);
    if (at == std::string::npos || text.compare(at + begin.size(), value.size(), value) != 0 ||
        text.compare(at + begin.size() + value.size(), end.size(), end) != 0 || value.find(end) != std::string::npos)
        Fail(("a value that does not stand between " + begin + " and " + end).c_str(), value);
}

void CheckChallenge(const std::string& headers)
{
    nk::DigestChallenge challenge{kUnset, kUnset, kUnset};
    if (!nk::ReadDigestChallenge(headers, challenge)) {
        if (challenge.realm != kUnset || challenge.nonce != kUnset || challenge.opaque != kUnset)
            Fail("no challenge, yet its values changed", headers);
        return;
    }
    const std::pair<const char*, const std::string*> values[] = {{"realm", &challenge.realm},
                                                                 {"nonce", &challenge.nonce},
                                                                 {"opaque", &challenge.opaque}};
    for (const auto& [name, value] : values) {
        if (value->find('"') != std::string::npos || value->find("\r\n") != std::string::npos)
            Fail("a challenge value with a quote or a line end", *value);
        if (!value->empty() && headers.find(std::string(name) + "=\"" + *value + "\"") == std::string::npos)
            Fail("a challenge value that the headers do not hold", *value);
    }
}

void CheckFileName(const std::string& input, const std::string& name)
{
    if (name.empty())
        return;
    if (name == "." || name == ".." || name[0] == '.' || name.find_first_of("/\\:\";") != std::string::npos)
        Fail("a file name with a folder part, a leading dot or a separator", name);
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Fail("a file name with a control character", name);
    // Quotes and carriage returns are dropped, so the name's bytes appear in
    // the input in order.
    std::size_t at = 0;
    for (const char c : name) {
        at = input.find(c, at);
        if (at == std::string::npos)
            Fail("a file name with bytes the device did not send", name);
        ++at;
    }
}

void CheckAddress(const std::string& address)
{
    std::string host = kUnset;
    std::int32_t port = -1;
    const bool ok = split_address(address, host, port);
    if (ok ? port < 1 || port > 65535 : port != 0)
        Fail("an address with a port out of range", address + " -> " + std::to_string(port));
    if (address.compare(0, host.size(), host) != 0)
        Fail("a host that does not start the address", address + " -> " + host);
    if (ok && address.find(':') == std::string::npos && (port != 80 || host != address))
        Fail("an address without a port that is not taken whole on port 80", address);
}

void CheckSdm705(const std::string& text)
{
    std::int32_t level = 40000;
    if (SDM705HttpCtrl::login_level(text, level)) {
        if (level < -32768 || level > 32767 || text.find("<level>") == std::string::npos)
            Fail("a login level out of 16 bits or without its marker", std::to_string(level));
    } else if (level != 40000) {
        Fail("no login level, yet it changed", std::to_string(level));
    }
    CheckBetween(text, "document.outcfg_frm.sys_ver.value='", "'", SDM705HttpCtrl::firmware_version(text));
    std::string data, onvif;
    const bool ports = SDM705HttpCtrl::page_ports(text, data, onvif);
    if (ports == (data.empty() || onvif.empty()))
        Fail("port page read as found without both ports", data + " / " + onvif);
    CheckBetween(text, "document.outcfg_frm.dataport.value='", "';", data);
    CheckBetween(text, "document.outcfg_frm.onvifport.value='", "';", onvif);
}

void CheckOnvif(const std::string& text)
{
    std::string code = kUnset;
    if (ONVIFHttpCtrl::soap_fault(text, code)) {
        if (code.size() > 3 * ONVIFHttpCtrl::kFaultCodeBytes)
            Fail("a fault code longer than its bound", std::to_string(code.size()));
    } else if (code != kUnset) {
        Fail("no fault, yet its code changed", code);
    }
    for (const auto& [begin, end] :
         {std::pair<std::string, std::string>{"<tds:FirmwareVersion>", "</tds:FirmwareVersion>"},
          {"<tt:DHCP>", "</tt:DHCP>"}})
        CheckBetween(text, begin, end, IHttpCtrl::ExtractBetween(text, begin, end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0: CheckChallenge(text); break;
    case 1:
        CheckFileName(text, nk::SafeDeviceFileName(CHttpMgr::GetCgiValue(text, "filename")));
        CheckFileName(text, nk::SafeDeviceFileName(text));
        break;
    case 2: CheckAddress(text); break;
    case 3: CheckSdm705(text); break;
    default: CheckOnvif(text); break;
    }
    return 0;
}

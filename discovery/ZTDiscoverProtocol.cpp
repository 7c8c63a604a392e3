/*
 * Builds this protocol's request datagrams and reads its replies. On the request side,
 * ZTDiscoverSocket writes a 22-byte header with the adapter MAC as source and hands the bytes to a
 * sender callback. On the reply side, ZTParserThread sorts each datagram by its magic into a
 * binary search reply, a result, or an XML reply, and pushes records or "MAC:value" texts to the
 * result channel. One ZTRequestLog links the two sides: login and set-configuration requests are
 * noted there before sending, and their results are accepted only if a matching entry exists.
 * ZTDiscoverProtocol wires parser, requests and endpoint together, and each request returns -1
 * while the endpoint is closed.
 */
#include "discovery/ZTDiscoverProtocol.h"

#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace nk {

namespace {

// Always yields at least one part: "" gives one empty part, "a::b" gives "a", "", "b", and a
// trailing separator adds an empty last part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // When no separator remains, npos as the length takes the rest of the text.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

}  // namespace

// Parts past the sixth are ignored, so "2:4e:4b:0:0:1:7" reads as 02 4E 4B 00 00 01.
Mac ParseMac(const std::string& text)
{
    Mac mac{};
    const auto parts = Split(text, ':');
    for (std::size_t i = 0; i < mac.size() && i < parts.size(); ++i)
        mac[i] = static_cast<std::uint8_t>(HexStringToInt(parts[i]) & 0xFF);
    return mac;
}

// Fills a local copy first, so `mac` stays untouched on every failure path.
bool ParseMacStrict(const std::string& text, Mac& mac)
{
    const auto parts = Split(text, ':');
    if (parts.size() != mac.size())
        return false;
    Mac out{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty() || p.size() > 2 ||
            !std::all_of(p.begin(), p.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return false;
        // At most two checked hex digits, so the value is at most 0xFF and the cast loses nothing;
        // the digit check also rejects signs and a "0x" prefix.
        out[i] = static_cast<std::uint8_t>(std::strtoul(p.c_str(), nullptr, 16));
    }
    mac = out;
    return true;
}

std::array<std::uint8_t, 4> ParseIPv4(const std::string& text)
{
    std::array<std::uint8_t, 4> bytes{};
    const auto parts = Split(text, '.');
    for (std::size_t i = 0; i < bytes.size() && i < parts.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::strtol(parts[i].c_str(), nullptr, 10) & 0xFF);
    return bytes;
}

}  // namespace nk

using namespace nk;

namespace {

bool AllBytes(const Mac& mac, std::uint8_t value)
{
    return std::all_of(mac.begin(), mac.end(), [value](std::uint8_t b) { return b == value; });
}

// A device a request may be addressed to: neither every device (all-FF) nor none.
bool UsableDeviceMac(const std::string& text, Mac& mac)
{
    // On success all three checks have passed and `mac` holds the parsed bytes, which SendSetMac
    // uses after ZTMacChangeFits.
    return ParseMacStrict(text, mac) && !AllBytes(mac, 0xFF) && !AllBytes(mac, 0);
}

// Big-endian, high byte first, and only the low 16 bits are kept. Indexing is unchecked, so `out`
// must already be long enough.
void PutU16(std::string& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<char>((value >> 8) & 0xFF);
    out[at + 1] = static_cast<char>(value & 0xFF);
}

void PutBytes(std::string& out, std::size_t at, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[at + i] = static_cast<char>(bytes[i]);
}

std::string MakeHeader(const Mac& source, std::uint16_t command, const Mac& destination, std::uint8_t mode,
                       std::size_t payload)
{
    // Zero-filled, so the reserved byte 19 and any payload byte not written later go out as 0.
    std::string out(kHeaderSize + payload, '\0');
    out[0] = '\x26';
    out[1] = '\x98';
    out[2] = '\x23';
    out[3] = '\x34';
    PutU16(out, 4, command);
    PutBytes(out, 6, source.data(), 6);
    PutBytes(out, 12, destination.data(), 6);
    out[18] = static_cast<char>(mode);
    // The length counts only the bytes after the 22-byte header, which is why it is given
    // `payload` rather than out.size().
    PutU16(out, 20, static_cast<std::uint32_t>(payload));
    return out;
}

// The text zero-filled to `field` bytes; the caller checked that it fits.
void PutText(std::string& out, std::size_t at, const std::string& text, std::size_t field)
{
    // The string keeps its length either way: at most `field` characters replace as many zero
    // bytes, and longer text is cut at `field`.
    out.replace(at, std::min(text.size(), field), text, 0, field);
}

// The devices' password format: zero-filled to 21 bytes, each byte shifted
// left by one bit.
void PutPassword(std::string& out, std::size_t at, const std::string& password)
{
    // Shifting drops the top bit, so 'a' (0x61) goes out as 0xC2. Bytes past the password are 0
    // and stay 0 after the shift.
    for (std::size_t i = 0; i < kAccountField; ++i) {
        const auto b = i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0;
        out[at + i] = static_cast<char>(static_cast<std::uint8_t>(b << 1));
    }
}

// Reads four bytes without bounds checks, so the caller must have checked the datagram length.
std::string Dotted(const unsigned char* p)
{
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." + std::to_string(p[3]);
}

std::uint16_t ReadU16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Starts from an empty string, so a path that GetText does not fill reads as "".
std::string Text(const XmlElement& tree, const char* path)
{
    std::string value;
    tree.GetText(path, value);
    return value;
}

// Fixed fields of a search reply, up to the end of the second DNS server.
constexpr std::size_t kSearchReplyMin = 47;
// The name field runs from 47 to 124 (78 bytes), so the port's two bytes start right after it at
// 125.
constexpr std::size_t kNameAt = 47;
constexpr std::size_t kPortAt = 125;
// The header plus the one result byte at offset 22.
constexpr std::size_t kResultMin = 23;

}  // namespace

// ---------------------------------------------------------------------------

void ZTRequestLog::Note(std::uint16_t command, const Mac& device)
{
    std::lock_guard<std::mutex> lock(lock_);
    // A set, so repeated requests to one device add nothing. Entries are never removed, so one
    // request lets every later result of that kind from that device through.
    sent_.emplace(command, device);
}

bool ZTRequestLog::Sent(std::uint16_t command, const Mac& device) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return sent_.count({command, device}) != 0;
}

// ---------------------------------------------------------------------------

ZTDiscoverSocket::ZTDiscoverSocket(const std::string& adapterMac, Sender send, ZTRequestLog* log)
    : adapterMac_(ParseMac(adapterMac)), send_(std::move(send)), log_(log)
{
}

std::string ZTDiscoverSocket::Header(std::uint16_t command, const Mac& destination, std::uint8_t mode,
                                     std::size_t payload) const
{
    return MakeHeader(adapterMac_, command, destination, mode, payload);
}

int ZTDiscoverSocket::SendSearch(const std::string& macFilter)
{
    // Always broadcast with mode 1 and no payload. The filter is read leniently and becomes the
    // destination MAC; the return is 0 whatever the sender does.
    send_("255.255.255.255", kDevicePort, Header(kCmdSearch, ParseMac(macFilter), 1, 0));
    return 0;
}

int ZTDiscoverSocket::SendLogin(const std::string& mac, const std::string& user, const std::string& password,
                                const std::string& target)
{
    Mac device{};
    if (!ParseMacStrict(mac, device)) {
        NK_LOG("ZTDiscoverSocket::SendLogin", "[3]refused: malformed device MAC");
        return 1;
    }
    if (!ZTAccountFits(user, password)) {
        NK_LOG("ZTDiscoverSocket::SendLogin", "[3]refused: user name or password longer than 21 bytes");
        return 1;
    }
    // Payload of 42 bytes: the user name at 22–42 and the encoded password at 43–63, 64 bytes in
    // all. Unlike the other requests, login goes to `target`, not to broadcast.
    std::string out = Header(kCmdLogin, device, 0, 2 * kAccountField);
    PutText(out, 22, user, kAccountField);
    PutPassword(out, 43, password);
    // Noted before sending, so a result arriving quickly on the parser thread already finds its
    // entry.
    if (log_)
        log_->Note(kCmdLogin, device);
    send_(target, kDevicePort, out);
    return 0;
}

int ZTDiscoverSocket::SendSetMac(const std::string& mac, const std::string& newMac)
{
    if (!ZTMacChangeFits(mac, newMac)) {
        NK_LOG("ZTDiscoverSocket::SendSetMac", "[3]refused: device MAC or new MAC not a single device's address");
        return 1;
    }
    Mac device{};
    Mac fresh{};
    // The return values are ignored because ZTMacChangeFits has just passed the same checks; these
    // calls only fill `device` and `fresh`.
    UsableDeviceMac(mac, device);
    UsableDeviceMac(newMac, fresh);
    std::string out = Header(kCmdSetMac, device, 0, 12);
    // The new MAC sits at 26–31. The four payload bytes before it and the two after it stay zero.
    PutBytes(out, 26, fresh.data(), 6);
    send_("255.255.255.255", kDevicePort, out);
    return 0;
}

namespace {

enum class SetConfigCheck { Ok, Unreadable, OtherVersion, BadMac, Account, LongName, LongRecord };

// The set-configuration request for a record, or why it cannot be sent.
SetConfigCheck BuildSetConfig(const Mac& source, const std::string& deviceInfo, const std::string& user,
                              const std::string& password, std::string& out, Mac& device)
{
    XmlElement record;
    if (record.Parse(deviceInfo) != 0)
        return SetConfigCheck::Unreadable;
    std::string version;
    record.GetAttribute("DeviceInfo", "version", version);
    if (version != "0.0" && version != "1.0")
        return SetConfigCheck::OtherVersion;
    if (!UsableDeviceMac(Text(record, "MacAddr"), device))
        return SetConfigCheck::BadMac;
    if (!ZTAccountFits(user, password))
        return SetConfigCheck::Account;

    // Fixed form, 147 payload bytes (169 in all): IP type at 26, five addresses at 27–46, name at
    // 47–124, port at 125, user at 127–147, password at 148–168.
    if (version == "0.0") {
        const std::string name = Text(record, "DeviceName");
        if (name.size() > kNameField)
            return SetConfigCheck::LongName;
        out = MakeHeader(source, kCmdSetConfig, device, 0, 147);
        const std::string ipType = Text(record, "IpType");
        // Codes 1, 2 and 3 for DHCP, "Static IP" and PPPoE, with 0 for any other text. These are
        // the values ParseSearchReply reads back from byte 26.
        out[26] = static_cast<char>(ipType == "DHCP" ? 1 : ipType == "Static IP" ? 2 : ipType == "PPPoE" ? 3 : 0);
        const char* const addresses[] = {"Ipv4/Addr", "Ipv4/Mask", "Ipv4/Gateway", "Ipv4/DNS1", "Ipv4/DNS2"};
        for (std::size_t i = 0; i < 5; ++i) {
            const auto bytes = ParseIPv4(Text(record, addresses[i]));
            PutBytes(out, 27 + 4 * i, bytes.data(), 4);
        }
        PutText(out, 47, name, kNameField);
        const long port = std::strtol(Text(record, "HttpPort").c_str(), nullptr, 10);
        // A missing or non-numeric port gives 0, 70000 gives 4464, and -1 gives 65535.
        PutU16(out, 125, static_cast<std::uint32_t>(port) & 0xFFFF);
        PutText(out, 127, user, kAccountField);
        PutPassword(out, 148, password);
        return SetConfigCheck::Ok;
    }
    // The variable form sends the record text itself, unchanged unless its IpType contains
    // "static" in any case. In that case IpType becomes "Static" and the tree is serialized again.
    std::string text = deviceInfo;
    if (Lower(Text(record, "IpType")).find("static") != std::string::npos) {
        record.SetText("IpType", "Static");
        text = record.ToString();
    }
    // Checked after any re-serialization, because that can change the length.
    if (text.size() > kMaxRecord)
        return SetConfigCheck::LongRecord;
    // Mode 1 with payload = text + 42. For example, a 500-byte text gives a 542-byte payload, with
    // the user at 522 and the password at 543.
    out = MakeHeader(source, kCmdSetConfig, device, 1, text.size() + 2 * kAccountField);
    out.replace(22, text.size(), text);
    PutText(out, 22 + text.size(), user, kAccountField);
    PutPassword(out, 22 + text.size() + kAccountField, password);
    return SetConfigCheck::Ok;
}

}  // namespace

bool nk::ZTAccountFits(const std::string& user, const std::string& password)
{
    return user.size() <= kAccountField && password.size() <= kAccountField;
}

// An empty user name and password always fit, so only the record's own checks decide; the zero
// source MAC only fills the header.
bool nk::ZTRecordFits(const std::string& deviceInfo)
{
    std::string out;
    Mac device{};
    return BuildSetConfig(Mac{}, deviceInfo, std::string(), std::string(), out, device) == SetConfigCheck::Ok;
}

bool nk::ZTMacChangeFits(const std::string& mac, const std::string& newMac)
{
    Mac device{};
    Mac fresh{};
    // Bit 0 of the first octet is the Ethernet group bit, so a new MAC such as 01:00:5e:00:00:01
    // is refused.
    return UsableDeviceMac(mac, device) && UsableDeviceMac(newMac, fresh) && !(fresh[0] & 0x01);
}

int ZTDiscoverSocket::SendSetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password)
{
    static const char* const kWhere = "ZTDiscoverSocket::SendSetConfig";
    std::string out;
    Mac device{};
    // Only an unreadable record gives -1. Every other refusal gives 1, and the log entry and the
    // send happen only for Ok.
    switch (BuildSetConfig(adapterMac_, deviceInfo, user, password, out, device)) {
    case SetConfigCheck::Ok: break;
    case SetConfigCheck::Unreadable: return -1;
    case SetConfigCheck::OtherVersion: return 1;
    case SetConfigCheck::BadMac:
        NK_LOG(kWhere, "[3]refused: the record's MAC is not a single device's address");
        return 1;
    case SetConfigCheck::Account: NK_LOG(kWhere, "[3]refused: user name or password longer than 21 bytes"); return 1;
    case SetConfigCheck::LongName: NK_LOG(kWhere, "[3]refused: device name longer than 78 bytes"); return 1;
    case SetConfigCheck::LongRecord: NK_LOG(kWhere, "[3]refused: record longer than 960 bytes"); return 1;
    }
    if (log_)
        log_->Note(kCmdSetConfig, device);
    send_("255.255.255.255", kDevicePort, out);
    return 0;
}

// ---------------------------------------------------------------------------

ZTParserThread::ZTParserThread(ResultChannel* results, const std::string& adapterMac, const ZTRequestLog* log)
    : results_(results), adapterMac_(ParseMac(adapterMac)), log_(log)
{
    // An all-zero or all-FF adapter MAC turns the destination check off, so search replies
    // addressed to anyone are read.
    filter_ = !AllBytes(adapterMac_, 0) && !AllBytes(adapterMac_, 0xFF);
}

void ZTParserThread::ParseReply(int /*error*/, const std::string& sender, const char* data, int length)
{
    if (!data || length < 0)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto size = static_cast<std::size_t>(length);
    // Anything without the magic, including datagrams under 4 bytes, is tried as XML text.
    if (size < 4 || !(bytes[0] == 0x26 && bytes[1] == 0x98 && bytes[2] == 0x23 && bytes[3] == 0x34)) {
        ParseXmlReply(sender, std::string(data, size));
        return;
    }
    if (size < kHeaderSize)
        return;
    const std::uint16_t command = ReadU16(bytes + 4);
    // Results skip the adapter check and are vetted against the request log instead.
    if (command == kCmdLoginResult || command == kCmdSetConfigResult || command == kCmdSetMacResult) {
        ParseResult(command, bytes, size);
        return;
    }
    if (filter_ && !std::equal(adapterMac_.begin(), adapterMac_.end(), bytes + 12))
        return;  // an answer to another adapter's request
    // Other commands with the header are dropped silently.
    if (command == kCmdSearchReply)
        ParseSearchReply(bytes, size, sender);
}

void ZTParserThread::ParseSearchReply(const unsigned char* data, std::size_t length, const std::string& sender)
{
    if (length < kSearchReplyMin)
        return;
    const std::uint16_t payload = ReadU16(data + 20);
    // The port is read only when the datagram has 127 bytes and the payload length covers it (22 +
    // 105 = 127); otherwise 80 is used.
    const int port = length >= kPortAt + 2 && payload >= 105 ? ReadU16(data + kPortAt) : 80;

    std::string protocols;
    // Flags 0x05, for example, give "Tarsk,ONVIF"; the last comma is dropped below.
    const std::uint8_t flags = data[25];
    if (flags & 0x01)
        protocols += "Tarsk,";
    if (flags & 0x02)
        protocols += "PSIA,";
    if (flags & 0x04)
        protocols += "ONVIF,";
    if (!protocols.empty())
        protocols.pop_back();

    const std::uint8_t mode = data[26];
    // Modes 1–3 map to entries 0–2, and any other mode, 0 included, to entry 3.
    const std::string ipType = IpTypeName[mode >= 1 && mode <= 3 ? mode - 1 : 3];

    // Up to the first zero byte, within the field and the datagram.
    const std::size_t nameEnd = std::min(length, kNameAt + kNameField);
    // A datagram that ends inside the field shortens the name: with length 60 it holds at most 13
    // bytes.
    std::size_t n = kNameAt;
    while (n < nameEnd && data[n] != 0)
        ++n;
    const std::string name(reinterpret_cast<const char*>(data + kNameAt), n - kNameAt);

    Mac mac{};
    // The device's own MAC is the header's source field.
    std::copy(data + 6, data + 12, mac.begin());

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("0.0"));
    record.SetText("Protocol", protocols);
    record.SetText("IpType", ipType);
    // The reply's sender is used as the address; bytes 27–30 are not read, and the mask starts at
    // 31.
    record.SetText("Ipv4/Addr", sender);
    record.SetText("Ipv4/Mask", Dotted(data + 31));
    record.SetText("Ipv4/Gateway", Dotted(data + 35));
    record.SetText("Ipv4/DNS1", Dotted(data + 39));
    record.SetText("Ipv4/DNS2", Dotted(data + 43));
    record.SetText("DeviceName", name);
    record.SetText("ModelName", name);
    record.SetText("HttpPort", std::to_string(port));
    record.SetText("MacAddr", NormalizeMac(ShortMacText(mac.data())));
    record.SetText("Category", "Zentarion");
    // Text after the last dash, so "CAM-2.1.3" gives FwVer "2.1.3".
    const std::size_t dash = name.rfind('-');
    if (dash != std::string::npos)
        record.SetText("FwVer", name.substr(dash + 1));
    // Flags 0 mark the older form: its Protocol value replaces the empty list set above.
    if (flags == 0) {
        record.SetAttribute("DeviceName", "encoding", "us-ascii");
        record.SetText("Protocol", PROTOCOL_ZTP2());
        record.SetText("Property", PROTOCOL_ZTP2());
    } else {
        record.SetText("Property", ipType == "Unknown" ? PROTOCOL_ZTP3() : PROTOCOL_ZTIPCAM());
    }
    // Tag 0 marks a binary reply.
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, 0, record.ToString());
}

void ZTParserThread::ParseXmlReply(const std::string& sender, const std::string& text)
{
    // Read as zero-terminated text, as it arrived.
    const std::string body = text.substr(0, text.find('\0'));
    if (body.find('<') == std::string::npos)
        return;  // no element at all: nothing that describes a device
    XmlElement received;
    if (received.Parse(body) != 0)
        return;

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.0"));
    for (const char* key : DeviceInfoKey)
        record.SetText(key, DiscoveredText(Text(received, key)));

    const std::string mac = Text(record, "MacAddr");
    if (mac.empty())
        return;  // no identity: it would collide with every other such reply
    // The sender fills the address only when the reply gives none.
    if (Text(record, "Ipv4/Addr").empty())
        record.SetText("Ipv4/Addr", sender);
    // Any IpType containing "static" in any case is written as "Static IP".
    if (Lower(Text(record, "IpType")).find("static") != std::string::npos)
        record.SetText("IpType", "Static IP");
    const std::string category = Text(record, "Category");
    // Any category other than IPCAM or VQD, an empty one included, is marked as DVR.
    record.SetText("Property", category == "IPCAM" ? PROTOCOL_IPCAM()
                               : category == "VQD" ? PROTOCOL_VQD()
                                                   : PROTOCOL_DVR());
    record.SetText("MacAddr", NormalizeMac(mac));
    // Tag 1 marks an XML reply; the MAC is normalized only after the empty check.
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, 1, record.ToString());
}

void ZTParserThread::ParseResult(std::uint16_t command, const unsigned char* data, std::size_t length)
{
    if (length < kResultMin)
        return;
    Mac device{};
    std::copy(data + 6, data + 12, device.begin());
    const std::string mac = NormalizeMac(ShortMacText(device.data()));
    // Read as a signed byte, so 0xFF gives -1 and the text ends in ":-1".
    const int value = static_cast<std::int8_t>(data[22]);

    UINT kind = WM_BROADCAST_SETMAC_RESULT;
    const char* what = "SetMac";
    std::uint16_t request = 0;  // a set-MAC result reaches no sink call; it needs no request check
    if (command == kCmdLoginResult) {
        kind = WM_BROADCAST_LOGIN_RESULT;
        what = "Login";
        request = kCmdLogin;
    } else if (command == kCmdSetConfigResult) {
        kind = WM_BROADCAST_SETCONFIG_RESULT;
        what = "SetConfig";
        request = kCmdSetConfig;
    }
    // With no log, every login and set-configuration result is dropped.
    if (request != 0 && !(log_ && log_->Sent(request, device))) {
        NK_LOG("ZTParserThread::ParseResult", "[3] %s result from %s without a request, dropped", what, mac.c_str());
        return;
    }
    NK_LOG("ZTParserThread::ParseResult", "[3] Receive %s Message, result = %d", what, value);
    results_->PushAndPost(kind, 0, mac + ":" + std::to_string(value));
}

// ---------------------------------------------------------------------------

ZTDiscoverProtocol::ZTDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results, adapter.mac, &log_),
      requests_(
          adapter.mac,
          [this](const std::string& address, std::uint16_t port, const std::string& bytes) {
              // Every request leaves through the endpoint's socket, bound to local port 31500.
              endpoint_.Socket()->SendTo(address, port, bytes);
          },
          &log_),
      endpoint_(kLocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    // Each datagram from the endpoint is handed to the parser.
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

int ZTDiscoverProtocol::Search(const std::string& macFilter)
{
    // -1 while the endpoint is closed; otherwise the request's own code.
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

int ZTDiscoverProtocol::Login(const std::string& mac, const std::string& user, const std::string& password,
                              const std::string& target)
{
    return endpoint_.IsOpen() ? requests_.SendLogin(mac, user, password, target) : -1;
}

int ZTDiscoverProtocol::SetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password)
{
    return endpoint_.IsOpen() ? requests_.SendSetConfig(deviceInfo, user, password) : -1;
}

int ZTDiscoverProtocol::SetMac(const std::string& mac, const std::string& newMac)
{
    return endpoint_.IsOpen() ? requests_.SendSetMac(mac, newMac) : -1;
}

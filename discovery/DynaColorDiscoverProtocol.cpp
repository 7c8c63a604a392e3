/*
 * Builds DynaColor broadcast requests and turns their replies into DeviceInfo records. The
 * protocol object holds three members: the request builder, whose sender lambda sends through the
 * endpoint's socket; the reply parser, called from the endpoint's parser thread; and the endpoint
 * itself. The endpoint is declared last, so its threads start only after the other two exist.
 * Search and SetConfig check that the endpoint is open before building anything, so the sender
 * never runs with a null socket.
 */
#include "discovery/DynaColorDiscoverProtocol.h"

#include "core/Base64.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

#include <algorithm>
#include <cctype>
#include <vector>

using namespace nk;

namespace {

// Indexes 0 to 10 must exist; the MAC is at index 10.
constexpr std::size_t kReplyFields = 11;

// The record fields of the set-network text, positions 2 to 10.
constexpr const char* kSetNetworkPaths[] = {"ModelName", "ModelName",    "DeviceName", "Ipv4/Addr", "HttpPort",
                                            "Ipv4/Mask", "Ipv4/Gateway", "Ipv4/DNS1",  "MacAddr"};

// The pieces of `text` that are followed by a ",", each cut as DiscoveredText
// cuts.
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Text after the last "," is dropped: "a,b,c" gives {"a","b"}, and a text without any ","
    // gives no fields.
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(DiscoveredText(text.substr(start, comma - start)));
    return fields;
}

// A value the text can carry: no separator, no control character.
bool Carriable(const std::string& value)
{
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        // A "," inside a value would split it into two fields on the camera's side.
        if (c == ',' || b < 0x20 || b == 0x7f)
            return false;
    }
    return true;
}

// Six parts of one or two hex digits, all joined by ":" or all by "-"; a
// broadcast or zero address names no single camera.
bool IsCameraMac(const std::string& mac)
{
    if (mac.size() < 11)
        return false;
    // A "-" anywhere selects "-" as the separator, so a mixed "aa:bb-..." fails: its first part
    // "aa:bb" is longer than two characters.
    const char separator = mac.find('-') != std::string::npos ? '-' : ':';
    int parts = 0;
    bool allFF = true, allZero = true;
    std::size_t start = 0;
    for (;;) {
        // find returns npos for the last part; taking the minimum with size makes that part end at
        // the string's end.
        const std::size_t end = std::min(mac.find(separator, start), mac.size());
        const std::string part = mac.substr(start, end - start);
        if (part.empty() || part.size() > 2)
            return false;
        for (const char c : part)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        const int value = std::stoi(part, nullptr, 16);
        allFF = allFF && value == 0xff;
        allZero = allZero && value == 0;
        ++parts;
        if (end == mac.size())
            break;
        start = end + 1;
    }
    // Example: "1:2:3:4:5" has five parts and fails; "ff:ff:ff:ff:ff:ff" passes the part checks
    // but fails on allFF.
    return parts == 6 && !allFF && !allZero;
}

}  // namespace

// ---------------------------------------------------------------------------

DynaColorDiscoverSocket::DynaColorDiscoverSocket(Sender send) : send_(std::move(send)) {}

std::string DynaColorDiscoverSocket::Encode(const std::string& text)
{
    std::string inverted = text;
    // Inverting twice restores a byte, so Decode undoes this step after Base64 decoding.
    for (char& c : inverted)
        c = static_cast<char>(~static_cast<unsigned char>(c));
    return Base64Encode(inverted);
}

std::string DynaColorDiscoverSocket::Decode(const std::string& text)
{
    // Room for every group of the text, whatever its length.
    std::vector<unsigned char> buffer(text.size() / 4 * 3 + 1);
    const int size = Base64Decode(text.data(), static_cast<int>(text.size()), buffer.data(), buffer.size());
    if (size <= 0)
        return {};
    std::string out;
    for (int i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(~buffer[static_cast<std::size_t>(i)]);
        // b is zero when the decoded byte was 0xFF, and the text ends there.
        if (b == 0)
            break;
        out += static_cast<char>(b);
    }
    return out;
}

int DynaColorDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    // macFilter is not used, so the probe is the same whatever filter is given; the zero byte
    // after the Base64 ends the datagram.
    send_("255.255.255.255", kDynaColorDevicePort, Encode("DynaColor,00,????") + '\0');
    return 0;
}

int DynaColorDiscoverSocket::SendSetNetwork(const std::string& deviceInfo)
{
    XmlElement record;
    // A non-zero Parse result means the record did not parse; nothing is sent.
    if (record.Parse(deviceInfo) != 0)
        return 1;
    std::string version;
    record.GetAttribute("DeviceInfo", "version", version);
    if (version != "1.3")
        return 1;
    std::string text = "DynaColor,03,";
    for (const char* path : kSetNetworkPaths) {
        std::string value;
        // The first missing path or uncarriable value ends the request with 1, before anything is
        // sent.
        if (record.GetText(path, value) != 0 || !Carriable(value))
            return 1;
        text += value + ",";
    }
    std::string mac, ipType;
    // MacAddr was already read and checked in the loop; it is read again here for the MAC-shape
    // check.
    record.GetText("MacAddr", mac);
    if (!IsCameraMac(mac) || record.GetText("IpType", ipType) != 0)
        return 1;
    for (char& c : ipType)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text += "eth0,";
    // IpType is not passed through Carriable and is only mapped: "Static IP" lower-cases to
    // "static ip" and gives "static", and any other value, including an empty one, gives "dhcp".
    text += ipType.find("static") != std::string::npos ? "static" : "dhcp";
    // This zero byte is encoded with the text and goes out inverted; a second zero byte follows
    // the Base64.
    text += '\0';
    send_("255.255.255.255", kDynaColorDevicePort, Encode(text) + '\0');
    return 0;
}

// ---------------------------------------------------------------------------

DynaColorParserThread::DynaColorParserThread(ResultChannel* results) : results_(results) {}

void DynaColorParserThread::ParseReply(int /*error*/, const std::string& /*sender*/, const char* data, int length)
{
    if (!data || length <= 0)
        return;
    const std::string whole(data, static_cast<std::size_t>(length));
    // Only the bytes before the first zero byte are decoded, so the terminator after the Base64 is
    // dropped.
    const auto f = Fields(DynaColorDiscoverSocket::Decode(whole.substr(0, whole.find('\0'))));
    // f[1] == "01" marks a search reply.
    if (f.size() < kReplyFields || f[0] != "DynaColor" || f[1] != "01")
        return;
    // Blanks alone are no MAC either: the record reads its texts back trimmed.
    if (XmlTrimSpace(f[10]).empty())
        return;  // no identity: it would collide with every other such reply

    XmlElement record;
    // The template's Parse result is not checked; the SetText calls below fill its fields.
    record.Parse(MakeDeviceInfoTemplate("1.3"));
    record.SetText("DeviceName", f[4]);
    record.SetText("Ipv4/Addr", f[5]);
    // Example: "0:1b:a9:5:3c:e0" is stored as "00:1B:A9:05:3C:E0".
    record.SetText("MacAddr", NormalizeMac(f[10]));
    record.SetText("Ipv4/Gateway", f[8]);
    record.SetText("Ipv4/Mask", f[7]);
    record.SetText("HttpPort", f[6]);
    record.SetText("Ipv4/DNS1", f[9]);
    record.SetText("ModelName", f[2]);
    record.SetText("Protocol", PROTOCOL_DYNACOLOR());
    // The reply does not carry these fields, so they get the login-required text.
    record.SetText("IpType", nk::kLoginRequiredText);
    record.SetText("FwVer", nk::kLoginRequiredText);
    record.SetText("Ipv4/DNS2", nk::kLoginRequiredText);
    record.SetText("Category", "IPCAM");
    record.SetText("Property", PROTOCOL_DYNACOLOR());
    record.SetAttribute("DeviceName", "encoding", "us-ascii");
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

DynaColorDiscoverProtocol::DynaColorDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results), requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // Socket() is not null here, because both callers send only after IsOpen.
          endpoint_.Socket()->SendTo(address, port, bytes);
      }),
      endpoint_(kDynaColorLocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

int DynaColorDiscoverProtocol::Search(const std::string& macFilter)
{
    // -1 without an open socket, else SendSearch's 0.
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}

int DynaColorDiscoverProtocol::SetConfig(const std::string& deviceInfo, const std::string& /*user*/,
                                         const std::string& /*password*/)
{
    return endpoint_.IsOpen() ? requests_.SendSetNetwork(deviceInfo) : -1;
}

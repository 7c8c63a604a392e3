/*
 * Drives one kind of network recorder over HTTP, by posting XML command documents as form uploads
 * and reading back the XML replies. Login turns the recorder's service configuration into a device
 * record. SetIP first renames the recorder through its system configuration and then rewrites its
 * service configuration from the record. GetSystemInfo fills model, version and name from a brief
 * document fetched with a plain GET. Every command goes through upload(); accepted() and
 * ReturnCode() judge the replies, and the wall clock is used only to stamp a lease time.
 */
#include "drivers/ICatchDvrHttpCtrl.h"

#include <curl/curl.h>

#include <vector>

#include "access/HttpHelper.h"
#include "access/ICatchCommand.h"
#include "core/Base64.h"
#include "core/CharCodes.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "discovery/DiscoverText.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"

using nk::XmlCDataSection;
using nk::XmlIsSpace;
using nk::XmlUtf16ToUtf8;
using nk::XmlUtf8ToUtf16;

namespace {

// The text pieces of the command documents. The tab runs are placed between elements exactly as
// the builders below join them.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
const char kDvrStart[] = "<DVR Platform=\"Hi3520\">";
const char kSixTabs[] = "\t\t\t\t\t\t";
const char kFiveTabsTwoSpaces[] = "\t\t\t\t\t  ";
const char kBriefPath[] = "/dvr/brief.xml";
const char kSystemStart[] = "<System Name";
const char kSystemNameValue[] = "<System Name=\"";
const char kSystemEnd[] = "</System>";

// The service elements in the order the rebuilt configuration holds them.
const char* const kServiceElements[] = {"HTTPD",      "DDNS",      "NTP",  "Mail",   "FTP",   "QoS",   "P2P",
                                        "DHCPServer", "NTPServer", "DHCP", "Static", "PPPoE", "Mobile"};

// Gives "" when the path or attribute is missing, so callers can compare at once without testing
// the lookup result.
std::string Attribute(const XmlElement& root, const char* path, const char* name)
{
    std::string value;
    root.GetAttribute(path, name, value);
    return value;
}

std::string Text(const XmlElement& root, const char* path)
{
    std::string value;
    root.GetText(path, value);
    return value;
}

// The Return of the reply's `element` ("GetConfigurationResponse",
// "SetConfigurationResponse"): false when the reply does not parse or the
// element carries no Return.
bool ReturnCode(const std::string& reply, const char* element, std::string& code)
{
    XmlElement root;
    // A Return of "0" means accepted. A caller that gets false here, because the reply did not
    // parse or has no Return, goes on checking the raw text itself.
    return root.Parse(reply) == 0 && root.GetAttribute(element, "Return", code) == 0;
}

// Where the value of the System element's Name starts and ends in `text`;
// false without "<System Name=\"" and a closing quote.
bool NameValue(const std::string& text, std::size_t& from, std::size_t& to)
{
    const std::size_t at = text.find(kSystemNameValue);
    if (at == std::string::npos)
        return false;
    // The start skips the 14 characters of `<System Name="`, so `from` points at the first
    // character of the value and `to` at its closing quote.
    from = at + sizeof kSystemNameValue - 1;
    to = text.find('"', from);
    return to != std::string::npos;
}

}  // namespace

// The wall clock defaults to std::time; the time source goes to the base class.
ICatchDvrHttpCtrl::ICatchDvrHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time)), wallClock_([] { return std::time(nullptr); })
{
}

void ICatchDvrHttpCtrl::set_wall_clock(WallClock clock)
{
    // An empty clock is ignored, so wallClock_ is always callable.
    if (clock)
        wallClock_ = std::move(clock);
}

// ---- documents and texts ------------------------------------------------------

std::string ICatchDvrHttpCtrl::getconfiguration_document()
{
    // Each piece is separated by six tabs and one space.
    const std::string gap = std::string(kSixTabs) + " ";
    return kDeclaration + gap + kDvrStart + gap + "<GetConfiguration File=\"system.xml\" />" + gap + "</DVR>";
}

// The lease ends three years from now in local time. mktime normalises the date, so a Feb 29 start
// becomes Mar 1 three years later. The answer is "0" when local time cannot be worked out.
std::string ICatchDvrHttpCtrl::lease_time(std::time_t now)
{
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return "0";
    local.tm_year += 3;
    // -1 lets mktime work out daylight saving for the target date rather than copy today's.
    local.tm_isdst = -1;
    return std::to_string(static_cast<long long>(std::mktime(&local)));
}

std::string ICatchDvrHttpCtrl::build_service_xml(const std::string& loginReply, const std::string& record,
                                                 std::time_t now)
{
    std::string text = "<Service>";
    // The elements go in the order of kServiceElements. A missing DHCPServer or NTPServer gets a
    // disabled default; any other missing element is simply left out.
    for (const char* name : kServiceElements) {
        std::string element = extract_element(loginReply, name);
        if (element.empty() && std::string(name) == "DHCPServer")
            element =
                "<DHCPServer Enable=\"False\" StartIP=\"0.0.0.0\" EndIP=\"0.0.0.0\" Gateway=\"0.0.0.0\" "
                "DNS=\"0.0.0.0\" LeaseTime=\"" +
                lease_time(now) + "\" />";
        else if (element.empty() && std::string(name) == "NTPServer")
            element = "<NTPServer Enable=\"False\" Interval=\"0\" Server=\"\" />";
        text += element;
    }
    text += "</Service>";

    XmlElement service;
    service.Parse(text);
    XmlElement values;
    std::string addr, httpPort, ipType, gateway, dns;
    // When the record does not parse, every value stays "". The record then counts as static, with
    // empty addresses and port.
    if (values.Parse(record) == 0) {
        addr = Text(values, "Ipv4/Addr");
        httpPort = Text(values, "HttpPort");
        ipType = Text(values, "IpType");
        gateway = Text(values, "Ipv4/Gateway");
        dns = Text(values, "Ipv4/DNS1");
    }
    for (const char* name : {"DHCP", "Static", "PPPoE", "Mobile"})
        service.SetAttribute(name, "Type", "WAN");
    service.SetAttribute("HTTPD", "Port", httpPort);
    // Any IpType other than exactly "DHCP", including "" and PPPoE, sets Static mode and writes
    // the record's address, gateway and DNS.
    if (ipType == "DHCP") {
        service.SetAttribute("DHCP", "Enable", "True");
        service.SetAttribute("Static", "Enable", "False");
    } else {
        service.SetAttribute("DHCP", "Enable", "False");
        service.SetAttribute("Static", "Enable", "True");
        service.SetAttribute("Static", "IP", addr);
        service.SetAttribute("Static", "Gateway", gateway);
        service.SetAttribute("Static", "DNS", dns);
    }
    // ToString writes the stored, entity-encoded values: the recorder reads
    // them back as they were. A "]]>" among them (the recorder's own texts
    // come back unchanged) is split so it cannot end the CDATA section.
    return kDeclaration + std::string(kSixTabs) + kDvrStart + kSixTabs + "<SetConfiguration File=\"service.xml\">" +
           kSixTabs +
           XmlCDataSection(kDeclaration + std::string(kSixTabs) + kDvrStart + service.ToString() + "</DVR>") +
           kFiveTabsTwoSpaces + "</SetConfiguration>" + kFiveTabsTwoSpaces + "</DVR>";
}

// The system element is wrapped in its own declaration and DVR element inside a CDATA section,
// without the tab padding that the service document uses.
std::string ICatchDvrHttpCtrl::setconfiguration_document(const std::string& systemElement)
{
    return kDeclaration + std::string(kDvrStart) + "<SetConfiguration File=\"system.xml\">" +
           XmlCDataSection(kDeclaration + std::string(kDvrStart) + systemElement + "</DVR>") +
           "</SetConfiguration></DVR>";
}

std::string ICatchDvrHttpCtrl::extract_element(const std::string& text, const std::string& name)
{
    // The name must be followed by white space, '/' or '>', so "DHCP" does not match
    // "<DHCPServer". The element is taken up to the first "/>" after it, so only self-closing
    // elements come out whole.
    if (name.empty())
        return "";
    const std::string open = "<" + name;
    std::size_t at = 0;
    while ((at = text.find(open, at)) != std::string::npos) {
        const std::size_t next = at + open.size();
        if (next < text.size() && (XmlIsSpace(text[next]) || text[next] == '/' || text[next] == '>')) {
            const std::size_t end = text.find("/>", next);
            // A match with no "/>" after it ends the search with "" rather than trying a later
            // match.
            if (end == std::string::npos)
                return "";
            return text.substr(at, end + 2 - at);
        }
        // A prefix match such as "<DHCPServer" for "DHCP" moves on by one character and searches
        // again.
        at += 1;
    }
    return "";
}

std::u16string ICatchDvrHttpCtrl::decode_system_name(const std::string& base64)
{
    if (base64.empty())
        return u"";
    // The buffer holds three bytes for every four characters, plus one for the decoder's final
    // zero.
    std::vector<unsigned char> bytes((base64.size() / 4) * 3 + 1);
    const int size = Base64Decode(base64.data(), static_cast<int>(base64.size()), bytes.data(), bytes.size());
    // The decoder counts a final zero; an odd last byte is no code unit.
    const std::size_t count = size > 0 ? static_cast<std::size_t>(size - 1) & ~std::size_t{1} : 0;
    std::u16string name;
    for (std::size_t i = 0; i < count; i += 2) {
        // Little-endian UTF-16, low byte first. A zero unit ends the name even when more bytes
        // follow.
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        name += unit;
    }
    return name;
}

// The reverse of decode_system_name: each code unit goes out low byte first, with no terminator,
// and the bytes are base64 encoded.
std::string ICatchDvrHttpCtrl::encode_system_name(const std::u16string& name)
{
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t unit : name) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return Base64Encode(bytes);
}

// ---- command upload -------------------------------------------------------------

ICatchDvrHttpCtrl::Answer ICatchDvrHttpCtrl::upload(const char* where, const char* fileName,
                                                    const std::string& document, const std::string& host,
                                                    std::int32_t port, const std::string& user,
                                                    const std::string& password, nk::HttpRequestKind kind)
{
    // The log line names the host and user, never the password.
    NK_LOG(where, "%s to %s port %d, user %s", fileName, host.c_str(), port, user.c_str());
    // The URL is host, ":", port, then the fixed command path; the document is posted as a named
    // file field with basic authentication.
    const std::string url = host + ":" + std::to_string(port) + nk::kICatchCommandPath;
    Answer answer;
    std::string headers;
    answer.status = helper()->post_form_data(url, nk::HttpPort(port), user, password, nk::kICatchCommandField, fileName,
                                             nk::kICatchCommandType, document, headers, answer.body, CURLAUTH_BASIC,
                                             kind);
    // A negative status leaves an empty body, so the reply parsers see "" rather than partial
    // text.
    if (answer.status < 0)
        answer.body.clear();
    return answer;
}

std::string ICatchDvrHttpCtrl::login(const std::string& host, std::int32_t port, const std::string& user,
                                     const std::string& password)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::login";
    const Answer answer = upload(kWhere, kLoginFile, nk::MakeICatchLoginDocument(), host, port, user, password);
    // Only 200 counts; any other status gives "", which is how callers detect a failed login.
    if (answer.status != 200) {
        NK_LOG(kWhere, "{2} Check Login Error. Reason = %d", answer.status);
        return "";
    }
    return answer.body;
}

// ---- operations ---------------------------------------------------------------------

void ICatchDvrHttpCtrl::Login(std::string key, std::string address, std::string user, std::string password,
                              HttpCtrlCallback callback)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::Login";
    // The key goes through LoggableKey because it may carry a password.
    NK_LOG(kWhere, "key %s, %s, user %s", nk::LoggableKey(key).c_str(), address.c_str(), user.c_str());
    std::string host;
    std::int32_t port = 80;
    // Without a usable address nothing is sent, and the empty result goes under the key itself.
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "{2} %s: no address, nothing sent", address.c_str());
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    const std::string reply = login(host, port, user, password);
    if (reply.empty()) {
        NK_LOG(kWhere, "{2} Login failed: key %s, %s, user %s", nk::LoggableKey(key).c_str(), address.c_str(),
               user.c_str());
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    XmlElement answer;
    std::string result;
    if (answer.Parse(reply) == 0)
        result = Attribute(answer, "GetConfigurationResponse", "Return");
    // A reply that does not parse has no Return and is refused just like a non-zero one.
    if (result != "0") {
        NK_LOG(kWhere, "{2} Check Login Error. GetConfigurationResponse = %s", result.c_str());
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    std::string configuration;
    // The service configuration is read from the CDATA text; 9 is the length of "<![CDATA[".
    // Without "]]>" the rest of the reply is taken.
    const std::size_t open = reply.find("<![CDATA[");
    if (open != std::string::npos) {
        const std::size_t from = open + 9;
        const std::size_t close = reply.find("]]>", from);
        configuration = close == std::string::npos ? reply.substr(from) : reply.substr(from, close - from);
    }
    XmlElement info;
    info.Parse(MakeDeviceInfoTemplate("1.4"));
    XmlElement service;
    // A configuration that does not parse is cleared, so every attribute below reads as "" and no
    // IpType is set.
    if (service.Parse(configuration) != 0)
        service.Clear();
    info.SetText("Ipv4/DNS1", nk::DiscoveredText(Attribute(service, "Static", "DNS")));
    info.SetText("Ipv4/DNS2", "0.0.0.0");
    info.SetText("Ipv4/Gateway", nk::DiscoveredText(Attribute(service, "Static", "Gateway")));
    info.SetText("Ipv4/Mask", nk::DiscoveredText(Attribute(service, "Static", "Mask")));
    // The later tests win: PPPoE takes precedence over DHCP, and DHCP over Static; with none
    // enabled, IpType stays "".
    std::string ipType;
    if (Attribute(service, "Static", "Enable") == "True")
        ipType = IpTypeName[1];
    if (Attribute(service, "DHCP", "Enable") == "True")
        ipType = IpTypeName[0];
    if (Attribute(service, "PPPoE", "Enable") == "True")
        ipType = IpTypeName[2];
    info.SetText("IpType", ipType);
    nk::Report(key, info.ToString(), callback);
}

std::string ICatchDvrHttpCtrl::GetSystemInfo(std::string info, std::string address)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::GetSystemInfo";
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "%s    GetSystemInfo Failed.", address.c_str());
        return info;
    }
    const std::string url = host + ":" + std::to_string(port) + kBriefPath;
    NK_LOG(kWhere, "GetSystemInfo(%s)", url.c_str());
    std::string headers, body;
    // The brief document is fetched with no user or password.
    const int status = helper()->get(url, nk::HttpPort(port), "", "", headers, body, 0);
    if (status != 200) {
        NK_LOG(kWhere, "%s    GetSystemInfo Failed.", address.c_str());
        return info;
    }
    XmlElement brief;
    // A brief that does not parse is cleared, so model, version and name become "" in the record
    // rather than failing the call.
    if (brief.Parse(body) != 0)
        brief.Clear();
    const std::string model = nk::DiscoveredText(Attribute(brief, "Platform", "Model"));
    const std::string version = nk::DiscoveredText(Attribute(brief, "Platform", "Version"));
    // The host name arrives as base64 of UTF-16 and is converted to UTF-8 before it goes into the
    // record.
    const std::string name = nk::DiscoveredText(XmlUtf16ToUtf8(decode_system_name(Attribute(brief, "Host", "Name"))));
    XmlElement record;
    // A record that does not parse is returned unchanged, so nothing fetched is kept.
    if (record.Parse(info) != 0)
        return info;
    record.SetText("ModelName", model);
    record.SetText("FwVer", version);
    record.SetText("DeviceName", name);
    return record.ToString();
}

void ICatchDvrHttpCtrl::SetIP(std::string key, std::string address, std::string user, std::string password,
                              HttpCtrlCallback callback)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::SetIP";
    XmlElement record;
    std::string mac, name;
    // Every report of SetIP goes under the record's MacAddr, which is "" when the key does not
    // parse.
    if (record.Parse(key) == 0) {
        mac = Text(record, "MacAddr");
        name = Text(record, "DeviceName");
    }
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "{2} %s: no address, nothing sent", mac.c_str());
        nk::Report(mac, nk::kResultEmpty, callback);
        return;
    }
    // A name that is not UTF-8 is the one the recorder was listed with, come
    // back unchanged (an edited name is UTF-8); it has no UTF-16 form but
    // U+FFFD characters, so the recorder keeps the name it has.
    const bool keepName = !nk::IsUtf8Text(name);
    if (keepName)
        NK_LOG(kWhere, "%s: the name is not UTF-8, the recorder keeps its own", mac.c_str());
    // The name's length is counted in UTF-16 code units, the form the recorder stores.
    const std::u16string newName = XmlUtf8ToUtf16(name);
    if (!keepName && newName.size() > kMaxNameUnits) {
        NK_LOG(kWhere, "{2} %s: the name has %zu UTF-16 code units, at most %zu fit; nothing sent", mac.c_str(),
               newName.size(), kMaxNameUnits);
        nk::Report(mac, nk::kResultEmpty, callback);
        return;
    }
    // The name first, at the address the recorder has now; the address step
    // last, as a recorder may move to its new address and port at once.
    if ((!keepName && !setname(host, port, user, password, newName)) || !setip(host, port, user, password, key)) {
        nk::Report(mac, nk::kResultEmpty, callback);
        return;
    }
    // On success the record given is reported back, serialised again, as the new state of the
    // device.
    nk::Report(mac, record.ToString(), callback);
}

bool ICatchDvrHttpCtrl::setip(const std::string& host, std::int32_t port, const std::string& user,
                              const std::string& password, const std::string& record)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::setip";
    NK_LOG(kWhere, "%s port %d, user %s", host.c_str(), port, user.c_str());
    // The service configuration comes from a fresh login at the current address.
    const std::string reply = login(host, port, user, password);
    std::string code;
    // Only a parsed, non-zero Return refuses here. An unparsed reply falls to the "<Service>"
    // test, which also catches an empty reply from a failed login.
    if (ReturnCode(reply, "GetConfigurationResponse", code) && code != "0") {
        NK_LOG(kWhere, "{2} Service configuration refused by %s: Return = %s", host.c_str(), code.c_str());
        return false;
    }
    if (reply.find("<Service>") == std::string::npos) {
        NK_LOG(kWhere, "{2} No service configuration from %s", host.c_str());
        return false;
    }
    // The lease time inside the rebuilt document is stamped from the injected wall clock.
    const Answer answer = upload(kWhere, kSetIpFile, build_service_xml(reply, record, wallClock_()), host, port, user,
                                 password, nk::HttpRequestKind::Command);
    return accepted(kWhere, "Service configuration", answer, host);
}

bool ICatchDvrHttpCtrl::accepted(const char* where, const char* what, const Answer& answer, const std::string& host)
{
    // A transport or HTTP failure is refused before the body is read.
    if (!answer.ok()) {
        NK_LOG(where, "{2} %s not taken by %s (%d)", what, host.c_str(), answer.status);
        return false;
    }
    std::string code;
    // A body that does not parse, or has no Return, counts as accepted once the status is good.
    if (ReturnCode(answer.body, "SetConfigurationResponse", code) && code != "0") {
        NK_LOG(where, "{2} %s refused by %s: Return = %s", what, host.c_str(), code.c_str());
        return false;
    }
    return true;
}

ICatchDvrHttpCtrl::Answer ICatchDvrHttpCtrl::get_configure(const std::string& host, std::int32_t port,
                                                           const std::string& user, const std::string& password)
{
    return upload("ICatchDvrHttpCtrl::get_configure", kGetConfigurationFile, getconfiguration_document(), host, port,
                  user, password);
}

bool ICatchDvrHttpCtrl::setname(const std::string& host, std::int32_t port, const std::string& user,
                                const std::string& password, const std::u16string& name)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::setname";
    NK_LOG(kWhere, "%s port %d, user %s", host.c_str(), port, user.c_str());
    const Answer answer = get_configure(host, port, user, password);
    std::string code;
    // As in setip, an unparsed reply goes on to the plain-text search for the System element.
    if (ReturnCode(answer.body, "GetConfigurationResponse", code) && code != "0") {
        NK_LOG(kWhere, "{2} System configuration refused by %s: Return = %s", host.c_str(), code.c_str());
        return false;
    }
    std::size_t from = 0, to = 0;
    const std::size_t start = answer.body.find(kSystemStart);
    // The search for "</System>" starts from "<System Name", so it finds the closing tag of that
    // element.
    const std::size_t end = start == std::string::npos ? start : answer.body.find(kSystemEnd, start);
    if (!NameValue(answer.body, from, to) || end == std::string::npos) {
        NK_LOG(kWhere, "{2} No named System element from %s (%d)", host.c_str(), answer.status);
        return false;
    }
    // When the recorder already has the name, nothing is sent and the step succeeds.
    if (decode_system_name(answer.body.substr(from, to - from)) == name)
        return true;
    // The element runs through the end of "</System>": with start 100 and the closing tag at 200,
    // it is the 109 characters up to index 208.
    const std::string system = answer.body.substr(start, end + sizeof kSystemEnd - 1 - start);
    return accepted(kWhere, "System configuration", set_configure(host, port, user, password, name, system), host);
}

ICatchDvrHttpCtrl::Answer ICatchDvrHttpCtrl::set_configure(const std::string& host, std::int32_t port,
                                                           const std::string& user, const std::string& password,
                                                           const std::u16string& name, const std::string& systemElement)
{
    const char* const kWhere = "ICatchDvrHttpCtrl::set_configure";
    std::string system = systemElement;
    std::size_t from = 0, to = 0;
    // Only the Name value is replaced; the rest of the element goes back as the recorder sent it.
    // Without a Name value, the element is sent unchanged.
    if (NameValue(system, from, to))
        system.replace(from, to - from, encode_system_name(name));
    return upload(kWhere, kSetConfigurationFile, setconfiguration_document(system), host, port, user, password,
                  nk::HttpRequestKind::Command);
}

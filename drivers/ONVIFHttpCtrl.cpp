/*
 * Asks a device over SOAP for three things: its information, its network protocols and its network
 * interfaces. From the answers it builds a DeviceInfo 1.5 record. Each request is wrapped by
 * Envelope and posted without credentials through send_request. send_request treats no exchange,
 * 401, 403 and a SOAP fault in the Body as "not answered", and otherwise returns the reply. Login
 * sends all three requests in turn, whatever the earlier ones gave, and takes the firmware
 * version, HTTP port and DHCP flag from the replies. It reports the record if any request counted,
 * and "" otherwise.
 */
#include "drivers/ONVIFHttpCtrl.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"

namespace {

// This header goes with every request in this file.
const char kContentType[] = "Content-Type: application/soap+xml; charset=utf-8";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const char kEnvelopeOpen[] =
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">";

// The declaration and an envelope around `request`; `tabs` gives the run of
// TAB characters before the envelope's opening tag, the body's opening tag,
// the request, the body's closing tag and the envelope's closing tag.
std::string Envelope(const std::string& request, const int (&tabs)[5])
{
    // n is never negative in the callers' tab arrays; it only turns a count into that many TAB
    // characters.
    auto run = [](int n) { return std::string(static_cast<std::size_t>(n), '\t'); };
    return std::string(kDeclaration) + run(tabs[0]) + kEnvelopeOpen + run(tabs[1]) + "<soap:Body>" + run(tabs[2]) +
           request + run(tabs[3]) + "</soap:Body>" + run(tabs[4]) + "</soap:Envelope>";
}

// An answer that counts: an exchange took place and it was not a refusal.
bool Counts(int status) { return status >= 0 && status != 401 && status != 403; }

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A start tag opening at `lt`: its local name (after any prefix) and the
// position just past the tag. False for an end tag, a declaration, a
// comment or a tag that does not close.
bool StartTag(const std::string& text, std::size_t lt, std::string& local, std::size_t& past)
{
    // The name starts just after '<', so "<?", "<!" and "</" are rejected here.
    const std::size_t at = lt + 1;
    if (at >= text.size() || text[at] == '/' || text[at] == '?' || text[at] == '!')
        return false;
    const std::size_t end = text.find_first_of(" \t\r\n/>", at);
    const std::size_t close = text.find('>', at);
    if (end == std::string::npos || close == std::string::npos)
        return false;
    // The name ends at the first blank, '/' or '>'. Only the part after the last ':' is kept, so
    // "soap:Body" and "env:Body" both give "Body".
    const std::string name = text.substr(at, end - at);
    const std::size_t colon = name.rfind(':');
    local = colon == std::string::npos ? name : name.substr(colon + 1);
    // past points just after the first '>' that follows the name, so for "<x/>" it lies after the
    // whole empty tag.
    past = close + 1;
    return true;
}

std::string Upper(std::string text)
{
    // Each char is passed as unsigned char, because std::toupper requires a value in the unsigned
    // char range.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

ONVIFHttpCtrl::ONVIFHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time))
{
}

std::string ONVIFHttpCtrl::device_information_body()
{
    // Each body uses its own TAB layout around the same envelope; this one has none.
    return Envelope("<tds:GetDeviceInformation />", {0, 0, 0, 0, 0});
}

std::string ONVIFHttpCtrl::network_protocols_body() { return Envelope("<tds:GetNetworkProtocols />", {3, 4, 5, 4, 3}); }

std::string ONVIFHttpCtrl::network_interfaces_body()
{
    return Envelope("<tds:GetNetworkInterfaces />", {2, 3, 4, 3, 2});
}

// Walks the NetworkProtocols blocks in order. The first block named HTTP gives its Port. If that
// Port is empty, the search stops and falls back to the first tt:Port anywhere in the reply. For
// example, with RTSP 554 and then HTTP 8080 the result is "8080"; with no HTTP block it is "554".
std::string ONVIFHttpCtrl::http_port(const std::string& reply)
{
    const std::string open = "<tds:NetworkProtocols>";
    const std::string close = "</tds:NetworkProtocols>";
    std::size_t at = 0;
    while ((at = reply.find(open, at)) != std::string::npos) {
        const std::size_t from = at + open.size();
        const std::size_t end = reply.find(close, from);
        // A block with no closing tag runs to the end of the reply, and the loop ends after it.
        const std::string block = reply.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (ExtractBetween(block, "<tt:Name>", "</tt:Name>") == "HTTP") {
            const std::string port = ExtractBetween(block, "<tt:Port>", "</tt:Port>");
            if (!port.empty())
                return port;
            break;
        }
        if (end == std::string::npos)
            break;
        at = end + close.size();
    }
    return ExtractBetween(reply, "<tt:Port>", "</tt:Port>");
}

// Returns true only when the first element inside Body, blanks apart, is a Fault. The code may
// then still be empty.
bool ONVIFHttpCtrl::soap_fault(const std::string& reply, std::string& code)
{
    // The element that follows the Body's start tag, white space apart.
    std::size_t lt = reply.find('<');
    std::string local;
    std::size_t past = 0;
    // This finds the first start tag whose local name is Body, with any prefix.
    for (; lt != std::string::npos; lt = reply.find('<', lt + 1)) {
        if (StartTag(reply, lt, local, past) && local == "Body")
            break;
    }
    if (lt == std::string::npos)
        return false;
    std::size_t next = past;
    while (next < reply.size() && Blank(reply[next]))
        ++next;
    // A Fault that is not the Body's first element does not count as a fault.
    if (next >= reply.size() || reply[next] != '<' || !StartTag(reply, next, local, past) || local != "Fault")
        return false;
    // The code's values (SOAP 1.2: Code/Value, Subcode/Value; SOAP 1.1:
    // faultcode), up to the reason.
    code.clear();
    // Collects code texts in document order and stops at the reason or detail, so their inner
    // Value elements are not taken.
    for (lt = reply.find('<', past); lt != std::string::npos; lt = reply.find('<', lt + 1)) {
        if (!StartTag(reply, lt, local, past))
            continue;
        if (local == "Reason" || local == "faultstring" || local == "Detail" || local == "detail")
            break;
        if (local != "Value" && local != "faultcode")
            continue;
        const std::size_t end = reply.find('<', past);
        // The text runs up to the next '<', so for "<env:Value> env:Sender </env:Value>" it is "
        // env:Sender ", and trimming gives "env:Sender".
        std::string value = reply.substr(past, end == std::string::npos ? std::string::npos : end - past);
        value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), Blank));
        value.erase(std::find_if_not(value.rbegin(), value.rend(), Blank).base(), value.end());
        if (!code.empty())
            code += " ";
        // Values are joined with single spaces, for example "env:Sender ter:InvalidArgVal". Each
        // value is cut to kFaultCodeBytes, and collection stops once the joined text reaches twice
        // that length.
        code += value.substr(0, kFaultCodeBytes);
        if (code.size() >= 2 * kFaultCodeBytes)
            break;
    }
    return true;
}

std::string ONVIFHttpCtrl::send_request(const char* where, const std::string& host, std::uint16_t port,
                                        const std::string& body, bool& answered)
{
    const std::string url = "http://" + host + ":" + std::to_string(port) + kServicePath;
    std::string headers, reply;
    // User and password are empty, so no credentials are sent. The Read kind marks these requests
    // as queries.
    const int status = helper()->post(url, port, "", "", body, headers, reply, 0, {kContentType},
                                      nk::HttpRequestKind::Read);
    answered = Counts(status);
    if (!answered) {
        // The pointer is moved past the "ONVIFHttpCtrl::" prefix, and sizeof counts the
        // terminator, hence the -1. The log therefore shows only the method name, which is why
        // every caller passes a name carrying that prefix.
        NK_LOG(where, "{2}%s Error (%d)", where + sizeof "ONVIFHttpCtrl::" - 1, status);
        return "";
    }
    std::string code;
    // A reply counted by status can still be a SOAP fault. A fault also clears answered, so it
    // weighs like a silent device in Login.
    if (soap_fault(reply, code)) {
        NK_LOG(where, "{2}%s Error (%d): SOAP fault %s", where + sizeof "ONVIFHttpCtrl::" - 1, status, code.c_str());
        answered = false;
        return "";
    }
    return reply;
}

std::string ONVIFHttpCtrl::get_device_information(const std::string& host, std::uint16_t port, bool& answered)
{
    return send_request("ONVIFHttpCtrl::get_device_information", host, port, device_information_body(), answered);
}

std::string ONVIFHttpCtrl::get_network_protocols(const std::string& host, std::uint16_t port, bool& answered)
{
    return send_request("ONVIFHttpCtrl::get_network_protocols", host, port, network_protocols_body(), answered);
}

std::string ONVIFHttpCtrl::get_network_interfaces(const std::string& host, std::uint16_t port, bool& answered)
{
    return send_request("ONVIFHttpCtrl::get_network_interfaces", host, port, network_interfaces_body(), answered);
}

// The password is never sent: every request goes out without credentials.
void ONVIFHttpCtrl::Login(std::string key, std::string address, std::string user, std::string /*password*/,
                          HttpCtrlCallback callback)
{
    const char* const kWhere = "ONVIFHttpCtrl::Login";
    NK_LOG(kWhere, "key %s, %s, user %s", nk::LoggableKey(key).c_str(), address.c_str(), user.c_str());
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "{2} %s is no device address, nothing sent", address.c_str());
        // An address that cannot be split is reported as kResultEmpty, with no request sent.
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    const std::uint16_t to = nk::HttpPort(port);

    bool infoAnswered = false, protocolsAnswered = false, interfacesAnswered = false;
    // An unanswered request yields "", so the extraction from it is "" as well and that field is
    // left as in the template.
    const std::string firmware = nk::DiscoveredText(ExtractBetween(get_device_information(host, to, infoAnswered),
                                                                   "<tds:FirmwareVersion>", "</tds:FirmwareVersion>"));
    const std::string httpPort = nk::DiscoveredText(http_port(get_network_protocols(host, to, protocolsAnswered)));
    // The DHCP text is uppercased, so "true", "True" and "TRUE" all match below.
    const std::string dhcp = Upper(
        ExtractBetween(get_network_interfaces(host, to, interfacesAnswered), "<tt:DHCP>", "</tt:DHCP>"));

    std::string result;
    // One counted request is enough for a record. When all three extractions are empty, the record
    // is the bare template.
    if (infoAnswered || protocolsAnswered || interfacesAnswered) {
        // TRUE gives IpTypeName[0] and FALSE gives IpTypeName[1]; any other text leaves IpType as
        // the template has it.
        const char* ipType = dhcp == "TRUE" ? IpTypeName[0] : dhcp == "FALSE" ? IpTypeName[1] : nullptr;
        XmlElement record;
        record.Parse(MakeDeviceInfoTemplate("1.5"));
        if (!firmware.empty())
            record.SetText("FwVer", firmware);
        if (ipType)
            record.SetText("IpType", ipType);
        if (!httpPort.empty())
            record.SetText("HttpPort", httpPort);
        result = record.ToString();
    } else {
        NK_LOG(kWhere, "{2} %s: no request was answered", address.c_str());
    }
    // When no request counted, result stays "", so the report is (key, "").
    nk::Report(key, result, callback);
}

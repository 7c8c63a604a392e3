/*
 * Drives TKR61VV cameras through a JSON command protocol: each request is a message with a head
 * and a body, percent-encoded into the query of a GET to "/cmd?CWPCmd=" on the camera's web port,
 * mostly with basic authentication. Each operation first splits the address and reads a two-digit
 * request token from the secret settings; without both, it sends nothing. A reply counts as
 * refused on a failing HTTP status or on a head code other than zero, and a login also fails when
 * its token text holds "error". SetIP sends its changes one by one through send_change, and a
 * shared nk::Whereabouts tells each later request where the camera is by then. GetSystemInfo
 * copies the camera's DNS and gateway into the XML record it was given.
 */
#include "drivers/TKR61VVHttpCtrl.h"

#include <curl/curl.h>

#include <algorithm>

#include "access/HttpHelper.h"
#include "access/UrlEncode.h"
#include "core/DebugLog.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"
#include "drivers/cwjson/CwJsonMessage.h"
#include "drivers/cwjson/JsonDocument.h"
#include "drivers/cwjson/JsonText.h"

using nk::ReportMissingSecret;
using nk::SecretFileKey;
using nk::SecretLookup;
using nk::SecretName;
using nk::SecretVariable;

namespace {

// CommandUrl puts the encoded JSON message directly after the '=' of this query parameter.
const char kCommandPath[] = "/cmd?CWPCmd=";
// What opens the token of a login reply: {"body":{"token":"
const char kTokenMarker[] = "{\"body\":{\"token\":\"";
// When a login reply lacks kTokenMarker, login_refused reads the reply from this offset on; a
// 20-byte reply leaves its last 3 bytes.
const std::size_t kTokenSkip = 17;

// A query or the login was answered: any status but a refusal.
bool Answered(int status) { return status >= 0 && !nk::HttpRefused(status); }

// Removes every '\n' and '\t' but keeps spaces and '\r'; it works on its own copy of the text.
std::string WithoutLineFeedsAndTabs(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }), text.end());
    return text;
}

// "http://" + target + the command path + the message, the message with
// line feeds and tabs removed and percent-encoded for a query.
std::string CommandUrl(const std::string& target, const std::string& message)
{
    // The scheme, target and path are cleaned but not encoded, so they reach the request as
    // written; only the message is encoded, and it is cleaned first.
    return WithoutLineFeedsAndTabs("http://" + target + kCommandPath) +
           nk::EncodeQueryValue(WithoutLineFeedsAndTabs(message));
}

// A fixed request: head (version, token, type, action, an empty message_id),
// then the body's members as given, without white space.
std::string FixedRequest(const std::string& token, const char* action, const std::string& bodyMembers)
{
    // The token and action are inserted as given; `bodyMembers` must already be JSON members, with
    // any string value built by StringMember.
    return "{\"head\":{\"version\":\"1.0\",\"token\":\"" + token + "\",\"type\":\"request\",\"action\":\"" + action +
           "\",\"message_id\":\"\"},\"body\":{" + bodyMembers + "}}";
}

// Gives "key":"value" with only the value escaped, so the key must be a literal: ("DeviceName",
// "Cam1") gives "DeviceName":"Cam1".
std::string StringMember(const char* key, const std::string& value)
{
    return std::string("\"") + key + "\":\"" + nk::EscapeJsonString(value) + "\"";
}

// The request token from the settings: two ASCII digits. False otherwise:
// a log line with the reason (never the value) and the refusal reported as
// one for a missing secret.
bool RequestToken(const char* where, const std::string& address, std::string& token)
{
    const SecretLookup secret = ReadSecret(SecretName::Tkr61vvToken);
    // A missing secret is logged with the lookup's reason and reported, so the caller only has to
    // fail its operation.
    if (!secret.found) {
        NK_LOG(where, "{2} %s: no request token: %s", address.c_str(), secret.reason.c_str());
        ReportMissingSecret(SecretName::Tkr61vvToken, secret.reason);
        return false;
    }
    const std::string& v = secret.value;
    // Exactly two bytes, each '0' to '9': "07" passes, while "7", "123" and "a1" fail.
    if (v.size() != 2 || v[0] < '0' || v[0] > '9' || v[1] < '0' || v[1] > '9') {
        // The reason names the setting by its file key and variable, never its value, so neither
        // the log nor the report carries the token.
        const std::string reason = std::string(SecretFileKey(SecretName::Tkr61vvToken)) + " (" +
                                   SecretVariable(SecretName::Tkr61vvToken) + ") is not two digits";
        NK_LOG(where, "{2} %s: no request token: %s", address.c_str(), reason.c_str());
        ReportMissingSecret(SecretName::Tkr61vvToken, reason);
        return false;
    }
    // `token` is written only on success.
    token = v;
    return true;
}

// True when `text` is an integer of value 0: an optional '-' and zeros.
bool ZeroText(const std::string& text)
{
    // "0", "000" and "-0" are zero; "01" and "0.0" are not.
    const std::size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
    // The size check rejects "" and a lone "-".
    return text.size() > from && text.find_first_not_of('0', from) == std::string::npos;
}

// The camera said no: its reply's head carries a code other than 0. Logs
// the code and the head's reason under `where`. A reply without a head, or
// with a head without a code, says nothing here.
bool RefusedByCode(const char* where, const std::string& reply)
{
    std::string code;
    // A reply that does not parse, has no head, or has no code is not a refusal, so a non-JSON
    // body still passes this check.
    if (!TKR61VVHttpCtrl::head_code(reply, code) || ZeroText(code))
        return false;
    nk::CwJsonHead head;
    // The head is read a second time only for the log's reason; the refusal stands even when no
    // reason is found.
    nk::ParseCwJsonReplyHead(reply, &head);
    NK_LOG(where, "{2} Refused by the camera: code %s, reason \"%s\"", code.c_str(), head.reason.c_str());
    return true;
}

// A port text of 1 to 5 ASCII digits with a value from 1 to 65535.
bool ReadPort(const std::string& text, std::int32_t& port)
{
    // The length check runs before stoi, so the value stays at most 99999 and stoi cannot go out
    // of range: "00080" reads as 80, while "0" and "70000" fail below.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const std::int32_t value = std::stoi(text);
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

}  // namespace

// Only passes the timeout and time source to the base class; the driver keeps no state of its own.
TKR61VVHttpCtrl::TKR61VVHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time))
{
}

// ---- reply readers ----------------------------------------------------------

std::string TKR61VVHttpCtrl::extract_number(const std::string& reply, const std::string& key)
{
    std::string text = reply;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    if (key.empty())
        return "";
    // The member: the key followed (after blanks) by its colon.
    std::size_t at = 0;
    std::size_t value = std::string::npos;
    // The first match followed, after blanks, by a colon wins, also when the match ends a longer
    // key; other matches are passed over one character at a time.
    while ((at = text.find(key, at)) != std::string::npos) {
        std::size_t j = at + key.size();
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n'))
            ++j;
        if (j < text.size() && text[j] == ':') {
            value = j + 1;
            break;
        }
        at += 1;
    }
    if (value == std::string::npos)
        return "";
    // The value ends at the next ',' or '}', or at the end of the text.
    const std::size_t end = std::min(text.find_first_of(",}", value), text.size());
    const char* const kNumberChars = "0123456789.";
    const std::size_t start = text.find_first_of(kNumberChars, value);
    if (start == std::string::npos || start >= end)
        return "";
    const std::size_t stop = std::min(text.find_first_not_of(kNumberChars, start), end);
    return text.substr(start, stop - start);
}

// A JSON reply yields body.DeviceName unescaped, but only when that member is a string.
std::string TKR61VVHttpCtrl::parse_device_name(const std::string& reply)
{
    nk::JsonDocument doc;
    if (doc.Parse(reply)) {
        if (const nk::JsonNode* body = doc.Find("body")) {
            const nk::JsonNode* name = body->FindChild("DeviceName");
            if (name != nullptr && name->kind == nk::kJsonStringMember)
                return nk::UnescapeJsonString(name->value);
        }
    }
    // Not a reply the document reads: the text after "DeviceName:" up to the
    // next ",", double quotes removed.
    std::string text = reply;
    // With quotes removed, DeviceName:"Cam1",x gives "Cam1"; a name with no comma after it gives
    // "", and blanks after the colon stay in the name.
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    const std::string marker = "DeviceName:";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + marker.size();
    const std::size_t comma = text.find(',', from);
    if (comma == std::string::npos)
        return "";
    return text.substr(from, comma - from);
}

bool TKR61VVHttpCtrl::head_code(const std::string& reply, std::string& code)
{
    nk::JsonDocument doc;
    if (!doc.Parse(reply))
        return false;
    const nk::JsonNode* head = doc.Find("head");
    // The head must be an object member; a head given as a string or a number gives false.
    if (head == nullptr || head->kind != nk::kJsonObjectMember)
        return false;
    // As the head readers do: a member given twice counts with its last value.
    const nk::JsonNode* member = nullptr;
    for (const nk::JsonNode* m = head->FirstChild(); m != nullptr; m = m->Next())
        if (m->key == "code")
            member = m;
    if (member == nullptr)
        return false;
    // Uses the member's value text, or its literal text when the value is empty.
    const std::string& text = member->value.empty() ? member->literal : member->value;
    // The code text is cut to kCwJsonTextCapacity with CutUtf8 before it is returned.
    code = nk::CutUtf8(text, nk::kCwJsonTextCapacity);
    return true;
}

bool TKR61VVHttpCtrl::login_refused(const std::string& reply)
{
    std::string token;
    const std::size_t at = reply.find(kTokenMarker);
    if (at != std::string::npos) {
        // The sizeof count minus 1 leaves out the terminating zero, so `from` is the first byte
        // after the marker's last quote.
        const std::size_t from = at + sizeof kTokenMarker - 1;
        // The search starts at the marker, which holds no `"}`; with no closing `"}`, the token is
        // the rest of the reply.
        const std::size_t end = reply.find("\"}", at);
        token = end == std::string::npos || end < from ? reply.substr(from) : reply.substr(from, end - from);
    } else if (reply.size() > kTokenSkip) {
        // A reply of 17 bytes or fewer without the marker leaves the token empty, which counts as
        // not refused.
        token = reply.substr(kTokenSkip);
    }
    // The match is case-sensitive: "Error" does not count.
    return token.find("error") != std::string::npos;
}

// ---- operations -------------------------------------------------------------

void TKR61VVHttpCtrl::Reboot(std::string key, std::string address, std::string user, std::string password,
                             HttpCtrlCallback callback)
{
    const char* const kWhere = "TKR61VVHttpCtrl::Reboot";
    std::string host;
    // Stays 80 unless split_address sets another port.
    std::int32_t port = 80;
    const bool split = split_address(address, host, port);
    // Logs even when the split failed, with whatever host and port it left.
    NK_LOG(kWhere, "%s port %d, user %s", host.c_str(), port, user.c_str());
    std::string token;
    // Without an address or a token, Reboot reports "" and sends nothing.
    if (!split || !RequestToken(kWhere, address, token)) {
        NK_LOG(kWhere, "{2} Reboot Error");
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    const std::string url = CommandUrl(host + ":" + std::to_string(port),
                                       FixedRequest(token, "CW_JSON_ManageData", "\"DataCmd\":5"));
    std::string headers, body;
    // Sent as a Command: this answer decides the operation's result.
    const int status = helper()->get(url, nk::HttpPort(port), user, password, headers, body, CURLAUTH_BASIC,
                                     nk::HttpRequestKind::Command);
    // Needs a successful status and no nonzero head code; a body without a code counts as success.
    if (!nk::HttpSuccess(status) || RefusedByCode(kWhere, body)) {
        NK_LOG(kWhere, "{2} Reboot Error (%d)", status);
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    nk::Report(key, nk::kResultSuccess, callback);
}

void TKR61VVHttpCtrl::Login(std::string key, std::string address, std::string user, std::string password,
                            HttpCtrlCallback callback)
{
    const char* const kWhere = "TKR61VVHttpCtrl::Login";
    // The key is logged only through LoggableKey.
    NK_LOG(kWhere, "key %s, %s, user %s", nk::LoggableKey(key).c_str(), address.c_str(), user.c_str());
    std::string host;
    std::int32_t port = 80;
    std::string token;
    if (!split_address(address, host, port) || !RequestToken(kWhere, address, token)) {
        NK_LOG(kWhere, "{2} Check Login Error");
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    // The same user and password go into the auth message and also into basic authentication.
    const std::string url = CommandUrl(host + ":" + std::to_string(port), nk::BuildCwJsonAuth(user, password));
    std::string headers, body;
    const int status = helper()->get(url, nk::HttpPort(port), user, password, headers, body, CURLAUTH_BASIC);
    // Any status that is neither negative nor refused counts as answered, so a 500 still reaches
    // the body checks.
    if (!Answered(status)) {
        NK_LOG(kWhere, "{2} Check Login Error (%d)", status);
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    if (login_refused(body) || RefusedByCode(kWhere, body)) {
        NK_LOG(kWhere, "{2} Login Password Error");
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    // Reports the device name, which is "" when the second query fails or names none.
    nk::Report(key, getdevicename(address, nk::HttpPort(port), user, password, token), callback);
}

std::string TKR61VVHttpCtrl::getdevicename(const std::string& address, std::uint16_t port, const std::string& user,
                                           const std::string& password, const std::string& token)
{
    const char* const kWhere = "TKR61VVHttpCtrl::getdevicename";
    // Uses the address text as given for the URL; the split port goes only to the helper.
    const std::string url = CommandUrl(address,
                                       FixedRequest(token, "CW_JSON_GetDeviceInfo",
                                                    "\"DeviceName\":1,\"HardwareVersion\":1,\"UbootVersion\":1,"
                                                    "\"LinuxVersion\":1,\"SoftWareVersion\":1,\"DeviceID\":1,"
                                                    "\"PtzVersion\":1,\"MacAddress\":1"));
    std::string headers, body;
    const int status = helper()->get(url, port, user, password, headers, body, CURLAUTH_BASIC);
    if (!Answered(status) || RefusedByCode(kWhere, body)) {
        NK_LOG(kWhere, "{2} Check Login Error (%d)", status);
        return "";
    }
    // The parsed name goes through DiscoveredText before it is returned or checked for emptiness.
    const std::string name = nk::DiscoveredText(parse_device_name(body));
    if (name.empty())
        NK_LOG(kWhere, "{2} No device name in the reply");
    return name;
}

void TKR61VVHttpCtrl::SetIP(std::string key, std::string address, std::string user, std::string password,
                            HttpCtrlCallback callback)
{
    const char* const kWhere = "TKR61VVHttpCtrl::SetIP";
    std::string ipType, name, httpPort, mac;
    XmlElement record;
    // An unreadable record leaves every field empty: HttpPort "" then differs from the port and
    // fails ReadPort, so nothing is sent.
    if (record.Parse(key) == 0) {
        record.GetText("IpType", ipType);
        record.GetText("DeviceName", name);
        record.GetText("HttpPort", httpPort);
        record.GetText("MacAddr", mac);
    }
    NK_LOG(kWhere, "%s at %s, user %s", mac.c_str(), address.c_str(), user.c_str());
    std::string host;
    std::int32_t port = 80;
    std::string token;
    if (!split_address(address, host, port) || !RequestToken(kWhere, address, token)) {
        NK_LOG(kWhere, "{2} %s: nothing sent", mac.c_str());
        // The result goes under the record's MacAddr, which is "" when the record did not parse.
        nk::Report(mac, nk::kResultEmpty, callback);
        return;
    }
    // A port to change to must be a port number; otherwise nothing is sent.
    const bool portChanges = httpPort != std::to_string(port);
    std::int32_t newPort = 0;
    if (portChanges && !ReadPort(httpPort, newPort)) {
        NK_LOG(kWhere, "{2} %s: HttpPort \"%s\" is no port number, nothing sent", mac.c_str(), httpPort.c_str());
        nk::Report(mac, nk::kResultEmpty, callback);
        return;
    }
    // The changes that move the camera go last, the port before the address,
    // each to where the camera is by then.
    nk::Whereabouts at;
    // Both places start at the given address; send_change moves `now` only through these steps.
    at.now = at.before = nk::Place{host, port};
    // A failed name change does not stop the later steps; only `ok` records it.
    bool ok = change_devicename(name, at, user, password, token);
    if (portChanges) {
        // Only a port the camera took moves `at`, keeping its host.
        if (change_port(newPort, at, user, password, token))
            at.move_to(at.now.host, newPort);
        else
            ok = false;
    }
    // Only exactly "DHCP" selects DHCP; anything else sends the static form. The call comes before
    // `&& ok`, so it runs even after an earlier failure.
    if (ipType == "DHCP")
        ok = change_dhcp(key, at, user, password, token) && ok;
    else
        ok = change_ip(key, at, user, password, token) && ok;
    nk::Report(mac, ok ? nk::kResultSuccess : nk::kResultEmpty, callback);
}

bool TKR61VVHttpCtrl::send_change(const char* where, const std::string& message, nk::Whereabouts& at,
                                  const std::string& user, const std::string& password)
{
    std::string headers, body;
    const int status = nk::SendWhereTheCameraIs(where, at, [&](const nk::Place& to) {
        // Each attempt starts with empty buffers, so the body judged is the one from the last
        // attempt.
        headers.clear();
        body.clear();
        return helper()->get(CommandUrl(to.target(), message), nk::HttpPort(to.port), user, password, headers, body,
                             CURLAUTH_BASIC, nk::HttpRequestKind::Command);
    });
    // Success needs a successful status and no nonzero head code in that last body.
    if (nk::HttpSuccess(status) && !RefusedByCode(where, body))
        return true;
    NK_LOG(where, "{2} Check Login Error (%d)", status);
    return false;
}

bool TKR61VVHttpCtrl::change_devicename(const std::string& name, nk::Whereabouts& at, const std::string& user,
                                        const std::string& password, const std::string& token)
{
    return send_change("TKR61VVHttpCtrl::change_devicename",
                       FixedRequest(token, "CW_JSON_SetDeviceInfo", StringMember("DeviceName", name)), at, user,
                       password);
}

namespace {

// The address members of a network change, from the record.
std::string NetworkMembers(const char* ipType, const std::string& record)
{
    // Fields missing from the record, or from a record that does not parse, are sent as empty
    // strings.
    std::string addr, mask, gateway, dns;
    XmlElement root;
    if (root.Parse(record) == 0) {
        root.GetText("Ipv4/Addr", addr);
        root.GetText("Ipv4/Mask", mask);
        root.GetText("Ipv4/Gateway", gateway);
        root.GetText("Ipv4/DNS1", dns);
    }
    // The IPType number goes in unquoted; change_ip passes "0" and change_dhcp passes "1", and
    // both send the record's address fields.
    return std::string("\"IPType\":") + ipType + "," + StringMember("IPv4Address", addr) + "," +
           StringMember("IPv4Mask", mask) + "," + StringMember("IPv4Gateway", gateway) + "," +
           StringMember("IPv4DNS", dns);
}

}  // namespace

bool TKR61VVHttpCtrl::change_ip(const std::string& record, nk::Whereabouts& at, const std::string& user,
                                const std::string& password, const std::string& token)
{
    return send_change("TKR61VVHttpCtrl::change_ip",
                       FixedRequest(token, "CW_JSON_SetNetwork", NetworkMembers("0", record)), at, user, password);
}

bool TKR61VVHttpCtrl::change_dhcp(const std::string& record, nk::Whereabouts& at, const std::string& user,
                                  const std::string& password, const std::string& token)
{
    return send_change("TKR61VVHttpCtrl::change_dhcp",
                       FixedRequest(token, "CW_JSON_SetNetwork", NetworkMembers("1", record)), at, user, password);
}

bool TKR61VVHttpCtrl::change_port(std::int32_t newPort, nk::Whereabouts& at, const std::string& user,
                                  const std::string& password, const std::string& token)
{
    // kRtspPort is sent as RtspPort in the same message as the new web port.
    const std::string members = "\"HttpPort\":" + std::to_string(newPort) +
                                ",\"RtspPort\":" + std::to_string(kRtspPort);
    return send_change("TKR61VVHttpCtrl::change_port", FixedRequest(token, "CW_JSON_SetNetworkProtocol", members), at,
                       user, password);
}

std::string TKR61VVHttpCtrl::GetSystemInfo(std::string info, std::string address)
{
    const char* const kWhere = "TKR61VVHttpCtrl::GetSystemInfo";
    std::string host;
    std::int32_t port = 80;
    std::string token;
    // On any failure GetSystemInfo returns `info` unchanged.
    if (!split_address(address, host, port) || !RequestToken(kWhere, address, token)) {
        NK_LOG(kWhere, "{2} Get Network Error at %s", address.c_str());
        return info;
    }
    const std::string url = CommandUrl(
        address, FixedRequest(token, "CW_JSON_GetNetwork",
                              "\"IPType\":1,\"IPv4Address\":1,\"IPv4Mask\":1,\"IPv4Gateway\":1,\"IPv4DNS\":1,"
                              "\"MacAddress\":1"));
    std::string headers, body;
    // This query goes without credentials and with no auth scheme (0).
    const int status = helper()->get(url, nk::HttpPort(port), "", "", headers, body, 0);
    if (!Answered(status) || RefusedByCode(kWhere, body)) {
        NK_LOG(kWhere, "{2} Get Network Error at %s (%d)", address.c_str(), status);
        return info;
    }
    // The DNS is read before the gateway; if either is missing, the record stays as it came.
    const std::string dns = nk::DiscoveredText(extract_number(body, "IPv4DNS"));
    if (dns.empty()) {
        NK_LOG(kWhere, "{2} Parse DNS Error");
        return info;
    }
    const std::string gateway = nk::DiscoveredText(extract_number(body, "IPv4Gateway"));
    if (gateway.empty()) {
        NK_LOG(kWhere, "{2} Parse Gateway Error");
        return info;
    }
    XmlElement record;
    // If the record does not parse or either field cannot be set, the original `info` text is
    // returned, so a partly edited record is never returned.
    if (record.Parse(info) != 0 || record.SetText("Ipv4/DNS1", dns) != 0 ||
        record.SetText("Ipv4/Gateway", gateway) != 0)
        return info;
    return record.ToString();
}

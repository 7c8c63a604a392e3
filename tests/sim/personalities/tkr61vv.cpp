// tkr61vv: a TKR61VV camera: its discovery (port 5050) and its HTTP commands.
//
// Discovery: it answers only the exact 52-byte probe (magic D3 ED CB B3, byte
// 12 = 2, a dotted address text or zeros at 13, zeros elsewhere) with a
// description of `size` bytes (default 384, at least 380; little-endian
// integers):
//   0 D4 ED CB B3 | 12 mode | 39 address | 69 MAC | 76 mask | 106 model |
//   170 HTTP port | 206 firmware | 364 gateway
// sent in the reply mode to the sender's port, or with option reply=probe by
// unicast to the address the probe names (nothing when it names none).
//
// Commands: GET /cmd?CWPCmd=<message>, the message a JSON object (head,
// body) percent-decoded from the query; Basic authentication by the device
// account, except for CW_JSON_GetNetwork, which is served without. Every
// request but CW_JSON_Auth must carry the option "token" (default "42") in
// its head; a wrong one is answered with code -1, reason "token error", and
// changes nothing.
//   CW_JSON_Auth           UserName and UserPassword against the account:
//                          body token "5a5a" when they match (and option
//                          "refuse" is not set); otherwise the
//                          refusal of option "refusal": "token" (default, body
//                          token "error") or "reason" (empty token, head
//                          reason "password error")
//   CW_JSON_GetDeviceInfo  the name among the other members
//   CW_JSON_SetDeviceInfo  DeviceName becomes the name
//   CW_JSON_GetNetwork     IPType, IPv4Address, IPv4Mask, IPv4Gateway,
//                          IPv4DNS (quoted texts), MacAddress
//   CW_JSON_SetNetwork     IPType and the four addresses become the network
//   CW_JSON_SetNetworkProtocol  HttpPort and RtspPort are recorded
//   CW_JSON_ManageData     DataCmd 5: a reboot
// Replies put "head" first, or "body" first with option order=body-first. A
// query or message that cannot be read is answered 400. Requests that change
// something are written to "<log>.tkr61vv", one line each: "login ok USER",
// "login refused USER", "name NAME", "network static|dhcp ADDR MASK GW DNS",
// "port HTTP RTSP", "reboot", "token error ACTION", "bad request".
//
// Options: mode, model, firmware, port, mask, gateway (discovery; mask and
// gateway also answer CW_JSON_GetNetwork, with "address" and "dns"), name
// (default "Cam 1"), name_at ("first", "last" or, default, the middle of the
// members), network ("normal", "empty-dns": IPv4DNS "", "no-digits": the
// addresses "N/A"), token, refuse, refusal, order, code_ACTION (the code the
// head of every answer to ACTION carries, as JSON ("\"-1\"" a text), with
// reason "refused"; the request
// changes nothing and is logged as "code N ACTION"), moves ("1": a new
// HttpPort, or a static IPv4Address other than the address the request came
// to, applies at once: the answer is the last one there, then the camera
// serves HTTP only at the new port or address, control "move"; where it
// cannot go it stops answering, the fault "refused"). An option wins over what a
// request set, which wins over the default (the device's address, mask
// 255.255.255.0, gateway and DNS 0.0.0.0). Faults: size N (379 cuts the
// reply short), magic=wrong (the probe's own magic), unterminated (every
// text padded with '~' to the end of its field). The fault switches of the
// runtime (refused, stall, 401, delay, ...) and scripted replies (404, 500)
// apply to the commands as to any request; CW_JSON_Auth is the login of the
// switch "slow-login".
#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

const char kCommandPath[] = "/cmd";
const char kCommandParameter[] = "CWPCmd=";

// A query value as a web server reads it: "+" a blank, "%XX" the byte XX.
// False for a "%" without two hexadecimal digits.
bool DecodeQueryValue(std::string text, std::string* out)
{
    std::replace(text.begin(), text.end(), '+', ' ');
    return nksim::Unescape(text, out);
}

// The message of a command request: the CWPCmd parameter of the query (the
// query split at "&"), decoded and parsed. Nothing for another target or a
// message that is no JSON object.
std::optional<Json> Message(const nksim::HttpRequest& r)
{
    const size_t q = r.target.find('?');
    if (r.method != "GET" || r.target.substr(0, q) != kCommandPath || q == std::string::npos)
        return std::nullopt;
    const std::string query = r.target.substr(q + 1);
    for (size_t at = 0; at <= query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string parameter = query.substr(at, end - at);
        if (parameter.compare(0, sizeof kCommandParameter - 1, kCommandParameter) == 0) {
            std::string text;
            if (!DecodeQueryValue(parameter.substr(sizeof kCommandParameter - 1), &text))
                return std::nullopt;
            Json message = Json::parse(text, nullptr, false);
            if (message.is_discarded() || !message.is_object())
                return std::nullopt;
            return message;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// A member's text: a string as it is, a number as its decimal text, "" for
// anything else or a missing member.
std::string Text(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return "";
    const Json& v = object.at(key);
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_integer())
        return std::to_string(v.get<long long>());
    return "";
}

std::string Action(const Json& message) { return Text(message.value("head", Json::object()), "action"); }

bool IsProbe(const std::string& b)
{
    if (b.size() != 52 || b.compare(0, 4, "\xD3\xED\xCB\xB3") != 0 || b[12] != 2)
        return false;
    for (size_t i = 4; i < 12; ++i)
        if (b[i] != 0)
            return false;
    for (size_t i = 44; i < 52; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// The dotted text at 13 (up to its zero byte, within 31 bytes).
std::string NamedAddress(const std::string& b)
{
    const std::string field = b.substr(13, 31);
    return field.substr(0, field.find('\0'));
}

class Tkr61vv : public nksim::Personality {
public:
    void Start(nksim::Device& d) override { events_.Open(d.config().log_path, ".tkr61vv"); }

    bool NeedsAuth(const nksim::HttpRequest& r) override
    {
        const std::optional<Json> message = Message(r);
        return !message || Action(*message) != "CW_JSON_GetNetwork";
    }

    bool IsLogin(nksim::Device&, const nksim::HttpRequest& r) override
    {
        const std::optional<Json> message = Message(r);
        return message && Action(*message) == "CW_JSON_Auth";
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        const size_t q = r.target.find('?');
        if (r.method != "GET" || r.target.substr(0, q) != kCommandPath)
            return false;
        const std::optional<Json> message = Message(r);
        if (!message) {
            Event("bad request");
            out->status = 400;
            out->body = "bad request\n";
            return true;
        }
        const Json head = message->value("head", Json::object());
        const Json body = message->value("body", Json::object());
        const std::string action = Text(head, "action");
        out->headers.emplace_back("Content-Type", "application/json");
        if (action == "CW_JSON_Auth")
            return Login(d, head, body, out);
        if (Text(head, "token") != d.Option("token", "42")) {
            Event("token error " + action);
            Answer(d, head, Json::object(), out, -1, "token error");
            return true;
        }
        const std::string code = d.Option("code_" + action);
        if (!code.empty()) {
            Event("code " + code + " " + action);
            const Json value = Json::parse(code, nullptr, false);
            Answer(d, head, Json::object(), out, value.is_discarded() ? Json(code) : value, "refused");
            return true;
        }
        const bool moves = d.Option("moves") == "1";
        if (action == "CW_JSON_GetDeviceInfo")
            return DeviceInfo(d, head, out);
        if (action == "CW_JSON_SetDeviceInfo") {
            name_ = Text(body, "DeviceName");
            Event("name " + *name_);
        } else if (action == "CW_JSON_GetNetwork") {
            return Network(d, head, out);
        } else if (action == "CW_JSON_SetNetwork") {
            Net n;
            n.type = Text(body, "IPType");
            n.address = Text(body, "IPv4Address");
            n.mask = Text(body, "IPv4Mask");
            n.gateway = Text(body, "IPv4Gateway");
            n.dns = Text(body, "IPv4DNS");
            network_ = n;
            Event(std::string("network ") + (n.type == "1" ? "dhcp " : "static ") + n.address + " " + n.mask + " " +
                  n.gateway + " " + n.dns);
            if (moves && n.type == "0" && n.address != r.local)
                d.MoveAndClose(n.address, d.ServedPort(), out);
        } else if (action == "CW_JSON_SetNetworkProtocol") {
            Event("port " + Text(body, "HttpPort") + " " + Text(body, "RtspPort"));
            if (moves && Text(body, "HttpPort") != d.ServedPort())
                d.MoveAndClose(r.local, Text(body, "HttpPort"), out);
        } else if (action == "CW_JSON_ManageData" && Text(body, "DataCmd") == "5") {
            Event("reboot");
        } else {
            Answer(d, head, Json::object(), out, -1, "unknown action");
            return true;
        }
        Answer(d, head, Json::object(), out, 0, "ok");
        return true;
    }

    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        if (!IsProbe(g.bytes))
            return;
        const std::string reply = Reply(d);
        if (d.Option("reply") == "probe") {
            const std::string named = NamedAddress(g.bytes);
            std::array<uint8_t, 4> ip{};
            if (nksim::ztbin::ParseIp(named, &ip))
                d.SendUdp(named, g.from_port, reply, g.port);
            return;
        }
        d.ReplyUdp(g, reply);
    }

private:
    struct Net {
        std::string type, address, mask, gateway, dns;
    };

    // head: version, token, type "response", action, code, reason,
    // message_id; "body" after it, or first with option order=body-first.
    static void Answer(nksim::Device& d, const Json& request, Json body, nksim::Reply* out, Json code,
                       const std::string& reason)
    {
        Json head = Json::object();
        head["version"] = "1.0";
        head["token"] = Text(request, "token");
        head["type"] = "response";
        head["action"] = Text(request, "action");
        head["code"] = code;
        head["reason"] = reason;
        head["message_id"] = request.is_object() && request.contains("message_id") ? request.at("message_id")
                                                                                   : Json("");
        Json reply = Json::object();
        if (d.Option("order") == "body-first") {
            reply["body"] = std::move(body);
            reply["head"] = std::move(head);
        } else {
            reply["head"] = std::move(head);
            reply["body"] = std::move(body);
        }
        out->body = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    bool Login(nksim::Device& d, const Json& head, const Json& body, nksim::Reply* out)
    {
        const std::string user = Text(body, "UserName");
        const bool ok = user == d.config().user && Text(body, "UserPassword") == d.config().password &&
                        d.Option("refuse").empty();
        Event((ok ? "login ok " : "login refused ") + user);
        Json reply = Json::object();
        if (ok) {
            reply["token"] = "5a5a";
            Answer(d, head, reply, out, 0, "ok");
        } else if (d.Option("refusal") == "reason") {
            reply["token"] = "";
            Answer(d, head, reply, out, -1, "password error");
        } else {
            reply["token"] = "error";
            Answer(d, head, reply, out, -1, "refused");
        }
        return true;
    }

    bool DeviceInfo(nksim::Device& d, const Json& head, nksim::Reply* out)
    {
        const std::string name = d.Option("name", name_.value_or("Cam 1"));
        const std::string at = d.Option("name_at");
        Json body = Json::object();
        if (at == "first")
            body["DeviceName"] = name;
        body["HardwareVersion"] = "H1.0";
        body["UbootVersion"] = "U2013.10";
        if (at != "first" && at != "last")
            body["DeviceName"] = name;
        body["LinuxVersion"] = "3.10.14";
        body["SoftWareVersion"] = d.Option("firmware", "V2.1.0");
        body["DeviceID"] = "TK61-0001";
        body["PtzVersion"] = "P1.0";
        body["MacAddress"] = d.config().mac;
        if (at == "last")
            body["DeviceName"] = name;
        Answer(d, head, body, out, 0, "ok");
        return true;
    }

    // The network: options first, then what a change set, then defaults.
    bool Network(nksim::Device& d, const Json& head, nksim::Reply* out)
    {
        const Net set = network_.value_or(Net{"0", d.config().addresses[0], "255.255.255.0", "0.0.0.0", "0.0.0.0"});
        const std::string form = d.Option("network", "normal");
        const auto value = [&](const char* option, const std::string& fallback) {
            return form == "no-digits" ? std::string("N/A") : d.Option(option, fallback);
        };
        Json body = Json::object();
        body["IPType"] = set.type == "1" ? 1 : 0;
        body["IPv4Address"] = value("address", set.address);
        body["IPv4Mask"] = value("mask", set.mask);
        body["IPv4Gateway"] = value("gateway", set.gateway);
        body["IPv4DNS"] = form == "empty-dns" ? std::string() : value("dns", set.dns);
        body["MacAddress"] = d.config().mac;
        Answer(d, head, body, out, 0, "ok");
        return true;
    }

    void Event(const std::string& line) { events_.Write(line); }

    nksim::EventFile events_;
    std::optional<std::string> name_;
    std::optional<Net> network_;

    static std::string Reply(nksim::Device& d)
    {
        const auto& c = d.config();
        const size_t size = size_t(std::stoul(d.Option("size", "384")));
        std::string b(std::max<size_t>(size, 380), '\0');
        b.replace(0, 4, d.Option("magic") == "wrong" ? "\xD3\xED\xCB\xB3" : "\xD4\xED\xCB\xB3");
        b[12] = char(std::stoi(d.Option("mode", "1")));
        nksim::ztbin::Mac mac{};
        nksim::ztbin::ParseMacText(c.mac, &mac);
        for (size_t i = 0; i < 6; ++i)
            b[69 + i] = char(mac[i]);
        const int port = std::stoi(d.Option("port", "80"));
        b[170] = char(port & 0xff), b[171] = char((port >> 8) & 0xff);
        const bool pad = !d.Option("unterminated").empty();
        // Each text over zero bytes, or padded to the start of the next field.
        auto text = [&](size_t at, size_t field, const std::string& t) {
            std::string v = t.substr(0, field);
            if (pad)
                v.resize(field, '~');
            b.replace(at, v.size(), v);
        };
        text(39, 30, c.addresses[0]);
        text(76, 30, d.Option("mask", "255.255.255.0"));
        text(106, 64, d.Option("model", "TK-61VV"));
        text(206, 158, d.Option("firmware", "V2.1.0"));
        text(364, 16, d.Option("gateway", "0.0.0.0"));
        b.resize(size);
        return b;
    }
};

}  // namespace

NKSIM_PERSONALITY("tkr61vv", Tkr61vv)

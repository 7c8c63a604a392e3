// sdm705: an SDM705 camera: its discovery (port 59123, normally in the group
// 234.200.200.200 through the config's udp_groups) and its web interface.
//
// Discovery: it answers only the exact 48-byte probe (little-endian words
// 0x4567, 5, sixteen zero bytes, 20, 0x4567, 20, 10, then a group address
// and a port) with a description of `size` bytes (default 420, at least
// 416): name at 68 (64 bytes), MAC at 136, web port at 142 (16 bits), mask
// 148, gateway 152, first DNS 160, mode at 200 (16 bits), second DNS 412;
// every address a little-endian number whose top byte is the first octet.
// Unicast and broadcast replies follow the reply mode; in multicast mode the
// reply goes to the group and port the probe names.
//
// Web interface (the camera checks Basic itself; with the config's auth
// "none" it checks nothing). "plain": the account as it is; "scrambled": the
// account run through the credential scrambler with the option "key"
// (each byte that differs from its key byte is xor-ed with it; the key
// starts over after 44 bytes), which this camera undoes before comparing.
// A failed check answers 401.
//   GET  /webs/btnHitEx?flag=21      plain       reboot: 200
//   GET  /webs/loginCMS?username=U&password=P
//                                    scrambled   "<level>" of the option
//                                                "level" when U and P (%XX
//                                                decoded) are the account,
//                                                else "<level>-1"
//   GET  /sysinfo.asp                none        the firmware version line
//                                                "document.outcfg_frm.sys_ver.value='V';"
//   POST /webs/sysInfoCfgEx          scrambled   sys_name, sys_pal=1, sys_language=0
//   POST /webs/netLANCfgEx           scrambled   "ckdhcp=1", or the static form:
//                                                ipversion=0, then per address
//                                                its parts as "textfield"
//                                                and the address as ip, smask,
//                                                ngate, dns, dnsback; the IPv6
//                                                fields and mac
//   GET  /netbasic.asp               scrambled   the port lines
//                                                "document.outcfg_frm.dataport.value='D';"
//                                                and the same for onvifport
//   POST /webs/netBasicCfgEx         scrambled   dataport, webport, onvifport (digits)
//   GET  /relogin.asp                plain       200
// A form that does not hold what its page takes answers 400. The login
// page is the login of the switch "slow-login".
//
// Options: name, port, mode, mask, gateway, dns1, dns2 (discovery); key (the
// scrambler key, default kDefaultKey), level (default "0"), sys_ver (default
// "V2.6.1"), dataport (default "5000"), onvifport (default "8999"): "none"
// leaves the element or line out; moves "1": the camera applies a new web
// port or static address at once: the port post (webport other than the
// port it serves) or the static address post (ip other than the address
// the post came to) is answered, then the camera serves HTTP only at the new
// port or address (control "move"; where it cannot go, it stops answering:
// the fault "refused"); moves "together": the camera answers the port post
// where it is and goes on serving there, then takes the new web port with
// the static address post, serving at the new address and that port at once.
// Fault: size N (415 cuts the reply short).
#include "tests/sim/auth.h"
#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kDefaultKey[] = "Sim705-key:0123456789/abcdefghijklmnopqrstuv";
static_assert(sizeof kDefaultKey == 45, "the scrambler key has 44 characters");

uint32_t U32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

bool IsProbe(const std::string& b)
{
    if (b.size() != 48 || U32(b, 0) != 0x4567 || U32(b, 4) != 5 || U32(b, 24) != 20 || U32(b, 28) != 0x4567 ||
        U32(b, 32) != 20 || U32(b, 36) != 10)
        return false;
    for (size_t i = 8; i < 24; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// Dotted text into the field: byte 3 is the first octet.
void PutAddress(std::string& b, size_t at, const std::string& text)
{
    std::array<uint8_t, 4> ip{};
    nksim::ztbin::ParseIp(text, &ip);
    for (size_t i = 0; i < 4; ++i)
        b[at + 3 - i] = char(ip[i]);
}

// The camera's side of the credential scrambler: xor with the key byte
// unless equal to it (the same operation undoes it).
std::string Unscramble(const std::string& text, const std::string& key)
{
    std::string out = text;
    if (key.empty())
        return out;
    for (size_t i = 0; i < out.size(); ++i) {
        const char k = key[i % key.size()];
        if (out[i] != k)
            out[i] = char(out[i] ^ k);
    }
    return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=2" into decoded pairs, in order; false on a broken pair.
bool ParseForm(const std::string& text, Fields* fields)
{
    fields->clear();
    if (text.empty())
        return true;
    size_t from = 0;
    for (;;) {
        const size_t amp = text.find('&', from);
        const std::string pair = text.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            return false;
        std::string name, value;
        // %XX decoded; "+" stays, as the camera's parser leaves it.
        if (!nksim::Unescape(pair.substr(0, eq), &name) || !nksim::Unescape(pair.substr(eq + 1), &value))
            return false;
        fields->emplace_back(name, value);
        if (amp == std::string::npos)
            return true;
        from = amp + 1;
    }
}

const std::string* Field(const Fields& fields, const std::string& name)
{
    for (const auto& f : fields)
        if (f.first == name)
            return &f.second;
    return nullptr;
}

bool Digits(const std::string* text)
{
    return text && !text->empty() &&
           std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The static address form: ipversion=0, then for each address its dotted
// parts as "textfield" and the whole under its name, then the IPv6 fields
// and mac.
bool StaticForm(const Fields& f)
{
    static const char* const kNames[] = {"ip", "smask", "ngate", "dns", "dnsback"};
    static const char* const kTail[] = {"linkaddr6", "ip6", "ngate6", "dns6", "dnsback6", "mac"};
    size_t at = 0;
    if (f.empty() || f[at].first != "ipversion" || f[at].second != "0")
        return false;
    ++at;
    for (const char* name : kNames) {
        std::string joined;
        bool first = true;
        while (at < f.size() && f[at].first == "textfield") {
            joined += (first ? "" : ".") + f[at].second;
            first = false;
            ++at;
        }
        if (first || at >= f.size() || f[at].first != name || f[at].second != joined)
            return false;
        ++at;
    }
    for (const char* name : kTail) {
        if (at >= f.size() || f[at].first != name)
            return false;
        ++at;
    }
    return at == f.size() && !f.back().second.empty();
}

class Sdm705 : public nksim::Personality {
public:
    // Every page checks the account itself (see above).
    bool NeedsAuth(const nksim::HttpRequest&) override { return false; }
    bool IsLogin(nksim::Device&, const nksim::HttpRequest& r) override
    {
        return r.method == "GET" && r.target.rfind("/webs/loginCMS?", 0) == 0;
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        const std::string& t = r.target;
        if (r.method == "GET" && t == "/sysinfo.asp")
            return Page(out, Line(d, "sys_ver", "V2.6.1"));
        const bool plain = t == "/webs/btnHitEx?flag=21" || t == "/relogin.asp";
        const bool login = t.rfind("/webs/loginCMS?", 0) == 0;
        const bool get = plain || login || t == "/netbasic.asp";
        const bool post = t == "/webs/sysInfoCfgEx" || t == "/webs/netLANCfgEx" || t == "/webs/netBasicCfgEx";
        if ((get && r.method != "GET") || (post && r.method != "POST") || (!get && !post))
            return false;
        if (!Authorized(d, r, plain)) {
            *out = d.Challenge();
            return true;
        }
        if (plain)
            return Page(out, "<html><body>OK</body></html>");
        if (login)
            return Login(d, r, out);
        if (t == "/netbasic.asp")
            return Page(out, Line(d, "dataport", "5000") + Line(d, "onvifport", "8999"));
        Fields form;
        bool sound = ParseForm(r.body, &form);
        const bool moves = d.Option("moves") == "1";
        const bool together = d.Option("moves") == "together";
        if (t == "/webs/sysInfoCfgEx") {
            const std::string* pal = Field(form, "sys_pal");
            const std::string* language = Field(form, "sys_language");
            sound = sound && form.size() == 3 && Field(form, "sys_name") && pal && *pal == "1" && language &&
                    *language == "0";
        } else if (t == "/webs/netBasicCfgEx") {
            sound = sound && form.size() == 3 && Digits(Field(form, "dataport")) && Digits(Field(form, "webport")) &&
                    Digits(Field(form, "onvifport"));
            if (sound && moves && *Field(form, "webport") != d.ServedPort())
                d.MoveAndClose(r.local, *Field(form, "webport"), out);
            if (sound && together && *Field(form, "webport") != d.ServedPort())
                pendingPort_ = *Field(form, "webport");
        } else {
            const bool dhcp = form.size() == 1 && form[0].first == "ckdhcp" && form[0].second == "1";
            sound = sound && (dhcp || StaticForm(form));
            if (sound && !dhcp && moves && *Field(form, "ip") != r.local)
                d.MoveAndClose(*Field(form, "ip"), d.ServedPort(), out);
            if (sound && !dhcp && together && (*Field(form, "ip") != r.local || !pendingPort_.empty())) {
                d.MoveAndClose(*Field(form, "ip"), pendingPort_.empty() ? d.ServedPort() : pendingPort_, out);
                pendingPort_.clear();
            }
        }
        if (!sound) {
            out->status = 400;
            out->body = "<html><body>bad form</body></html>";
            return true;
        }
        return Page(out, "<html><body>saved</body></html>");
    }

    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        if (!IsProbe(g.bytes))
            return;
        const std::string reply = Reply(d);
        if (d.config().udp_reply.kind == nksim::UdpReplyMode::Kind::Multicast) {
            const auto* group = reinterpret_cast<const uint8_t*>(g.bytes.data() + 40);
            d.SendUdp(nksim::ztbin::IpText(group), int(U32(g.bytes, 44) & 0xffff), reply, g.port);
            return;
        }
        d.ReplyUdp(g, reply);
    }

private:
    static bool Page(nksim::Reply* out, const std::string& body)
    {
        out->status = 200;
        out->headers.emplace_back("Content-Type", "text/html");
        out->body = body;
        return true;
    }

    // One value line of an .asp page, or "" for the value "none".
    static std::string Line(nksim::Device& d, const std::string& name, const std::string& fallback)
    {
        const std::string value = d.Option(name, fallback);
        if (value == "none")
            return "";
        return "<script>document.outcfg_frm." + name + ".value='" + value + "';</script>\n";
    }

    static bool Authorized(nksim::Device& d, const nksim::HttpRequest& r, bool plain)
    {
        if (d.config().auth == nksim::AuthMode::None)
            return true;
        const nksim::BasicCredentials c = nksim::ParseBasic(r.Header("Authorization"));
        if (!c.present)
            return false;
        const std::string key = d.Option("key", kDefaultKey);
        const std::string user = plain ? c.user : Unscramble(c.user, key);
        const std::string password = plain ? c.password : Unscramble(c.password, key);
        return user == d.config().user && password == d.config().password;
    }

    static bool Login(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out)
    {
        Fields query;
        const std::string* user = nullptr;
        const std::string* password = nullptr;
        if (ParseForm(r.target.substr(r.target.find('?') + 1), &query)) {
            user = Field(query, "username");
            password = Field(query, "password");
        }
        const bool known = user && password && *user == d.config().user && *password == d.config().password;
        const std::string level = known ? d.Option("level", "0") : "-1";
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>";
        if (level != "none")
            body += "<level>" + level + "</level>";
        return Page(out, body + "</root>");
    }

    static std::string Reply(nksim::Device& d)
    {
        const size_t size = size_t(std::stoul(d.Option("size", "420")));
        std::string b(std::max<size_t>(size, 416), '\0');
        const std::string name = d.Option("name", "SDM705 " + d.config().name).substr(0, 64);
        b.replace(68, name.size(), name);
        nksim::ztbin::Mac mac{};
        nksim::ztbin::ParseMacText(d.config().mac, &mac);
        for (size_t i = 0; i < 6; ++i)
            b[136 + i] = char(mac[i]);
        const int port = std::stoi(d.Option("port", "80"));
        b[142] = char(port & 0xff), b[143] = char((port >> 8) & 0xff);
        PutAddress(b, 148, d.Option("mask", "255.255.255.0"));
        PutAddress(b, 152, d.Option("gateway", "0.0.0.0"));
        PutAddress(b, 160, d.Option("dns1", "8.8.8.8"));
        const int mode = std::stoi(d.Option("mode", "0"));
        b[200] = char(mode & 0xff), b[201] = char((mode >> 8) & 0xff);
        PutAddress(b, 412, d.Option("dns2", "8.8.4.4"));
        b.resize(size);
        return b;
    }

    // moves "together": the web port taken by a port post, served from the
    // next static address post on.
    std::string pendingPort_;
};

}  // namespace

NKSIM_PERSONALITY("sdm705", Sdm705)

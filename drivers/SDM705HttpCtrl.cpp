/*
 * Drives a camera through its web pages and /webs requests. Login checks the account with
 * loginCMS, which carries the plain credentials in its query and scrambled ones as Basic
 * authentication, then puts the firmware version from sysinfo.asp into a "1.6" DeviceInfo record.
 * SetIP reads the wanted settings from the DeviceInfo record passed as `key`, then changes the
 * name, the web port, the address (or DHCP) and logs in again, while a Whereabouts tracks where
 * the camera answers as it moves. The scrambled credentials need a key from the secret store;
 * without one, Login and SetIP fail before any request. Reboot is a single authenticated GET.
 */
#include "drivers/SDM705HttpCtrl.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstring>
#include <limits>

#include "access/HttpHelper.h"
#include "access/UrlEncode.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"

using nk::ReportMissingSecret;
using nk::SecretFileKey;
using nk::SecretLookup;
using nk::SecretName;
using nk::SecretVariable;

namespace {

const char kRebootPath[] = "/webs/btnHitEx?flag=21";
// check_login appends the encoded user, "&password=" and the encoded password to this path.
const char kLoginPath[] = "/webs/loginCMS?username=";
const char kSysInfoPath[] = "/sysinfo.asp";
const char kNamePath[] = "/webs/sysInfoCfgEx";
const char kLanPath[] = "/webs/netLANCfgEx";
const char kPortPagePath[] = "/netbasic.asp";
const char kPortPath[] = "/webs/netBasicCfgEx";
const char kReloginPath[] = "/relogin.asp";

// These prefixes open JavaScript assignments in the pages; the value runs up to the next quote.
const char kVersionBegin[] = "document.outcfg_frm.sys_ver.value='";
const char kDataPortBegin[] = "document.outcfg_frm.dataport.value='";
const char kOnvifPortBegin[] = "document.outcfg_frm.onvifport.value='";

// An answer the driver may read: a reply that does not refuse the account.
bool Answered(int status) { return status >= 0 && !nk::HttpRefused(status); }

// Every value in a query or a form body: letters, digits, "-", ".", "_" and
// "~" stay, every other byte becomes "%XX".
std::string Form(const std::string& value) { return nk::EncodePathText(value); }

std::string Url(const std::string& host, std::int32_t port, const std::string& path)
{
    return "http://" + host + ":" + std::to_string(port) + path;
}

// A port text the camera can take: ASCII digits only, value 1 to 65535.
bool ReadPort(const std::string& text, std::uint16_t& port)
{
    // The bound is checked after each digit, so a long digit run cannot overflow; leading zeros
    // pass, "080" reads as 80.
    if (text.empty())
        return false;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + std::uint32_t(c - '0');
        if (value > 65535)
            return false;
    }
    if (value == 0)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The login level: a signed decimal number of 16 bits, nothing else.
bool ReadLevel(const std::string& text, std::int32_t& level)
{
    // An empty text, or a sign alone, leaves `at` equal to the size and is refused.
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        at = 1;
    if (at == text.size())
        return false;
    std::int32_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // The limit 32768 lets "-32768" through; a positive 32768 is refused below, while "32767"
        // and "-32768" are both accepted.
        if (value > 32768)
            return false;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int16_t>::max())
        return false;
    level = value;
    return true;
}

// The fields of a DeviceInfo record the settings change reads ("" where
// missing).
struct Record {
    bool parsed = false;
    std::string addr, mask, gateway, dns1, dns2, name, httpPort, mac, ipType;
};

Record ReadRecord(const std::string& text)
{
    // An unparsable text leaves `parsed` false and every field "".
    Record r;
    XmlElement root;
    if (root.Parse(text) != 0)
        return r;
    r.parsed = true;
    root.GetText("Ipv4/Addr", r.addr);
    root.GetText("Ipv4/Mask", r.mask);
    root.GetText("Ipv4/Gateway", r.gateway);
    root.GetText("Ipv4/DNS1", r.dns1);
    root.GetText("Ipv4/DNS2", r.dns2);
    root.GetText("DeviceName", r.name);
    root.GetText("HttpPort", r.httpPort);
    root.GetText("MacAddr", r.mac);
    root.GetText("IpType", r.ipType);
    return r;
}

// One address of the static form: a "textfield" per dotted part (empty
// parts kept), then the whole value under `name`.
std::string AddressFields(const std::string& value, const char* name)
{
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = value.find('.', from);
        out += "textfield=" + Form(value.substr(from, dot == std::string::npos ? std::string::npos : dot - from)) + "&";
        if (dot == std::string::npos)
            break;
        from = dot + 1;
    }
    return out + name + "=" + Form(value) + "&";
}

// The MAC as the form takes it: "-" between the pairs, lower case.
std::string FormMac(std::string mac)
{
    // "00:1A:2B" becomes "00-1a-2b".
    for (char& c : mac) {
        if (c == ':')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return mac;
}

}  // namespace

// The user name and password as the settings requests carry them.
struct SDM705HttpCtrl::Scrambled {
    // Both hold the scrambled forms; the plain texts are not kept.
    std::string user;
    std::string password;

    // False when a text does not fit a credential copy.
    bool make(const std::string& plainUser, const std::string& plainPassword, std::string_view key)
    {
        return copy(plainUser, key, user) && copy(plainPassword, key, password);
    }

private:
    static bool copy(const std::string& text, std::string_view key, std::string& out)
    {
        // The text needs room for its terminating zero, so at most kCredentialBuffer - 1 bytes
        // fit.
        if (text.size() >= kCredentialBuffer)
            return false;
        std::array<char, kCredentialBuffer> buffer{};
        std::memcpy(buffer.data(), text.data(), text.size());
        scramble(buffer.data(), key);
        // A zero byte inside the text ends the copy there, because scramble stops at it and `out`
        // reads up to it.
        out = buffer.data();
        // The array is wiped so the plain and scrambled bytes do not remain in it.
        buffer.fill('\0');
        return true;
    }
};

SDM705HttpCtrl::SDM705HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time))
{
}

// XORs each byte with the key, cycling through the key one byte per text byte; a byte equal to its
// key byte is kept, so no zero is ever produced. With key "ab", "aa" keeps its first 'a', turns
// the second into 0x03 and returns 2.
std::int32_t SDM705HttpCtrl::scramble(char* buffer, std::string_view key)
{
    // A null buffer or an empty key changes nothing and counts 0.
    if (!buffer || key.empty())
        return 0;
    std::int32_t count = 0;
    std::size_t k = 0;
    for (char* p = buffer; *p != '\0'; ++p, ++count) {
        if (*p != key[k])
            *p = char(*p ^ key[k]);
        k = (k + 1) % key.size();
    }
    return count;
}

bool SDM705HttpCtrl::usable_key(std::string_view key)
{
    // The key must be exactly kKeyLength printable ASCII bytes (0x20 to 0x7E).
    if (key.size() != kKeyLength)
        return false;
    for (const char c : key)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

std::string SDM705HttpCtrl::read_key(const char* where)
{
    // Both failures log and report the missing secret and return "", which callers take as no key.
    const SecretLookup secret = ReadSecret(SecretName::Sdm705Key);
    if (!secret.found) {
        NK_LOG(where, "[2]no scrambler key: %s", secret.reason.c_str());
        ReportMissingSecret(SecretName::Sdm705Key, secret.reason);
        return "";
    }
    if (!usable_key(secret.value)) {
        const std::string reason = std::string(SecretFileKey(SecretName::Sdm705Key)) + " (" +
                                   SecretVariable(SecretName::Sdm705Key) + ") is not " + std::to_string(kKeyLength) +
                                   " printable ASCII characters";
        NK_LOG(where, "[2]no scrambler key: %s", reason.c_str());
        ReportMissingSecret(SecretName::Sdm705Key, reason);
        return "";
    }
    return secret.value;
}

int SDM705HttpCtrl::send_at(const char* where, nk::Whereabouts& at, const std::function<int(const nk::Place&)>& send)
{
    // Each send ends early once the driver's life is stopped.
    return nk::SendWhereTheCameraIs(where, at, send, [this] { return life()->stopped(); });
}

int SDM705HttpCtrl::get(const std::string& host, std::int32_t port, const std::string& path, const std::string& user,
                        const std::string& password, std::string& body, nk::HttpRequestKind kind)
{
    // A stopped life gives -1 with no request; -1 is neither answered nor successful.
    if (life()->stopped())
        return -1;
    std::string headers;
    // Basic authentication is used only when a credential is non-empty, so the sysinfo read goes
    // without any.
    return helper()->get(Url(host, port, path), static_cast<std::uint16_t>(port), user, password, headers, body,
                         user.empty() && password.empty() ? 0 : CURLAUTH_BASIC, kind);
}

int SDM705HttpCtrl::post(const std::string& host, std::int32_t port, const std::string& path, const std::string& user,
                         const std::string& password, const std::string& form)
{
    if (life()->stopped())
        return -1;
    std::string headers, body;
    // A post always uses Basic authentication; the reply body is not read.
    return helper()->post(Url(host, port, path), static_cast<std::uint16_t>(port), user, password, form, headers, body,
                          CURLAUTH_BASIC, {}, nk::HttpRequestKind::Command);
}

// ---- reboot -------------------------------------------------------------------

void SDM705HttpCtrl::Reboot(std::string key, std::string address, std::string user, std::string password,
                            HttpCtrlCallback callback)
{
    const char* const kWhere = "SDM705HttpCtrl::Reboot";
    std::string host;
    std::int32_t port = 80;
    // The log line runs before the address check, so a bad address logs whatever host the split
    // left.
    const bool split = split_address(address, host, port);
    NK_LOG(kWhere, "Reboot %s, port %d, user %s", host.c_str(), port, user.c_str());
    if (!split) {
        NK_LOG(kWhere, "{2}Reboot Error: bad address %s", address.c_str());
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    std::string body;
    const int status = get(host, port, kRebootPath, user, password, body, nk::HttpRequestKind::Command);
    // Any status that is not a success, -1 from a stop included, reports kResultEmpty.
    if (!nk::HttpSuccess(status)) {
        NK_LOG(kWhere, "{2}Reboot Error (%d)", status);
        nk::Report(key, nk::kResultEmpty, callback);
        return;
    }
    nk::Report(key, nk::kResultSuccess, callback);
}

// ---- login ----------------------------------------------------------------------

void SDM705HttpCtrl::Login(std::string key, std::string address, std::string user, std::string password,
                           HttpCtrlCallback callback)
{
    const char* const kWhere = "SDM705HttpCtrl::Login";
    NK_LOG(kWhere, "Login %s, %s, user %s", nk::LoggableKey(key).c_str(), address.c_str(), user.c_str());
    std::string host;
    std::int32_t port = 80;
    // Login reports kResultFailed for every failure, where Reboot and SetIP report kResultEmpty.
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "{2} Check Login Error: bad address %s", address.c_str());
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    const std::string scramblerKey = read_key(kWhere);
    Scrambled scrambled;
    // A missing key was already logged by read_key; only credentials that are too long are logged
    // here.
    if (scramblerKey.empty() || !scrambled.make(user, password, scramblerKey)) {
        if (!scramblerKey.empty())
            NK_LOG(kWhere, "{2} Check Login Error: user name or password longer than %d bytes",
                   int(kCredentialBuffer - 1));
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    if (!check_login(host, port, user, password, scrambled)) {
        NK_LOG(kWhere, "{2} Check Login Error");
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    // A version that could not be read does not fail the login; FwVer keeps the template's value.
    const std::string version = get_system_info(host, port);
    XmlElement record;
    if (record.Parse(MakeDeviceInfoTemplate("1.6")) != 0) {
        nk::Report(key, nk::kResultFailed, callback);
        return;
    }
    if (!version.empty())
        record.SetText("FwVer", version);
    nk::Report(key, record.ToString(), callback);
}

bool SDM705HttpCtrl::check_login(const std::string& host, std::int32_t port, const std::string& user,
                                 const std::string& password, const Scrambled& scrambled)
{
    // The query carries the plain credentials, encoded; the Basic authentication carries the
    // scrambled ones.
    const std::string path = std::string(kLoginPath) + Form(user) + "&password=" + Form(password);
    std::string body;
    const int status = get(host, port, path, scrambled.user, scrambled.password, body);
    // Any status of 0 or above that is not a refusal is read, an error page included.
    if (!Answered(status)) {
        NK_LOG("SDM705HttpCtrl::check_login", "login check not answered (%d)", status);
        return false;
    }
    std::int32_t level = -1;
    if (!login_level(body, level)) {
        NK_LOG("SDM705HttpCtrl::check_login", "no login level in the reply (%d)", status);
        return false;
    }
    // A negative level is a refusal: "<level>-1</level>" gives false and "<level>0</level>" gives
    // true.
    return level >= 0;
}

std::string SDM705HttpCtrl::get_system_info(const std::string& host, std::int32_t port)
{
    std::string body;
    const int status = get(host, port, kSysInfoPath, "", "", body);
    if (!Answered(status)) {
        NK_LOG("SDM705HttpCtrl::get_system_info", "{2}GetDeviceInfo Error (%d)", status);
        return "";
    }
    return nk::DiscoveredText(firmware_version(body));
}

bool SDM705HttpCtrl::login_level(const std::string& reply, std::int32_t& level)
{
    return ReadLevel(ExtractBetween(reply, "<level>", "</level>"), level);
}

std::string SDM705HttpCtrl::firmware_version(const std::string& page)
{
    return ExtractBetween(page, kVersionBegin, "'");
}

bool SDM705HttpCtrl::page_ports(const std::string& page, std::string& dataPort, std::string& onvifPort)
{
    // Each value runs up to "';", the end of its JavaScript assignment.
    dataPort = ExtractBetween(page, kDataPortBegin, "';");
    onvifPort = ExtractBetween(page, kOnvifPortBegin, "';");
    return !dataPort.empty() && !onvifPort.empty();
}

// ---- network settings -------------------------------------------------------------

void SDM705HttpCtrl::SetIP(std::string key, std::string address, std::string user, std::string password,
                           HttpCtrlCallback callback)
{
    const char* const kWhere = "SDM705HttpCtrl::SetIP";
    // `key` carries the record's XML; the MAC read from it keys the report, and is "" when the
    // record did not parse.
    const Record record = ReadRecord(key);
    NK_LOG(kWhere, "SetIP %s at %s, user %s", record.mac.c_str(), address.c_str(), user.c_str());
    std::string host;
    std::int32_t oldPort = 80;
    if (!record.parsed || !split_address(address, host, oldPort)) {
        NK_LOG(kWhere, "[2]no record or bad address %s", address.c_str());
        nk::Report(record.mac, nk::kResultEmpty, callback);
        return;
    }
    const std::string scramblerKey = read_key(kWhere);
    Scrambled scrambled;
    if (scramblerKey.empty() || !scrambled.make(user, password, scramblerKey)) {
        if (!scramblerKey.empty())
            NK_LOG(kWhere, "[2]user name or password longer than %d bytes", int(kCredentialBuffer - 1));
        nk::Report(record.mac, nk::kResultEmpty, callback);
        return;
    }

    // Every step runs whatever the one before gave; each logs its failure.
    // The changes that move the camera go last, the port before the address,
    // each to where the camera is by then.
    nk::Whereabouts at;
    // `before` and `now` start at the same place; move_to later changes where the following
    // requests go.
    at.now = at.before = nk::Place{host, oldPort};
    // The web port the camera took: it serves there once the change applies.
    std::int32_t takenPort = oldPort;
    // Each step is called before "&& ok", so a failure does not skip the steps after it.
    bool ok = change_name(record.name, at, scrambled);
    ok = move_port(record.httpPort, oldPort, at, scrambled, takenPort) && ok;
    ok = move_address(key, record.ipType, record.addr, takenPort, at, scrambled) && ok;
    ok = relogin(at, user, password) && ok;
    nk::Report(record.mac, ok ? nk::kResultSuccess : nk::kResultEmpty, callback);
}

bool SDM705HttpCtrl::move_port(const std::string& httpPort, std::int32_t oldPort, nk::Whereabouts& at,
                               const Scrambled& scrambled, std::int32_t& takenPort)
{
    // The same port text as the current port means nothing to change; "080" against 80 still sends
    // a change.
    if (httpPort == std::to_string(oldPort))
        return true;
    std::uint16_t newPort = 0;
    if (!ReadPort(httpPort, newPort)) {
        NK_LOG("SDM705HttpCtrl::move_port", "[2]web port \"%s\" is not a port number: not changed", httpPort.c_str());
        return false;
    }
    if (!change_port(newPort, at, scrambled))
        return false;
    // Requests after a port change go to the same host at the new port.
    takenPort = newPort;
    at.move_to(at.now.host, newPort);
    return true;
}

bool SDM705HttpCtrl::move_address(const std::string& record, const std::string& ipType, const std::string& addr,
                                  std::int32_t takenPort, nk::Whereabouts& at, const Scrambled& scrambled)
{
    // With "DHCP" the address fields of the record are not sent.
    if (ipType == "DHCP") {
        // The address the camera takes is not known here: the re-login goes
        // to the one it had.
        return reset_ip(at, scrambled);
    }
    if (!change_ip(record, at, scrambled))
        return false;
    // The new address with the port taken, also when the camera still
    // answered the address form at its old port: one that applies both
    // together serves at the new address and the new port.
    in_addr parsed{};
    // The place moves only when `addr` is a dotted IPv4 address; otherwise later requests stay
    // where the camera was.
    if (inet_pton(AF_INET, addr.c_str(), &parsed) == 1)
        at.move_to(addr, takenPort);
    return true;
}

bool SDM705HttpCtrl::relogin(nk::Whereabouts& at, const std::string& user, const std::string& password)
{
    const char* const kWhere = "SDM705HttpCtrl::relogin";
    std::string body;
    // The re-login sends the plain credentials, not the scrambled ones.
    const int status = send_at(kWhere, at, [&](const nk::Place& to) {
        return get(to.host, to.port, kReloginPath, user, password, body, nk::HttpRequestKind::Command);
    });
    if (nk::HttpSuccess(status))
        return true;
    NK_LOG(kWhere, "Relogin Failed (%d)", status);
    return false;
}

bool SDM705HttpCtrl::change_name(const std::string& name, nk::Whereabouts& at, const Scrambled& scrambled)
{
    const char* const kWhere = "SDM705HttpCtrl::change_name";
    const int status = send_at(kWhere, at, [&](const nk::Place& to) {
        return post(to.host, to.port, kNamePath, scrambled.user, scrambled.password,
                    "sys_name=" + Form(name) + "&sys_pal=1&sys_language=0");
    });
    if (nk::HttpSuccess(status))
        return true;
    NK_LOG(kWhere, "Set Name Failed (%d)", status);
    return false;
}

bool SDM705HttpCtrl::reset_ip(nk::Whereabouts& at, const Scrambled& scrambled)
{
    const char* const kWhere = "SDM705HttpCtrl::reset_ip";
    NK_LOG(kWhere, "Set to DHCP");
    const int status = send_at(kWhere, at, [&](const nk::Place& to) {
        return post(to.host, to.port, kLanPath, scrambled.user, scrambled.password, "ckdhcp=1");
    });
    if (nk::HttpSuccess(status))
        return true;
    NK_LOG(kWhere, "Set to DHCP Failed (%d)", status);
    return false;
}

bool SDM705HttpCtrl::change_ip(const std::string& text, nk::Whereabouts& at, const Scrambled& scrambled)
{
    const char* const kWhere = "SDM705HttpCtrl::change_ip";
    const Record r = ReadRecord(text);
    NK_LOG(kWhere, "Modify IP from %s to %s", at.now.host.c_str(), r.addr.c_str());
    // The IPv6 fields go empty, and the MAC goes in the dashed, lower-case form.
    const std::string form = "ipversion=0&" + AddressFields(r.addr, "ip") + AddressFields(r.mask, "smask") +
                             AddressFields(r.gateway, "ngate") + AddressFields(r.dns1, "dns") +
                             AddressFields(r.dns2, "dnsback") +
                             "linkaddr6=&ip6=&ngate6=&dns6=&dnsback6=&mac=" + Form(FormMac(r.mac));
    const int status = send_at(kWhere, at, [&](const nk::Place& to) {
        return post(to.host, to.port, kLanPath, scrambled.user, scrambled.password, form);
    });
    if (nk::HttpSuccess(status))
        return true;
    NK_LOG(kWhere, "Set IP Failed (%d)", status);
    return false;
}

bool SDM705HttpCtrl::change_port(std::uint16_t newPort, nk::Whereabouts& at, const Scrambled& scrambled)
{
    const char* const kWhere = "SDM705HttpCtrl::change_port";
    NK_LOG(kWhere, "Modify Web Port from %d to %d", at.now.port, int(newPort));
    std::string page;
    const int status = send_at(kWhere, at, [&](const nk::Place& to) {
        // The port page is read first so the data and ONVIF ports are posted back as they stand
        // beside the new web port.
        return get(to.host, to.port, kPortPagePath, scrambled.user, scrambled.password, page);
    });
    if (!Answered(status)) {
        NK_LOG(kWhere, "Set Web Port Failed: port page not read (%d)", status);
        return false;
    }
    std::string dataPort, onvifPort;
    if (!page_ports(page, dataPort, onvifPort)) {
        // The message names the data port when it is missing, otherwise the ONVIF port.
        NK_LOG(kWhere, "Set Web Port Failed: the port page gives no %s port", dataPort.empty() ? "data" : "ONVIF");
        return false;
    }
    const int posted = send_at(kWhere, at, [&](const nk::Place& to) {
        return post(to.host, to.port, kPortPath, scrambled.user, scrambled.password,
                    "dataport=" + Form(dataPort) + "&webport=" + std::to_string(newPort) +
                        "&onvifport=" + Form(onvifPort));
    });
    if (nk::HttpSuccess(posted))
        return true;
    NK_LOG(kWhere, "Set Web Port Failed (%d)", posted);
    return false;
}

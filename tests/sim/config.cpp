/*
 * Writes and reads the line format described in config.h. Serialize and SerializeScripts emit one
 * escaped "key value..." line per setting, with the scripts written last by WriteScripts. Parse
 * and ParseScripts pass each line through ForEachLine to a handler; ScriptLine is shared by both,
 * so script lines mean the same in a config file and in a control message. Script lines attach to
 * the most recent script and reply, so they must come in order: script, then reply, then that
 * reply's header, body, body_file, write and end lines. A handler reports an error by setting the
 * shared error string, and ForEachLine adds the line number to it. DeviceConfig derives one
 * device's settings from a config that describes several.
 */
#include "tests/sim/config.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <sstream>

#include "tests/sim/codec.h"

namespace nksim {

namespace {

// Splitting on whitespace is exact here because an escaped token never holds a blank.
std::vector<std::string> SplitTokens(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t)
        out.push_back(t);
    return out;
}

// The used == size check rejects trailing text such as "80x", and stoi throws for non-numbers and
// out-of-range values. In the trailing-text case *v has already been overwritten even though the
// result is false.
bool ToInt(const std::string& s, int* v)
{
    try {
        size_t used = 0;
        *v = std::stoi(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// "xx:xx:xx:xx:xx:xx" (either case) as a 48-bit number.
bool MacValue(const std::string& text, unsigned long long* value)
{
    // For example, "00:11:22:33:44:fe" yields 0x0011223344fe. Positions 2, 5, 8, 11 and 14 must
    // hold ':', and every other position a hex digit.
    if (text.size() != 17)
        return false;
    unsigned long long v = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':')
                return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        v = (v << 4) | unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    *value = v;
    return true;
}

// Lines are written in the order ScriptLine expects to read them back. Body and body_file appear
// only when set. End appears only when it is not Keep, because Keep is what a freshly parsed Reply
// already holds.
void WriteScripts(std::ostringstream& out, const std::vector<Script>& scripts)
{
    for (const auto& s : scripts) {
        out << "script " << Escape(s.method) << ' ' << Escape(s.target) << '\n';
        for (const auto& r : s.replies) {
            out << "reply " << r.status << ' ' << Escape(r.reason) << '\n';
            for (const auto& h : r.headers)
                out << "header " << Escape(h.first) << ' ' << Escape(h.second) << '\n';
            if (!r.body.empty())
                out << "body " << Escape(r.body) << '\n';
            if (!r.body_file.empty())
                out << "body_file " << Escape(r.body_file) << '\n';
            for (const auto& w : r.stream)
                out << "write " << w.first << ' ' << Escape(w.second) << '\n';
            if (r.end != Reply::End::Keep)
                out << "end "
                    << (r.end == Reply::End::Close     ? "close"
                        : r.end == Reply::End::Silence ? "silence"
                                                       : "endless")
                    << '\n';
        }
    }
}

// Applies one script line; false if `key` is not a script key.
bool ScriptLine(const std::string& key, const std::vector<std::string>& v, std::vector<Script>* scripts,
                std::string* error)
{
    // A shortage sets `error`, but the callers below still return true: the key was recognised, so
    // ForEachLine reports the real error rather than "unknown key".
    auto need = [&](size_t n) {
        if (v.size() < n) {
            *error = "too few values for " + key;
            return false;
        }
        return true;
    };
    if (key == "script") {
        if (!need(2))
            return true;
        scripts->push_back(Script{v[0], v[1], {}});
        return true;
    }
    // False lets Parse go on to try the key as a config setting.
    if (key != "reply" && key != "header" && key != "body" && key != "body_file" && key != "write" && key != "end")
        return false;
    // A reply needs some script before it; every other script key needs a reply in the last
    // script.
    if (scripts->empty() || (key != "reply" && scripts->back().replies.empty())) {
        *error = key + " outside a script";
        return true;
    }
    auto& s = scripts->back();
    if (key == "reply") {
        Reply r;
        // Short-circuiting means v[0] is read only after need(1) has confirmed that it exists.
        if (!need(1) || !ToInt(v[0], &r.status)) {
            *error = "bad reply status";
            return true;
        }
        if (v.size() > 1)
            r.reason = v[1];
        s.replies.push_back(r);
        return true;
    }
    auto& r = s.replies.back();
    if (key == "header") {
        if (need(1))
            r.headers.emplace_back(v[0], v.size() > 1 ? v[1] : "");
    } else if (key == "body") {
        // With no value, body is cleared, which matches how an empty body would be escaped (as
        // nothing).
        r.body = v.empty() ? "" : v[0];
    } else if (key == "body_file") {
        if (need(1))
            r.body_file = v[0];
    } else if (key == "write") {
        int delay = 0;
        if (need(1) && ToInt(v[0], &delay))
            r.stream.emplace_back(delay, v.size() > 1 ? v[1] : "");
        else
            *error = "bad write";
    } else if (key == "end") {
        // With no value, need sets "too few values", but the final else then replaces it with "bad
        // end".
        if (need(1) && v[0] == "close")
            r.end = Reply::End::Close;
        else if (!v.empty() && v[0] == "silence")
            r.end = Reply::End::Silence;
        else if (!v.empty() && v[0] == "endless")
            r.end = Reply::End::Endless;
        else if (!v.empty() && v[0] == "keep")
            r.end = Reply::End::Keep;
        else
            *error = "bad end";
    }
    // True means the key belonged to a script; whether it succeeded is carried by `error`.
    return true;
}

// Splits the text into (key, unescaped values) per line.
bool ForEachLine(const std::string& text, std::string* error,
                 const std::function<bool(const std::string&, const std::vector<std::string>&)>& fn);

}  // namespace

// The return after the switch is reached only for values outside the enum.
const char* AuthModeName(AuthMode mode)
{
    switch (mode) {
    case AuthMode::None: return "none";
    case AuthMode::Basic: return "basic";
    case AuthMode::Digest: return "digest";
    }
    return "none";
}

std::string SerializeScripts(const std::vector<Script>& scripts)
{
    std::ostringstream out;
    WriteScripts(out, scripts);
    return out.str();
}

// Name, personality, http_port, auth, user, password, realm, udp_reply and lifetime are always
// written. Mac, www_authenticate and log are written only when non-empty, and count only when it
// is not 1, so Parse restores their defaults. An empty string escapes to nothing, so "password "
// can appear with no value.
std::string Serialize(const Config& c)
{
    std::ostringstream out;
    out << "name " << Escape(c.name) << '\n';
    out << "personality " << Escape(c.personality) << '\n';
    if (!c.mac.empty())
        out << "mac " << Escape(c.mac) << '\n';
    for (const auto& a : c.addresses)
        out << "address " << Escape(a) << '\n';
    for (const auto& a : c.http6)
        out << "http6 " << Escape(a) << '\n';
    out << "http_port " << c.http_port << '\n';
    for (int p : c.udp_ports)
        out << "udp_port " << p << '\n';
    out << "auth " << AuthModeName(c.auth) << '\n';
    out << "user " << Escape(c.user) << '\n';
    out << "password " << Escape(c.password) << '\n';
    out << "realm " << Escape(c.realm) << '\n';
    if (!c.www_authenticate.empty())
        out << "www_authenticate " << Escape(c.www_authenticate) << '\n';
    const char* kinds[] = {"unicast", "broadcast", "multicast"};
    // The array follows the enum's order (Unicast, Broadcast, Multicast), so the cast picks the
    // matching word.
    out << "udp_reply " << kinds[int(c.udp_reply.kind)] << ' ' << c.udp_reply.port;
    if (!c.udp_reply.group.empty())
        out << ' ' << Escape(c.udp_reply.group);
    out << '\n';
    for (const auto& g : c.udp_groups)
        out << "udp_group " << Escape(g) << '\n';
    for (const auto& f : c.faults)
        out << "fault " << Escape(f.first) << ' ' << Escape(f.second) << '\n';
    for (const auto& o : c.options)
        out << "option " << Escape(o.first) << ' ' << Escape(o.second) << '\n';
    if (!c.log_path.empty())
        out << "log " << Escape(c.log_path) << '\n';
    out << "lifetime " << c.lifetime_s << '\n';
    if (c.count != 1)
        out << "count " << c.count << '\n';
    WriteScripts(out, c.scripts);
    return out.str();
}

namespace {

// Strips a trailing '\r' so CRLF files read the same as LF files. Skips blank lines and lines
// whose first token starts with '#'. The key is used as written; only the values are unescaped.
// Processing stops at the first bad line.
bool ForEachLine(const std::string& text, std::string* error,
                 const std::function<bool(const std::string&, const std::vector<std::string>&)>& fn)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto tokens = SplitTokens(line);
        if (tokens.empty() || tokens[0][0] == '#')
            continue;
        const std::string key = tokens[0];
        std::vector<std::string> values;
        for (size_t i = 1; i < tokens.size(); ++i) {
            std::string v;
            if (!Unescape(tokens[i], &v)) {
                *error = "line " + std::to_string(number) + ": bad escape";
                return false;
            }
            values.push_back(v);
        }
        // Clearing before each call lets a handler signal failure just by setting `error` while
        // returning true.
        error->clear();
        if (!fn(key, values) || !error->empty()) {
            if (error->empty())
                *error = "unknown key " + key;
            *error = "line " + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    return true;
}

}  // namespace

// On failure, `scripts` keeps whatever was parsed before the bad line. `error` may be null.
bool ParseScripts(const std::string& text, std::vector<Script>* scripts, std::string* error)
{
    scripts->clear();
    std::string err;
    const bool ok = ForEachLine(text, &err, [&](const std::string& key, const std::vector<std::string>& v) {
        return ScriptLine(key, v, scripts, &err);
    });
    if (error)
        *error = err;
    return ok;
}

// Builds into a local Config that starts from the defaults, so absent keys keep their defaults and
// `config` is left alone on failure. For repeated single-valued keys the last one wins; list keys
// accumulate; options keep the last value for each name.
bool Parse(const std::string& text, Config* config, std::string* error)
{
    Config c;
    c.addresses.clear();
    std::string err;
    const bool ok = ForEachLine(text, &err, [&](const std::string& key, const std::vector<std::string>& values) {
        // Script keys are tried first; anything ScriptLine does not claim falls through to the
        // settings below.
        if (ScriptLine(key, values, &c.scripts, &err))
            return true;
        // An empty value is written as nothing at all.
        std::vector<std::string> v = values;
        if (v.empty())
            v.push_back("");
        int n = 0;
        if (key == "name")
            c.name = v[0];
        else if (key == "personality")
            c.personality = v[0];
        else if (key == "mac")
            c.mac = v[0];
        else if (key == "address")
            c.addresses.push_back(v[0]);
        else if (key == "http6")
            c.http6.push_back(v[0]);
        else if (key == "http_port") {
            if (!ToInt(v[0], &c.http_port))
                err = "bad port";
        } else if (key == "udp_port") {
            if (ToInt(v[0], &n))
                c.udp_ports.push_back(n);
            else
                err = "bad port";
        } else if (key == "auth") {
            if (v[0] == "none")
                c.auth = AuthMode::None;
            else if (v[0] == "basic")
                c.auth = AuthMode::Basic;
            else if (v[0] == "digest")
                c.auth = AuthMode::Digest;
            else
                err = "bad auth";
        } else if (key == "user")
            c.user = v[0];
        else if (key == "password")
            c.password = v[0];
        else if (key == "realm")
            c.realm = v[0];
        else if (key == "www_authenticate")
            c.www_authenticate = v[0];
        else if (key == "udp_reply") {
            // An unknown kind sets the error, but the port and group are still read; the error
            // alone makes the line fail.
            if (v[0] == "unicast")
                c.udp_reply.kind = UdpReplyMode::Kind::Unicast;
            else if (v[0] == "broadcast")
                c.udp_reply.kind = UdpReplyMode::Kind::Broadcast;
            else if (v[0] == "multicast")
                c.udp_reply.kind = UdpReplyMode::Kind::Multicast;
            else
                err = "bad udp_reply";
            if (v.size() > 1 && !ToInt(v[1], &c.udp_reply.port))
                err = "bad udp_reply port";
            if (v.size() > 2)
                c.udp_reply.group = v[2];
        } else if (key == "udp_group")
            c.udp_groups.push_back(v[0]);
        else if (key == "fault")
            c.faults.emplace_back(v[0], v.size() > 1 ? v[1] : "");
        else if (key == "option")
            c.options[v[0]] = v.size() > 1 ? v[1] : "";
        else if (key == "log")
            c.log_path = v[0];
        else if (key == "lifetime") {
            if (!ToInt(v[0], &c.lifetime_s))
                err = "bad lifetime";
        } else if (key == "count") {
            // A count below 1 is rejected, since DeviceConfig needs at least one device.
            if (!ToInt(v[0], &c.count) || c.count < 1)
                err = "bad count";
        } else
            return false;
        return true;
    });
    if (error)
        *error = err;
    if (ok)
        *config = c;
    return ok;
}

// For example, with count 3, mac "00:11:22:33:44:fe" and name "device", index 2 gets addresses[2],
// mac "00:11:22:33:45:00" and name "device-2".
bool DeviceConfig(const Config& config, int index, Config* device, std::string* error)
{
    if (index < 0 || index >= config.count) {
        *error = "no device " + std::to_string(index) + " of " + std::to_string(config.count);
        return false;
    }
    // A single device is the config itself, so it needs neither the MAC nor the address checks
    // below.
    if (config.count == 1) {
        *device = config;
        return true;
    }
    if (config.addresses.size() < size_t(config.count)) {
        *error = "count " + std::to_string(config.count) + " needs as many addresses, not " +
                 std::to_string(config.addresses.size());
        return false;
    }
    unsigned long long mac = 0;
    // Rejects MAC text that does not parse, and any sum past 48 bits: ff:ff:ff:ff:ff:fe with index
    // 2 fails.
    if (!MacValue(config.mac, &mac) || mac + unsigned(index) > 0xffffffffffffULL) {
        *error = "MAC " + config.mac + " cannot be counted up by " + std::to_string(index);
        return false;
    }
    mac += unsigned(index);
    // 17 characters plus the terminating NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02llx:%02llx:%02llx:%02llx:%02llx:%02llx", (mac >> 40) & 0xff,
                  (mac >> 32) & 0xff, (mac >> 24) & 0xff, (mac >> 16) & 0xff, (mac >> 8) & 0xff, mac & 0xff);
    *device = config;
    device->count = 1;
    device->mac = text;
    // Each device binds only its own address, in place of the config's whole list.
    device->addresses = {config.addresses[size_t(index)]};
    // Device 0 keeps the plain name, so a single-address view of the first device is named as the
    // config is.
    if (index > 0)
        device->name += "-" + std::to_string(index);
    return true;
}

}  // namespace nksim

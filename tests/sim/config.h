// What one simulated device is: the config file nksim reads at start and the
// scripted replies that can also arrive at run time over the control socket.
//
// File format: one "key value..." per line; every value is an escaped token
// (see Escape in codec.h), so values may hold any byte. Lines starting with
// '#' are comments. The rig writes these files; nksim reads them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nksim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted HTTP reply.
struct Reply {
    enum class End { Keep, Close, Silence, Endless };
    int status = 200;
    std::string reason;  // empty: the usual phrase for `status`
    HeaderList headers;
    std::string body;
    std::string body_file;  // read at reply time; replaces `body`
    // When not empty, written after the head instead of the body, each part
    // after its delay in ms; no Content-Length is added unless given.
    std::vector<std::pair<int, std::string>> stream;
    // Close: close after writing; Silence: keep the connection, say nothing
    // more; Endless: then write filler bytes as fast as the peer takes them
    // until it goes (no Content-Length is added: the body ends with the
    // connection unless a header says otherwise).
    End end = End::Keep;
};

// Requests matching `method` and `target` (glob with '*') get `replies` in
// turn. A script from the config repeats its last reply; a script sent at run
// time ("next replies") is used once and then dropped.
struct Script {
    std::string method = "*";
    std::string target = "*";
    std::vector<Reply> replies;
};

struct UdpReplyMode {
    enum class Kind { Unicast, Broadcast, Multicast };
    Kind kind = Kind::Unicast;
    int port = 0;       // 0: the sender's port
    std::string group;  // Multicast only
};

enum class AuthMode { None, Basic, Digest };

struct Config {
    std::string name = "device";
    std::string personality = "echo";
    std::string mac;                     // the device's MAC as the rig set it (personalities report it)
    std::vector<std::string> addresses;  // IPv4 addresses to bind; the first is the main one
    // IPv6 addresses where the HTTP side is served too (lab namespaces only;
    // no UDP there).
    std::vector<std::string> http6;
    int http_port = 80;  // 0: none; in loopback mode 0 also means "pick one"
    std::vector<int> udp_ports;
    AuthMode auth = AuthMode::None;
    std::string user = "admin";
    std::string password;
    std::string realm = "nksim";
    // Value of the WWW-Authenticate header sent with a 401; "{nonce}" is
    // replaced by a fresh nonce. Empty: the standard Basic or Digest challenge.
    std::string www_authenticate;
    UdpReplyMode udp_reply;
    std::vector<std::string> udp_groups;
    std::vector<Script> scripts;
    std::vector<std::pair<std::string, std::string>> faults;  // switch name, value
    std::map<std::string, std::string> options;               // personality settings
    std::string log_path;
    int lifetime_s = 300;
    // The process answers as this many devices, one per address (see
    // DeviceConfig); 1 (the default) is the one device the config describes.
    int count = 1;
};

std::string Serialize(const Config& config);
bool Parse(const std::string& text, Config* config, std::string* error);

// Scripts alone, in the same line format (used by the "next" control command).
std::string SerializeScripts(const std::vector<Script>& scripts);
bool ParseScripts(const std::string& text, std::vector<Script>* scripts, std::string* error);

const char* AuthModeName(AuthMode mode);

// Device `index` (0 to count - 1) of a config. With count 1 it is the config
// itself. Otherwise device i has the one address addresses[i] (so the
// config holds at least `count` addresses), the MAC counted up by i as a
// 48-bit number (written as "xx:xx:xx:xx:xx:xx", lower case) and, after the
// first, the name with "-i" appended; ports, account, reply mode, groups,
// scripts, faults, options, log and lifetime are the config's. False with a
// reason for an index out of range, too few addresses, or a MAC that is no
// MAC text or would pass ff:ff:ff:ff:ff:ff.
bool DeviceConfig(const Config& config, int index, Config* device, std::string* error);

}  // namespace nksim

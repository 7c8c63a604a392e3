// The maker's own discovery and configuration protocol on UDP: a search that
// the maker's devices answer with a binary description or with a
// DeviceInfo-shaped XML text, and three requests that need no HTTP access:
// login, set configuration and set MAC address.
//
// Every message starts with a 22-byte header (big-endian integers):
//   0 magic 26 98 23 34 | 4 command | 6 source MAC | 12 destination MAC |
//   18 mode byte | 19 zero | 20 payload length (bytes after the header)
// Requests leave from port 31500 for port 31501; replies come back to 31500.
//
// Replies become DeviceInfo records of version "0.0" (binary, tag 0) or "1.0"
// (XML, tag 1), and result texts "MAC:value" of login, set-configuration and
// set-MAC replies. A login or set-configuration result is only passed on when
// this protocol object sent that kind of request to that device.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace nk {

using Mac = std::array<std::uint8_t, 6>;

constexpr std::uint16_t kLocalPort = 31500;
constexpr std::uint16_t kDevicePort = 31501;
constexpr std::uint32_t kMagic = 0x26982334;
constexpr std::size_t kHeaderSize = 22;
constexpr std::size_t kAccountField = 21;  // user name and password fields
constexpr std::size_t kNameField = 78;     // device name of the fixed forms
constexpr std::size_t kMaxRecord = 960;    // record text of the variable form

enum Command : std::uint16_t {
    kCmdSearch = 0x0401,
    kCmdSearchReply = 0x0402,
    kCmdSetConfig = 0x0403,
    kCmdLogin = 0x0404,
    kCmdLoginResult = 0x0405,
    kCmdSetMac = 0x0501,
    kCmdSetConfigResult = 0x0602,
    kCmdSetMacResult = 0x0603,
};

// The lenient reading: split at ":", each of six parts read as hexadecimal
// (HexStringToInt), low byte kept; missing parts give 0.
Mac ParseMac(const std::string& text);
// The strict reading of a device MAC: exactly six parts of one or two
// hexadecimal digits. False (and `mac` unchanged) otherwise.
bool ParseMacStrict(const std::string& text, Mac& mac);
// Dotted text to four bytes: each of four parts read as a decimal number,
// low byte kept; a part that is not a number, or is missing, gives 0.
std::array<std::uint8_t, 4> ParseIPv4(const std::string& text);

// What the devices' request forms can carry. The requests below refuse, and
// send nothing for, anything these reject; callers check first to report it.
// User name and password of at most 21 bytes each.
bool ZTAccountFits(const std::string& user, const std::string& password);
// A record the set-configuration request accepts: version "0.0" with a name of
// at most 78 bytes or "1.0" with a text of at most 960 bytes, naming a single
// device's MAC.
bool ZTRecordFits(const std::string& deviceInfo);
// Two single devices' MACs; the new one no group address.
bool ZTMacChangeFits(const std::string& mac, const std::string& newMac);

// The requests a protocol object sent during its worker run, as (command,
// device MAC): a result is only accepted when a request stands behind it.
// Written on the worker thread, read on the parser thread.
class ZTRequestLog {
public:
    void Note(std::uint16_t command, const nk::Mac& device);
    bool Sent(std::uint16_t command, const nk::Mac& device) const;

private:
    mutable std::mutex lock_;
    std::set<std::pair<std::uint16_t, nk::Mac>> sent_;
};

}  // namespace nk

// Builds the requests and hands them to `send` (address, port, bytes).
class ZTDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    // `adapterMac` as the broadcast manager forms it ("2:4e:4b:0:0:1").
    ZTDiscoverSocket(const std::string& adapterMac, Sender send, nk::ZTRequestLog* log);

    // 0: queued.
    int SendSearch(const std::string& macFilter);
    // 0: queued; 1: refused (malformed MAC, user name or password over 21
    // bytes), nothing sent.
    int SendLogin(const std::string& mac, const std::string& user, const std::string& password,
                  const std::string& target);
    // 0: queued; -1: the record does not parse; 1: refused, nothing sent (a
    // version other than "0.0" and "1.0", a device MAC that is malformed,
    // all-FF or zero, a field that does not fit).
    int SendSetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password);
    // 0: queued; 1: refused (device MAC malformed, all-FF or zero; new MAC
    // malformed, a group address, all-FF or zero), nothing sent.
    int SendSetMac(const std::string& mac, const std::string& newMac);

private:
    std::string Header(std::uint16_t command, const nk::Mac& destination, std::uint8_t mode, std::size_t payload) const;

    nk::Mac adapterMac_;
    Sender send_;
    nk::ZTRequestLog* log_;
};

// Turns replies into results on the parser thread.
class ZTParserThread {
public:
    // `log` may be null: no result is then accepted.
    ZTParserThread(nk::ResultChannel* results, const std::string& adapterMac, const nk::ZTRequestLog* log);

    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    void ParseSearchReply(const unsigned char* data, std::size_t length, const std::string& sender);
    void ParseXmlReply(const std::string& sender, const std::string& text);
    void ParseResult(std::uint16_t command, const unsigned char* data, std::size_t length);

    nk::ResultChannel* results_;
    nk::Mac adapterMac_;
    bool filter_;  // false for an all-zero or all-FF adapter MAC
    const nk::ZTRequestLog* log_;
};

class ZTDiscoverProtocol : public IDiscoverProtocolBase {
public:
    ZTDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~ZTDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;
    int Login(const std::string& mac, const std::string& user, const std::string& password,
              const std::string& target) override;
    int SetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password) override;
    int SetMac(const std::string& mac, const std::string& newMac) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    nk::ZTRequestLog log_;
    ZTParserThread parser_;
    ZTDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

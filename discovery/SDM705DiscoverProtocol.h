// Discovery of the maker's SDM705 cameras: one probe from port 59124 to the
// group 234.200.200.200 port 59123. The probe names that group and port, so a
// device may answer there by multicast as well as by unicast to the sender.
//
// A reply of at least 416 bytes is read by fixed offsets (little-endian
// integers; an IPv4 address is a 32-bit number whose top byte is the first
// octet):
//   68 device name (64 bytes) | 136 MAC (6 bytes) | 142 web port (16 bits) |
//   148 mask | 152 gateway | 160 first DNS | 200 address mode (16 bits,
//   non-zero: DHCP) | 412 second DNS
// It carries no address of the device: the record takes the sender's.
// Records are DeviceInfo texts of version "1.6" (tag -1).
//
// The broadcast manager does not create this protocol; a caller constructs it
// per adapter address like the others.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nk {

constexpr std::uint16_t kSDM705LocalPort = 59124;
constexpr std::uint16_t kSDM705DevicePort = 59123;
constexpr char kSDM705Group[] = "234.200.200.200";
constexpr std::size_t kSDM705ReplyMin = 416;

// Builds the probe and hands it to `send` (address, port, bytes).
class SDM705DiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit SDM705DiscoverSocket(Sender send);

    // 0: queued.
    int SendSearch(const std::string& macFilter);

private:
    Sender send_;
};

// Turns replies into records on the parser thread.
class SDM705ParserThread {
public:
    explicit SDM705ParserThread(ResultChannel* results);

    // Nothing but the length is checked: every datagram of 416 bytes or more
    // gives one record.
    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    ResultChannel* results_;
};

}  // namespace nk

class SDM705DiscoverProtocol : public IDiscoverProtocolBase {
public:
    // Once the socket is open, the adapter's receive side joins the group;
    // when that fails, unicast replies still arrive.
    SDM705DiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~SDM705DiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    nk::SDM705ParserThread parser_;
    nk::SDM705DiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

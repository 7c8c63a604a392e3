// Discovery of recorders that answer the RaySharp search: a 16-byte probe
// from port 57078 to broadcast port 9333. A reply of at least 288 bytes is
// read by fixed offsets (texts end at their first zero byte or with their
// field; integers 32-bit little-endian):
//   68 mask | 84 gateway | 100 first DNS | 116 second DNS (16 bytes each) |
//   136 web port | 140 IP-type code | 144 model | 180 firmware version |
//   220 device name (16 bytes each) | 256 MAC text (32 bytes, "-" or ":")
// Records are DeviceInfo texts of version "1.0" (tag -1) that take the
// device's address from the sender.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nk {

constexpr std::uint16_t kRaySharpLocalPort = 57078;
constexpr std::uint16_t kRaySharpDevicePort = 9333;
constexpr std::size_t kRaySharpReplyMin = 288;

// IP-type texts of this protocol by code (not the IpTypeName order); any
// other code gives "Unknown".
inline constexpr const char* kRaySharpIpTypeName[4] = {"DHCP", "PPPoE", "Static IP", "3G"};

}  // namespace nk

// Builds the probe and hands it to `send` (address, port, bytes).
class RaySharpDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit RaySharpDiscoverSocket(Sender send);

    // 0: queued.
    int SendSearch(const std::string& macFilter);

private:
    Sender send_;
};

// Turns replies into records on the parser thread.
class RaySharpParserThread {
public:
    explicit RaySharpParserThread(nk::ResultChannel* results);

    // A reply shorter than 288 bytes, or with an empty MAC field, is dropped.
    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    nk::ResultChannel* results_;
};

class RaySharpDiscoverProtocol : public IDiscoverProtocolBase {
public:
    RaySharpDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~RaySharpDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    RaySharpParserThread parser_;
    RaySharpDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

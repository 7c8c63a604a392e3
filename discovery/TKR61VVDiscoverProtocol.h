// Discovery of the maker's TKR61VV cameras: one fixed binary probe from port
// 8089 to broadcast port 5050, answered by a binary description of at least
// 380 bytes (little-endian integers):
//   0 magic D4 ED CB B3 | 12 address mode (non-zero: DHCP) | 39 address text |
//   69 MAC (6 bytes) | 76 mask | 106 model | 170 HTTP port (16 bits) |
//   206 firmware version | 364 gateway
// Each text ends at its first zero byte or at the end of its field.
//
// Replies become DeviceInfo records of version "1.5" (tag -1) that take the
// device's address from the reply, not from the sender.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nk {

constexpr std::uint16_t kTKR61VVLocalPort = 8089;
constexpr std::uint16_t kTKR61VVDevicePort = 5050;
constexpr std::size_t kTKR61VVProbeSize = 52;
constexpr std::size_t kTKR61VVReplyMin = 380;

// The addresses this machine's host name resolves to (configured families
// only), as numeric texts in the resolver's order; empty when it fails.
std::vector<std::string> ResolveHostAddresses();

}  // namespace nk

// Builds the probe and hands it to `send` (address, port, bytes).
class TKR61VVDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;
    using Resolver = std::function<std::vector<std::string>()>;

    // The probe names `bindAddress`, where a device may send its answer. Only
    // without one (a socket bound to every address) is the host name resolved,
    // and its first IPv4 address named instead.
    TKR61VVDiscoverSocket(const std::string& bindAddress, Sender send, Resolver resolve = nk::ResolveHostAddresses);

    // 0: queued. Without any IPv4 address the address field stays zero and
    // the probe still goes out.
    int SendSearch(const std::string& macFilter);

private:
    std::string bindAddress_;
    Sender send_;
    Resolver resolve_;
};

// Turns replies into records on the parser thread.
class TKR61VVParserThread {
public:
    explicit TKR61VVParserThread(nk::ResultChannel* results);

    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    nk::ResultChannel* results_;
};

class TKR61VVDiscoverProtocol : public IDiscoverProtocolBase {
public:
    TKR61VVDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~TKR61VVDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    TKR61VVParserThread parser_;
    TKR61VVDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

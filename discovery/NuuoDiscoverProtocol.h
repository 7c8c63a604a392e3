// Discovery of Nuuo network video recorders: one SOAP "serverDiscovery"
// request from port 7788 to broadcast port 5566, answered by XML texts whose
// elements ("ipAddress", "macAddress", "port", ...) are found by name at any
// depth. Replies become DeviceInfo records of version "1.1" (tag -1) that
// take the device's address from the reply, not from the sender.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nk {

constexpr std::uint16_t kNuuoLocalPort = 7788;
constexpr std::uint16_t kNuuoDevicePort = 5566;

}  // namespace nk

// Hands the probe to `send` (address, port, bytes).
class NuuoDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit NuuoDiscoverSocket(Sender send);

    // 0: queued.
    int SendSearch(const std::string& macFilter);

private:
    Sender send_;
};

// Turns replies into records on the parser thread.
class NuuoParserThread {
public:
    explicit NuuoParserThread(nk::ResultChannel* results);

    // A datagram that is not XML, holds no element, or names no MAC address
    // describes no device and is dropped.
    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    nk::ResultChannel* results_;
};

class NuuoDiscoverProtocol : public IDiscoverProtocolBase {
public:
    NuuoDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~NuuoDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    NuuoParserThread parser_;
    NuuoDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

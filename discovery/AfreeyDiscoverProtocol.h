// Discovery of Afreey cameras: an 8-byte probe (big-endian words 0x00F6D9A4
// and 1) from port 49160 to broadcast port 49160. A reply of at least 284
// bytes is read by fixed offsets (integers big-endian):
//   8 MAC (6 bytes) | 16 IPv4 address | 20 web port | 24 model text
// The model ends at its first zero byte or with the datagram. The probe
// itself, coming back on the shared port, is too short to count.
//
// Replies become DeviceInfo records of version "1.2" (tag -1) that take the
// device's address from the reply; every field the reply does not carry
// reads "Login required".
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nk {

constexpr std::uint16_t kAfreeyPort = 49160;  // local and device port
constexpr std::size_t kAfreeyReplyMin = 284;

}  // namespace nk

// Builds the probe and hands it to `send` (address, port, bytes).
class AfreeyDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit AfreeyDiscoverSocket(Sender send);

    // 0: queued.
    int SendSearch(const std::string& macFilter);

private:
    Sender send_;
};

// Turns replies into records on the parser thread.
class AfreeyParserThread {
public:
    explicit AfreeyParserThread(nk::ResultChannel* results);

    // A datagram shorter than 284 bytes is dropped; nothing else is checked.
    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    nk::ResultChannel* results_;
};

class AfreeyDiscoverProtocol : public IDiscoverProtocolBase {
public:
    AfreeyDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~AfreeyDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    AfreeyParserThread parser_;
    AfreeyDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

// Discovery and network setting of DynaColor cameras. Every datagram is a
// comma-separated text with each byte inverted, Base64-encoded and followed
// by one zero byte; requests go from port 6667 to broadcast port 6666.
//   search       "DynaColor,00,????"
//   reply        "DynaColor,01,model,-,name,address,port,mask,gateway,dns,mac,..."
//   set network  "DynaColor,03,model,model,name,address,port,mask,gateway,dns,mac,eth0,static|dhcp\0"
// Only the pieces of a reply followed by a "," count as fields; a reply of
// fewer than eleven fields, or with an empty MAC field, is dropped. Replies
// become DeviceInfo records of version "1.3" (tag -1) that take the device's
// address from the reply.
//
// The set-network request carries no credentials and reaches every camera
// on the adapter's network, so only a record of version "1.3" whose values
// the text can carry goes out (see SendSetNetwork); nothing reports whether
// a camera applied it.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nk {

constexpr std::uint16_t kDynaColorLocalPort = 6667;
constexpr std::uint16_t kDynaColorDevicePort = 6666;

}  // namespace nk

// Builds the requests and hands them to `send` (address, port, bytes).
class DynaColorDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit DynaColorDiscoverSocket(Sender send);

    // 0: queued.
    int SendSearch(const std::string& macFilter);

    // 0 once the request was queued. 1, with nothing sent, when the record
    // does not parse, is not of version "1.3", lacks one of the fields the
    // request carries (ModelName, DeviceName, Ipv4/Addr, HttpPort, Ipv4/Mask,
    // Ipv4/Gateway, Ipv4/DNS1, MacAddr, IpType), has a "," or a control
    // character in one of the values sent, or has a MAC that is not six hex
    // parts joined by ":" or "-", or is all-FF or all zero. A long text is
    // sent whole.
    int SendSetNetwork(const std::string& deviceInfo);

    // Base64 of the inverted bytes of `text` (without the final zero byte).
    static std::string Encode(const std::string& text);
    // The inverted bytes of the Base64 text, up to the first zero byte among
    // them; the decoder's padding and final zero bytes come back as 0xFF.
    static std::string Decode(const std::string& text);

private:
    Sender send_;
};

// Turns replies into records on the parser thread.
class DynaColorParserThread {
public:
    explicit DynaColorParserThread(nk::ResultChannel* results);

    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    nk::ResultChannel* results_;
};

class DynaColorDiscoverProtocol : public IDiscoverProtocolBase {
public:
    DynaColorDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter);
    ~DynaColorDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;
    // -1 without an open socket, else SendSetNetwork's result. The user name
    // and password are not used: the camera asks for none.
    int SetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    DynaColorParserThread parser_;
    DynaColorDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

// Discovery of ONVIF network video transmitters of any maker by WS-Discovery:
// two SOAP Probe messages (types "tds:Device", then
// "dn:NetworkVideoTransmitter") from port 3702 to the group 239.255.255.250
// port 3702, answered by ProbeMatches sent to the prober's address and port.
//
// A reply is read as text: it must name "NetworkVideoTransmitter" somewhere;
// the XAddrs text gives the web port, the Scopes text the model
// ("hardware/...") and the name ("name/..."), both kept as sent (no
// percent-decoding). ProbeMatches carry no MAC address: it comes from the
// ARP table row of the sender's address, read once per accepted reply; a
// sender without a row gets "0". Records are DeviceInfo texts of version
// "1.5" (tag -1) holding the sender's address.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"
#include "discovery/ProtocolTable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace nk {

constexpr std::uint16_t kONVIFPort = 3702;  // local and device port
constexpr char kONVIFGroup[] = "239.255.255.250";

// The web port the first address of an XAddrs text names: the text between
// the ":" after "://" and "/onvif" (cut as DiscoveredText cuts), else "80".
std::string ONVIFPort(const std::string& xaddrs);

// The value after `marker` in the first blank-separated item of a Scopes text
// that holds it, as sent but cut as DiscoveredText cuts; empty when none
// does.
std::string ONVIFScopeValue(const std::string& scopes, const std::string& marker);

// Builds the two probes and hands them to `send` (address, port, bytes).
class ONVIFDiscoverSocket {
public:
    using Sender = std::function<void(const std::string& address, std::uint16_t port, const std::string& bytes)>;

    explicit ONVIFDiscoverSocket(Sender send);

    // 0: both queued, the device-service probe first.
    int SendSearch(const std::string& macFilter);

private:
    Sender send_;
};

// Turns replies into records on the parser thread.
class ONVIFParserThread {
public:
    // Reads an ARP table (address text -> MAC text as ReadArpTable gives it);
    // 0 when read.
    using ArpSource = std::function<int(std::map<std::string, std::string>& table)>;

    // Without a source, the machine's ARP table.
    explicit ONVIFParserThread(ResultChannel* results, ArpSource arp = {});

    void ParseReply(int error, const std::string& sender, const char* data, int length);

private:
    ResultChannel* results_;
    ArpSource arp_;
};

}  // namespace nk

class ONVIFDiscoverProtocol : public IDiscoverProtocolBase {
public:
    // The socket is bound to (adapter address, 3702) alone: matches come by
    // unicast, and a receive side on the wildcard address would take other
    // programs' probes, which name "NetworkVideoTransmitter" too.
    ONVIFDiscoverProtocol(nk::ResultChannel* results, const nk::AdapterAddress& adapter,
                          nk::ONVIFParserThread::ArpSource arp = {});
    ~ONVIFDiscoverProtocol() override = default;

    int Search(const std::string& macFilter) override;

    bool IsOpen() const { return endpoint_.IsOpen(); }

private:
    nk::ONVIFParserThread parser_;
    nk::ONVIFDiscoverSocket requests_;
    nk::DiscoverEndpoint endpoint_;  // last: its parser stops before the rest goes
};

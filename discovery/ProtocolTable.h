// The discovery protocols the broadcast manager creates for every local
// IPv4 address, in creation order. A protocol family plugs in as one line of
// the table in ProtocolTable.cpp.
#pragma once

#include "discovery/BroadcastResults.h"
#include "discovery/DiscoverProtocol.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nk {

// The local adapter address a set of protocols is made for.
struct AdapterAddress {
    std::string mac;     // lower-case hexadecimal bytes without leading zeros, ":" between
    std::string ipv4;    // empty: bind to every local address
    std::string ifName;  // the interface the address belongs to
};

using DiscoverProtocolFactory =
    std::function<std::unique_ptr<IDiscoverProtocolBase>(ResultChannel* results, const AdapterAddress& adapter)>;

struct DiscoverProtocolEntry {
    std::string name;
    DiscoverProtocolFactory create;
};

const std::vector<DiscoverProtocolEntry>& DiscoverProtocolTable();

}  // namespace nk

#include "discovery/ProtocolTable.h"

const std::vector<DiscoverProtocolEntry>& DiscoverProtocolTable()
{
    // One line per family, in creation order, for example
    //   {"Nuuo", [](ResultChannel* r, const AdapterAddress& a) {
    //        return std::make_unique<NuuoDiscoverProtocol>(r, a.ipv4, a.ifName); }},
    static const std::vector<DiscoverProtocolEntry> table = {};
    return table;
}

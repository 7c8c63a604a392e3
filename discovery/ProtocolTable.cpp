#include "discovery/ProtocolTable.h"

#include "discovery/ZTDiscoverProtocol.h"

const std::vector<DiscoverProtocolEntry>& DiscoverProtocolTable()
{
    // One line per family, in creation order.
    static const std::vector<DiscoverProtocolEntry> table = {
        {"ZT", [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<ZTDiscoverProtocol>(r, a); }},
    };
    return table;
}

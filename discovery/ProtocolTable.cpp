/*
 * Lists the protocol families as name and factory pairs. Each factory builds its family's protocol
 * for one result channel and adapter address and returns it as an IDiscoverProtocolBase.
 */
#include "discovery/ProtocolTable.h"

#include "discovery/AfreeyDiscoverProtocol.h"
#include "discovery/DynaColorDiscoverProtocol.h"
#include "discovery/NuuoDiscoverProtocol.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/RaySharpDiscoverProtocol.h"
#include "discovery/TKR61VVDiscoverProtocol.h"
#include "discovery/ValueIPDiscoverProtocol.h"
#include "discovery/ZTDiscoverProtocol.h"

namespace nk {

const std::vector<DiscoverProtocolEntry>& DiscoverProtocolTable()
{
    // One line per family, in creation order.
    static const std::vector<DiscoverProtocolEntry> table = {
        {"ZT", [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<ZTDiscoverProtocol>(r, a); }},
        {"Nuuo",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<NuuoDiscoverProtocol>(r, a); }},
        {"Afreey",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<AfreeyDiscoverProtocol>(r, a); }},
        {"DynaColor",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<DynaColorDiscoverProtocol>(r, a); }},
        {"TKR61VV",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<TKR61VVDiscoverProtocol>(r, a); }},
        {"ValueIP",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<ValueIPDiscoverProtocol>(r, a); }},
        {"RaySharp",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<RaySharpDiscoverProtocol>(r, a); }},
        {"ONVIF",
         [](ResultChannel* r, const AdapterAddress& a) { return std::make_unique<ONVIFDiscoverProtocol>(r, a); }},
    };
    return table;
}

}  // namespace nk

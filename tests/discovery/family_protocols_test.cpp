// The protocol objects of the TKR61VV, Nuuo, SDM705, RaySharp, Afreey,
// DynaColor, ValueIP and ONVIF families
// without an open socket, and where the manager's table creates them.
#include "discovery/AfreeyDiscoverProtocol.h"
#include "discovery/DynaColorDiscoverProtocol.h"
#include "discovery/NuuoDiscoverProtocol.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "discovery/ProtocolTable.h"
#include "discovery/RaySharpDiscoverProtocol.h"
#include "discovery/SDM705DiscoverProtocol.h"
#include "discovery/TKR61VVDiscoverProtocol.h"
#include "discovery/ValueIPDiscoverProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using nk::AdapterAddress;
using nk::DiscoverProtocolTable;
using nk::ResultChannel;

namespace {

// For seven families, an object whose bind failed rejects only Search, with -1. Login, SetConfig
// and SetMac return 1, and nothing is queued during the object's life or its destruction.
// DynaColor is tested separately.
TEST(FamilyProtocols, ClosedSocketFailsSearchOnlyAndQueuesNothing)
{
    // Not an address of this machine: the bind fails, nothing is ever sent.
    const AdapterAddress nowhere{"2:4e:4b:0:0:1", "203.0.113.77", "nosuchif0"};
    // Each factory captures nowhere by reference, which stays valid for the whole loop.
    struct Family {
        const char* name;
        std::function<std::unique_ptr<IDiscoverProtocolBase>(ResultChannel*)> create;
    } const families[] = {
        {"TKR61VV", [&](ResultChannel* r) { return std::make_unique<TKR61VVDiscoverProtocol>(r, nowhere); }},
        {"Nuuo", [&](ResultChannel* r) { return std::make_unique<NuuoDiscoverProtocol>(r, nowhere); }},
        {"SDM705", [&](ResultChannel* r) { return std::make_unique<SDM705DiscoverProtocol>(r, nowhere); }},
        {"RaySharp", [&](ResultChannel* r) { return std::make_unique<RaySharpDiscoverProtocol>(r, nowhere); }},
        {"Afreey", [&](ResultChannel* r) { return std::make_unique<AfreeyDiscoverProtocol>(r, nowhere); }},
        {"ValueIP", [&](ResultChannel* r) { return std::make_unique<ValueIPDiscoverProtocol>(r, nowhere); }},
        {"ONVIF", [&](ResultChannel* r) { return std::make_unique<ONVIFDiscoverProtocol>(r, nowhere); }},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.name);
        // A fresh channel per family, so a record queued by one family cannot count against
        // another.
        ResultChannel results{nullptr, 0};
        auto p = f.create(&results);
        EXPECT_EQ(p->Search("FF:FF:FF:FF:FF:FF"), -1);
        EXPECT_EQ(p->Login("00:1B:A9:05:3C:E0", "a", "b", "255.255.255.255"), 1);
        EXPECT_EQ(p->SetConfig("<DeviceInfo version=\"1.0\"/>", "a", "b"), 1);
        EXPECT_EQ(p->SetMac("00:1B:A9:05:3C:E0", "00:1B:A9:05:3C:E1"), 1);
        // Destroyed before the check so that anything queued during teardown is counted too.
        p.reset();
        EXPECT_EQ(results.Queue().Size(), 0u);
    }
}

// DynaColor differs from the other families: SetConfig fails with -1 like Search, while Login and
// SetMac still return 1.
TEST(FamilyProtocols, ClosedDynaColorSocketFailsSearchAndSetConfig)
{
    const AdapterAddress nowhere{"2:4e:4b:0:0:1", "203.0.113.77", "nosuchif0"};
    ResultChannel results{nullptr, 0};
    DynaColorDiscoverProtocol p(&results, nowhere);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.Search("FF:FF:FF:FF:FF:FF"), -1);
    EXPECT_EQ(p.SetConfig("<DeviceInfo version=\"1.3\"/>", "", ""), -1);
    EXPECT_EQ(p.Login("00:1B:A9:05:3C:E0", "a", "b", "255.255.255.255"), 1);
    EXPECT_EQ(p.SetMac("00:1B:A9:05:3C:E0", "00:1B:A9:05:3C:E1"), 1);
}

TEST(FamilyProtocols, TableCreatesThemInSearchOrderWithoutSDM705)
{
    std::vector<std::string> names;
    for (const auto& entry : DiscoverProtocolTable())
        names.push_back(entry.name);
    // The order in which the manager creates the protocols. SDM705 is absent, which is why the
    // manager tests never probe SDM705 cameras.
    EXPECT_EQ(names, (std::vector<std::string>{"ZT", "Nuuo", "Afreey", "DynaColor", "TKR61VV", "ValueIP", "RaySharp",
                                               "ONVIF"}));
}

}  // namespace

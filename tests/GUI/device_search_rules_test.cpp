// The device search's parts that need no display: the capability bits a
// listed device starts with, the queue of discovered records and the
// dispatcher registry's per-device entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/CapabilityTable.h"
#include "GUI/DispatcherRegistry.h"
#include "GUI/FoundDeviceQueue.h"
#include "GUI/MainFrameRules.h"

namespace {

using namespace nk;

std::string Ones(std::vector<int> positions)
{
    std::string text(14, '0');
    for (int k : positions)
        text[k] = '1';
    return text;
}

std::vector<int> Range(int from, int to, std::vector<int> more = {})
{
    for (int k = from; k <= to; ++k)
        more.push_back(k);
    return more;
}

TEST(CapabilityTable, TextPerDriverKind)
{
    const struct {
        const char* kind;
        std::string bits;
    } cases[] = {
        {"Afreey", Ones(Range(1, 13))},
        {"DynaColor", Ones(Range(1, 13))},
        {"IPCam", Ones(Range(1, 13))},
        {"VQD", Ones({})},
        {"DVR", Ones(Range(4, 13, {1}))},
        {"ZTP3", Ones(Range(5, 12, {1}))},
        {"ZTP2", Ones(Range(5, 12, {1}))},
        {"ZTIPCam", Ones(Range(1, 13))},
        {"ZTDVR", Ones({1, 5, 6, 7, 12})},
        {"SDM705", Ones({5, 6, 7, 12, 13})},
        {"Nuuo", Ones({})},
        {"ONVIF", Ones({})},
        {"ICatchDvr", Ones({5, 6, 7, 10, 12})},
        {"TKR61VV", Ones({5, 6, 7, 12, 13})},
        // No mask, gateway or DNS changes for ValueIP devices.
        {"ValueIP", Ones(Range(1, 7, {12, 13}))},
        {"RaySharp", Ones({})},
        {"", ""},
        {"ztp2", ""},
        {"ONVIF ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CapabilityStringFor(c.kind), c.bits) << c.kind;
        unsigned bits = 0;
        for (int k = 0; k < static_cast<int>(c.bits.size()); ++k)
            bits |= c.bits[k] == '1' ? 1u << k : 0u;
        EXPECT_EQ(CapabilityBitsFor(c.kind), bits) << c.kind;
        EXPECT_EQ(bits & (1u << CAP_AUTHORISED), 0u) << c.kind;
    }
}

TEST(CapabilityStore, EmptyListHasEveryBitAndLoginMarksOnlyStoredMacs)
{
    CapabilityStore store;
    EXPECT_TRUE(store.TestAll({}, CAP_REBOOT));
    store.Set("00:1A:2B:00:00:01", CapabilityBitsFor("ZTDVR"), "ZTDVR");
    store.MarkAuthorised("00:1A:2B:00:00:01");
    EXPECT_TRUE(store.Test("00:1A:2B:00:00:01", CAP_AUTHORISED));
    EXPECT_FALSE(store.Test("00:1A:2B:00:00:01", CAP_LOGIN));
    EXPECT_TRUE(store.Test("00:1A:2B:00:00:01", CAP_SET_IP));
    store.MarkAuthorised("00:1a:2b:00:00:01");
    EXPECT_FALSE(store.Test("00:1a:2b:00:00:01", CAP_AUTHORISED));
    EXPECT_FALSE(store.TestAll({"00:1A:2B:00:00:01", "00:1a:2b:00:00:01"}, CAP_AUTHORISED));
}

std::string Record(const std::string& mac, const std::string& address, const std::string& protocol = "ZTP3")
{
    return "<DeviceInfo version=\"1.0\"><MacAddr>" + mac + "</MacAddr><Ipv4><Addr>" + address +
           "</Addr></Ipv4><Protocol>" + protocol + "</Protocol></DeviceInfo>";
}

TEST(FoundDeviceQueue, FirstRecordOfADeviceInASearchWaitsAndTakesThePlaceOfAnEarlierOne)
{
    FoundDeviceQueue queue;
    queue.Push(Record("00:1A:2B:00:00:01", "10.0.0.5"));
    queue.Push(Record("00:1A:2B:00:00:02", "10.0.0.6"));
    // The device's second answer to the same search: the first one waits.
    queue.Push(Record("00:1a:2b:00:00:01", "10.0.0.5", "ZTIPCam"));
    // The device's ONVIF record does not replace its own protocol's record.
    queue.Push(Record("00:1A:2B:00:00:02", "10.0.0.6", "ONVIF"));
    // ONVIF records without a MAC are told apart by address.
    queue.Push(Record("0", "10.0.0.8", "ONVIF"));
    queue.Push(Record("0", "10.0.0.9", "ONVIF"));
    queue.Push(Record("0", "10.0.0.8", "ONVIF"));
    EXPECT_EQ(queue.Size(), 5u);
    const std::vector<std::string> expected = {
        Record("00:1A:2B:00:00:01", "10.0.0.5"),
        Record("00:1A:2B:00:00:02", "10.0.0.6"),
        Record("00:1A:2B:00:00:02", "10.0.0.6", "ONVIF"),
        Record("0", "10.0.0.8", "ONVIF"),
        Record("0", "10.0.0.9", "ONVIF"),
    };
    EXPECT_EQ(queue.TakeAll(), expected);
    EXPECT_EQ(queue.Size(), 0u);

    // Late answers wait for the next search. There the device's first fresh
    // record takes the place of the stale one; its later ones do not.
    queue.Push(Record("00:1A:2B:00:00:01", "10.0.0.5"));
    queue.Push(Record("00:1A:2B:00:00:03", "10.0.0.10"));
    queue.NewSearch();
    queue.Push(Record("00:1a:2b:00:00:01", "10.0.0.7"));
    queue.Push(Record("00:1A:2B:00:00:01", "10.0.0.5", "ZTIPCam"));
    queue.Push(Record("00:1A:2B:00:00:04", "10.0.0.11"));
    queue.Push(Record("00:1A:2B:00:00:04", "10.0.0.12"));
    const std::vector<std::string> next = {
        Record("00:1a:2b:00:00:01", "10.0.0.7"),
        Record("00:1A:2B:00:00:03", "10.0.0.10"),
        Record("00:1A:2B:00:00:04", "10.0.0.11"),
    };
    EXPECT_EQ(queue.TakeAll(), next);
}

TEST(GetXmlTagValue, TextBetweenTheFirstMarkers)
{
    EXPECT_EQ(GetXmlTagValue("<a><Property>ZTP2</Property></a>", "Property"), "ZTP2");
    EXPECT_EQ(GetXmlTagValue("<Property>ZTP2", "Property"), "");
    EXPECT_EQ(GetXmlTagValue("<Property x=\"1\">ZTP2</Property>", "Property"), "");
    EXPECT_EQ(GetXmlTagValue("", "Property"), "");
}

TEST(DispatcherRegistry, DeviceEntriesAreMadeOnceAndErasedOnlyByTheirOwner)
{
    DispatcherRegistry registry;
    EXPECT_TRUE(registry.IsEmpty());
    std::shared_ptr<HttpCtrl> first = registry.GetOrCreate("00:1A:2B:00:00:01", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(registry.GetOrCreate("00:1A:2B:00:00:01", false), nullptr);
    EXPECT_EQ(registry.GetOrCreate("00:1A:2B:00:00:01", true), first);
    registry.GetMain();
    EXPECT_EQ(registry.CountDevices(), 1);

    // Cleared and made again: the old holder's erase leaves the new entry.
    registry.Clear();
    EXPECT_EQ(registry.CountDevices(), 0);
    std::shared_ptr<HttpCtrl> second = registry.GetOrCreate("00:1A:2B:00:00:01", false);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(registry.Erase("00:1A:2B:00:00:01", first));
    EXPECT_FALSE(registry.Erase("00:1A:2B:00:00:01", nullptr));
    EXPECT_EQ(registry.CountDevices(), 1);
    EXPECT_TRUE(registry.Erase("00:1A:2B:00:00:01", second));
    EXPECT_EQ(registry.CountDevices(), 0);
    EXPECT_TRUE(registry.IsEmpty());
}

}  // namespace

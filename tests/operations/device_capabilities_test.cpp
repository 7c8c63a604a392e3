// What a listed device may do and how its long work is dispatched, without a
// window: the capability bits a device starts with, the store of them, and
// the dispatcher registry's per-device entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "operations/CapabilityTable.h"
#include "operations/CommandRules.h"
#include "operations/DispatcherRegistry.h"

namespace {

using namespace nk;

// Builds a 14-character text of '0' with '1' at each listed position, so Ones({1, 5}) gives
// "01000100000000". Positions must lie in 0..13, as the indexing is not checked.
std::string Ones(std::vector<int> positions)
{
    std::string text(14, '0');
    for (int k : positions)
        text[k] = '1';
    return text;
}

// Appends from..to, both ends included, after the extra positions given, so Range(4, 13, {1})
// yields {1, 4, 5, ..., 13}. When from exceeds to, only the extras remain.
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
    // Each kind is checked both as text and as number. A kind not matched exactly, such as an
    // empty text, another letter case or a trailing space, must give an empty text and therefore
    // 0.
    for (const auto& c : cases) {
        EXPECT_EQ(CapabilityStringFor(c.kind), c.bits) << c.kind;
        unsigned bits = 0;
        for (int k = 0; k < static_cast<int>(c.bits.size()); ++k)
            bits |= c.bits[k] == '1' ? 1u << k : 0u;
        EXPECT_EQ(CapabilityBitsFor(c.kind), bits) << c.kind;
        // No starting text grants the authorised bit. It only appears through MarkAuthorised.
        EXPECT_EQ(bits & (1u << CAP_AUTHORISED), 0u) << c.kind;
    }
}

TEST(CapabilityStore, EmptyListHasEveryBitAndLoginMarksOnlyStoredMacs)
{
    CapabilityStore store;
    // With no MACs to check, TestAll holds for any bit.
    EXPECT_TRUE(store.TestAll({}, CAP_REBOOT));
    store.Set("00:1A:2B:00:00:01", CapabilityBitsFor("ZTDVR"), "ZTDVR");
    // Marking adds the authorised bit alone. The test expects the ZTDVR bits stored by Set to stay
    // as they were: login still clear, set-IP still set.
    store.MarkAuthorised("00:1A:2B:00:00:01");
    EXPECT_TRUE(store.Test("00:1A:2B:00:00:01", CAP_AUTHORISED));
    EXPECT_FALSE(store.Test("00:1A:2B:00:00:01", CAP_LOGIN));
    EXPECT_TRUE(store.Test("00:1A:2B:00:00:01", CAP_SET_IP));
    // MACs match case-sensitively. The lowercase form is no stored entry, so marking it does
    // nothing. TestAll fails as soon as one listed MAC lacks the bit.
    store.MarkAuthorised("00:1a:2b:00:00:01");
    EXPECT_FALSE(store.Test("00:1a:2b:00:00:01", CAP_AUTHORISED));
    EXPECT_FALSE(store.TestAll({"00:1A:2B:00:00:01", "00:1a:2b:00:00:01"}, CAP_AUTHORISED));
}

TEST(DispatcherRegistry, DeviceEntriesAreMadeOnceAndErasedOnlyByTheirOwner)
{
    DispatcherRegistry registry;
    EXPECT_TRUE(registry.IsEmpty());
    // With false, a MAC that already has an entry yields nullptr. With true, the existing entry is
    // returned.
    std::shared_ptr<HttpCtrl> first = registry.GetOrCreate("00:1A:2B:00:00:01", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(registry.GetOrCreate("00:1A:2B:00:00:01", false), nullptr);
    EXPECT_EQ(registry.GetOrCreate("00:1A:2B:00:00:01", true), first);
    // The main dispatcher is not counted among the device entries.
    registry.GetMain();
    EXPECT_EQ(registry.CountDevices(), 1);

    // Cleared and made again: the old holder's erase leaves the new entry.
    registry.Clear();
    EXPECT_EQ(registry.CountDevices(), 0);
    std::shared_ptr<HttpCtrl> second = registry.GetOrCreate("00:1A:2B:00:00:01", false);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Erase removes an entry only when the holder passed is the current one. A stale or null
    // holder returns false and leaves the entry in place.
    EXPECT_FALSE(registry.Erase("00:1A:2B:00:00:01", first));
    EXPECT_FALSE(registry.Erase("00:1A:2B:00:00:01", nullptr));
    EXPECT_EQ(registry.CountDevices(), 1);
    EXPECT_TRUE(registry.Erase("00:1A:2B:00:00:01", second));
    EXPECT_EQ(registry.CountDevices(), 0);
    EXPECT_TRUE(registry.IsEmpty());
}

}  // namespace

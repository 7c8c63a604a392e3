// The device search on its own, without a window: a fake table of rows, a
// fake window side, fake drivers and a queue of user-interface steps the
// test pumps. The wait thread's sleeps pass at once, so a search lists as
// soon as its steps are pumped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GUI/DeviceSearch.h"
#include "operations/DispatcherRegistry.h"
#include "GUI/FrameThreads.h"
#include "operations/CommandRules.h"
#include "GUI/components/RowView.h"
#include "tests/GUI/support/fake_rows.h"
#include "tests/GUI/support/fake_search_window.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/support/queue_poster.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;

using nktest::FakeRows;
using nktest::FakeSearchWindow;

// The "ZTP2" drivers' system information waits for `hold` once it is set.
struct Rig {
    Rig()
    {
        search = std::make_unique<DeviceSearch>(window, rows, drivers, capabilities, GuardedPoster(alive, steps),
                                                [](std::int32_t, const std::atomic<bool>& stop) { return !stop; });
    }
    ~Rig()
    {
        alive.reset();
        search.reset();
        EXPECT_TRUE(WaitForFrameThreads(10000 * nktest::TimeoutScale()));
    }
    HttpCtrl::DriverFactory Drivers()
    {
        return [base = fakes.Factory(), hold = holdInformation](const std::string& protocol, std::int32_t ms) {
            std::unique_ptr<IHttpCtrl> driver = base(protocol, ms);
            if (protocol == "ZTP2") {
                nktest::FakeScript script;
                script.hold = hold;
                static_cast<nktest::FakeHttpCtrl*>(driver.get())->Script("GetSystemInfo", script);
            }
            return driver;
        };
    }
    // Runs the steps of every thread until the search has listed and no
    // thread is left.
    bool Settle()
    {
        const auto guard = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
        do {
            // A thread's last step is queued before the thread ends.
            const bool ended = LiveFrameThreads() == 0;
            steps->RunPending();
            while (window.RunScheduled()) {
            }
            if (ended && !search->IsRunning())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < guard);
        return false;
    }

    std::shared_ptr<nktest::QueuePoster> steps = std::make_shared<nktest::QueuePoster>();
    std::shared_ptr<char> alive = std::make_shared<char>(0);
    std::shared_ptr<nktest::Latch> holdInformation = std::make_shared<nktest::Latch>();
    nktest::FakeDriverSet fakes;
    DispatcherRegistry drivers{Drivers()};
    CapabilityStore capabilities;
    FakeRows rows;
    FakeSearchWindow window;
    std::unique_ptr<DeviceSearch> search;
};

std::string FoundRecord(const std::string& mac, const std::string& address, const std::string& kind = "ZTP3",
                        const std::string& protocol = "Tarsk")
{
    return "<DeviceInfo version=\"1.0\"><DeviceName encoding=\"utf-8\">Lobby</DeviceName><MacAddr>" + mac +
           "</MacAddr><Ipv4><Addr>" + address + "</Addr></Ipv4><Protocol>" + protocol + "</Protocol><Property>" + kind +
           "</Property><HttpPort>80</HttpPort></DeviceInfo>";
}

TEST(DeviceSearchAlone, ADeviceGetsOneRowWhicheverWayItsRecordsCome)
{
    Rig rig;
    rig.holdInformation->Open();
    rig.search->OnFindDevice(3000);
    rig.search->OnDeviceFound(FoundRecord("00:1a:2b:00:00:01", "10.0.0.20"));
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:00:00:01", "10.0.0.21"));
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(rig.rows.RowCount(), 1);
    EXPECT_EQ(rig.rows.Cell(0, "IPADDR"), "10.0.0.20");
    EXPECT_EQ(rig.rows.Cell(0, "OLDIPADDR"), "10.0.0.20:80");
    EXPECT_TRUE(rig.rows.IsLocked(0));

    // After the listing: completed by an information thread (listed at
    // once), listed by hand, and as an ONVIF record without a MAC from the
    // listed address.
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:00:00:01", "10.0.0.23", "ZTP2"));
    rig.search->list_device(FoundRecord("00:1A:2B:00:00:01", "10.0.0.22"));
    rig.search->list_device(FoundRecord("0", "10.0.0.20", "ONVIF", "ONVIF"));
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.rows.RowCount(), 1);
    EXPECT_EQ(rig.fakes.Log()->Count(), 1u);
    EXPECT_TRUE(rig.search->IsListed("00:1A:2B:00:00:01"));

    // The wait counted as busy work once, and its traces are gone.
    EXPECT_EQ(rig.window.discoveries, 1);
    EXPECT_EQ(rig.window.busy, 0);
    EXPECT_EQ(rig.window.status, "");
    EXPECT_FALSE(rig.window.dialogOpen);
}

TEST(DeviceSearchAlone, InformationOfAnEarlierSearchIsDroppedAndTheCurrentOnesListed)
{
    Rig rig;
    rig.search->OnFindDevice(1000);
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:00:00:07", "10.0.0.40", "ZTP2"));
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return !rig.search->IsRunning(); }));
    // Refresh while the information of the first search is still asked.
    rig.search->OnFindDevice(1000);
    rig.holdInformation->Open();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.rows.RowCount(), 0);
    EXPECT_FALSE(rig.search->IsListed("00:1A:2B:00:00:07"));
    EXPECT_TRUE(rig.drivers.IsEmpty());

    // The same device completed within the current search: listed.
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:00:00:07", "10.0.0.41", "ZTP2"));
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(rig.rows.RowCount(), 1);
    EXPECT_EQ(rig.rows.Cell(0, "IPADDR"), "10.0.0.41");
    EXPECT_EQ(rig.window.busy, 0);
}

TEST(DeviceSearchAlone, RecordsCompletedTogetherAfterTheListingArePlacedInOneStep)
{
    Rig rig;
    rig.search->OnFindDevice(1000);
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:00:01:00", "10.0.1.1"));
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(rig.rows.RowCount(), 1);
    const int relayouts = rig.rows.relayouts;

    // Information requests that end together after the listing, as requests
    // that time out together do.
    constexpr int kLate = 50;
    for (int i = 0; i < kLate; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:1A:2B:00:02:%02X", i);
        rig.search->OnDeviceFound(FoundRecord(mac, "10.0.2." + std::to_string(i + 1), "ZTP2"));
    }
    rig.holdInformation->Open();
    const auto guard = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
    while (LiveFrameThreads() != 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(LiveFrameThreads(), 0);
    // One turn takes every completion; the rows come in the step after it.
    rig.steps->RunPending();
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_EQ(rig.rows.RowCount(), 1 + kLate);
    const std::vector<std::pair<int, int>> together = {{1, 1 + kLate}};
    EXPECT_EQ(rig.rows.latePlacements, together);
    EXPECT_EQ(rig.rows.relayouts, relayouts) << "a layout of the whole table per late row";
    EXPECT_FALSE(rig.window.RunScheduled());
}

// Record `i` of a long listing: every third one ONVIF, each with a MAC and
// an address of its own.
std::string ListingRecord(int i)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:1A:2B:00:%02X:%02X", i / 256, i % 256);
    const std::string address = "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
    return i % 3 == 0 ? FoundRecord(mac, address, "ONVIF", "ONVIF") : FoundRecord(mac, address);
}

std::vector<std::string> ListedAddresses(const FakeRows& rows)
{
    std::vector<std::string> addresses;
    for (int row = 0; row < rows.RowCount(); ++row)
        addresses.push_back(rows.Cell(row, "IPADDR"));
    return addresses;
}

TEST(DeviceSearchAlone, ALongListingGoesInStepsInOrderAndTheSearchEndsWithTheLast)
{
    constexpr int kStep = int(DeviceSearch::kListingStepRows);
    constexpr int kRecords = 2 * kStep + kStep / 2;
    Rig rig;
    rig.holdInformation->Open();
    rig.search->OnFindDevice(1000);
    std::vector<std::string> own;
    std::vector<std::string> onvif;
    for (int i = 0; i < kRecords; ++i) {
        rig.search->OnDeviceFound(ListingRecord(i));
        const std::string address = "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
        (i % 3 == 0 ? onvif : own).push_back(address);
    }
    std::vector<std::string> expected = own;
    expected.insert(expected.end(), onvif.begin(), onvif.end());

    // The first step lists its share; the search still runs and keeps
    // Refresh off.
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return bool(rig.window.scheduled); }));
    EXPECT_EQ(ListedAddresses(rig.rows), std::vector<std::string>(expected.begin(), expected.begin() + kStep));
    EXPECT_TRUE(rig.search->IsRunning());
    EXPECT_EQ(rig.window.busy, 1);
    EXPECT_TRUE(rig.window.dialogOpen);

    // Completed by an information thread meanwhile: listed after the rest.
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:FF:00:01", "10.2.0.1", "ZTP2"));
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return rig.drivers.IsEmpty(); }));
    expected.push_back("10.2.0.1");
    EXPECT_EQ(rig.rows.RowCount(), kStep);

    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_EQ(rig.rows.RowCount(), 2 * kStep);
    EXPECT_TRUE(rig.search->IsRunning());
    EXPECT_EQ(rig.window.busy, 1);
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_FALSE(rig.window.RunScheduled());
    EXPECT_EQ(ListedAddresses(rig.rows), expected);
    EXPECT_FALSE(rig.search->IsRunning());
    EXPECT_EQ(rig.window.busy, 0);
    EXPECT_EQ(rig.window.status, "");
    EXPECT_FALSE(rig.window.dialogOpen);
}

// While the window holds its rows (it asks the user something) no step of
// the search lists a row, the listing's first step at the wait's end and the
// late rows' step alike: each waits for a turn in which rows may move.
TEST(DeviceSearchAlone, NoRowIsListedWhileTheWindowHoldsItsRows)
{
    Rig rig;
    rig.holdInformation->Open();
    rig.window.held = true;
    rig.search->OnFindDevice(1000);
    for (int i = 0; i < int(DeviceSearch::kListingStepRows) + 1; ++i)
        rig.search->OnDeviceFound(ListingRecord(i));
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return bool(rig.window.scheduled); }));
    EXPECT_EQ(rig.rows.RowCount(), 0) << "listed at the wait's end";
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_TRUE(rig.window.RunScheduled());
        EXPECT_EQ(rig.rows.RowCount(), 0) << "listed in a later turn";
    }
    EXPECT_TRUE(rig.search->IsRunning());

    rig.window.held = false;
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_EQ(rig.rows.RowCount(), int(DeviceSearch::kListingStepRows));
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_FALSE(rig.search->IsRunning());

    // Completed after the listing while the rows are held: listed once they
    // are not, with every record that came meanwhile.
    rig.window.held = true;
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:FF:00:01", "10.2.0.1", "ZTP2"));
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return bool(rig.window.scheduled); }));
    ASSERT_TRUE(rig.window.RunScheduled());
    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:FF:00:02", "10.2.0.2", "ZTP2"));
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return rig.drivers.IsEmpty(); }));
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_EQ(rig.rows.RowCount(), int(DeviceSearch::kListingStepRows) + 1);
    rig.window.held = false;
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_FALSE(rig.window.RunScheduled());
    EXPECT_EQ(rig.rows.RowCount(), int(DeviceSearch::kListingStepRows) + 3);
    EXPECT_EQ(rig.rows.latePlacements.size(), 1u);
}

TEST(DeviceSearchAlone, ANewSearchDropsTheRestOfAListing)
{
    Rig rig;
    rig.search->OnFindDevice(1000);
    for (int i = 0; i < int(DeviceSearch::kListingStepRows) + 1; ++i)
        rig.search->OnDeviceFound(ListingRecord(i));
    ASSERT_TRUE(rig.steps->PumpUntil([&rig] { return bool(rig.window.scheduled); }));

    // Whatever lets a new search start now, the old listing's last step
    // finds it waiting and leaves it alone.
    rig.window.busy = 0;
    rig.search->OnFindDevice(1000);
    ASSERT_TRUE(rig.window.RunScheduled());
    EXPECT_EQ(rig.rows.RowCount(), 0);
    EXPECT_TRUE(rig.search->IsRunning());
    EXPECT_TRUE(rig.window.dialogOpen);

    rig.search->OnDeviceFound(FoundRecord("00:1A:2B:FF:00:02", "10.2.0.2"));
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(ListedAddresses(rig.rows), std::vector<std::string>{"10.2.0.2"});
    EXPECT_EQ(rig.window.busy, 0);
}

}  // namespace

// The device search on its own, without a window: a fake table of rows, a
// fake window side, fake drivers and a queue of user-interface steps the
// test pumps. The wait thread's sleeps pass at once, so a search lists as
// soon as its steps are pumped.
#include <gtest/gtest.h>

#include <chrono>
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
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/support/queue_poster.h"

namespace {

using namespace nk;

using nktest::FakeRows;

class FakeWindow : public SearchWindow {
public:
    int BusyWorkCount() const override { return busy; }
    void BeginBusyWork() override { ++busy; }
    void EndBusyWork() override { --busy; }
    void UpdateToolbarState() override {}
    void UpdateMenuState() override {}
    bool StartDiscovery(int) override
    {
        ++discoveries;
        return true;
    }
    void SetSearchStatus(const std::string& text) override { status = text; }
    void AddSearchStatusDot() override { status += "."; }
    void OpenSearchWaitDialog(int) override { dialogOpen = true; }
    void CloseSearchWaitDialog() override { dialogOpen = false; }

    int busy = 0;
    int discoveries = 0;
    std::string status;
    bool dialogOpen = false;
};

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
        EXPECT_TRUE(WaitForFrameThreads(10000));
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
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            // A thread's last step is queued before the thread ends.
            const bool ended = LiveFrameThreads() == 0;
            steps->RunPending();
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
    FakeWindow window;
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

}  // namespace

// A long listing in steps into the real device grid, with the user filtering
// and sorting between the steps: the search runs on a fake window side whose
// steps the test runs one by one, with fake drivers and a queue of
// user-interface steps. Rows listed after a filter or a sort obey it, as do
// rows an information thread completes after the listing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/grid.h>

#include "GUI/DeviceSearch.h"
#include "GUI/FrameThreads.h"
#include "GUI/GridRowView.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "operations/CommandRules.h"
#include "operations/DispatcherRegistry.h"
#include "tests/GUI/components/settings_fixture.h"
#include "tests/GUI/support/fake_search_window.h"
#include "tests/GUI/support/pump.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/support/queue_poster.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;

std::string Record(const std::string& name, int n, const std::string& kind)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:1A:2B:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    // Addresses in an order far from the listing's.
    const int spread = (n * 7919) % 4001;
    const std::string address = "10." + std::to_string(spread / 250) + "." + std::to_string(spread % 250) + ".9";
    return "<DeviceInfo version=\"1.0\"><DeviceName encoding=\"utf-8\">" + name + " " + std::to_string(n) +
           "</DeviceName><MacAddr>" + mac + "</MacAddr><Ipv4><Addr>" + address + "</Addr></Ipv4><Protocol>Tarsk" +
           "</Protocol><Property>" + kind + "</Property><HttpPort>80</HttpPort></DeviceInfo>";
}

class ListingSteps : public nktest::SettingsTest {
protected:
    void SetUp() override
    {
        nktest::SettingsTest::SetUp();
        config_ = std::make_unique<AppConfig>();
        frame_ = new wxFrame(nullptr, wxID_ANY, "listing test", wxPoint(10, 10), wxSize(1100, 500));
        grid_ = new CustomGrid(frame_, frame_->CreateStatusBar(2));
        rows_ = std::make_unique<GridRowView>(*grid_);
        search_ = std::make_unique<DeviceSearch>(window_, *rows_, drivers_, capabilities_,
                                                 GuardedPoster(alive_, steps_),
                                                 [](std::int32_t, const std::atomic<bool>& stop) { return !stop; });
        frame_->Show();
        nktest::RunUntil([this] { return grid_->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        alive_.reset();
        search_.reset();
        EXPECT_TRUE(WaitForFrameThreads(10000 * nktest::TimeoutScale()));
        rows_.reset();
        frame_->Destroy();
        nktest::RunUntil([] { return wxTopLevelWindows.IsEmpty(); });
        config_.reset();
        nktest::SettingsTest::TearDown();
    }

    wxString Cell(int row, const wxString& key) const { return grid_->GetCellValue(row, ColumnIndexByKey(key)); }
    void SortBy(const wxString& key)
    {
        wxGridEvent click(grid_->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, grid_, -1, ColumnIndexByKey(key));
        grid_->ProcessWindowEvent(click);
    }
    // Every row is shown exactly when its name has `text`, and (when
    // `sorted`) the rows go by ascending address.
    void ExpectFilteredAndSorted(const wxString& text, int expectedRows, bool sorted = true)
    {
        ASSERT_EQ(grid_->GetNumberRows(), expectedRows);
        int wrongShown = 0;
        int wrongHidden = 0;
        int unsorted = 0;
        for (int row = 0; row < grid_->GetNumberRows(); ++row) {
            const bool shown = grid_->GetRowSize(row) > 0;
            const bool match = Cell(row, "MACHINENAME").Contains(text);
            wrongShown += shown && !match;
            wrongHidden += !shown && match;
            if (sorted && row > 0 &&
                CustomGrid::IpToNumber(Cell(row, "IPADDR")) < CustomGrid::IpToNumber(Cell(row - 1, "IPADDR")))
                ++unsorted;
        }
        EXPECT_EQ(wrongShown, 0) << "shown rows that do not match the filter";
        EXPECT_EQ(wrongHidden, 0) << "filtered-out rows that match";
        EXPECT_EQ(unsorted, 0) << "rows out of the sort's order";
    }

    std::unique_ptr<AppConfig> config_;
    wxFrame* frame_ = nullptr;
    CustomGrid* grid_ = nullptr;
    std::unique_ptr<GridRowView> rows_;
    std::shared_ptr<nktest::QueuePoster> steps_ = std::make_shared<nktest::QueuePoster>();
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
    nktest::FakeDriverSet fakes_;
    DispatcherRegistry drivers_{fakes_.Factory()};
    CapabilityStore capabilities_;
    nktest::FakeSearchWindow window_;
    std::unique_ptr<DeviceSearch> search_;
};

TEST_F(ListingSteps, RowsListedAfterAFilterAndASortObeyThem)
{
    constexpr int kStep = int(DeviceSearch::kListingStepRows);
    constexpr int kRecords = 3 * kStep + kStep / 2;
    search_->OnFindDevice(1000);
    for (int n = 0; n < kRecords; ++n)
        search_->OnDeviceFound(Record(n % 4 == 0 ? "Gate" : "Lobby", n, "ZTP3"));
    ASSERT_TRUE(steps_->PumpUntil([this] { return bool(window_.scheduled); }));
    ASSERT_EQ(grid_->GetNumberRows(), kStep);

    // Typed into the search control after the first step, a sort by address
    // after the second.
    grid_->FilterRows("Gate", 1);
    ASSERT_TRUE(window_.RunScheduled());
    SortBy("IPADDR");
    ASSERT_EQ(grid_->GetSortingColumn(), ColumnIndexByKey("IPADDR"));
    while (window_.RunScheduled()) {
    }
    ASSERT_FALSE(search_->IsRunning());
    ExpectFilteredAndSorted("Gate", kRecords);

    // Completed by an information thread after the listing: listed in the
    // next step, in its place.
    search_->OnDeviceFound(Record("Gate", kRecords, "ZTP2"));
    search_->OnDeviceFound(Record("Lobby", kRecords + 1, "ZTP2"));
    ASSERT_TRUE(steps_->PumpUntil([this] {
        window_.RunScheduled();
        return grid_->GetNumberRows() == kRecords + 2;
    }));
    ExpectFilteredAndSorted("Gate", kRecords + 2);

    // The filter cleared: every row shows again, still in order.
    grid_->ClearFilter();
    ExpectFilteredAndSorted("", kRecords + 2);
}

// The search text stays in force through a new search: the rows of the
// next listing obey it, fewer or more than before.
TEST_F(ListingSteps, ASearchTextHoldsForTheNextSearchsRows)
{
    const auto listing = [this](int records) {
        search_->OnFindDevice(1000);
        for (int n = 0; n < records; ++n)
            search_->OnDeviceFound(Record(n % 4 == 0 ? "Gate" : "Lobby", n, "ZTP3"));
        return steps_->PumpUntil([this] {
            window_.RunScheduled();
            return !search_->IsRunning();
        });
    };
    ASSERT_TRUE(listing(40));
    grid_->FilterRows("Gate", 1);
    ExpectFilteredAndSorted("Gate", 40, false);
    for (int records : {12, 60}) {
        ASSERT_TRUE(listing(records));
        ExpectFilteredAndSorted("Gate", records, false);
    }
}

TEST_F(ListingSteps, ARowCompletedAfterTheListingFitsTheColumnsToItsTexts)
{
    search_->OnFindDevice(1000);
    search_->OnDeviceFound(Record("Gate", 1, "ZTP3"));
    ASSERT_TRUE(steps_->PumpUntil([this] { return !search_->IsRunning(); }));

    // Completed by an information thread after the listing, with a name far
    // wider than the column the listing fitted.
    search_->OnDeviceFound(Record("Entrance of the north car park, level two", 2, "ZTP2"));
    ASSERT_TRUE(steps_->PumpUntil([this] {
        window_.RunScheduled();
        return grid_->GetNumberRows() == 2;
    }));
    nktest::RunFor(50);
    const int col = ColumnIndexByKey("MACHINENAME");
    const int shown = grid_->GetColSize(col);
    grid_->LayoutColumns();
    EXPECT_GE(shown, grid_->GetColSize(col)) << "the name column still has the width the listing gave it";
}

}  // namespace

// Rows that come after the listing, and a listing under a sort mark, in the
// device grid of a shown frame, through the table's view as the search uses
// it:
//   late     a table of N rows (N = 2,000 and 20,000), sorted by name or not;
//            20 late rows come, 5 to a turn of the event loop, each turn
//            listing its rows, placing them and letting the window paint;
//            the time is the longest turn, averaged over nine tables
//   listing  40,000 rows listed in steps of the listing's size, each step
//            placing its rows and letting the window paint, with a sort by
//            name chosen after the first step, against the same unsorted,
//            three of each
// Prints the longest turn at 20,000 rows over the one at 2,000, sorted and
// unsorted, and the sorted listing over the unsorted one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "GUI/DeviceSearch.h"
#include "GUI/GridRowView.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "bench/figures.h"
#include "bench/gui_bench.h"
#include "bench/ratio_reporter.h"
#include "tests/GUI/components/grid_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLateRows = 20;
constexpr int kRowsPerTurn = 5;
constexpr int kListingRows = 40000;

struct Window {
    wxFrame* frame = nullptr;
    CustomGrid* grid = nullptr;
    std::unique_ptr<nk::GridRowView> rows;
};

Window& Shown()
{
    static Window window;
    return window;
}

void Repaint()
{
    Shown().frame->Update();
    wxTheApp->ProcessPendingEvents();
}

void SortByName()
{
    CustomGrid& grid = *Shown().grid;
    wxGridEvent click(grid.GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, &grid, -1, ColumnIndexByKey("MACHINENAME"));
    grid.ProcessWindowEvent(click);
}

// An emptied table of `count` rows, fitted and painted, sorted by name or not.
void Fill(int count, bool sorted)
{
    nk::RowView& rows = *Shown().rows;
    rows.RemoveAll();
    for (int n = 0; n < count; ++n)
        nktest::ListDeviceRow(rows, n);
    rows.MeasureRows(0, count);
    rows.Refresh(true);
    if (sorted)
        SortByName();
    Repaint();
}

void LateRows(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool sorted = state.range(1) != 0;
    nk::RowView& rows = *Shown().rows;
    int late = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(count, sorted);
        state.ResumeTiming();
        double longest = 0;
        for (int turn = 0; turn < kLateRows / kRowsPerTurn; ++turn) {
            const Clock::time_point start = Clock::now();
            const int first = rows.RowCount();
            for (int i = 0; i < kRowsPerTurn; ++i, ++late)
                nktest::ListDeviceRow(rows, count + late,
                                      wxString::Format("%s %d", late % 2 ? "Aisle" : "Office", late));
            rows.PlaceLateRows(first, rows.RowCount());
            Repaint();
            longest = std::max(longest, nkbench::Ms(Clock::now() - start));
        }
        state.SetIterationTime(longest / 1000.0);
    }
}
BENCHMARK(LateRows)
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Listing(benchmark::State& state)
{
    const bool sorted = state.range(0) != 0;
    constexpr int kStep = static_cast<int>(nk::DeviceSearch::kListingStepRows);
    nk::RowView& rows = *Shown().rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows.RemoveAll();
        rows.Refresh(false);
        Repaint();
        state.ResumeTiming();
        for (int first = 0; first < kListingRows; first += kStep) {
            for (int n = first; n < first + kStep; ++n)
                nktest::ListDeviceRow(rows, n);
            rows.MeasureRows(first, first + kStep);
            rows.PlaceListedRows(first, first + kStep);
            if (sorted && first == 0)
                SortByName();
            Repaint();
        }
        rows.Refresh(true);
        Repaint();
    }
}
BENCHMARK(Listing)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!nkbench::StartGuiBench(argc, argv, "late_rows_bench"))
        return 1;
    Window& window = Shown();
    window.frame = new wxFrame(nullptr, wxID_ANY, "late rows bench", wxPoint(10, 10), wxSize(1100, 600));
    window.grid = new CustomGrid(window.frame, window.frame->CreateStatusBar(2));
    window.rows = std::make_unique<nk::GridRowView>(*window.grid);
    window.frame->Show();
    Repaint();

    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double sortedLarge = reporter.Time("LateRows/20000/1");
    const double sortedSmall = reporter.Time("LateRows/2000/1");
    const double plainLarge = reporter.Time("LateRows/20000/0");
    const double plainSmall = reporter.Time("LateRows/2000/0");
    std::printf("longest turn with late rows, sorted: %.2f ms at 2,000 rows, %.2f ms at 20,000\n", sortedSmall,
                sortedLarge);
    std::printf("longest turn with late rows, unsorted: %.2f ms at 2,000 rows, %.2f ms at 20,000\n", plainSmall,
                plainLarge);
    nkbench::PrintRatio("late rows ratio, sorted (longest turn, 20,000 rows / 2,000)", sortedLarge, sortedSmall);
    nkbench::PrintRatio("late rows ratio, unsorted (longest turn, 20,000 rows / 2,000)", plainLarge, plainSmall);
    nkbench::PrintRatio("listing ratio (40,000 rows under a sort mark / unsorted)", reporter.Time("Listing/1"),
                        reporter.Time("Listing/0"));

    window.rows.reset();
    window.frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    benchmark::Shutdown();
    nkbench::StopGuiBench();
    return 0;
}

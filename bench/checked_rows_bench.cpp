// Checked rows in a big sorted table of the main window, through the
// window's own handlers (the toolbar and the menus follow every range-select
// notice, reading each row's check mark): 20,000 rows sorted by name, every
// fourth row checked (5,000 single-row blocks), against the same table with
// nothing checked:
//   late   a turn of 50 late rows placed into the sorted table, the window
//          painted
//   title  a click on the name column's title (the whole table sorted
//          again, the other way), the window painted
//   toggle a click on one row that checks or unchecks it (one of the
//          checked ones where rows are checked), the window painted; the
//          window reads the check marks once, and the MAC addresses of the
//          checked rows
// Prints each with checked rows over the same without.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "GUI/GridRowView.h"
#include "GUI/MainFrame.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/WxUiPoster.h"
#include "bench/figures.h"
#include "bench/gui_bench.h"
#include "bench/ratio_reporter.h"
#include "tests/GUI/components/grid_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 20000;
constexpr int kCheckEvery = 4;
constexpr int kLateRows = 50;

struct Window {
    MainFrame* frame = nullptr;
    std::unique_ptr<nk::GridRowView> rows;
    // Rows checked in the table now; -1 before the first table.
    int checked = -1;
    int listed = 0;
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

void ClickTitle(const wxString& key)
{
    CustomGrid& grid = *Shown().frame->Grid();
    wxGridEvent click(grid.GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, &grid, -1, ColumnIndexByKey(key));
    grid.ProcessWindowEvent(click);
}

// The name of listed row n: sorted by name, the first kRows / kCheckEvery
// rows go to every kCheckEvery-th place and the others between them.
wxString SortedName(int n)
{
    constexpr int kChecked = kRows / kCheckEvery;
    constexpr int kBetween = kCheckEvery - 1;
    const int place = n < kChecked ? n * kCheckEvery
                                   : (n - kChecked) / kBetween * kCheckEvery + (n - kChecked) % kBetween + 1;
    return wxString::Format("Camera %05d", place);
}

// A fresh table of kRows rows sorted by name, every kCheckEvery-th row
// checked or none, as the user leaves it: the rows are checked as one block
// before the sort scatters them, so the window reads the rows only once.
void Prepare(bool checked)
{
    Window& window = Shown();
    if (window.checked == (checked ? kRows / kCheckEvery : 0))
        return;
    CustomGrid& grid = *window.frame->Grid();
    window.rows->RemoveAll();
    for (int n = 0; n < kRows; ++n)
        nktest::ListDeviceRow(*window.rows, n, SortedName(n));
    window.listed = kRows;
    window.rows->Refresh(true);
    if (checked)
        grid.SelectBlock(0, 0, kRows / kCheckEvery - 1, grid.GetNumberCols() - 1);
    ClickTitle("MACHINENAME");
    grid.RefreshGrid();
    Repaint();
    window.checked = checked ? kRows / kCheckEvery : 0;
    std::vector<int> rows;
    int blocks = 0;
    for (const wxGridBlockCoords& block : grid.GetSelectedBlocks())
        blocks += block.GetTopRow() >= 0 ? 1 : 0;
    std::printf("table: %d rows sorted by name, %d checked in %d blocks\n", grid.GetNumberRows(),
                grid.GetCheckedRows(rows), blocks);
}

void LateTurn()
{
    Window& window = Shown();
    const int first = window.rows->RowCount();
    for (int i = 0; i < kLateRows; ++i, ++window.listed)
        nktest::ListDeviceRow(*window.rows, window.listed,
                              wxString::Format("%s %d", window.listed % 2 ? "Aisle" : "Office", window.listed));
    window.rows->PlaceLateRows(first, window.rows->RowCount());
}

void ClickRow(int row)
{
    CustomGrid& grid = *Shown().frame->Grid();
    wxGridEvent click(grid.GetId(), wxEVT_GRID_CELL_LEFT_CLICK, &grid, row, ColumnIndexByKey("STATUS"));
    grid.ProcessWindowEvent(click);
}

// Args: what (0 late rows, 1 a title click, 2 a click on a row), whether
// rows are checked.
void CheckedRows(benchmark::State& state)
{
    const int what = static_cast<int>(state.range(0));
    Prepare(state.range(1) != 0);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (what == 1)
            ClickTitle("MACHINENAME");
        else if (what == 2)
            ClickRow(kCheckEvery * 1000);
        else
            LateTurn();
        Repaint();
        state.SetIterationTime(nkbench::Ms(Clock::now() - start) / 1000.0);
    }
}
BENCHMARK(CheckedRows)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!nkbench::StartGuiBench(argc, argv, "checked_rows_bench"))
        return 1;
    nk::MainFrameServices services;
    services.poster = std::make_shared<nk::WxUiPoster>();
    // No controller: nothing is searched for.
    Window& window = Shown();
    window.frame = new MainFrame("checked rows bench", services);
    window.rows = std::make_unique<nk::GridRowView>(*window.frame->Grid());
    window.frame->Show();
    Repaint();

    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("late turn: %.2f ms with 5,000 rows checked, %.2f ms with none\n", reporter.Time("CheckedRows/0/1"),
                reporter.Time("CheckedRows/0/0"));
    std::printf("title click: %.2f ms with 5,000 rows checked, %.2f ms with none\n", reporter.Time("CheckedRows/1/1"),
                reporter.Time("CheckedRows/1/0"));
    nkbench::PrintRatio("late turn ratio (50 late rows into 20,000 sorted, 5,000 checked / none)",
                        reporter.Time("CheckedRows/0/1"), reporter.Time("CheckedRows/0/0"));
    std::printf("row click: %.2f ms with 5,000 rows checked, %.2f ms with none\n", reporter.Time("CheckedRows/2/1"),
                reporter.Time("CheckedRows/2/0"));
    nkbench::PrintRatio("title click ratio (20,000 rows sorted again, 5,000 checked / none)",
                        reporter.Time("CheckedRows/1/1"), reporter.Time("CheckedRows/1/0"));
    nkbench::PrintRatio("row click ratio (one row checked or unchecked, 5,000 others checked / none)",
                        reporter.Time("CheckedRows/2/1"), reporter.Time("CheckedRows/2/0"));

    window.rows.reset();
    window.frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    benchmark::Shutdown();
    nkbench::StopGuiBench();
    return 0;
}

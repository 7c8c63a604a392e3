// The device grid with 5,000 realistic rows in a shown frame, each operation
// against a plain wxGrid showing the same result through its own cell writes
// and row-size changes in one batch, in the same run:
//   fill    append the rows, write every cell through SetCellValueBatched,
//           one RefreshGrid
//   filter  FilterRows on field 0 (every shown column)
//   sort    a label click on IPADDR and on STATUS (order the rows, move
//           them with their states; the plain grid reads and writes back
//           every cell)
//   toggle  a left click on one row while every row is checked
// Each timed step ends with the window repainted. Prints grid / plain ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/grid.h>

#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "bench/gui_bench.h"
#include "bench/ratio_reporter.h"
#include "tests/GUI/components/grid_rows.h"

namespace {

// Row count for every benchmark and for the row texts; the toggle steps click row 2500 (kRows /
// 2), so rows 0..2499 and 2501..4999 lie on either side of it.
constexpr int kRows = 5000;

using Clock = std::chrono::steady_clock;

// Returns the seconds elapsed since `since` as a double, which every timed step passes to
// SetIterationTime because the benchmarks use manual time.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Lets the window paint what the step changed.
void Repaint(wxWindow* window)
{
    // Update paints the invalidated areas at once, and ProcessPendingEvents then handles the
    // events the step queued, so their handling falls inside the timed part.
    window->Update();
    wxTheApp->ProcessPendingEvents();
}

// The three windows every benchmark shares: main creates them before RunSpecifiedBenchmarks, and
// both grids are children of the frame, so destroying the frame takes them down too.
struct Frames {
    wxFrame* frame = nullptr;
    CustomGrid* grid = nullptr;
    wxGrid* plain = nullptr;
};

Frames& Windows()
{
    // One instance for the whole process; its pointers stay null until main sets them.
    static Frames frames;
    return frames;
}

// The same 5,000 rows as column texts, by grid column.
const std::vector<std::vector<wxString>>& RowTexts()
{
    // Built once, on the first call; main calls RowTexts before the benchmarks run, so no timed
    // step pays for it. A key with no grid column (a negative index) is dropped, and a column the
    // row does not name keeps an empty text.
    static const std::vector<std::vector<wxString>> rows = [] {
        std::vector<std::vector<wxString>> texts(kRows, std::vector<wxString>(GridColumnTable.size()));
        for (int n = 0; n < kRows; ++n) {
            for (const auto& [key, text] : nktest::DeviceRow(n)) {
                const int col = ColumnIndexByKey(key);
                if (col >= 0)
                    texts[n][col] = text;
            }
        }
        return texts;
    }();
    return rows;
}

void Clear(wxGrid* grid)
{
    // The selection is cleared first, and DeleteRows is only called when there are rows, so an
    // empty grid is left as it is.
    grid->ClearSelection();
    if (grid->GetNumberRows() > 0)
        grid->DeleteRows(0, grid->GetNumberRows());
}

void AppendEmptyRows(wxGrid* grid)
{
    // Column 0 of every row gets a boolean renderer; it is the column the plain toggle writes "1"
    // or an empty text into.
    grid->AppendRows(kRows);
    for (int row = 0; row < kRows; ++row)
        grid->SetCellRenderer(row, 0, new wxGridCellBoolRenderer);
}

// Fills a grid directly (outside the timed part of a step).
void Fill(wxGrid* grid)
{
    // Used untimed to bring either grid to the same full 5,000-row state before the filter, sort
    // and toggle steps.
    Clear(grid);
    grid->BeginBatch();
    AppendEmptyRows(grid);
    const auto& texts = RowTexts();
    for (int row = 0; row < kRows; ++row) {
        for (std::size_t col = 0; col < texts[row].size(); ++col)
            grid->SetCellValue(row, static_cast<int>(col), texts[row][col]);
    }
    grid->EndBatch();
    Repaint(grid);
}

void GridFill(benchmark::State& state)
{
    CustomGrid* grid = Windows().grid;
    const auto& texts = RowTexts();
    for (auto _ : state) {
        // Untimed reset: emptying the grid and refreshing and repainting it means the timed part
        // starts from an empty, painted grid.
        Clear(grid);
        grid->RefreshGrid();
        Repaint(grid);
        const auto start = Clock::now();
        AppendEmptyRows(grid);
        for (int row = 0; row < kRows; ++row) {
            for (std::size_t col = 0; col < texts[row].size(); ++col)
                grid->SetCellValueBatched(row, static_cast<int>(col), texts[row][col]);
        }
        grid->RefreshGrid();
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
    }
}

void PlainFill(benchmark::State& state)
{
    wxGrid* grid = Windows().plain;
    const auto& texts = RowTexts();
    for (auto _ : state) {
        Clear(grid);
        Repaint(grid);
        const auto start = Clock::now();
        // The plain counterpart holds repaints with BeginBatch until every cell is written, then
        // EndBatch and the repaint show the result once.
        grid->BeginBatch();
        AppendEmptyRows(grid);
        for (int row = 0; row < kRows; ++row) {
            for (std::size_t col = 0; col < texts[row].size(); ++col)
                grid->SetCellValue(row, static_cast<int>(col), texts[row][col]);
        }
        grid->EndBatch();
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
    }
}

// "Lobby" is in the names of one row in five.
const char kFilterText[] = "Lobby";

void GridFilter(benchmark::State& state)
{
    CustomGrid* grid = Windows().grid;
    Fill(grid);
    for (auto _ : state) {
        grid->ClearFilter();
        Repaint(grid);
        const auto start = Clock::now();
        grid->FilterRows(kFilterText, 0);
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
    }
}

void PlainFilter(benchmark::State& state)
{
    wxGrid* grid = Windows().plain;
    Fill(grid);
    // Untimed reset for the plain grid: every row back to the default height shows all rows, as
    // ClearFilter does for the custom grid.
    const int height = grid->GetDefaultRowSize();
    const wxString text(kFilterText);
    for (auto _ : state) {
        grid->BeginBatch();
        for (int row = 0; row < kRows; ++row)
            grid->SetRowSize(row, height);
        grid->EndBatch();
        Repaint(grid);
        const auto start = Clock::now();
        grid->BeginBatch();
        std::vector<int> shown;
        // Only columns with a non-zero width are searched, which matches the custom filter's
        // "every shown column".
        for (int col = 0; col < grid->GetNumberCols(); ++col) {
            if (grid->GetColSize(col) > 0)
                shown.push_back(col);
        }
        for (int row = 0; row < kRows; ++row) {
            const bool match = std::any_of(shown.begin(), shown.end(), [&](int col) {
                const wxString cell = grid->GetCellValue(row, col);
                // Empty cells never match; Contains is a case-sensitive substring test.
                return !cell.empty() && cell.Contains(text);
            });
            if (!match)
                grid->SetRowSize(row, 0);
        }
        grid->EndBatch();
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
    }
}

void GridSort(benchmark::State& state)
{
    CustomGrid* grid = Windows().grid;
    Fill(grid);
    // The column fitting the filled texts call for belongs to the fill, not
    // to the first sort: the direct fill asks for none, so it is asked for
    // here, as a listing does.
    grid->MarkModified();
    grid->RefreshGrid();
    Repaint(grid);
    // Argument 0 sorts on IPADDR and 1 on STATUS, matching the names GridSort/0 and GridSort/1
    // that main reads back.
    const int col = ColumnIndexByKey(state.range(0) == 0 ? ColumnKeyIpAddr() : ColumnKeyStatus());
    for (auto _ : state) {
        const auto start = Clock::now();
        // A label click with row -1 on column `col`; ProcessWindowEvent runs the grid's own
        // handlers, as a user's click would.
        wxGridEvent click(grid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, grid, -1, col);
        grid->ProcessWindowEvent(click);
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
    }
}

// Reads every cell, orders the rows stably by the column's text and writes
// every cell back, in one batch.
void PlainSort(benchmark::State& state)
{
    wxGrid* grid = Windows().plain;
    Fill(grid);
    const int col = ColumnIndexByKey(state.range(0) == 0 ? ColumnKeyIpAddr() : ColumnKeyStatus());
    const int columns = grid->GetNumberCols();
    // Direction flips after every iteration, so each plain sort reorders the rows the previous one
    // left.
    bool ascending = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Reading every cell is part of the timed step, as the plain grid has no other copy of its
        // rows.
        std::vector<std::vector<wxString>> rows(kRows);
        for (int row = 0; row < kRows; ++row) {
            rows[row].reserve(columns);
            for (int c = 0; c < columns; ++c)
                rows[row].push_back(grid->GetCellValue(row, c));
        }
        // `order` starts as 0..4999; after the stable sort, row k receives the cells of old row
        // order[k], and rows with equal texts keep their previous order.
        std::vector<int> order(kRows);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? rows[a][col] < rows[b][col] : rows[b][col] < rows[a][col];
        });
        grid->BeginBatch();
        for (int k = 0; k < kRows; ++k) {
            for (int c = 0; c < columns; ++c)
                grid->SetCellValue(k, c, rows[order[k]][c]);
        }
        grid->EndBatch();
        Repaint(grid);
        ascending = !ascending;
        state.SetIterationTime(Seconds(start));
    }
}

void GridToggle(benchmark::State& state)
{
    CustomGrid* grid = Windows().grid;
    Fill(grid);
    const int row = kRows / 2;
    for (auto _ : state) {
        // Untimed: every row ends up checked, which the click below is expected to undo for one
        // row.
        grid->SelectAll();
        grid->RefreshGrid();
        Repaint(grid);
        const auto start = Clock::now();
        // A left click on column 1 of the middle row.
        wxGridEvent click(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, row, 1);
        grid->ProcessWindowEvent(click);
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
        // Checked after the timing: if the row is still checked, the run is reported as an error
        // and the loop stops.
        if (grid->IsRowChecked(row)) {
            state.SkipWithError("the click did not uncheck the row");
            break;
        }
    }
}

// The toolkit's selection change and the CHECK cell of every row, in one batch.
void PlainToggle(benchmark::State& state)
{
    wxGrid* grid = Windows().plain;
    Fill(grid);
    const int row = kRows / 2;
    // Index of the last column, so each selected block spans the full width.
    const int last = grid->GetNumberCols() - 1;
    for (auto _ : state) {
        grid->SelectAll();
        Repaint(grid);
        const auto start = Clock::now();
        grid->BeginBatch();
        grid->ClearSelection();
        // The selection becomes every row but `row`, in two blocks (0..2499 and 2501..4999), and
        // column 0 holds "1" everywhere except the clicked row.
        grid->SelectBlock(0, 0, row - 1, last, true);
        grid->SelectBlock(row + 1, 0, kRows - 1, last, true);
        for (int r = 0; r < kRows; ++r)
            grid->SetCellValue(r, 0, r == row ? wxString() : wxString("1"));
        grid->EndBatch();
        Repaint(grid);
        state.SetIterationTime(Seconds(start));
    }
}

// With UseManualTime, only the times passed to SetIterationTime are reported; each grid and plain
// pair runs the same fixed number of iterations.
BENCHMARK(GridFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GridFilter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PlainFilter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GridSort)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(PlainSort)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(GridToggle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PlainToggle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Without the GUI environment, nothing runs and the exit code is 1.
    if (!nkbench::StartGuiBench(argc, argv, "custom_grid_bench"))
        return 1;

    Frames& windows = Windows();
    // The status bar has two fields and is handed to CustomGrid.
    windows.frame = new wxFrame(nullptr, wxID_ANY, "grid bench", wxPoint(0, 0), wxSize(1200, 900));
    auto* status = windows.frame->CreateStatusBar(2);
    windows.grid = new CustomGrid(windows.frame, status);
    windows.plain = new wxGrid(windows.frame, wxID_ANY);
    windows.plain->CreateGrid(0, static_cast<int>(GridColumnTable.size()));
    // The plain grid copies the custom grid's row height, column widths and titles, so both draw
    // the same layout, and a column hidden at zero width in one is hidden in the other.
    windows.plain->SetDefaultRowSize(windows.grid->RowHeight());
    for (int col = 0; col < windows.plain->GetNumberCols(); ++col) {
        windows.plain->SetColSize(col, windows.grid->GetColSize(col));
        windows.plain->SetColLabelValue(col, GridColumnTable[col]->title);
    }
    // The two grids are stacked: the custom one at y 0..430 and the plain one at y 440..870.
    windows.grid->SetSize(0, 0, 1200, 430);
    windows.plain->SetSize(0, 440, 1200, 430);
    windows.frame->Show();
    const auto shown = Clock::now();
    // Yields for at most 5 seconds while the window comes on screen, so its first paint is not
    // timed; after 5 seconds it goes on anyway.
    while (!windows.grid->IsShownOnScreen() && Seconds(shown) < 5)
        wxTheApp->Yield(true);
    // Builds the row texts now, outside every benchmark.
    RowTexts();

    nkbench::RatioReporter reporter;
    // The reporter keeps each benchmark's time under its name, which the ratio loop below looks
    // up.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const struct {
        const char* label;
        const char* grid;
        const char* plain;
    } ratios[] = {
        {"fill 5,000 rows", "GridFill", "PlainFill"},
        {"filter, field 0", "GridFilter", "PlainFilter"},
        {"sort by IPADDR", "GridSort/0", "PlainSort/0"},
        {"sort by STATUS", "GridSort/1", "PlainSort/1"},
        {"one-row toggle, all checked", "GridToggle", "PlainToggle"},
    };
    for (const auto& r : ratios) {
        const double grid = reporter.Time(r.grid);
        const double plain = reporter.Time(r.plain);
        // A time of zero or less, for a benchmark that was filtered out or stopped with an error,
        // prints "not measured" instead of a ratio.
        if (grid <= 0 || plain <= 0)
            std::printf("custom grid ratio %s: not measured\n", r.label);
        else
            std::printf("custom grid ratio %s (CustomGrid / plain wxGrid in one batch): %.2f\n", r.label, grid / plain);
    }

    // The frame is destroyed before the benchmark library and the GUI environment shut down.
    windows.frame->Destroy();
    benchmark::Shutdown();
    nkbench::StopGuiBench();
    return 0;
}

// The device list export: a grid of 5,000 realistic rows written by CsvWriter
// (read every exported cell, quote, encode as UTF-8, write through a temporary
// file flushed to disk and renamed) against a plain stream writing the same
// bytes to a file, in the same run. Prints the export / plain ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "GUI/components/CsvExport.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "bench/gui_bench.h"
#include "bench/ratio_reporter.h"
#include "tests/GUI/components/grid_rows.h"

namespace {

constexpr int kRows = 5000;

struct Setup {
    wxFrame* frame = nullptr;
    CustomGrid* grid = nullptr;
    std::string folder;
};

Setup& Bench()
{
    static Setup setup;
    return setup;
}

void CsvWriterSave(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(Bench().folder + "/export.csv");
    for (auto _ : state) {
        CsvWriter writer(path, *Bench().grid);
        if (writer.Save() != "Save Success")
            state.SkipWithError("export failed");
    }
}

// The same bytes through an ofstream (no temporary file, no flush to disk).
void PlainStream(benchmark::State& state)
{
    const std::string bytes = CsvWriter(wxString(), *Bench().grid).MakeText();
    const std::string path = Bench().folder + "/plain.csv";
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(CsvWriterSave)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(PlainStream)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!nkbench::StartGuiBench(argc, argv, "csv_export_bench"))
        return 1;

    std::string pattern = (std::filesystem::temp_directory_path() / "nkcsv-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "csv_export_bench: cannot create a folder\n");
        return 1;
    }
    Setup& setup = Bench();
    setup.folder = pattern;
    setup.frame = new wxFrame(nullptr, wxID_ANY, "csv bench", wxPoint(0, 0), wxSize(1200, 600));
    setup.grid = new CustomGrid(setup.frame, nullptr);
    setup.frame->Show();
    setup.grid->BeginBatch();
    for (int n = 0; n < kRows; ++n)
        nktest::AppendGridRow(*setup.grid, nktest::DeviceRow(n));
    setup.grid->EndBatch();

    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double exported = reporter.Time("CsvWriterSave");
    const double plain = reporter.Time("PlainStream");
    if (exported > 0 && plain > 0)
        std::printf("csv export ratio, 5,000 rows (CsvWriter::Save / plain stream, same bytes): %.2f\n",
                    exported / plain);
    else
        std::printf("csv export ratio: not measured\n");

    setup.frame->Destroy();
    std::error_code ec;
    std::filesystem::remove_all(setup.folder, ec);
    benchmark::Shutdown();
    nkbench::StopGuiBench();
    return 0;
}

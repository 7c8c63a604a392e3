// The device list export: a grid of 5,000 realistic rows written by CsvWriter
// (read every exported cell, quote, encode as UTF-8, write through a temporary
// file flushed to disk and renamed) against a plain stream writing the same
// bytes to a file, in the same run. Prints the export / plain ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include "GUI/components/CsvExport.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "tests/GUI/components/grid_rows.h"

namespace {

constexpr int kRows = 5000;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "csv_export_bench: cannot start the wx application (is there a display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr());
    BuildGridColumnTable();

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

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double exported = reporter.times["CsvWriterSave"];
    const double plain = reporter.times["PlainStream"];
    if (exported > 0 && plain > 0)
        std::printf("csv export ratio, 5,000 rows (CsvWriter::Save / plain stream, same bytes): %.2f\n",
                    exported / plain);
    else
        std::printf("csv export ratio: not measured\n");

    setup.frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    std::error_code ec;
    std::filesystem::remove_all(setup.folder, ec);
    ClearGridColumnTable();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

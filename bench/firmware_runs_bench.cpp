// The main window with 20 checked cameras in a shown frame. First it stands
// idle; then the firmware command starts a run on every row, and drivers that
// answer at once for the upload report the flashing progress and then the
// reboot countdown once a second each, all 20 devices in step. In both
// phases the event loop is turned by hand for the same time and every turn
// is timed; the longest turn is the longest stall a user would feel.
// Prints both and their ratio (runs / idle), and for scale the ratios to the
// stall of one full repaint of the idle table and to the least a painting
// turn takes: one STATUS text written and painted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <wx/app.h>

#include "GUI/MainFrame.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/WxUiPoster.h"
#include "access/NetworkStartup.h"
#include "bench/gui_bench.h"
#include "drivers/DriverThreads.h"
#include "drivers/IHttpCtrl.h"

using nk::WxUiPoster;

namespace {

constexpr int kRows = 20;
constexpr int kReportMs = 1000;
// Reports of each kind per device: flashing 20, 40, ... then 100; the reboot
// countdown kSteps ... 1, then 0.
constexpr int kSteps = 4;

using Clock = std::chrono::steady_clock;

// Upload taken at once; the poll and the reboot wait report from a thread
// of their own once a second, as the maker's drivers do. The other
// operations keep IHttpCtrl's stubs.
class ReportingDriver : public IHttpCtrl {
public:
    using IHttpCtrl::IHttpCtrl;
    void UpdateFirmware(std::string key, std::string, std::string, std::string, HttpCtrlCallback callback) override
    {
        callback(key, "0");
        callback(key, "100");
    }
    void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback) override
    {
        Every(key, callback, [](int i) { return std::to_string(i == kSteps ? 100 : (i + 1) * 100 / (kSteps + 1)); });
    }
    void QueryRebootProgress(std::string key, HttpCtrlCallback callback) override
    {
        Every(key, callback, [](int i) { return std::to_string(kSteps - i); });
    }

private:
    template <class Text>
    void Every(const std::string& key, const HttpCtrlCallback& callback, Text text)
    {
        nk::StartDriverThread([life = life(), key, callback, text] {
            for (int i = 0; i <= kSteps; ++i) {
                if (!life->sleep_for(kReportMs))
                    return;
                callback(key, text(i));
            }
        });
    }
};

class FixedPicker : public nk::FilePicker {
public:
    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        return "/tmp/firmware.kvx";
    }
};

void AddRow(MainFrame& frame, int n)
{
    CustomGrid& grid = *frame.Grid();
    grid.AppendRows(1);
    const int row = grid.GetNumberRows() - 1;
    grid.SetCellRenderer(row, ColumnIndexByKey(ColumnKeyCheck()), new wxGridCellBoolRenderer);
    const wxString ip = wxString::Format("192.168.1.%d", n + 20);
    const std::pair<const char*, wxString> cells[] = {
        {"CHECK", "1"},
        {"MACHINENAME", wxString::Format("Camera %02d", n + 1)},
        {"MACADDR", wxString::Format("00:1A:2B:00:02:%02X", n + 1)},
        {"MODELNAME", "ZN-IPC2230"},
        {"IPADDR", ip},
        {"PORT", "80"},
        {"OLDIPADDR", ip + ":80"},
        {"IPV6ADDR", "N/A"},
        {"PROTOCOL", "ZTIPCam"},
        {"CATEGORY", "IPCAM"},
        {"STATUS", "Login"},
        {"USERNAME", "admin"},
        {"PASSWORD", "admin"},
    };
    for (const auto& [key, text] : cells)
        grid.SetCellValue(row, ColumnIndexByKey(key), text);
    grid.SetRowReadOnly(row, false);
}

// Turns the event loop by hand for `ms`; the longest turn in seconds.
double LongestTurn(int ms)
{
    double longest = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return longest;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!nkbench::StartGuiBench(argc, argv, "firmware_runs_bench"))
        return 1;
    // The program starts the network library once at start, before any
    // window: not a cost of the first command.
    nk::NetworkStartup();
    FixedPicker picker;
    nk::FilePicker::SetCurrent(&picker);
    nk::MainFrameServices services;
    services.poster = std::make_shared<WxUiPoster>();
    services.clock = nk::SystemFrameClock();
    services.drivers = [](const std::string&, std::int32_t timeoutMs) {
        return std::unique_ptr<IHttpCtrl>(std::make_unique<ReportingDriver>(timeoutMs));
    };
    auto* frame = new MainFrame("firmware runs", services);
    for (int n = 0; n < kRows; ++n)
        AddRow(*frame, n);
    frame->SetSize(1000, 700);
    frame->Show();
    const auto shown = Clock::now();
    while (!frame->IsShownOnScreen() && Clock::now() - shown < std::chrono::seconds(5))
        wxTheApp->Yield(true);
    LongestTurn(500);

    const int phaseMs = (2 * kSteps + 3) * kReportMs;
    const double idle = LongestTurn(phaseMs);
    // For scale: the stall of one full repaint of the table, as every
    // batch of STATUS writes ends in.
    double repaint = 0;
    for (int i = 0; i < 5; ++i) {
        frame->Grid()->ForceRefresh();
        repaint = std::max(repaint, LongestTurn(200));
    }

    // The least a turn that paints costs: one STATUS text written (no wider
    // than before) and its cell alone painted, as a run's report is, with
    // the toolkit's frame around it.
    double oneCell = 0;
    const int status = ColumnIndexByKey(ColumnKeyStatus());
    for (int i = 0; i < 5; ++i) {
        frame->Grid()->SetCellValueBatched(0, status, i % 2 == 0 ? "Fail" : "Login");
        frame->Grid()->RefreshWrites();
        oneCell = std::max(oneCell, LongestTurn(200));
    }

    wxCommandEvent command(wxEVT_MENU, nk::kIdUpgradeFirmware);
    command.SetEventObject(frame);
    const auto started = Clock::now();
    frame->GetEventHandler()->ProcessEvent(command);
    const double commandTime = std::chrono::duration<double>(Clock::now() - started).count();
    const double runs = std::max(commandTime, LongestTurn(phaseMs));
    const std::size_t left = frame->Firmware().RunCount();

    std::printf("firmware runs: %d rows, reports every %d ms, %zu runs left unfinished\n", kRows, kReportMs, left);
    std::printf("firmware runs longest event-loop stall: idle %.2f ms, with runs %.2f ms (command %.2f ms)\n",
                idle * 1000, runs * 1000, commandTime * 1000);
    if (idle > 0)
        std::printf("firmware runs ratio (longest stall with runs / idle): %.2f\n", runs / idle);
    if (oneCell > 0)
        std::printf("firmware runs ratio (longest stall with runs / one STATUS cell painted, %.2f ms): %.2f\n",
                    oneCell * 1000, runs / oneCell);
    if (repaint > 0)
        std::printf("firmware runs ratio (longest stall with runs / one full repaint, %.2f ms): %.2f\n", repaint * 1000,
                    runs / repaint);

    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    nk::FilePicker::SetCurrent(nullptr);
    nk::WaitForDriverThreads(5000);
    nkbench::StopGuiBench();
    return left == 0 ? 0 : 1;
}

/*
 * Drives one end-to-end scenario. The Runner builds the main window inside a lab frame, with
 * scripted prompts, a recording browser launcher, and a scaled clock for both the drivers and the
 * window. It writes the settings and secrets files the run needs. It then steps the window through
 * menu commands, row checks and searches, and Stage saves a numbered screen picture of each step
 * and checks the layout. Finish runs once, also from the destructor: it destroys the window, then
 * scans the debug log, payloads, standard error, message boxes, settings folder, pictures and
 * picked files for every account and secret the run knew of.
 */
#include "tests/e2e/support/e2e_runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <wx/grid.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "GUI/AppVerInfo.h"
#include "GUI/CommandLine.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/WxUiPoster.h"
#include "core/Secrets.h"
#include "drivers/DriverFactory.h"
#include "drivers/ValueIPUpload.h"
#include "tests/GUI/support/layout_check.h"
#include "tests/GUI/support/pump.h"
#include "tests/GUI/support/stderr_watch.h"
#include "tests/e2e/support/secret_scan.h"
#include "tests/support/run_kind.h"

// Last: its macros (None, Status, ...) would rename what the others declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using nk::kSecretsFileName;
using nk::ToUtf8;
using nk::WxUiPoster;

namespace nktest::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Drivers' time, `msPerSecond` real ms to the second: the clock runs that
// much faster and every wait is that much shorter.
class ScaledTimeSource : public nk::TimeSource {
public:
    // The divisor is at least 1, so a zero or negative scale cannot divide by zero; start_ fixes
    // time zero at construction.
    explicit ScaledTimeSource(int msPerSecond) : msPerSecond_(std::max(msPerSecond, 1)), start_(Clock::now()) {}

    std::int64_t now_ms() override
    {
        // Elapsed microseconds divided by msPerSecond give scaled ms: with msPerSecond 10, 50 real
        // ms (50000 us) read as 5000 ms, five scaled seconds.
        const auto real = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
        return real / msPerSecond_;
    }
    bool sleep_for(std::int64_t ms, const nk::StopToken& stop) override
    {
        if (ms <= 0)
            return !stop.stopped();
        // A scaled wait of ms becomes ms*msPerSecond/1000 real ms, and never less than 1: with
        // msPerSecond 10, a 3000 ms wait sleeps 30 real ms, while a 50 ms wait computes to 0 and
        // is raised to 1 ms.
        return stop.wait_for(std::max<std::int64_t>(1, ms * msPerSecond_ / 1000));
    }

private:
    const int msPerSecond_;
    const Clock::time_point start_;
};

// Full path of a named file in the program's configuration folder, converted to UTF-8.
std::string ConfigFile(const char* name) { return ToUtf8(NetkestraConfigPath().FullPath(name)); }

}  // namespace

// Name-to-value pairs of the shape options.secrets takes; Start writes such pairs one name=value
// per line.
std::map<std::string, std::string> FixtureSecrets()
{
    return {
        // Found by the secret scan in no ordinary text.
        {"factory_password", "Fx-61830274-pw"},
        // The simulated SDM705 camera's scrambler key and the TKR61VV
        // cameras' request token (tests/sim/personalities).
        {"sdm705_key", "Sim705-key:0123456789/abcdefghijklmnopqrstuv"},
        {"tkr61vv_token", "42"},
    };
}

// Answers the window's file questions with the picker in place when the
// window came, and keeps every path it answered with: the scan reads what
// the program wrote there.
class RecordingPicker : public nk::FilePicker {
public:
    void Wrap(nk::FilePicker* inner)
    {
        // Skipped when the current picker is this recorder itself, so it never forwards to itself;
        // any other picker replaces the previous inner one.
        if (inner != this)
            inner_ = inner;
    }
    wxString PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style,
                      const wxString& defaultDir, const wxString& defaultFile) override
    {
        // With no inner picker the answer is an empty string; either way the answer passes through
        // Keep.
        return Keep(inner_ ? inner_->PickFile(parent, message, wildcard, style, defaultDir, defaultFile) : wxString());
    }
    wxString PickFolder(wxWindow* parent, const wxString& message, const wxString& defaultPath) override
    {
        return Keep(inner_ ? inner_->PickFolder(parent, message, defaultPath) : wxString());
    }
    std::vector<std::string> Picked() const
    {
        // Returns a copy taken under the lock, so reading it never races with an answer being
        // recorded.
        std::lock_guard<std::mutex> lock(mutex_);
        return picked_;
    }

private:
    wxString Keep(const wxString& path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Empty answers are not recorded; the path is returned unchanged either way.
        if (!path.empty())
            picked_.push_back(ToUtf8(path));
        return path;
    }
    nk::FilePicker* inner_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> picked_;
};

// A scripted prompter whose file picker records every path it answers with. Each Picker call
// rewraps whichever picker is current at that moment, so the inner picker follows any later change
// of the current one.
class Runner::ScanPrompter : public nktest::ScriptedPrompter {
public:
    nk::FilePicker* Picker() override
    {
        picker_.Wrap(&nk::FilePicker::Current());
        return &picker_;
    }
    std::vector<std::string> Picked() const { return picker_.Picked(); }

private:
    RecordingPicker picker_;
};

Runner::Runner(const netlab::Lab& lab, const std::string& scenario, RunnerOptions options)
    : options_(std::move(options)), prompter_(std::make_shared<ScanPrompter>()), devices_(lab.device_configs()),
      launcher_(std::make_shared<nktest::RecordingLauncher>())
{
    // Standard error is captured from here on; the call to TakeTypedAccounts discards accounts
    // left noted by an earlier run, so the scan only sees this run's accounts.
    nktest::StartStderrLines();
    TakeTypedAccounts();
    folder_ = (nktest::TestOutputDir() / "e2e" / scenario).string();
    std::error_code ec;
    // The scenario's folder is emptied and recreated, so no pictures remain from an earlier run of
    // the same name; filesystem errors are ignored through ec.
    std::filesystem::remove_all(folder_, ec);
    std::filesystem::create_directories(folder_, ec);
    std::printf("[ e2e      ] %s: pictures in %s\n", scenario.c_str(), folder_.c_str());
    // The PNG handler is registered only if absent, because Stage saves its pictures as PNG.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // The debug viewer exists only with read_log; without it LogTexts is empty and the secret scan
    // reports that as a hit.
    if (options_.read_log) {
        viewer_ = std::make_unique<nktest::FakeViewer>();
        EXPECT_TRUE(viewer_->ok()) << "no debug viewer";
    }
    // Built last; Start makes no window when this lab frame is missing or not ok.
    labFrame_ = std::make_unique<nktest::LabFrame>(lab);
}

Runner::~Runner() { Finish(); }

nktest::ScriptedPrompter& Runner::prompter() { return *prompter_; }

nk::MainFrameServices Runner::Services()
{
    nk::MainFrameServices services;
    services.prompter = prompter_;
    services.browser = launcher_;
    services.makeCtrler = nk::ProductionCtrlerMaker(launcher_);
    // One scaled time source is shared by every driver the factory makes.
    auto time = std::make_shared<ScaledTimeSource>(options_.ms_per_second);
    services.drivers = [time](const std::string& protocol, std::int32_t timeoutMs) {
        return nk::MakeDriver(protocol, timeoutMs, time);
    };
    services.poster = std::make_shared<WxUiPoster>();

    const int msPerSecond = std::max(options_.ms_per_second, 1);
    const std::time_t startUtc = std::time(nullptr);
    const Clock::time_point start = Clock::now();
    services.clock = nk::SystemFrameClock();
    // Window time is the wall clock at this call plus scaled elapsed seconds: with msPerSecond 10,
    // 2500 real ms add 250 seconds.
    services.clock.nowUtc = [startUtc, start, msPerSecond] {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return startUtc + static_cast<std::time_t>(real / msPerSecond);
    };
    // The search wait keeps the system clock's sleep (see the header).
    services.clock.tickMs = msPerSecond;
    return services;
}

MainFrame* Runner::Start()
{
    if (!labFrame_ || !labFrame_->ok())
        return nullptr;
    std::error_code missing;
    // Settings are kept only when asked for and the file exists; an error while checking counts as
    // the file being absent.
    const bool keep = options_.keep_settings && std::filesystem::exists(ConfigFile("netkestra.cfg"), missing);
    if (!keep) {
        // Gone before the window comes: a settings object's end empties the
        // process-wide column table, which the window's own fills.
        AppConfig stored;
        stored.SetDiscoverTimeout(options_.discovery_s);
        stored.SetCommandTimeout(options_.command_s);
        // A Save result other than 1 fails the test, and no window is made.
        if (stored.Save() != 1) {
            ADD_FAILURE() << "cannot store the settings";
            return nullptr;
        }
    }
    // Without secrets_file any old secrets file is removed; with it, the file is rewritten from
    // options.secrets and made owner-only (0600), and a write or chmod failure fails the test.
    if (!options_.secrets_file) {
        std::error_code ec;
        std::filesystem::remove(ConfigFile(kSecretsFileName), ec);
    } else {
        const std::string path = ConfigFile(kSecretsFileName);
        std::ofstream out(path, std::ios::trunc);
        for (const auto& [name, value] : options_.secrets)
            out << name << "=" << value << "\n";
        out.close();
        if (!out || chmod(path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "cannot write " << path;
            return nullptr;
        }
    }
    // As the program's command line sets it, before anything reads it.
    if (options_.factory_mode)
        FactoryMode = nk::FactoryModeFromArguments({"-f"});
    frame_ = labFrame_->Make(AppVerInfo().GetTitle(), Services());
    // started_ stays true once any Start has made a frame, so Finish still scans after a later
    // Start that failed.
    started_ = started_ || frame_ != nullptr;
    if (frame_) {
        frame_->Show();
        // Waits up to 5 s for the window to reach the screen; the wait's result is not checked.
        WaitUntil([this] { return frame_->IsShownOnScreen(); }, 5000);
    }
    return frame_;
}

EventSampler::EventSampler(std::function<void()> sample) : sample_(std::move(sample))
{
    // Registers itself at once as a global event filter; sample then runs for each filtered event
    // until Stop.
    wxEvtHandler::AddFilter(this);
    added_ = true;
}

EventSampler::~EventSampler() { Stop(); }

int EventSampler::FilterEvent(wxEvent&)
{
    // Runs only on the main thread, so sample may touch the window; the event always goes on to
    // its handlers.
    if (wxIsMainThread())
        sample_();
    return Event_Skip;
}

void EventSampler::Stop()
{
    // The filter is removed at most once, so the destructor's Stop after an explicit Stop does
    // nothing.
    if (added_)
        wxEvtHandler::RemoveFilter(this);
    added_ = false;
}

bool Runner::WaitUntil(const std::function<bool()>& done, int ms) { return nktest::RunUntil(done, ms); }

bool Runner::WaitForSearch(int ms)
{
    if (!frame_)
        return false;
    // The search counts as ended only when it is not running and the frame counts no busy work;
    // false without a frame or on timeout.
    const bool ended = WaitUntil([this] { return !frame_->Search().IsRunning() && frame_->BusyWorkCount() == 0; }, ms);
    // What the listing step posted last runs before the rows are read.
    while (wxTheApp->HasPendingEvents())
        wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    return ended;
}

// Dereferences frame_, so it needs a successful Start and must not follow Finish.
void Runner::Menu(int id) { nktest::SendCommand(*frame_, id); }

void Runner::CheckRow(const wxString& mac, bool checked)
{
    CustomGrid& grid = *frame_->Grid();
    const int row = RowOf(mac);
    // When the MAC has no row, the ASSERT fails the test and returns from CheckRow.
    ASSERT_GE(row, 0) << "no row for " << mac;
    // If the row already has the wanted state, no click is sent.
    if (grid.IsRowChecked(row) == checked)
        return;
    const int col = ColumnIndexByKey(ColumnKeyCheck());
    const wxRect rect = grid.CellToRect(row, col);
    // A left click two pixels inside the top-left corner of the check cell, processed
    // synchronously by the grid's own handler.
    wxGridEvent click(grid.GetId(), wxEVT_GRID_CELL_LEFT_CLICK, &grid, row, col, rect.x + 2, rect.y + 2);
    grid.GetEventHandler()->ProcessEvent(click);
    WaitUntil([&grid, row, checked] { return grid.IsRowChecked(row) == checked; }, 2000);
    EXPECT_EQ(grid.IsRowChecked(row), checked) << mac;
}

std::vector<nktest::DeviceCells> Runner::Rows() const
{
    std::vector<nktest::DeviceCells> rows;
    const CustomGrid& grid = *frame_->Grid();
    // One map per grid row, from each key in the process-wide column table to that cell's text.
    for (int row = 0; row < grid.GetNumberRows(); ++row) {
        nktest::DeviceCells cells;
        for (const auto& column : GridColumnTable)
            cells[column->key] = grid.GetCellValue(row, column->index);
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string Runner::Describe() const
{
    std::string text;
    for (const auto& row : Rows()) {
        // One line per row: five cells, each followed by " | ", with "?" for a key the row lacks.
        for (const char* key : {"MACADDR", "IPADDR", "PROTOCOL", "MODELNAME", "STATUS"}) {
            const auto cell = row.find(key);
            text += (cell == row.end() ? wxString("?") : cell->second).ToStdString() + " | ";
        }
        text += "\n";
    }
    return text;
}

std::vector<std::string> Runner::LogTexts() const
{
    std::vector<std::string> texts;
    if (viewer_) {
        for (const auto& line : viewer_->Texts())
            texts.push_back(line.text);
    }
    return texts;
}

// Gives -1 before Start, after Finish, and when no row matches the MAC in any letter case.
int Runner::RowOf(const wxString& mac) const { return frame_ ? frame_->FindRowByMacAnyCase(mac) : -1; }

wxString Runner::Cell(const wxString& mac, const wxString& key) const
{
    const int row = RowOf(mac);
    const int col = ColumnIndexByKey(key);
    // Returns the marker text instead of reading a cell at a negative index.
    if (row < 0 || col < 0)
        return "<no row>";
    return frame_->Grid()->GetCellValue(row, col);
}

namespace {

// Counts the paints of a window while it lives.
class PaintCounter : public wxEvtHandler {
public:
    explicit PaintCounter(wxWindow* window) : window_(window)
    {
        // Bound in the constructor and unbound in the destructor, so the counter must be destroyed
        // while the window still exists.
        window_->Bind(wxEVT_PAINT, &PaintCounter::OnPaint, this);
    }
    ~PaintCounter() override { window_->Unbind(wxEVT_PAINT, &PaintCounter::OnPaint, this); }
    int count() const { return count_; }

private:
    void OnPaint(wxPaintEvent& event)
    {
        ++count_;
        // Skip lets the window's own paint handler still draw.
        event.Skip();
    }
    wxWindow* window_;
    int count_ = 0;
};

// The X server's screen as it is now. Read on the toolkit's own connection,
// after what it has drawn; the toolkit's screen context would give the
// picture of its first read again.
wxImage ScreenImage()
{
    Display* display = wxGetX11Display();
    // Returns an empty image when there is no X display, no root window attributes or no captured
    // image.
    if (!display)
        return wxImage();
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, root, &attributes))
        return wxImage();
    XImage* shot = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                             ZPixmap);
    if (!shot)
        return wxImage();
    wxImage image(attributes.width, attributes.height, false);
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return static_cast<unsigned char>(0);
        int shift = 0;
        while (!(mask & 1UL)) {
            mask >>= 1;
            ++shift;
        }
        // The mask isolates and scales one channel to 0-255: a red mask 0xF800 gives shift 11 and
        // mask 31, so a field of 31 becomes 255 and 16 becomes 131.
        return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / mask);
    };
    // Read pixel by pixel through XGetPixel, whatever the server's depth; the X image is freed
    // afterwards.
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                         channel(pixel, shot->blue_mask));
        }
    }
    XDestroyImage(shot);
    return image;
}

}  // namespace

void Runner::Stage(const std::string& name) { Stage(name, nullptr); }

void Runner::Stage(const std::string& name, wxWindow* shown)
{
    // Without a frame no picture is taken and the stage number does not advance.
    if (!frame_)
        return;
    // Pending events are handled first, so the picture shows their results.
    while (wxTheApp->HasPendingEvents())
        wxTheApp->ProcessPendingEvents();
    // The toolkit paints on its own clock: the picture waits until the
    // table has been painted after everything before it.
    {
        PaintCounter painted(frame_->Grid()->GetGridWindow());
        frame_->Raise();
        frame_->Refresh();
        EXPECT_TRUE(WaitUntil([&painted] { return painted.count() > 0; }, 5000)) << "the table was not painted";
    }
    // A dialog shown over the window must also report a paint, after the table's paint.
    if (shown) {
        PaintCounter painted(shown);
        shown->Raise();
        shown->Refresh();
        EXPECT_TRUE(WaitUntil([&painted] { return painted.count() > 0; }, 5000)) << "the dialog was not painted";
    }
    wxTheApp->Yield(true);

    char file[512];
    // Files are numbered by stage in call order with two digits: a third Stage named "search"
    // writes 03-search.png, and snprintf cuts a path longer than the buffer.
    std::snprintf(file, sizeof file, "%s/%02d-%s.png", folder_.c_str(), ++stage_, name.c_str());
    const wxImage screen = ScreenImage();
    EXPECT_TRUE(screen.IsOk() && screen.SaveFile(file, wxBITMAP_TYPE_PNG)) << file;
    // The layout is checked after the picture is saved, for the window and then for any dialog.
    nktest::ExpectReadableLayout(frame_);
    if (shown)
        nktest::ExpectReadableLayout(shown);
}

bool Runner::Finish()
{
    // Runs once; a later call, such as the destructor's, returns true and does nothing.
    if (finished_)
        return true;
    finished_ = true;
    bool ended = true;
    if (labFrame_) {
        // ended is the lab frame's Destroy result; the window is gone before the scan reads the
        // logs and files.
        ended = labFrame_->Destroy();
        frame_ = nullptr;
        labFrame_.reset();
    }
    // Only a run that ever made a window is scanned.
    if (started_)
        ScanForSecrets();
    // The viewer goes after the threads that write to it.
    viewer_.reset();
    // Factory mode is cleared only if this run turned it on.
    if (options_.factory_mode)
        FactoryMode = false;
    std::error_code ec;
    // The settings file stays only with keep_settings; the secrets file is always removed.
    if (!options_.keep_settings)
        std::filesystem::remove(ConfigFile("netkestra.cfg"), ec);
    std::filesystem::remove(ConfigFile(kSecretsFileName), ec);
    return ended;
}

void Runner::ScanForSecrets()
{
    SecretScan scan;
    for (const auto& [name, value] : options_.secrets)
        scan.AddSetting(name, value);
    // The simulators' accounts and the secrets their personalities check.
    for (const nksim::Config& device : devices_) {
        scan.AddAccount(device.user, device.password);
        // Device options that are secrets are checked under setting names: option key as
        // sdm705_key and token as tkr61vv_token; a factory password is also checked as the
        // password of the ValueIP upload user.
        for (const auto& [option, setting] : std::map<std::string, std::string>{
                 {"factory_password", "factory_password"}, {"key", "sdm705_key"}, {"token", "tkr61vv_token"}}) {
            const auto value = device.options.find(option);
            if (value == device.options.end())
                continue;
            scan.AddSetting(setting, value->second);
            if (option == "factory_password")
                scan.AddAccount(nk::kValueIPUploadUser, value->second);
        }
    }
    // Accounts the scripted answers typed during this run.
    for (const auto& [user, password] : TakeTypedAccounts())
        scan.AddAccount(user, password);

    std::vector<std::string> hits;
    auto add = [&hits](const std::vector<std::string>& found) { hits.insert(hits.end(), found.begin(), found.end()); };
    const std::vector<std::string> log = LogTexts();
    // An empty capture counts as a hit, so a run whose log was never read cannot pass the scan.
    if (log.empty())
        hits.push_back("the debug log capture is empty" +
                       std::string(options_.read_log ? "" : " (read_log is off: nothing reads it)"));
    add(scan.Lines("debug log", log));
    if (viewer_) {
        std::vector<std::string> payloads;
        // Audio and video payload bytes are scanned as text lines.
        for (const auto& kind : {viewer_->Audio(), viewer_->Video()}) {
            for (const auto& payload : kind)
                payloads.emplace_back(payload.data.begin(), payload.data.end());
        }
        add(scan.Lines("debug log payload", payloads));
    }
    add(scan.Lines("standard error", nktest::TakeStderrLines()));
    std::vector<std::string> boxes;
    for (const wxString& text : prompter_->Texts())
        boxes.push_back(ToUtf8(text));
    add(scan.Lines("message box", boxes));
    // The scanned trees are the settings folder, the picture folder, and each file or folder a
    // file dialog was answered with.
    add(scan.Tree(ToUtf8(NetkestraConfigPath().GetFolder()), {std::string("/") + kSecretsFileName}));
    add(scan.Tree(folder_, {".png"}));
    for (const std::string& picked : prompter_->Picked())
        add(scan.Tree(picked));
    // Each hit is reported as a separate test failure.
    for (const std::string& hit : hits)
        ADD_FAILURE() << "secret scan: " << hit;
}

}  // namespace nktest::e2e

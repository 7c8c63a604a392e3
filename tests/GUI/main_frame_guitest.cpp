// The main window under Xvfb with a recording controller, fake drivers and a
// scripted prompter: its parts and their order in both modes, the handlers
// its menus and tools reach, Refresh by F5, the options, the settings file at
// close, destruction with work in flight, device texts in cells, and
// pictures of the window with three rows.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <wx/checkbox.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "GUI/AppVerInfo.h"
#include "GUI/FrameThreads.h"
#include "GUI/GridRowView.h"
#include "GUI/MainFrame.h"
#include "GUI/ColumnOrderRules.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;
using nktest::FrameHarness;
using nktest::SendCommand;

// Writes bytes a device sent into the row's cell of that column key, as the
// window's row view writes them.
void WriteDeviceCell(MainFrame& frame, int row, const char* key, const std::string& bytes)
{
    // Builds a temporary GridRowView over the frame's grid for each write, so the bytes go through
    // the same conversion the window's own row view uses.
    GridRowView(*frame.Grid()).WriteCell(row, key, bytes);
}

// Sets the global FactoryMode for one test's scope. The destructor sets it back to false rather
// than to the earlier value, and it also runs when an ASSERT leaves the test early, so the next
// test starts in normal mode.
class ModeGuard {
public:
    explicit ModeGuard(bool factory) { FactoryMode = factory; }
    ~ModeGuard() { FactoryMode = false; }
};

// The settings file inside the private config folder, as a UTF-8 path usable by the standard file
// functions.
std::string SettingsFile() { return ToUtf8(NetkestraConfigPath().FullPath("netkestra.cfg")); }

class MainFrameModes : public ::testing::TestWithParam<bool> {};

TEST_P(MainFrameModes, PartsNamesAndOrderFollowTheMode)
{
    const bool factory = GetParam();
    ModeGuard mode(factory);
    FrameHarness h;
    MainFrame* frame = h.Make();

    EXPECT_EQ(frame->GetName(), "frame");
    EXPECT_EQ(frame->GetSize(), wxSize(800, 480));
    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetName(), "status_line");
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), StatusBarTexts[0]);
    ASSERT_NE(frame->GetToolBar(), nullptr);
    EXPECT_EQ(frame->GetToolBar()->GetName(), "toolbar");
    auto* search = dynamic_cast<wxSearchCtrl*>(wxWindow::FindWindowById(kToolSearchCtrl, frame));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->GetName(), "searchCtrl");

    // The only difference between the two modes is item 1018 in the fourth menu, which is present
    // only in factory mode.
    std::vector<std::vector<int>> menus = {
        {1000, 1001, -1, 1002, -1, 1003, -1, 1004, -1, 1005},
        {1006, 1007, -1, 1008, 1009, 1010, -1, 1011, -1, 1012},
        {1013, -1, 1014},
        factory ? std::vector<int>{1015, -1, 1016, -1, 1017, -1, 1018, -1, 1019}
                : std::vector<int>{1015, -1, 1016, -1, 1017, -1, 1019},
        {1020},
    };
    EXPECT_EQ(nktest::MenuOrder(*frame), menus);
    // Factory mode adds tool 2011 and the -1 entry after it, both before the closing -2 and 2009.
    std::vector<int> tools = {-1, 2000, -1, 2001, 2007, -1, 2005, 2006, 2004, 2010, -1, 2002, 2003, -1, 2008, -1};
    if (factory) {
        tools.push_back(2011);
        tools.push_back(-1);
    }
    tools.push_back(-2);
    tools.push_back(2009);
    EXPECT_EQ(nktest::ToolOrder(*frame), tools);

    // Menu titles and labels from the tables; tool help from the item each
    // tool stands for.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frame->GetMenuBar()->GetMenuLabel(i), MenuBarTitles[i]);
    // The About item's label is entry 20 of MenuItemLabels.
    EXPECT_EQ(frame->GetMenuBar()->FindItem(kIdAbout)->GetItemLabel(), MenuItemLabels[20]);
    // Each pair holds a tool id and the index of the menu item it stands for. Both help texts of
    // the tool must equal that item's entries, and the tooltip must not be empty, so two empty
    // strings cannot pass the check.
    const std::vector<std::pair<int, int>> toolItems = {{2000, 13}, {2001, 15}, {2002, 9},  {2003, 10}, {2004, 3},
                                                        {2005, 0},  {2006, 1},  {2007, 16}, {2008, 11}, {2010, 4}};
    for (const auto& [id, item] : toolItems) {
        EXPECT_EQ(frame->GetToolBar()->GetToolShortHelp(id), MenuItemTooltips[item]) << id;
        EXPECT_EQ(frame->GetToolBar()->GetToolLongHelp(id), MenuItemHelps[item]) << id;
        EXPECT_FALSE(MenuItemTooltips[item].empty()) << id;
    }
    if (factory) {
        EXPECT_EQ(frame->GetToolBar()->GetToolShortHelp(2011), MenuItemTooltips[18]);
    }

    // Nothing checked: the always-available commands only (all but Log in
    // in factory mode).
    EXPECT_TRUE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_TRUE(nktest::ToolEnabled(*frame, kToolRefresh));
    // With no rows checked, Save configuration is available only in factory mode, and so is the
    // Apply tool.
    EXPECT_EQ(nktest::ItemEnabled(*frame, kIdSaveConfig), factory);
    EXPECT_EQ(nktest::ToolEnabled(*frame, kToolApply), factory);
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdLogin));
}

INSTANTIATE_TEST_SUITE_P(NormalAndFactory, MainFrameModes, ::testing::Values(false, true));

TEST(MainFrame, ConstructionEndsWithTheFirstSearchAndCommandsReachTheirHandlers)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    // Constructing the window starts exactly one search, and the first recorded controller call
    // carries the discovery timeout "6000".
    ASSERT_EQ(h.ctrlerLog->Count("StartFindDevice"), 1);
    EXPECT_EQ(h.ctrlerLog->Calls().front(), std::make_pair(std::string("StartFindDevice"), std::string("6000")));

    SendCommand(*frame, kIdFindDevice);
    SendCommand(*frame, kToolRefresh);
    // The menu item and the Refresh tool each start one more search, giving three in all.
    EXPECT_EQ(h.ctrlerLog->Count("StartFindDevice"), 3);

    for (int n = 0; n < 3; ++n)
        nktest::AddDeviceRow(*frame, nktest::SampleDevice(n));
    const std::string mac = "00:1A:2B:00:00:02";
    // Only the second sample's MAC gets a log-in capability, so after Select all, two of the three
    // checked rows lack it.
    frame->Capabilities().Set(mac, 1u << CAP_LOGIN, "ZTDVR");
    SendCommand(*frame, kIdSelectAll);
    std::vector<int> rows;
    EXPECT_EQ(frame->Grid()->GetCheckedRows(rows), 3);
    // Three rows, not all with a log-in: Log in off, Open web page off.
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdLogin));
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdOpenWeb));
    SendCommand(*frame, kIdUnselectAll);
    EXPECT_EQ(frame->Grid()->GetCheckedRows(rows), 0);

    SendCommand(*frame, kIdAbout);
    SendCommand(*frame, kIdOption);
    EXPECT_EQ(h.prompter->Dialogs(), (std::vector<std::string>{"AboutDlg", "OptionDlg"}));

    // Checks the category table on its own: "DVR" maps to index 2.
    EXPECT_EQ(nk::CategoryIndex("DVR"), 2);
}

TEST(MainFrame, F5InTheGridRunsRefreshWhenIdleAndNotWhileBusy)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    // The simulated key goes to the focused window, so the frame is shown, the events are pumped,
    // and the grid gets focus and a cursor before F5 is sent.
    frame->Show();
    nktest::RunFor(300);
    frame->Grid()->SetFocus();
    frame->Grid()->SetGridCursor(0, 1);
    nktest::RunFor(200);
    const int before = h.ctrlerLog->Count("StartFindDevice");

    wxUIActionSimulator sim;
    sim.Char(WXK_F5);
    // Waits up to 10000 ms for exactly one more search.
    EXPECT_TRUE(nktest::RunUntil([&] { return h.ctrlerLog->Count("StartFindDevice") == before + 1; }, 10000));

    frame->SetBusyUI();
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_FALSE(nktest::ToolEnabled(*frame, kToolRefresh));
    // A change of the check boxes meanwhile does not offer Refresh again.
    SendCommand(*frame, kIdSelectAll);
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_FALSE(nktest::ToolEnabled(*frame, kToolRefresh));
    // While the window is busy, F5 gets 500 ms to act, and the count must stay where it was.
    sim.Char(WXK_F5);
    nktest::RunFor(500);
    EXPECT_EQ(h.ctrlerLog->Count("StartFindDevice"), before + 1);

    frame->SetIdleUI();
    EXPECT_TRUE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_TRUE(nktest::ToolEnabled(*frame, kToolRefresh));
}

// Each stored value is unusable: a discovery timeout of 0, a command timeout of 500, interface -2,
// and a column order that repeats column 3.
TEST(MainFrame, UnusableStoredSettingsStartTheWindowWithTheBuiltInOnes)
{
    {
        AppConfig stored;
        stored.SetDiscoverTimeout(0);
        stored.SetCommandTimeout(500);
        stored.SetIPv6Interface(-2);
        stored.SetColumnOrder({3, 3});  // a column twice
        // Save returns 1 on success, and leaving the block drops this AppConfig before the window
        // reads the file.
        ASSERT_EQ(stored.Save(), 1);
    }
    FrameHarness h;
    MainFrame* frame = h.Make();
    // The window's options are in milliseconds: 6000 and 30000 replace the bad values, and the
    // dispatchers take the same command timeout.
    EXPECT_EQ(frame->Options().discoveryTimeoutMs, 6000);
    EXPECT_EQ(frame->Options().commandTimeoutMs, 30000);
    EXPECT_EQ(frame->Dispatchers().GetTimeout(), 30000);
    EXPECT_EQ(frame->Options().ipv6Interface, 0);
    std::vector<int> order;
    frame->Grid()->GetColumnOrder(order);
    EXPECT_EQ(order, DefaultStoredColumnOrder());
    // Destroying the window writes its settings, so the AppConfig below reads what the window
    // saved.
    h.Destroy();

    // What the window saved at close is usable again.
    AppConfig saved;
    // The file stores seconds: 6 and 30 are the 6000 ms and 30000 ms the window used.
    EXPECT_EQ(saved.GetDiscoverTimeout(), 6);
    EXPECT_EQ(saved.GetCommandTimeout(), 30);
    EXPECT_EQ(saved.GetIPv6Interface(), 0);
    std::vector<int> savedOrder;
    saved.GetColumnOrder(savedOrder);
    EXPECT_TRUE(IsStoredColumnOrderValid(savedOrder));
}

// Returns the file's bytes unchanged, or an empty string if the file cannot be opened.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A damaged settings file that cannot be moved aside (every name its copies
// may take holds an earlier one) is kept as it is: the status line says that
// changes will not be saved and names the file, for the whole run (a search
// starts with it again), and closing the window leaves the file. Pictured as
// test-output/main_frame/kept_settings.png.
TEST(MainFrame, StatusLineSaysWhyTheSettingsWillNotBeSaved)
{
    const std::string file = SettingsFile();
    const std::string bad = "<netkestracfg><option>";
    std::vector<std::string> copies;
    // The names run from file.bad, then file.bad.1 upward, one per allowed copy; the expected
    // notice ends at .bad.9.
    for (int n = 0; n < kDamagedConfigCopies; ++n)
        copies.push_back(file + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n)));
    for (const std::string& path : copies)
        std::ofstream(path) << "an earlier copy";
    // An XML document with unclosed tags, so the settings cannot be read and the file counts as
    // damaged.
    std::ofstream(file) << bad;

    FrameHarness h;
    MainFrame* frame = h.Make();
    frame->Show();
    wxStatusBar* line = frame->GetStatusBar();
    const wxString notice = line->GetStatusText(0);
    EXPECT_EQ(ToUtf8(notice), "Settings will not be saved: cannot move the damaged " + file +
                                  " aside (netkestra.cfg.bad to netkestra.cfg.bad.9 all hold earlier copies)");
    EXPECT_EQ(line->GetStatusText(1), StatusBarTexts[0]);
    nktest::SaveFramePicture(frame, "main_frame", "kept_settings");

    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    // Starting a search through the handler must leave field 0 holding the notice.
    frame->OnFindDevice(refresh);
    EXPECT_EQ(line->GetStatusText(0), notice);
    frame->Close(false);
    EXPECT_TRUE(nktest::RunUntil([] { return wxTopLevelWindows.IsEmpty(); }, 10000));
    // Clearing the harness's pointer keeps it from destroying the frame a second time.
    h.frame = nullptr;  // the toolkit destroyed it
    // The damaged bytes are still there, so closing the window wrote nothing.
    EXPECT_EQ(ReadWhole(file), bad);
    for (const std::string& path : copies) {
        EXPECT_EQ(ReadWhole(path), "an earlier copy") << path;
        std::filesystem::remove(path);
    }
    std::filesystem::remove(file);
}

TEST(MainFrame, OptionsWithOkUnchangedChangeOnlyTheTexts)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    for (int n = 0; n < 3; ++n)
        nktest::AddDeviceRow(*frame, nktest::SampleDevice(n));
    std::vector<int> orderBefore;
    frame->Grid()->GetColumnOrder(orderBefore);
    const wxString label = frame->GetMenuBar()->FindItem(kIdOption)->GetItemLabel();
    // A text changed behind the window's back comes back from the tables.
    frame->GetMenuBar()->FindItem(kIdOption)->SetItemLabel("stale");
    frame->GetStatusBar()->SetStatusText("stale", 1);

    h.prompter->Answer("OptionDlg", wxID_OK);
    SendCommand(*frame, kIdOption);

    EXPECT_EQ(frame->GetMenuBar()->FindItem(kIdOption)->GetItemLabel(), label);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), StatusBarTexts[0]);
    std::vector<int> orderAfter;
    frame->Grid()->GetColumnOrder(orderAfter);
    EXPECT_EQ(orderAfter, orderBefore);
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 3);
    EXPECT_EQ(nktest::CellOf(*frame, "00:1A:2B:00:00:03", "MACHINENAME"), "Warehouse gate");
    EXPECT_EQ(frame->Options().discoveryTimeoutMs, 6000);
    EXPECT_EQ(frame->Options().commandTimeoutMs, 30000);
    EXPECT_EQ(frame->Dispatchers().GetTimeout(), 30000);
    EXPECT_FALSE(frame->Options().ipv6Enabled);
    EXPECT_EQ(frame->Options().ipv6Interface, 0);
}

// Answers the options dialog with OK after typing `text` into its IPv6
// interface field (the field that shows the current interface) and ticking
// the IPv6 box.
nktest::ScriptedPrompter::Reply TypeInterface(const wxString& current, const wxString& text)
{
    // Edits every text field whose value equals current, so the match relies on the interface
    // field being the only one showing that value. ChangeValue sends no text event. Every check
    // box is ticked, not only the IPv6 one.
    return [current, text](wxDialog& dialog) {
        for (wxTextCtrl* field : nktest::FindAllOf<wxTextCtrl>(&dialog)) {
            if (field->GetValue() == current)
                field->ChangeValue(text);
        }
        for (wxCheckBox* box : nktest::FindAllOf<wxCheckBox>(&dialog))
            box->SetValue(true);
        return wxID_OK;
    };
}

TEST(MainFrame, OptionsKeepTheInterfaceWhenTheFieldHoldsNoUsableNumber)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    // "4" is a usable number, so it becomes the interface and IPv6 is switched on.
    h.prompter->Script("OptionDlg", TypeInterface("0", "4"));
    SendCommand(*frame, kIdOption);
    EXPECT_TRUE(frame->Options().ipv6Enabled);
    EXPECT_EQ(frame->Options().ipv6Interface, 4);
    for (const char* bad : {"-3", "eth0", ""}) {
        // After each failed try the field still shows "4", so "4" is again the value used to find
        // it.
        h.prompter->Script("OptionDlg", TypeInterface("4", bad));
        SendCommand(*frame, kIdOption);
        EXPECT_EQ(frame->Options().ipv6Interface, 4) << bad;
    }
}

// The window with every command handler replaced by a recorder.
class RecordingFrame : public MainFrame {
public:
    using MainFrame::MainFrame;
    void OnExportList(wxCommandEvent&) override { calls.push_back("OnExportList"); }
    void OnExit(wxCommandEvent&) override { calls.push_back("OnExit"); }
    void OnSelectAll(wxCommandEvent&) override { calls.push_back("OnSelectAll"); }
    void OnUnselectAll(wxCommandEvent&) override { calls.push_back("OnUnselectAll"); }
    void OnApply(wxCommandEvent&) override { calls.push_back("OnApply"); }
    void OnChangeName(wxCommandEvent&) override { calls.push_back("OnChangeName"); }
    void OnChangeIP(wxCommandEvent&) override { calls.push_back("OnChangeIP"); }
    void OnChangePort(wxCommandEvent&) override { calls.push_back("OnChangePort"); }
    void OnArrangeColumns(wxCommandEvent&) override { calls.push_back("OnArrangeColumns"); }
    void OnAbout(wxCommandEvent&) override { calls.push_back("OnAbout"); }
    void OnFindDevice(wxCommandEvent&) override { calls.push_back("OnFindDevice"); }
    void OnLogin(wxCommandEvent&) override { calls.push_back("OnLogin"); }
    void OnSearch(wxCommandEvent&) override { calls.push_back("OnSearch"); }
    void OnUpgradeFirmware(wxCommandEvent&) override { calls.push_back("OnUpgradeFirmware"); }
    void OnSaveConfig(wxCommandEvent&) override { calls.push_back("OnSaveConfig"); }
    void OnLoadConfig(wxCommandEvent&) override { calls.push_back("OnLoadConfig"); }
    void OnLoadDefault(wxCommandEvent&) override { calls.push_back("OnLoadDefault"); }
    void OnReboot(wxCommandEvent&) override { calls.push_back("OnReboot"); }
    void OnOpenWeb(wxCommandEvent&) override { calls.push_back("OnOpenWeb"); }
    void OnOption(wxCommandEvent&) override { calls.push_back("OnOption"); }
    void OnFactoryMenu(wxCommandEvent&) override { calls.push_back("OnFactoryMenu"); }
    void OnSearchText(wxCommandEvent&) override { calls.push_back("OnSearchText"); }
    void OnSearchCancel(wxCommandEvent&) override { calls.push_back("OnSearchCancel"); }
    // Cleared before each command, so each check sees only the calls that command made.
    std::vector<std::string> calls;
};

TEST_P(MainFrameModes, EveryMenuItemToolAndSearchEventReachesItsHandler)
{
    const bool factory = GetParam();
    ModeGuard mode(factory);
    FrameHarness h;
    // Built directly from the harness's services so that the recording subclass is used. Setting
    // h.frame leaves the harness in charge of destroying it.
    auto* frame = new RecordingFrame("Net Kestra test", h.Services());
    h.frame = frame;
    std::vector<std::pair<int, std::string>> table = {
        {1000, "OnSaveConfig"},      {1001, "OnLoadConfig"}, {1002, "OnLoadDefault"}, {1003, "OnUpgradeFirmware"},
        {1004, "OnExportList"},      {1005, "OnExit"},       {1006, "OnSelectAll"},   {1007, "OnUnselectAll"},
        {1008, "OnChangeName"},      {1009, "OnChangeIP"},   {1010, "OnChangePort"},  {1011, "OnApply"},
        {1012, "OnArrangeColumns"},  {1013, "OnFindDevice"}, {1014, "OnSearch"},      {1015, "OnLogin"},
        {1016, "OnOpenWeb"},         {1017, "OnReboot"},     {1019, "OnOption"},      {1020, "OnAbout"},
        {2000, "OnFindDevice"},      {2001, "OnLogin"},      {2002, "OnChangeIP"},    {2003, "OnChangePort"},
        {2004, "OnUpgradeFirmware"}, {2005, "OnSaveConfig"}, {2006, "OnLoadConfig"},  {2007, "OnOpenWeb"},
        {2008, "OnApply"},           {2010, "OnExportList"},
    };
    // Ids 1018 and 2011 reach OnFactoryMenu only in factory mode; otherwise they must call no
    // handler at all.
    if (factory) {
        table.push_back({1018, "OnFactoryMenu"});
        table.push_back({2011, "OnFactoryMenu"});
    } else {
        // Not there outside factory mode: nothing runs.
        table.push_back({1018, ""});
        table.push_back({2011, ""});
    }
    for (const auto& [id, handler] : table) {
        frame->calls.clear();
        SendCommand(*frame, id);
        EXPECT_EQ(frame->calls, handler.empty() ? std::vector<std::string>{} : std::vector<std::string>{handler}) << id;
    }

    auto* search = dynamic_cast<wxSearchCtrl*>(wxWindow::FindWindowById(kToolSearchCtrl, frame));
    ASSERT_NE(search, nullptr);
    // wxEVT_SEARCH and wxEVT_TEXT_ENTER both reach OnSearchText, and only cancel reaches
    // OnSearchCancel. Each event is sent to the search control's handler and travels up from there
    // to the frame.
    for (wxEventType type : {wxEVT_SEARCH, wxEVT_TEXT_ENTER, wxEVT_SEARCH_CANCEL}) {
        frame->calls.clear();
        wxCommandEvent event(type, kToolSearchCtrl);
        event.SetEventObject(search);
        search->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(frame->calls,
                  std::vector<std::string>{type == wxEVT_SEARCH_CANCEL ? "OnSearchCancel" : "OnSearchText"});
    }
}

TEST_P(MainFrameModes, ClosingWritesTheSettingsFileOnlyInNormalMode)
{
    const bool factory = GetParam();
    ModeGuard mode(factory);
    const std::string file = SettingsFile();
    std::error_code ec;
    // The file is removed both before and after Make, so only the close can have written it.
    std::filesystem::remove(file, ec);
    FrameHarness h;
    MainFrame* frame = h.Make();
    std::filesystem::remove(file, ec);
    frame->Show();
    frame->Close(false);
    EXPECT_TRUE(nktest::RunUntil([] { return wxTopLevelWindows.IsEmpty(); }, 10000));
    h.frame = nullptr;  // the toolkit destroyed it
    // The file exists after closing only in normal mode.
    EXPECT_EQ(std::filesystem::exists(file), !factory);
}

TEST(MainFrame, DestroyedWithWorkInFlightDropsEveryLateStep)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    // The poster is copied out so that both the blocked driver and the thread can keep posting
    // after the window is destroyed.
    const FrameStepPoster poster = frame->StepPoster();
    std::atomic<bool> destroyed{false};
    std::atomic<int> lateSteps{0};
    std::atomic<int> steps{0};
    // The step runs on the window passed to it, and counts as late if destroyed is already set
    // when it runs.
    auto step = [&destroyed, &lateSteps, &steps](MainFrame& f) {
        if (destroyed.load())
            ++lateSteps;
        ++steps;
        WriteDeviceCell(f, 0, "STATUS", "Processing");
    };

    // A driver operation blocked inside the fake until the window is gone,
    // then reporting through the poster.
    const auto hold = nktest::HoldRebootOnMain(h, *frame, "192.168.1.20:80",
                                               [poster, step](std::string, std::string) { poster.Post(step); });
    ASSERT_NE(hold, nullptr);

    // A thread posting all the time.
    std::atomic<bool> stop{false};
    std::thread poster_thread([poster, step, &stop] {
        while (!stop.load()) {
            poster.Post(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // More than five steps must have run, so posting is known to work before the window goes.
    ASSERT_TRUE(nktest::RunUntil([&] { return steps.load() > 5; }));

    h.DestroyNow();
    // Set right after DestroyNow, so any step that sees the flag ran after the window was gone.
    destroyed = true;
    // Releasing the held reboot makes its driver thread post a step after destruction. The test
    // then waits for that thread, pumps events, and only then stops the posting thread.
    hold->Open();
    ASSERT_TRUE(nk::WaitForDriverThreads(10000 * nktest::TimeoutScale()));
    nktest::RunFor(100);
    stop = true;
    poster_thread.join();
    nktest::RunFor(100);
    EXPECT_EQ(lateSteps.load(), 0);
    // Once the window is gone, Post returns false instead of queuing the step.
    EXPECT_FALSE(poster.Post(step));
}

TEST(MainFrame, ABlockingCallRunsOnAHelperWhilePostedStepsRunAndTheWindowIsDisabled)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    frame->Show();
    nktest::RunUntil([frame] { return frame->IsShownOnScreen(); }, 2000);
    const FrameStepPoster poster = frame->StepPoster();
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> stepRan{false};
    std::atomic<bool> enabledDuringCall{true};
    std::thread::id callThread;
    bool stepSeenBeforeReturn = false;

    // RunBlockingCall runs the lambda on another thread. The lambda posts a step and polls for it
    // up to 2000 times at 5 ms, about 10 seconds, so it returns only once the user-interface
    // thread has run the step, or at that bound.
    ASSERT_TRUE(nk::RunBlockingCall([&] {
        callThread = std::this_thread::get_id();
        poster.Post([&](MainFrame& f) {
            enabledDuringCall = f.IsEnabled();
            stepRan = true;
        });
        // The call ends only once the user-interface thread ran the step.
        for (int i = 0; i < 2000 && !stepRan.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stepSeenBeforeReturn = stepRan.load();
    }));
    EXPECT_NE(callThread, ui);
    EXPECT_TRUE(stepSeenBeforeReturn);
    // The step saw the window disabled while the call was running, and it is enabled again
    // afterwards.
    EXPECT_FALSE(enabledDuringCall.load());
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_TRUE(nk::WaitForFrameThreads(2000 * nktest::TimeoutScale()));
    EXPECT_EQ(nk::LiveFrameThreads(), 0u);
}

TEST(MainFrame, DeviceBytesReachTheirCellAsTextUnderTheCLocale)
{
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    FrameHarness h;
    MainFrame* frame = h.Make();
    const int row = nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    WriteDeviceCell(*frame, row, "MACHINENAME",
                    "Kamera S\xC3\xBC"
                    "d \xE6\x91\x84");
    EXPECT_EQ(nktest::CellOf(*frame, "00:1A:2B:00:00:01", "MACHINENAME"), wxString::FromUTF8("Kamera S\xC3\xBC"
                                                                                             "d \xE6\x91\x84"));
    // The byte 0xFF is not valid UTF-8, so it reaches the cell as U+FFFD, with the text around it
    // kept.
    WriteDeviceCell(*frame, row, "MODELNAME", "ZN\xFF-1");
    EXPECT_EQ(nktest::CellOf(*frame, "00:1A:2B:00:00:01", "MODELNAME"), "ZN" + wxString(wxUniChar(0xFFFD)) + "-1");
    h.Destroy();
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_P(MainFrameModes, PictureWithThreeRows)
{
    const bool factory = GetParam();
    ModeGuard mode(factory);
    FrameHarness h;
    MainFrame* frame = h.Make(AppVerInfo().GetTitle());
    for (int n = 0; n < 3; ++n)
        nktest::AddDeviceRow(*frame, nktest::SampleDevice(n));
    // Only the first row gets a log-in capability before all rows are selected and the menu and
    // tool states are recomputed for the picture.
    frame->Capabilities().Set("00:1A:2B:00:00:01", 1u << CAP_LOGIN, "ZTIPCam");
    frame->Grid()->SelectAll();
    frame->UpdateMenuState();
    frame->UpdateToolbarState();
    frame->Grid()->RefreshGrid();
    // Each picture at a place of its own on the screen.
    frame->Move(factory ? 400 : 20, factory ? 500 : 20);
    frame->Show();
    nktest::SaveFramePicture(frame, "main_frame", factory ? "factory_three_rows" : "normal_three_rows");
}

}  // namespace

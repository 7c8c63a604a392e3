// The window's command collaborators driven on their own: a fake row view
// and a fake window, fake drivers behind the dispatchers, no window at all.
// They see only the rows the view gives them and write only through it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "GUI/MaintenanceCommands.h"
#include "GUI/components/RowView.h"
#include "tests/GUI/support/fake_rows.h"
#include "operations/CommandRules.h"
#include "operations/DispatcherRegistry.h"
#include "operations/JobSinks.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;

// Rows as plain maps: checked and locked flags, cells by key.
using nktest::FakeRows;

// Takes the place of the window: fixed timeouts and IPv6 answers, the same host cells for every
// row, and no dialog parent or controller. It records the driver name of each result callback
// asked for, so the number of entries equals the number of rows handed to a driver.
class FakeMaintenanceWindow : public MaintenanceWindow {
public:
    wxWindow* DialogParent() override { return nullptr; }
    CtrlerFacade* Ctrler() override { return nullptr; }
    int CommandTimeoutMs() const override { return 4000; }
    bool Ipv6Enabled() const override { return false; }
    int Ipv6Interface() const override { return 0; }
    JobHostCells JobHostCellsOf(int) const override
    {
        JobHostCells cells;
        cells.ipAddr = "192.168.1.20";
        cells.port = "80";
        return cells;
    }
    void StartExport(const wxString&, const std::vector<nk::ExportSend>&) override {}
    // Each call returns the next owner, 1 on the first call, so every row taken gets a distinct
    // owner.
    RowOwner TakeRow(const std::string&) override { return ++owners; }
    void JobTaken(const std::string&, ResultOperation, RowOwner) override {}
    HttpCtrlCallback MaintenanceResult(MaintenanceCommand, const std::string& driver, RowOwner) override
    {
        resultsAskedFor.push_back(driver);
        return [](std::string, std::string) {};
    }
    std::vector<std::string> resultsAskedFor;
    RowOwner owners = 0;
};

// Every row starts with STATUS "old", so a test can tell whether a command touched a row by
// whether that cell changed.
FakeRows::Row Device(const std::string& mac, bool checked, bool locked)
{
    FakeRows::Row row;
    row.cells = {{"MACADDR", mac}, {"PROTOCOL", "SDM705"}, {"STATUS", "old"}, {"USERNAME", "admin"}};
    row.checked = checked;
    row.locked = locked;
    return row;
}

// Members are built in declaration order, so fakes must stay above dispatchers, whose registry is
// built from the fakes' factory.
struct MaintenanceFixture {
    nktest::FakeDriverSet fakes;
    DispatcherRegistry dispatchers{fakes.Factory()};
    CapabilityStore capabilities;
    nktest::ScriptedPrompter prompter;
    FakeMaintenanceWindow window;
};

TEST(MaintenanceCommandsOnAFakeView, RebootReachesOnlyTheCheckedUnlockedRows)
{
    MaintenanceFixture f;
    // Row 0 is checked and unlocked, row 1 is checked but locked, and row 2 is unchecked, so only
    // row 0 may be sent.
    FakeRows rows({Device("00:11:22:33:44:01", true, false), Device("00:11:22:33:44:02", true, true),
                   Device("00:11:22:33:44:03", false, false)});
    MaintenanceCommands commands(f.window, rows, f.dispatchers, f.capabilities, f.prompter);
    commands.Reboot();

    EXPECT_EQ(rows.Cell(0, "STATUS"), kStatusProcessing);
    EXPECT_EQ(rows.Cell(1, "STATUS"), "old");
    EXPECT_EQ(rows.Cell(2, "STATUS"), "old");
    // One callback asked for: one row handed to the driver.
    EXPECT_EQ(f.window.resultsAskedFor, std::vector<std::string>{"SDM705"});
    // The dispatcher runs it on a thread of its own.
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(10));
    // Polls every 2 ms until the fake log holds a call or the scaled ten-second deadline passes;
    // the ASSERT below then fails instead of hanging.
    while (f.fakes.Log()->Count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::vector<nktest::FakeCall> calls = f.fakes.Log()->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].operation, "Reboot");
    EXPECT_EQ(calls[0].key, "00:11:22:33:44:01");
    // A row that goes through raises no message.
    EXPECT_TRUE(f.prompter.Messages().empty());
}

TEST(MaintenanceCommandsOnAFakeView, WithoutACheckedRowEachCommandAsksToLogInAndSendsNothing)
{
    MaintenanceFixture f;
    FakeRows rows({Device("00:11:22:33:44:01", false, false)});
    MaintenanceCommands commands(f.window, rows, f.dispatchers, f.capabilities, f.prompter);
    commands.Reboot();
    commands.LoadDefault();
    commands.LoadConfig();
    commands.SaveConfig();
    // Four commands give four login-failure messages: each command checks for a checked row on its
    // own and stops with no dialog and no driver call.
    EXPECT_EQ(f.prompter.Messages(), std::vector<int>(4, kMsgLoginFail));
    EXPECT_TRUE(f.prompter.Dialogs().empty());
    EXPECT_EQ(f.fakes.Log()->Count(), 0u);
    EXPECT_EQ(rows.Cell(0, "STATUS"), "old");
}

}  // namespace

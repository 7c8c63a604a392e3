// The program's window searching a lab LAN of simulated devices of the
// maker's discovery protocol: each device is listed once with the record's
// texts, Refresh stays off while the search waits, and closing in the middle
// of a search ends every thread within the exit bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "GUI/AppVerInfo.h"
#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/lab_frame.h"
#include "tests/netlab/netlab.h"
#include "tests/support/fake_viewer.h"

namespace {

// AddGlobalTestEnvironment takes ownership of the environment. The returned pointer is kept only
// so that the registration runs during static initialisation, before any test starts.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

// Adds to LAN `lan` a simulated device of the ztbin personality that listens on UDP port 31501,
// with http_port set to 0. The options map goes to the simulator unchanged.
void AddZtbin(netlab::Lab& lab, int lan, const std::string& name, const std::string& cidr,
              const std::map<std::string, std::string>& options)
{
    netlab::DeviceSpec device(name, lan, cidr);
    device.sim.personality = "ztbin";
    device.sim.http_port = 0;
    device.sim.udp_ports = {31501};
    device.sim.options = options;
    lab.AddDevice(device);
}

// Counts the rows whose IP address cell equals `address` exactly. It returns 0 when no row
// matches, so a result of 1 proves the device was listed once and only once.
int RowsWithAddress(MainFrame& frame, const wxString& address)
{
    const int col = ColumnIndexByKey(ColumnKeyIpAddr());
    int n = 0;
    for (int row = 0; row < frame.Grid()->GetNumberRows(); ++row)
        n += frame.Grid()->GetCellValue(row, col) == address ? 1 : 0;
    return n;
}

// With and without a default route through the lab's adapter.
class DeviceSearchLabRoutes : public ::testing::TestWithParam<bool> {};

// Three simulated devices are searched for through the real window. A and B send binary records
// and D sends an XML record with category DVR. The test checks the grid, a record's cells and the
// menus, then closes the window during a second search. Last, it starts the program itself against
// the same lab.
TEST_P(DeviceSearchLabRoutes, EveryDeviceIsListedOnceWithItsRecordsTexts)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.77.1.1/24");
    // The parameter decides whether the lab's adapter also carries a default route. Each
    // expectation below must hold in both setups.
    if (GetParam())
        lab.SetDefaultRoute(lan);
    AddZtbin(lab, lan, "a", "10.77.1.20/24",
             {{"form", "binary"}, {"flags", "3"}, {"mode", "2"}, {"name", "IPC-2130-V1.0"}});
    AddZtbin(lab, lan, "b", "10.77.1.21/24", {{"form", "binary"}, {"flags", "0"}});
    AddZtbin(lab, lan, "d", "10.77.1.23/24", {{"form", "xml"}, {"category", "DVR"}});
    std::string error;
    // When Up fails, it fills `error`, and the assertion prints that text.
    ASSERT_TRUE(lab.Up(&error)) << error;

    {
        // This block ends the frame's lifetime before the program is launched against the same lab
        // further down.
        nktest::LabFrame labFrame(lab);
        ASSERT_TRUE(labFrame.ok());
        MainFrame* frame = labFrame.Show();
        ASSERT_NE(frame, nullptr);
        // Refresh is off while the search waits.
        ASSERT_TRUE(nktest::SearchStarted(*frame));
        EXPECT_FALSE(nktest::ItemEnabled(*frame, nk::kIdFindDevice));
        EXPECT_FALSE(nktest::ToolEnabled(*frame, nk::kToolRefresh));
        ASSERT_TRUE(nktest::SearchEnded(*frame, 15000));
        EXPECT_TRUE(nktest::ItemEnabled(*frame, nk::kIdFindDevice));

        EXPECT_EQ(frame->Grid()->GetNumberRows(), 3);
        for (const char* address : {"10.77.1.20", "10.77.1.21", "10.77.1.23"})
            EXPECT_EQ(RowsWithAddress(*frame, address), 1) << address;
        // A: the maker's binary record.
        const int col = ColumnIndexByKey(ColumnKeyIpAddr());
        // The index stays -1 if no row holds A's address, and the assertion after the loop stops
        // the test in that case.
        int a = -1;
        for (int r = 0; r < frame->Grid()->GetNumberRows(); ++r) {
            if (frame->Grid()->GetCellValue(r, col) == "10.77.1.20")
                a = r;
        }
        ASSERT_GE(a, 0);
        auto cell = [frame, a](const char* key) { return frame->Grid()->GetCellValue(a, ColumnIndexByKey(key)); };
        // The MAC cell must already be in upper case, whatever case the simulator reports.
        EXPECT_EQ(cell("MACADDR"), cell("MACADDR").Upper());
        EXPECT_EQ(cell("MODELNAME"), "IPC-2130-V1.0");
        EXPECT_EQ(cell("FWVERSION"), "V1.0");
        EXPECT_EQ(cell("CATEGORY"), "Zentarion");
        EXPECT_EQ(cell("PROTOCOL"), "Tarsk,PSIA");
        // The old-address cell joins the address with port 80, even though this device was set up
        // with http_port 0.
        EXPECT_EQ(cell("OLDIPADDR"), "10.77.1.20:80");
        EXPECT_TRUE(frame->Grid()->IsRowReadOnly(a));
        // Checking A offers the always-available commands, Log in and Open
        // web page, nothing more.
        frame->Grid()->SetCellValue(a, ColumnIndexByKey(ColumnKeyCheck()), "1");
        frame->UpdateMenuState();
        frame->UpdateToolbarState();
        EXPECT_TRUE(nktest::ItemEnabled(*frame, nk::kIdLogin));
        EXPECT_TRUE(nktest::ItemEnabled(*frame, nk::kIdOpenWeb));
        EXPECT_TRUE(nktest::ToolEnabled(*frame, nk::kToolLogin));
        // Each command is checked on its own, and a failure prints the id so the command can be
        // identified.
        for (int id : {nk::kIdSaveConfig, nk::kIdLoadConfig, nk::kIdLoadDefault, nk::kIdUpgradeFirmware, nk::kIdApply,
                       nk::kIdReboot, nk::kIdChangeName, nk::kIdChangeIP, nk::kIdChangePort})
            EXPECT_FALSE(nktest::ItemEnabled(*frame, id)) << id;
        EXPECT_TRUE(nktest::ItemEnabled(*frame, nk::kIdExportList));

        // Closing in the middle of the next search.
        wxCommandEvent refresh(wxEVT_MENU, nk::kIdFindDevice);
        // The handler is called directly with a made-up menu event, which starts the next search
        // just as the Refresh item would.
        frame->OnFindDevice(refresh);
        ASSERT_TRUE(frame->Search().IsRunning());
        // Lets the new search run for a while, so that Destroy happens in the middle of it rather
        // than before it starts.
        nktest::RunFor(500);
        // Destroy returns false when the window's threads are still running after the exit bound,
        // which is the failure this message reports.
        EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
    }

    // The program itself, on this test's X server, until its start-up search
    // reaches the devices from the lab's adapter (however slowly it starts).
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    // Counts the UDP requests that device A logged from the lab adapter's address, on any source
    // port. Calling rfind at position 0 works as a prefix test.
    auto searches = [&lab] {
        int n = 0;
        for (const netlab::LogEntry& entry : lab.sim("a").Log())
            n += entry.kind == "udp" && entry.from.rfind("10.77.1.1:", 0) == 0 ? 1 : 0;
        return n;
    };
    // Taking this baseline first means that only searches made after this point, by the launched
    // program, count.
    const int before = searches();
    // Runs the program binary under the lab and stops it once A has logged a new search, or when
    // the 60000 bound runs out. The check expects the run to be reported as stopped, and prints
    // the exit code and error output otherwise.
    const netlab::CommandResult run = lab.RunInApp({NK_NETKESTRA}, 60000, [&] { return searches() > before; });
    EXPECT_TRUE(run.stopped) << run.exit_code << " " << run.err;
    EXPECT_GT(searches(), before);
    lab.Down();
}

// Runs the suite twice, first without a default route and then with one.
INSTANTIATE_TEST_SUITE_P(DefaultRoute, DeviceSearchLabRoutes, ::testing::Values(false, true));

// In factory mode, the window fills the MCU version by calling the device's deviceInfo request
// with the factory account. None of the run's log lines may contain that account's password.
TEST(DeviceSearchLab, FactoryModeCompletesTheMcuVersionWithTheFactoryAccount)
{
    NETLAB_REQUIRE_AVAILABLE();
    const std::string secret = "61830274";
    // Sets the password variable and factory mode, then clears both in its destructor. The
    // destructor also runs when an ASSERT leaves the test early, so neither setting leaks into
    // later tests.
    struct FactoryGuard {
        FactoryGuard(const std::string& secret)
        {
            setenv("NETKESTRA_FACTORY_PASSWORD", secret.c_str(), 1);
            FactoryMode = true;
        }
        ~FactoryGuard()
        {
            FactoryMode = false;
            unsetenv("NETKESTRA_FACTORY_PASSWORD");
        }
    } factory(secret);
    // Every log line of the run reaches this viewer: none may hold the secret.
    nktest::UsePrivateDebugMailboxes();
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    netlab::Lab lab;
    const int lan = lab.AddLan("10.77.1.1/24");
    // Device C serves HTTP on port 80 behind Basic authentication. Its account is user1 with the
    // factory password, and it sends an XML record with category IPCAM.
    netlab::DeviceSpec c("c", lan, "10.77.1.22/24");
    c.sim.personality = "ztbin";
    c.sim.http_port = 80;
    c.sim.udp_ports = {31501};
    c.sim.auth = nksim::AuthMode::Basic;
    c.sim.user = "user1";
    c.sim.password = secret;
    c.sim.options = {{"form", "xml"}, {"category", "IPCAM"}};
    // The script answers a GET of the deviceInfo path with a body carrying MCU version M1.07. That
    // is the value expected in the MCU column.
    nksim::Script info;
    info.method = "GET";
    info.target = "/PSIA/Custom/Zentarion/PTZ/channels/0/deviceInfo";
    nksim::Reply reply;
    reply.body = "<DeviceInfo><MCUversion>M1.07</MCUversion></DeviceInfo>";
    info.replies = {reply};
    c.sim.scripts = {info};
    lab.AddDevice(c);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    {
        nktest::LabFrame labFrame(lab);
        ASSERT_TRUE(labFrame.ok());
        // This frame is built with the program's title through Make, unlike the first test's Show.
        MainFrame* frame = labFrame.Make(AppVerInfo().GetTitle());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(nktest::SearchEnded(*frame, 15000));
        ASSERT_EQ(RowsWithAddress(*frame, "10.77.1.22"), 1);
        const int ip = ColumnIndexByKey(ColumnKeyIpAddr());
        // The loop always ends, because the assertion above proved that exactly one row has this
        // address.
        int row = 0;
        while (frame->Grid()->GetCellValue(row, ip) != "10.77.1.22")
            ++row;
        EXPECT_EQ(frame->Grid()->GetCellValue(row, ColumnIndexByKey(ColumnKeyMcu())), "M1.07");
        EXPECT_EQ(frame->Grid()->GetCellValue(row, ColumnIndexByKey(ColumnKeyUserName())), "user1");
        // Passes if any HTTP request to the deviceInfo path was logged with its authentication
        // accepted.
        bool sawAccount = false;
        for (const netlab::LogEntry& entry : lab.sim("c").Log()) {
            if (entry.kind == "http" && entry.target == info.target)
                sawAccount = sawAccount || entry.auth == "ok";
        }
        EXPECT_TRUE(sawAccount);
        EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
    }
    lab.Down();
    // Waits for a log line to reach the viewer, so the scan below has text to check rather than
    // passing on an empty list.
    ASSERT_TRUE(viewer.WaitFor(1));
    for (const auto& line : viewer.Texts())
        EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

}  // namespace

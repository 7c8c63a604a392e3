// The program's window in a lab: one simulated device of the maker's binary
// discovery protocol on a LAN without a default route. The window comes up
// with the real controller and drivers, its first search reaches the device
// through the lab's adapter, and it closes with every thread ended within
// the exit bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/lab_frame.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

TEST(MainFrameLab, ProgramWindowComesUpSearchesAndClosesWithinTheExitBound)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.77.1.1/24");
    netlab::DeviceSpec cam("cam", lan, "10.77.1.11/24");
    cam.sim.personality = "ztbin";
    cam.sim.http_port = 0;
    cam.sim.udp_ports = {31501};
    cam.sim.options["form"] = "binary";
    lab.AddDevice(cam);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    // A program started in the lab reaches this test's X server through its
    // socket file.
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const netlab::CommandResult x = lab.RunInApp({"xdpyinfo", "-display", display}, 10000);
    EXPECT_EQ(x.exit_code, 0) << x.err;

    {
        nktest::LabFrame labFrame(lab);
        ASSERT_TRUE(labFrame.ok());
        MainFrame* frame = labFrame.Show();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(nktest::RunUntil([frame] { return frame->IsShownOnScreen(); }, 10000));
        EXPECT_EQ(frame->GetTitle(), "Net Kestra V4.3.3_170126");

        // The first search, started by the window, is heard by the device.
        EXPECT_GE(lab.sim("cam").WaitFor(1, "udp", "*", "*", 8000), 1u);
        nktest::RunFor(200);

        EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
    }
    lab.Down();
}

}  // namespace

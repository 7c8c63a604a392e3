// The wait after a reboot count, on its own: a loopback port that refuses
// connections until a chosen moment of virtual time, and the answer, the
// pauses and the bound of the wait for it. No real time is judged: the
// clock moves only by the wait's own pauses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/DeviceBack.h"
#include "drivers/DriverLife.h"
#include "tests/drivers/support/device_back_fakes.h"

namespace {

using nktest::ReservedPort;
using nktest::SwitchingClock;

TEST(DeviceBack, AnswersOnceThePortTakesConnectionsWithinTheBound)
{
    struct Case {
        const char* title;
        std::int64_t openAtMs;  // -1: never; 0: open from the start
        nk::BackWait wait;
        bool back;
        std::size_t pauses;
    };
    // clang-format off
    const Case cases[] = {
        {"back when asked first",       0,     {60000, 5000}, true,  0},
        {"back 40 s on",                40000, {60000, 5000}, true,  8},
        {"back as the bound is reached", 60000, {60000, 5000}, true,  12},
        {"back just past the bound",    60001, {60000, 5000}, false, 12},
        {"never back",                  -1,    {60000, 5000}, false, 12},
        {"a short bound given",         -1,    {1000, 250},   false, 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ReservedPort port;
        ASSERT_TRUE(port.ok());
        auto clock = std::make_shared<SwitchingClock>();
        if (c.openAtMs == 0)
            port.Open();
        else if (c.openAtMs > 0)
            clock->At(c.openAtMs, [&port] { port.Open(); });
        nk::DriverLife life(clock);
        nk::BackCheck check;
        check.address = port.Address();
        check.connectMs = 2000;
        check.wait = c.wait;
        EXPECT_EQ(nk::WaitUntilBack(life, check), c.back);
        EXPECT_EQ(clock->Sleeps(), std::vector<std::int64_t>(c.pauses, c.wait.pollMs));
    }
}

TEST(DeviceBack, EndsWithoutAQuestionWhenStoppedOrWithoutAnAddress)
{
    ReservedPort port;
    ASSERT_TRUE(port.ok());
    port.Open();
    auto clock = std::make_shared<SwitchingClock>();
    nk::DriverLife stopped(clock);
    stopped.stop();
    EXPECT_FALSE(nk::WaitUntilBack(stopped, nk::MakeBackCheck(port.Address(), 2000)));

    nk::DriverLife life(clock);
    for (const char* address : {"", "camera.local:80", "127.0.0.1:0", "127.0.0.1:70000"})
        EXPECT_FALSE(nk::WaitUntilBack(life, nk::MakeBackCheck(address, 2000))) << address;
    EXPECT_TRUE(clock->Sleeps().empty());
}

TEST(DeviceBack, BoundIsThreeCommandTimeOutsAndAtLeastAMinute)
{
    EXPECT_EQ(nk::BackWaitFor(2000).boundMs, 60000);
    EXPECT_EQ(nk::BackWaitFor(20000).boundMs, 60000);
    EXPECT_EQ(nk::BackWaitFor(30000).boundMs, 90000);
    EXPECT_EQ(nk::BackWaitFor(30000).pollMs, 5000);
}

}  // namespace

// The wait after a reboot count, on its own: a loopback port that refuses,
// resets, closes or ignores connections until a chosen moment of virtual
// time, when its web service answers, and the answer, the pauses and the
// bound of the wait for it. No real time is judged: the
// clock moves only by the wait's own pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/DeviceBack.h"
#include "drivers/DriverLife.h"
#include "tests/drivers/support/device_back_fakes.h"
#include "tests/support/run_kind.h"

namespace {

using nktest::PortAnswer;
using nktest::ReservedPort;
using nktest::SwitchingClock;

// Back means an HTTP status line other than a gateway's word that the
// device behind it is not there (502, 503, 504); any other status, 401
// included, is the device itself. A port that refuses, resets, closes
// without a word, stays silent, answers something else or answers for a
// gateway has not answered, however long it does so.
TEST(DeviceBack, AnswersOnceThePortAnswersHttpWithinTheBound)
{
    struct Case {
        const char* title;
        PortAnswer before;      // until the web service answers
        std::int64_t httpAtMs;  // -1: never; 0: from the start
        nk::BackWait wait;
        bool back;
        std::size_t pauses;
    };
    // clang-format off
    const Case cases[] = {
        {"back when asked first",                 PortAnswer::Refuse,       0,     {60000, 5000}, true,  0},
        {"back 40 s on",                          PortAnswer::Refuse,       40000, {60000, 5000}, true,  8},
        {"back as the bound is reached",          PortAnswer::Refuse,       60000, {60000, 5000}, true,  12},
        {"back just past the bound",              PortAnswer::Refuse,       60001, {60000, 5000}, false, 12},
        {"never back",                            PortAnswer::Refuse,       -1,    {60000, 5000}, false, 12},
        {"a short bound given",                   PortAnswer::Refuse,       -1,    {1000, 250},   false, 4},
        {"resetting every connection, then back", PortAnswer::Reset,        40000, {60000, 5000}, true,  8},
        {"resetting every connection for good",   PortAnswer::Reset,        -1,    {60000, 5000}, false, 12},
        {"closing every connection for good",     PortAnswer::Close,        -1,    {60000, 5000}, false, 12},
        {"silent on every connection for good",   PortAnswer::Silent,       -1,    {1000, 250},   false, 4},
        {"answering 401 Unauthorized",            PortAnswer::Unauthorized, -1,    {60000, 5000}, true,  0},
        {"answering no status line for good",     PortAnswer::NotHttp,      -1,    {60000, 5000}, false, 12},
        {"its forwarder answering 502 for good",  PortAnswer::BadGateway,     -1,  {60000, 5000}, false, 12},
        {"its forwarder answering 503 for good",  PortAnswer::Unavailable,    -1,  {60000, 5000}, false, 12},
        {"its forwarder answering 504 for good",  PortAnswer::GatewayTimeout, -1,  {60000, 5000}, false, 12},
        {"answering 503, then 200 40 s on",       PortAnswer::Unavailable, 40000,  {60000, 5000}, true,  8},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ReservedPort port;
        ASSERT_TRUE(port.ok());
        auto clock = std::make_shared<SwitchingClock>();
        port.Answer(c.httpAtMs == 0 ? PortAnswer::Http : c.before);
        if (c.httpAtMs > 0)
            clock->At(c.httpAtMs, [&port] { port.Answer(PortAnswer::Http); });
        nk::DriverLife life(clock);
        nk::BackCheck check;
        check.address = port.Address();
        // Each question to a silent port lasts this long in real time.
        check.connectMs = c.before == PortAnswer::Silent ? 100 : 2000;
        check.wait = c.wait;
        EXPECT_EQ(nk::WaitUntilBack(life, check), c.back);
        EXPECT_EQ(clock->Sleeps(), std::vector<std::int64_t>(c.pauses, c.wait.pollMs));
    }
}

// A device that gave no count is asked while it may still be up: for the
// family's usual count an answer counts only after the device was seen away
// (a question refused, reset or answered 503), then any answer does, and
// the bound runs from there. A device away and back between two questions
// was not seen away.
TEST(DeviceBack, BeforeTheUsualCountOnlyAnAnswerAfterBeingSeenAwayCounts)
{
    struct Case {
        const char* title;
        PortAnswer first;       // from the start
        std::int64_t awayAtMs;  // -1: never
        PortAnswer away;
        std::int64_t backAtMs;  // -1: never
        bool back;
        std::size_t pauses;  // of 5 s
    };
    // clang-format off
    const Case cases[] = {
        {"up throughout",                         PortAnswer::Http,    -1,    PortAnswer::Http,        -1,    true,  18},
        {"up, resetting 10 s to 30 s",            PortAnswer::Http,    10000, PortAnswer::Reset,       30000, true,  6},
        {"up, its forwarder 503 10 s to 30 s",    PortAnswer::Http,    10000, PortAnswer::Unavailable, 30000, true,  6},
        {"401 throughout",                        PortAnswer::Unauthorized, -1, PortAnswer::Http,      -1,    true,  18},
        {"refusing from the start, back at 20 s", PortAnswer::Refuse,  -1,    PortAnswer::Refuse,      20000, true,  4},
        {"up, away only between two questions",   PortAnswer::Http,    6000,  PortAnswer::Reset,       8000,  true,  18},
        {"up, then resetting for good",           PortAnswer::Http,    10000, PortAnswer::Reset,       -1,    false, 30},
        {"refusing for good",                     PortAnswer::Refuse,  -1,    PortAnswer::Refuse,      -1,    false, 30},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ReservedPort port;
        ASSERT_TRUE(port.ok());
        auto clock = std::make_shared<SwitchingClock>();
        port.Answer(c.first);
        if (c.awayAtMs >= 0)
            clock->At(c.awayAtMs, [&port, &c] { port.Answer(c.away); });
        if (c.backAtMs >= 0)
            clock->At(c.backAtMs, [&port] { port.Answer(PortAnswer::Http); });
        nk::DriverLife life(clock);
        nk::BackCheck check;
        check.address = port.Address();
        check.connectMs = 2000;
        check.wait = {60000, 5000};
        check.awayFirstMs = 90000;
        EXPECT_EQ(nk::WaitUntilBack(life, check), c.back);
        EXPECT_EQ(clock->Sleeps(), std::vector<std::int64_t>(c.pauses, 5000));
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

// A question to a port that says nothing lasts its whole time-out, unless
// the wait is stopped: then it ends at once, without an answer.
TEST(DeviceBack, StopEndsAQuestionToASilentPort)
{
    ReservedPort port;
    ASSERT_TRUE(port.ok());
    port.Answer(PortAnswer::Silent);
    nk::DriverLife life(std::make_shared<SwitchingClock>());
    // Far beyond the watchdogs below.
    auto back = std::async(std::launch::async,
                           [&] { return nk::WaitUntilBack(life, nk::MakeBackCheck(port.Address(), 3600000)); });
    const auto guard = nktest::Scaled(std::chrono::seconds(20));
    const auto asked = std::chrono::steady_clock::now() + guard;
    while (port.Met() == 0 && std::chrono::steady_clock::now() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(port.Met(), 0);
    life.stop();
    ASSERT_EQ(back.wait_for(guard), std::future_status::ready);
    EXPECT_FALSE(back.get());
}

TEST(DeviceBack, BoundIsThreeCommandTimeOutsAndAtLeastAMinute)
{
    EXPECT_EQ(nk::BackWaitFor(2000).boundMs, 60000);
    EXPECT_EQ(nk::BackWaitFor(20000).boundMs, 60000);
    EXPECT_EQ(nk::BackWaitFor(30000).boundMs, 90000);
    EXPECT_EQ(nk::BackWaitFor(30000).pollMs, 5000);
}

}  // namespace

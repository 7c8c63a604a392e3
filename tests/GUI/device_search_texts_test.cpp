// The factory-mode motor-controller version a camera's reply gives the
// search: a 60,000-byte version is listed cut to the bound of a device text,
// on a UTF-8 character boundary. The search runs on its own, with fake
// drivers and a queue of user-interface steps the test pumps.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "GUI/DeviceSearch.h"
#include "GUI/FrameThreads.h"
#include "GUI/components/GridColumnTable.h"
#include "core/CharCodes.h"
#include "discovery/DiscoverText.h"
#include "operations/DispatcherRegistry.h"
#include "tests/GUI/support/fake_rows.h"
#include "tests/GUI/support/fake_search_window.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/support/queue_poster.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;

// Turns on the global factory mode for one scope, then runs a whole search through a fake IPCam
// driver whose scripted GetMCUVersion reply carries an oversized version, and checks what the
// row's MCU cell holds. The constructor sets the flag and the destructor clears it, so the flag is
// cleared even when an assertion ends the test early. The search posts its steps to a queue that
// the loop below runs by hand, together with the window's scheduled turns.
struct FactoryModeOn {
    FactoryModeOn() { FactoryMode = true; }
    ~FactoryModeOn() { FactoryMode = false; }
};

TEST(DeviceSearchTexts, ALongMcuVersionIsListedCutOnACharacterBoundary)
{
    FactoryModeOn factory;
    // The three-byte character starts one byte before the bound, so a cut at exactly the bound
    // would split it. With a bound of 100, for example, bytes 99 to 101 hold the character and a
    // proper cut keeps 99 bytes.
    std::string mcu(kDiscoveredTextMax - 1, 'm');
    mcu += "\xE4\xB8\xAD";
    mcu += std::string(60000 - mcu.size(), 'm');

    auto steps = std::make_shared<nktest::QueuePoster>();
    auto alive = std::make_shared<char>(0);
    nktest::FakeDriverSet fakes;
    nktest::FakeScript reply;
    reply.returns = "<DeviceInfo><MCUversion>" + mcu + "</MCUversion></DeviceInfo>";
    // Only drivers made for IPCam get the scripted reply, and that is the Property the found
    // record below names.
    DispatcherRegistry drivers{[base = fakes.Factory(), reply](const std::string& protocol, std::int32_t ms) {
        std::unique_ptr<IHttpCtrl> driver = base(protocol, ms);
        if (protocol == "IPCam")
            static_cast<nktest::FakeHttpCtrl*>(driver.get())->Script("GetMCUVersion", reply);
        return driver;
    }};
    CapabilityStore capabilities;
    nktest::FakeRows rows;
    nktest::FakeSearchWindow window;
    auto search = std::make_unique<DeviceSearch>(window, rows, drivers, capabilities, GuardedPoster(alive, steps),
                                                 [](std::int32_t, const std::atomic<bool>& stop) { return !stop; });

    search->OnFindDevice(1000);
    search->OnDeviceFound(
        "<DeviceInfo version=\"1.0\"><MacAddr>00:1A:2B:00:00:09</MacAddr><Ipv4><Addr>10.0.0.9"
        "</Addr></Ipv4><Protocol>Tarsk</Protocol><Property>IPCam</Property><HttpPort>80</HttpPort>"
        "<MCU>N/A</MCU></DeviceInfo>");
    const auto guard = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < guard) {
        // Sampled before pumping, so the last step that a thread queued before ending still runs
        // in this pass before settled is decided.
        const bool ended = LiveFrameThreads() == 0;
        steps->RunPending();
        while (window.RunScheduled()) {
        }
        settled = ended && !search->IsRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(settled);
    ASSERT_EQ(rows.RowCount(), 1);
    const std::string listed = rows.Cell(0, "MCU");
    EXPECT_LE(listed.size(), kDiscoveredTextMax);
    // A UTF-8 character is at most four bytes, so backing off to a boundary drops at most three.
    EXPECT_GE(listed.size(), kDiscoveredTextMax - 3) << "more cut than the bound asks";
    EXPECT_EQ(mcu.compare(0, listed.size(), listed), 0);
    EXPECT_TRUE(IsUtf8Text(listed)) << "cut inside a character";

    // Same teardown order as the search rig: alive first, then the search, then a wait for every
    // frame thread.
    alive.reset();
    search.reset();
    EXPECT_TRUE(WaitForFrameThreads(10000 * nktest::TimeoutScale()));
}

}  // namespace

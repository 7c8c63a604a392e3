// The wx poster under a real application: messages posted from worker threads
// run on the main thread, in posting order, and a destroyed window gets none.
#include "GUI/components/WxUiPoster.h"
#include "core/ZTMsgWnd.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/thread.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using nk::HWND;
using nk::LPARAM;
using nk::LRESULT;
using nk::SetUiPoster;
using nk::UINT;
using nk::WPARAM;
using nk::WxUiPoster;

namespace {

// One delivery as the window procedure saw it: the message, its lParam, and whether it ran on the
// main thread.
struct Received {
    UINT message;
    LPARAM lParam;
    bool mainThread;
};

// The window procedure of every window in these tests: wParam carries a pointer to the test's
// vector, so each posting names where its delivery is recorded.
LRESULT Record(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    reinterpret_cast<std::vector<Received>*>(wParam)->push_back({message, lParam, wxIsMainThread()});
    return 0;
}

// Runs the application's pending events until `done` or 20 s.
template <class Done>
bool Pump(Done done)
{
    // Only ProcessPendingEvents, without a Yield, is enough to run what the poster queued; the 20
    // s bound is scaled like the tree's other time-outs.
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class WxPoster : public ::testing::Test {
protected:
    // Installing the wx poster first makes each CZTMsgWnd post through wx; TearDown clears it so
    // no later test inherits it.
    void SetUp() override { SetUiPoster(std::make_shared<WxUiPoster>()); }
    void TearDown() override { SetUiPoster(nullptr); }
};

TEST_F(WxPoster, WorkerMessagesRunOnTheMainThreadInOrder)
{
    std::vector<Received> received;
    CZTMsgWnd wnd(Record, nullptr, "HttpMgrWnd");
    ASSERT_TRUE(wnd.GetHwnd());
    // Four threads of 250 postings each: 1000 deliveries are awaited.
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // WM_APP + t tells the sending thread apart, and lParam is that thread's sequence
            // number 0..249.
            for (int i = 0; i < kEach; ++i)
                EXPECT_NE(wnd.PostMessage(WM_APP + t, reinterpret_cast<WPARAM>(&received), i), 0);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(Pump([&] { return received.size() == kThreads * kEach; }));

    // The interleaving across threads is free, so deliveries are grouped by message: within each
    // group the sequence must read 0, 1, ..., 249 in posting order.
    std::map<UINT, std::vector<LPARAM>> byThread;
    for (const auto& r : received) {
        EXPECT_TRUE(r.mainThread);
        byThread[r.message].push_back(r.lParam);
    }
    std::vector<LPARAM> expected(kEach);
    for (int i = 0; i < kEach; ++i)
        expected[i] = i;
    ASSERT_EQ(byThread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& entry : byThread)
        EXPECT_EQ(entry.second, expected);
}

TEST_F(WxPoster, MessageQueuedBeforeDestructionIsDropped)
{
    auto received = std::make_unique<std::vector<Received>>();
    std::vector<Received> marker;
    // A second window stays alive, and its posting goes after the one to `wnd`: once the marker
    // arrives, the earlier posting has had its turn, given posting order.
    auto wnd = std::make_unique<CZTMsgWnd>(Record, nullptr, "HttpMgrWnd");
    CZTMsgWnd other(Record, nullptr, "HttpMgrWnd");
    ASSERT_NE(wnd->PostMessage(WM_APP, reinterpret_cast<WPARAM>(received.get()), 1), 0);
    ASSERT_NE(other.PostMessage(WM_APP, reinterpret_cast<WPARAM>(&marker), 2), 0);
    wnd.reset();
    received.reset();  // a late delivery would write to freed memory
    ASSERT_TRUE(Pump([&] { return !marker.empty(); }));
    // Exactly one delivery, to the surviving window; nothing reached the destroyed one.
    EXPECT_EQ(marker.size(), 1u);
}

}  // namespace

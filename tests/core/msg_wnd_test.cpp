/*
 * Tests for CZTMsgWnd, driven by the queue poster each test holds and pumps by hand. Owner::Proc
 * is the window procedure. Every post passes the receiving Owner's address as wParam, so the
 * procedure can record the handle, message, lParam and running thread. The tests require that
 * posts from many threads are delivered on the pumping thread in each sender's order, that posts
 * made during a delivery wait for a later delivery, and that a destroyed window gets nothing. They
 * also require that two windows of one class stay apart, and that creation without a poster gives
 * no handle and exactly one log line.
 */
#include "core/ZTMsgWnd.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/queue_poster.h"

#include <gtest/gtest.h>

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

namespace {

// The owner's side, found through wParam as the owners do.
struct Owner {
    // One delivery as the procedure saw it. thread lets tests require that the pumping thread ran
    // the procedure.
    struct Message {
        HWND hwnd;
        UINT message;
        LPARAM lParam;
        std::thread::id thread;
    };
    std::vector<Message> received;
    // Optional hook run after the record is appended, so it can read received.back() and post from
    // inside the procedure.
    std::function<void(const Message&)> onMessage;

    static LRESULT Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // wParam is used as an Owner pointer with no check, so every post in these tests must pass
        // an Owner's Self().
        auto* owner = reinterpret_cast<Owner*>(wParam);
        owner->received.push_back({hWnd, message, lParam, std::this_thread::get_id()});
        if (owner->onMessage)
            owner->onMessage(owner->received.back());
        return 0;
    }
    WPARAM Self() { return reinterpret_cast<WPARAM>(this); }
};

// Each of the 8 threads posts 1000 messages under its own message number, with lParam 0..999. All
// 8000 must arrive on this thread, and, grouped by message number, in 0..999 order. Order across
// threads is not checked.
TEST(MsgWnd, EightThreadsArriveInPostingOrderOnThePumpingThread)
{
    nktest::ScopedQueuePoster poster;
    Owner owner;
    CZTMsgWnd wnd(Owner::Proc, nullptr, "HttpMgrWnd");
    ASSERT_TRUE(wnd.GetHwnd());
    constexpr int kThreads = 8, kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_NE(wnd.PostMessage(WM_APP + 300 + t, owner.Self(), i), 0);
        });
    // The predicate reads received without a lock, which holds only because deliveries must run on
    // this thread. Pumping starts before the joins so workers keep posting while deliveries run.
    ASSERT_TRUE(poster->PumpUntil([&] { return owner.received.size() == kThreads * kEach; }));
    for (auto& t : threads)
        t.join();

    std::map<UINT, std::vector<LPARAM>> byThread;
    for (const auto& m : owner.received) {
        EXPECT_EQ(m.thread, std::this_thread::get_id());
        EXPECT_EQ(m.hwnd, wnd.GetHwnd());
        byThread[m.message].push_back(m.lParam);
    }
    ASSERT_EQ(byThread.size(), static_cast<std::size_t>(kThreads));
    std::vector<LPARAM> expected(kEach);
    for (int i = 0; i < kEach; ++i)
        expected[i] = i;
    for (const auto& entry : byThread)
        EXPECT_EQ(entry.second, expected) << "message " << entry.first;
}

// On message 1, the procedure posts 2 from a worker it joins and 3 from itself.
// seenWhenFirstReturned == 1 shows neither ran inside the procedure. 2 arriving before 3 shows
// post order holds.
TEST(MsgWnd, PostsMadeWhileTheProcedureRunsArriveAfterIt)
{
    nktest::ScopedQueuePoster poster;
    Owner owner;
    CZTMsgWnd wnd(Owner::Proc, nullptr, "BroadcastMgrWnd");
    std::size_t seenWhenFirstReturned = 0;
    owner.onMessage = [&](const Owner::Message& m) {
        if (m.lParam != 1)
            return;
        std::thread worker([&] { wnd.PostMessage(WM_APP + 2, owner.Self(), 2); });
        worker.join();
        wnd.PostMessage(WM_APP + 3, owner.Self(), 3);  // from the procedure itself
        seenWhenFirstReturned = owner.received.size();
    };
    ASSERT_NE(wnd.PostMessage(WM_APP + 1, owner.Self(), 1), 0);
    EXPECT_TRUE(owner.received.empty());  // nothing runs until the pump
    ASSERT_TRUE(poster->PumpUntil([&] { return owner.received.size() == 3; }));
    EXPECT_EQ(seenWhenFirstReturned, 1u);
    EXPECT_EQ(owner.received[1].lParam, 2);
    EXPECT_EQ(owner.received[2].lParam, 3);
}

// The window goes with one message still queued, then its owner. That message must be dropped
// rather than reach the freed Owner.
TEST(MsgWnd, DestroyedWindowGetsNothingQueuedBeforeOrPostedAfter)
{
    nktest::ScopedQueuePoster poster;
    // The owner goes with its window: a late delivery would use freed memory,
    // which the sanitizer build reports.
    auto owner = std::make_unique<Owner>();
    auto wnd = std::make_unique<CZTMsgWnd>(Owner::Proc, nullptr, "HttpMgrWnd");
    const HWND handle = wnd->GetHwnd();
    ASSERT_NE(wnd->PostMessage(WM_APP + 300, owner->Self(), 1), 0);
    const WPARAM stale = owner->Self();
    wnd.reset();
    owner.reset();
    // Posting through the raw handle after destruction must be refused with 0.
    EXPECT_EQ(handle->Post(WM_APP + 300, stale, 2), 0);
    EXPECT_EQ(poster->RunPending(), 1u);  // the queued message, dropped at delivery
}

// Both windows share a class name. Each delivery must carry its own window's handle, and
// destroying one must not stop the other.
TEST(MsgWnd, TwoWindowsOfOneClassStayApart)
{
    nktest::ScopedQueuePoster poster;
    Owner first, second;
    auto a = std::make_unique<CZTMsgWnd>(Owner::Proc, nullptr, "HttpMgrWnd");
    CZTMsgWnd b(Owner::Proc, nullptr, "HttpMgrWnd");
    ASSERT_TRUE(a->GetHwnd());
    ASSERT_TRUE(b.GetHwnd());
    EXPECT_NE(a->GetHwnd(), b.GetHwnd());
    a->PostMessage(WM_APP + 1, first.Self(), 10);
    b.PostMessage(WM_APP + 1, second.Self(), 20);
    poster->RunPending();
    ASSERT_EQ(first.received.size(), 1u);
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(first.received[0].hwnd, a->GetHwnd());
    EXPECT_EQ(second.received[0].hwnd, b.GetHwnd());

    a.reset();  // the other window of the class keeps working
    EXPECT_NE(b.PostMessage(WM_APP + 1, second.Self(), 21), 0);
    poster->RunPending();
    ASSERT_EQ(second.received.size(), 2u);
    EXPECT_EQ(second.received[1].lParam, 21);
}

// With the poster cleared, construction must fail. There is no handle, PostMessage returns 0, and
// the viewer gets exactly one text naming the constructor and the failed creation.
TEST(MsgWnd, WithoutPosterCreationFailsAndIsLogged)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    SetUiPoster(nullptr);
    Owner owner;
    CZTMsgWnd wnd(Owner::Proc, nullptr, "HttpMgrWnd");
    EXPECT_FALSE(wnd.GetHwnd());
    EXPECT_EQ(wnd.PostMessage(WM_APP + 1, owner.Self(), 1), 0);
    ASSERT_TRUE(viewer.WaitFor(1));
    const auto texts = viewer.Texts();
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(texts[0].text.rfind("CZTMsgWnd::CZTMsgWnd(#", 0), 0u) << texts[0].text;
    EXPECT_NE(texts[0].text.find(") [3]Create message only window fail"), std::string::npos) << texts[0].text;
}

}  // namespace

// The broadcast manager with fake protocols (no sockets), fake adapters, the
// test's queue poster as the user-interface thread and a sink that fails any
// call off that thread.
#include "discovery/BroadcastMgr.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_sink.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using nk::AdapterAddress;
using nk::DiscoverProtocolEntry;
using nk::IfAddrEntry;
using nk::IfAddrSource;
using nk::ResultChannel;
using nk::UINT;

namespace {

using Kind = nktest::RecordingSink::Kind;
using namespace std::chrono_literals;

// A forward declaration is needed because World::onSearch takes a FakeProtocol reference before
// that class is defined.
class FakeProtocol;

// What the fake protocols did, shared by all of them.
class World {
public:
    // Now hands out copies of State taken under the lock, so tests read counts and the log without
    // holding the mutex.
    struct State {
        int created = 0;
        int destroyed = 0;
        std::vector<std::string> log;  // "#id@interface Operation arguments"
        std::size_t Count(const std::string& operation) const
        {
            std::size_t n = 0;
            for (const auto& line : log)
                n += line.find(" " + operation + " ") != std::string::npos;
            return n;
        }
    };

    // Runs on the worker thread inside Search; set before the first command.
    std::function<void(FakeProtocol&)> onSearch;

    // Created returns the count before it increments it, so ids run 0, 1, 2 in creation order;
    // later tests rely on id 1 being the protocol a second search creates. It does not notify, and
    // no WaitUntil predicate here checks created.
    int Created()
    {
        std::lock_guard<std::mutex> lock(lock_);
        return state_.created++;
    }
    void Destroyed()
    {
        // Both updates go through Change so that a thread blocked in WaitUntil re-checks its
        // predicate.
        Change([this] { ++state_.destroyed; });
    }
    void Note(const std::string& line)
    {
        Change([&] { state_.log.push_back(line); });
    }

    bool WaitUntil(const std::function<bool(const State&)>& done)
    {
        std::unique_lock<std::mutex> lock(lock_);
        // The predicate runs under the lock. After a scaled 20 seconds this returns false, so a
        // test fails its ASSERT instead of hanging.
        return changed_.wait_for(lock, nktest::Scaled(20s), [&] { return done(state_); });
    }
    State Now() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return state_;
    }

private:
    template <class F>
    void Change(F f)
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            f();
        }
        // The notify comes after the lock is released, so woken waiters do not block at once on a
        // mutex that is still held.
        changed_.notify_all();
    }
    mutable std::mutex lock_;
    std::condition_variable changed_;
    State state_;
};

// Commands are recorded into World instead of being sent. The id taken from World makes each log
// line name the instance and its adapter.
class FakeProtocol : public IDiscoverProtocolBase {
public:
    FakeProtocol(World& world, ResultChannel* results, const AdapterAddress& adapter)
        : results(results), adapter(adapter), id(world.Created()), world_(world)
    {
    }
    ~FakeProtocol() override
    {
        // Like a parser: stopped and joined, after which it has drained.
        stop_ = true;
        if (pusher_.joinable())
            pusher_.join();
        world_.Destroyed();
    }

    int Search(const std::string& filter) override
    {
        world_.Note(Name() + " Search " + filter);
        // onSearch is read without World's lock, which is why it must be set before the first
        // command.
        if (world_.onSearch)
            world_.onSearch(*this);
        return 0;
    }
    int Login(const std::string& mac, const std::string& user, const std::string& password,
              const std::string& target) override
    {
        // The arguments are joined with "|" so that each call is compared as one string.
        world_.Note(Name() + " Login " + mac + "|" + user + "|" + password + "|" + target);
        return 0;
    }
    int SetConfig(const std::string& info, const std::string& user, const std::string& password) override
    {
        world_.Note(Name() + " SetConfig " + info + "|" + user + "|" + password);
        return 0;
    }
    int SetMac(const std::string& mac, const std::string& newMac) override
    {
        world_.Note(Name() + " SetMac " + mac + "|" + newMac);
        return 0;
    }

    // Runs `body` on the protocol's own thread, as a parser would.
    void StartPusher(std::function<void(FakeProtocol&, const std::atomic<bool>& stop)> body)
    {
        // The thread gets stop_ by reference. Call this at most once per protocol: assigning to a
        // joinable std::thread terminates the program.
        pusher_ = std::thread([this, body] { body(*this, stop_); });
    }
    // For example "#0@eth0": the id and the adapter's interface name, which open every log line.
    std::string Name() const { return "#" + std::to_string(id) + "@" + adapter.ifName; }

    ResultChannel* const results;
    const AdapterAddress adapter;
    const int id;

private:
    World& world_;
    std::atomic<bool> stop_{false};
    std::thread pusher_;
};

// There is one entry per line, named fake0, fake1 and so on. Each factory keeps world by
// reference, so world must outlive every protocol it makes.
std::vector<DiscoverProtocolEntry> FakeTable(World& world, int lines)
{
    std::vector<DiscoverProtocolEntry> table;
    for (int l = 0; l < lines; ++l)
        table.push_back({"fake" + std::to_string(l), [&world](ResultChannel* r, const AdapterAddress& a) {
                             return std::make_unique<FakeProtocol>(world, r, a);
                         }});
    return table;
}

IfAddrSource FakeAdapters(int count)
{
    // Each adapter i gives two entries named eth<i> with index i+2 and IFF_UP: an AF_PACKET one
    // with MAC 02:00:00:00:00:i and an AF_INET one with 10.0.i.1. A count of 0 gives no adapters.
    return [count](std::vector<IfAddrEntry>& out) {
        for (int i = 0; i < count; ++i) {
            IfAddrEntry hw;
            hw.name = "eth" + std::to_string(i);
            hw.index = static_cast<unsigned>(i + 2);
            hw.flags = IFF_UP;
            hw.family = AF_PACKET;
            hw.hw = {0x02, 0, 0, 0, 0, static_cast<unsigned char>(i)};
            IfAddrEntry in = hw;
            in.family = AF_INET;
            in.hw.clear();
            in.address = "10.0." + std::to_string(i) + ".1";
            out.push_back(hw);
            out.push_back(in);
        }
        return 0;
    };
}

struct Fixture {
    // Each search makes adapters times lines protocols: Fixture(2, 4) gives eight.
    explicit Fixture(int adapters = 1, int lines = 1)
        : mgr(std::make_unique<CZTBroadcastMgr>(&sink, FakeTable(world, lines), FakeAdapters(adapters)))
    {
    }
    bool PumpUntilFinishes(std::size_t n)
    {
        return poster->PumpUntil([&] { return sink.Finishes() >= n; });
    }
    // A long search whose protocols keep reporting; true once `found`
    // records have reached the sink.
    bool SearchWhilePushing(std::size_t found);

    // Members are destroyed in reverse order, so mgr goes first. Its protocols then report
    // Destroyed to a World and a sink that are still alive.
    nktest::ScopedQueuePoster poster;
    World world;
    nktest::RecordingSink sink;
    std::unique_ptr<CZTBroadcastMgr> mgr;
};

// Keeps pushing device records until stopped, then one more (the drain).
void PushUntilStopped(FakeProtocol& p, const std::atomic<bool>& stop)
{
    int i = 0;
    while (!stop) {
        // The protocol name and a counter make each record distinct. The record after the loop,
        // marked drained, is pushed after stop.
        const std::string record = "<d p='" + p.Name() + "' i='" + std::to_string(i++) + "'/>";
        p.results->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record);
        std::this_thread::sleep_for(1ms);
    }
    p.results->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, "<d p='" + p.Name() + "' drained='1'/>");
}

bool Fixture::SearchWhilePushing(std::size_t found)
{
    // The 60000 ms wait keeps the worker running, so only Stop or destroying the manager ends this
    // search.
    world.onSearch = [](FakeProtocol& p) { p.StartPusher(PushUntilStopped); };
    mgr->StartFind(60000, "");
    return poster->PumpUntil([&] { return sink.Count(Kind::DeviceFound) >= found; });
}

TEST(BroadcastMgr, EightParsersPushingAtOnceDeliverEveryEntryOnceWithItsKindAndTag)
{
    Fixture f(2, 4);
    constexpr int kEach = 300;
    std::atomic<int> ready{0};
    f.world.onSearch = [&](FakeProtocol& p) {
        p.StartPusher([&](FakeProtocol& self, const std::atomic<bool>&) {
            // The spin on ready makes all eight protocols start pushing at the same moment, which
            // maximizes interleaving on the shared channel.
            ++ready;
            while (ready < 8)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                const std::string key = std::to_string(self.id) + "-" + std::to_string(i);
                ResultChannel& out = *self.results;
                // The kind cycles by (id+i)%4. Of 2400 pushes, 600 are set-MAC results that must
                // not reach the sink, which leaves the 1800 keys checked below.
                switch ((self.id + i) % 4) {
                case 0:
                    // The tag runs from -1 to 1. For id 2 and i 2 the kind is 0 and the tag is
                    // 4%3-1 = 0.
                    out.PushAndPost(WM_BROADCAST_DEVICE_FOUND, (self.id + i) % 3 - 1, "<d k='" + key + "'/>");
                    break;
                // The sink splits such texts at the last colon. For id 0 and i 1, "0-1:1" becomes
                // text "0-1" and value 1; set-config texts carry -i.
                case 1: out.PushAndPost(WM_BROADCAST_LOGIN_RESULT, 0, key + ":" + std::to_string(i)); break;
                case 2: out.PushAndPost(WM_BROADCAST_SETCONFIG_RESULT, 0, key + ":-" + std::to_string(i)); break;
                case 3: out.PushAndPost(WM_BROADCAST_SETMAC_RESULT, 0, key + ":7"); break;
                }
            }
        });
    };
    f.mgr->StartFind(0, "FF:FF:FF:FF:FF:FF");
    ASSERT_TRUE(f.PumpUntilFinishes(1));

    std::map<std::string, nktest::RecordingSink::Call> byKey;
    const auto calls = f.sink.Calls();
    // All pushes must reach the sink before the single finish.
    ASSERT_EQ(calls.back().kind, Kind::Finished);
    for (std::size_t c = 0; c + 1 < calls.size(); ++c) {
        std::string key = calls[c].text;
        if (calls[c].kind == Kind::DeviceFound)
            key = key.substr(key.find("k='") + 3, key.find("'/>") - key.find("k='") - 3);
        EXPECT_TRUE(byKey.emplace(key, calls[c]).second) << "delivered twice: " << key;
    }
    EXPECT_EQ(byKey.size(), 8u * kEach * 3 / 4);
    for (int id = 0; id < 8; ++id)
        for (int i = 0; i < kEach; ++i) {
            const std::string key = std::to_string(id) + "-" + std::to_string(i);
            const int kind = (id + i) % 4;
            const auto it = byKey.find(key);
            if (kind == 3) {
                EXPECT_EQ(it, byKey.end()) << "a set-MAC result reached the sink: " << key;
                continue;
            }
            ASSERT_NE(it, byKey.end()) << "lost: " << key;
            const Kind want[] = {Kind::DeviceFound, Kind::LoginResult, Kind::SetConfigResult};
            EXPECT_EQ(it->second.kind, want[kind]) << key;
            const int value = kind == 0 ? (id + i) % 3 - 1 : kind == 1 ? i : -i;
            EXPECT_EQ(it->second.value, value) << key;
        }
}

TEST(BroadcastMgr, SearchDuringTheWaitExtendsItOnTheSameWorker)
{
    Fixture f;
    // The first search alone would wait a minute: only the second one's
    // shorter wait can end the run.
    f.mgr->StartFind(60000, "first");
    ASSERT_TRUE(f.world.WaitUntil([](const World::State& w) { return w.Count("Search") == 1; }));
    // The second search goes to the waiting worker. Only one protocol is ever created, both
    // searches log on #0, and one finish covers both.
    f.mgr->StartFind(0, "second");
    ASSERT_TRUE(f.PumpUntilFinishes(1));
    // Running what is still queued would reveal a second finish.
    f.poster->RunPending();
    EXPECT_EQ(f.sink.Finishes(), 1u);
    EXPECT_EQ(f.world.Now().created, 1);
    EXPECT_EQ(f.world.Now().log, (std::vector<std::string>{"#0@eth0 Search first", "#0@eth0 Search second"}));
}

TEST(BroadcastMgr, SearchQueuedBetweenWorkerEndAndFinishRestartsItWithOneFinish)
{
    Fixture f;
    int destroyedAtFinish = -1;
    // onCall runs during the sink call, so this samples destroyed at the moment the finish is
    // delivered.
    f.sink.onCall = [&](const nktest::RecordingSink::Call& c) {
        if (c.kind == Kind::Finished)
            destroyedAtFinish = f.world.Now().destroyed;
    };
    f.mgr->StartFind(0, "first");
    // The worker has left its command loop; its finish is not handled yet.
    ASSERT_TRUE(f.world.WaitUntil([](const World::State& w) { return w.destroyed == 1; }));
    f.mgr->StartFind(0, "second");
    ASSERT_TRUE(f.PumpUntilFinishes(1));
    f.poster->RunPending();
    EXPECT_EQ(f.sink.Finishes(), 1u);
    // The queued finish of the first worker must not be reported: the single finish comes only
    // after the restarted worker's protocol #1 is destroyed too.
    EXPECT_EQ(destroyedAtFinish, 2) << "the finish came before the restarted worker ended";
    EXPECT_EQ(f.world.Now().log, (std::vector<std::string>{"#0@eth0 Search first", "#1@eth0 Search second"}));
}

TEST(BroadcastMgr, ExtremeDurationsNeitherOverflowNorWaitForEver)
{
    // Below zero counts as no wait: the worker ends after one idle step. Far
    // below, an unclamped countdown would overflow into a wait of weeks.
    for (const int duration : {INT_MIN, INT_MIN + 100, -1, 0}) {
        Fixture f;
        f.mgr->StartFind(duration, "");
        EXPECT_TRUE(f.PumpUntilFinishes(1)) << duration;
        EXPECT_EQ(f.world.Now().Count("Search"), 1u) << duration;
    }
    // The longest wait is still a wait, and Stop still ends it.
    Fixture f;
    f.mgr->StartFind(INT_MAX, "");
    ASSERT_TRUE(f.world.WaitUntil([](const World::State& w) { return w.Count("Search") == 1; }));
    // 1.5 seconds with no finish shows that INT_MAX did not wrap into an immediate end.
    EXPECT_FALSE(f.poster->PumpUntil([&] { return f.sink.Finishes() > 0; }, 1500ms));
    f.mgr->Stop();
    f.poster->RunPending();
    EXPECT_EQ(f.sink.Finishes(), 1u);
}

TEST(BroadcastMgr, StopWithoutWorkerGivesOneFinish)
{
    Fixture f;
    // With no search, Stop still gives exactly one finish and no protocol is created.
    f.mgr->Stop();
    f.poster->RunPending();
    ASSERT_EQ(f.sink.Calls().size(), 1u);
    EXPECT_EQ(f.sink.Finishes(), 1u);
    EXPECT_EQ(f.world.Now().created, 0);
}

TEST(BroadcastMgr, StopOnARunningWorkerLeavesNoLateResultAndNoSecondFinish)
{
    Fixture f(1, 2);
    // One adapter and two lines make two pushers. Stop has destroyed both before it returns, and
    // the finish is already in the sink, as the check just below requires.
    ASSERT_TRUE(f.SearchWhilePushing(5));
    f.mgr->Stop();
    EXPECT_EQ(f.world.Now().destroyed, 2);
    const auto atStop = f.sink.Calls();
    ASSERT_EQ(atStop.back().kind, Kind::Finished);
    // Everything the worker and the parsers posted is queued by now.
    f.poster->RunPending();
    // Drain records posted while the pushers stopped, and anything else left queued, must be
    // dropped.
    EXPECT_EQ(f.sink.Calls().size(), atStop.size()) << "a result or a second finish arrived after Stop";
}

TEST(BroadcastMgr, SearchStartedRightAfterStopRunsToItsEnd)
{
    Fixture f;
    // The second search reports from inside its run, so its record is
    // posted before its worker's finish, however slow the machine.
    f.world.onSearch = [](FakeProtocol& p) {
        // Id 1 is the protocol made by the second search.
        if (p.id == 1)
            p.results->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, "<late-enough/>");
    };
    f.mgr->StartFind(60000, "first");
    ASSERT_TRUE(f.world.WaitUntil([](const World::State& w) { return w.Count("Search") == 1; }));
    f.mgr->Stop();
    f.mgr->StartFind(1000, "second");
    // The stopped worker's finish is queued already; handled as current, it
    // would stop the second search and report a second finish at once.
    ASSERT_TRUE(f.PumpUntilFinishes(2));
    f.poster->RunPending();
    const auto calls = f.sink.Calls();
    // Exactly three calls are expected: the stopped search's finish, the second search's record
    // and its own finish.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::Finished);
    EXPECT_EQ(calls[1].kind, Kind::DeviceFound) << "the second search was ended early";
    EXPECT_EQ(calls[2].kind, Kind::Finished);
    EXPECT_EQ(f.world.Now().destroyed, 2);
    EXPECT_EQ(f.world.Now().log, (std::vector<std::string>{"#0@eth0 Search first", "#1@eth0 Search second"}));
}

TEST(BroadcastMgr, ResultTextsBecomeSinkCalls)
{
    nktest::ScopedQueuePoster poster;
    nktest::RecordingSink sink;
    // With an empty table and no adapters, no protocol exists. Only the result channel is used,
    // and texts are pushed into it directly.
    CZTBroadcastMgr mgr(&sink, {}, FakeAdapters(0));
    struct Case {
        UINT kind;
        int tag;
        const char* text;
    } const cases[] = {
        {WM_BROADCAST_LOGIN_RESULT, 0, "AA:BB:CC:DD:EE:FF:-1"},
        {WM_BROADCAST_SETCONFIG_RESULT, 0, "AA:BB:CC:DD:EE:01:1"},
        {WM_BROADCAST_LOGIN_RESULT, 0, "AA:BB:CC:DD:EE:02:x"},
        {WM_BROADCAST_SETMAC_RESULT, 0, "AA:BB:CC:DD:EE:03:1"},
        {WM_BROADCAST_DEVICE_FOUND, 1, "no record here"},
        {WM_BROADCAST_DEVICE_FOUND, 1, "<DeviceInfo version=\"1.0\"/>"},
        {WM_BROADCAST_DEVICE_FOUND, -1, ""},
    };
    for (const auto& c : cases)
        mgr.Results().PushAndPost(c.kind, c.tag, c.text);
    poster->RunPending();
    const auto calls = sink.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, Kind::LoginResult);
    EXPECT_EQ(calls[0].text, "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(calls[0].value, -1);
    EXPECT_EQ(calls[1].kind, Kind::SetConfigResult);
    EXPECT_EQ(calls[1].text, "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(calls[1].value, 1);
    EXPECT_EQ(calls[2].kind, Kind::LoginResult);
    EXPECT_EQ(calls[2].text, "AA:BB:CC:DD:EE:02");
    EXPECT_EQ(calls[2].value, 0);
    EXPECT_EQ(calls[3].kind, Kind::DeviceFound);
    EXPECT_EQ(calls[3].text, "<DeviceInfo version=\"1.0\"/>");
    EXPECT_EQ(calls[3].value, 1);
}

TEST(BroadcastMgr, CommandsReachEveryProtocolWithTheirArguments)
{
    Fixture f(2, 1);
    // Two adapters and one line make two protocols, and each command reaches both in order. Login
    // drops the 0 argument, and SetConfig receives neither that argument nor the target.
    f.mgr->Login("AA:BB:CC:DD:EE:FF", "admin", "pw", 0, "10.0.0.9");
    f.mgr->SetConfig("<DeviceInfo/>", "admin", "pw", 0, "10.0.0.9");
    f.mgr->SetMac("AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:00", 0, "10.0.0.9");
    // The commands end with one finish although no search was started.
    ASSERT_TRUE(f.PumpUntilFinishes(1));
    const std::vector<std::string> want = {
        "#0@eth0 Login AA:BB:CC:DD:EE:FF|admin|pw|10.0.0.9",  "#1@eth1 Login AA:BB:CC:DD:EE:FF|admin|pw|10.0.0.9",
        "#0@eth0 SetConfig <DeviceInfo/>|admin|pw",           "#1@eth1 SetConfig <DeviceInfo/>|admin|pw",
        "#0@eth0 SetMac AA:BB:CC:DD:EE:FF|AA:BB:CC:DD:EE:00", "#1@eth1 SetMac AA:BB:CC:DD:EE:FF|AA:BB:CC:DD:EE:00",
    };
    EXPECT_EQ(f.world.Now().log, want);
}

TEST(BroadcastMgr, SinkMayStopAndSearchFromInsideItsCalls)
{
    Fixture f;
    f.world.onSearch = [](FakeProtocol& p) { p.StartPusher(PushUntilStopped); };
    int stops = 0, searches = 0;
    f.sink.onCall = [&](const nktest::RecordingSink::Call& c) {
        // The first record stops the search from inside the sink. The first finish then starts a
        // zero-length search, so two finishes are expected and both protocols destroyed.
        if (c.kind == Kind::DeviceFound && stops++ == 0)
            f.mgr->Stop();
        else if (c.kind == Kind::Finished && searches++ == 0)
            f.mgr->StartFind(0, "again");
    };
    f.mgr->StartFind(60000, "first");
    ASSERT_TRUE(f.PumpUntilFinishes(2));
    f.poster->RunPending();
    EXPECT_EQ(f.sink.Finishes(), 2u);
    EXPECT_EQ(f.world.Now().destroyed, 2);
}

TEST(BroadcastMgr, DestroyedMidSearchDeliversNothingMore)
{
    Fixture f(2, 2);
    ASSERT_TRUE(f.SearchWhilePushing(3));
    // Destroying the manager mid-search destroys all four protocols before reset returns. Nothing
    // queued afterwards, and no finish, may reach the sink.
    f.mgr.reset();
    EXPECT_EQ(f.world.Now().destroyed, 4);
    const std::size_t before = f.sink.Calls().size();
    f.poster->RunPending();
    EXPECT_EQ(f.sink.Calls().size(), before);
    EXPECT_EQ(f.sink.Finishes(), 0u);
}

}  // namespace

// ValueIP discovery without sockets: the probes and their rounds on the
// protocol's own thread, and replies of both forms into records.
#include "discovery/ValueIPDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using nktest::Hex;

// The XML text both probes carry; the Golden test checks its length is 57.
const std::string kText = "<MESSAGE VERSION=\"1\">\n\t<HEADER TYPE=\"4117\" />\n</MESSAGE>\n";

// Expected probe of size bytes: 4-byte head, four fixed bytes, kText, zero padding and a 6-byte
// tail that ends the datagram; for 1296, 4 + 4 + 57 = 65 bytes, then 1225 zeros, then the tail.
std::string Probe(const std::string& head, std::size_t size)
{
    std::string b = Hex(head) + Hex("39 00 00 00") + kText;
    b += std::string(size - 6 - b.size(), '\0');
    return b + Hex("01 c7 27 00 00 00");
}

// What the rounds sent, with the time each left. While held, a send waits
// in the sender (at most a watchdog's time) until the test lets it go.
struct Timed {
    // Guards held, sent and at, since sends come from the socket's own thread while the test reads
    // them.
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    std::vector<nktest::Sent> sent;
    std::vector<steady_clock::time_point> at;
    ValueIPDiscoverSocket::Sender Sender()
    {
        return [this](const std::string& a, std::uint16_t p, const std::string& b) {
            std::unique_lock<std::mutex> g(lock);
            // wait_for drops the lock while waiting so Hold can change held; after 20 scaled
            // seconds the send goes on anyway, so a release that never comes does not hang the
            // test forever.
            released.wait_for(g, nktest::Scaled(seconds(20)), [this] { return !held; });
            // Recorded under one lock, so sent[i] and at[i] describe the same send.
            sent.push_back({a, p, b});
            at.push_back(steady_clock::now());
        };
    }
    void Hold(bool on)
    {
        {
            std::lock_guard<std::mutex> g(lock);
            // Set under the lock before notifying, so a sender checking held cannot miss the
            // change.
            held = on;
        }
        released.notify_all();
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return sent.size();
    }
    // Waits for `n` sends; `limit` is a watchdog, times the tree's scale.
    bool WaitFor(std::size_t n, milliseconds limit = seconds(10))
    {
        const auto deadline = steady_clock::now() + nktest::Scaled(limit);
        // Polls every 2 ms; the last Count decides, so a send landing at the deadline still
        // counts.
        while (Count() < n && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(2));
        return Count() >= n;
    }
};

TEST(ValueIPProbe, Golden)
{
    ASSERT_EQ(kText.size(), 57u);
    // The two probes differ in head and length, 1296 against 2064 bytes.
    EXPECT_EQ(nktest::Dump(ValueIPDiscoverSocket::FirstProbe()), nktest::Dump(Probe("00 00 01 ca", 1296)));
    EXPECT_EQ(nktest::Dump(ValueIPDiscoverSocket::SecondProbe()), nktest::Dump(Probe("e8 02 00 00", 2064)));
}

TEST(ValueIPProbe, SearchReturnsAtOnceAndSendsTwoRoundsInOrder)
{
    Timed log;
    ValueIPDiscoverSocket socket(log.Sender());
    // The caller is not held for the rounds: the search returns while the
    // first probe is still held in the sender.
    log.Hold(true);
    // Called on another thread, so a search that blocked on the held sender would fail the wait
    // below rather than hang the test.
    auto search = std::async(std::launch::async, [&socket] { return socket.SendSearch("FF:FF:FF:FF:FF:FF"); });
    const bool returned = search.wait_for(nktest::Scaled(seconds(10))) == std::future_status::ready;
    log.Hold(false);
    ASSERT_TRUE(returned) << "the search waited for its rounds";
    EXPECT_EQ(search.get(), 0);
    // Four sends, then 200 ms more to show no fifth: one search is two rounds of first then second
    // probe.
    ASSERT_TRUE(log.WaitFor(4));
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_EQ(log.Count(), 4u);
    const std::string* want[] = {&ValueIPDiscoverSocket::FirstProbe(), &ValueIPDiscoverSocket::SecondProbe(),
                                 &ValueIPDiscoverSocket::FirstProbe(), &ValueIPDiscoverSocket::SecondProbe()};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.sent[i].address, "255.255.255.255");
        EXPECT_EQ(log.sent[i].port, 10000);
        EXPECT_EQ(log.sent[i].bytes, *want[i]);
    }
    // The pause after each first probe is a second; after each second one, 50 ms.
    EXPECT_GE(log.at[1] - log.at[0], milliseconds(1000));
    EXPECT_GE(log.at[2] - log.at[1], milliseconds(50));
    EXPECT_GE(log.at[3] - log.at[2], milliseconds(1000));
}

TEST(ValueIPProbe, SearchDuringTheRoundsQueuesOneMoreSequence)
{
    Timed log;
    // Pauses cut to 100 ms after each first probe and 5 ms after each second.
    ValueIPDiscoverSocket socket(log.Sender(), milliseconds(100), milliseconds(5));
    socket.SendSearch("");
    ASSERT_TRUE(log.WaitFor(1));
    // Arrives while the first sequence is under way.
    socket.SendSearch("");
    ASSERT_TRUE(log.WaitFor(8));
    std::this_thread::sleep_for(milliseconds(400));
    // Eight sends are the first sequence and one queued sequence; the 400 ms wait shows no ninth.
    ASSERT_EQ(log.Count(), 8u);
    // Sizes alternate 1296 and 2064 throughout, so the queued sequence does not interleave with
    // the running one.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(log.sent[i].bytes.size(), i % 2 ? 2064u : 1296u) << i;
}

// The pause after the first probe is a minute, which the test never waits
// out: the destruction ends it.
TEST(ValueIPProbe, DestroyedMidRoundReturnsPromptlyAndSendsNothingMore)
{
    Timed log;
    // One-minute pause after the first probe, 50 ms after the second.
    auto socket = std::make_unique<ValueIPDiscoverSocket>(log.Sender(), minutes(1), milliseconds(50));
    socket->SendSearch("");
    socket->SendSearch("");  // queued behind the first
    ASSERT_TRUE(log.WaitFor(1));
    // Inside the long pause; destroyed beside the test, which waits for it.
    auto destroyed = std::async(std::launch::async, [&socket] { socket.reset(); });
    ASSERT_EQ(destroyed.wait_for(nktest::Scaled(seconds(10))), std::future_status::ready)
        << "the destruction waits out the pause";
    // Only the first probe left: neither the rest of the round nor the queued search is sent, even
    // 300 ms later.
    EXPECT_EQ(log.Count(), 1u);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(log.Count(), 1u);
}

// A reply: the 8-byte head and the text.
std::string Reply(const std::string& text, const std::string& head = std::string(8, '\x01')) { return head + text; }

// Element form: each value is an element's text.
const std::string kElements =
    "<MESSAGE VERSION=\"1\"><HEADER TYPE=\"4118\" /><BODY>"
    "<MacAddress>00:1a:2b:3c:4d:5e</MacAddress><LocalIp>10.1.0.11</LocalIp>"
    "<NetMask>255.255.255.0</NetMask><GateWay>10.1.0.1</GateWay><Dns1>8.8.8.8</Dns1>"
    "<Dns2>8.8.4.4</Dns2><HttpPort>80</HttpPort><DeviceName>VC-200</DeviceName>"
    "</BODY></MESSAGE>";

// Attribute form of the same kind of data, with a one-digit first MAC pair.
const std::string kAttributes =
    "<MESSAGE VERSION=\"1\"><HEADER TYPE=\"4118\" />"
    "<ETH MAC=\"0:1a:2b:3c:4d:5f\" IP=\"10.1.0.12\" Mask=\"255.255.0.0\" GW=\"10.1.0.254\" "
    "DNS1=\"1.1.1.1\" DNS2=\"9.9.9.9\" /><HTTP PORT=\"8080\" />"
    "<DeviceName Name=\"VC-300\" /></MESSAGE>";

TEST(ValueIPReply, RecordFields)
{
    // LocalIp gives Ipv4/Addr, and the DeviceName element fills ModelName while DeviceName stays
    // "Login required".
    const auto results = nktest::Feed<ValueIPParserThread>(Reply(kElements), "10.9.9.9");
    ASSERT_EQ(results.size(), 1u);
    const std::map<std::string, std::string> want = {
        {"version", "1.0"},
        {"Protocol", "ValueIP"},
        {"IpType", "Login required"},
        {"Ipv4/Addr", "10.1.0.11"},  // the reply's, not the sender's
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.8.8"},
        {"Ipv4/DNS2", "8.8.4.4"},
        {"DeviceName", "Login required"},
        {"HttpPort", "80"},
        {"MacAddr", "00:1A:2B:3C:4D:5E"},
        {"ModelName", "VC-200"},
        {"FwVer", "Login required"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "IPCAM"},
        {"Property", "ValueIP"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

TEST(ValueIPReply, Variants)
{
    using Case = nktest::ReplyCase<std::string>;
    // A record needs a MAC; other missing values come back empty. An empty set marks a dropped
    // reply: no, empty or blank MAC, text not well-formed, no marker, a marker only inside or
    // across the 8-byte head, or nothing after the head. The text ends at its first zero byte, so
    // junk after it is ignored and text after an early one is lost.
    const Case cases[] = {
        {"attribute form",
         Reply(kAttributes),
         {{"MacAddr", "00:1A:2B:3C:4D:5F"},
          {"Ipv4/Addr", "10.1.0.12"},
          {"Ipv4/Mask", "255.255.0.0"},
          {"Ipv4/Gateway", "10.1.0.254"},
          {"Ipv4/DNS1", "1.1.1.1"},
          {"Ipv4/DNS2", "9.9.9.9"},
          {"HttpPort", "8080"},
          {"ModelName", "VC-300"},
          {"DeviceName", "Login required"}}},
        {"element form missing values",
         Reply("<MESSAGE VERSION=\"1\"><MacAddress>00:1a:2b:3c:4d:60</MacAddress></MESSAGE>"),
         {{"MacAddr", "00:1A:2B:3C:4D:60"}, {"Ipv4/Addr", ""}, {"HttpPort", ""}, {"ModelName", ""}}},
        {"attribute form without MAC", Reply("<MESSAGE VERSION=\"1\"><ETH IP=\"10.1.0.13\" /></MESSAGE>"), {}},
        {"empty MAC element", Reply("<MESSAGE VERSION=\"1\"><MacAddress></MacAddress></MESSAGE>"), {}},
        {"MAC of blanks", Reply("<MESSAGE VERSION=\"1\"><ETH MAC=\" \n\t\r \" /></MESSAGE>"), {}},
        {"not well-formed", Reply("<MESSAGE VERSION=\"1\"><MacAddress>00:1a:2b:3c:4d:61</MacAddress>"), {}},
        {"head holding the marker", Hex("4d 45 53 53 41 47 45 20") + "VERSION <ETH MAC=\"1:2:3:4:5:6\" />", {}},
        {"marker split by the head", "MESSAGE " + std::string("VERSION <ETH MAC=\"1:2:3:4:5:6\" />"), {}},
        {"text after a zero byte", Reply(std::string("<a/>") + '\0' + kElements), {}},
        {"zero byte after the text",
         Reply(kElements + std::string(1, '\0') + "junk"),
         {{"MacAddr", "00:1A:2B:3C:4D:5E"}}},
        {"8 bytes", std::string(8, 'M'), {}},
        {"head alone of the right text", kElements.substr(0, 8), {}},
        {"no marker", Reply("<MESSAGE><MacAddress>00:1a:2b:3c:4d:5e</MacAddress></MESSAGE>"), {}},
    };
    nktest::ExpectReplies<ValueIPParserThread>(cases);
}

}  // namespace

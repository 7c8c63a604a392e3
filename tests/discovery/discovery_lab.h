// What the discovery network tests share: record fields, a broadcast manager
// session driven from the test thread, records grouped by MAC, and a search
// by one protocol object per lab adapter, each with its own result channel.
// Use it inside the lab's app namespace.
#pragma once

#include "core/xml/XmlElement.h"
#include "discovery/BroadcastMgr.h"
#include "discovery/ProtocolTable.h"
#include "tests/netlab/netlab.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_sink.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nktest {

// How long the manager waits for replies after each command: long enough for
// the simulated devices to answer on a loaded machine.
constexpr int kSearchWaitMs = 1500;

inline std::string Field(const std::string& record, const char* path)
{
    XmlElement e;
    std::string value;
    if (e.Parse(record) == 0)
        e.GetText(path, value);
    return value;
}

inline std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// One broadcast manager on the lab's adapters, driven from this thread.
class Session {
public:
    using Call = RecordingSink::Call;
    using Kind = RecordingSink::Kind;

    // Queues commands, waits for the end of the worker run, returns the calls
    // it brought (without the finish).
    std::vector<Call> Run(const std::function<void(CZTBroadcastMgr&)>& queue)
    {
        const std::size_t before = sink_.Calls().size();
        const std::size_t finishes = sink_.Finishes();
        queue(mgr_);
        EXPECT_TRUE(poster_->PumpUntil([&] { return sink_.Finishes() == finishes + 1; }));
        poster_->RunPending();
        const auto all = sink_.Calls();
        std::vector<Call> calls;
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].kind != Kind::Finished)
                calls.push_back(all[i]);
        return calls;
    }
    std::vector<Call> Search()
    {
        return Run([](CZTBroadcastMgr& m) { m.StartFind(kSearchWaitMs, "FF:FF:FF:FF:FF:FF"); });
    }

private:
    ScopedQueuePoster poster_;  // first: the manager's window posts to it
    RecordingSink sink_;
    CZTBroadcastMgr mgr_{&sink_};
};

// MAC -> records found.
inline std::map<std::string, std::vector<RecordingSink::Call>> ByMac(const std::vector<RecordingSink::Call>& calls)
{
    std::map<std::string, std::vector<RecordingSink::Call>> found;
    for (const auto& c : calls) {
        EXPECT_EQ(c.kind, RecordingSink::Kind::DeviceFound);
        found[Field(c.text, "MacAddr")].push_back(c);
    }
    return found;
}

// The lab adapter of LAN `lan` as the manager would describe it.
inline nk::AdapterAddress LabAdapter(const netlab::Lab& lab, int lan)
{
    return nk::AdapterAddress{"", lab.adapter_address(lan), lab.adapter_name(lan)};
}

// One protocol object per adapter (LAN 0 .. lans-1), each with its own
// channel without window; each searches once. Waits (bounded) until every
// device in `devices` has logged a datagram and channel i holds `records[i]`
// records, then a short grace for strays, then destroys the protocols (their
// parsers drain first). Returns each adapter's record texts.
inline std::vector<std::vector<std::string>> SearchPerAdapter(netlab::Lab& lab,
                                                              const nk::DiscoverProtocolFactory& create,
                                                              const std::vector<std::size_t>& records,
                                                              const std::vector<std::string>& devices)
{
    using namespace std::chrono;
    std::vector<std::unique_ptr<nk::ResultChannel>> channels;
    std::vector<std::unique_ptr<IDiscoverProtocolBase>> protocols;
    for (std::size_t lan = 0; lan < records.size(); ++lan) {
        channels.push_back(std::make_unique<nk::ResultChannel>(nullptr, 0));
        protocols.push_back(create(channels.back().get(), LabAdapter(lab, int(lan))));
        EXPECT_EQ(protocols.back()->Search("FF:FF:FF:FF:FF:FF"), 0) << "adapter " << lan;
    }
    for (const auto& d : devices)
        EXPECT_GE(lab.sim(d).WaitFor(1, "udp"), 1u) << d;
    const auto deadline = steady_clock::now() + nktest::Scaled(seconds(10));
    for (std::size_t i = 0; i < channels.size(); ++i)
        while (channels[i]->Queue().Size() < records[i] && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
    std::this_thread::sleep_for(milliseconds(300));
    protocols.clear();
    std::vector<std::vector<std::string>> out(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i)
        for (nk::BroadcastResult r = channels[i]->Queue().Pop(); !r.text.empty(); r = channels[i]->Queue().Pop())
            out[i].push_back(r.text);
    return out;
}

// The datagrams a simulated device received.
inline std::vector<netlab::LogEntry> Datagrams(netlab::Lab& lab, const std::string& device)
{
    std::vector<netlab::LogEntry> out;
    for (const auto& e : lab.sim(device).Log())
        if (e.kind == "udp")
            out.push_back(e);
    return out;
}

// The factory of protocol P.
template <class P>
nk::DiscoverProtocolFactory Make()
{
    return [](nk::ResultChannel* r, const nk::AdapterAddress& a) { return std::make_unique<P>(r, a); };
}

// MAC -> record texts.
inline std::map<std::string, std::vector<std::string>> RecordsByMac(const std::vector<std::string>& records)
{
    std::map<std::string, std::vector<std::string>> byMac;
    for (const auto& r : records)
        byMac[Field(r, "MacAddr")].push_back(r);
    return byMac;
}

inline std::set<std::string> Macs(const std::map<std::string, std::vector<std::string>>& byMac)
{
    std::set<std::string> macs;
    for (const auto& [mac, list] : byMac)
        macs.insert(mac);
    return macs;
}

// A plain socket of the test on 0.0.0.0:port without SO_REUSEADDR.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~PortHolder()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

}  // namespace nktest

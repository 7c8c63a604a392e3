// What the controller's tests share: a browser launcher that records instead
// of starting anything, adapter sources that list given addresses, record
// texts, and a controller whose broadcast side has no protocol and no
// adapter, so nothing it does can reach a network.
#pragma once

#include <net/if.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/NetkestraCtrler.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "tests/support/fake_viewer.h"

namespace ctrltest {

class RecordingLauncher : public nk::IBrowserLauncher {
public:
    explicit RecordingLauncher(int result = 0) : result_(result) {}
    int Open(const std::string& address) override
    {
        std::lock_guard<std::mutex> lock(lock_);
        opened_.push_back(address);
        return result_;
    }
    std::vector<std::string> Opened() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return opened_;
    }

private:
    const int result_;
    mutable std::mutex lock_;
    std::vector<std::string> opened_;
};

// One interface address of a fake adapter list.
struct FakeAddress {
    std::string name;
    unsigned index;
    int family;  // AF_INET or AF_INET6
    std::string address;
    unsigned flags = IFF_UP;
};

// Lists the addresses, each with its interface's hardware entry.
inline nk::IfAddrSource FakeAdapters(std::vector<FakeAddress> addresses, std::shared_ptr<int> calls = nullptr)
{
    return [addresses, calls](std::vector<nk::IfAddrEntry>& out) {
        if (calls)
            ++*calls;
        for (const auto& a : addresses) {
            nk::IfAddrEntry hw;
            hw.name = a.name;
            hw.index = a.index;
            hw.flags = a.flags;
            hw.family = AF_PACKET;
            hw.hw = {0x02, 0, 0, 0, 0, static_cast<unsigned char>(a.index)};
            nk::IfAddrEntry in = hw;
            in.hw.clear();
            in.family = a.family;
            in.address = a.address;
            out.push_back(hw);
            out.push_back(in);
        }
        return 0;
    };
}

// A controller that cannot reach a network through its broadcast side.
inline std::unique_ptr<CNetkestra_Ctrler> MakeCtrler(ICtrler_Events* events,
                                                     std::shared_ptr<nk::IBrowserLauncher> launcher = nullptr)
{
    if (!launcher)
        launcher = std::make_shared<RecordingLauncher>();
    return std::make_unique<CNetkestra_Ctrler>(events, std::vector<nk::DiscoverProtocolEntry>{}, FakeAdapters({}),
                                               std::move(launcher));
}

// A DeviceInfo record of `version` with the fields given by their paths.
inline std::string Record(const std::map<std::string, std::string>& fields, const char* version = "1.0")
{
    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate(version));
    for (const auto& [path, value] : fields)
        record.SetText(path, value);
    return record.ToString();
}

// Logs `marker` and waits (bounded) until the viewer has it: every line
// logged before it has arrived by then.
inline bool WaitForMarker(const nktest::FakeViewer& viewer, const std::string& marker)
{
    DebugMessage(marker.c_str());
    for (int i = 0; i < 2000; ++i) {
        for (const auto& t : viewer.Texts())
            if (t.text == marker)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The texts the viewer got that hold every one of `parts`.
inline std::vector<std::string> LinesWith(const nktest::FakeViewer& viewer, const std::vector<std::string>& parts)
{
    std::vector<std::string> out;
    for (const auto& t : viewer.Texts()) {
        bool all = true;
        for (const auto& p : parts)
            all = all && t.text.find(p) != std::string::npos;
        if (all)
            out.push_back(t.text);
    }
    return out;
}

}  // namespace ctrltest

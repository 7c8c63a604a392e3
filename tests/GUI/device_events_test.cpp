// The window's receiving side without a window: a recording window side and
// a queue of user-interface steps the test pumps. Driver callbacks are
// called on threads of their own, as drivers call them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GUI/DeviceEvents.h"
#include "tests/support/queue_poster.h"

namespace {

using namespace nk;

// One thing the receiving side handed on: a result by its kind and
// operation, or a reboot wait by its road, with the command it answers.
struct HandedOn {
    std::string what;
    std::string key;
    std::string body;
    RowOwner owner = 0;
    bool operator==(const HandedOn& other) const
    {
        return what == other.what && key == other.key && body == other.body && owner == other.owner;
    }
};

class RecordingEventWindow : public EventWindow {
public:
    void Result(ResultKind kind, ResultOperation operation, const std::string& mac, const DeviceReply& reply) override
    {
        handed.push_back({"result " + std::to_string(int(kind)) + "/" + std::to_string(int(operation)), mac, reply.body,
                          reply.owner});
    }
    void DeviceFound(const std::string&) override {}
    void BroadcastFinished() override {}
    void RebootProgress(FirmwareRoad road, const std::string& key, const std::string& result, RowOwner owner) override
    {
        handed.push_back({"reboot " + std::to_string(int(road)), key, result, owner});
    }
    std::uint64_t SearchGeneration() const override { return generation; }

    std::vector<HandedOn> handed;
    std::uint64_t generation = 1;
};

struct EventsRig {
    void Call(const HttpCtrlCallback& callback, const std::string& key, const std::string& result)
    {
        std::thread([callback, key, result] { callback(key, result); }).join();
    }

    RecordingEventWindow window;
    std::shared_ptr<char> alive = std::make_shared<char>(0);
    std::shared_ptr<nktest::QueuePoster> steps = std::make_shared<nktest::QueuePoster>();
    DeviceEvents events{window, GuardedPoster(alive, steps)};
};

std::string ResultText(ResultKind kind, ResultOperation operation)
{
    return "result " + std::to_string(int(kind)) + "/" + std::to_string(int(operation));
}

std::string RebootText(FirmwareRoad road) { return "reboot " + std::to_string(int(road)); }

struct DriverChoiceCase {
    const char* what;
    std::function<HttpCtrlCallback(DeviceEvents&)> bind;
    std::string expected;
    // The command the answer is handed on for.
    RowOwner owner = 0;
};

TEST(DeviceEvents, TheDriversNamePicksWhereItsResultLands)
{
    using K = ResultKind;
    using O = ResultOperation;
    using M = MaintenanceCommand;
    auto login = [](const char* driver) { return [=](DeviceEvents& e) { return e.LoginResult(driver); }; };
    auto setIp = [](const char* driver) { return [=](DeviceEvents& e) { return e.SetIPResult(driver); }; };
    // Each maintenance answer is handed on as the answer of the command
    // that asked for it.
    constexpr RowOwner kAsked = 7;
    auto maintenance = [](M command, const char* driver) {
        return [=](DeviceEvents& e) { return e.MaintenanceResult(command, driver, kAsked); };
    };
    const std::vector<DriverChoiceCase> cases = {
        {"SDM705 login", login("SDM705"), ResultText(K::SDM705, O::Login)},
        {"TKR61VV login", login("TKR61VV"), ResultText(K::TKR61VV, O::Login)},
        {"iCatch login", login("ICatchDvr"), ResultText(K::ICatchDvr, O::Login)},
        {"ValueIP login", login("ValueIP"), ResultText(K::ValueIP, O::Login)},
        {"SDM705 address", setIp("SDM705"), ResultText(K::SDM705, O::SetIP)},
        {"TKR61VV address", setIp("TKR61VV"), ResultText(K::TKR61VV, O::SetIP)},
        {"ValueIP address", setIp("ValueIP"), ResultText(K::ValueIP, O::SetIP)},
        {"iCatch address", setIp("ICatchDvr"), ResultText(K::ICatchDvr, O::SetIP)},
        {"SDM705 reboot", maintenance(M::Reboot, "SDM705"), ResultText(K::SDM705, O::Reboot), kAsked},
        {"TKR61VV reboot", maintenance(M::Reboot, "TKR61VV"), ResultText(K::TKR61VV, O::Reboot), kAsked},
        {"DVR reboot", maintenance(M::Reboot, "DVR"), RebootText(FirmwareRoad::Dvr), kAsked},
        {"camera import", maintenance(M::Import, "ZTIPCam"), RebootText(FirmwareRoad::IpCam), kAsked},
        {"ValueIP export", maintenance(M::Export, "ValueIP"), ResultText(K::ValueIP, O::SaveConfig), kAsked},
        {"ValueIP reboot", maintenance(M::Reboot, "ValueIP"), RebootText(FirmwareRoad::ValueIP), kAsked},
    };
    for (const DriverChoiceCase& c : cases) {
        EventsRig rig;
        rig.Call(c.bind(rig.events), "00:1A:2B:00:00:01", "OK");
        EXPECT_TRUE(rig.window.handed.empty()) << c.what << ": handed on before its step ran";
        rig.steps->RunPending();
        EXPECT_EQ(rig.window.handed, (std::vector<HandedOn>{{c.expected, "00:1A:2B:00:00:01", "OK", c.owner}}))
            << c.what;
    }
}

TEST(DeviceEvents, ALateDriverCallbackChangesNothing)
{
    EventsRig rig;
    const HttpCtrlCallback earlier = rig.events.LoginResult("SDM705");
    rig.window.generation = 2;
    const HttpCtrlCallback current = rig.events.LoginResult("SDM705");
    // A result of the search before the current one is dropped.
    rig.Call(earlier, "00:1A:2B:00:00:01", "Cam-1");
    rig.Call(current, "00:1A:2B:00:00:02", "Cam-2");
    rig.steps->RunPending();
    EXPECT_EQ(rig.window.handed, (std::vector<HandedOn>{{ResultText(ResultKind::SDM705, ResultOperation::Login),
                                                         "00:1A:2B:00:00:02", "Cam-2"}}));

    // The window is going: a step queued before and a callback after change
    // nothing.
    rig.window.handed.clear();
    rig.Call(current, "00:1A:2B:00:00:02", "Cam-3");
    rig.alive.reset();
    rig.Call(current, "00:1A:2B:00:00:02", "Cam-4");
    rig.steps->RunPending();
    EXPECT_TRUE(rig.window.handed.empty());
}

}  // namespace

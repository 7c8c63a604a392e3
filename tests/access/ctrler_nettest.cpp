// The controller inside a lab namespace, with every discovery protocol on
// the lab's adapter: a device of the maker's binary protocol (ztbin) and an
// HTTP device (echo) on one LAN. The search finds the binary device, login
// and set-configuration reach it and their results come back through the
// sink, and a reboot batch reaches the HTTP device.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/HttpCommand.h"
#include "access/NetkestraCtrler.h"
#include "core/xml/XmlElement.h"
#include "tests/access/ctrler_support.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_events.h"

using nk::DiscoverProtocolTable;
using nk::SystemIfAddrs;

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Call = nktest::RecordingEvents::Call;

// How long the broadcast manager waits for replies after each command.
constexpr int kWaitMs = 1500;
const char kPassword[] = "Ab~9";

std::string Upper(std::string mac)
{
    for (char& c : mac)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return mac;
}

std::string Field(const std::string& record, const char* path)
{
    XmlElement e;
    std::string value;
    if (e.Parse(record) == 0)
        e.GetText(path, value);
    return value;
}

// The ztbin request log: the command word of each line and its "dst" and
// "password" values.
std::vector<std::map<std::string, std::string>> ZtLog(netlab::Lab& lab, const std::string& device)
{
    std::vector<std::map<std::string, std::string>> lines;
    std::ifstream in(lab.sim(device).log_path() + ".ztbin");
    for (std::string line; std::getline(in, line);) {
        std::map<std::string, std::string> entry;
        entry["command"] = line.substr(0, line.find(' '));
        for (const char* key : {"dst", "password"}) {
            const std::size_t at = line.find(std::string(" ") + key + "=");
            if (at == std::string::npos)
                continue;
            const std::size_t from = at + std::string(key).size() + 2;
            nksim::Unescape(line.substr(from, line.find(' ', from) - from), &entry[key]);
        }
        lines.push_back(entry);
    }
    return lines;
}

TEST(CtrlerLab, SearchBroadcastRequestsAndAnHttpBatch)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.61.0.1/24");
    netlab::DeviceSpec cam("cam", lan, "10.61.0.11/24");
    cam.sim.personality = "ztbin";
    cam.sim.http_port = 0;
    cam.sim.udp_ports = {31501};
    cam.sim.user = "admin";
    cam.sim.password = kPassword;
    cam.sim.options["form"] = "binary";
    lab.AddDevice(cam);
    netlab::DeviceSpec web("web", lan, "10.61.0.12/24");
    web.sim.personality = "echo";
    web.sim.auth = nksim::AuthMode::Basic;
    web.sim.user = "admin";
    web.sim.password = kPassword;
    lab.AddDevice(web);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    nktest::ScopedQueuePoster poster;
    nktest::RecordingEvents events;
    CNetkestra_Ctrler ctrl(&events, DiscoverProtocolTable(), SystemIfAddrs,
                           std::make_shared<ctrltest::RecordingLauncher>());
    // The calls one broadcast run brought, up to its finish (bounded).
    auto finishes = [&] {
        std::size_t n = 0;
        for (const auto& c : events.Calls())
            n += c.op == "OnBroadcastFinished";
        return n;
    };
    auto run = [&](const std::function<int()>& request) {
        const std::size_t before = events.Calls().size();
        const std::size_t finished = finishes();
        EXPECT_EQ(request(), 0);
        EXPECT_TRUE(poster->PumpUntil([&] { return finishes() > finished; }));
        const auto all = events.Calls();
        return std::vector<Call>(all.begin() + std::ptrdiff_t(before), all.end() - 1);
    };

    const std::string mac = Upper(lab.mac("cam"));
    std::string record;
    for (const auto& c : run([&] { return ctrl.StartFindDevice(kWaitMs); })) {
        ASSERT_EQ(c.op, "OnDeviceFound");
        if (Field(c.name, "MacAddr") == mac) {
            EXPECT_TRUE(record.empty()) << "found twice";
            record = c.name;
        }
    }
    ASSERT_FALSE(record.empty()) << "the binary device was not found";
    EXPECT_EQ(Field(record, "Ipv4/Addr"), "10.61.0.11");

    EXPECT_EQ(run([&] { return ctrl.LogIn(mac, "admin", kPassword, kWaitMs, "255.255.255.255"); }),
              (std::vector<Call>{{"OnLoginResult", mac, 1, {}}}));
    // The target given is not where the request goes: it is broadcast.
    XmlElement changed;
    ASSERT_EQ(changed.Parse(record), 0);
    ASSERT_EQ(changed.SetText("DeviceName", "Lab-Cam"), 0);
    EXPECT_EQ(run([&] { return ctrl.SetIP(changed.ToString(), "admin", kPassword, kWaitMs, "10.99.0.1"); }),
              (std::vector<Call>{{"OnSetConfigResult", mac, 1, {}}}));
    const auto log = ZtLog(lab, "cam");
    std::vector<std::string> commands;
    for (const auto& entry : log) {
        commands.push_back(entry.at("command"));
        if (entry.at("command") != "search") {
            EXPECT_EQ(entry.at("password"), kPassword);
        }
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"search", "login", "setconfig-fixed"}));

    // The HTTP road on the same LAN.
    const std::string webMac = Upper(lab.mac("web"));
    EXPECT_EQ(ctrl.Reboot({{webMac, lab.device_address("web")}}, "admin", kPassword, CATEGORY_EMPTY, 10000), 0);
    ASSERT_TRUE(poster->PumpUntil([&] { return !events.CallsOf(webMac).empty(); }));
    const auto rebooted = events.CallsOf(webMac);
    ASSERT_EQ(rebooted.size(), 1u);
    EXPECT_EQ(rebooted[0].op, "OnRebootFinish");
    EXPECT_EQ(rebooted[0].number, 200);
    std::size_t puts = 0;
    for (const auto& e : lab.sim("web").Log())
        puts += e.kind == "http" && e.method == "PUT" && e.target == "/PSIA/System/reboot" && e.auth == "ok";
    EXPECT_EQ(puts, 1u);
}

}  // namespace

// The main window's event sink for tests: records every call of both bases
// (the broadcast sink's and the job results') as an operation name, the name
// or MAC, a number (status, tag or result) and the further arguments as
// texts, and fails the test when a call arrives off the thread that created
// it (the test's user-interface thread, the one that pumps the queue
// poster). Header-only: nk_test_support links neither discovery nor access.
//
//   nktest::RecordingEvents events;
//   CHttpMgr mgr(10, &events);
//   ... pump until events.CallsOf("02:00:00:00:00:01").size() == 1
//   EXPECT_EQ(events.Calls()[0], (nktest::RecordingEvents::Call{"OnRebootFinish", mac, 200, {"body"}}));
#pragma once

#include "access/HttpMgrEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace nktest {

class RecordingEvents final : public ICtrler_Events {
public:
    struct Call {
        std::string op;                 // "OnRebootFinish", "OnDeviceFound", ...
        std::string name;               // job name, MAC or DeviceInfo text ("" for OnBroadcastFinished)
        int number = 0;                 // status, tag or result
        std::vector<std::string> args;  // the rest, in order; a flag as "true" or "false", a percent in decimal

        bool operator==(const Call& o) const
        {
            return op == o.op && name == o.name && number == o.number && args == o.args;
        }
    };

    RecordingEvents() : ui_thread_(std::this_thread::get_id()) {}

    // Runs on the calling thread after each call was recorded (for sinks
    // that start or stop work from inside a call).
    std::function<void(const Call&)> onCall;

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }
    // The calls that carry `name`, in order.
    std::vector<Call> CallsOf(const std::string& name) const
    {
        std::vector<Call> out;
        for (auto& c : Calls())
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.clear();
    }

    // IZTBroadcastSink
    void OnDeviceFound(const std::string& deviceInfo, int tag) override
    {
        Record({"OnDeviceFound", deviceInfo, tag, {}});
    }
    void OnSetConfigResult(const std::string& mac, int result) override
    {
        Record({"OnSetConfigResult", mac, result, {}});
    }
    void OnLoginResult(const std::string& mac, int result) override { Record({"OnLoginResult", mac, result, {}}); }
    void OnBroadcastFinished() override { Record({"OnBroadcastFinished", "", 0, {}}); }

    // IHttpMgrEvent
    void OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName) override
    {
        Record({"OnSaveConfigFinish", name, status, {response, fileName}});
    }
    void OnUploadConfigFinish(std::string name, std::int32_t status, std::string response) override
    {
        Record({"OnUploadConfigFinish", name, status, {response}});
    }
    void OnFactoryResetFinish(std::string name, std::int32_t status, std::string response) override
    {
        Record({"OnFactoryResetFinish", name, status, {response}});
    }
    void OnRebootFinish(std::string name, std::int32_t status, std::string response) override
    {
        Record({"OnRebootFinish", name, status, {response}});
    }
    void OnUpdateFWFinish(std::string name, std::int32_t status, std::string response) override
    {
        Record({"OnUpdateFWFinish", name, status, {response}});
    }
    void OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent) override
    {
        Record({"OnUpdateFWProgress", name, status, {std::to_string(percent)}});
    }
    void OnDVRInfo(std::string name, std::int32_t status, std::string response) override
    {
        Record({"OnDVRInfo", name, status, {response}});
    }
    void OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar) override
    {
        Record({"OnAfreeySysInfo", name, status, {titleBar}});
    }
    void OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1, std::string dns2,
                             std::string netmask, std::string gateway) override
    {
        Record({"OnAfreeyNetworkInfo", name, status, {isDhcp ? "true" : "false", dns1, dns2, netmask, gateway}});
    }
    void OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum) override
    {
        Record({"OnAfreeyFirmwareInfo", name, status, {modelNum}});
    }
    void OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string ipv6Addresses,
                            std::string ipTypeText, std::string firmwareVersion) override
    {
        Record({"OnDynaColorSysInfo", name, status, {dns2, ipv6Addresses, ipTypeText, firmwareVersion}});
    }
    void OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                             std::string gateway, std::string dns, std::string address) override
    {
        Record({"OnICatchNetworkInfo", name, status, {ipTypeText, mask, gateway, dns, address}});
    }

private:
    void Record(const Call& call)
    {
        if (std::this_thread::get_id() != ui_thread_)
            ADD_FAILURE() << call.op << " called off the user-interface thread";
        {
            std::lock_guard<std::mutex> lock(lock_);
            calls_.push_back(call);
        }
        if (onCall)
            onCall(call);
    }

    const std::thread::id ui_thread_;
    mutable std::mutex lock_;
    std::vector<Call> calls_;
};

inline void PrintTo(const RecordingEvents::Call& c, std::ostream* os)
{
    *os << c.op << "(" << c.name << ", " << c.number;
    for (const auto& a : c.args) {
        *os << ", \"";
        for (const char ch : a) {
            if (ch == '\r')
                *os << "\\r";
            else if (ch == '\n')
                *os << "\\n";
            else
                *os << ch;
        }
        *os << "\"";
    }
    *os << ")";
}

}  // namespace nktest

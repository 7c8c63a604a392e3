// A broadcast sink for tests: records every call, and fails the test when a
// call arrives off the thread that created it (the test's user-interface
// thread, the one that pumps the queue poster). Header-only: nk_test_support
// does not link the discovery layer.
#pragma once

#include "discovery/BroadcastResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nktest {

class RecordingSink : public IZTBroadcastSink {
public:
    enum class Kind { DeviceFound, SetConfigResult, LoginResult, Finished };
    struct Call {
        Kind kind;
        std::string text;  // DeviceInfo text or MAC
        int value;         // tag or result
    };

    RecordingSink() : uiThread_(std::this_thread::get_id()) {}

    // Runs on the calling thread after each call was recorded (for sinks that
    // start or stop searches from inside).
    std::function<void(const Call&)> onCall;

    void OnDeviceFound(const std::string& deviceInfo, int tag) override
    {
        Record({Kind::DeviceFound, deviceInfo, tag});
    }
    void OnSetConfigResult(const std::string& mac, int result) override
    {
        Record({Kind::SetConfigResult, mac, result});
    }
    void OnLoginResult(const std::string& mac, int result) override { Record({Kind::LoginResult, mac, result}); }
    void OnBroadcastFinished() override { Record({Kind::Finished, "", 0}); }

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }
    std::size_t Count(Kind kind) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return static_cast<std::size_t>(
            std::count_if(calls_.begin(), calls_.end(), [kind](const Call& c) { return c.kind == kind; }));
    }
    std::size_t Finishes() const { return Count(Kind::Finished); }

private:
    void Record(const Call& call)
    {
        if (std::this_thread::get_id() != uiThread_)
            ADD_FAILURE() << "broadcast sink called off the user-interface thread";
        {
            std::lock_guard<std::mutex> lock(lock_);
            calls_.push_back(call);
        }
        if (onCall)
            onCall(call);
    }

    const std::thread::id uiThread_;
    mutable std::mutex lock_;
    std::vector<Call> calls_;
};

}  // namespace nktest

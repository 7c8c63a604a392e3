// A controller event sink that takes every call and does nothing: a
// benchmark derives from it and overrides the one result it counts.
#pragma once

#include <cstdint>
#include <string>

#include "access/HttpMgrEvent.h"

namespace nkbench {

// Implements every ICtrler_Events callback with an empty body, so a benchmark's sink derives from
// it and overrides only the callback whose results it counts; each other event the controller
// reports is dropped.
class IgnoringEvents : public ICtrler_Events {
public:
    void OnDeviceFound(const std::string&, int) override {}
    void OnSetConfigResult(const std::string&, int) override {}
    void OnLoginResult(const std::string&, int) override {}
    void OnBroadcastFinished() override {}
    // The export batch's counter overrides this one, counting each ended export and each whose
    // status is 200.
    void OnSaveConfigFinish(std::string, std::int32_t, std::string, std::string) override {}
    void OnUploadConfigFinish(std::string, std::int32_t, std::string) override {}
    void OnFactoryResetFinish(std::string, std::int32_t, std::string) override {}
    void OnRebootFinish(std::string, std::int32_t, std::string) override {}
    void OnUpdateFWFinish(std::string, std::int32_t, std::string) override {}
    void OnUpdateFWProgress(std::string, std::int32_t, std::int32_t) override {}
    void OnDVRInfo(std::string, std::int32_t, std::string) override {}
    void OnAfreeySysInfo(std::string, std::int32_t, std::string) override {}
    void OnAfreeyNetworkInfo(std::string, std::int32_t, bool, std::string, std::string, std::string,
                             std::string) override
    {
    }
    void OnAfreeyFirmwareInfo(std::string, std::int32_t, std::string) override {}
    void OnDynaColorSysInfo(std::string, std::int32_t, std::string, std::string, std::string, std::string) override {}
    void OnICatchNetworkInfo(std::string, std::int32_t, std::string, std::string, std::string, std::string,
                             std::string) override
    {
    }

protected:
    // Protected, so an IgnoringEvents can't be made or destroyed as an object of its own, and
    // can't be deleted through a pointer to this type; only a derived sink, such as a local
    // counter, is created and destroyed.
    ~IgnoringEvents() = default;
};

}  // namespace nkbench

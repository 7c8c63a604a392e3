// The controller's results as the result table takes them: every job
// manager and broadcast command result of the controller's event interface
// becomes {who answered, operation} and the reply as it arrived, handed to
// OnReply. Discovery (OnDeviceFound, OnBroadcastFinished) is left to the
// receiver.
#pragma once

#include <cstdint>
#include <string>

#include "access/HttpMgrEvent.h"
#include "operations/ResultTable.h"

namespace nk {

class ReplyEvents : public ICtrler_Events {
public:
    void OnSetConfigResult(const std::string& mac, int result) final;
    void OnLoginResult(const std::string& mac, int result) final;
    void OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName) final;
    void OnUploadConfigFinish(std::string name, std::int32_t status, std::string response) final;
    void OnFactoryResetFinish(std::string name, std::int32_t status, std::string response) final;
    void OnRebootFinish(std::string name, std::int32_t status, std::string response) final;
    void OnUpdateFWFinish(std::string name, std::int32_t status, std::string response) final;
    void OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent) final;
    void OnDVRInfo(std::string name, std::int32_t status, std::string response) final;
    void OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar) final;
    void OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1, std::string dns2,
                             std::string netmask, std::string gateway) final;
    void OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum) final;
    void OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string ipv6Addresses,
                            std::string ipTypeText, std::string firmwareVersion) final;
    void OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                             std::string gateway, std::string dns, std::string address) final;

protected:
    ~ReplyEvents() = default;
    // `name` is the job's name (the row's MAC for the broadcast results);
    // `call` the interface call the result came in by, for test output.
    virtual void OnReply(const char* call, ResultKind kind, ResultOperation operation, const std::string& name,
                         DeviceReply reply) = 0;
};

}  // namespace nk

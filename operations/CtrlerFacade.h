// What the main window asks of the controller, with the controller's own
// operations and argument orders, so tests can give the window a recording
// stand-in. The program's facade forwards every call to a CNetkestra_Ctrler.
//
// The jobs the window follows a row's command by (SaveConfig, LoadConfig,
// SingleReboot, SingleLoadDefault, AfreeyUpgradFW, DynaColorUpgradFW) say
// whether the controller took them, where its own batches give 0 whatever
// each device met: 0 when a new job went out for every device named, -1
// when one had such a job waiting or running already (the controller
// refuses a second; a DynaColor upgrade's upload, queued once the page
// before it answered, counts as one too) or got none (its address or
// request could not be made).
// The two vendor logins answer kSameJobOnItsWay when a login of that device
// is still on its way (any of its pages: the controller sends no second),
// -1 when this one could not be sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/NetkestraCtrler.h"

namespace nk {

// The controller sent nothing because the device's same job is still on its
// way.
constexpr int kSameJobOnItsWay = -2;

class CtrlerFacade {
public:
    virtual ~CtrlerFacade() = default;

    virtual int StartFindDevice(int timeoutMs) = 0;
    virtual int SetIP(const std::string& deviceInfo, const std::string& user, const std::string& password,
                      int durationMs, const std::string& target) = 0;
    virtual int SetMac(const std::string& mac, const std::string& newMac, int durationMs,
                       const std::string& target) = 0;
    virtual int LogIn(const std::string& mac, const std::string& user, const std::string& password, int durationMs,
                      const std::string& target) = 0;
    virtual int DynaColorSetIP(const std::string& deviceInfo, int durationMs, const std::string& target) = 0;
    virtual int DynaColorSetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                               const std::string& password, std::int32_t timeoutMs) = 0;
    virtual int AfreeySetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                            const std::string& password, std::int32_t timeoutMs) = 0;
    virtual bool IsInLocalSubnet(const std::string& ip, const std::string& mask) = 0;
    virtual int AfreeyLogin(const std::string& name, const std::string& address, const std::string& user,
                            const std::string& password, std::int32_t timeoutMs) = 0;
    virtual int DynaColorLogin(const std::string& name, const std::string& address, const std::string& user,
                               const std::string& password, std::int32_t timeoutMs) = 0;
    virtual int ICatchLogin(const std::string& name, const std::string& address, const std::string& user,
                            const std::string& password, std::int32_t timeoutMs) = 0;
    virtual int ZTQueryDVRInfo(const std::string& name, const std::string& address, const std::string& user,
                               const std::string& password, std::int32_t timeoutMs) = 0;
    virtual int ConnectDevice(const std::string& host, const std::string& page) = 0;
    virtual int AfreeyUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                               const std::string& password, const std::string& file, std::int32_t timeoutMs) = 0;
    virtual int DynaColorUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                                  const std::string& password, const std::string& file, std::int32_t timeoutMs) = 0;
    virtual int SaveConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                           std::int32_t category, std::int32_t timeoutMs) = 0;
    virtual int LoadConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                           std::int32_t category, const IBuffer* contentBuffer, std::int32_t option,
                           std::int32_t timeoutMs) = 0;
    virtual int UpgradeFW(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                          std::int32_t category, const IBuffer* contentBuffer, std::int32_t timeoutMs) = 0;
    virtual int Reboot(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                       std::int32_t category, std::int32_t timeoutMs) = 0;
    virtual int LoadDefault(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                            std::int32_t category, std::int32_t option, std::int32_t timeoutMs) = 0;
    virtual int SingleLoadDefault(const std::string& name, const std::string& address, const std::string& user,
                                  const std::string& password, std::int32_t category, std::int32_t timeoutMs) = 0;
    virtual int SingleReboot(const std::string& name, const std::string& address, const std::string& user,
                             const std::string& password, std::int32_t category, std::int32_t timeoutMs) = 0;
    virtual int SendHttpReq(const std::string& name, const std::string& address, const std::string& user,
                            const std::string& password, std::int32_t category, std::int32_t command,
                            std::string& response, const std::string& content, std::int32_t timeoutMs) = 0;
    virtual int StartTraceFWProgress(const DeviceAddressMap& devices, const std::string& user,
                                     const std::string& password, std::int32_t category, std::int32_t timeoutMs) = 0;
    virtual int StopTraceFWProgress(const std::string& name) = 0;
};

// Makes the window's controller with the window as its event sink.
using CtrlerMaker = std::function<std::unique_ptr<CtrlerFacade>(ICtrler_Events* events)>;

// The program's controller: every adapter, every discovery protocol, the
// browser through `launcher`.
CtrlerMaker ProductionCtrlerMaker(std::shared_ptr<IBrowserLauncher> launcher);
// The program's controller whose broadcast side searches with `protocols`
// on the adapters `adapters` lists.
CtrlerMaker CtrlerMakerFor(std::vector<DiscoverProtocolEntry> protocols, IfAddrSource adapters,
                           std::shared_ptr<IBrowserLauncher> launcher);

}  // namespace nk

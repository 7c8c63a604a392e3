// The sinks of job results, which the main window implements.
//
// IHttpMgrEvent receives what the job managers report: every call arrives on
// the user-interface thread, one at a time, with no lock of a manager held,
// so a call may start or stop jobs on either manager. The first argument is
// the job's name (the device's MAC text), the second the HTTP status of the
// reply (-1 when the request failed) or, for progress, the stream's own status
// value. A finished job produces at most one call. Texts are passed by value:
// the sink keeps no reference to them.
//
// ICtrler_Events is what the main window hands to the controller: the
// broadcast sink's four operations, then the twelve of IHttpMgrEvent.
// Nothing is ever deleted through either interface.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/BroadcastResults.h"

class IHttpMgrEvent {
public:
    virtual void OnSaveConfigFinish(std::string name, std::int32_t status, std::string response,
                                    std::string fileName) = 0;
    virtual void OnUploadConfigFinish(std::string name, std::int32_t status, std::string response) = 0;
    virtual void OnFactoryResetFinish(std::string name, std::int32_t status, std::string response) = 0;
    virtual void OnRebootFinish(std::string name, std::int32_t status, std::string response) = 0;
    // A firmware upload ended, or the upgrade found nothing to upload or a
    // bundle it must not upload (status -1, empty response).
    virtual void OnUpdateFWFinish(std::string name, std::int32_t status, std::string response) = 0;
    // A progress record or frame; (-1, -1) when the stream ended by itself.
    virtual void OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent) = 0;
    virtual void OnDVRInfo(std::string name, std::int32_t status, std::string response) = 0;
    virtual void OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar) = 0;
    virtual void OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1,
                                     std::string dns2, std::string netmask, std::string gateway) = 0;
    virtual void OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum) = 0;
    virtual void OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string ipv6Addresses,
                                    std::string ipTypeText, std::string firmwareVersion) = 0;
    virtual void OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                                     std::string gateway, std::string dns, std::string address) = 0;

protected:
    ~IHttpMgrEvent() = default;
};

class ICtrler_Events : public IZTBroadcastSink, public IHttpMgrEvent {
protected:
    ~ICtrler_Events() = default;
};

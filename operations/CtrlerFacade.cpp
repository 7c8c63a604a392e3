/*
 * Wraps one CNetkestra_Ctrler behind the CtrlerFacade interface and builds the factory functions
 * that create it for a window. Most calls pass straight through. The calls that start tracked jobs
 * (config save and load, single reboot and reset, and the vendor upgrades) go through Taken, and
 * the Afreey and DynaColor logins go through Sent. Both of these ask the controller's HasJob about
 * the device's jobs to turn its result into the codes the window reads. The makers hold the
 * protocols, the adapter source and the browser launcher by value, so each controller made later
 * is built from its own copies.
 */
#include "operations/CtrlerFacade.h"

#include <initializer_list>
#include <set>

#include "access/HttpCommand.h"
#include "discovery/BroadcastMgr.h"

namespace nk {
namespace {

// The controller is a value member, so it lives exactly as long as the unique_ptr the maker
// returns for this adapter.
class CtrlerAdapter : public CtrlerFacade {
public:
    // The protocols, adapter source and launcher are moved into the controller's constructor; the
    // events pointer is handed on as given.
    CtrlerAdapter(ICtrler_Events* events, std::vector<DiscoverProtocolEntry> protocols, IfAddrSource adapters,
                  std::shared_ptr<IBrowserLauncher> launcher)
        : ctrler_(events, std::move(protocols), std::move(adapters), std::move(launcher))
    {
    }

    int StartFindDevice(int timeoutMs) override { return ctrler_.StartFindDevice(timeoutMs); }
    // This call and the others with no Taken or Sent around them return the controller's own
    // result unchanged.
    int SetIP(const std::string& deviceInfo, const std::string& user, const std::string& password, int durationMs,
              const std::string& target) override
    {
        return ctrler_.SetIP(deviceInfo, user, password, durationMs, target);
    }
    int SetMac(const std::string& mac, const std::string& newMac, int durationMs, const std::string& target) override
    {
        return ctrler_.SetMac(mac, newMac, durationMs, target);
    }
    int LogIn(const std::string& mac, const std::string& user, const std::string& password, int durationMs,
              const std::string& target) override
    {
        return ctrler_.LogIn(mac, user, password, durationMs, target);
    }
    int DynaColorSetIP(const std::string& deviceInfo, int durationMs, const std::string& target) override
    {
        return ctrler_.DynaColorSetIP(deviceInfo, durationMs, target);
    }
    int DynaColorSetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs) override
    {
        return ctrler_.DynaColorSetIP(address, deviceInfo, user, password, timeoutMs);
    }
    int AfreeySetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        return ctrler_.AfreeySetIP(address, deviceInfo, user, password, timeoutMs);
    }
    bool IsInLocalSubnet(const std::string& ip, const std::string& mask) override
    {
        return ctrler_.IsInLocalSubnet(ip, mask);
    }
    int AfreeyLogin(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        // An Afreey login is made of three pages: system, network and firmware info. If any of
        // them is still a job for this device, no new login is queued.
        return Sent(name, {AFREEYCGI_SYSINFO, AFREEYCGI_NETWORKINFO, AFREEYCGI_FIRMWAREINFO},
                    [&] { return ctrler_.AfreeyLogin(name, address, user, password, timeoutMs); });
    }
    int DynaColorLogin(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs) override
    {
        // A DynaColor login is judged only by its system-info job.
        return Sent(name, {DYNACOLORCGI_SYSINFO},
                    [&] { return ctrler_.DynaColorLogin(name, address, user, password, timeoutMs); });
    }
    int ICatchLogin(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        // ICatchLogin and ZTQueryDVRInfo have no pending-job check, so they return the
        // controller's code as it is.
        return ctrler_.ICatchLogin(name, address, user, password, timeoutMs);
    }
    int ZTQueryDVRInfo(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs) override
    {
        return ctrler_.ZTQueryDVRInfo(name, address, user, password, timeoutMs);
    }
    int ConnectDevice(const std::string& host, const std::string& page) override
    {
        return ctrler_.ConnectDevice(host, page);
    }
    int AfreeyUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, const std::string& file, std::int32_t timeoutMs) override
    {
        // A single device is wrapped in a one-entry map of name to address, so Taken can judge it
        // the same way as a batch.
        return Taken({{name, address}}, AFREEYCGI_UPDATEFIRMWARE,
                     [&] { return ctrler_.AfreeyUpgradFW(name, address, user, password, file, timeoutMs); });
    }
    int DynaColorUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, const std::string& file, std::int32_t timeoutMs) override
    {
        // The upgrade is judged by its DYNACOLORCGI_BEFOREUPGRADE job, not by the upload job.
        return Taken({{name, address}}, DYNACOLORCGI_BEFOREUPGRADE,
                     [&] { return ctrler_.DynaColorUpgradFW(name, address, user, password, file, timeoutMs); });
    }
    int SaveConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, std::int32_t timeoutMs) override
    {
        return Taken(devices, CGICMD_SAVECONFIGURATION,
                     [&] { return ctrler_.SaveConfig(devices, user, password, category, timeoutMs); });
    }
    int LoadConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, const IBuffer* contentBuffer, std::int32_t option,
                   std::int32_t timeoutMs) override
    {
        return Taken(devices, CGICMD_UPLOADCONFIGURATION, [&] {
            return ctrler_.LoadConfig(devices, user, password, category, contentBuffer, option, timeoutMs);
        });
    }
    int UpgradeFW(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                  std::int32_t category, const IBuffer* contentBuffer, std::int32_t timeoutMs) override
    {
        // The batch forms of UpgradeFW, Reboot and LoadDefault are not run through Taken; only
        // SingleReboot and SingleLoadDefault are checked job by job.
        return ctrler_.UpgradeFW(devices, user, password, category, contentBuffer, timeoutMs);
    }
    int Reboot(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
               std::int32_t category, std::int32_t timeoutMs) override
    {
        return ctrler_.Reboot(devices, user, password, category, timeoutMs);
    }
    int LoadDefault(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                    std::int32_t category, std::int32_t option, std::int32_t timeoutMs) override
    {
        return ctrler_.LoadDefault(devices, user, password, category, option, timeoutMs);
    }
    int SingleLoadDefault(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, std::int32_t category, std::int32_t timeoutMs) override
    {
        return Taken({{name, address}}, CGICMD_FACTORYRESET,
                     [&] { return ctrler_.SingleLoadDefault(name, address, user, password, category, timeoutMs); });
    }
    int SingleReboot(const std::string& name, const std::string& address, const std::string& user,
                     const std::string& password, std::int32_t category, std::int32_t timeoutMs) override
    {
        return Taken({{name, address}}, CGICMD_REBOOT,
                     [&] { return ctrler_.SingleReboot(name, address, user, password, category, timeoutMs); });
    }
    int SendHttpReq(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t category, std::int32_t command, std::string& response,
                    const std::string& content, std::int32_t timeoutMs) override
    {
        return ctrler_.SendHttpReq(name, address, user, password, category, command, response, content, timeoutMs);
    }
    int StartTraceFWProgress(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                             std::int32_t category, std::int32_t timeoutMs) override
    {
        return ctrler_.StartTraceFWProgress(devices, user, password, category, timeoutMs);
    }
    int StopTraceFWProgress(const std::string& name) override { return ctrler_.StopTraceFWProgress(name); }

private:
    // What `queue` did as the window reads it: 0 when the controller took a
    // new job of `command` for every device named, -1 when one of them had
    // one already (the controller refuses a second) or got none (its address
    // or request could not be made, or `queue` failed).
    template <class Queue>
    int Taken(const DeviceAddressMap& devices, std::int32_t command, const Queue& queue)
    {
        // The devices that already hold a job of this command are noted before queueing, because a
        // job found for them afterwards could be the old one rather than a new one.
        std::set<std::string> had;
        for (const auto& device : devices) {
            if (ctrler_.HasJob(device.first, command))
                had.insert(device.first);
        }
        // For example, with devices A and B where A already has a job, had is {A}. Even if queue
        // returns 0 and both hold jobs afterwards, A being in had makes the result -1. If B got no
        // job because its address failed, HasJob(B) is false and the result is also -1. With an
        // empty map, only queue's result counts.
        int result = queue() < 0 ? -1 : 0;
        for (const auto& device : devices) {
            if (had.count(device.first) != 0 || !ctrler_.HasJob(device.first, command))
                result = -1;
        }
        return result;
    }

    // A login of device `name`, whose pages are the jobs of `commands`:
    // kSameJobOnItsWay when a page of one is on its way already (the
    // controller sends no second), -1 when `queue` failed, else 0.
    template <class Queue>
    int Sent(const std::string& name, std::initializer_list<std::int32_t> commands, const Queue& queue)
    {
        // The check stops at the first page still pending, and nothing is queued, so a repeated
        // login of the same device sends no duplicate pages.
        for (std::int32_t command : commands) {
            if (ctrler_.HasJob(name, command))
                return kSameJobOnItsWay;
        }
        // Unlike Taken, the jobs are not checked again afterwards: any non-negative result from
        // the controller reads as 0.
        return queue() < 0 ? -1 : 0;
    }

    CNetkestra_Ctrler ctrler_;
};

}  // namespace

CtrlerMaker ProductionCtrlerMaker(std::shared_ptr<IBrowserLauncher> launcher)
{
    // Uses the full discovery protocol table and the system's own adapter list, SystemIfAddrs.
    return CtrlerMakerFor(DiscoverProtocolTable(), SystemIfAddrs, std::move(launcher));
}

CtrlerMaker CtrlerMakerFor(std::vector<DiscoverProtocolEntry> protocols, IfAddrSource adapters,
                           std::shared_ptr<IBrowserLauncher> launcher)
{
    // Each call copies the captured protocols, adapter source and shared_ptr into a new adapter,
    // so one maker can be called many times, each call giving a separate controller that shares
    // only the launcher object.
    return [protocols, adapters, launcher](ICtrler_Events* events) -> std::unique_ptr<CtrlerFacade> {
        return std::make_unique<CtrlerAdapter>(events, protocols, adapters, launcher);
    };
}

}  // namespace nk

// A stand-in for the controller that records every call the window makes,
// in order, as "Operation arg arg ...", and starts nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "operations/CtrlerFacade.h"

namespace nktest {

// A record of controller calls that several threads can write. Each entry pairs an operation name
// with its arguments joined by single spaces, in the order the calls took the lock. The atomic
// answer fields let a test choose what the recording controller returns, even while calls are
// arriving.
class CtrlerCallLog {
public:
    void Add(const std::string& operation, const std::string& args)
    {
        // Taking the lock keeps an entry whole when several threads call at once.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.emplace_back(operation, args);
    }
    std::vector<std::pair<std::string, std::string>> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy taken under the lock, so a test can inspect it while calls keep arriving.
        return calls_;
    }
    // Counts entries whose operation name matches exactly. The arguments are ignored, so both
    // DynaColorSetIP overloads count under one name.
    int Count(const std::string& operation) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& call : calls_)
            n += call.first == operation ? 1 : 0;
        return n;
    }

    // What StartFindDevice answers.
    std::atomic<int> findResult{0};
    // What ConnectDevice answers (-1: no browser could be started).
    std::atomic<int> connectResult{0};
    // What the jobs that say whether the controller took them answer
    // (SaveConfig, LoadConfig, SingleReboot, SingleLoadDefault and the two
    // firmware uploads; -1: not taken, nk::kSameJobOnItsWay: not taken, the
    // device's same job being on its way).
    std::atomic<int> jobResult{0};
    // What the two vendor logins answer (-1: not sent, nk::kSameJobOnItsWay:
    // not sent, a login of the device being on its way).
    std::atomic<int> loginResult{0};

private:
    // Declared mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> calls_;
};

// Each facade method shown appends one entry to the shared log and returns a value. Only the start
// of the device search, ConnectDevice, the two vendor logins and the jobs named in the log's field
// comments read an answer field. The other int methods return 0, and IsInLocalSubnet returns
// false. The log is held through a shared_ptr, so a test can keep reading it after this object is
// gone.
class RecordingCtrler : public nk::CtrlerFacade {
public:
    // The events pointer is kept without ownership and is not called by any method here.
    RecordingCtrler(std::shared_ptr<CtrlerCallLog> log, ICtrler_Events* events) : log_(std::move(log)), events_(events)
    {
    }
    // Hands the events pointer back, so a test can raise events through it.
    ICtrler_Events* Events() const { return events_; }

    // Returns findResult, so a test decides how the start of a device search answers.
    int StartFindDevice(int timeoutMs) override
    {
        log_->Add("StartFindDevice", std::to_string(timeoutMs));
        return log_->findResult.load();
    }
    int SetIP(const std::string& deviceInfo, const std::string& user, const std::string& password, int durationMs,
              const std::string& target) override
    {
        // Arguments are joined with single spaces. An empty argument leaves two spaces next to
        // each other, and a space inside an argument cannot be told from a separator, so expected
        // strings must be written to match.
        log_->Add("SetIP", deviceInfo + " " + user + " " + password + " " + std::to_string(durationMs) + " " + target);
        return 0;
    }
    int SetMac(const std::string& mac, const std::string& newMac, int durationMs, const std::string& target) override
    {
        log_->Add("SetMac", mac + " " + newMac + " " + std::to_string(durationMs) + " " + target);
        return 0;
    }
    int LogIn(const std::string& mac, const std::string& user, const std::string& password, int durationMs,
              const std::string& target) override
    {
        log_->Add("LogIn", mac + " " + user + " " + password + " " + std::to_string(durationMs) + " " + target);
        return 0;
    }
    // This shorter overload logs under the same name as the five-argument one; only the number of
    // joined arguments tells the two apart in the log.
    int DynaColorSetIP(const std::string& deviceInfo, int durationMs, const std::string& target) override
    {
        log_->Add("DynaColorSetIP", deviceInfo + " " + std::to_string(durationMs) + " " + target);
        return 0;
    }
    int DynaColorSetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs) override
    {
        log_->Add("DynaColorSetIP",
                  address + " " + deviceInfo + " " + user + " " + password + " " + std::to_string(timeoutMs));
        return 0;
    }
    int AfreeySetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        log_->Add("AfreeySetIP",
                  address + " " + deviceInfo + " " + user + " " + password + " " + std::to_string(timeoutMs));
        return 0;
    }
    // Answers false for every address and mask.
    bool IsInLocalSubnet(const std::string& ip, const std::string& mask) override
    {
        log_->Add("IsInLocalSubnet", ip + " " + mask);
        return false;
    }
    int AfreeyLogin(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        log_->Add("AfreeyLogin", name + " " + address + " " + user + " " + password + " " + std::to_string(timeoutMs));
        // Returns loginResult; DynaColorLogin reads the same field, so one setting answers both
        // vendor logins.
        return log_->loginResult.load();
    }
    int DynaColorLogin(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs) override
    {
        log_->Add("DynaColorLogin",
                  name + " " + address + " " + user + " " + password + " " + std::to_string(timeoutMs));
        return log_->loginResult.load();
    }
    int ICatchLogin(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        // Unlike the other two logins, this one and ZTQueryDVRInfo return 0 and ignore
        // loginResult.
        log_->Add("ICatchLogin", name + " " + address + " " + user + " " + password + " " + std::to_string(timeoutMs));
        return 0;
    }
    int ZTQueryDVRInfo(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs) override
    {
        log_->Add("ZTQueryDVRInfo",
                  name + " " + address + " " + user + " " + password + " " + std::to_string(timeoutMs));
        return 0;
    }
    int ConnectDevice(const std::string& host, const std::string& page) override
    {
        log_->Add("ConnectDevice", host + " " + page);
        // Returns connectResult, so a test can make opening the device's page fail.
        return log_->connectResult.load();
    }
    int AfreeyUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, const std::string& file, std::int32_t timeoutMs) override
    {
        log_->Add("AfreeyUpgradFW",
                  name + " " + address + " " + user + " " + password + " " + file + " " + std::to_string(timeoutMs));
        // The two firmware uploads, SaveConfig, LoadConfig, SingleLoadDefault and SingleReboot all
        // read jobResult, so one setting answers every one of them.
        return log_->jobResult.load();
    }
    int DynaColorUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, const std::string& file, std::int32_t timeoutMs) override
    {
        log_->Add("DynaColorUpgradFW",
                  name + " " + address + " " + user + " " + password + " " + file + " " + std::to_string(timeoutMs));
        return log_->jobResult.load();
    }
    int SaveConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, std::int32_t timeoutMs) override
    {
        // The device map is written by Names, so the log line shows the name=address pairs in the
        // map's iteration order.
        log_->Add("SaveConfig", Names(devices) + " " + user + " " + password + " " + std::to_string(category) + " " +
                                    std::to_string(timeoutMs));
        return log_->jobResult.load();
    }
    int LoadConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, const IBuffer* contentBuffer, std::int32_t option,
                   std::int32_t timeoutMs) override
    {
        // Only whether the buffer pointer is null is logged, as "buffer" or "none"; its content is
        // not read.
        log_->Add("LoadConfig", Names(devices) + " " + user + " " + password + " " + std::to_string(category) + " " +
                                    std::string(contentBuffer ? "buffer" : "none") + " " + std::to_string(option) +
                                    " " + std::to_string(timeoutMs));
        return log_->jobResult.load();
    }
    int UpgradeFW(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                  std::int32_t category, const IBuffer* contentBuffer, std::int32_t timeoutMs) override
    {
        // UpgradeFW, Reboot and LoadDefault return 0 and ignore jobResult, unlike the
        // single-device jobs.
        log_->Add("UpgradeFW", Names(devices) + " " + user + " " + password + " " + std::to_string(category) + " " +
                                   std::string(contentBuffer ? "buffer" : "none") + " " + std::to_string(timeoutMs));
        return 0;
    }
    int Reboot(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
               std::int32_t category, std::int32_t timeoutMs) override
    {
        log_->Add("Reboot", Names(devices) + " " + user + " " + password + " " + std::to_string(category) + " " +
                                std::to_string(timeoutMs));
        return 0;
    }
    int LoadDefault(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                    std::int32_t category, std::int32_t option, std::int32_t timeoutMs) override
    {
        log_->Add("LoadDefault", Names(devices) + " " + user + " " + password + " " + std::to_string(category) + " " +
                                     std::to_string(option) + " " + std::to_string(timeoutMs));
        return 0;
    }
    int SingleLoadDefault(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, std::int32_t category, std::int32_t timeoutMs) override
    {
        log_->Add("SingleLoadDefault", name + " " + address + " " + user + " " + password + " " +
                                           std::to_string(category) + " " + std::to_string(timeoutMs));
        return log_->jobResult.load();
    }
    int SingleReboot(const std::string& name, const std::string& address, const std::string& user,
                     const std::string& password, std::int32_t category, std::int32_t timeoutMs) override
    {
        log_->Add("SingleReboot", name + " " + address + " " + user + " " + password + " " + std::to_string(category) +
                                      " " + std::to_string(timeoutMs));
        return log_->jobResult.load();
    }
    int SendHttpReq(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t category, std::int32_t command, std::string& response,
                    const std::string& content, std::int32_t timeoutMs) override
    {
        // The response argument is logged as it was passed in and is left unchanged, so the caller
        // gets no reply text back.
        log_->Add("SendHttpReq", name + " " + address + " " + user + " " + password + " " + std::to_string(category) +
                                     " " + std::to_string(command) + " " + response + " " + content + " " +
                                     std::to_string(timeoutMs));
        return 0;
    }
    int StartTraceFWProgress(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                             std::int32_t category, std::int32_t timeoutMs) override
    {
        // Logs the devices whose firmware progress would be traced and returns 0.
        log_->Add("StartTraceFWProgress", Names(devices) + " " + user + " " + password + " " +
                                              std::to_string(category) + " " + std::to_string(timeoutMs));
        return 0;
    }
    int StopTraceFWProgress(const std::string& name) override
    {
        log_->Add("StopTraceFWProgress", name);
        return 0;
    }

private:
    static std::string Names(const DeviceAddressMap& devices)
    {
        std::string names;
        for (const auto& [name, address] : devices)
            names += (names.empty() ? "" : ",") + name + "=" + address;
        return names;
    }

    // Shared with the test, which reads calls and sets answers through it.
    std::shared_ptr<CtrlerCallLog> log_;
    ICtrler_Events* events_;
};

}  // namespace nktest

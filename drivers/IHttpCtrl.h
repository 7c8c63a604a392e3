// IHttpCtrl: the device-control driver, one class per device family, all
// offering the same eleven operations. Results of the maintenance operations
// never come back as return values: every outcome is reported as (key,
// result) through the HttpCtrlCallback the caller hands in (result texts:
// drivers/DriverResults.h).
//
// What every driver guarantees:
//   - it is built from the connect time-out (and a time source, the real one
//     unless a test gives another) and needs nothing more;
//   - Reboot to LoadDefault block until their work is done, or handed to a
//     thread of the driver's own, and report through the callback on the
//     calling thread or on that thread;
//   - QueryUpdateFirmwareProgress and QueryRebootProgress return at once; a
//     thread of the driver's own reports afterwards;
//   - GetMCUVersion and GetSystemInfo return their text to the caller;
//   - an operation the driver does not support is a stub: no report at all,
//     GetMCUVersion "", GetSystemInfo the record given or "";
//   - an empty callback is never invoked; no report follows the final one;
//   - failures are reported, never thrown;
//   - every request it sends to a device is bounded: silence for the time-out
//     (at least 1 s) ends it, and so does a whole length past TransferBoundMs
//     (twice the time-out, at least 2 s), however steadily the device
//     trickles its answer; past either it fails as a silent one does. A file
//     upload, sent as an Upload, keeps the silence bound alone;
//   - a request that changes the device, is a command or exports its
//     configuration is sent as a Command or an Upload
//     (access/HttpRequestKind.h): it follows no redirect, and its 3xx answer
//     is a failure.
//
// Lifetime: the driver holds its CHttpHelper and its life block (stop token
// and time source) by shared_ptr. Threads it starts (through
// nk::StartDriverThread) capture those and the callback, never the driver
// object, so they may outlive it. stop(), and with it the destructor, stops
// the life block and aborts the helper: sleeps wake, a transfer or raw read
// in progress ends, and later requests fail at once, so every thread ends at
// its next check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "access/HttpRequestKind.h"
#include "drivers/DriverLife.h"

class CHttpHelper;

// (key, result), both texts by value. May be empty.
using HttpCtrlCallback = std::function<void(std::string, std::string)>;

class IHttpCtrl {
public:
    // Creates the driver's CHttpHelper with the connect time-out and the
    // overall bound of TransferBoundMs; no time source: the real one.
    explicit IHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);
    virtual ~IHttpCtrl();
    IHttpCtrl(const IHttpCtrl&) = delete;
    IHttpCtrl& operator=(const IHttpCtrl&) = delete;

    // Maintenance operations, in this slot order. For SetIP the key is a
    // DeviceInfo record; for the maintenance work of the families that need
    // a file or a model it is an FWInfo record (drivers/FwInfo.h); otherwise
    // it is passed back unchanged as the report's key.
    //
    // A driver overrides the operations it supports and keeps these stubs
    // for the others: Reboot to QueryRebootProgress return without a report
    // (the callback is never invoked), GetMCUVersion returns "" and
    // GetSystemInfo the record it was given (a driver whose GetSystemInfo
    // answers "" says so with an override of its own).
    virtual void Reboot(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback);
    virtual void Login(std::string key, std::string address, std::string user, std::string password,
                       HttpCtrlCallback callback);
    virtual void SetIP(std::string key, std::string address, std::string user, std::string password,
                       HttpCtrlCallback callback);
    virtual void LoadConfigulation(std::string key, std::string address, std::string user, std::string password,
                                   HttpCtrlCallback callback);
    virtual void SaveConfigulation(std::string key, std::string address, std::string user, std::string password,
                                   HttpCtrlCallback callback);
    virtual void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                                HttpCtrlCallback callback);
    virtual void LoadDefault(std::string key, std::string address, std::string user, std::string password,
                             HttpCtrlCallback callback);
    virtual void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback);
    virtual void QueryRebootProgress(std::string key, HttpCtrlCallback callback);
    // `info` is a DeviceInfo record.
    virtual std::string GetMCUVersion(std::string info, std::string address);
    virtual std::string GetSystemInfo(std::string info, std::string address);

    // The names of the eleven operations above, in their order. An operation
    // added above is added here too: the tests that run every operation of
    // every driver take their list from here and fail on a name they cannot
    // run.
    static constexpr const char* kOperationNames[] = {"Reboot",
                                                      "Login",
                                                      "SetIP",
                                                      "LoadConfigulation",
                                                      "SaveConfigulation",
                                                      "UpdateFirmware",
                                                      "LoadDefault",
                                                      "QueryUpdateFirmwareProgress",
                                                      "QueryRebootProgress",
                                                      "GetMCUVersion",
                                                      "GetSystemInfo"};

    // The address splitter of access/SplitAddress.h. A driver that gets
    // false fails the operation before sending anything.
    static bool split_address(const std::string& address, std::string& host, std::int32_t& port);
    // The text between the first `begin` and the next `end` (core's
    // ExtractBetween).
    static std::string ExtractBetween(const std::string& text, const std::string& begin, const std::string& end);

    // How long one request that uploads no file may take as a whole:
    // kTransferBoundFactor times the time-out, taken as at least 1 s (room to
    // connect, to wait as long as the silence bound allows, and for the
    // answer); at most INT32_MAX ms.
    static constexpr std::int32_t kTransferBoundFactor = 2;
    static std::int32_t TransferBoundMs(std::int32_t timeoutMs);

    // Stops the life block and aborts the helper (see above). Callable from
    // any thread, more than once.
    void stop();

protected:
    // For the driver's operations and for the threads it starts to capture.
    const std::shared_ptr<CHttpHelper>& helper() const { return helper_; }
    const std::shared_ptr<nk::DriverLife>& life() const { return life_; }

private:
    std::shared_ptr<CHttpHelper> helper_;
    std::shared_ptr<nk::DriverLife> life_;
};

// HttpCtrl: the dispatcher through which the main window reaches every
// device driver. It owns one driver per protocol name (drivers/
// DriverFactory.h), chooses the driver by the protocol name a device record
// carries (exact, case-sensitive), and runs the operation:
//   - Reboot to LoadDefault on a new detached thread each (the worker), which
//     calls the driver and returns; the call returns at once;
//   - QueryUpdateFirmwareProgress, QueryRebootProgress, GetSystemInfo and
//     GetMCUVersion on the caller's thread.
// Every driver call holds the dispatcher's recursive mutex for its whole
// length, so one dispatcher drives one operation at a time; a callback may
// call back into the same dispatcher from the worker. Different dispatchers
// do not wait for each other.
//
// A name outside the table reaches nothing: no thread, no report; the
// progress operations do nothing, GetSystemInfo returns the record given,
// GetMCUVersion "".
//
// Exceptions stay inside: an exception that leaves a driver is logged; when
// the driver reported nothing in that call, the worker reports "" (under the
// record's MacAddr for SetIP, else under the key). A getter that throws
// answers as for an unknown name.
//
// Lifetime: the object is a handle over a shared core (the driver table,
// the mutex, the stop of reports) that every worker holds. Destroying the
// handle never waits for an operation: it stops the core and every driver
// (drivers/IHttpCtrl.h), and from then on no report reaches a callback;
// operations still running end silently, and the core goes with the last of
// them. It waits only for reports that other threads are delivering at that
// moment, so once it has returned no callback of this dispatcher runs. It
// may be destroyed from inside a report, on any thread, also while the
// progress query that started the reporting thread is still returning.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/IHttpCtrl.h"

class HttpCtrl {
public:
    enum HTTP_BEHAVIOR {
        HTTP_REBOOT = 0,
        HTTP_LOGIN = 1,
        HTTP_SETIP = 2,
        HTTP_LOAD_CONFIG = 3,
        HTTP_SAVE_CONFIG = 4,
        HTTP_UPDATE_FIRMWARE = 5,
        HTTP_LOAD_DEFAULT = 6,
    };

    // Makes the driver of a protocol name with the connect time-out; null
    // leaves the name out of the table.
    using DriverFactory =
        std::function<std::unique_ptr<IHttpCtrl>(const std::string& protocol, std::int32_t timeoutMs)>;

    // The drivers of the ten protocol names, each with `timeoutMs`.
    explicit HttpCtrl(std::int32_t timeoutMs);
    // The same with the drivers `factory` makes, asked for the ten names in
    // the table's order.
    HttpCtrl(std::int32_t timeoutMs, const DriverFactory& factory);
    ~HttpCtrl();
    HttpCtrl(const HttpCtrl&) = delete;
    HttpCtrl& operator=(const HttpCtrl&) = delete;

    // On a worker thread of their own; the outcome comes only through the
    // callback, as the driver reports it.
    void Reboot(std::string protocol, std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback);
    void Login(std::string protocol, std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback);
    void SetIP(std::string protocol, std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback);
    void LoadConfigulation(std::string protocol, std::string key, std::string address, std::string user,
                           std::string password, HttpCtrlCallback callback);
    void SaveConfigulation(std::string protocol, std::string key, std::string address, std::string user,
                           std::string password, HttpCtrlCallback callback);
    void UpdateFirmware(std::string protocol, std::string key, std::string address, std::string user,
                        std::string password, HttpCtrlCallback callback);
    void LoadDefault(std::string protocol, std::string key, std::string address, std::string user, std::string password,
                     HttpCtrlCallback callback);

    // On the caller's thread; the drivers that implement them start a thread
    // of their own, which reports.
    void QueryUpdateFirmwareProgress(std::string protocol, std::string key, HttpCtrlCallback callback);
    void QueryRebootProgress(std::string protocol, std::string key, HttpCtrlCallback callback);
    // On the caller's thread, blocking for the driver's exchange.
    std::string GetSystemInfo(std::string protocol, std::string info, std::string address);
    std::string GetMCUVersion(std::string protocol, std::string info, std::string address);

    // The FWInfo record of drivers/FwInfo.h; no state, no lock.
    static std::string make_fw_info(const std::string& address, const std::string& mac, const std::string& file,
                                    const std::string& model, const std::string& user, const std::string& password);

    // The protocol names in the table, in their (byte-wise) order.
    std::vector<std::string> registered_names() const;

private:
    struct Core;

    void start(HTTP_BEHAVIOR behavior, std::string protocol, std::string key, std::string address, std::string user,
               std::string password, HttpCtrlCallback callback);
    // The body of every worker.
    static void RunBehavior(const std::shared_ptr<Core>& core, HTTP_BEHAVIOR behavior, const std::string& protocol,
                            const std::string& key, const std::string& address, const std::string& user,
                            const std::string& password, const HttpCtrlCallback& callback);

    std::shared_ptr<Core> core_;
};

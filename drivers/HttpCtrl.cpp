/*
 * Dispatches each maintenance operation to the driver registered under a protocol name. The seven
 * operations each run on a detached worker, while the queries and getters run inline; every driver
 * call holds the core's recursive mutex. Each callback handed to a driver is wrapped by Gated, so
 * every report passes through the shared ReportGate, which the destructor stops only after it has
 * stopped every driver. Workers capture the shared Core, so the core outlives the handle while any
 * worker runs. A driver exception is logged, and a worker whose driver threw before reporting
 * sends one empty report itself.
 */
#include "drivers/HttpCtrl.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/DebugLog.h"
#include "drivers/DriverFactory.h"
#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "drivers/FwInfo.h"

namespace nk {

// Lets the reports of one dispatcher through to their callbacks until the
// dispatcher stops. stop() then waits for the reports other threads are
// delivering at that moment (never for one on its own thread, so a callback
// may stop its own dispatcher), after which no callback runs any more.
class ReportGate {
public:
    // The thread id is registered under the lock, but the callback runs without it, so the
    // callback may re-enter the dispatcher or call stop() on this gate without deadlocking.
    void deliver(const HttpCtrlCallback& callback, std::string key, std::string result)
    {
        const std::thread::id self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A report that arrives after stop() is dropped: its callback never runs and nothing
            // is logged.
            if (stopped_)
                return;
            delivering_.push_back(self);
        }
        try {
            callback(key, std::move(result));
        } catch (const std::exception& e) {
            NK_LOG("ReportGate::deliver", "[2]a callback threw: %.200s; key %.400s", e.what(),
                   LoggableKey(key).c_str());
        } catch (...) {
            NK_LOG("ReportGate::deliver", "[2]a callback threw; key %.400s", LoggableKey(key).c_str());
        }
        // This lock is taken again only after the callback has returned, so stop() sees this entry
        // until the callback is fully done.
        std::lock_guard<std::mutex> lock(mutex_);
        // Only one matching entry is erased. A report nested inside another on the same thread
        // pushed a second copy of the id, and each delivery removes exactly its own.
        delivering_.erase(std::find(delivering_.begin(), delivering_.end(), self));
        idle_.notify_all();
    }

    // Setting stopped_ first keeps any new delivery from entering, so the wait below can only
    // shrink the set it waits on.
    void stop()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_ = true;
        // This thread's own entries are ignored, or a callback that stops its own dispatcher would
        // wait for itself forever. For example, with delivering_ = {A, B}, a stop() on A waits
        // until B finishes; with only {A}, it returns at once.
        idle_.wait(lock, [&] {
            return std::all_of(delivering_.begin(), delivering_.end(), [&](std::thread::id t) { return t == self; });
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    bool stopped_ = false;
    std::vector<std::thread::id> delivering_;  // one entry per report in progress
};

}  // namespace nk

namespace {

// Operation names by HTTP_BEHAVIOR, for the log.
const char* const kBehaviorNames[] = {"Reboot",         "Login",      "SetIP", "LoadConfigulation", "SaveConfigulation",
                                      "UpdateFirmware", "LoadDefault"};

// The callback handed to a driver: the caller's, through the gate, marking
// `reported` on every report. Empty when the caller's is.
HttpCtrlCallback Gated(const std::shared_ptr<nk::ReportGate>& gate, HttpCtrlCallback callback,
                       std::shared_ptr<std::atomic<bool>> reported = nullptr)
{
    // An empty callback stays empty, so the driver gets no callback and RunBehavior's fallback
    // report is skipped as well.
    if (!callback)
        return HttpCtrlCallback();
    // The gate is held by shared_ptr, so a late report from a driver thread still finds it after
    // the handle is gone. `reported` is set before delivery, so a report the stopped gate drops
    // still counts as made.
    return [gate, callback = std::move(callback), reported](std::string key, std::string result) {
        if (reported)
            reported->store(true);
        gate->deliver(callback, std::move(key), std::move(result));
    };
}

// The key goes through LoggableKey, and every text is cut to a fixed width so that a long record
// cannot flood the log.
void LogException(const char* where, int line, const char* operation, const std::string& protocol,
                  const std::string& key, const char* what)
{
    DebugPrintf("%s(#%d) [2]%s of driver %.40s threw: %.200s; key %.400s", where, line, operation, protocol.c_str(),
                what, nk::LoggableKey(key).c_str());
}

}  // namespace

struct HttpCtrl::Core {
    std::map<std::string, std::unique_ptr<IHttpCtrl>> drivers;  // filled once, then never changed
    // Recursive, because a callback running on the worker while the mutex is held may call back
    // into the same dispatcher on that thread.
    std::recursive_mutex mutex;
    // Shared with every Gated wrapper, so its stop() reaches reports from every driver and worker
    // of this dispatcher.
    const std::shared_ptr<nk::ReportGate> gate = std::make_shared<nk::ReportGate>();

    // The drivers go in the table's key order.
    ~Core()
    {
        for (auto& entry : drivers)
            entry.second.reset();
    }

    IHttpCtrl* find(const std::string& protocol) const
    {
        const auto found = drivers.find(protocol);
        return found == drivers.end() ? nullptr : found->second.get();
    }
};

// The default factory asks nk::MakeDriver for each name with the same time-out.
HttpCtrl::HttpCtrl(std::int32_t timeoutMs)
    : HttpCtrl(timeoutMs, [](const std::string& protocol, std::int32_t ms) { return nk::MakeDriver(protocol, ms); })
{
}

HttpCtrl::HttpCtrl(std::int32_t timeoutMs, const DriverFactory& factory) : core_(std::make_shared<Core>())
{
    // A name for which the factory gives null is left out. Should a name come twice, emplace keeps
    // the first driver.
    for (const std::string& protocol : nk::DriverProtocolNames()) {
        std::unique_ptr<IHttpCtrl> driver = factory(protocol, timeoutMs);
        if (driver)
            core_->drivers.emplace(protocol, std::move(driver));
    }
}

HttpCtrl::~HttpCtrl()
{
    // The drivers first: their transfers and sleeps end, so a report that
    // waits for the dispatcher's mutex is not kept waiting by a long
    // operation while the gate waits for that report.
    for (auto& entry : core_->drivers)
        entry.second->stop();
    // After stop() returns, no callback of this dispatcher runs; the core is released when core_
    // goes, unless a worker still holds it.
    core_->gate->stop();
    // The core goes now, or with the last worker that still holds it.
}

// Each of the seven operations only forwards to start() with its HTTP_BEHAVIOR value; nothing runs
// on the caller's thread.
void HttpCtrl::Reboot(std::string protocol, std::string key, std::string address, std::string user,
                      std::string password, HttpCtrlCallback callback)
{
    start(HTTP_REBOOT, std::move(protocol), std::move(key), std::move(address), std::move(user), std::move(password),
          std::move(callback));
}

void HttpCtrl::Login(std::string protocol, std::string key, std::string address, std::string user, std::string password,
                     HttpCtrlCallback callback)
{
    start(HTTP_LOGIN, std::move(protocol), std::move(key), std::move(address), std::move(user), std::move(password),
          std::move(callback));
}

void HttpCtrl::SetIP(std::string protocol, std::string key, std::string address, std::string user, std::string password,
                     HttpCtrlCallback callback)
{
    start(HTTP_SETIP, std::move(protocol), std::move(key), std::move(address), std::move(user), std::move(password),
          std::move(callback));
}

void HttpCtrl::LoadConfigulation(std::string protocol, std::string key, std::string address, std::string user,
                                 std::string password, HttpCtrlCallback callback)
{
    start(HTTP_LOAD_CONFIG, std::move(protocol), std::move(key), std::move(address), std::move(user),
          std::move(password), std::move(callback));
}

void HttpCtrl::SaveConfigulation(std::string protocol, std::string key, std::string address, std::string user,
                                 std::string password, HttpCtrlCallback callback)
{
    start(HTTP_SAVE_CONFIG, std::move(protocol), std::move(key), std::move(address), std::move(user),
          std::move(password), std::move(callback));
}

void HttpCtrl::UpdateFirmware(std::string protocol, std::string key, std::string address, std::string user,
                              std::string password, HttpCtrlCallback callback)
{
    start(HTTP_UPDATE_FIRMWARE, std::move(protocol), std::move(key), std::move(address), std::move(user),
          std::move(password), std::move(callback));
}

void HttpCtrl::LoadDefault(std::string protocol, std::string key, std::string address, std::string user,
                           std::string password, HttpCtrlCallback callback)
{
    start(HTTP_LOAD_DEFAULT, std::move(protocol), std::move(key), std::move(address), std::move(user),
          std::move(password), std::move(callback));
}

// An unknown name returns here, before any thread is made, so the caller gets no report at all.
void HttpCtrl::start(HTTP_BEHAVIOR behavior, std::string protocol, std::string key, std::string address,
                     std::string user, std::string password, HttpCtrlCallback callback)
{
    // The table never changes after construction: no lock for the lookup.
    if (!core_->find(protocol))
        return;
    // The worker captures core_ by value and takes ownership of every argument, so it outlives
    // both the handle and the caller's strings.
    nk::StartDriverThread([core = core_, behavior, protocol = std::move(protocol), key = std::move(key),
                           address = std::move(address), user = std::move(user), password = std::move(password),
                           callback = std::move(callback)] {
        RunBehavior(core, behavior, protocol, key, address, user, password, callback);
    });
}

void HttpCtrl::RunBehavior(const std::shared_ptr<Core>& core, HTTP_BEHAVIOR behavior, const std::string& protocol,
                           const std::string& key, const std::string& address, const std::string& user,
                           const std::string& password, const HttpCtrlCallback& callback)
{
    // A value outside the enum ends the worker with no report; this also guards the index into
    // kBehaviorNames.
    if (behavior < HTTP_REBOOT || behavior > HTTP_LOAD_DEFAULT)
        return;
    // The lock covers the whole driver call, so the workers of one dispatcher run their operations
    // one after another. The driver is looked up again under the lock.
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    IHttpCtrl* const driver = core->find(protocol);
    if (!driver)
        return;
    // Atomic because a driver may report from a thread of its own. The fallback after the catch
    // uses the record's MacAddr for SetIP, so it arrives under the same key the SetIP drivers use.
    const auto reported = std::make_shared<std::atomic<bool>>(false);
    const HttpCtrlCallback report = Gated(core->gate, callback, reported);
    bool threw = false;
    try {
        switch (behavior) {
        case HTTP_REBOOT: driver->Reboot(key, address, user, password, report); break;
        case HTTP_LOGIN: driver->Login(key, address, user, password, report); break;
        case HTTP_SETIP: driver->SetIP(key, address, user, password, report); break;
        case HTTP_LOAD_CONFIG: driver->LoadConfigulation(key, address, user, password, report); break;
        case HTTP_SAVE_CONFIG: driver->SaveConfigulation(key, address, user, password, report); break;
        case HTTP_UPDATE_FIRMWARE: driver->UpdateFirmware(key, address, user, password, report); break;
        case HTTP_LOAD_DEFAULT: driver->LoadDefault(key, address, user, password, report); break;
        }
    } catch (const std::exception& e) {
        // Set in both handlers, so only an exception, and never a driver that simply reports
        // nothing, triggers the fallback report.
        threw = true;
        LogException("HttpCtrl::RunBehavior", __LINE__, kBehaviorNames[behavior], protocol, key, e.what());
    } catch (...) {
        threw = true;
        LogException("HttpCtrl::RunBehavior", __LINE__, kBehaviorNames[behavior], protocol, key, "?");
    }
    // A driver that ended by an exception before its report still answers,
    // so the caller does not wait for ever.
    if (threw && report && !reported->load())
        report(behavior == HTTP_SETIP ? nk::RecordMacAddr(key) : key, nk::kResultEmpty);
}

void HttpCtrl::QueryUpdateFirmwareProgress(std::string protocol, std::string key, HttpCtrlCallback callback)
{
    // The core is held for the call: a report on a thread the driver starts
    // may drop the handle before the call has returned (so in every query).
    const std::shared_ptr<Core> core = core_;
    // The same recursive mutex as the workers use, so a query waits for any running operation of
    // this dispatcher.
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    IHttpCtrl* const driver = core->find(protocol);
    if (!driver)
        return;
    try {
        // The wrapper carries no `reported` flag: a query that throws is logged, and no fallback
        // report follows.
        driver->QueryUpdateFirmwareProgress(key, Gated(core->gate, std::move(callback)));
    } catch (const std::exception& e) {
        LogException("HttpCtrl::QueryUpdateFirmwareProgress", __LINE__, "QueryUpdateFirmwareProgress", protocol, key,
                     e.what());
    } catch (...) {
        LogException("HttpCtrl::QueryUpdateFirmwareProgress", __LINE__, "QueryUpdateFirmwareProgress", protocol, key,
                     "?");
    }
}

void HttpCtrl::QueryRebootProgress(std::string protocol, std::string key, HttpCtrlCallback callback)
{
    const std::shared_ptr<Core> core = core_;
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    IHttpCtrl* const driver = core->find(protocol);
    if (!driver)
        return;
    try {
        driver->QueryRebootProgress(key, Gated(core->gate, std::move(callback)));
    } catch (const std::exception& e) {
        LogException("HttpCtrl::QueryRebootProgress", __LINE__, "QueryRebootProgress", protocol, key, e.what());
    } catch (...) {
        LogException("HttpCtrl::QueryRebootProgress", __LINE__, "QueryRebootProgress", protocol, key, "?");
    }
}

// With no driver, or when the driver throws, the record given comes back unchanged.
std::string HttpCtrl::GetSystemInfo(std::string protocol, std::string info, std::string address)
{
    const std::shared_ptr<Core> core = core_;
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    IHttpCtrl* const driver = core->find(protocol);
    if (!driver)
        return info;
    try {
        return driver->GetSystemInfo(info, address);
    } catch (const std::exception& e) {
        LogException("HttpCtrl::GetSystemInfo", __LINE__, "GetSystemInfo", protocol, info, e.what());
    } catch (...) {
        LogException("HttpCtrl::GetSystemInfo", __LINE__, "GetSystemInfo", protocol, info, "?");
    }
    return info;
}

// With no driver, or when the driver throws, the answer is "".
std::string HttpCtrl::GetMCUVersion(std::string protocol, std::string info, std::string address)
{
    const std::shared_ptr<Core> core = core_;
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    IHttpCtrl* const driver = core->find(protocol);
    if (!driver)
        return "";
    try {
        return driver->GetMCUVersion(info, address);
    } catch (const std::exception& e) {
        LogException("HttpCtrl::GetMCUVersion", __LINE__, "GetMCUVersion", protocol, info, e.what());
    } catch (...) {
        LogException("HttpCtrl::GetMCUVersion", __LINE__, "GetMCUVersion", protocol, info, "?");
    }
    return "";
}

std::string HttpCtrl::make_fw_info(const std::string& address, const std::string& mac, const std::string& file,
                                   const std::string& model, const std::string& user, const std::string& password)
{
    // Forwards to the global function with the same argument order, file before model.
    return ::make_fw_info(address, mac, file, model, user, password);
}

// The map is ordered by key, so the names come back sorted byte by byte.
std::vector<std::string> HttpCtrl::registered_names() const
{
    std::vector<std::string> names;
    for (const auto& entry : core_->drivers)
        names.push_back(entry.first);
    return names;
}

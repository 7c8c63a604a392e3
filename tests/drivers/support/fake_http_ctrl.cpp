/*
 * Fake drivers for dispatcher tests. Each FakeHttpCtrl logs every call into a FakeCallLog and
 * plays the FakeScript set for that operation: an optional gate, hooks and throws, then a list of
 * reports with optional sleeps between them, sent on the caller's thread or on a driver thread.
 * FakeDriverSet hands the dispatcher a factory that makes such drivers. It shares one time source
 * and one log with them and records each driver by protocol, so a test can find and script a
 * driver later. TestDriverFactory instead builds real drivers through nk::MakeDriver, all on one
 * time source.
 */
#include "tests/drivers/support/fake_http_ctrl.h"

#include <stdexcept>

#include "drivers/DriverFactory.h"
#include "drivers/DriverResults.h"
#include "drivers/DriverThreads.h"
#include "tests/drivers/support/fake_time_source.h"

namespace nktest {

namespace {

// Waits for the hold, then reports in order; a sleep that a stop ends ends
// the reports. Nothing else looks at the life block, so a report made after
// a stop reaches the callback unless the dispatcher holds it back.
void Report(const FakeScript& script, const std::shared_ptr<nk::DriverLife>& life, const std::string& key,
            const HttpCtrlCallback& callback)
{
    if (script.hold)
        script.hold->Wait();
    for (std::size_t i = 0; i < script.reports.size(); ++i) {
        // No sleep comes before the first report. For example, three reports with stepMs 100 get
        // two 100 ms sleeps, and with stepMs 0 they arrive back to back.
        if (i > 0 && script.stepMs > 0 && !life->sleep_for(script.stepMs))
            return;
        // With no callback the sleeps still happen, so the timing is the same either way.
        if (callback)
            callback(key, script.reports[i]);
    }
}

}  // namespace

void FakeCallLog::Add(FakeCall call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<FakeCall> FakeCallLog::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is returned under the lock, so a test can walk it while drivers keep adding calls.
    return calls_;
}

std::size_t FakeCallLog::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

// The log is the one the FakeDriverSet created, shared by every driver its factory makes.
FakeHttpCtrl::FakeHttpCtrl(std::string protocol, std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time,
                           std::shared_ptr<FakeCallLog> log)
    : IHttpCtrl(timeoutMs, std::move(time)), protocol_(std::move(protocol)), log_(std::move(log))
{
}

void FakeHttpCtrl::Script(const std::string& operation, FakeScript script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // This replaces any earlier script for the operation. A call copies the script when it enters,
    // so a change affects only calls entered after it.
    scripts_[operation] = std::move(script);
}

FakeScript FakeHttpCtrl::enter(const char* operation, const std::string& key, const std::string& address,
                               const std::string& user, const std::string& password)
{
    // The call is logged before any hook or throw, so even a call scripted to fail shows up in the
    // log.
    log_->Add({protocol_, this, operation, key, address, user, password, std::this_thread::get_id()});
    FakeScript script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An operation with no script gets a default FakeScript. The copy is taken under mutex_,
        // but the hooks below run without it, so a hook can call Script.
        const auto found = scripts_.find(operation);
        if (found != scripts_.end())
            script = found->second;
    }
    // The entered gate opens before the inside hook runs, which lets a test see that the call
    // arrived while the hook still blocks it.
    if (script.entered)
        script.entered->Open();
    if (script.inside)
        script.inside();
    if (script.throwBefore)
        throw std::runtime_error(std::string("scripted failure before reporting in ") + operation);
    return script;
}

void FakeHttpCtrl::run(const char* operation, const std::string& key, const std::string& address,
                       const std::string& user, const std::string& password, const HttpCtrlCallback& callback)
{
    const FakeScript script = enter(operation, key, address, user, password);
    // For SetIP the key is a device record, so reports carry what nk::RecordMacAddr takes from it
    // rather than the record itself.
    const std::string reportKey = std::string(operation) == "SetIP" ? nk::RecordMacAddr(key) : key;
    if (script.onThread) {
        // The lambda holds its own copies of the script, key and callback and a share of the life
        // block, so it stays valid after run returns.
        nk::StartDriverThread(
            [script, life = life(), reportKey, callback] { Report(script, life, reportKey, callback); });
    } else {
        Report(script, life(), reportKey, callback);
    }
    // The throw comes only after the reports are made or the thread is started, so reports from a
    // thread can still arrive after it.
    if (script.throwAfter)
        throw std::runtime_error(std::string("scripted failure after reporting in ") + operation);
}

void FakeHttpCtrl::Reboot(std::string key, std::string address, std::string user, std::string password,
                          HttpCtrlCallback callback)
{
    run("Reboot", key, address, user, password, callback);
}

void FakeHttpCtrl::Login(std::string key, std::string address, std::string user, std::string password,
                         HttpCtrlCallback callback)
{
    run("Login", key, address, user, password, callback);
}

void FakeHttpCtrl::SetIP(std::string key, std::string address, std::string user, std::string password,
                         HttpCtrlCallback callback)
{
    run("SetIP", key, address, user, password, callback);
}

void FakeHttpCtrl::LoadConfigulation(std::string key, std::string address, std::string user, std::string password,
                                     HttpCtrlCallback callback)
{
    run("LoadConfigulation", key, address, user, password, callback);
}

void FakeHttpCtrl::SaveConfigulation(std::string key, std::string address, std::string user, std::string password,
                                     HttpCtrlCallback callback)
{
    run("SaveConfigulation", key, address, user, password, callback);
}

void FakeHttpCtrl::UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                                  HttpCtrlCallback callback)
{
    run("UpdateFirmware", key, address, user, password, callback);
}

void FakeHttpCtrl::LoadDefault(std::string key, std::string address, std::string user, std::string password,
                               HttpCtrlCallback callback)
{
    run("LoadDefault", key, address, user, password, callback);
}

void FakeHttpCtrl::QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback)
{
    // Progress queries take only a key, so their log entries have empty address and credentials.
    run("QueryUpdateFirmwareProgress", key, "", "", "", callback);
}

void FakeHttpCtrl::QueryRebootProgress(std::string key, HttpCtrlCallback callback)
{
    run("QueryRebootProgress", key, "", "", "", callback);
}

std::string FakeHttpCtrl::GetMCUVersion(std::string info, std::string address)
{
    const FakeScript script = enter("GetMCUVersion", info, address, "", "");
    if (script.hold)
        script.hold->Wait();
    // These calls have no callback. The script's gate and return value stand in for the reports,
    // and the entry hooks and throwBefore still apply.
    return script.returns.value_or("");
}

std::string FakeHttpCtrl::GetSystemInfo(std::string info, std::string address)
{
    const FakeScript script = enter("GetSystemInfo", info, address, "", "");
    if (script.hold)
        script.hold->Wait();
    // With no return value scripted, the input info comes back unchanged.
    return script.returns.value_or(info);
}

// The factory lambda and the set share the registry through shared_ptr. It keeps raw pointers
// only: each driver is owned by whoever took its unique_ptr.
struct FakeDriverSet::Registry {
    std::mutex mutex;
    std::vector<std::string> names;
    std::map<std::string, FakeHttpCtrl*> drivers;
};

FakeDriverSet::FakeDriverSet(std::shared_ptr<nk::TimeSource> time)
    : time_(time ? std::move(time) : std::make_shared<FakeTimeSource>()), log_(std::make_shared<FakeCallLog>()),
      registry_(std::make_shared<Registry>())
{
}

HttpCtrl::DriverFactory FakeDriverSet::Factory()
{
    return [time = time_, log = log_, registry = registry_](const std::string& protocol, std::int32_t timeoutMs) {
        auto driver = std::make_unique<FakeHttpCtrl>(protocol, timeoutMs, time, log);
        std::lock_guard<std::mutex> lock(registry->mutex);
        registry->names.push_back(protocol);
        // A second driver for the same protocol replaces the map entry, but names keeps both, so
        // Made lists every driver made, in order.
        registry->drivers[protocol] = driver.get();
        return std::unique_ptr<IHttpCtrl>(std::move(driver));
    };
}

FakeHttpCtrl* FakeDriverSet::Driver(const std::string& protocol) const
{
    std::lock_guard<std::mutex> lock(registry_->mutex);
    const auto found = registry_->drivers.find(protocol);
    // Gives nullptr if no driver was made for the protocol.
    return found == registry_->drivers.end() ? nullptr : found->second;
}

std::vector<std::string> FakeDriverSet::Made() const
{
    std::lock_guard<std::mutex> lock(registry_->mutex);
    return registry_->names;
}

void FakeDriverSet::ScriptAll(const std::string& operation, const FakeScript& script)
{
    std::lock_guard<std::mutex> lock(registry_->mutex);
    // Only drivers made so far get the script; drivers made later start with none.
    for (auto& entry : registry_->drivers)
        entry.second->Script(operation, script);
}

HttpCtrl::DriverFactory TestDriverFactory(std::shared_ptr<nk::TimeSource> time)
{
    return [time = std::move(time)](const std::string& protocol, std::int32_t timeoutMs) {
        // Every driver this factory builds shares the one time source.
        return nk::MakeDriver(protocol, timeoutMs, time);
    };
}

}  // namespace nktest

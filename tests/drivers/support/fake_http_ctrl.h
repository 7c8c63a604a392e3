// Fake drivers for dispatcher tests and the driver factories of tests.
//
// A FakeHttpCtrl records every call it gets into the call log of its set and
// does what the test scripted for that operation: open a latch when it is
// entered, run a test hook, wait for a latch, report a list of results (on
// the calling thread, or on a thread of its own as a progress poller or a
// countdown does, sleeping through its life block between reports), throw
// before or after reporting, and for the getters return a text. Unscripted
// operations are stubs. The fake's threads hold its life block and the
// callback, never the fake, like every driver's.
//
// A FakeDriverSet makes one fake per protocol name for a dispatcher
// (HttpCtrl(timeout, set.Factory())). TestDriverFactory makes the program's
// own drivers with a test's time source instead.
//
//   nktest::FakeDriverSet fakes;                  // on a FakeTimeSource
//   HttpCtrl ctrl(3000, fakes.Factory());
//   nktest::FakeScript countdown;
//   countdown.onThread = true;
//   countdown.reports = {"2", "1", "0"};
//   countdown.stepMs = 1000;
//   fakes.Driver("DVR")->Script("QueryRebootProgress", countdown);
//   nktest::RecordingCallback recorder(fakes.Time());
//   ctrl.QueryRebootProgress("DVR", key, recorder.Callback());
//   ASSERT_TRUE(recorder.WaitFor(3));           // 1000 virtual ms apart
//   ASSERT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
//
//   auto clock = std::make_shared<nktest::FakeTimeSource>();
//   HttpCtrl real(3000, nktest::TestDriverFactory(clock));  // the program's drivers, virtual time
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drivers/DriverLife.h"
#include "drivers/HttpCtrl.h"
#include "drivers/IHttpCtrl.h"
#include "tests/drivers/support/latch.h"

namespace nktest {

struct FakeCall {
    std::string protocol;  // the name the fake was made for
    const IHttpCtrl* driver = nullptr;
    std::string operation;  // "Reboot" ... "GetSystemInfo"
    std::string key;        // the key, or the record of a getter
    std::string address;
    std::string user;
    std::string password;
    std::thread::id thread;
};

// The calls of every fake of one set, in order.
class FakeCallLog {
public:
    void Add(FakeCall call);
    std::vector<FakeCall> Calls() const;
    std::size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::vector<FakeCall> calls_;
};

// What one operation does, in this order.
struct FakeScript {
    std::shared_ptr<Latch> entered;      // opened first
    std::function<void()> inside;        // then run on the calling thread
    bool throwBefore = false;            // then a throw, before any report
    bool onThread = false;               // the rest on a thread of the fake's own; the operation returns
    std::shared_ptr<Latch> hold;         // waited for (guarded)
    std::vector<std::string> reports;    // reported in order under the key (SetIP: the record's MacAddr)
    std::int64_t stepMs = 0;             // slept through the life block before each report after the first;
                                         // a sleep ended by a stop ends the reports
    bool throwAfter = false;             // thrown after the reports (on the calling thread)
    std::optional<std::string> returns;  // a getter's answer (default: GetSystemInfo the record, GetMCUVersion "")
};

class FakeHttpCtrl : public IHttpCtrl {
public:
    FakeHttpCtrl(std::string protocol, std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time,
                 std::shared_ptr<FakeCallLog> log);

    // Scripts an operation by name ("Reboot" ... "GetSystemInfo"); set it
    // before the operation is started.
    void Script(const std::string& operation, FakeScript script);
    const std::string& Protocol() const { return protocol_; }

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void Login(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void SetIP(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void LoadConfigulation(std::string key, std::string address, std::string user, std::string password,
                           HttpCtrlCallback callback) override;
    void SaveConfigulation(std::string key, std::string address, std::string user, std::string password,
                           HttpCtrlCallback callback) override;
    void UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                        HttpCtrlCallback callback) override;
    void LoadDefault(std::string key, std::string address, std::string user, std::string password,
                     HttpCtrlCallback callback) override;
    void QueryUpdateFirmwareProgress(std::string key, HttpCtrlCallback callback) override;
    void QueryRebootProgress(std::string key, HttpCtrlCallback callback) override;
    std::string GetMCUVersion(std::string info, std::string address) override;
    std::string GetSystemInfo(std::string info, std::string address) override;

private:
    // Records the call, runs the script up to the reports and returns it.
    FakeScript enter(const char* operation, const std::string& key, const std::string& address, const std::string& user,
                     const std::string& password);
    void run(const char* operation, const std::string& key, const std::string& address, const std::string& user,
             const std::string& password, const HttpCtrlCallback& callback);

    const std::string protocol_;
    const std::shared_ptr<FakeCallLog> log_;
    std::mutex mutex_;
    std::map<std::string, FakeScript> scripts_;
};

class FakeDriverSet {
public:
    // No time source: a FakeTimeSource.
    explicit FakeDriverSet(std::shared_ptr<nk::TimeSource> time = nullptr);

    // Makes a FakeHttpCtrl for every name asked and remembers it. Build one
    // dispatcher per set.
    HttpCtrl::DriverFactory Factory();
    // The fake made for `protocol`; null when none. Valid while the
    // dispatcher that owns it lives.
    FakeHttpCtrl* Driver(const std::string& protocol) const;
    // The names the factory was asked for, in order.
    std::vector<std::string> Made() const;
    // Scripts an operation of every fake made so far.
    void ScriptAll(const std::string& operation, const FakeScript& script);

    const std::shared_ptr<FakeCallLog>& Log() const { return log_; }
    const std::shared_ptr<nk::TimeSource>& Time() const { return time_; }

private:
    struct Registry;
    std::shared_ptr<nk::TimeSource> time_;
    std::shared_ptr<FakeCallLog> log_;
    std::shared_ptr<Registry> registry_;
};

// The program's own drivers (nk::MakeDriver), built on `time`.
HttpCtrl::DriverFactory TestDriverFactory(std::shared_ptr<nk::TimeSource> time);

}  // namespace nktest

// The main window's driver dispatchers: "main" for the command handlers, and
// one under a device's MAC text for that device's own long work. Each is a
// shared handle, so whoever holds one keeps using it after the registry has
// let it go; the registry creates them with its current time-out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "drivers/HttpCtrl.h"

namespace nk {

class DispatcherRegistry {
public:
    // An empty factory gives the program's drivers.
    explicit DispatcherRegistry(HttpCtrl::DriverFactory factory = HttpCtrl::DriverFactory());

    // The "main" dispatcher, created when there is none.
    std::shared_ptr<HttpCtrl> GetMain();
    // A new dispatcher under `key` when there is none; an existing one only
    // when `reuse` is true, otherwise null.
    std::shared_ptr<HttpCtrl> GetOrCreate(const std::string& key, bool reuse);
    // Removes the dispatcher under `key` only while it is still `mine` (a
    // newer one under the same key stays); true when removed.
    bool Erase(const std::string& key, const std::shared_ptr<HttpCtrl>& mine);
    // The number of dispatchers other than "main".
    int CountDevices() const;
    bool IsEmpty() const;
    // The time-out of dispatchers created from now on, in milliseconds.
    void SetTimeout(std::int32_t timeoutMs);
    std::int32_t GetTimeout() const;
    // Lets every dispatcher go at once; a dispatcher somebody still holds
    // lives on with them (its work ends silently when the last holder lets
    // go).
    void Clear();
    std::size_t Size() const;

private:
    std::shared_ptr<HttpCtrl> Make() const;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<HttpCtrl>> dispatchers_;
    std::int32_t timeoutMs_ = 30000;
    HttpCtrl::DriverFactory factory_;
};

}  // namespace nk

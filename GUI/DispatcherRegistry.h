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

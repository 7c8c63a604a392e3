/*
 * Keeps HttpCtrl dispatchers in a mutex-guarded map by name. Make builds each one with the
 * time-out current at its creation, so SetTimeout affects only dispatchers made later.
 */
#include "GUI/DispatcherRegistry.h"

namespace nk {

DispatcherRegistry::DispatcherRegistry(HttpCtrl::DriverFactory factory) : factory_(std::move(factory)) {}

std::shared_ptr<HttpCtrl> DispatcherRegistry::Make() const
{
    // An empty factory uses the HttpCtrl constructor that takes only the time-out.
    return factory_ ? std::make_shared<HttpCtrl>(timeoutMs_, factory_) : std::make_shared<HttpCtrl>(timeoutMs_);
}

std::shared_ptr<HttpCtrl> DispatcherRegistry::GetMain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts an empty entry on first use, and it is filled under the same lock, so
    // concurrent callers share one "main".
    std::shared_ptr<HttpCtrl>& main = dispatchers_["main"];
    if (!main)
        main = Make();
    return main;
}

void DispatcherRegistry::SetTimeout(std::int32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeoutMs_ = timeoutMs;
}

std::int32_t DispatcherRegistry::GetTimeout() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeoutMs_;
}

void DispatcherRegistry::Clear()
{
    std::map<std::string, std::shared_ptr<HttpCtrl>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping empties the map under the lock; gone destroys the handles after the lock is
        // released.
        gone.swap(dispatchers_);
    }
    // Released outside the lock: a dispatcher's end stops its drivers.
}

std::size_t DispatcherRegistry::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dispatchers_.size();
}

}  // namespace nk

/*
 * Keeps every dispatcher in one map guarded by one mutex, and each public method locks it. Erase
 * and Clear move entries out into a local, so the last handle of a removed dispatcher is released
 * only after the lock has been left. Make is the single place dispatchers are built, using the
 * time-out current at that moment.
 */
#include "operations/DispatcherRegistry.h"

namespace nk {

DispatcherRegistry::DispatcherRegistry(HttpCtrl::DriverFactory factory) : factory_(std::move(factory)) {}

std::shared_ptr<HttpCtrl> DispatcherRegistry::Make() const
{
    // Reads timeoutMs_ without locking, so it may only be called while mutex_ is held, as GetMain
    // and GetOrCreate do.
    return factory_ ? std::make_shared<HttpCtrl>(timeoutMs_, factory_) : std::make_shared<HttpCtrl>(timeoutMs_);
}

std::shared_ptr<HttpCtrl> DispatcherRegistry::GetMain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts an empty handle when "main" is absent, and the check below fills it in
    // place.
    std::shared_ptr<HttpCtrl>& main = dispatchers_["main"];
    if (!main)
        main = Make();
    return main;
}

std::shared_ptr<HttpCtrl> DispatcherRegistry::GetOrCreate(const std::string& key, bool reuse)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<HttpCtrl>& entry = dispatchers_[key];
    // With reuse false, an occupied key gives null, so the caller learns that other work already
    // holds that device's dispatcher.
    if (entry)
        return reuse ? entry : nullptr;
    entry = Make();
    return entry;
}

bool DispatcherRegistry::Erase(const std::string& key, const std::shared_ptr<HttpCtrl>& mine)
{
    std::shared_ptr<HttpCtrl> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = dispatchers_.find(key);
        // Identity comparison: a null `mine`, an absent key, or a newer dispatcher stored under
        // the same key all leave the map untouched.
        if (!mine || found == dispatchers_.end() || found->second != mine)
            return false;
        gone = std::move(found->second);
        dispatchers_.erase(found);
    }
    // Released outside the lock, like Clear.
    return true;
}

int DispatcherRegistry::CountDevices() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // count("main") is 0 or 1, so three entries that include "main" give 2.
    return static_cast<int>(dispatchers_.size() - dispatchers_.count("main"));
}

bool DispatcherRegistry::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dispatchers_.empty();
}

void DispatcherRegistry::SetTimeout(std::int32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only dispatchers made afterwards use the new value; existing ones keep theirs.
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

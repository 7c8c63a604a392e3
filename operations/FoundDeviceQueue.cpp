/*
 * Keeps one waiting record per device key under one mutex: the vector holds arrival order and the
 * map points each key to its place in it, so a repeat is found with one lookup and, when needed,
 * replaced without moving.
 */
#include "operations/FoundDeviceQueue.h"

#include <algorithm>
#include <cctype>

#include "core/ExtractBetween.h"
#include "operations/ListingRules.h"

namespace nk {

std::string GetXmlTagValue(const std::string& xml, const std::string& tag)
{
    return ExtractBetween(xml, "<" + tag + ">", "</" + tag + ">");
}

std::string FoundDeviceQueue::KeyOf(const std::string& record)
{
    std::string mac = GetXmlTagValue(record, "MacAddr");
    // Lowercasing makes "00:1A" and "00:1a" one key.
    std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string protocol = GetXmlTagValue(record, "Protocol");
    const bool onvif = IsOnvifProtocol(protocol);
    // The prefixes keep the three kinds of key apart, so an ONVIF record and one of the device's
    // own protocol never share a key and neither replaces the other.
    if (IsAddressOnlyRecord(mac, protocol))
        return "onvif-address " + GetXmlTagValue(GetXmlTagValue(record, "Ipv4"), "Addr");
    return (onvif ? "onvif " : "own ") + mac;
}

void FoundDeviceQueue::Push(const std::string& record)
{
    std::string key = KeyOf(record);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = index_.find(key);
    if (found != index_.end()) {
        // A repeat within the same search is dropped; only a record carried over from an earlier
        // search takes the new text, keeping its place, and from then on it counts as this
        // search's, so later repeats are dropped.
        Waiting& waiting = records_[found->second];
        if (waiting.earlierSearch) {
            waiting.record = record;
            waiting.earlierSearch = false;
        }
        return;
    }
    // The place is the vector's size before push_back, which is the new element's index.
    index_.emplace(key, records_.size());
    records_.push_back({std::move(key), record});
}

void FoundDeviceQueue::NewSearch()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Waiting& waiting : records_)
        waiting.earlierSearch = true;
}

std::vector<std::string> FoundDeviceQueue::TakeAll()
{
    std::vector<Waiting> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping under the lock and moving the texts out after it keeps the lock short; the
        // index is cleared too, because its places refer to the emptied vector.
        taken.swap(records_);
        index_.clear();
    }
    std::vector<std::string> records;
    records.reserve(taken.size());
    for (Waiting& waiting : taken)
        records.push_back(std::move(waiting.record));
    return records;
}

std::size_t FoundDeviceQueue::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

}  // namespace nk

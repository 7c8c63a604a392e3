// Discovered device records waiting for a search's listing step. A record
// that arrives after a listing waits for the next one. Within one search the
// first record of a device is the one that waits (a device may answer one
// search in two forms, and the first one is listed); a record carried over
// from an earlier search is replaced, in its place, by the device's first
// record of the new search, so a stale address never beats the fresh reply.
// Devices are told apart by MAC (any letter case), ONVIF records without a
// MAC ("0") by their IPv4 address, and an ONVIF record never replaces a
// record of the device's own protocol.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nk {

// The characters between the first "<tag>" and the first "</tag>" after it;
// "" when either is missing. Works on the text, without parsing.
std::string GetXmlTagValue(const std::string& xml, const std::string& tag);

class FoundDeviceQueue {
public:
    // Any thread.
    void Push(const std::string& record);
    // A new search begins: every record waiting now is from an earlier one.
    void NewSearch();
    // Everything waiting, in arrival order; the queue is left empty.
    std::vector<std::string> TakeAll();
    std::size_t Size() const;

private:
    struct Waiting {
        std::string key;
        std::string record;
        bool earlierSearch = false;
    };
    static std::string KeyOf(const std::string& record);

    mutable std::mutex mutex_;
    std::vector<Waiting> records_;
    std::unordered_map<std::string, std::size_t> index_;  // key -> place in records_
};

}  // namespace nk

// The log mailboxes shared by the log client, tools/debugview and the test
// viewer: one layout, defined here only.
//
// Each mailbox is a POSIX shared-memory object created by the viewer with mode
// 0600. It starts with the synchronisation block, then the payload of its kind
// at its natural alignment. A writer locks `mutex`, waits on `condFull` while
// `messageIn` is set, fills the payload, sets `messageIn` and notifies
// `condEmpty`. The viewer waits on `condEmpty`, copies the payload out, clears
// `messageIn`, adds one to `takeCount` and notifies `condFull`.
#pragma once

#include <boost/interprocess/sync/interprocess_condition.hpp>
#include <boost/interprocess/sync/interprocess_mutex.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nk {

constexpr int kDebugTextSize = 1024;
constexpr int kDebugAudioSize = 10240;
constexpr int kDebugVideoSize = 16777216;

// The three mailbox names.
extern const char kDebugMessageMemoryName[];  // "ZentarionMessageMemory"
extern const char kDebugAudioMemoryName[];    // "ZentarionAudioMemory"
extern const char kDebugVideoMemoryName[];    // "ZentarionVideoMemory"

}  // namespace nk

struct DebugMailbox {
    boost::interprocess::interprocess_mutex mutex;
    boost::interprocess::interprocess_condition condEmpty;
    boost::interprocess::interprocess_condition condFull;
    std::uint8_t messageIn;
    // Payloads the viewer has taken out; a writer that sees it move knows the
    // viewer is alive even while other writers keep the mailbox full.
    std::uint64_t takeCount;
};

namespace nk {

struct DebugTextMailbox {
    DebugMailbox head;
    char text[kDebugTextSize];  // no terminator when all 1024 are used
    std::int64_t timestamp;     // milliseconds since 1970-01-01 UTC
};

struct DebugAudioMailbox {
    DebugMailbox head;
    std::int16_t kind;  // 1 samples, 2 control record
    std::uint8_t data[kDebugAudioSize];
    std::int32_t length;
};

struct DebugVideoMailbox {
    DebugMailbox head;
    std::int16_t kind;  // codec; 64 + dump kind; 128 + pixel format
    std::uint8_t data[kDebugVideoSize];
    std::int32_t length;
    std::int16_t param1;
    std::int16_t param2;
};

// The viewer's side of one mailbox: creates it, hands each payload to the
// caller and removes it.
class DebugMailboxHost {
public:
    // Creates the mailbox `name` of `size` bytes with mode 0600 and fresh
    // synchronisation objects. A leftover mailbox of this user is replaced;
    // one that belongs to another user is left alone and creation fails.
    // Returns null on failure with the reason in `error`.
    static std::unique_ptr<DebugMailboxHost> Create(const std::string& name, std::size_t size, std::string* error);

    ~DebugMailboxHost();  // unmaps; the mailbox stays until Remove()
    DebugMailboxHost(const DebugMailboxHost&) = delete;
    DebugMailboxHost& operator=(const DebugMailboxHost&) = delete;

    // Removes the name, so writers find no mailbox any more.
    void Remove();

    // Waits up to `wait` for a payload. When one is there, calls `take` with
    // the mailbox (the lock held), then marks it taken and wakes the writers.
    // Returns true when a payload was taken.
    bool TakeOne(std::chrono::milliseconds wait, const std::function<void(void* mailbox)>& take);

    void* Address() const { return address_; }
    DebugMailbox& Head() const { return *static_cast<DebugMailbox*>(address_); }
    const std::string& Name() const { return name_; }

private:
    DebugMailboxHost(std::string name, void* address, std::size_t size)
        : name_(std::move(name)), address_(address), size_(size)
    {
    }

    std::string name_;
    void* address_;
    std::size_t size_;
    bool removed_ = false;
};

}  // namespace nk

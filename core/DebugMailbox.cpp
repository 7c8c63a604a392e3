/*
 * Creates, serves and removes the viewer side of a mailbox: CreateExclusive claims a fresh
 * shared-memory object, Create sizes and maps it and builds the synchronisation objects in place,
 * TakeOne hands each payload to the caller under the shared mutex, and Remove unlinks the name.
 */
#include "core/DebugMailbox.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nk {

const char kDebugMessageMemoryName[] = "ZentarionMessageMemory";
const char kDebugAudioMemoryName[] = "ZentarionAudioMemory";
const char kDebugVideoMemoryName[] = "ZentarionVideoMemory";

namespace {

namespace bip = boost::interprocess;

std::string ShmPath(const std::string& name) { return "/" + name; }

// Creates the object exclusively; a leftover of this user is unlinked first.
int CreateExclusive(const std::string& path, std::string* error)
{
    // Two attempts: the first may find a leftover of this user, which is unlinked before the
    // second; a second EEXIST fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt > 0)
            break;
        const int old = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
        struct stat st {};
        // The owner is checked before unlinking, so a mailbox held by another user is never
        // removed.
        const bool ours = old >= 0 && fstat(old, &st) == 0 && st.st_uid == geteuid();
        if (old >= 0)
            close(old);
        if (!ours) {
            *error = "mailbox " + path + " exists and belongs to another user";
            return -1;
        }
        shm_unlink(path.c_str());
    }
    *error = "cannot create mailbox " + path + ": " + std::strerror(errno);
    return -1;
}

}  // namespace

std::unique_ptr<DebugMailboxHost> DebugMailboxHost::Create(const std::string& name, std::size_t size,
                                                           std::string* error)
{
    std::string ignored;
    // A null error pointer is redirected to a local string so the failure paths can always write
    // to it.
    if (!error)
        error = &ignored;
    const std::string path = ShmPath(name);
    const int fd = CreateExclusive(path, error);
    if (fd < 0)
        return nullptr;
    void* address = MAP_FAILED;
    // fchmod: the creation mode went through the umask.
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        *error = "cannot size or map mailbox " + path + ": " + std::strerror(errno);
        close(fd);
        shm_unlink(path.c_str());
        return nullptr;
    }
    close(fd);
    try {
        auto* head = static_cast<DebugMailbox*>(address);
        // Placement new builds the interprocess objects directly in the shared bytes, which start
        // out as zeros rather than constructed objects.
        new (&head->mutex) bip::interprocess_mutex;
        new (&head->condEmpty) bip::interprocess_condition;
        new (&head->condFull) bip::interprocess_condition;
        head->messageIn = 0;
        head->takeCount = 0;
    } catch (const std::exception& e) {
        *error = std::string("cannot set up mailbox ") + path + ": " + e.what();
        munmap(address, size);
        shm_unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<DebugMailboxHost>(new DebugMailboxHost(name, address, size));
}

DebugMailboxHost::~DebugMailboxHost() { munmap(address_, size_); }

void DebugMailboxHost::Remove()
{
    if (!removed_)
        shm_unlink(ShmPath(name_).c_str());
    removed_ = true;
}

bool DebugMailboxHost::TakeOne(std::chrono::milliseconds wait, const std::function<void(void*)>& take)
{
    DebugMailbox& head = Head();
    // One deadline serves both the lock and the wait, so TakeOne returns within about `wait` in
    // total.
    const auto deadline = boost::posix_time::microsec_clock::universal_time() +
                          boost::posix_time::milliseconds(wait.count());
    try {
        bip::scoped_lock<bip::interprocess_mutex> lock(head.mutex, deadline);
        if (!lock.owns())
            return false;
        while (!head.messageIn) {
            // A false timed_wait means the deadline passed; messageIn is checked once more in case
            // a writer filled the box at that moment, and a spurious wakeup just loops.
            if (!head.condEmpty.timed_wait(lock, deadline) && !head.messageIn)
                return false;
        }
        take(address_);
        // messageIn is cleared only after take returns, so no writer can overwrite the payload
        // while it is copied.
        head.messageIn = 0;
        ++head.takeCount;
        head.condFull.notify_all();
        return true;
    } catch (const bip::interprocess_exception&) {
        return false;
    }
}

}  // namespace nk

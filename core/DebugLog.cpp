/*
 * Formats log text and binary payloads and hands each to a shared-memory mailbox: Send opens it by
 * name, SendOnce checks and maps it, and Deliver waits under its interprocess lock until the
 * previous payload is taken before filling the new one. Any failure on that path clears
 * DebugToolPresent through SwitchLoggingOff, and every entry point tests the flag first, so later
 * calls return at once. Mailbox names carry a test suffix guarded by its own mutex.
 */
#include "core/DebugLog.h"

#include "core/DebugMailbox.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using nk::DebugAudioMailbox;
using nk::DebugMailboxName;
using nk::DebugTextMailbox;
using nk::DebugTimeStamp;
using nk::DebugVideoMailbox;
using nk::kDebugAudioMemoryName;
using nk::kDebugAudioSize;
using nk::kDebugMessageMemoryName;
using nk::kDebugTextSize;
using nk::kDebugVideoMemoryName;
using nk::kDebugVideoSize;

std::atomic<bool> DebugToolPresent{true};

namespace {

namespace bip = boost::interprocess;
namespace pt = boost::posix_time;

// How long a writer waits for the lock, and for the viewer to take one payload.
constexpr long kDefaultViewerPatienceMs = 1000;
std::atomic<long> g_viewerPatienceMs{kDefaultViewerPatienceMs};

pt::time_duration ViewerPatience() { return pt::milliseconds(g_viewerPatienceMs.load()); }

std::mutex g_nameMutex;
std::string g_nameSuffix;

void SwitchLoggingOff()
{
    // exchange lets only the first failing thread print the notice, even when several fail
    // together.
    if (DebugToolPresent.exchange(false))
        std::fputs("No RADiderAvir...\n", stderr);
}

pt::ptime Now() { return pt::microsec_clock::universal_time(); }

// Steps under the mailbox lock: wait until the previous payload is taken, fill
// in ours and announce it. The wait gives up when the viewer took nothing for
// the whole patience; each payload it takes starts the patience again.
template <class Fill>
bool Deliver(void* base, Fill& fill)
{
    DebugMailbox& box = *static_cast<DebugMailbox*>(base);
    try {
        // One deadline covers both the lock and the wait, so a stuck viewer costs a writer about
        // one patience in total unless takes keep resetting it.
        pt::ptime deadline = Now() + ViewerPatience();
        bip::scoped_lock<bip::interprocess_mutex> lock(box.mutex, deadline);
        if (!lock.owns())
            return false;
        std::uint64_t taken = box.takeCount;
        // A loop, since a wakeup may come from another writer's payload or from nothing; only a
        // moved takeCount shows the viewer is taking payloads.
        while (box.messageIn) {
            box.condFull.timed_wait(lock, deadline);
            // With 1000 ms patience, a take by the viewer 800 ms in moves the deadline to 1000 ms
            // after that take.
            if (box.takeCount != taken) {
                taken = box.takeCount;
                deadline = Now() + ViewerPatience();
            } else if (box.messageIn && Now() >= deadline) {
                return false;
            }
        }
        fill(base);
        box.messageIn = 1;
        box.condEmpty.notify_all();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Opens the mailbox for one payload. A mailbox counts only when it belongs to
// this user, nobody else may read or write it, and it is large enough for its
// layout; anything else is treated as no viewer.
template <class Layout, class Fill>
bool SendOnce(const std::string& name, Fill& fill)
{
    const std::string path = "/" + name;
    const int fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    // The size check keeps the later mapping of sizeof(Layout) inside the object.
    const bool usable = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
                        st.st_size >= static_cast<off_t>(sizeof(Layout));
    void* base = usable ? mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    // The mapping stays valid after the descriptor is closed, so it is closed before delivery.
    close(fd);
    if (base == MAP_FAILED)
        return false;
    const bool ok = Deliver(base, fill);
    munmap(base, sizeof(Layout));
    return ok;
}

template <class Layout, class Fill>
void Send(const char* baseName, Fill fill)
{
    if (!DebugToolPresent.load(std::memory_order_relaxed))
        return;
    // A false result from any step, a missing mailbox included, turns logging off for the process.
    if (!SendOnce<Layout>(DebugMailboxName(baseName), fill))
        SwitchLoggingOff();
}

void SendVideo(std::int16_t kind, const void* data, std::size_t bytes, std::int32_t length, std::int16_t param1,
               std::int16_t param2)
{
    Send<DebugVideoMailbox>(kDebugVideoMemoryName, [&](void* base) {
        auto& box = *static_cast<DebugVideoMailbox*>(base);
        box.kind = kind;
        // Zero bytes, as for an unknown raw pixel format, copy nothing and leave the data area as
        // it was.
        if (bytes > 0)
            std::memcpy(box.data, data, bytes);
        box.length = length;
        box.param1 = param1;
        box.param2 = param2;
    });
}

void SendAudio(std::int16_t kind, const void* data, std::size_t bytes, std::int32_t length)
{
    Send<DebugAudioMailbox>(kDebugAudioMemoryName, [&](void* base) {
        auto& box = *static_cast<DebugAudioMailbox*>(base);
        box.kind = kind;
        std::memcpy(box.data, data, bytes);
        box.length = length;
    });
}

void RawPicture(const void* data, std::int16_t width, std::int16_t height, std::int16_t format, std::int32_t length)
{
    if (width <= 0 || height <= 0) {
        DebugPrintf("ZTDisplayRawData(%p, %d, %d, %d)的參數必須為正", data, width, height, format);
        return;
    }
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    // Checking four bytes per pixel bounds every known format, since the others use fewer; 640x480
    // needs 1228800 bytes and passes.
    if (pixels * 4 > kDebugVideoSize) {
        DebugPrintf("ZTDisplayRawData(%p, %d, %d, %d)的width*height*4大於支援大小%d", data, width, height, format,
                    kDebugVideoSize);
        return;
    }
    std::int64_t bytes = 0;
    switch (format) {
    case 0: bytes = pixels * 4; break;
    case 1: bytes = pixels * 3; break;
    // Format 2 carries 1.5 bytes per pixel: 640x480 gives 460800 bytes, sent with kind 130.
    case 2: bytes = pixels * 3 / 2; break;
    default: break;  // unknown pixel format: no bytes
    }
    // Width and height go out as param1 and param2, and the last argument as length.
    SendVideo(static_cast<std::int16_t>(format + 128), data, static_cast<std::size_t>(bytes), length, width, height);
}

void OverLengthNotice() { DebugPrintf("DebugMessage的msg長度不能大於%d", kDebugTextSize); }

bool CheckVideoLength(const void* data, std::int32_t length, std::int16_t codec)
{
    if (length <= 0) {
        DebugPrintf("ZTDecodeVideo(%p, %d, %d)的參數必須為正", data, length, codec);
        return false;
    }
    if (length > kDebugVideoSize) {
        DebugPrintf("ZTDecodeVideo(%p, %d, %d)的datalen長度必須小於%d", data, length, codec, kDebugVideoSize);
        return false;
    }
    return true;
}

}  // namespace

namespace nk {

std::string DebugMailboxName(const char* baseName)
{
    std::lock_guard<std::mutex> lock(g_nameMutex);
    return baseName + g_nameSuffix;
}

void DebugSetViewerPatienceForTest(long milliseconds)
{
    g_viewerPatienceMs = milliseconds > 0 ? milliseconds : kDefaultViewerPatienceMs;
}

void DebugUseTestMailboxes(const std::string& suffix)
{
    std::lock_guard<std::mutex> lock(g_nameMutex);
    g_nameSuffix = suffix;
    // Turning logging back on matters because a failed send in an earlier test may have switched
    // it off.
    DebugToolPresent.store(true);
}

std::int64_t DebugTimeStamp()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace nk

void DebugPrintf(const char* format, ...)
{
    // The flag test first: without a viewer a log call costs next to nothing.
    if (!DebugToolPresent.load(std::memory_order_relaxed))
        return;
    // One extra byte for the terminator; vsnprintf returns the full length it needed, so n above
    // 1024 means the text was cut.
    char text[kDebugTextSize + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;  // the format could not be applied: nothing to send
    if (n > kDebugTextSize) {
        OverLengthNotice();
        return;
    }
    DebugMessage(text);
}

void DebugMessage(const char* text)
{
    if (!DebugToolPresent.load(std::memory_order_relaxed))
        return;
    // strnlen stops at 1025, so an overlong or unterminated text is found without reading further;
    // a null text sends an empty line.
    const std::size_t length = text ? strnlen(text, kDebugTextSize + 1) : 0;
    if (length > kDebugTextSize) {
        OverLengthNotice();
        return;
    }
    Send<DebugTextMailbox>(kDebugMessageMemoryName, [&](void* base) {
        auto& box = *static_cast<DebugTextMailbox*>(base);
        if (length > 0)
            std::memcpy(box.text, text, length);
        if (length < kDebugTextSize)
            box.text[length] = '\0';
        // The stamp is taken inside the fill, after the wait, so it marks delivery rather than the
        // call.
        box.timestamp = DebugTimeStamp();
    });
}

void ZTPlayAudio(const void* data, std::int32_t length)
{
    if (length <= 0) {
        DebugPrintf("ZTPlayAudio(%p, %d)的datalen必須為正", data, length);
        return;
    }
    if (length > kDebugAudioSize) {
        DebugPrintf("ZTPlayAudio(%p, %d)的datalen必須小於%d", data, length, kDebugAudioSize);
        return;
    }
    SendAudio(1, data, static_cast<std::size_t>(length), length);
}

void ZTAudioControl(std::int16_t value)
{
    const std::int32_t marker = 2334;
    // A control record carries a fixed four-byte marker as data and the control value in the
    // length field.
    SendAudio(2, &marker, sizeof marker, value);
}

void ZTDecodeVideo(const void* data, std::int32_t length, std::int16_t codec)
{
    if (CheckVideoLength(data, length, codec))
        SendVideo(codec, data, static_cast<std::size_t>(length), length, 0, 0);
}

void ZTDecodeVideo(const void* data, std::int32_t length, std::int16_t codec, std::int16_t extra)
{
    if (CheckVideoLength(data, length, codec))
        SendVideo(codec, data, static_cast<std::size_t>(length), length, extra, 0);
}

void ZTDisplayRawData(const void* data, std::int16_t width, std::int16_t height, std::int16_t format)
{
    // Every format writes length 0, an unknown one too (never a stale value).
    RawPicture(data, width, height, format, 0);
}

void ZTDisplayRawData(const void* data, std::int16_t width, std::int16_t height, std::int16_t format,
                      std::int16_t extra)
{
    // Here extra fills the length field instead of 0.
    RawPicture(data, width, height, format, extra);
}

void ZTDumpMemory(const void* data, std::int32_t length, int kind)
{
    if (length <= 0) {
        DebugPrintf("ZTDumpMemory的datalen = %d 必須為正", length);
        return;
    }
    // Dumps travel through the video mailbox, so the video size limit applies.
    if (length > kDebugVideoSize) {
        DebugPrintf("ZTDumpMemory的datalen = %d 必須小於%d", length, kDebugVideoSize);
        return;
    }
    SendVideo(static_cast<std::int16_t>(kind + 64), data, static_cast<std::size_t>(length), length, 0, 0);
}

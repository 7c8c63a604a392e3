/*
 * Keeps all driver threads in a single CountedThreads group, so LiveDriverThreads and
 * WaitForDriverThreads see every thread StartDriverThread began. The two handlers given to Start
 * only log.
 */
#include "drivers/DriverThreads.h"

#include <utility>

#include "core/CountedThreads.h"
#include "core/DebugLog.h"

namespace nk {

namespace {

// Never destroyed (see CountedThreads).
CountedThreads& DriverGroup()
{
    // Allocated once and never deleted, so threads that end late still find the group.
    static CountedThreads* const group = new CountedThreads;
    return *group;
}

}  // namespace

bool StartDriverThread(std::function<void()> body)
{
    return DriverGroup().Start(
        std::move(body),
        [](const char* what) {
            if (what)
                NK_LOG("StartDriverThread", "[2]driver thread ended by an exception: %s", what);
            else
                NK_LOG("StartDriverThread", "[2]driver thread ended by an exception");
        },
        [](const char* what) { NK_LOG("StartDriverThread", "[2]no thread started: %s", what); });
}

std::size_t LiveDriverThreads() { return DriverGroup().Live(); }

bool WaitForDriverThreads(std::int32_t timeoutMs) { return DriverGroup().WaitForNone(timeoutMs); }

}  // namespace nk

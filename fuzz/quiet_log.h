// Fuzz entry points log as the program does, but never to a debug viewer
// that happens to run on the machine.
#pragma once

#include "core/DebugLog.h"

namespace nkfuzz {

// Turns the log's viewer off for the rest of the run; called at the start of
// every input (only the first call does anything).
inline void QuietLog()
{
    static const bool quiet = [] {
        DebugToolPresent = false;
        return true;
    }();
    (void)quiet;
}

}  // namespace nkfuzz

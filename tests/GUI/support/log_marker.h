// Logs a marker line and pumps the window's events until the test's debug
// viewer has it: every line logged before it has arrived by then.
#pragma once

#include <algorithm>
#include <string>

#include "core/DebugLog.h"
#include "tests/GUI/support/pump.h"
#include "tests/support/fake_viewer.h"

namespace nktest {

inline bool LogMarkerArrives(const FakeViewer& viewer, const std::string& marker)
{
    DebugMessage(marker.c_str());
    return RunUntil(
        [&] {
            const auto texts = viewer.Texts();
            return std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.text == marker; });
        },
        20000);
}

}  // namespace nktest

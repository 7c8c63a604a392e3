// The typed-port rule (core/PortRule.h) for the windows' texts.
#pragma once

#include <wx/string.h>

#include "core/PortRule.h"

namespace nk {

// The port the text names, or 0 when the text is refused.
int PortNumberFromText(const wxString& text);

// The stored form of an accepted port; empty for a value outside 1..65535.
wxString PortNumberWxText(int port);

}  // namespace nk

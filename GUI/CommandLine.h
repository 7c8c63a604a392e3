// The program's command line: two switches, "-f" and "-F", each asking for
// factory mode. Nothing else is accepted, and a command line that is not
// accepted as a whole is ignored (normal mode).
#pragma once

#include <vector>

#include <wx/cmdline.h>
#include <wx/string.h>

namespace nk {

// Declares the two switches and "-" as the only switch character.
void DescribeCommandLine(wxCmdLineParser& parser);
// True when the parsed command line holds "-f" or "-F".
bool FactorySwitchFound(const wxCmdLineParser& parser);
// The mode the arguments (without the program name) ask for: true for
// factory mode.
bool FactoryModeFromArguments(const std::vector<wxString>& arguments);

}  // namespace nk

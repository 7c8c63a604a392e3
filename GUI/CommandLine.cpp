/*
 * Declares the two factory switches for a wxCmdLineParser and parses an argument list against
 * them. FactoryModeFromArguments builds its own argv from the given strings.
 */
#include "GUI/CommandLine.h"

#include <string>

namespace nk {

void DescribeCommandLine(wxCmdLineParser& parser)
{
    static const wxCmdLineEntryDesc kEntries[] = {
        {wxCMD_LINE_SWITCH, "f", nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_SWITCH, "F", nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(kEntries);
    parser.SetSwitchChars("-");
}

bool FactorySwitchFound(const wxCmdLineParser& parser) { return parser.Found("f") || parser.Found("F"); }

bool FactoryModeFromArguments(const std::vector<wxString>& arguments)
{
    // A program name goes first because the parser reads argv[0] as the program, not an argument.
    // The wstrings must outlive argv, which points into their buffers.
    std::vector<std::wstring> texts = {L"netkestra"};
    for (const wxString& argument : arguments)
        texts.push_back(argument.ToStdWstring());
    std::vector<wxChar*> argv;
    for (std::wstring& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    wxCmdLineParser parser;
    parser.SetCmdLine(static_cast<int>(texts.size()), argv.data());
    DescribeCommandLine(parser);
    // No usage text on an error: the error is ignored.
    return parser.Parse(false) == 0 && FactorySwitchFound(parser);
}

}  // namespace nk

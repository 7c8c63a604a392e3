// The program's version record: the window title (also the caption of every
// message box) and the copyright notice of the About box.
#pragma once

#include <wx/string.h>
#include <wx/versioninfo.h>

class AppVerInfo {
public:
    // Reads FactoryMode for the title's prefix.
    AppVerInfo();
    virtual ~AppVerInfo() = default;

    // "Net Kestra V4.3.3_170126"; in factory mode "Net Kestra  Factory
    // V4.3.3_170126".
    wxString GetTitle() const;
    wxString GetCopyright() const;

private:
    wxVersionInfo versionInfo_;
    wxString prefix_;
    wxString suffix_;
};

namespace nk {
// Gives the message boxes and the About box the title and copyright of a
// fresh AppVerInfo.
void InstallProgramInfo();
}  // namespace nk

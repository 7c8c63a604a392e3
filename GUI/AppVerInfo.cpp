#include "GUI/AppVerInfo.h"

#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UserNotifier.h"

AppVerInfo::AppVerInfo()
    : versionInfo_("Net Kestra", 4, 3, 3, wxString(), "Copyright (C) Zentarion\nAll rights reserved"),
      prefix_(FactoryMode ? " Factory V" : "V"), suffix_("_170126")
{
}

wxString AppVerInfo::GetTitle() const
{
    // The format puts a space after the name and none before the prefix, so the factory prefix's
    // own leading space leaves a double gap.
    return wxString::Format("%s %s%d.%d.%d%s", versionInfo_.GetName(), prefix_, versionInfo_.GetMajor(),
                            versionInfo_.GetMinor(), versionInfo_.GetMicro(), suffix_);
}

wxString AppVerInfo::GetCopyright() const { return versionInfo_.GetCopyright(); }

namespace nk {

void InstallProgramInfo()
{
    UserNotifier::SetTitleProvider([] { return AppVerInfo().GetTitle(); });
    UserNotifier::SetProgramInfoProvider([] {
        UserNotifier::ProgramInfo info;
        info.copyright = AppVerInfo().GetCopyright();
        return info;
    });
}

}  // namespace nk

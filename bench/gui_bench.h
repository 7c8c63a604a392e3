// The wxWidgets application of the benchmarks that open windows: started
// without an event loop of its own, with errors logged to stderr and the grid
// column table filled, and taken down again at the end.
#pragma once

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "GUI/components/GridColumnTable.h"

namespace nkbench {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// False, with a message naming `bench`, when the application cannot start.
inline bool StartGuiBench(int& argc, char** argv, const char* bench)
{
    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "%s: cannot start the wx application (is there a display?)\n", bench);
        return false;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr());
    BuildGridColumnTable();
    return true;
}

// After the benchmark's windows were destroyed.
inline void StopGuiBench()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    ClearGridColumnTable();
    wxTheApp->OnExit();
    wxEntryCleanup();
}

}  // namespace nkbench

// main() of every GUI test binary.
//  - a wx application without a main window, so tests build their own;
//  - a wx assert fails the running test instead of opening a dialog that would
//    hang a headless run;
//  - log messages go to stderr, never to a modal box;
//  - HOME and XDG_CONFIG_HOME point at a fresh folder removed at exit, so no
//    test reads or writes the real user's settings.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_all_tests.h"

namespace {

class GuiTestApp : public wxApp {
public:
    // No command-line parsing: gtest has already taken its own flags.
    bool OnInit() override { return true; }
};

void FailTestOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << (msg.empty() ? "" : " - ") << msg.utf8_str().data();
}

std::string MakePrivateHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nkgui-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    const std::string home = buf.data();
    std::filesystem::create_directories(home + "/config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    // Lets a test script check that the folder is gone after the run.
    if (const char* report = std::getenv("NK_GUI_TEMP_REPORT")) {
        std::ofstream out(report);
        out << home << '\n';
    }
    return home;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    const std::string home = MakePrivateHome();
    if (home.empty()) {
        std::fprintf(stderr, "cannot create a private HOME for the GUI tests\n");
        return 1;
    }

    wxApp::SetInstance(new GuiTestApp());
    int rc = 1;
    if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit()) {
        wxSetAssertHandler(FailTestOnAssert);
        delete wxLog::SetActiveTarget(new wxLogStderr());
        wxLog::SetTimestamp(wxString());

        rc = nktest::RunAllTestsWithSkipCode();

        for (wxWindow* w : wxTopLevelWindows)
            w->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxTheApp->OnExit();
        wxEntryCleanup();
    } else {
        std::fprintf(stderr, "cannot start the wx application (is there a display?)\n");
    }

    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}

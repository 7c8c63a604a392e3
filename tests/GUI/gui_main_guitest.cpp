// The GUI test main itself: asserts fail tests, logs go to stderr, GTK
// faults on stderr fail tests, windows show under the private X server, and
// settings land in a private folder.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/GUI/support/stderr_watch.h"

namespace {

TEST(GuiMain, WxAssertBecomesOneTestFailure) { EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("boom"), "boom"); }

TEST(GuiMain, LogErrorGoesToStderr)
{
    ::testing::internal::CaptureStderr();
    wxLogError("x");
    wxLog::FlushActive();
    std::fflush(stderr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: x"), std::string::npos) << err;
}

TEST(GuiMain, GtkCriticalsAndInvalidRectanglesOnStderrFailTheTest)
{
    // GLib's own writer, as GTK reports a failed check.
    using GLog = void (*)(const char* domain, int level, const char* format, ...);
    const auto gLog = reinterpret_cast<GLog>(dlsym(RTLD_DEFAULT, "g_log"));
    ASSERT_NE(gLog, nullptr);
    const int kCritical = 1 << 3;
    EXPECT_NONFATAL_FAILURE(
        {
            gLog("Gtk", kCritical, "%s", "gtk_widget_set_allocation: a check this test failed on purpose");
            nktest::ExpectNoStderrFaults();
        },
        "Gtk-CRITICAL **");
    // What pixman writes, split over two writes.
    EXPECT_NONFATAL_FAILURE(
        {
            std::fputs("*** BUG ***\nIn pixman_region32_init_rect: Invalid rect", stderr);
            std::fputs("angle passed (written by this test on purpose)\n", stderr);
            nktest::ExpectNoStderrFaults();
        },
        "In pixman_region32_init_rect: Invalid rectangle passed");
    // Other lines pass.
    std::fputs("an ordinary line on standard error\n", stderr);
    wxLogError("an error that is no GTK fault");
    wxLog::FlushActive();
}

TEST(GuiMain, FrameShowsAndClosesUnderPrivateConfig)
{
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(std::string(config), std::string(home) + "/config");
    EXPECT_TRUE(std::filesystem::is_directory(config));
    // The same folder however TMPDIR spells it ("/tmp/", a link to it).
    EXPECT_EQ(std::filesystem::canonical(std::filesystem::path(home).parent_path()),
              std::filesystem::canonical(std::filesystem::temp_directory_path()));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "GUI main test");
    frame->Show();
    wxYield();
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "GUI main test");

    bool closed = false;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        closed = true;
        e.Skip();
    });
    frame->Close(true);
    wxYield();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
}

}  // namespace

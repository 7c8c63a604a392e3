// Running one of the program's modal dialogs in a test: the dialog really
// shows (its own modal loop), a callback acts on it once it is on screen,
// and a picture of it can be left in the test output folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "GUI/components/AppConfig.h"
#include "GUI/components/UserNotifier.h"
#include "tests/GUI/components/settings_fixture.h"

namespace nktest {

// Runs the application's events until `done` or the guard time.
template <class Done>
bool RunUntil(Done done, int guardMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

// ShowModal's answer when the dialog was still open after the actions.
constexpr int kStillOpen = -2;

// Shows `dialog` modally; once it is on screen `actions` run inside its modal
// loop. A dialog the actions left open is ended with kStillOpen.
template <class Actions>
int RunModal(wxDialog& dialog, Actions actions)
{
    dialog.CallAfter([&dialog, actions] {
        RunUntil([&] { return dialog.IsShownOnScreen(); });
        RunFor(80);
        actions();
        RunFor(50);
        if (dialog.IsModal())
            dialog.EndModal(kStillOpen);
    });
    return dialog.ShowModal();
}

// Gives `field` the keyboard focus and waits until it has it.
inline bool FocusOn(wxWindow* field)
{
    field->SetFocus();
    const bool focused = RunUntil([field] { return wxWindow::FindFocus() == field; }, 2000);
    // GTK selects an entry's text on focus; let that settle before typing.
    RunFor(100);
    return focused;
}

// Types `keys` into the window with the focus, one by one.
inline void Type(const std::string& keys)
{
    wxUIActionSimulator sim;
    for (char c : keys) {
        const char one[2] = {c, '\0'};
        sim.Text(one);
        RunFor(30);
    }
}

inline void PressKey(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
    RunFor(60);
}

// Leaves a picture of `window` as test-output/dialogs/<name>.png.
inline void SavePicture(wxWindow* window, const std::string& name)
{
    window->Update();
    RunFor(100);
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC memory(bitmap);
        wxWindowDC dc(window);
        memory.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    }
    const std::filesystem::path folder = std::filesystem::path(NK_TEST_OUTPUT_DIR) / "dialogs";
    std::filesystem::create_directories(folder);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(bitmap.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG));
}

// The English texts in the tables, the message box caption, and a shown
// frame as the dialogs' parent.
class DialogTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        config_ = std::make_unique<AppConfig>();
        nk::UserNotifier::SetTitleProvider([] { return wxString("Net Kestra test title"); });
        frame_ = new wxFrame(nullptr, wxID_ANY, "dialog test", wxPoint(10, 10), wxSize(600, 400));
        frame_->Show();
        RunUntil([this] { return frame_->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        frame_->Destroy();
        RunUntil([] { return wxTopLevelWindows.IsEmpty(); });
        nk::UserNotifier::SetTitleProvider(nullptr);
        config_.reset();
        SettingsTest::TearDown();
    }

    std::unique_ptr<AppConfig> config_;
    wxFrame* frame_ = nullptr;
};

}  // namespace nktest

// Helpers of the dialog tests: running the event loop for a while, finding a
// dialog's controls, and saving a picture of a window as the X server shows
// it (PNG under the build tree's test-output/, for a person to look at).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/window.h>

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

// Every descendant of `window` of type T, in creation order, depth first.
template <class T>
void FindAll(wxWindow* window, std::vector<T*>& found)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* match = dynamic_cast<T*>(child))
            found.push_back(match);
        FindAll(child, found);
    }
}

template <class T>
std::vector<T*> FindAll(wxWindow* window)
{
    std::vector<T*> found;
    FindAll(window, found);
    return found;
}

// The window's screen area, read back from the X server, as
// test-output/<group>/<name>.png.
inline void SaveWindowPicture(wxWindow* window, const std::string& group, const std::string& name)
{
    window->Raise();
    window->Refresh();
    window->Update();
    RunFor(300);
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC memory(bitmap);
        wxWindowDC shown(window);
        memory.Blit(0, 0, size.x, size.y, &shown, 0, 0);
    }
    const std::filesystem::path folder = std::filesystem::path(NK_TEST_OUTPUT_DIR) / group;
    std::filesystem::create_directories(folder);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(bitmap.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG));
}

}  // namespace nktest

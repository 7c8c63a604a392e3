// Helpers of the GUI tests: running the event loop for a while, finding and
// clicking a window's controls, answering message boxes, showing one of the
// program's dialogs modally with actions inside its loop, real typing, and
// saving a picture of a window as the X server shows it (PNG under the build
// tree's test-output/, for a person to look at, its layout checked).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
// After the two above, which it needs.
#include <wx/generic/msgdlgg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "GUI/components/AppConfig.h"
#include "GUI/components/UserNotifier.h"
#include "tests/GUI/components/settings_fixture.h"
#include "tests/GUI/support/layout_check.h"
#include "tests/GUI/support/pump.h"
#include "tests/support/run_kind.h"

namespace nktest {

// The window title the fixtures give the message boxes.
constexpr const char* kTestTitle = "Net Kestra test title";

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

// A click on `control` as the toolkit reports it (a check box's event
// carries its value).
inline void Click(wxWindow* control, wxEventType type = wxEVT_BUTTON)
{
    ASSERT_NE(control, nullptr);
    wxCommandEvent click(type, control->GetId());
    click.SetEventObject(control);
    if (auto* box = dynamic_cast<wxCheckBox*>(control))
        click.SetInt(box->GetValue() ? 1 : 0);
    control->ProcessWindowEvent(click);
}

// A message box with this text and the test title, answered with OK.
class ExpectBox : public wxExpectModal<wxMessageDialog> {
public:
    explicit ExpectBox(const wxString& text) : wxExpectModal<wxMessageDialog>(wxOK), text_(text) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetMessage(), text_);
        EXPECT_EQ(box->GetTitle(), kTestTitle);
        EXPECT_TRUE(box->GetMessageDialogStyle() & wxOK);
        return wxExpectModal<wxMessageDialog>::OnInvoked(box);
    }

private:
    wxString text_;
};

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
    const bool focused = RunUntil([field] { return wxWindow::FindFocus() == field; }, 10000);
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

// The window's screen area, read back from the X server, as
// test-output/<group>/<name>.png. Children with an X window of their own
// (a frame's status line) are listed in `ownWindows` and copied in at their
// place.
inline void SavePicture(wxWindow* window, const std::string& group, const std::string& name,
                        const std::vector<wxWindow*>& ownWindows = {})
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
        for (wxWindow* own : ownWindows) {
            wxWindowDC part(own);
            const wxPoint at = own->GetPosition();
            memory.Blit(at.x, at.y, own->GetSize().x, own->GetSize().y, &part, 0, 0);
        }
    }
    const std::filesystem::path folder = nktest::TestOutputDir() / group;
    std::filesystem::create_directories(folder);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(bitmap.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG));
    // What a person would check in the picture.
    ExpectReadableLayout(window);
}

// `text` with its lines longer than `columns` characters broken at blanks,
// as GTK's message box breaks them (it shows at most 60 characters a line);
// a word longer than a line (a long path) is broken inside, as GTK does.
inline wxString WrappedAsGtkBox(const wxString& text, std::size_t columns = 60)
{
    wxString out;
    wxString word;
    std::size_t lineLength = 0;
    auto placeWord = [&] {
        if (word.empty())
            return;
        if (lineLength > 0 && lineLength + 1 + word.length() > columns) {
            out += "\n";
            lineLength = 0;
        } else if (lineLength > 0) {
            out += " ";
            ++lineLength;
        }
        for (; word.length() > columns; word.erase(0, columns))
            out += word.substr(0, columns) + "\n";
        out += word;
        lineLength += word.length();
        word.clear();
    };
    for (const wxUniChar c : text) {
        if (c == ' ') {
            placeWord();
        } else if (c == '\n') {
            placeWord();
            out += "\n";
            lineLength = 0;
        } else {
            word += c;
        }
    }
    placeWord();
    return out;
}

// A message box as UserNotifier shows it (the text, the window title as
// caption, OK), drawn by wx's own generic box since the toolkit's native one
// cannot be read back, its lines broken as GTK breaks them, as
// test-output/<group>/<name>.png.
inline void SaveBoxPicture(const wxString& text, const std::string& group, const std::string& name)
{
    wxGenericMessageDialog box(nullptr, WrappedAsGtkBox(text), nk::UserNotifier::Caption(), wxOK | wxCENTRE);
    RunModal(box, [&box, &group, &name] { SavePicture(&box, group, name); });
    EXPECT_TRUE(std::filesystem::exists(TestOutputDir() / group / (name + ".png")));
}

// The English texts in the tables, the message box caption, and a shown
// frame as the dialogs' parent.
class DialogTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        config_ = std::make_unique<AppConfig>();
        nk::UserNotifier::SetTitleProvider([] { return wxString(kTestTitle); });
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

// The log-in, configuration import and factory settings dialogs, shown
// modally under the test's X server, with real typing where a user types.
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/UiTextTables.h"
#include "tests/GUI/components/dialog_test_support.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/filedlg.h>

namespace {

using nktest::Click;
using nktest::FocusOn;
using nktest::PressKey;
using nktest::RunModal;
using nktest::Type;

using CommandDialogTest = nktest::DialogTest;

// ---------------------------------------------------------------------------
// Log-in

TEST_F(CommandDialogTest, EnterInTheUserFieldConfirmsWithAnEmptyPassword)
{
    // An explicit size is passed here, unlike the next tests; Enter is pressed while the user
    // field still has focus, so the dialog ends with OK before any password is typed.
    LoginDlg dialog(frame_, wxID_ANY, LoginDlgTexts[0], wxDefaultPosition, wxSize(180, 140));
    // RunModal returns the dialog's modal result after the lambda has driven it while it is shown.
    const int result = RunModal(dialog, [&] {
        ASSERT_TRUE(FocusOn(dialog.GetUserField()));
        Type("u");
        PressKey(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetUserName(), "u");
    EXPECT_EQ(dialog.GetPassword(), "");
}

TEST_F(CommandDialogTest, TextsAreTakenAsTypedOnEnterInThePasswordField)
{
    LoginDlg dialog(frame_, wxID_ANY, LoginDlgTexts[0]);
    // The password field must carry wxTE_PASSWORD so that typed characters are masked on screen.
    EXPECT_TRUE(dialog.GetPasswordField()->HasFlag(wxTE_PASSWORD));
    const int result = RunModal(dialog, [&] {
        ASSERT_TRUE(FocusOn(dialog.GetUserField()));
        // The leading and trailing spaces are expected back unchanged, so the dialog does not trim
        // the user name.
        Type(" admin ");
        ASSERT_TRUE(FocusOn(dialog.GetPasswordField()));
        Type("fixture-pw");
        PressKey(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetUserName(), " admin ");
    EXPECT_EQ(dialog.GetPassword(), "fixture-pw");
}

TEST_F(CommandDialogTest, CancelAfterTypingGivesEmptyTexts)
{
    LoginDlg dialog(frame_, wxID_ANY, LoginDlgTexts[0]);
    const int result = RunModal(dialog, [&] {
        ASSERT_TRUE(FocusOn(dialog.GetUserField()));
        Type("admin");
        ASSERT_TRUE(FocusOn(dialog.GetPasswordField()));
        Type("pw");
        // Cancel is pressed after both fields hold text; the expectations below show the getters
        // return empty strings after a cancel, not what was typed.
        Click(dialog.FindWindow(wxID_CANCEL), wxEVT_BUTTON);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(dialog.GetUserName(), "");
    EXPECT_EQ(dialog.GetPassword(), "");
}

// ---------------------------------------------------------------------------
// Factory settings

TEST_F(CommandDialogTest, FactoryDialogUntouchedGivesFormatTwo)
{
    FactoryDlg dialog(frame_, wxID_ANY, "Factory Settings", wxDefaultPosition, wxSize(380, 120));
    // OK is clicked with nothing changed, to read the dialog's defaults.
    const int result = RunModal(dialog, [&] { Click(dialog.FindWindow(wxID_OK), wxEVT_BUTTON); });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(dialog.IsModelNameChecked());
    EXPECT_TRUE(dialog.IsVideoFormatChecked());
    EXPECT_EQ(dialog.GetModelName(), "");
    // With neither NTSC nor PAL selected, the video format reads 2; the later steps show NTSC
    // gives 0 and PAL gives 1.
    EXPECT_EQ(dialog.GetVideoFormat(), 2);
    EXPECT_FALSE(dialog.GetNtscButton()->GetValue());
    EXPECT_FALSE(dialog.GetPalButton()->GetValue());
}

TEST_F(CommandDialogTest, FactoryBoxesDisableWhatTheyGovernAndKeepTheChoice)
{
    FactoryDlg dialog(frame_, wxID_ANY, "Factory Settings");
    dialog.SetModelName("ZN-IPC2230");
    RunModal(dialog, [&] {
        // SetValue on a wx control sends no event, so each box change below is followed by a
        // synthetic checkbox event that reaches the dialog's handler.
        dialog.GetPalButton()->SetValue(true);
        dialog.GetVideoFormatBox()->SetValue(false);
        Click(dialog.GetVideoFormatBox(), wxEVT_CHECKBOX);
        dialog.GetModelNameBox()->SetValue(false);
        Click(dialog.GetModelNameBox(), wxEVT_CHECKBOX);
    });
    // Unchecking a box disables the controls it governs, but their values stay as they were.
    EXPECT_FALSE(dialog.GetNtscButton()->IsEnabled());
    EXPECT_FALSE(dialog.GetPalButton()->IsEnabled());
    EXPECT_FALSE(dialog.GetModelField()->IsEnabled());
    // PAL was selected before its box was cleared, and that choice still reads 1 while disabled.
    EXPECT_EQ(dialog.GetVideoFormat(), 1);
    EXPECT_EQ(dialog.GetModelName(), "ZN-IPC2230");
    EXPECT_FALSE(dialog.IsVideoFormatChecked());

    // Checking the box again must re-enable the radio buttons; setting NTSC then gives 0.
    dialog.GetVideoFormatBox()->SetValue(true);
    Click(dialog.GetVideoFormatBox(), wxEVT_CHECKBOX);
    EXPECT_TRUE(dialog.GetNtscButton()->IsEnabled());
    dialog.GetNtscButton()->SetValue(true);
    EXPECT_EQ(dialog.GetVideoFormat(), 0);
}

// ---------------------------------------------------------------------------
// Configuration import

class AnsweringPicker : public nk::FilePicker {
public:
    // Records the message, wildcard and style it was asked with and returns `answer`; while
    // `answer` is empty the browse acts as cancelled and the path stays unchanged.
    wxString PickFile(wxWindow*, const wxString& message, const wxString& wildcard, long style, const wxString&,
                      const wxString&) override
    {
        asked = message;
        filter = wildcard;
        askedStyle = style;
        return answer;
    }
    wxString answer, asked, filter;
    long askedStyle = 0;
};

TEST_F(CommandDialogTest, LoadConfigConfirmedEmpty)
{
    LoadConfigDlg dialog(frame_);
    EXPECT_EQ(dialog.GetTitle(), "Load Config File");
    // The path field is looked up by its fixed id, which the width test below also relies on.
    EXPECT_NE(dialog.FindWindow(LoadConfigDlg::kPathFieldId), nullptr);
    const int result = RunModal(dialog, [&] { Click(dialog.FindWindow(wxID_OK), wxEVT_BUTTON); });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetPath(), "");
    EXPECT_FALSE(dialog.IsExcludeNetwork());
    EXPECT_FALSE(dialog.IsExcludeUser());
    EXPECT_FALSE(dialog.IsExcludeVideo());
}

TEST_F(CommandDialogTest, BrowseAsksThePickerAndFillsThePath)
{
    AnsweringPicker picker;
    // The picker is installed globally for the dialog to use; it is a local object, so it is reset
    // to null after the dialog is done.
    nk::FilePicker::SetCurrent(&picker);
    LoadConfigDlg dialog(frame_);
    const int result = RunModal(dialog, [&] {
        Click(dialog.GetBrowseButton(), wxEVT_BUTTON);  // cancelled: nothing changes
        picker.answer = "/tmp/configs/camera.cfg";
        Click(dialog.GetBrowseButton(), wxEVT_BUTTON);
        Click(dialog.FindWindow(wxID_OK), wxEVT_BUTTON);
    });
    nk::FilePicker::SetCurrent(nullptr);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetPath(), "/tmp/configs/camera.cfg");
    EXPECT_EQ(picker.asked, LoadCfgDlgTexts[4]);
    // The wildcard from the text table reaches the picker only after passing through
    // AdaptFilterForGtk.
    EXPECT_EQ(picker.filter, nk::AdaptFilterForGtk(LoadCfgDlgTexts[5]));
    // Both open and must-exist flags have to be set; the mask checks each one rather than equality
    // of the whole style.
    EXPECT_EQ(picker.askedStyle & (wxFD_OPEN | wxFD_FILE_MUST_EXIST), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    EXPECT_FALSE(picker.askedStyle & wxFD_CHANGE_DIR);
}

// The path field shows the whole path, picked, typed or set before the
// dialog shows, and goes back to its first width when the path goes; a path
// wider than the screen keeps the dialog on the screen and scrolls in the
// field.
TEST_F(CommandDialogTest, LoadConfigShowsTheWholePath)
{
    const std::string folder = "/home/site-engineer/Documents/cameras/site-a/";
    enum class Fill { Picked, Typed, SetBeforeShown };
    struct Case {
        const char* label;
        std::string path;
        Fill fill;
        bool fitsTheScreen;
    };
    // 400 extra characters make a path wider than any screen, to force the dialog to the screen's
    // width.
    const std::string tooWide = folder + std::string(400, 'n') + ".cfg";
    const Case cases[] = {
        {"short-path", "/tmp/camera.cfg", Fill::Picked, true},
        {"long-path", folder + "lobby-entrance-camera-2.cfg", Fill::Picked, true},
        {"typed-long-path", folder + "gate.cfg", Fill::Typed, true},
        {"long-path-set-before-shown", folder + "yard.cfg", Fill::SetBeforeShown, true},
        {"path-wider-than-the-screen", tooWide, Fill::Picked, false},
        {"path-wider-than-the-screen-set-before-shown", tooWide, Fill::SetBeforeShown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AnsweringPicker picker;
        picker.answer = wxString::FromUTF8(c.path);
        nk::FilePicker::SetCurrent(&picker);
        LoadConfigDlg dialog(frame_);
        // The cast checks the id names a text control; a null result fails the case here instead
        // of crashing below.
        auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(LoadConfigDlg::kPathFieldId));
        ASSERT_NE(field, nullptr);
        // The width before any path is set; clearing the path later must bring the field back to
        // exactly this.
        const int firstWidth = field->GetSize().x;
        // This case fills the field before RunModal, so the width is worked out before the dialog
        // first appears.
        if (c.fill == Fill::SetBeforeShown)
            field->SetValue(wxString::FromUTF8(c.path));
        RunModal(dialog, [&] {
            if (c.fill == Fill::Typed) {
                ASSERT_TRUE(FocusOn(field));
                Type(c.path);
            } else if (c.fill == Fill::Picked) {
                Click(dialog.GetBrowseButton(), wxEVT_BUTTON);
            }
            const wxRect screen = wxDisplay(0u).GetClientArea();
            // The path is in, and the toolkit placed the field at the width
            // the dialog asked for it and the dialog on the screen.
            nktest::RunUntil([&] {
                return dialog.GetPath() == wxString::FromUTF8(c.path) && field->GetSize().x == field->GetMinSize().x &&
                       screen.Contains(dialog.GetScreenRect());
            });
            EXPECT_EQ(dialog.GetPath(), wxString::FromUTF8(c.path));
            EXPECT_TRUE(screen.Contains(dialog.GetScreenRect()))
                << dialog.GetScreenRect().x << " " << dialog.GetScreenRect().width;
            // Only a path wider than the screen makes the dialog as wide as
            // the screen, where the field scrolls.
            EXPECT_EQ(dialog.GetSize().x == screen.width, !c.fitsTheScreen) << dialog.GetSize().x;
            nktest::SavePicture(&dialog, "dialogs", std::string("load-config-") + c.label);
            field->SetValue("");
            // Clearing the path must shrink the field again, waited for because the resize is
            // asynchronous.
            nktest::RunUntil([&] { return field->GetSize().x == firstWidth; });
            EXPECT_EQ(field->GetSize().x, firstWidth);
        });
        nk::FilePicker::SetCurrent(nullptr);
    }
}

TEST_F(CommandDialogTest, BrowseButtonTakesTheTranslatedLabel)
{
    {
        LoadConfigDlg dialog(frame_);
        EXPECT_EQ(dialog.GetBrowseButton()->GetLabel(), "Browse");
    }
    const wxString english = ButtonTexts[2];
    // The label is read when the dialog is built, so the entry is swapped just for the constructor
    // and restored at once; the label stays translated afterwards.
    ButtonTexts[2] = wxString::FromUTF8("Durchsuchen…");
    LoadConfigDlg dialog(frame_);
    ButtonTexts[2] = english;
    EXPECT_EQ(dialog.GetBrowseButton()->GetLabel(), wxString::FromUTF8("Durchsuchen…"));
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(CommandDialogTest, Pictures)
{
    LoginDlg login(frame_, wxID_ANY, LoginDlgTexts[0], wxDefaultPosition, wxSize(180, 140));
    RunModal(login, [&] {
        // ChangeValue fills the fields without sending text events, just to have something to show
        // in the saved picture.
        login.GetUserField()->ChangeValue("admin");
        login.GetPasswordField()->ChangeValue("fixture-pw");
        nktest::SavePicture(&login, "dialogs", "login");
    });
    FactoryDlg factory(frame_, wxID_ANY, "Factory Settings", wxDefaultPosition, wxSize(380, 120));
    // The model name is set before showing so the picture shows it in the field.
    factory.SetModelName("ZN-IPC2230");
    RunModal(factory, [&] { nktest::SavePicture(&factory, "dialogs", "factory-settings"); });
    LoadConfigDlg load(frame_);
    RunModal(load, [&] { nktest::SavePicture(&load, "dialogs", "load-config"); });
}

}  // namespace

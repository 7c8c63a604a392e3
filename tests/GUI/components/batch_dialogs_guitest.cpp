// The batch name, start address and port dialogs, shown modally under the
// test's X server: name rules and numbering, real typing into the octet and
// name fields, the address series, and the port field.
#include "GUI/components/BatchDialogs.h"
#include "GUI/components/UiTextTables.h"
#include "tests/GUI/components/dialog_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

namespace {

using nktest::Click;
using nktest::ExpectBox;
using nktest::FocusOn;
using nktest::kStillOpen;
using nktest::PressKey;
using nktest::RunFor;
using nktest::RunModal;
using nktest::Type;

wxTextCtrl* NameField(wxDialog& dialog) { return dynamic_cast<wxTextCtrl*>(dialog.FindWindowByName("text")); }

using BatchDialogTest = nktest::DialogTest;

// ---------------------------------------------------------------------------
// Machine names

TEST_F(BatchDialogTest, NamesAreNumberedWithTheWidthOfTheDeviceCount)
{
    // Each case pairs a device count with the expected first and last names: 9 devices need one
    // digit, 12 need two and 150 need three, so the index is zero-padded to the width of the
    // count.
    struct Case {
        int devices;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{9, "Cam 1", "Cam 9"}, Case{12, "Cam 01", "Cam 12"}, Case{150, "Cam 001", "Cam 150"}}) {
        // The first argument is the naming mode, the same one NameRulesByMode varies; mode 1
        // accepts the plain name "Cam".
        BatchNameDlg dialog(1, c.devices, frame_, wxID_ANY, SetNameDlgTexts[0]);
        EXPECT_EQ(RunModal(dialog,
                           [&] {
                               NameField(dialog)->SetValue("Cam");
                               Click(dialog.FindWindow(wxID_OK));
                           }),
                  wxID_OK);
        EXPECT_EQ(dialog.GetName(), c.first) << c.devices;
        // The name starts at index 1, so devices minus one increments reach the last name; for 12
        // devices, eleven calls turn "Cam 01" into "Cam 12".
        for (int i = 1; i < c.devices; ++i)
            dialog.IncrementIndex();
        EXPECT_EQ(dialog.GetName(), c.last) << c.devices;
    }
}

TEST_F(BatchDialogTest, NameRulesByMode)
{
    struct Case {
        int mode;
        const char* name;  // UTF-8
        bool valid;
    };
    // Mode 1 refuses '/' and '|' but keeps accents and quotes. Mode 2 refuses accents and ':' but
    // allows '-'. Mode 3 allows ':' but refuses apostrophes, accents and '='. Mode 4 refuses ':'
    // and apostrophes but allows '_'. Modes 0 and 7 take every non-empty case listed here, and the
    // empty name fails in every mode tested.
    const std::vector<Case> cases = {
        {1, "Caméra", true},  {1, "Gate/1", false}, {1, "Gate|1", false}, {1, "Gate 'A'", true}, {2, "Caméra", false},
        {2, "Gate:1", false}, {2, "Gate-1", true},  {3, "Gate:1", true},  {3, "Gate's", false},  {3, "Caméra", false},
        {3, "a=b", false},    {4, "Gate:1", false}, {4, "Gate's", false}, {4, "Gate_1", true},   {0, "a:b\"'<>", true},
        {7, "Caméra:", true}, {0, "", false},       {1, "", false},       {2, "", false},        {3, "", false},
        {4, "", false},
    };
    for (const Case& c : cases) {
        BatchNameDlg dialog(c.mode, 3, frame_, wxID_ANY, SetNameDlgTexts[0]);
        // The literals are UTF-8 bytes, so FromUTF8 is needed for "Caméra" to reach the field as
        // the accented word rather than mangled characters.
        NameField(dialog)->SetValue(wxString::FromUTF8(c.name));
        EXPECT_EQ(dialog.IsNameValid(), c.valid) << c.mode << " '" << c.name << "'";
    }
}

TEST_F(BatchDialogTest, EnterWithAnInvalidNameShowsOneBoxAndKeepsTheDialog)
{
    // Mode 2 is used because it refuses "Gate:" while accepting "Gate".
    BatchNameDlg dialog(2, 3, frame_, wxID_ANY, SetNameDlgTexts[0]);
    wxString afterBox;
    const int result = RunModal(dialog, [&] {
        ASSERT_TRUE(FocusOn(NameField(dialog)));
        // Empty: the series would be " 1", " 2", ...
        wxTEST_DIALOG(PressKey(WXK_RETURN), ExpectBox("Invalid machine name"));
        Type("Gate:");
        // Each refused Enter must raise exactly one box; wxTEST_DIALOG fails if the expected box
        // does not appear.
        wxTEST_DIALOG(PressKey(WXK_RETURN), ExpectBox("Invalid machine name"));
        // Captured after the box closes, so the check below shows that a refusal leaves the typed
        // text in place.
        afterBox = NameField(dialog)->GetValue();
        NameField(dialog)->SetValue(wxString());
        Type("Gate");
        PressKey(WXK_RETURN);
    });
    EXPECT_EQ(afterBox, "Gate:");
    EXPECT_EQ(result, wxID_OK);
    // With 3 devices the index takes one digit, so the confirmed name "Gate" becomes "Gate 1".
    EXPECT_EQ(dialog.GetName(), "Gate 1");
}

TEST_F(BatchDialogTest, NameFieldTakesAtMost74Characters)
{
    BatchNameDlg dialog(0, 3, frame_, wxID_ANY, SetNameDlgTexts[0]);
    RunModal(dialog, [&] {
        ASSERT_TRUE(FocusOn(NameField(dialog)));
        // 73 characters leave room for exactly one more, so of the typed "yz" only 'y' should
        // land, for a total of 74.
        NameField(dialog)->SetValue(wxString('x', 73));
        NameField(dialog)->SetInsertionPointEnd();
        Type("yz");
    });
    EXPECT_EQ(NameField(dialog)->GetValue(), wxString('x', 73) + "y");
}

// ---------------------------------------------------------------------------
// Start address

class OctetTest : public BatchDialogTest {
protected:
    void SetUp() override
    {
        BatchDialogTest::SetUp();
        // A fresh start-address dialog is built for every test, so focus and field contents never
        // carry over between tests.
        dialog_ = std::make_unique<BatchIPDlg>(frame_, wxID_ANY, SetIpDlgTexts[0]);
    }
    void TearDown() override
    {
        // The dialog is released before the base fixture's cleanup runs, while its parent frame
        // still exists.
        dialog_.reset();
        BatchDialogTest::TearDown();
    }
    wxTextCtrl* Field(int i) const { return dialog_->GetOctetField(i); }
    std::vector<wxString> Texts() const
    {
        return {Field(0)->GetValue(), Field(1)->GetValue(), Field(2)->GetValue(), Field(3)->GetValue()};
    }
    // Field i emptied and focused.
    void Empty(int i)
    {
        // ChangeValue sets the text without sending a text-change event, so the emptying itself
        // does not trigger the field's own handling; only the keys typed afterwards do.
        Field(i)->ChangeValue(wxString());
        ASSERT_TRUE(FocusOn(Field(i)));
    }
    // Confirms the address a.b.c.d through the fields and OK.
    void Confirm(const std::vector<const char*>& octets)
    {
        // ASSERT inside a helper only leaves the helper, so a test that calls Confirm goes on to
        // its own checks even after a failure here.
        ASSERT_EQ(RunModal(*dialog_,
                           [&] {
                               for (int i = 0; i < 4; ++i)
                                   Field(i)->ChangeValue(octets[i]);
                               Click(dialog_->FindWindow(wxID_OK));
                           }),
                  wxID_OK);
    }
    std::unique_ptr<BatchIPDlg> dialog_;
};

// Typing "192" fills field 0 and moves focus to field 1. In field 1, "300" exceeds 255, so the
// field shows "255" and focus still moves on, to field 2.
TEST_F(OctetTest, ThreeDigitsFillAFieldAndMoveTheFocusOn)
{
    wxWindow* focusAfter192 = nullptr;
    wxWindow* focusAfter300 = nullptr;
    RunModal(*dialog_, [&] {
        Empty(0);
        Type("192");
        focusAfter192 = wxWindow::FindFocus();
        Field(1)->ChangeValue(wxString());
        Type("300");
        focusAfter300 = wxWindow::FindFocus();
    });
    EXPECT_EQ(Field(0)->GetValue(), "192");
    EXPECT_EQ(focusAfter192, Field(1));
    EXPECT_EQ(Field(1)->GetValue(), "255");
    EXPECT_EQ(focusAfter300, Field(2));
}

// Field 2 holds "192" and a fourth digit would make 1927, so the field becomes "255". Field 3
// holds "025", and the extra '5' is simply dropped.
TEST_F(OctetTest, AFourthDigitInAFullFieldMakesIt255)
{
    RunModal(*dialog_, [&] {
        Field(2)->ChangeValue("192");
        ASSERT_TRUE(FocusOn(Field(2)));
        Field(2)->SetInsertionPointEnd();
        Type("7");
        // Three characters that stay within 255: a fourth digit is refused.
        Field(3)->ChangeValue("025");
        ASSERT_TRUE(FocusOn(Field(3)));
        Field(3)->SetInsertionPointEnd();
        Type("5");
    });
    EXPECT_EQ(Field(2)->GetValue(), "255");
    EXPECT_EQ(Field(3)->GetValue(), "025");
}

// Each field gets one number then a dot. The dot moves focus from fields 0, 1 and 2, but in field
// 3 focus stays put, and no dot is stored in any field.
TEST_F(OctetTest, DotMovesOnInTheFirstThreeFieldsOnly)
{
    std::vector<wxWindow*> focus;
    RunModal(*dialog_, [&] {
        Empty(0);
        Type("10.");
        focus.push_back(wxWindow::FindFocus());
        Field(1)->ChangeValue(wxString());
        Type("0.");
        focus.push_back(wxWindow::FindFocus());
        Field(2)->ChangeValue(wxString());
        Type("5.");
        focus.push_back(wxWindow::FindFocus());
        Field(3)->ChangeValue(wxString());
        Type("7.");
        focus.push_back(wxWindow::FindFocus());
    });
    EXPECT_EQ(focus, (std::vector<wxWindow*>{Field(1), Field(2), Field(3), Field(3)}));
    EXPECT_EQ(Texts(), (std::vector<wxString>{"10", "0", "5", "7"}));
}

// Of "1a -+ 2" only the digits survive, giving "12". Up and left do not move the caret away from
// the end, so the '9' makes "129". Backspace at the end of "12" in field 0 leaves "1".
TEST_F(OctetTest, OtherKeysAreSwallowedAndEditingKeysWork)
{
    RunModal(*dialog_, [&] {
        Empty(3);
        Type("1a -+ 2");
        PressKey(WXK_UP);
        PressKey(WXK_LEFT);
        Type("9");  // "192" from the caret's place, so the digit goes at the end
        Field(0)->ChangeValue("12");
        ASSERT_TRUE(FocusOn(Field(0)));
        Field(0)->SetInsertionPointEnd();
        PressKey(WXK_BACK);
    });
    EXPECT_EQ(Field(3)->GetValue(), "129");
    EXPECT_EQ(Field(0)->GetValue(), "1");
}

TEST_F(OctetTest, EnterConfirmsOnlyWhenAllFourFieldsAreNumbers)
{
    bool openWithEmptyField = false;
    const int result = RunModal(*dialog_, [&] {
        Field(0)->ChangeValue("172");
        Field(1)->ChangeValue("16");
        Field(2)->ChangeValue(wxString());
        Field(3)->ChangeValue("20");
        ASSERT_TRUE(FocusOn(Field(3)));
        PressKey(WXK_RETURN);
        openWithEmptyField = dialog_->IsModal();
        Field(2)->ChangeValue("0");
        PressKey(WXK_RETURN);
    });
    EXPECT_TRUE(openWithEmptyField);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog_->GetIPAddress(), "172.16.0.20");
}

TEST_F(OctetTest, TheSeriesStopsAtTheLastAddressOfTheNetwork)
{
    Confirm({"10", "0", "0", "254"});
    EXPECT_EQ(dialog_->GetIPAddress(), "10.0.0.254");
    EXPECT_TRUE(dialog_->IncrementAddress());
    EXPECT_EQ(dialog_->GetIPAddress(), "10.0.0.255");
    EXPECT_FALSE(dialog_->IncrementAddress());
    EXPECT_EQ(dialog_->GetIPAddress(), "10.0.0.255");
}

// ---------------------------------------------------------------------------
// Port

TEST_F(BatchDialogTest, SetPortTakesOnlyPortNumbers)
{
    // After 8080 is set, each out-of-range value (0, -1, 65536, 70000) must leave the text at
    // "8080"; 65535 shows that the top of the range is accepted.
    BatchPortDlg dialog(true, frame_, wxID_ANY, SetPortDlgTexts[0]);
    dialog.SetPort(8080);
    for (int ignored : {0, -1, 65536, 70000})
        dialog.SetPort(ignored);
    EXPECT_EQ(dialog.GetPortText(), "8080");
    dialog.SetPort(65535);
    EXPECT_EQ(dialog.GetPortText(), "65535");
}

TEST_F(BatchDialogTest, PortValidityFollowsThePortRule)
{
    BatchPortDlg dialog(true, frame_, wxID_ANY, SetPortDlgTexts[0]);
    // The port dialog's field also carries the name "text", so the same lookup finds it.
    auto* field = NameField(dialog);
    struct Case {
        const char* text;
        bool valid;
    };
    // A valid port is digits only, between 1 and 65535; leading zeros are allowed ("080"), but a
    // space, a sign or a trailing letter makes it invalid, and so does an empty field.
    for (const Case& c :
         {Case{"80", true}, Case{"080", true}, Case{"65535", true}, Case{"1", true}, Case{"0", false},
          Case{"65536", false}, Case{" 80", false}, Case{"+80", false}, Case{"80a", false}, Case{"", false}}) {
        field->SetValue(c.text);
        EXPECT_EQ(dialog.IsPortValid(), c.valid) << "'" << c.text << "'";
    }
}

// Enter after typing "abc" must leave the dialog modal; after the field is cleared and "8081"
// typed, Enter closes with OK.
TEST_F(BatchDialogTest, EnterInThePortFieldConfirmsOnlyANumber)
{
    BatchPortDlg dialog(false, frame_, wxID_ANY, SetPortDlgTexts[0]);
    auto* field = NameField(dialog);
    bool openWithLetters = false;
    const int result = RunModal(dialog, [&] {
        ASSERT_TRUE(FocusOn(field));
        Type("abc");
        PressKey(WXK_RETURN);
        openWithLetters = dialog.IsModal();
        field->SetValue(wxString());
        Type("8081");
        PressKey(WXK_RETURN);
    });
    EXPECT_TRUE(openWithLetters);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetPortText(), "8081");
}

TEST_F(BatchDialogTest, IncreaseBoxFollowsTheFlag)
{
    // The increase check box, named "check", is enabled only when the constructor flag is true,
    // and it starts unchecked either way.
    for (bool allow : {true, false}) {
        BatchPortDlg dialog(allow, frame_, wxID_ANY, SetPortDlgTexts[0]);
        auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindowByName("check"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->IsEnabled(), allow);
        EXPECT_EQ(box->GetLabel(), "Increase port number");
        EXPECT_FALSE(dialog.IsIncrease());
    }
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(BatchDialogTest, Pictures)
{
    // Each dialog is filled with sample values and saved as a picture while it runs modally, so
    // the images show the dialogs as they look on screen.
    BatchNameDlg name(2, 12, frame_, wxID_ANY, SetNameDlgTexts[0]);
    RunModal(name, [&] {
        NameField(name)->SetValue("Lobby");
        nktest::SavePicture(&name, "dialogs", "batch-name");
    });
    BatchIPDlg ip(frame_, wxID_ANY, SetIpDlgTexts[0]);
    RunModal(ip, [&] {
        const char* octets[] = {"192", "168", "255", "254"};
        for (int i = 0; i < 4; ++i)
            ip.GetOctetField(i)->ChangeValue(octets[i]);
        nktest::SavePicture(&ip, "dialogs", "batch-ip");
    });
    BatchPortDlg port(true, frame_, wxID_ANY, SetPortDlgTexts[0]);
    port.SetPort(8080);
    RunModal(port, [&] { nktest::SavePicture(&port, "dialogs", "batch-port"); });
}

}  // namespace

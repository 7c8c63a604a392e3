// The options dialog (time-out fields typed into, OK with bad fields, values
// in and out, factory mode, the interface number, the language list), the
// language import through the file picker, and the About box.
#include "GUI/components/AboutDlg.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/OptionDlg.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/components/settings_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

using nk::kLanguageFileMaxBytes;

namespace {

using nktest::Click;
using nktest::FindAll;
using nktest::FocusOn;
using nktest::PressKey;
using nktest::RunFor;
using nktest::RunModal;
using nktest::RunUntil;
using nktest::Utf8;

// A language document with only a display name, which is enough to be listed and imported.
std::string LanguageFile(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>\n\t<name>" + name + "</name>\n</language>\n";
}

// Answers every file choice with the next queued path ("" = cancelled) and
// remembers what was asked.
class AnsweringPicker : public nk::FilePicker {
public:
    // Installs itself through SetCurrent for its whole lifetime and resets it to null when
    // destroyed, so no later test can reach a destroyed picker.
    AnsweringPicker() { SetCurrent(this); }
    ~AnsweringPicker() override { SetCurrent(nullptr); }

    // Counts each request and records its message, filter and style so tests can check how the
    // dialog asked, then returns whatever answer is queued.
    wxString PickFile(wxWindow*, const wxString& message, const wxString& wildcard, long style, const wxString&,
                      const wxString&) override
    {
        ++asked;
        lastMessage = message;
        lastWildcard = wildcard;
        lastStyle = style;
        return answer;
    }
    wxString PickFolder(wxWindow*, const wxString&, const wxString&) override
    {
        // The options dialog should only ask for files, so a folder request fails the test.
        ADD_FAILURE() << "a folder was asked for";
        return wxString();
    }

    wxString answer;
    int asked = 0;
    wxString lastMessage;
    wxString lastWildcard;
    long lastStyle = 0;
};

// Counts the error messages logged while it is in place.
class ErrorCounter : public wxLog {
public:
    // Becomes the active log target and keeps the previous one, which the destructor restores, so
    // the test's normal logger returns when the counter goes out of scope.
    ErrorCounter() : previous_(wxLog::SetActiveTarget(this)) {}
    ~ErrorCounter() override { wxLog::SetActiveTarget(previous_); }
    int errors = 0;

protected:
    // Only wxLOG_Error records are counted; every record, of any level, goes no further than this
    // target.
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error)
            ++errors;
    }

private:
    wxLog* previous_;
};

// Fixture owning the settings and the dialog, so TearDown decides the order in which they are
// destroyed.
class OptionDlgTest : public nktest::SettingsTest {
protected:
    // Tears down in the reverse order of Build: the dialog first, then a short event run so its
    // pending events are handled, then the config, then the settings folder.
    void TearDown() override
    {
        dialog_.reset();
        RunFor(50);
        config_.reset();
        nktest::SettingsTest::TearDown();
    }

    // The settings (defaults and English written to the settings folder) and
    // the dialog, shown without a modal loop.
    OptionDlg* Build(bool factory = false)
    {
        // FactoryMode is set before the dialog is constructed, because the language controls'
        // state is already checked right after construction without showing the dialog.
        FactoryMode = factory;
        // config_ is created before the dialog that is given it, and TearDown resets it after the
        // dialog.
        config_ = std::make_unique<AppConfig>();
        dialog_ = std::make_unique<OptionDlg>(nullptr, *config_);
        return dialog_.get();
    }
    void Show()
    {
        dialog_->Show();
        // Waits until the window is really on screen, then runs events a little longer so layout
        // and focus settle before keys are simulated.
        ASSERT_TRUE(RunUntil([this] { return dialog_->IsShownOnScreen(); }));
        RunFor(100);
    }

    // The three text fields in dialog order: discovery, command, interface.
    wxTextCtrl* Field(int index) const { return FindAll<wxTextCtrl>(dialog_.get()).at(index); }
    wxTextCtrl* DiscoverField() const { return Field(0); }
    wxTextCtrl* CommandField() const { return Field(1); }
    wxTextCtrl* InterfaceField() const { return Field(2); }
    wxChoice* Choice() const { return FindAll<wxChoice>(dialog_.get()).at(0); }
    wxCheckBox* Check() const { return FindAll<wxCheckBox>(dialog_.get()).at(0); }
    // Looks a button up by its current label, which is a ButtonTexts entry, so it depends on the
    // English texts that the config fills. On no match it records a failure and returns null.
    wxButton* Button(const wxString& label) const
    {
        for (wxButton* button : FindAll<wxButton>(dialog_.get())) {
            if (button->GetLabel() == label)
                return button;
        }
        ADD_FAILURE() << "no button " << Utf8(label);
        return nullptr;
    }
    // The display names in the language choice, in list order.
    wxArrayString Languages() const { return Choice()->GetStrings(); }

    // ButtonTexts[7] is the import button's label; factory mode disables this button.
    void ClickImport() { Click(Button(ButtonTexts[7])); }

    std::unique_ptr<AppConfig> config_;
    std::unique_ptr<OptionDlg> dialog_;
};

// ---------------------------------------------------------------------------
// Keys typed into the time-out fields, as the user types them.

struct KeyCase {
    const char* name;
    bool command;  // the command field (1..60), else the discovery field (1..10)
    const char* before;
    char key;
    const char* after;
};

class TimeoutTyping : public OptionDlgTest, public ::testing::WithParamInterface<KeyCase> {};

// Types a real keystroke into one time-out field. The other field is emptied first, so a key that
// lands in the wrong control is caught. The mouse is moved over the field, then focus is set and
// the caret placed at the end, so the key appends to the text already there.
TEST_P(TimeoutTyping, OnlyDigitsThatKeepTheRange)
{
    const KeyCase& c = GetParam();
    Build();
    Show();
    wxTextCtrl* field = c.command ? CommandField() : DiscoverField();
    wxTextCtrl* other = c.command ? DiscoverField() : CommandField();
    field->ChangeValue(c.before);
    other->ChangeValue(wxString());
    wxUIActionSimulator().MouseMove(field->GetScreenRect().GetPosition() + wxPoint(5, 5));
    ASSERT_TRUE(FocusOn(field));
    field->SetInsertionPointEnd();
    PressKey(c.key);
    // A key that lands shows at once; one that does not is given time.
    if (std::string(c.after) != c.before) {
        EXPECT_TRUE(RunUntil([&] { return field->GetValue() == c.after; })) << Utf8(field->GetValue());
    }
    RunFor(300);
    EXPECT_EQ(Utf8(field->GetValue()), c.after);
    // The keystroke reached the focused field only.
    EXPECT_EQ(Utf8(other->GetValue()), "");
}

// The discovery field takes 1..10 and the command field 1..60. '1' after '1' would make 11 and is
// refused, while '0' after '1' makes 10. A leading '0' is below 1, and letters and minus are
// refused. '0' after '6' makes 60, but '1' would make 61 and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Keys, TimeoutTyping,
    ::testing::Values(KeyCase{"FirstDigit", false, "", '1', "1"}, KeyCase{"ElevenIsTooLong", false, "1", '1', "1"},
                      KeyCase{"TenFits", false, "1", '0', "10"}, KeyCase{"ZeroIsBelowTheRange", false, "", '0', ""},
                      KeyCase{"NoLetters", false, "", 'a', ""}, KeyCase{"NoMinus", false, "", '-', ""},
                      KeyCase{"SixtyFits", true, "6", '0', "60"}, KeyCase{"SixtyOneIsTooLong", true, "6", '1', "6"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The modal loop: values in, OK and Cancel, values out.

TEST_F(OptionDlgTest, ValuesComeBackAfterOk)
{
    // Setters fill the fields when the modal loop starts, and the edits made inside the loop come
    // back through the getters after OK. The interface value -7 is returned as typed. The only
    // listed language is English, because Build writes the English file.
    OptionDlg* dlg = Build();
    dlg->SetDiscoverTimeout(6);
    dlg->SetCommandTimeout(30);
    dlg->SetIPv6Enable(true);
    dlg->SetIPv6Interface(3);
    ASSERT_EQ(RunModal(*dlg,
                       [this] {
                           EXPECT_EQ(Utf8(DiscoverField()->GetValue()), "6");
                           EXPECT_EQ(Utf8(CommandField()->GetValue()), "30");
                           EXPECT_TRUE(Check()->GetValue());
                           EXPECT_EQ(Utf8(InterfaceField()->GetValue()), "3");
                           DiscoverField()->ChangeValue("9");
                           CommandField()->ChangeValue("45");
                           Check()->SetValue(false);
                           InterfaceField()->ChangeValue("-7");
                           Click(Button(ButtonTexts[0]));
                       }),
              wxID_OK);
    EXPECT_EQ(dlg->GetDiscoverTimeout(), 9);
    EXPECT_EQ(dlg->GetCommandTimeout(), 45);
    EXPECT_FALSE(dlg->GetIPv6Enable());
    EXPECT_EQ(dlg->GetIPv6Interface(), -7);
    EXPECT_EQ(Utf8(dlg->GetLanguage()), "English");
}

// Cancel discards the edited discovery field, so the getters return the values set before the
// loop.
TEST_F(OptionDlgTest, CancelKeepsTheValuesAsSet)
{
    OptionDlg* dlg = Build();
    dlg->SetDiscoverTimeout(6);
    dlg->SetCommandTimeout(30);
    ASSERT_EQ(RunModal(*dlg,
                       [this] {
                           DiscoverField()->ChangeValue("2");
                           Click(Button(ButtonTexts[1]));
                       }),
              wxID_CANCEL);
    EXPECT_EQ(dlg->GetDiscoverTimeout(), 6);
    EXPECT_EQ(dlg->GetCommandTimeout(), 30);
}

// An empty field, or a missing setting (-1, shown as 65535), keeps the
// dialog open on OK, without a message; a valid value then closes it.
TEST_F(OptionDlgTest, OkWithAnEmptyOrOutOfRangeFieldKeepsTheDialogOpen)
{
    OptionDlg* dlg = Build();
    dlg->SetDiscoverTimeout(6);
    dlg->SetCommandTimeout(-1);
    int stillOpen = 0;
    ASSERT_EQ(RunModal(*dlg,
                       [&, dlg] {
                           EXPECT_EQ(Utf8(CommandField()->GetValue()), "65535");
                           Click(Button(ButtonTexts[0]));
                           // IsModal still being true right after the click shows that OK was
                           // refused; stillOpen counts both refusals, the 65535 command value and
                           // the empty discovery field.
                           stillOpen += dlg->IsModal();
                           CommandField()->ChangeValue("20");
                           DiscoverField()->ChangeValue("");
                           Click(Button(ButtonTexts[0]));
                           stillOpen += dlg->IsModal();
                           DiscoverField()->ChangeValue("4");
                           Click(Button(ButtonTexts[0]));
                       }),
              wxID_OK);
    EXPECT_EQ(stillOpen, 2);
    EXPECT_EQ(dlg->GetDiscoverTimeout(), 4);
    EXPECT_EQ(dlg->GetCommandTimeout(), 20);
}

// GetIPv6Interface reads the field directly, without OK. A leading plus is accepted. Trailing
// letters, an empty field and a number too large for an int all give -1, the same as a typed -1.
TEST_F(OptionDlgTest, InterfaceNumber)
{
    OptionDlg* dlg = Build();
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"5", 5}, {"+2", 2}, {"-1", -1}, {"abc", -1}, {"", -1}, {"3x", -1}, {"99999999999", -1}};
    for (const auto& c : cases) {
        InterfaceField()->ChangeValue(c.text);
        EXPECT_EQ(dlg->GetIPv6Interface(), c.expected) << c.text;
    }
}

// Factory mode disables only the language choice and the import button; the time-outs, the check
// box and the interface field stay editable.
TEST_F(OptionDlgTest, FactoryModeLocksTheLanguageOnly)
{
    Build(true);
    EXPECT_FALSE(Choice()->IsEnabled());
    EXPECT_FALSE(Button(ButtonTexts[7])->IsEnabled());
    EXPECT_TRUE(DiscoverField()->IsEnabled());
    EXPECT_TRUE(CommandField()->IsEnabled());
    EXPECT_TRUE(Check()->IsEnabled());
    EXPECT_TRUE(InterfaceField()->IsEnabled());
}

TEST_F(OptionDlgTest, NoLanguageSelectedWhenTheStoredOneIsNotListed)
{
    config_ = std::make_unique<AppConfig>();
    // default-lang.xml is removed after the config is made, so the stored language is no longer
    // among the listed files.
    std::remove(PathOf("default-lang.xml").c_str());
    Write("de-lang.xml", LanguageFile("Deutsch"));
    dialog_ = std::make_unique<OptionDlg>(nullptr, *config_);
    // Only Deutsch is listed, nothing is selected, and GetLanguage then returns no name.
    EXPECT_EQ(Languages(), wxArrayString(1, wxString("Deutsch")));
    EXPECT_EQ(Choice()->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(dialog_->GetLanguage(), wxString());
}

// ---------------------------------------------------------------------------
// Language import through the picker.

class LanguageImport : public OptionDlgTest {
protected:
    // Builds the dialog and creates an elsewhere folder under the temporary root by writing a
    // placeholder into it, so imported files come from outside the settings folder.
    void SetUp() override
    {
        OptionDlgTest::SetUp();
        Build();
        temp_.Write("elsewhere/placeholder", "");
    }
    std::string Elsewhere(const std::string& name) const { return temp_.str() + "/elsewhere/" + name; }
    // Queues the path, converted from UTF-8, as the picker's answer and presses Import.
    void Import(const std::string& path)
    {
        picker_.answer = wxString::FromUTF8(path);
        ClickImport();
    }
    // Returns the file's inode, or 0 when stat fails, so a file replaced by a copy can be told
    // from one left in place.
    static ino_t Inode(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    AnsweringPicker picker_;
};

// Import asks once, using ImportLangDlgTexts[0] as the message and the filter from
// ImportLangDlgTexts[1] as adapted for GTK. It opens an existing file without changing the working
// directory. The file is copied byte for byte under its own name and added to the list, and the
// selection stays on English.
TEST_F(LanguageImport, CopiesListsAndKeepsTheSelection)
{
    ASSERT_EQ(Languages(), wxArrayString(1, wxString("English")));
    temp_.Write("elsewhere/de-lang.xml", LanguageFile("Deutsch"));
    Import(Elsewhere("de-lang.xml"));

    EXPECT_EQ(picker_.asked, 1);
    EXPECT_EQ(picker_.lastMessage, ImportLangDlgTexts[0]);
    EXPECT_EQ(picker_.lastWildcard, nk::AdaptFilterForGtk(ImportLangDlgTexts[1]));
    EXPECT_TRUE(picker_.lastStyle & wxFD_OPEN);
    EXPECT_TRUE(picker_.lastStyle & wxFD_FILE_MUST_EXIST);
    EXPECT_FALSE(picker_.lastStyle & wxFD_CHANGE_DIR);

    EXPECT_EQ(Read("de-lang.xml"), LanguageFile("Deutsch"));
    // Listed in file-name order: "de-lang.xml" before "default-lang.xml".
    wxArrayString expected;
    expected.Add("Deutsch");
    expected.Add("English");
    EXPECT_EQ(Languages(), expected);
    EXPECT_EQ(Utf8(dialog_->GetLanguage()), "English");
    // Nothing stored: the settings still name the English file.
    EXPECT_EQ(config_->GetLanguageIndex(), Languages().Index("English"));

    // A second import of that name replaces the copy.
    temp_.Write("elsewhere/de-lang.xml", LanguageFile("Deutsch 2"));
    Import(Elsewhere("de-lang.xml"));
    EXPECT_EQ(Read("de-lang.xml"), LanguageFile("Deutsch 2"));
    EXPECT_NE(Languages().Index("Deutsch 2"), wxNOT_FOUND);
    EXPECT_EQ(Languages().Index("Deutsch"), wxNOT_FOUND);
    EXPECT_EQ(Utf8(dialog_->GetLanguage()), "English");
}

// The five refused imports are a file whose name does not match the language pattern, the settings
// file's name, a FIFO, an oversized file and a missing file. None of them changes the folder, the
// settings file or the list.
TEST_F(LanguageImport, RefusesWhatIsNotALanguageFile)
{
    const std::vector<std::string> before = FolderEntries();
    const std::string settings = Read("netkestra.cfg");
    temp_.Write("elsewhere/notes.xml", LanguageFile("Notes"));
    temp_.Write("elsewhere/netkestra.cfg", "<netkestracfg>overwritten</netkestracfg>");
    ASSERT_EQ(mkfifo(Elsewhere("x-lang.xml").c_str(), 0600), 0);
    temp_.Write("elsewhere/big-lang.xml", LanguageFile("Big") + std::string(kLanguageFileMaxBytes, ' '));

    ErrorCounter log;
    for (const char* name : {"notes.xml", "netkestra.cfg", "x-lang.xml", "big-lang.xml", "missing-lang.xml"})
        Import(Elsewhere(name));
    // Records may be held by the log until flushed, so the log is flushed before counting.
    wxLog::FlushActive();
    // Each refusal is told; a cancelled choice is not.
    EXPECT_EQ(log.errors, 5);
    Import("");
    wxLog::FlushActive();
    EXPECT_EQ(log.errors, 5);

    // The cancelled choice is still a request, making six in all.
    EXPECT_EQ(picker_.asked, 6);
    EXPECT_EQ(FolderEntries(), before);
    EXPECT_EQ(Read("netkestra.cfg"), settings);
    EXPECT_EQ(Languages(), wxArrayString(1, wxString("English")));
    EXPECT_EQ(Utf8(dialog_->GetLanguage()), "English");
}

// Importing a file that is already in the settings folder, by its own path or by a path containing
// /./, logs no error. The file keeps its inode and its bytes, and no second entry is listed.
TEST_F(LanguageImport, AFileOfTheSettingsFolderStaysAsItIs)
{
    const std::string path = PathOf("default-lang.xml");
    const std::string bytes = Read("default-lang.xml");
    const ino_t inode = Inode(path);
    ErrorCounter log;
    Import(path);
    // The same folder reached by another spelling.
    Import(Folder() + "/./default-lang.xml");
    wxLog::FlushActive();
    EXPECT_EQ(log.errors, 0);
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(Read("default-lang.xml"), bytes);
    EXPECT_EQ(Languages(), wxArrayString(1, wxString("English")));
}

// ---------------------------------------------------------------------------

TEST_F(OptionDlgTest, Pictures)
{
    Write("de-lang.xml", LanguageFile("Deutsch"));
    OptionDlg* dlg = Build();
    dlg->SetDiscoverTimeout(6);
    dlg->SetCommandTimeout(30);
    dlg->SetIPv6Enable(false);
    dlg->SetIPv6Interface(0);
    dlg->TransferDataToWindow();
    Show();
    nktest::SavePicture(dlg, "options_dialogs", "options");
    // Every control lies within the dialog's client area.
    const wxRect client(dlg->GetClientSize());
    for (wxWindow* child : FindAll<wxWindow>(dlg)) {
        const wxRect area(dlg->ScreenToClient(child->GetScreenPosition()), child->GetSize());
        EXPECT_TRUE(client.Contains(area)) << Utf8(child->GetName());
    }
    dialog_.reset();

    Build(true);
    dialog_->SetDiscoverTimeout(3);
    dialog_->SetCommandTimeout(10);
    dialog_->SetIPv6Enable(true);
    dialog_->SetIPv6Interface(2);
    Show();
    nktest::SavePicture(dialog_.get(), "options_dialogs", "options-factory");
}

// ---------------------------------------------------------------------------

class AboutTest : public nktest::SettingsTest {
protected:
    // The title and program info come from providers installed on UserNotifier. The info provider
    // captures this, so a test may change info_ before building the dialog, as
    // WidensForALongNotice does.
    void SetUp() override
    {
        nktest::SettingsTest::SetUp();
        // Fills the English texts.
        config_ = std::make_unique<AppConfig>();
        nk::UserNotifier::SetTitleProvider([] { return wxString("Net Kestra V4.3.3"); });
        nk::UserNotifier::SetProgramInfoProvider([this] { return info_; });
        info_.copyright = "Copyright (C) 2026 Zentarion & partners";
        info_.webSite = "https://www.example.com/";
    }
    void TearDown() override
    {
        // The providers are cleared so that no later caller reaches this fixture through the
        // captured this after it is gone.
        nk::UserNotifier::SetTitleProvider(nullptr);
        nk::UserNotifier::SetProgramInfoProvider(nullptr);
        RunFor(50);
        config_.reset();
        nktest::SettingsTest::TearDown();
    }
    std::unique_ptr<AppConfig> config_;
    nk::UserNotifier::ProgramInfo info_;
};

TEST_F(AboutTest, ShowsTitleNoticeLinkAndIcon)
{
    AboutDlg dlg(nullptr, wxID_ANY, "ignored", wxDefaultPosition, wxSize(380, 120));
    EXPECT_EQ(Utf8(dlg.GetTitle()), "Net Kestra V4.3.3");
    const auto texts = FindAll<wxStaticText>(&dlg);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(Utf8(texts[0]->GetLabelText()), "Net Kestra V4.3.3\nCopyright (C) 2026 Zentarion & partners");
    const auto links = FindAll<wxHyperlinkCtrl>(&dlg);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->GetURL(), "https://www.example.com/");
    EXPECT_EQ(links[0]->GetLabel(), "https://www.example.com/");
    const auto icons = FindAll<wxStaticBitmap>(&dlg);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(icons[0]->GetBitmap().IsOk());
    EXPECT_EQ(icons[0]->GetBitmap().GetSize(), wxSize(48, 48));
    const auto buttons = FindAll<wxButton>(&dlg);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->GetId(), wxID_OK);
    EXPECT_EQ(buttons[0]->GetLabel(), ButtonTexts[0]);
    EXPECT_GE(dlg.GetSize().x, 380);
    EXPECT_GE(dlg.GetSize().y, 120);

    dlg.Show();
    ASSERT_TRUE(RunUntil([&] { return dlg.IsShownOnScreen(); }));
    nktest::SavePicture(&dlg, "options_dialogs", "about");
}

TEST_F(AboutTest, WidensForALongNotice)
{
    info_.copyright =
        "Copyright (C) 2009-2026 Zentarion Surveillance Systems and every contributor, all rights reserved";
    AboutDlg dlg(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxSize(380, 120));
    const auto texts = FindAll<wxStaticText>(&dlg);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_GE(texts[0]->GetSize().x, texts[0]->GetBestSize().x);
    EXPECT_GT(dlg.GetSize().x, 380);
    dlg.Show();
    ASSERT_TRUE(RunUntil([&] { return dlg.IsShownOnScreen(); }));
    nktest::SavePicture(&dlg, "options_dialogs", "about-long-notice");
}

// Clicking the dialog's only button ends the modal loop with wxID_OK.
TEST_F(AboutTest, OkEndsTheModalLoop)
{
    AboutDlg dlg(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxSize(380, 120));
    EXPECT_EQ(RunModal(dlg, [&dlg] { Click(FindAll<wxButton>(&dlg).at(0)); }), wxID_OK);
}

}  // namespace

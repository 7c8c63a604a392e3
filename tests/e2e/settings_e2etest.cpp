// What the user keeps of the program's window: the device list exported as a
// comma-separated file, a language imported and chosen, and the settings a
// second start of the window finds again.
//
// Export: devices of several families, listed, sorted by MAC with a click on
// its column title, one row checked, then File > Export: the file's bytes are
// those of tests/e2e/golden/devlist.csv (UTF-8, fields quoted or marked as
// text where a spreadsheet would misread them, no internal column).
//
// Language: a language file imported through the options dialog and chosen
// there: the menus and the column titles change at once.
//
// Restart: time-outs, IPv6 use, column arrangement and language chosen in
// one life of the window are there in the next one on the same settings
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "GUI/components/CustomRearrangeDlg.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/OptionDlg.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const std::string kGolden = NK_E2E_GOLDEN_DIR;

// Opens in binary mode so the export comparison sees every byte as written, line ends and UTF-8
// included. A file that cannot be opened yields an empty string, which is why the export test
// first asserts that the golden text is not empty.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The full path of `name` inside the program's settings folder, as UTF-8. Used both for the
// language file that an import copies there and for netkestra.cfg, which the restart test checks
// and deletes.
std::string ConfigFile(const char* name) { return nk::ToUtf8(NetkestraConfigPath().FullPath(name)); }

// Answers every file question with one path and records the questions.
class AnsweringPicker : public nk::FilePicker {
public:
    // Installs itself as the program's current file picker for as long as it lives; the destructor
    // clears that again. A picker's scope is therefore exactly the span in which file questions
    // get this answer.
    explicit AnsweringPicker(std::string path) : path_(std::move(path)) { nk::FilePicker::SetCurrent(this); }
    ~AnsweringPicker() override { nk::FilePicker::SetCurrent(nullptr); }
    AnsweringPicker(const AnsweringPicker&) = delete;
    AnsweringPicker& operator=(const AnsweringPicker&) = delete;

    // Every file question gets the same fixed path, whatever its message, filter or default name.
    // The message and the suggested default file are kept so a test can check what was asked and
    // how often.
    wxString PickFile(wxWindow*, const wxString& message, const wxString&, long, const wxString&,
                      const wxString& defaultFile) override
    {
        messages.push_back(message);
        defaultFiles.push_back(defaultFile);
        return wxString::FromUTF8(path_);
    }
    // Any folder question gets an empty path.
    wxString PickFolder(wxWindow*, const wxString&, const wxString&) override { return wxString(); }

    std::vector<wxString> messages;
    std::vector<wxString> defaultFiles;

private:
    std::string path_;
};

// Every descendant of `parent` of type T, in creation order.
template <class T>
void Collect(wxWindow* parent, std::vector<T*>& found)
{
    // Searches depth-first and keeps descending below a match, so a T nested inside another T is
    // found as well. Each parent comes before its own children in the result.
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* wanted = dynamic_cast<T*>(child))
            found.push_back(wanted);
        Collect(child, found);
    }
}

template <class T>
std::vector<T*> Controls(wxWindow* parent)
{
    std::vector<T*> found;
    Collect(parent, found);
    return found;
}

void Click(wxWindow* button)
{
    // Sends the button event straight to the button's handler. The handler runs before Click
    // returns, with no event loop and no real mouse input.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Sorts the table by a column, as a click on its title does.
void ClickColumnTitle(MainFrame& frame, const wxString& key)
{
    CustomGrid& grid = *frame.Grid();
    const int col = ColumnIndexByKey(key);
    // Builds a left click on the label of column `col`; the row of -1 makes it a column-title
    // click. The grid then sorts exactly as it does for a user's click.
    wxGridEvent click(grid.GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, &grid, -1, col);
    grid.GetEventHandler()->ProcessEvent(click);
}

// ---------------------------------------------------------------------------
// Export

TEST(Settings, ExportWritesTheSortedListAsTheGoldenFile)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan0 = lab.AddLan("10.84.0.1/24");
    const int lan1 = lab.AddLan("10.84.1.1/24");
    // Fixed MACs (digits only: the table sorts them as texts) in an order
    // the listing does not have; names a spreadsheet would misread.
    std::vector<Placement> devices = {
        {"zt-cam", Kind::ZtCamera, lan0, "10.84.0.20/24", Reply::Unicast, {{"name", "IPC-Lobby-2.4.1"}}},
        {"xml-dvr", Kind::ZtXml, lan0, "10.84.0.21/24", Reply::Unicast, {{"category", "DVR"}, {"name", "=Yard+1"}}},
        {"nuuo",
         Kind::Nuuo,
         lan1,
         "10.84.1.20/24",
         Reply::Unicast,
         {{"name",
           "Archiv \"S\xC3\xBC"
           "d\", Tor 2"}}},
        {"dynacolor", Kind::DynaColor, lan1, "10.84.1.21/24", Reply::Unicast, {{"model", "DC-100"}, {"name", "Dock"}}},
        {"valueip", Kind::ValueIP, lan0, "10.84.0.22/24", Reply::Unicast, {{"model", "VC-200"}}},
        {"onvif", Kind::Onvif, lan1, "10.84.1.22/24", Reply::Unicast, {{"name", "Mast"}}},
    };
    // Assigned by index: zt-cam gets :40, xml-dvr :10, nuuo :60, dynacolor :30, valueip :50, onvif
    // :20. Sorted as text, the order becomes xml-dvr, onvif, dynacolor, zt-cam, valueip, nuuo,
    // which differs from both the placement order and the listing order.
    const std::vector<std::string> macs = {"02:00:00:00:84:40", "02:00:00:00:84:10", "02:00:00:00:84:60",
                                           "02:00:00:00:84:30", "02:00:00:00:84:50", "02:00:00:00:84:20"};
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i].mac = macs[i];
    nktest::e2e::Place(lab, devices);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    // A four-second discovery time-out keeps the search short. Six devices on two LANs still
    // answer within it.
    options.discovery_s = 4;
    nktest::e2e::Runner run(lab, "settings-export", options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    // Every placed device must be in the table before sorting, or the sorted order and the export
    // would lack rows.
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(devices.size()));
    run.Stage("listed");

    // Sorting and the checked row both happen before the export, so the written file reflects the
    // sorted order and the checked state of the dynacolor row.
    ClickColumnTitle(frame, ColumnKeyMacAddr());
    run.CheckRow(lab.mac("dynacolor"), true);
    run.Stage("sorted");
    std::vector<std::string> listed;
    for (const auto& row : run.Rows())
        listed.push_back(row.at(ColumnKeyMacAddr()).Lower().ToStdString());
    std::vector<std::string> sorted = macs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);

    const std::string file = run.folder() + "/devlist.csv";
    // The picker must exist before the menu command, so the export's save question is answered
    // with the file path in the run's folder.
    AnsweringPicker picker(file);
    run.Menu(nk::kIdExportList);
    // Exactly one question is allowed, with this message and the suggested name "devlist"; a
    // second question would mean the export asked again.
    ASSERT_EQ(picker.messages.size(), 1u);
    EXPECT_EQ(picker.messages[0], "Save list into csv file");
    EXPECT_EQ(picker.defaultFiles[0], "devlist");
    const std::string written = ReadBytes(file);
    const std::string golden = ReadBytes(kGolden + "/devlist.csv");
    ASSERT_FALSE(golden.empty()) << "no golden file";
    EXPECT_EQ(written, golden) << "written to " << file;
    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.prompter().Texts().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

// ---------------------------------------------------------------------------
// Language and restart

const char kLanguageName[] = "Deutsch (Test)";
// The same name serves two places: the source file in the golden folder and the copy that an
// import leaves in the settings folder, which the language test compares with the source and later
// deletes.
const char kLanguageFile[] = "tester-lang.xml";

// Presses the dialog's OK button: the fields go through their validators.
void PressOk(wxDialog& dialog)
{
    // When the OK button is missing, the assertion fails the test and returns from PressOk without
    // clicking anything.
    wxWindow* button = dialog.FindWindow(wxID_OK);
    ASSERT_NE(button, nullptr);
    Click(button);
}

// What the options dialog showed when it opened, and what the user does in
// it: import the fixture language file and choose it, type time-outs, tick
// IPv6 and type its interface (empty texts: left as they are).
struct OptionsVisit {
    // Seen.
    wxString title;
    // Values as the dialog showed them on opening: the three text fields, the IPv6 box and the
    // language choice. `languages` is read again after an import.
    wxString discovery, command, interfaceNumber;
    bool ipv6 = false;
    wxString language;
    std::vector<wxString> languages;
    bool languageEnabled = false;
    // Done.
    bool import = false;
    wxString chooseLanguage;
    wxString typeDiscovery, typeCommand, typeInterface;
    bool tickIpv6 = false;
    // The value the scripted dialog returns. With wxID_OK the script also presses OK first, so the
    // typed values pass the dialog's validators.
    int answer = wxID_OK;
};

void ScriptOptions(nktest::e2e::Runner& run, OptionsVisit& visit)
{
    // The lambda captures `visit` by reference. Each test keeps its visit alive across the Menu
    // call that opens the dialog and reads it afterwards.
    run.prompter().Script("OptionDlg", [&visit](wxDialog& dialog) -> int {
        visit.title = dialog.GetTitle();
        const auto choices = Controls<wxChoice>(&dialog);
        const auto fields = Controls<wxTextCtrl>(&dialog);
        const auto boxes = Controls<wxCheckBox>(&dialog);
        const auto buttons = Controls<wxButton>(&dialog);
        // The discovery and command time-out fields, then the interface.
        if (choices.size() != 1 || fields.size() != 3 || boxes.size() != 1 || buttons.empty()) {
            ADD_FAILURE() << "the options dialog's controls changed";
            return wxID_CANCEL;
        }
        wxChoice& language = *choices[0];
        auto seeLanguages = [&] {
            visit.languages.clear();
            for (unsigned i = 0; i < language.GetCount(); ++i)
                visit.languages.push_back(language.GetString(i));
        };
        visit.discovery = fields[0]->GetValue();
        visit.command = fields[1]->GetValue();
        visit.interfaceNumber = fields[2]->GetValue();
        visit.ipv6 = boxes[0]->GetValue();
        visit.language = language.GetStringSelection();
        visit.languageEnabled = language.IsEnabled();
        seeLanguages();
        if (visit.import) {
            // The Import button, next to the language choice.
            AnsweringPicker picker(kGolden + "/" + kLanguageFile);
            Click(buttons[0]);
            EXPECT_EQ(picker.messages.size(), 1u);
            seeLanguages();
        }
        if (!visit.chooseLanguage.empty()) {
            // The search is case-sensitive, so the language's name must match its entry exactly.
            const int index = language.FindString(visit.chooseLanguage, true);
            EXPECT_NE(index, wxNOT_FOUND) << visit.chooseLanguage;
            language.SetSelection(index);
        }
        // ChangeValue sets a text without emitting a text-change event. The value only takes
        // effect through the OK path, not through edit handlers.
        if (!visit.typeDiscovery.empty())
            fields[0]->ChangeValue(visit.typeDiscovery);
        if (!visit.typeCommand.empty())
            fields[1]->ChangeValue(visit.typeCommand);
        if (!visit.typeInterface.empty())
            fields[2]->ChangeValue(visit.typeInterface);
        if (visit.tickIpv6)
            boxes[0]->SetValue(true);
        if (visit.answer == wxID_OK)
            PressOk(dialog);
        return visit.answer;
    });
}

// The texts the window shows that the fixture language changes.
struct ShownTexts {
    wxString fileMenu, exportItem, exportHelp, nameTitle, macTitle, statusTitle, modelTitle;
};

// Reads the first menu's label, the export item's label and help, and four column titles. If no
// export item exists, its two texts stay empty, and the comparisons that follow fail on them.
ShownTexts Shown(MainFrame& frame)
{
    ShownTexts texts;
    wxMenuBar& bar = *frame.GetMenuBar();
    texts.fileMenu = bar.GetMenuLabel(0);
    if (wxMenuItem* item = bar.FindItem(nk::kIdExportList)) {
        texts.exportItem = item->GetItemLabel();
        texts.exportHelp = item->GetHelp();
    }
    CustomGrid& grid = *frame.Grid();
    texts.nameTitle = grid.GetColLabelValue(ColumnIndexByKey(ColumnKeyMachineName()));
    texts.macTitle = grid.GetColLabelValue(ColumnIndexByKey(ColumnKeyMacAddr()));
    texts.statusTitle = grid.GetColLabelValue(ColumnIndexByKey(ColumnKeyStatus()));
    texts.modelTitle = grid.GetColLabelValue(ColumnIndexByKey(ColumnKeyModelName()));
    return texts;
}

// Checks the texts that the fixture language file supplies. The model title checks that an entry
// missing from the file keeps its English text.
void ExpectFixtureLanguage(MainFrame& frame)
{
    const ShownTexts texts = Shown(frame);
    EXPECT_EQ(texts.fileMenu, "&Datei");
    EXPECT_EQ(texts.exportItem, "Liste &exportieren");
    EXPECT_EQ(texts.exportHelp, wxString::FromUTF8("Ger\xC3\xA4teliste als CSV-Datei speichern"));
    EXPECT_EQ(texts.nameTitle, wxString::FromUTF8("Ger\xC3\xA4tename"));
    EXPECT_EQ(texts.macTitle, "MAC-Adresse");
    EXPECT_EQ(texts.statusTitle, "Zustand");
    // What the file leaves out stays English.
    EXPECT_EQ(texts.modelTitle, "Model");
}

// A single camera on the 10.86.0.x LAN, enough for the window to list one row. Both the language
// test and the restart test place it.
std::vector<Placement> OneCamera(int lan)
{
    return {{"zt-cam", Kind::ZtCamera, lan, "10.86.0.20/24", Reply::Unicast, {{"name", "IPC-Hall-1.0"}}}};
}

TEST(Settings, AnImportedLanguageChangesMenusAndColumnTitles)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.86.0.1/24");
    nktest::e2e::Place(lab, OneCamera(lan));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::Runner run(lab, "settings-language");
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 1) << run.Describe();
    run.Stage("english");
    const ShownTexts english = Shown(frame);
    EXPECT_EQ(english.fileMenu, "&File");
    EXPECT_EQ(english.nameTitle, "Machine Name");

    // Imported: listed, not chosen yet.
    OptionsVisit importOnly;
    // Import and then cancel: the file is already copied into the settings folder and listed in
    // the choice, yet the window must stay English because nothing was chosen.
    importOnly.import = true;
    importOnly.answer = wxID_CANCEL;
    ScriptOptions(run, importOnly);
    run.Menu(nk::kIdOption);
    EXPECT_EQ(importOnly.title, "Options");
    EXPECT_TRUE(importOnly.languageEnabled);
    EXPECT_EQ(importOnly.language, "English");
    EXPECT_NE(std::find(importOnly.languages.begin(), importOnly.languages.end(), kLanguageName),
              importOnly.languages.end());
    EXPECT_EQ(ReadBytes(ConfigFile(kLanguageFile)), ReadBytes(kGolden + "/" + kLanguageFile));
    EXPECT_EQ(Shown(frame).fileMenu, "&File");

    // Chosen: the window shows it at once; dialogs built from now on too.
    OptionsVisit choose;
    // No import this time. The language stays available because the earlier import copied its file
    // into the settings folder.
    choose.chooseLanguage = kLanguageName;
    ScriptOptions(run, choose);
    run.Menu(nk::kIdOption);
    run.Stage("chosen");
    ExpectFixtureLanguage(frame);
    // Reopened and cancelled only to read the dialog's title and selection. Both show that a newly
    // built dialog takes the chosen language.
    OptionsVisit look;
    look.answer = wxID_CANCEL;
    ScriptOptions(run, look);
    run.Menu(nk::kIdOption);
    EXPECT_EQ(look.title, "Optionen");
    EXPECT_EQ(look.language, kLanguageName);

    // Back to English.
    OptionsVisit back;
    back.chooseLanguage = "English";
    ScriptOptions(run, back);
    run.Menu(nk::kIdOption);
    run.Stage("english-again");
    EXPECT_EQ(Shown(frame).fileMenu, "&File");
    // The MAC title returns to its English text, not to the fixture's "MAC-Adresse".
    EXPECT_EQ(Shown(frame).macTitle, "Mac Address");
    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    // The copied language file is deleted so the settings folder holds no fixture language for any
    // later test.
    std::filesystem::remove(ConfigFile(kLanguageFile));
    lab.Down();
}

// The column arrangement dialog answered as a user does: some columns
// hidden, one shown, one moved to the top.
class ArrangeColumns : public wxExpectModalBase<CustomRearrangeDlg, ArrangeColumns> {
public:
    ArrangeColumns(std::vector<wxString> hide, std::vector<wxString> show, wxString top)
        : hide_(std::move(hide)), show_(std::move(show)), top_(std::move(top))
    {
    }

protected:
    // Checks and unchecks entries by their column titles, then selects the top entry. Because
    // SetSelection emits no event, the selection event is sent by hand so the dialog's own state
    // follows it. Up is clicked until the entry reaches index 0. A click that does not move the
    // selection cancels instead of looping forever.
    int OnInvoked(CustomRearrangeDlg* dialog) const override
    {
        wxCheckListBox& list = *dialog->GetColumnList();
        auto entry = [&list](const wxString& key) {
            return list.FindString(GridColumnTable[ColumnIndexByKey(key)]->title, true);
        };
        for (const wxString& key : hide_)
            list.Check(entry(key), false);
        for (const wxString& key : show_)
            list.Check(entry(key), true);
        wxButton* up = nullptr;
        for (wxButton* button : Controls<wxButton>(dialog)) {
            if (button->GetLabel() == "Up")
                up = button;
        }
        if (!up)
            return wxID_CANCEL;
        list.SetSelection(entry(top_));
        wxCommandEvent selected(wxEVT_LISTBOX, list.GetId());
        selected.SetEventObject(&list);
        selected.SetInt(list.GetSelection());
        list.GetEventHandler()->ProcessEvent(selected);
        while (list.GetSelection() > 0) {
            const int was = list.GetSelection();
            Click(up);
            if (list.GetSelection() == was)
                return wxID_CANCEL;
        }
        Click(dialog->FindWindow(wxID_OK));
        return wxID_OK;
    }

private:
    std::vector<wxString> hide_, show_;
    wxString top_;
};

TEST(Settings, ASecondStartFindsWhatTheFirstChose)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.86.0.1/24");
    nktest::e2e::Place(lab, OneCamera(lan));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;
    const std::string settingsFile = ConfigFile("netkestra.cfg");

    nktest::e2e::RunnerOptions options;
    // The second runner must find what the first one saved, so the settings are kept between the
    // two lives of the window.
    options.keep_settings = true;
    std::vector<int> arranged;
    {
        nktest::e2e::Runner first(lab, "settings-restart-1", options);
        ASSERT_NE(first.Start(), nullptr);
        MainFrame& frame = first.frame();
        ASSERT_TRUE(first.WaitForSearch());
        ASSERT_EQ(frame.Grid()->GetNumberRows(), 1) << first.Describe();
        // wxTEST_DIALOG runs the menu command and expects the column dialog to open modally, with
        // ArrangeColumns answering it.
        wxTEST_DIALOG(first.Menu(nk::kIdArrangeColumns), ArrangeColumns({ColumnKeyMachineName(), ColumnKeyStatus()},
                                                                        {ColumnKeyCategory()}, ColumnKeyIpAddr()));
        // The display order as the first window holds it, kept to be compared with what the second
        // window loads.
        frame.Grid()->GetDisplayOrder(arranged);
        first.Stage("arranged");
        EXPECT_EQ(frame.Grid()->GetColAt(1), ColumnIndexByKey(ColumnKeyIpAddr()));
        EXPECT_FALSE(frame.Grid()->IsColShown(ColumnIndexByKey(ColumnKeyMachineName())));
        EXPECT_FALSE(frame.Grid()->IsColShown(ColumnIndexByKey(ColumnKeyStatus())));
        EXPECT_TRUE(frame.Grid()->IsColShown(ColumnIndexByKey(ColumnKeyCategory())));

        OptionsVisit change;
        change.import = true;
        change.chooseLanguage = kLanguageName;
        change.typeDiscovery = "4";
        change.typeCommand = "12";
        change.tickIpv6 = true;
        change.typeInterface = "3";
        ScriptOptions(first, change);
        first.Menu(nk::kIdOption);
        // The defaults seen before typing are 3 and 5. The values typed afterwards must replace
        // them.
        EXPECT_EQ(change.discovery, "3");
        EXPECT_EQ(change.command, "5");
        first.Stage("options");
        // Typed seconds are held in milliseconds: "4" becomes 4000 and "12" becomes 12000.
        EXPECT_EQ(frame.Options().discoveryTimeoutMs, 4000);
        EXPECT_EQ(frame.Options().commandTimeoutMs, 12000);
        EXPECT_TRUE(frame.Options().ipv6Enabled);
        EXPECT_EQ(frame.Options().ipv6Interface, 3);
        ExpectFixtureLanguage(frame);
        EXPECT_TRUE(first.Finish()) << "threads still running after the exit bound";
    }
    // By the time the first runner is destroyed, its settings must be on disk for the second start
    // to read.
    ASSERT_TRUE(std::filesystem::exists(settingsFile));

    {
        nktest::e2e::Runner second(lab, "settings-restart-2", options);
        ASSERT_NE(second.Start(), nullptr);
        MainFrame& frame = second.frame();
        ASSERT_TRUE(second.WaitForSearch());
        ASSERT_EQ(frame.Grid()->GetNumberRows(), 1) << second.Describe();
        second.Stage("second-start");
        EXPECT_EQ(frame.Options().discoveryTimeoutMs, 4000);
        EXPECT_EQ(frame.Options().commandTimeoutMs, 12000);
        EXPECT_TRUE(frame.Options().ipv6Enabled);
        EXPECT_EQ(frame.Options().ipv6Interface, 3);
        ExpectFixtureLanguage(frame);
        // The order and every column's visibility come back, but for the
        // machine name: its stored value has no sign to hide it with, so it
        // is shown again.
        std::vector<int> order;
        frame.Grid()->GetDisplayOrder(order);
        std::vector<int> expected = arranged;
        // Of the hidden columns, only the machine name's entry is expected back as non-negative,
        // because its stored value cannot carry the hiding sign. The status column stays hidden.
        for (int& value : expected) {
            if (value == -ColumnIndexByKey(ColumnKeyMachineName()))
                value = -value;
        }
        EXPECT_EQ(order, expected);
        EXPECT_FALSE(frame.Grid()->IsColShown(ColumnIndexByKey(ColumnKeyStatus())));
        EXPECT_TRUE(frame.Grid()->IsColShown(ColumnIndexByKey(ColumnKeyCategory())));

        OptionsVisit look;
        look.answer = wxID_CANCEL;
        ScriptOptions(second, look);
        second.Menu(nk::kIdOption);
        EXPECT_EQ(look.title, "Optionen");
        EXPECT_EQ(look.discovery, "4");
        EXPECT_EQ(look.command, "12");
        EXPECT_TRUE(look.ipv6);
        EXPECT_EQ(look.interfaceNumber, "3");
        EXPECT_EQ(look.language, kLanguageName);
        EXPECT_TRUE(second.Finish()) << "threads still running after the exit bound";
    }
    // Removing both files leaves the settings folder without this test's choices.
    std::filesystem::remove(settingsFile);
    std::filesystem::remove(ConfigFile(kLanguageFile));
    lab.Down();
}

}  // namespace

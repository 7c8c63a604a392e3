/*
 * Tests how LanguageManager lists language files in the settings folder, loads one by bare file
 * name, display name or full path, and writes its texts into the shared UI text tables and grid
 * column titles. Each test writes files through the SettingsTest fixture, builds a manager and
 * then reads the global tables directly. AllTexts snapshots are compared so that every slot a file
 * does not name must still hold its English text. ApplyEnglish runs first to give that baseline.
 * Failed loads are checked to leave either English or the language already shown.
 */
#include "GUI/components/LanguageManager.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UiTextTables.h"
#include "tests/GUI/components/settings_fixture.h"
#include "tests/support/fifo_watchdog.h"

using nk::AllUiTextTables;
using nk::IsLanguageFileName;
using nk::kLanguageFileMaxBytes;
using nk::UiTextTable;

namespace {

using nktest::AllTexts;
using nktest::Utf8;

// Builds a minimal language document: an XML header and a language root holding a name element,
// followed by body concatenated unchanged, so tests can add sections or deliberately break the
// XML.
std::string LanguageFile(const std::string& name, const std::string& body = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>\n\t<name>" + name + "</name>\n" + body +
           "</language>\n";
}

// The tests below use the SettingsTest members Write and PathOf to create files and to build their
// expected paths.
class LanguageManagerTest : public nktest::SettingsTest {};

TEST_F(LanguageManagerTest, FileWithOnlyANameIsListedAndShowsEnglishEverywhere)
{
    Write("de-lang.xml", LanguageFile("Deutsch"));
    LanguageManager manager;
    // ApplyEnglish runs before the snapshot so the final comparison has English to compare
    // against.
    manager.ApplyEnglish();
    const auto english = AllTexts();

    wxArrayString names;
    manager.EnumerateLanguages(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "Deutsch");
    // SelectByName returns 1 when the named file is applied; the later tests show 0 when it falls
    // back to English.
    EXPECT_EQ(manager.SelectByName("Deutsch"), 1);
    EXPECT_EQ(AllTexts(), english);
    // The selected file's full path is remembered even though the file changed no text.
    EXPECT_EQ(Utf8(manager.GetLanguagePath()), PathOf("de-lang.xml"));
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
    EXPECT_EQ(Utf8(MenuItemLabels[5]), "E&xit\tAlt+F4");
    EXPECT_EQ(Utf8(SearchDlgTexts[11]), "Status");
}

// One parameterised case: a file body, the table slots it should change with the exact UTF-8 each
// should then hold, and optionally one grid column whose title should change.
struct TextCase {
    const char* label;
    std::string body;
    // Slots that differ from English, with their expected UTF-8 text.
    std::vector<std::pair<wxString*, std::string>> expected;
    int column;  // a grid column whose title is expected as columnTitle, or -1
    std::string columnTitle;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class LanguageTexts : public LanguageManagerTest, public ::testing::WithParamInterface<TextCase> {};

// Loads one case's file and checks that only the listed slots changed. It saves their English text
// first and checks the loaded values. It then writes the English text back into those slots and
// the column title, and requires the whole snapshot to equal English, so any unlisted change
// fails.
TEST_P(LanguageTexts, FileTextsOverrideEnglishOnlyWhereGiven)
{
    const TextCase& c = GetParam();
    Write("x-lang.xml", LanguageFile("X", c.body));
    LanguageManager manager;
    manager.ApplyEnglish();
    // A map keyed by slot address keeps one saved English text per slot, even if a case lists a
    // slot twice.
    std::map<wxString*, wxString> englishSlots;
    for (const auto& [slot, text] : c.expected)
        englishSlots[slot] = *slot;
    const auto english = AllTexts();

    // LoadByFileName takes a bare name inside the settings folder and returns 1 when the file was
    // applied.
    ASSERT_EQ(manager.LoadByFileName("x-lang.xml"), 1);
    for (const auto& [slot, text] : c.expected)
        EXPECT_EQ(Utf8(*slot), text);
    if (c.column >= 0) {
        EXPECT_EQ(Utf8(GridColumnTable[c.column]->title), c.columnTitle);
    }

    // Everything else stays English.
    for (const auto& [slot, text] : englishSlots)
        *slot = text;
    // The code takes the column titles to be the last entries of the snapshot, one per
    // GridColumnTable entry. With 100 texts and 10 columns, column 7 is read from index 100 - 10 +
    // 7 = 97.
    if (c.column >= 0)
        GridColumnTable[c.column]->title = english[english.size() - GridColumnTable.size() + c.column];
    EXPECT_EQ(AllTexts(), english);
}

// The cases cover these parser rules. An empty element sets an empty text. An empty key element
// leaves the label without a tab. A key joins the menu text after a tab. Ampersands and entity
// references are kept exactly as written. An invalid UTF-8 sequence empties only that text, while
// valid multibyte text is kept. The title-arrange texts also fill label and help 12 of the menu. A
// default is set only when given. A table title renames grid column 7.
INSTANTIATE_TEST_SUITE_P(
    Files, LanguageTexts,
    ::testing::Values(
        TextCase{"emptyTooltip",
                 "<menu><item><savecfg><tooltip></tooltip></savecfg></item></menu>",
                 {{&MenuItemTooltips[0], ""}},
                 -1,
                 ""},
        TextCase{
            "emptyExitKey", "<menu><item><exit><key/></exit></item></menu>", {{&MenuItemLabels[5], "E&xit"}}, -1, ""},
        TextCase{"keyWithText",
                 "<menu><item><exit><menutext>&Beenden</menutext><key>Strg+Q</key></exit></item></menu>",
                 {{&MenuItemLabels[5], "&Beenden\tStrg+Q"}},
                 -1,
                 ""},
        TextCase{"bareAmpersand",
                 "<menu><menubar><file>&Datei</file></menubar></menu>",
                 {{&MenuBarTitles[0], "&Datei"}},
                 -1,
                 ""},
        TextCase{"reference",
                 "<menu><menubar><file>&amp;Datei</file><view>&lt;x&gt;</view></menubar></menu>",
                 {{&MenuBarTitles[0], "&amp;Datei"}, {&MenuBarTitles[2], "&lt;x&gt;"}},
                 -1,
                 ""},
        TextCase{"invalidUtf8",
                 "<menu><menubar><file>D\xC3\xA4tei</file><edit>Bearb\xC3\x28</edit></menubar></menu>"
                 "<statusbar><searching>\xFF\xFE</searching></statusbar>",
                 {{&MenuBarTitles[0], "D\xC3\xA4tei"}, {&MenuBarTitles[1], ""}, {&StatusBarTexts[1], ""}},
                 -1,
                 ""},
        TextCase{"titleArrangeItem",
                 "<dialogs><titlearrange><title>Spalten</title><group>Reihenfolge</group></titlearrange></dialogs>",
                 {{&MenuItemLabels[12], "Spalten"},
                  {&MenuItemHelps[12], "Reihenfolge"},
                  {&TitleArrangeDlgTexts[0], "Spalten"},
                  {&TitleArrangeDlgTexts[1], "Reihenfolge"}},
                 -1,
                 ""},
        TextCase{"defaultKeysStayEmptyUnlessGiven",
                 "<dialogs><savecfg><default>konfig</default></savecfg></dialogs>",
                 {{&SaveCfgDlgTexts[2], "konfig"}},
                 -1,
                 ""},
        TextCase{"columnTitle", "<table><title><status>Zustand</status></title></table>", {}, 7, "Zustand"}),
    [](const auto& info) { return std::string(info.param.label); });

// After ApplyEnglish every slot of every table must hold text, except the MenuItemTooltips entries
// and index 2 of SaveCfgDlgTexts, UpgradeFwDlgTexts and ImportLangDlgTexts. The spot checks show
// that ExportDlgTexts[2], unlike SaveCfgDlgTexts[2], is filled.
TEST_F(LanguageManagerTest, EnglishFillsEveryKeyButTheDefaultsAndAbsentKeysAndTooltips)
{
    LanguageManager manager;
    manager.ApplyEnglish();
    for (const UiTextTable& table : AllUiTextTables()) {
        for (int i = 0; i < table.size; ++i) {
            // Table names are compared by content; an exempt slot may be empty but is not required
            // to be.
            const bool mayBeEmpty = std::string(table.name) == "MenuItemTooltips" ||
                                    ((std::string(table.name) == "SaveCfgDlgTexts" ||
                                      std::string(table.name) == "UpgradeFwDlgTexts" ||
                                      std::string(table.name) == "ImportLangDlgTexts") &&
                                     i == 2);
            if (!mayBeEmpty) {
                EXPECT_FALSE(table.texts[i].empty()) << table.name << " " << i;
            }
        }
    }
    EXPECT_TRUE(SaveCfgDlgTexts[2].empty());
    EXPECT_EQ(Utf8(ExportDlgTexts[2]), "devlist");
    EXPECT_EQ(Utf8(MenuItemTooltips[0]), "Export Configuration");
    EXPECT_TRUE(MenuItemTooltips[2].empty());
    EXPECT_EQ(Utf8(MenuItemLabels[13]), "&Refresh\tF5");
    EXPECT_EQ(Utf8(SearchDlgTexts[2]), "All") << "the search list entries";
    EXPECT_EQ(Utf8(OptionDlgTexts[8]), "Network Interface");
}

// Listing keeps only files whose names match the language pattern in any letter case, dot files
// included. It drops files with no name, an empty name or a name in invalid UTF-8. It also drops
// malformed XML, files larger than kLanguageFileMaxBytes, and anything that is not a regular file.
// The rest are ordered by file name, not display name.
TEST_F(LanguageManagerTest, ListingTakesNamedRegularFilesSortedByName)
{
    Write("b-lang.xml", LanguageFile("Same", "<menu><menubar><file>B</file></menubar></menu>"));
    Write("a-lang.xml", LanguageFile("Same", "<menu><menubar><file>A</file></menubar></menu>"));
    Write("DE-LANG.XML", LanguageFile("Deutsch"));
    Write(".hidden-lang.xml", LanguageFile("Hidden"));
    Write("noname-lang.xml", "<language><menu/></language>");
    Write("emptyname-lang.xml", LanguageFile(""));
    Write("badname-lang.xml", LanguageFile("\xC3\x28"));
    Write("broken-lang.xml", "<language><name>Broken</name>");
    Write("big-lang.xml", LanguageFile("Big", std::string(kLanguageFileMaxBytes, ' ')));
    Write("notes.xml", LanguageFile("Notes"));
    ASSERT_EQ(mkdir(PathOf("dir-lang.xml").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(PathOf("fifo-lang.xml").c_str(), 0600), 0);  // opening it would block for ever

    // The watchdog is in place before the manager exists, so both the listing and the direct load
    // of the FIFO below run under it.
    nktest::FifoWatchdog watchdog(PathOf("fifo-lang.xml"));
    LanguageManager manager;
    wxArrayString names;
    manager.EnumerateLanguages(names);
    // A FIFO is refused even when named directly, returning 0.
    EXPECT_EQ(manager.LoadByFileName("fifo-lang.xml"), 0);
    EXPECT_TRUE(watchdog.Finish()) << "a language read waited on the FIFO";
    std::vector<std::string> listed;
    for (const wxString& n : names)
        listed.push_back(Utf8(n));
    // The order follows the file names byte by byte: '.' sorts before 'D', and 'D' before 'a' and
    // 'b', giving .hidden, DE-LANG, a, b. A case-insensitive order would put Deutsch last.
    EXPECT_EQ(listed, (std::vector<std::string>{"Hidden", "Deutsch", "Same", "Same"}));
    ASSERT_EQ(manager.Languages().size(), 4u);
    // Languages() holds one entry per listed file with its full path, in the same order as the
    // names.
    EXPECT_EQ(Utf8(manager.Languages()[1].path), PathOf("DE-LANG.XML"));
    // IndexOfFile gives a file's place in Languages() by file name, or -1 for a file that was not
    // listed.
    EXPECT_EQ(manager.IndexOfFile("b-lang.xml"), 3);
    EXPECT_EQ(manager.IndexOfFile("notes.xml"), -1);

    // With two files sharing a display name, SelectByName takes the first in listing order,
    // a-lang.xml.
    EXPECT_EQ(manager.SelectByName("Same"), 1);
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "A") << "the first of two files with one name";
    EXPECT_EQ(Utf8(manager.GetLanguagePath()), PathOf("a-lang.xml"));

    // A name that matches nothing returns 0 and applies English, but GetLanguagePath still names
    // the last loaded file.
    EXPECT_EQ(manager.SelectByName("same"), 0) << "display names are compared exactly";
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
    EXPECT_EQ(Utf8(manager.GetLanguagePath()), PathOf("a-lang.xml")) << "English leaves the path";
}

// A file that does not parse changes nothing. With no language loaded, English stays and the path
// stays empty. After a German load, the whole snapshot and the path stay German.
TEST_F(LanguageManagerTest, BrokenFileKeepsTheLanguageShown)
{
    Write("de-lang.xml", LanguageFile("Deutsch", "<menu><menubar><file>&Datei</file></menubar></menu>"));
    Write("broken-lang.xml", LanguageFile("Kaputt", "<menu><menubar><file>Kaputt</file></menubar>"));

    {
        // Nothing shown yet: a broken file leaves English.
        LanguageManager manager;
        EXPECT_EQ(manager.LoadByFileName("broken-lang.xml"), 0);
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
        EXPECT_EQ(manager.GetLanguagePath(), "");
    }

    LanguageManager manager;
    ASSERT_EQ(manager.LoadByFileName("de-lang.xml"), 1);
    const auto german = AllTexts();
    // LoadLanguageFile takes a full path rather than a bare name, and reports failure with 0 in
    // the same way.
    EXPECT_EQ(manager.LoadLanguageFile(PathOf("broken-lang.xml")), 0);
    EXPECT_EQ(AllTexts(), german);
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&Datei");
    EXPECT_EQ(Utf8(manager.GetLanguagePath()), PathOf("de-lang.xml"));
}

// Unlike malformed XML, an empty or missing file switches the texts to English, while the
// remembered path still names the last good file.
TEST_F(LanguageManagerTest, UnreadableFileShowsEnglishAndKeepsThePath)
{
    Write("de-lang.xml", LanguageFile("Deutsch", "<menu><menubar><file>&Datei</file></menubar></menu>"));
    Write("empty-lang.xml", "");
    LanguageManager manager;
    ASSERT_EQ(manager.LoadByFileName("de-lang.xml"), 1);
    for (const char* name : {"empty-lang.xml", "missing-lang.xml"}) {
        EXPECT_EQ(manager.LoadByFileName(name), 0) << name;
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File") << name;
        EXPECT_EQ(Utf8(manager.GetLanguagePath()), PathOf("de-lang.xml")) << name;
    }
}

// LoadByFileName only looks inside the settings folder, by a bare language file name. Relative or
// absolute paths, an empty name, "..", and a non-language file name each return 0 and leave
// English, even though a matching file exists one level up.
TEST_F(LanguageManagerTest, OnlyBareNamesAreLookedUpInTheFolder)
{
    // A language file outside the settings folder, one level up.
    temp_.Write("Zentarion/x-lang.xml", LanguageFile("Out", "<menu><menubar><file>Outside</file></menubar></menu>"));
    Write("x-lang.xml", LanguageFile("In", "<menu><menubar><file>Inside</file></menubar></menu>"));
    LanguageManager manager;
    for (const char* name : {"../x-lang.xml", "./x-lang.xml", "/x-lang.xml", "", "..", "netkestra.cfg"}) {
        EXPECT_EQ(manager.LoadByFileName(name), 0) << name;
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File") << name;
    }
    EXPECT_EQ(manager.LoadByFileName("x-lang.xml"), 1);
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "Inside");

    // IsLanguageFileName ignores letter case and accepts a bare lang.xml. It rejects a name with
    // an embedded NUL, passed as an 11-byte string so it is not cut at the NUL, and any suffix
    // after .xml.
    EXPECT_TRUE(IsLanguageFileName("X-LANG.XML"));
    EXPECT_TRUE(IsLanguageFileName("lang.xml"));
    EXPECT_FALSE(IsLanguageFileName(std::string("a\0-lang.xml", 11)));
    EXPECT_FALSE(IsLanguageFileName("x-lang.xml.bak"));
}

// Some grid column titles are never translated, in normal and in factory mode alike. After
// English, after loading a file that tries to rename CHECK and MCU, and after ApplyTexts runs
// again, CHECK stays empty, PROTOCOL stays PROTOCOL, and in factory mode MCU stays MCU. Column 1
// follows the file: Machine Name becomes Name.
TEST_F(LanguageManagerTest, UntranslatedTitlesSurviveEveryLanguage)
{
    Write("de-lang.xml",
          LanguageFile("Deutsch",
                       "<table><title><machinename>Name</machinename><check>X</check><mcu>Y</mcu></title></table>"));
    for (bool factory : {false, true}) {
        // FactoryMode is a global that is set before each manager is created.
        FactoryMode = factory;
        LanguageManager manager;
        for (int step = 0; step < 3; ++step) {
            if (step == 0)
                manager.ApplyEnglish();
            else if (step == 1)
                ASSERT_EQ(manager.LoadByFileName("de-lang.xml"), 1);
            else
                manager.ApplyTexts();
            // ColumnIndexByKey looks a column up by its key, so these checks do not depend on
            // where the column sits.
            EXPECT_EQ(GridColumnTable[ColumnIndexByKey("CHECK")]->title, "") << factory << step;
            EXPECT_EQ(Utf8(GridColumnTable[1]->title), step == 0 ? "Machine Name" : "Name");
            if (factory) {
                EXPECT_EQ(GridColumnTable[ColumnIndexByKey("MCU")]->title, "MCU") << step;
            }
            EXPECT_EQ(GridColumnTable[ColumnIndexByKey("PROTOCOL")]->title, "PROTOCOL");
        }
    }
    EXPECT_TRUE(GridColumnTable.empty()) << "the manager empties the table when it goes";
}

}  // namespace

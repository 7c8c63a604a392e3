/*
 * Tests how AppConfig loads, checks, saves and protects its settings file and its language files,
 * inside the folder the SettingsTest fixture provides and reaches through PathOf, Write, Read and
 * FolderEntries. Building an AppConfig loads the settings, or writes the defaults and an English
 * language file. Load and Save return 1 on success and 0 otherwise, and the texts on show are read
 * back from global UI text tables such as MenuBarTitles. ConfigText builds one-line settings
 * documents with single values changed. Failures are caused by swapping the write, fsync and
 * rename calls through SetAtomicWriteCallsForTest, or by forking children that die during a save
 * or run as another user.
 */
#include "GUI/components/AppConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/SafeFile.h"
#include "tests/GUI/components/settings_fixture.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/fifo_watchdog.h"

using nk::AllUiTextTables;
using nk::AtomicWriteCalls;
using nk::kConfigFileMaxBytes;
using nk::SetAtomicWriteCallsForTest;
using nk::UiTextTable;

namespace {

using nktest::AllTexts;
using nktest::Utf8;

// Column orders the program writes by default: 17 entries normally, and 18 in factory mode, where
// the list differs at index 12 and adds -17.
const std::vector<int> kNormalOrder = {0, 1, 2, 3, 4, 5, 6, -7, -8, -9, -10, 11, -12, -13, -14, -15, -16};
const std::vector<int> kFactoryOrder = {0, 1, 2, 3, 4, 5, 6, -7, -8, -9, -10, 11, 12, -13, -14, -15, -16, -17};

// Builds a settings document on one line from string fields, so a test can put any text,
// well-formed or not, into exactly one element.
struct ConfigText {
    std::string language = "default-lang.xml";
    std::string discover = "6";
    std::string command = "30";
    std::string enable = "false";
    // Number of <colNN> entries written under title/order.
    int orderEntries = 17;
    // Elements after the ones the program reads.
    std::string extra;

    std::string Build() const
    {
        std::string order;
        for (int i = 0; i < orderEntries; ++i) {
            char entry[48];
            // Entry i holds kNormalOrder[i] for the first 17 and -i after that, so orderEntries =
            // 20 adds col17 to col19 holding -17, -18 and -19.
            std::snprintf(entry, sizeof entry, "<col%02d>%d</col%02d>", i, i < 17 ? kNormalOrder[i] : -i, i);
            order += entry;
        }
        return "<netkestracfg><option><language>" + language + "</language><discoverTimeout>" + discover +
               "</discoverTimeout><commandTimeout>" + command + "</commandTimeout><ipv6><enable>" + enable +
               "</enable><interface>0</interface></ipv6></option><title><order>" + order + "</order></title>" + extra +
               "</netkestracfg>";
    }
};

// A minimal German language file whose only text is the menu bar's file title, so MenuBarTitles[0]
// shows which language is loaded.
std::string GermanFile(const std::string& file = "&Datei")
{
    return "<language><name>Deutsch</name><menu><menubar><file>" + file + "</file></menubar></menu></language>";
}

// Runs `body` in a child process as `user` (root becomes that user; anyone
// else stays who they are) and returns what it returned, or what went wrong.
std::string InChildAs(uid_t user, const std::function<std::string()>& body)
{
    // The body's result comes back through a pipe, because the child's memory is gone once it
    // exits.
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        // The child keeps only the write end. Groups are dropped before setresgid and setresuid
        // because once the user has changed, the groups can no longer be changed; any failure
        // exits with 2.
        close(fds[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
            _exit(2);
        const std::string out = body();
        const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        // _exit skips the atexit handlers and stream flushes the child inherited from the parent;
        // code 3 marks a short write.
        _exit(written ? 0 : 3);
    }
    // Closing the parent's own write end lets read return 0 once the child exits; otherwise the
    // loop below would block for ever.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    // Reads until end of file, retrying on EINTR and stopping at any other error with whatever has
    // arrived so far.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Any result other than a clean exit 0 (2 for setup, 3 for a short write, or a signal) returns
    // a failure text with the partial output, so a comparison with the expected report fails
    // visibly.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed: " + out;
    return out;
}

class AppConfigTest : public nktest::SettingsTest {
protected:
    // lstat describes a link itself rather than its target; the result is 0 when the name does not
    // exist.
    mode_t ModeOf(const std::string& name) const
    {
        struct stat st {};
        return lstat(PathOf(name).c_str(), &st) == 0 ? st.st_mode : 0;
    }

    // Parses netkestra.cfg afresh from disk, so the result shows what was saved rather than what
    // is held in memory.
    std::string StoredLanguage()
    {
        XmlElement e;
        e.Parse(Read("netkestra.cfg"));
        std::string language;
        e.GetText("option/language", language);
        return language;
    }
};

TEST_F(AppConfigTest, FirstStartWritesDefaultsAndEnglish)
{
    // Runs twice, first with no file and then with an empty one; both must be treated as a first
    // start.
    for (const bool emptyFile : {false, true}) {
        if (emptyFile)
            Write("netkestra.cfg", "");
        // With umask 0 during construction, mode 0600 can only come from the program's own choice;
        // the old mask is restored right after.
        const mode_t savedUmask = umask(0);
        AppConfig config;
        umask(savedUmask);
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"default-lang.xml", "netkestra.cfg"}));
        EXPECT_EQ(ModeOf("netkestra.cfg") & 07777, 0600u) << "private whatever the umask";
        EXPECT_EQ(ModeOf("default-lang.xml") & 07777, 0600u);
        const std::string cfg = Read("netkestra.cfg");
        // No carriage return, line feed or tab anywhere in the saved file.
        EXPECT_EQ(cfg.find_first_of("\r\n\t"), std::string::npos) << "one line";
        XmlElement stored;
        ASSERT_EQ(stored.Parse(cfg), 0);
        EXPECT_EQ(stored.GetName(), "netkestracfg");

        std::vector<int> order;
        config.GetColumnOrder(order);
        EXPECT_EQ(order, kNormalOrder);
        EXPECT_EQ(config.GetDiscoverTimeout(), 6);
        EXPECT_EQ(config.GetCommandTimeout(), 30);
        EXPECT_FALSE(config.GetIPv6Enable());
        EXPECT_EQ(config.GetIPv6Interface(), 0);
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");

        // Load itself reports the missing file.
        ASSERT_EQ(std::remove(PathOf("netkestra.cfg").c_str()), 0);
        // With the file removed, Load returns 0 and writes the defaults again, so the second Load
        // finds the file and returns 1.
        EXPECT_EQ(config.Load(), 0);
        EXPECT_TRUE(Exists("netkestra.cfg"));
        EXPECT_EQ(config.Load(), 1) << "a later start reads the file";
        // Both files are removed so the second pass starts from an empty folder.
        std::remove(PathOf("netkestra.cfg").c_str());
        std::remove(PathOf("default-lang.xml").c_str());
    }
}

TEST_F(AppConfigTest, MalformedFileIsMovedAsideAndDefaultsWritten)
{
    AppConfig config;
    ConfigText oversized;
    // A value longer than kConfigFileMaxBytes on its own makes the whole file too large to read.
    oversized.language = std::string(kConfigFileMaxBytes, 'x') + "-lang.xml";
    // Elements and attributes without a name would be saved as no XML is.
    ConfigText nameless;
    nameless.enable = "true< /><a/>";
    ConfigText namelessAttribute;
    namelessAttribute.discover = "3<a =\"1\"/>";
    // Cases: a truncated document, plain text, a wrong root element, the oversized file, a
    // nameless element, a nameless attribute, and an empty tag name.
    for (const std::string& bad :
         {std::string("<netkestracfg><option><discoverTimeout>3</discoverTimeout>"), std::string("hello"),
          std::string("<foo><option><discoverTimeout>3</discoverTimeout></option></foo>"), oversized.Build(),
          nameless.Build(), namelessAttribute.Build(), std::string("<netkestracfg><></></netkestracfg>")}) {
        // Because netkestra.cfg.bad is taken, the damaged file must move to the next name,
        // netkestra.cfg.bad.1, and the older copy must stay untouched.
        Write("netkestra.cfg.bad", "an older one");
        Write("netkestra.cfg", bad);
        EXPECT_EQ(config.Load(), 0) << bad.substr(0, 80);
        EXPECT_EQ(Read("netkestra.cfg.bad"), "an older one") << "an earlier copy is kept";
        EXPECT_EQ(Read("netkestra.cfg.bad.1"), bad);
        EXPECT_EQ(config.KeptFileNotice(), "");
        // Removed so that the next case again finds .bad.1 free.
        ASSERT_EQ(std::remove(PathOf("netkestra.cfg.bad.1").c_str()), 0);
        EXPECT_EQ(config.GetDiscoverTimeout(), 6) << bad.substr(0, 80);
        std::vector<int> order;
        config.GetColumnOrder(order);
        EXPECT_EQ(order, kNormalOrder);
        // The second Load returns 1, which shows the defaults replaced the damaged file on disk.
        EXPECT_EQ(config.Load(), 1) << "the defaults were written back";
    }
}

TEST_F(AppConfigTest, ValuesReadFromTheFile)
{
    AppConfig config;
    struct Case {
        const char* label;
        ConfigText text;
        int discover;
        int command;
        bool enable;
        std::size_t orderEntries;
    };
    // Returns a ConfigText with one change applied to the defaults.
    const auto with = [](auto change) {
        ConfigText t;
        change(t);
        return t;
    };
    // -1 is what a getter returns for a value that was rejected or is missing. Only lowercase
    // "true" enables IPv6. For discover, 0, -3, 99, a non-number and an overflowing number are
    // rejected, while 7 and " 10s" (leading space, trailing letter) are read. Command accepts 60
    // but not 61 or empty. Ten order entries read as 10, and twenty are cut to 17.
    const Case cases[] = {
        {"defaults", ConfigText{}, 6, 30, false, 17},
        {"enableTRUE", with([](ConfigText& t) { t.enable = "TRUE"; }), 6, 30, false, 17},
        {"enableTrue", with([](ConfigText& t) { t.enable = "true"; }), 6, 30, true, 17},
        {"tenOrderEntries", with([](ConfigText& t) { t.orderEntries = 10; }), 6, 30, false, 10},
        {"extraOrderEntriesIgnored", with([](ConfigText& t) { t.orderEntries = 20; }), 6, 30, false, 17},
        {"discoverAbc", with([](ConfigText& t) { t.discover = "abc"; }), -1, 30, false, 17},
        {"discover0", with([](ConfigText& t) { t.discover = "0"; }), -1, 30, false, 17},
        {"discoverMinus3", with([](ConfigText& t) { t.discover = "-3"; }), -1, 30, false, 17},
        {"discover99", with([](ConfigText& t) { t.discover = "99"; }), -1, 30, false, 17},
        {"discover7", with([](ConfigText& t) { t.discover = "7"; }), 7, 30, false, 17},
        {"discover10Trailing", with([](ConfigText& t) { t.discover = " 10s"; }), 10, 30, false, 17},
        {"discoverHuge", with([](ConfigText& t) { t.discover = "99999999999999999999"; }), -1, 30, false, 17},
        {"command60", with([](ConfigText& t) { t.command = "60"; }), 6, 60, false, 17},
        {"command61", with([](ConfigText& t) { t.command = "61"; }), 6, -1, false, 17},
        {"commandEmpty", with([](ConfigText& t) { t.command = ""; }), 6, -1, false, 17},
    };
    for (const Case& c : cases) {
        Write("netkestra.cfg", c.text.Build());
        ASSERT_EQ(config.Load(), 1) << c.label;
        EXPECT_EQ(config.GetDiscoverTimeout(), c.discover) << c.label;
        EXPECT_EQ(config.GetCommandTimeout(), c.command) << c.label;
        EXPECT_EQ(config.GetIPv6Enable(), c.enable) << c.label;
        std::vector<int> order;
        config.GetColumnOrder(order);
        EXPECT_EQ(order.size(), c.orderEntries) << c.label;
    }

    // Elements the file lacks read as missing, and setters do not create them.
    Write("netkestra.cfg", "<netkestracfg><option><language>default-lang.xml</language></option></netkestracfg>");
    // The setters below target elements the file lacks, so they change nothing and Save writes the
    // document back byte for byte.
    ASSERT_EQ(config.Load(), 1);
    EXPECT_EQ(config.GetDiscoverTimeout(), -1);
    EXPECT_EQ(config.GetIPv6Interface(), -1);
    config.SetDiscoverTimeout(5);
    config.SetColumnOrder({1, 2, 3});
    ASSERT_EQ(config.Save(), 1);
    EXPECT_EQ(Read("netkestra.cfg"),
              "<netkestracfg><option><language>default-lang.xml</language></option></netkestracfg>");
}

TEST_F(AppConfigTest, SettersSurviveASaveAndRestart)
{
    {
        // Scoped so this AppConfig is destroyed before a fresh one reads the file, as a new start
        // would.
        AppConfig config;
        config.SetDiscoverTimeout(9);
        config.SetCommandTimeout(45);
        config.SetIPv6Enable(true);
        config.SetIPv6Interface(3);
        std::vector<int> order = kNormalOrder;
        // Swapping two entries shows that the order itself is stored, not just regenerated.
        std::swap(order[1], order[2]);
        order[0] = -0;  // a hidden MACHINENAME has no sign: it is shown again after a restart
        config.SetColumnOrder(order);
        ASSERT_EQ(config.Save(), 1);
    }
    AppConfig config;
    EXPECT_EQ(config.GetDiscoverTimeout(), 9);
    EXPECT_EQ(config.GetCommandTimeout(), 45);
    EXPECT_TRUE(config.GetIPv6Enable());
    EXPECT_EQ(config.GetIPv6Interface(), 3);
    std::vector<int> order;
    config.GetColumnOrder(order);
    ASSERT_EQ(order.size(), 17u);
    EXPECT_EQ(order[0], 0);
    // The swapped positions come back, and index 0 reads as plain 0.
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 1);
}

// What a settings object reads, as the program uses it.
struct ReadSettings {
    int discover;
    int command;
    bool enable;
    int interface;
    std::vector<int> order;

    // Takes a snapshot of every getter, so the settings of two starts can be compared with a
    // single ==.
    explicit ReadSettings(const AppConfig& config)
        : discover(config.GetDiscoverTimeout()), command(config.GetCommandTimeout()), enable(config.GetIPv6Enable()),
          interface(config.GetIPv6Interface())
    {
        config.GetColumnOrder(order);
    }
    bool operator==(const ReadSettings& o) const
    {
        return discover == o.discover && command == o.command && enable == o.enable && interface == o.interface &&
               order == o.order;
    }
};

// A file put together by hand reads as the same settings once the program
// has saved it, and its saved form is read and saved as itself at every
// later start. One whose saved form would change at every start is moved
// aside and the defaults take its place.
TEST_F(AppConfigTest, HandMadeFileReadsAndSavesTheSameAtEveryStart)
{
    struct Case {
        const char* label;
        std::string file;
        int discover;
        int command;
        bool enable;
        bool movedAside;
    };
    const auto with = [](auto change) {
        ConfigText t;
        change(t);
        return t.Build();
    };
    // "true<br/>yes" reads as true; "4<!-- s -->5" reads as 45, with the comment dropped and the
    // texts on both sides joined; "1\t0" reads as 10; "&#32;2&#x30;" is space, 2 and 0 by
    // character reference and reads as 20. A name that holds a reference or an apostrophe makes
    // the file one that is moved aside.
    const Case cases[] = {
        {"textsAroundAnElement", with([](ConfigText& t) { t.enable = "true<br/>yes"; }), 6, 30, true, false},
        {"textsAroundAComment", with([](ConfigText& t) { t.command = "4<!-- s -->5"; }), 6, 45, false, false},
        {"tabInsideAValue", with([](ConfigText& t) { t.discover = "1\t0"; }), 10, 30, false, false},
        {"referencesInTextsAndValues", with([](ConfigText& t) {
             t.command = "&#32;2&#x30;";
             t.extra = "<note by=\"a &amp; b\" say='\"hi\"'>x &lt; y &amp; z</note>";
         }),
         6, 20, false, false},
        {"referenceInAName", with([](ConfigText& t) {
             t.discover = "3";
             t.extra = "<a&amp;b>1</a&amp;b>";
         }),
         6, 30, false, true},
        {"apostropheInAName", with([](ConfigText& t) {
             t.discover = "3";
             t.extra = "<it's/>";
         }),
         6, 30, false, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that Exists reports only this case's move.
        std::remove(PathOf("netkestra.cfg.bad").c_str());
        Write("netkestra.cfg", c.file);
        AppConfig first;
        const ReadSettings read(first);
        EXPECT_EQ(read.discover, c.discover) << c.label;
        EXPECT_EQ(read.command, c.command) << c.label;
        EXPECT_EQ(read.enable, c.enable) << c.label;
        EXPECT_EQ(Exists("netkestra.cfg.bad"), c.movedAside) << c.label;
        if (c.movedAside) {
            EXPECT_EQ(Read("netkestra.cfg.bad"), c.file) << c.label;
        }
        // The first save fixes the saved form; each later start must read the same settings and
        // write identical bytes.
        ASSERT_EQ(first.Save(), 1) << c.label;
        const std::string saved = Read("netkestra.cfg");

        // Starts 2 to 4 each read the file, compare with the first read, save, and compare the
        // bytes with the first save.
        for (int start = 2; start <= 4; ++start) {
            AppConfig later;
            EXPECT_TRUE(ReadSettings(later) == read) << c.label << ", start " << start << ": " << Read("netkestra.cfg");
            ASSERT_EQ(later.Save(), 1) << c.label;
            EXPECT_EQ(Read("netkestra.cfg"), saved) << c.label << ", start " << start;
        }
    }
}

// What one start saves, the next start reads back with the same values. A
// value of many quotes saves as six bytes for each: a document whose saved
// form would be larger than a start reads is not kept but moved aside at
// once, and a save that would write more than that leaves the old file.
TEST_F(AppConfigTest, WhatAStartSavesTheNextStartReadsBack)
{
    // Size in bytes of a document after XmlElement parses it and writes it back, which is what a
    // save would write.
    const auto savedSize = [](const std::string& file) {
        XmlElement e;
        EXPECT_EQ(e.Parse(file), 0);
        return e.ToString().size();
    };
    const auto withNote = [](const std::string& note) {
        ConfigText t;
        t.discover = "3";
        t.extra = "<note>" + note + "</note>";
        return t.Build();
    };
    // A document whose saved form is `size` bytes (an empty note would be
    // saved otherwise).
    const auto ofSavedSize = [&](std::size_t size) {
        // Without the note's single x the document saves to savedSize(withNote("x")) - 1 bytes,
        // and the rest, room, is filled with room/6 quotes of six bytes each plus room%6 one-byte
        // x's. For example, room 20 gives 3 quotes and 2 x's, 18 + 2 = 20, so the saved form is
        // exactly size bytes.
        const std::size_t room = size - (savedSize(withNote("x")) - 1);
        return withNote(std::string(room / 6, '"') + std::string(room % 6, 'x'));
    };
    struct Case {
        const char* label;
        std::string file;
        bool kept;
    };
    // Cases: 175 KiB of quotes, small on disk but about six times larger once saved; a saved form
    // exactly at the limit; and one a byte past it.
    const Case cases[] = {
        {"175KBOfQuotes", withNote(std::string(175 * 1024, '"')), false},
        {"savedFormAtTheLimit", ofSavedSize(kConfigFileMaxBytes), true},
        {"savedFormOneByteOver", ofSavedSize(kConfigFileMaxBytes + 1), false},
    };
    for (const Case& c : cases) {
        // Checks the cases themselves: the saved size decides whether a file is kept, and every
        // file is small enough on disk to be read.
        ASSERT_EQ(savedSize(c.file) <= kConfigFileMaxBytes, c.kept) << c.label;
        ASSERT_LT(c.file.size(), kConfigFileMaxBytes) << c.label << ": a file a start reads";
        std::remove(PathOf("netkestra.cfg.bad").c_str());
        Write("netkestra.cfg", c.file);
        std::optional<ReadSettings> read;
        {
            AppConfig first;
            // A kept file shows its discover value of 3; a file moved aside leaves the default of
            // 6.
            EXPECT_EQ(first.GetDiscoverTimeout(), c.kept ? 3 : 6) << c.label;
            EXPECT_EQ(Exists("netkestra.cfg.bad"), !c.kept) << c.label;
            if (!c.kept) {
                EXPECT_TRUE(Read("netkestra.cfg.bad") == c.file) << c.label << ": the bytes moved aside";
            }
            // Values of the same length keep the saved form at its size.
            first.SetDiscoverTimeout(4);
            first.SetCommandTimeout(45);
            first.SetIPv6Enable(true);
            ASSERT_EQ(first.Save(), 1) << c.label;
            read.emplace(first);
        }
        // In every case the saved file stays within the limit.
        EXPECT_LE(std::filesystem::file_size(PathOf("netkestra.cfg")), kConfigFileMaxBytes) << c.label;

        const std::string saved = Read("netkestra.cfg");
        AppConfig next;
        EXPECT_TRUE(ReadSettings(next) == *read) << c.label;
        EXPECT_EQ(next.GetCommandTimeout(), 45) << c.label;
        EXPECT_TRUE(Read("netkestra.cfg") == saved) << c.label << ": read, not replaced";
        EXPECT_FALSE(Exists("netkestra.cfg.bad.1")) << c.label << ": the saved file was moved aside";

        // A longer value would take the saved form past the limit.
        next.SetIPv6Interface(INT_MIN);
        EXPECT_EQ(next.Save(), c.kept ? 0 : 1) << c.label;
        if (c.kept) {
            EXPECT_TRUE(Read("netkestra.cfg") == saved) << c.label << ": the file a start reads stays";
        }
        AppConfig last;
        // The next start shows which happened: 0 when the old file stayed, INT_MIN when the save
        // went through.
        EXPECT_EQ(last.GetIPv6Interface(), c.kept ? 0 : INT_MIN) << c.label;
        EXPECT_FALSE(Exists("netkestra.cfg.bad.1")) << c.label;
    }
}

TEST_F(AppConfigTest, StoredLanguageIsLoadedOnlyByBareName)
{
    // One x-lang.xml lies outside the settings folder and one inside it, with different file
    // titles, so a name that escaped the folder would show "Outside".
    temp_.Write("Zentarion/x-lang.xml", GermanFile("Outside"));
    Write("de-lang.xml", GermanFile());
    Write("x-lang.xml", "<language><name>X</name><menu><menubar><file>Inside</file></menubar></menu></language>");
    AppConfig config;

    ConfigText text;
    text.language = "de-lang.xml";
    Write("netkestra.cfg", text.Build());
    ASSERT_EQ(config.Load(), 1);
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&Datei");
    EXPECT_EQ(config.GetLanguageIndex(), 0);

    // An empty name, a parent-relative path, an absolute path, the settings file itself and "..":
    // each is refused, which leaves English on show, index -1, and default-lang.xml stored at the
    // next save.
    for (const char* name : {"", "../x-lang.xml", "/x-lang.xml", "netkestra.cfg", ".."}) {
        text.language = name;
        Write("netkestra.cfg", text.Build());
        ASSERT_EQ(config.Load(), 1) << name;
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File") << name;
        EXPECT_EQ(config.GetLanguageIndex(), -1) << name;
        ASSERT_EQ(config.Save(), 1);
        EXPECT_EQ(StoredLanguage(), "default-lang.xml") << name;
    }
}

TEST_F(AppConfigTest, SetLanguageStoresAndSavesOnlyWhatLoaded)
{
    Write("de-lang.xml", GermanFile());
    Write("broken-lang.xml", "<language><name>Kaputt</name><menu>");
    AppConfig config;
    wxArrayString names;
    // broken-lang.xml does not parse, so only Deutsch and English are listed.
    config.ListLanguages(names);
    ASSERT_EQ(names.size(), 2u) << "Deutsch and English";

    // SetLanguage writes the choice to the settings file at once, without waiting for a Save.
    config.SetLanguage("Deutsch");
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&Datei");
    EXPECT_EQ(StoredLanguage(), "de-lang.xml") << "saved at once";
    EXPECT_EQ(config.GetLanguageIndex(), 0);

    const std::string before = Read("netkestra.cfg");
    // An unknown name switches the display to English but neither saves nor changes the index.
    config.SetLanguage("Klingon");
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
    EXPECT_EQ(Read("netkestra.cfg"), before);
    EXPECT_EQ(config.GetLanguageIndex(), 0);

    // A file that became broken after listing is not stored either.
    config.SetLanguage("Deutsch");
    // de-lang.xml breaks after being listed, so switching back to it fails. English stays on show,
    // and the stored name stays the one from the English choice.
    Write("de-lang.xml", "<language><name>Deutsch</name><menu>");
    config.SetLanguage("English");
    config.SetLanguage("Deutsch");
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File") << "English stays shown";
    EXPECT_EQ(StoredLanguage(), "default-lang.xml");
}

TEST_F(AppConfigTest, DefaultLanguageFileRoundTrips)
{
    AppConfig config;
    const auto english = AllTexts();
    const std::string file = Read("default-lang.xml");
    // The program's own format: the ampersand is written raw rather than as &amp;, and no comments
    // are written.
    EXPECT_NE(file.find("<file>&File</file>"), std::string::npos) << "a bare ampersand";
    EXPECT_EQ(file.find("&amp;"), std::string::npos);
    EXPECT_EQ(file.find("<!--"), std::string::npos);
    EXPECT_NE(file.find("<opt09>Status</opt09>"), std::string::npos);

    wxArrayString names;
    config.ListLanguages(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "English");

    // Every text in every table is overwritten with "x" first, so the reload must restore each one
    // from the file, which shows the file covers all of them.
    for (const UiTextTable& table : AllUiTextTables())
        std::fill(table.texts, table.texts + table.size, wxString("x"));
    ASSERT_EQ(config.LoadByFileName("default-lang.xml"), 1);
    EXPECT_EQ(AllTexts(), english);
    EXPECT_EQ(Utf8(MenuItemLabels[12]), "Customize Columns");
    EXPECT_EQ(Utf8(MenuItemHelps[12]), "Please select the columns to show and define their order");
}

TEST_F(AppConfigTest, FolderThatIsAFileStillShowsEnglish)
{
    const auto file = temp_.Write("plainfile", "not a folder");
    // XDG_CONFIG_HOME names a regular file, so no settings folder can be made under it; the
    // built-in English texts and default values must still be there.
    env_.Set("XDG_CONFIG_HOME", file.string());
    AppConfig config;
    EXPECT_EQ(config.Save(), 0);
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
    EXPECT_EQ(Utf8(ButtonTexts[0]), "OK");
    EXPECT_EQ(config.GetDiscoverTimeout(), 6);
}

// Replacement write that fails with ENOSPC, as on a full disk.
ssize_t FailWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}
// Replacement rename that fails with EACCES.
int FailRename(const char*, const char*)
{
    errno = EACCES;
    return -1;
}

TEST_F(AppConfigTest, FailedSaveKeepsTheOldFile)
{
    AppConfig config;
    const std::string before = Read("netkestra.cfg");
    // First the write fails, then the rename. In each case the old bytes stay and no temporary is
    // left beside them.
    const AtomicWriteCalls failures[] = {{FailWrite, ::fsync, ::rename}, {::write, ::fsync, FailRename}};
    for (const AtomicWriteCalls& calls : failures) {
        config.SetDiscoverTimeout(2);
        SetAtomicWriteCallsForTest(&calls);
        const int rc = config.Save();
        // Restored straight away so that later saves use the real calls.
        SetAtomicWriteCallsForTest(nullptr);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(Read("netkestra.cfg"), before);
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"default-lang.xml", "netkestra.cfg"}));
    }
}

// An exit code different from 0 and from the failure codes, so the parent can tell the child ended
// inside the rename.
constexpr int kDiedRenaming = 43;

// _exit ends the process with no cleanup, as a crash between writing the temporary and renaming it
// would.
int DieAtRename(const char*, const char*) { _exit(kDiedRenaming); }

// A save killed after its temporary got its name and before the rename
// leaves "netkestra.cfg.tmp" and eight letters or digits beside the file;
// the next start removes it. Only that: names of another pattern, a
// temporary changed a moment ago (a save of another window may be under
// way), a folder, a link (never followed) and another user's file stay.
TEST_F(AppConfigTest, StartRemovesTheTemporariesOfSavesThatDied)
{
    AppConfig config;
    const std::string before = Read("netkestra.cfg");
    // Forked so that the dying save ends only the child; the parent keeps running and inspects the
    // folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const AtomicWriteCalls dying = {::write, ::fsync, DieAtRename};
        SetAtomicWriteCallsForTest(&dying);
        config.SetDiscoverTimeout(4);
        config.Save();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDiedRenaming) << "the save died at its rename";
    std::vector<std::string> left = FolderEntries();
    ASSERT_EQ(left.size(), 3u);
    // FolderEntries is sorted, so after default-lang.xml and netkestra.cfg the third entry is the
    // leftover temporary.
    const std::string temporary = left[2];
    ASSERT_EQ(temporary.rfind("netkestra.cfg.tmp", 0), 0u) << temporary;

    // Near misses of the pattern: another file's prefix, seven and nine characters, a hyphen, X
    // instead of the dot, and a leading x. Each must survive.
    const std::vector<std::string> kept = {"default-lang.xml.tmpAbCd1234", "netkestra.cfg.tmpAbCd123",
                                           "netkestra.cfg.tmpAbCd12345",   "netkestra.cfg.tmpAbCd-234",
                                           "netkestra.cfgXtmpAbCd1234",    "xnetkestra.cfg.tmpAbCd1234"};
    for (const std::string& name : kept)
        Write(name, name);
    Write("netkestra.cfg.tmpFolder12/inside", "");
    const auto outside = temp_.Write("elsewhere.cfg", "not the program's");
    // A link with the pattern's name that points at a file outside the folder; the target must
    // keep its text.
    ASSERT_EQ(symlink(outside.c_str(), PathOf("netkestra.cfg.tmpLinkLink").c_str()), 0);
    const bool root = geteuid() == 0;
    // Only root can give a file another owner, so that case runs only as root.
    if (root) {
        Write("netkestra.cfg.tmpOthers12", "another user's");
        ASSERT_EQ(chown(PathOf("netkestra.cfg.tmpOthers12").c_str(), 65534, 65534), 0);
    }
    // All of it older than a writer at work leaves its file.
    const struct timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // AT_SYMLINK_NOFOLLOW dates the link itself; its target is dated separately below.
    for (const std::string& name : FolderEntries())
        ASSERT_EQ(utimensat(AT_FDCWD, PathOf(name).c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0) << name;
    ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), anHourAgo, 0), 0);
    // Written after the backdating, so it counts as recent and must be left alone as a save that
    // may still be running.
    Write("netkestra.cfg.tmpFreshOne", "a save under way");

    AppConfig next;
    std::vector<std::string> expected = kept;
    // The leftover temporary is the one entry missing from this list, which shows it was removed.
    expected.insert(expected.end(), {"default-lang.xml", "netkestra.cfg", "netkestra.cfg.tmpFolder12",
                                     "netkestra.cfg.tmpFreshOne", "netkestra.cfg.tmpLinkLink"});
    if (root)
        expected.push_back("netkestra.cfg.tmpOthers12");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(), expected);
    EXPECT_EQ(Read("netkestra.cfg"), before) << "the save that died changed nothing";
    EXPECT_EQ(Read("netkestra.cfg.tmpLinkLink"), "not the program's");
}

// Every name a damaged copy may take is in the way (a folder, then copies of
// earlier starts): none is replaced, and the file stays where it is.
TEST_F(AppConfigTest, MalformedFileThatCannotBeMovedAsideIsKeptAndNeverSavedOver)
{
    Write("de-lang.xml", GermanFile());
    // A folder holds netkestra.cfg.bad and files hold every numbered name up to the last, so no
    // name is free for the damaged file.
    Write("netkestra.cfg.bad/keep", "");
    for (int n = 1; n < nk::kDamagedConfigCopies; ++n)
        Write("netkestra.cfg.bad." + std::to_string(n), "copy " + std::to_string(n));
    const std::string bad = "<netkestracfg><option><discoverTimeout>3</discoverTimeout>";
    Write("netkestra.cfg", bad);

    // Captures debug-log lines so the test can count how often the failure was reported.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    {
        AppConfig config;
        EXPECT_EQ(Read("netkestra.cfg"), bad);
        const std::string notice = Utf8(config.KeptFileNotice());
        EXPECT_EQ(notice, "Settings will not be saved: cannot move the damaged " + PathOf("netkestra.cfg") +
                              " aside (netkestra.cfg.bad to netkestra.cfg.bad.9 all hold earlier copies)");
        EXPECT_EQ(config.GetDiscoverTimeout(), 6) << "defaults in memory";
        std::vector<int> order;
        config.GetColumnOrder(order);
        EXPECT_EQ(order, kNormalOrder);
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");

        config.SetDiscoverTimeout(8);
        // While the damaged file is kept, neither Save nor the language change writes, so the file
        // keeps its bytes.
        EXPECT_EQ(config.Save(), 0) << "the save at exit is refused";
        config.SetLanguage("Deutsch");
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&Datei") << "the choice is kept in memory";
        EXPECT_EQ(Read("netkestra.cfg"), bad);
    }
    EXPECT_EQ(Read("netkestra.cfg"), bad);
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("netkestra.cfg.bad")));
    for (int n = 1; n < nk::kDamagedConfigCopies; ++n)
        EXPECT_EQ(Read("netkestra.cfg.bad." + std::to_string(n)), "copy " + std::to_string(n));

    // A marker line: once the viewer shows it, every earlier line has arrived and the count is
    // complete.
    DebugPrintf("%s", "end of the settings run");
    ASSERT_TRUE(viewer.WaitFor(1));
    std::size_t reports = 0;
    bool ended = false;
    // Recounts up to 200 times, 50 ms apart, until the marker appears.
    for (int wait = 0; wait < 200 && !ended; ++wait) {
        reports = 0;
        const auto lines = viewer.Texts();
        for (const auto& line : lines) {
            reports += line.text.find("cannot move the damaged") != std::string::npos;
            ended = ended || line.text.find("end of the settings run") != std::string::npos;
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(reports, 1u) << "logged once";

    // Once a name is free the file is moved aside there and saving resumes.
    std::filesystem::remove_all(PathOf("netkestra.cfg.bad"));
    // With .bad free again, this start moves the file there, clears the notice, and can save.
    AppConfig config;
    EXPECT_EQ(Read("netkestra.cfg.bad"), bad);
    EXPECT_EQ(config.KeptFileNotice(), "");
    config.SetDiscoverTimeout(8);
    ASSERT_EQ(config.Save(), 1);
    EXPECT_EQ(config.Load(), 1);
    EXPECT_EQ(config.GetDiscoverTimeout(), 8);
}

// A settings file this user cannot read: a file without read permission, or
// one a run as root left (mode 0600). The program runs on the defaults and
// never writes over the file, neither at the save at exit nor at a language
// change, and says why. As root, whom permissions do not bind, the start runs
// in a child that has become another user.
TEST_F(AppConfigTest, FileThatCannotBeReadIsNeverReplaced)
{
    const bool root = geteuid() == 0;
    // As root the child switches to user 65534; otherwise it runs as the current user.
    const uid_t user = root ? 65534 : geteuid();
    struct Case {
        const char* label;
        uid_t owner;
        mode_t mode;
    };
    // Mode 0 denies reading even to the owner, and a root-owned 0600 file denies it to everyone
    // else.
    const Case cases[] = {{"noReadPermission", user, 0}, {"leftByARunAsRoot", 0, 0600}};
    ConfigText text;
    text.discover = "3";
    const std::string file = PathOf("netkestra.cfg");
    for (const Case& c : cases) {
        if (c.owner == 0 && !root)
            continue;  // takes root to make
        Write("netkestra.cfg", text.Build());
        if (root) {
            // The folder chain is handed to the child's user, so only the file's own permissions
            // stand in the way.
            for (const std::string& level : {temp_.str(), temp_.str() + "/Zentarion", Folder()})
                ASSERT_EQ(chown(level.c_str(), user, user), 0);
            ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);

        // The child records the notice, the discover value it shows and the result of a save, then
        // tries a language change, which must not write either.
        const std::string report = InChildAs(user, [] {
            AppConfig config;
            std::string r = Utf8(config.KeptFileNotice()) + "\n";
            r += "discover " + std::to_string(config.GetDiscoverTimeout()) + "\n";
            config.SetDiscoverTimeout(9);
            r += "save " + std::to_string(config.Save()) + "\n";
            config.SetLanguage("English");
            return r;
        });
        EXPECT_EQ(report,
                  "Settings will not be saved: cannot read " + file + " (Permission denied)\ndiscover 6\nsave 0\n")
            << c.label;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Unchanged mode, owner and bytes show that neither the save nor the language change
        // replaced the file.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.label;
        EXPECT_EQ(st.st_uid, c.owner) << c.label;
        // Read access is restored so the test can compare the bytes.
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(Read("netkestra.cfg"), text.Build()) << c.label << ": the user's bytes";
        EXPECT_TRUE(Exists("default-lang.xml")) << c.label;
    }
}

TEST_F(AppConfigTest, FifoAsSettingsOrLanguageFileIsNotWaitedOn)
{
    // The first start creates the folder and its files; then the settings file is replaced by a
    // FIFO.
    AppConfig first;  // the folder and its files
    ASSERT_EQ(std::remove(PathOf("netkestra.cfg").c_str()), 0);
    ASSERT_EQ(mkfifo(PathOf("netkestra.cfg").c_str(), 0600), 0);
    {
        nktest::FifoWatchdog watchdog(PathOf("netkestra.cfg"));
        AppConfig config;
        EXPECT_TRUE(watchdog.Finish()) << "the settings read waited on the FIFO";
        EXPECT_EQ(config.GetDiscoverTimeout(), 6);
        EXPECT_EQ(config.Save(), 0) << "a FIFO is not replaced";
        EXPECT_EQ(Utf8(config.KeptFileNotice()),
                  "Settings will not be saved: cannot read " + PathOf("netkestra.cfg") + " (not a regular file)");
        EXPECT_TRUE(S_ISFIFO(ModeOf("netkestra.cfg")));
    }

    ASSERT_EQ(std::remove(PathOf("netkestra.cfg").c_str()), 0);
    ConfigText text;
    // This time valid settings name a language file that is a FIFO: it is skipped, English shows,
    // and the index is -1.
    text.language = "fifo-lang.xml";
    Write("netkestra.cfg", text.Build());
    ASSERT_EQ(mkfifo(PathOf("fifo-lang.xml").c_str(), 0600), 0);
    nktest::FifoWatchdog watchdog(PathOf("fifo-lang.xml"));
    AppConfig config;
    EXPECT_TRUE(watchdog.Finish()) << "the language read waited on the FIFO";
    EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
    EXPECT_EQ(config.GetLanguageIndex(), -1);
}

TEST_F(AppConfigTest, LinkedSettingsFileIsReadAndSavedThroughTheLink)
{
    temp_.Write("dotfiles/netkestra.cfg", ConfigText{}.Build());
    AppConfig first;
    ASSERT_EQ(std::remove(PathOf("netkestra.cfg").c_str()), 0);
    // netkestra.cfg becomes a link into another folder.
    ASSERT_EQ(symlink((temp_.str() + "/dotfiles/netkestra.cfg").c_str(), PathOf("netkestra.cfg").c_str()), 0);

    AppConfig config;
    config.SetDiscoverTimeout(4);
    ASSERT_EQ(config.Save(), 1);
    // The save writes through to the target instead of replacing the link with a plain file.
    EXPECT_TRUE(S_ISLNK(ModeOf("netkestra.cfg"))) << "the link stays";
    XmlElement stored;
    ASSERT_EQ(stored.Parse(Read("netkestra.cfg")), 0);
    std::string seconds;
    stored.GetText("discoverTimeout", seconds);
    EXPECT_EQ(seconds, "4");
}

TEST_F(AppConfigTest, FactoryModeNeverTouchesTheSettingsFile)
{
    Write("de-lang.xml", GermanFile());
    {
        // With FactoryMode set, the grid has 25 columns, the order is the 18-entry factory one,
        // and nothing is written: after a language change the folder still holds only de-lang.xml.
        FactoryMode = true;
        AppConfig config;
        EXPECT_EQ(GridColumnTable.size(), 25u);
        std::vector<int> order;
        config.GetColumnOrder(order);
        EXPECT_EQ(order, kFactoryOrder);
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&File");
        config.SetLanguage("Deutsch");
        EXPECT_EQ(Utf8(MenuBarTitles[0]), "&Datei");
        EXPECT_EQ(config.GetLanguageIndex(), 0) << "the choice is kept in memory";
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"de-lang.xml"}));
    }

    ConfigText text;
    text.discover = "3";
    // FactoryMode is still set here, so a file with discover 3 is neither read nor overwritten by
    // language changes.
    Write("netkestra.cfg", text.Build());
    const std::string before = Read("netkestra.cfg");
    AppConfig config;
    EXPECT_EQ(config.GetDiscoverTimeout(), 6) << "the file is not read";
    config.SetLanguage("Deutsch");
    config.SetLanguage("English");
    EXPECT_EQ(Read("netkestra.cfg"), before);
}

}  // namespace

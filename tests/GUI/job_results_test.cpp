// Where finished exports are written: the names and places of exported
// configurations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "GUI/ExportNames.h"

namespace {

using namespace nk;

// Creates a directory of its own under /tmp with mkdtemp and removes it, with everything written
// into it, when the test ends, so the files a test writes to prove a name usable never meet those
// of another test or run.
class TempFolder {
public:
    TempFolder()
    {
        // A writable array, because mkdtemp replaces the six X characters in place and the
        // resulting name is then copied into path.
        char pattern[] = "/tmp/nk_export_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// One row of the naming table: the file name and machine name go to ExportBaseName, and afreey to
// ExportConfigPath, where it selects ".gz" over ".cfg" as the expected names show.
struct NameCase {
    const char* what;
    std::string fileName;
    wxString machineName;
    bool afreey;
    // File name inside the folder.
    wxString expected;
};

// The cases trace the fallbacks: a file name keeps only its last part ("../x" and "/etc/x" give
// "x"), an unusable one ("..", a control character) gives way to the machine name, whose slashes,
// backslashes and control characters each become '_', and an empty or ".." machine name gives way
// to the MAC.
TEST(ExportNames, ExportsLandInsideTheChosenFolderUnderASafeName)
{
    TempFolder folder;
    const wxString mac = "00:1A:2B:00:00:01";
    // 300 single-byte characters come back as 100, so the base has a character cap besides the
    // byte limit tested below.
    const std::string longName(300, 'n');
    const std::vector<NameCase> cases = {
        {"device name, Afreey", "cfg_a", "Lobby", true, "cfg_a(10.0.0.5).gz"},
        {"no device name", "", "Lobby", false, "Lobby(10.0.0.5).cfg"},
        {"parent folder", "../x", "Lobby", false, "x(10.0.0.5).cfg"},
        {"absolute path", "/etc/x", "Lobby", false, "x(10.0.0.5).cfg"},
        {"dot dot only", "..", "Lobby", false, "Lobby(10.0.0.5).cfg"},
        {"control character",
         "a\x01"
         "b",
         "Lobby", false, "Lobby(10.0.0.5).cfg"},
        {"machine name with slashes", "", "../up\\x\x02", false, ".._up_x_(10.0.0.5).cfg"},
        {"machine name dot dot", "", "..", false, mac + "(10.0.0.5).cfg"},
        {"nothing at all", "", "", false, mac + "(10.0.0.5).cfg"},
        {"300 characters", longName, "Lobby", false, wxString(std::string(100, 'n')) + "(10.0.0.5).cfg"},
    };
    for (const NameCase& c : cases) {
        const wxString base = ExportBaseName(c.fileName, c.machineName, mac);
        wxString path;
        // ASSERT ends the loop at the first case that gets no path, and c.what names it.
        ASSERT_TRUE(ExportConfigPath(folder.path, base, "10.0.0.5", c.afreey, path)) << c.what;
        EXPECT_EQ(path, wxString(folder.path) + "/" + c.expected) << c.what;
    }
}

// Each copy is decoded from UTF-8, so a multi-byte character stays one character of the wxString
// and cuts can be counted in characters.
wxString Repeat(const char* utf8, int times)
{
    wxString text;
    for (int i = 0; i < times; ++i)
        text += wxString::FromUTF8(utf8);
    return text;
}

// Counts the last path component in UTF-8 bytes, the unit kMaxLeafNameBytes limits, not in
// characters.
std::size_t LeafBytes(const wxString& path) { return std::string(wxFileName(path).GetFullName().utf8_str()).size(); }

// Three bytes a character in UTF-8; the emoji four, "é" two.
const char kCjk[] = "\xE5\x90\x8D";
const char kEmoji[] = "\xF0\x9F\x98\x80";
const char kLatin[] = "\xC3\xA9";

struct LongNameCase {
    const char* what;
    wxString machineName;
    bool afreey;
    // Expected base; the name is base + "(10.0.0.5).cfg" (14 bytes) or
    // "(10.0.0.5).gz" (13 bytes).
    wxString base;
};

// The limit is 255 bytes, as the case names say: 80 CJK characters give 240 + 14 = 254 bytes,
// while 81 would give 257; with ".gz" 81 would still give 256. 60 emoji give 254, and "a" plus 80
// CJK gives exactly 255 and is kept whole.
TEST(ExportNames, LongNamesAreCutAtACharacterSoTheFileCanBeWritten)
{
    TempFolder folder;
    const std::vector<LongNameCase> cases = {
        {"100 CJK characters", Repeat(kCjk, 100), false, Repeat(kCjk, 80)},
        {"100 CJK characters, Afreey", Repeat(kCjk, 100), true, Repeat(kCjk, 80)},
        {"100 emoji", Repeat(kEmoji, 100), false, Repeat(kEmoji, 60)},
        {"mixed, the limit inside a character", "ab" + Repeat(kCjk, 98), false, "ab" + Repeat(kCjk, 79)},
        {"mixed, exactly 255 bytes", "a" + Repeat(kCjk, 80), false, "a" + Repeat(kCjk, 80)},
        {"mixed, one byte over", "ab" + Repeat(kCjk, 80), false, "ab" + Repeat(kCjk, 79)},
        {"emoji, exactly 255 bytes", "x" + Repeat(kEmoji, 99), false, "x" + Repeat(kEmoji, 60)},
        {"emoji, the limit inside a character", "xy" + Repeat(kEmoji, 98), false, "xy" + Repeat(kEmoji, 59)},
        {"two-byte letters fit whole", Repeat(kLatin, 100), false, Repeat(kLatin, 100)},
    };
    for (const LongNameCase& c : cases) {
        const wxString base = ExportBaseName("", c.machineName, "00:1A:2B:00:00:01");
        wxString path;
        ASSERT_TRUE(ExportConfigPath(folder.path, base, "10.0.0.5", c.afreey, path)) << c.what;
        EXPECT_EQ(path, wxString(folder.path) + "/" + c.base + (c.afreey ? "(10.0.0.5).gz" : "(10.0.0.5).cfg"))
            << c.what;
        EXPECT_LE(LeafBytes(path), kMaxLeafNameBytes) << c.what;
        const std::string file(path.utf8_str());
        // Writing the file checks that the file system accepts the name, not only that the byte
        // count fits.
        std::ofstream(file, std::ios::binary) << c.what;
        std::error_code error;
        EXPECT_TRUE(std::filesystem::exists(file, error)) << c.what << ": " << error.message();
    }
}

// 84 CJK characters plus ".tgz" make 256 bytes, so 83 remain (253). "_1" brings this to 255, which
// still fits. "_10" would make 256, so 82 remain (253).
TEST(ExportNames, NumberedNamesOfALongNameStayWithinTheLimit)
{
    TempFolder folder;
    // 252 bytes before the extension: one character goes at once, one more
    // when the number needs two digits.
    const std::string name = std::string(Repeat(kCjk, 84).utf8_str()) + ".tgz";
    const wxString dir = wxString(folder.path) + "/";
    std::vector<wxString> paths;
    // Each path is created before the next call, so UniqueExportPath finds it taken and moves to
    // the next number.
    for (int i = 0; i <= 10; ++i) {
        wxString path;
        ASSERT_TRUE(UniqueExportPath(folder.path, name, path)) << i;
        EXPECT_LE(LeafBytes(path), kMaxLeafNameBytes) << i;
        const std::string file(path.utf8_str());
        std::ofstream(file, std::ios::binary) << i;
        std::error_code error;
        ASSERT_TRUE(std::filesystem::exists(file, error)) << i << ": " << error.message();
        paths.push_back(path);
    }
    EXPECT_EQ(paths[0], dir + Repeat(kCjk, 83) + ".tgz");
    EXPECT_EQ(paths[1], dir + Repeat(kCjk, 83) + "_1.tgz");
    EXPECT_EQ(paths[9], dir + Repeat(kCjk, 83) + "_9.tgz");
    EXPECT_EQ(paths[10], dir + Repeat(kCjk, 82) + "_10.tgz");
}

TEST(ExportNames, WithoutAFolderOrWithAnAddressThatLeavesItThereIsNoPath)
{
    TempFolder folder;
    wxString path = "untouched";
    // An empty folder gives no path, and the out parameter keeps its old value.
    EXPECT_FALSE(ExportConfigPath("", "cfg", "10.0.0.5", false, path));
    EXPECT_FALSE(UniqueExportPath("", "20201231_235959.tgz", path));
    EXPECT_EQ(path, "untouched");
    // The address comes from an editable cell.
    ASSERT_TRUE(ExportConfigPath(folder.path, "cfg", "../../etc", false, path));
    // The dots of the address stay and its slashes become '_', so the file stays in the chosen
    // folder.
    EXPECT_EQ(path, wxString(folder.path) + "/cfg(.._.._etc).cfg");
    // An address that alone would not fit in a file name.
    EXPECT_FALSE(ExportConfigPath(folder.path, "cfg", Repeat(kEmoji, 70), false, path));
    EXPECT_EQ(path, wxString(folder.path) + "/cfg(.._.._etc).cfg");
}

TEST(ExportNames, TheValueIPNameIsTheTimeInUtcWhateverTheLocalZone)
{
    // TZ is process-wide, so it is saved here and put back below; otherwise later tests would run
    // in the Taipei zone.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Taipei", 1);
    // tzset makes the C time functions reread TZ, both here and again after the restore.
    tzset();
    // 2020-12-31 23:59:59 UTC.
    EXPECT_EQ(ValueIPExportName(1609459199), "20201231_235959.tgz");
    EXPECT_EQ(ValueIPExportName(1614953229), "20210305_140709.tgz");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Three requests for the same name in one folder, each file written before the next request, give
// the plain name, then "_1", then "_2".
TEST(ExportNames, ASecondExportInTheSameSecondGetsANumberedName)
{
    TempFolder folder;
    std::vector<wxString> paths;
    for (int i = 0; i < 3; ++i) {
        wxString path;
        ASSERT_TRUE(UniqueExportPath(folder.path, "20201231_235959.tgz", path));
        std::ofstream(path.ToStdString()) << i;
        paths.push_back(path);
    }
    const wxString dir = wxString(folder.path) + "/";
    EXPECT_EQ(paths[0], dir + "20201231_235959.tgz");
    EXPECT_EQ(paths[1], dir + "20201231_235959_1.tgz");
    EXPECT_EQ(paths[2], dir + "20201231_235959_2.tgz");
}

}  // namespace

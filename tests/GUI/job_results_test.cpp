// What finished jobs write, decided without a window: the STATUS of each
// job reply, and the names and places of exported configurations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "GUI/ExportNames.h"
#include "GUI/JobSinks.h"

namespace {

using namespace nk;

struct JobCase {
    const char* what;
    JobOperation operation;
    const char* protocol;
    int status;
    std::string body;
    int percent;
    const char* shown;
    // Expected.
    std::string statusText;
    bool writeFile;
    int countdown;
    bool startTrace;
    bool stopTrace;
};

const std::string kCode1 = "<ResponseStatus><statusCode>1</statusCode></ResponseStatus>";
const std::string kCode7 = "<ResponseStatus><requestURL>/x</requestURL><statusCode>7</statusCode></ResponseStatus>";
const std::string kCode2 = "<ResponseStatus><statusCode>2</statusCode></ResponseStatus>";

TEST(JobSinks, EachReplyGivesItsStatusFileAndCountdown)
{
    using Op = JobOperation;
    const std::vector<JobCase> cases = {
        {"export accepted", Op::SaveConfig, "Tarsk", 200, "bytes", 0, "", "", true, 0, false, false},
        {"export refused", Op::SaveConfig, "Afreey", 404, "bytes", 0, "", "Fail", false, 0, false, false},
        {"reboot code 7", Op::Reboot, "Tarsk", 200, kCode7, 0, "", "Success", false, 0, false, false},
        {"reboot code 2", Op::Reboot, "Tarsk", 200, kCode2, 0, "", "Fail", false, 0, false, false},
        {"reboot no XML", Op::Reboot, "Tarsk", 200, "statusCode 1", 0, "", "Fail", false, 0, false, false},
        {"reboot no code", Op::Reboot, "Tarsk", 200, "<a><b>1</b></a>", 0, "", "Fail", false, 0, false, false},
        {"reboot Afreey", Op::Reboot, "Afreey", 200, "", 0, "", "Success", false, 0, false, false},
        {"reboot failed job", Op::Reboot, "DynaColor", -1, "", 0, "", "Fail", false, 0, false, false},
        {"import code 1", Op::UploadConfig, "Tarsk", 200, kCode1, 0, "", "Success", false, 0, false, false},
        {"import DynaColor -1", Op::UploadConfig, "DynaColor", -1, "", 0, "", "Fail", false, 0, false, false},
        {"import DynaColor 401", Op::UploadConfig, "DynaColor", 401, "", 0, "", "Fail", false, 0, false, false},
        {"import DynaColor 200", Op::UploadConfig, "DynaColor", 200, "", 0, "", "Success", false, 0, false, false},
        {"reset DynaColor 500", Op::FactoryReset, "DynaColor", 500, "", 0, "", "Fail", false, 0, false, false},
        {"reset DynaColor 204", Op::FactoryReset, "DynaColor", 204, "", 0, "", "Success", false, 0, false, false},
        {"reset Afreey", Op::FactoryReset, "Afreey", 200, "", 0, "", "Success", false, 0, false, false},
        {"reset failed job", Op::FactoryReset, "Tarsk", 403, kCode1, 0, "", "Fail", false, 0, false, false},
        {"upload Afreey", Op::UpdateFW, "Afreey", 200, "", 0, "", "", false, 300, false, false},
        {"upload DynaColor OK", Op::UpdateFW, "DynaColor", 200, "<r>OK</r>", 0, "", "", false, 300, false, false},
        {"upload DynaColor no OK", Op::UpdateFW, "DynaColor", 200, "<r>busy</r>", 0, "", "Fail", false, 0, false,
         false},
        {"upload code 1", Op::UpdateFW, "Tarsk", 200, kCode1, 0, "", "Uploading", false, 0, true, false},
        {"upload code 2", Op::UpdateFW, "Tarsk", 200, kCode2, 0, "", "Fail", false, 0, false, false},
        {"upload failed job", Op::UpdateFW, "Afreey", -1, "", 0, "", "Fail", false, 0, false, false},
        {"progress 55", Op::UpdateFWProgress, "", 200, "", 55, "Uploading", "Flushing 55 %", false, 0, false, false},
        {"progress 55 again", Op::UpdateFWProgress, "", 200, "", 55, "Flushing 55 %", "", false, 0, false, false},
        {"progress 100", Op::UpdateFWProgress, "", 200, "", 100, "", "Success", false, 0, false, true},
        {"progress 101", Op::UpdateFWProgress, "", 200, "", 101, "", "Success", false, 0, false, true},
        {"progress -1", Op::UpdateFWProgress, "", 200, "", -1, "", "Fail", false, 0, false, true},
    };
    for (const JobCase& c : cases) {
        JobResult job;
        job.operation = c.operation;
        job.protocol = c.protocol;
        job.status = c.status;
        job.body = c.body;
        job.percent = c.percent;
        job.shownStatus = c.shown;
        const JobOutcome outcome = DecideJobResult(job);
        EXPECT_EQ(outcome.status, c.statusText) << c.what;
        EXPECT_EQ(outcome.writeFile, c.writeFile) << c.what;
        EXPECT_EQ(outcome.countdown, c.countdown) << c.what;
        EXPECT_EQ(outcome.startTrace, c.startTrace) << c.what;
        EXPECT_EQ(outcome.stopTrace, c.stopTrace) << c.what;
    }
}

TEST(JobSinks, AnUploadOfAnUnknownCategoryFailsWithoutStartingTheProgressJob)
{
    JobResult job;
    job.operation = JobOperation::UpdateFW;
    job.protocol = "Tarsk";
    job.status = 200;
    job.body = kCode1;
    job.category = -1;
    const JobOutcome outcome = DecideJobResult(job);
    EXPECT_EQ(outcome.status, "Fail");
    EXPECT_FALSE(outcome.startTrace);
}

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/nk_export_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

struct NameCase {
    const char* what;
    std::string fileName;
    wxString machineName;
    bool afreey;
    // File name inside the folder.
    wxString expected;
};

TEST(ExportNames, ExportsLandInsideTheChosenFolderUnderASafeName)
{
    TempFolder folder;
    const wxString mac = "00:1A:2B:00:00:01";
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
        ASSERT_TRUE(ExportConfigPath(folder.path, base, "10.0.0.5", c.afreey, path)) << c.what;
        EXPECT_EQ(path, wxString(folder.path) + "/" + c.expected) << c.what;
    }
}

wxString Repeat(const char* utf8, int times)
{
    wxString text;
    for (int i = 0; i < times; ++i)
        text += wxString::FromUTF8(utf8);
    return text;
}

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
        std::ofstream(file, std::ios::binary) << c.what;
        std::error_code error;
        EXPECT_TRUE(std::filesystem::exists(file, error)) << c.what << ": " << error.message();
    }
}

TEST(ExportNames, NumberedNamesOfALongNameStayWithinTheLimit)
{
    TempFolder folder;
    // 252 bytes before the extension: one character goes at once, one more
    // when the number needs two digits.
    const std::string name = std::string(Repeat(kCjk, 84).utf8_str()) + ".tgz";
    const wxString dir = wxString(folder.path) + "/";
    std::vector<wxString> paths;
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
    EXPECT_FALSE(ExportConfigPath("", "cfg", "10.0.0.5", false, path));
    EXPECT_FALSE(UniqueExportPath("", "20201231_235959.tgz", path));
    EXPECT_EQ(path, "untouched");
    // The address comes from an editable cell.
    ASSERT_TRUE(ExportConfigPath(folder.path, "cfg", "../../etc", false, path));
    EXPECT_EQ(path, wxString(folder.path) + "/cfg(.._.._etc).cfg");
    // An address that alone would not fit in a file name.
    EXPECT_FALSE(ExportConfigPath(folder.path, "cfg", Repeat(kEmoji, 70), false, path));
    EXPECT_EQ(path, wxString(folder.path) + "/cfg(.._.._etc).cfg");
}

TEST(ExportNames, TheValueIPNameIsTheTimeInUtcWhateverTheLocalZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Taipei", 1);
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

/*
 * Tests where the settings folder lies and how it is made. SettingsFolderPath yields
 * XDG_CONFIG_HOME when it is absolute, or HOME/.config otherwise, followed by Zentarion/Net
 * Kestra, and creates nothing. MakeSettingsFolder creates each missing level with mode 0700,
 * leaves existing levels alone and returns the same path on every call. SettingsFilePath joins a
 * folder and a file name and gives an empty path for an empty folder.
 */
#include "core/SettingsFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using nk::MakeSettingsFolder;
using nk::SettingsFilePath;
using nk::SettingsFolderPath;

namespace {

// Returns the permission bits of a directory, or 0 when the path is missing or is not a directory,
// so 0 doubles as "no folder here".
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions, so any of them
    // being set would also fail the checks.
    return st.st_mode & 07777;
}

struct FolderCase {
    const char* label;
    bool setXdg;
    // When absolute is true the value is appended to the temporary folder; otherwise it is used as
    // given, so a relative or empty value can be tested.
    const char* xdgRelative;  // under the temporary folder, or a relative value when not absolute
    bool absolute;
    // The expected folder, as the text that follows the temporary folder's path.
    const char* expectedBelowTemp;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

class SettingsFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SettingsFolderTest, CreatesEveryMissingLevelPrivateAndIsStable)
{
    const FolderCase& c = GetParam();
    nktest::TempDir temp;
    nktest::ScopedEnv env;
    // HOME is moved under the temporary folder so the fallback path is created there too.
    env.Set("HOME", temp.str() + "/home");
    if (!c.setXdg)
        env.Unset("XDG_CONFIG_HOME");
    else
        env.Set("XDG_CONFIG_HOME", c.absolute ? temp.str() + "/" + c.xdgRelative : c.xdgRelative);

    const std::string expected = temp.str() + c.expectedBelowTemp;
    EXPECT_EQ(SettingsFolderPath(), expected);
    EXPECT_EQ(ModeOf(expected), 0u) << "computing the path creates nothing";

    EXPECT_EQ(MakeSettingsFolder(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
    // rfind('/') cuts off "Net Kestra", leaving the Zentarion level, which this call also had to
    // create.
    EXPECT_EQ(ModeOf(expected.substr(0, expected.rfind('/'))), 0700u) << "the maker's level";

    EXPECT_EQ(MakeSettingsFolder(), expected) << "a second call finds the same folder";
    EXPECT_EQ(SettingsFilePath(expected, "netkestra.cfg"), expected + "/netkestra.cfg");
}

// A trailing slash in XDG_CONFIG_HOME yields no double slash; a relative or empty value is treated
// like an unset one and falls back to HOME/.config.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFolderTest,
    ::testing::Values(FolderCase{"xdg", true, "cfg", true, "/cfg/Zentarion/Net Kestra"},
                      FolderCase{"xdgTrailingSlash", true, "cfg/", true, "/cfg/Zentarion/Net Kestra"},
                      FolderCase{"unset", false, "", false, "/home/.config/Zentarion/Net Kestra"},
                      FolderCase{"relative", true, "relative/cfg", false, "/home/.config/Zentarion/Net Kestra"},
                      FolderCase{"empty", true, "", false, "/home/.config/Zentarion/Net Kestra"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SettingsFolder, ExistingLevelsAreLeftAsTheyAre)
{
    nktest::TempDir temp;
    nktest::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", temp.str());
    ASSERT_EQ(mkdir((temp.str() + "/Zentarion").c_str(), 0755), 0);
    // mkdir applies the umask, so chmod sets 0755 for certain before checking that
    // MakeSettingsFolder keeps it.
    chmod((temp.str() + "/Zentarion").c_str(), 0755);
    const std::string folder = MakeSettingsFolder();
    EXPECT_EQ(ModeOf(temp.str() + "/Zentarion"), 0755u);
    EXPECT_EQ(ModeOf(folder), 0700u);
}

// An empty folder gives an empty path rather than "/netkestra.cfg".
TEST(SettingsFolder, UnknownFolderGivesNoFilePath) { EXPECT_EQ(SettingsFilePath("", "netkestra.cfg"), ""); }

}  // namespace

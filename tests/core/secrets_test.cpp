/*
 * Tests ReadSecret, which takes each secret from its environment variable or from its line in
 * secrets.conf in the settings folder, with the variable winning. The fixture points
 * XDG_CONFIG_HOME at a temporary folder and clears all three secret variables, so only what a test
 * sets is seen. It then creates the settings folder with MakeSettingsFolder before any file is
 * written. The tests cover line parsing, the reason given when nothing is found, files refused for
 * their kind, owner or mode, and that no secret value is written to the log.
 */
#include "core/Secrets.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "core/SettingsFolder.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using nk::MakeSettingsFolder;
using nk::ReadSecret;
using nk::SecretFileKey;
using nk::SecretLookup;
using nk::SecretName;
using nk::SecretVariable;

namespace {

// Two distinct values, so a test can tell which source a result came from and search log texts for
// either one.
const char kFileValue[] = "fixture-file-83920175";
const char kEnvValue[] = "fixture-env-51177302";

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_.Set("XDG_CONFIG_HOME", temp_.str());
        // Clearing the variables keeps values from the environment that runs the tests out of
        // every lookup.
        for (SecretName n : {SecretName::FactoryPassword, SecretName::Sdm705Key, SecretName::Tkr61vvToken})
            env_.Unset(SecretVariable(n));
        // The folder is created here because WriteFile only writes the file and the unsafe-file
        // cases need the folder to place a file, link or directory at file_.
        folder_ = MakeSettingsFolder();
        file_ = folder_ + "/secrets.conf";
    }

    // The default 0600 gives the owner alone read and write, the mode the unsafe-file cases show
    // ReadSecret accepts.
    void WriteFile(const std::string& text, mode_t mode = 0600)
    {
        // This relative path lands on file_, because MakeSettingsFolder returns the temporary
        // folder followed by Zentarion/Net Kestra.
        temp_.Write("Zentarion/Net Kestra/secrets.conf", text);
        // The mode is set explicitly so the test does not depend on the mode Write creates the
        // file with.
        chmod(file_.c_str(), mode);
    }

    nktest::TempDir temp_;
    nktest::ScopedEnv env_;
    std::string folder_;
    std::string file_;
};

TEST_F(SecretsTest, EachSecretComesFromItsVariableOrItsLine)
{
    // The lines test trimming of spaces around the key and value and of the trailing CR, an empty
    // value, an unknown key that must be ignored, and a value holding '#' and a second '='.
    WriteFile(
        "# secrets of the test\n"
        "  factory_password = " +
        std::string(kFileValue) +
        "  \r\n"
        "sdm705_key=\n"
        "unknown=zzz\n"
        "tkr61vv_token=tok#en=1\n");
    const SecretLookup password = ReadSecret(SecretName::FactoryPassword);
    EXPECT_TRUE(password.found);
    EXPECT_EQ(password.value, kFileValue);
    // A found secret carries an empty reason.
    EXPECT_TRUE(password.reason.empty());

    const SecretLookup token = ReadSecret(SecretName::Tkr61vvToken);
    EXPECT_TRUE(token.found);
    EXPECT_EQ(token.value, "tok#en=1") << "only a whole line is a comment";

    const SecretLookup key = ReadSecret(SecretName::Sdm705Key);
    EXPECT_FALSE(key.found) << "an empty value is no value";
    EXPECT_EQ(key.value, "");

    // The literal names here are the variables SecretVariable gives for these two secrets; the
    // file still holds kFileValue for the password.
    env_.Set("NETKESTRA_SDM705_KEY", kEnvValue);
    env_.Set("NETKESTRA_FACTORY_PASSWORD", kEnvValue);
    EXPECT_EQ(ReadSecret(SecretName::Sdm705Key).value, kEnvValue) << "variable only";
    EXPECT_EQ(ReadSecret(SecretName::FactoryPassword).value, kEnvValue) << "the variable wins over the file";
}

// With no variable and no file, each reason must name the file path, the secret's variable and its
// key in the file, so the user learns both ways to supply it.
TEST_F(SecretsTest, NeitherGivesAReasonNamingFileAndVariable)
{
    for (SecretName n : {SecretName::FactoryPassword, SecretName::Sdm705Key, SecretName::Tkr61vvToken}) {
        const SecretLookup r = ReadSecret(n);
        EXPECT_FALSE(r.found);
        EXPECT_NE(r.reason.find(file_), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find(SecretVariable(n)), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find(SecretFileKey(n)), std::string::npos) << r.reason;
    }
}

// One way to make the settings file unsafe: label names the test, make turns the private target
// file into the unsafe file at the settings path, and reasonPart is text the refusal reason must
// contain.
struct UnsafeFileCase {
    const char* label;
    std::function<bool(const std::string& file, const std::string& target)> make;  // false: skip
    const char* reasonPart;
};

// Lets gtest print a case by its label, since the struct holds a std::function.
void PrintTo(const UnsafeFileCase& c, std::ostream* os) { *os << c.label; }

class SecretsUnsafeFile : public SecretsTest, public ::testing::WithParamInterface<UnsafeFileCase> {};

TEST_P(SecretsUnsafeFile, IsIgnoredWithAReason)
{
    // The fixture value sits in a private file elsewhere; `make` exposes it.
    const std::string target = temp_.Write("elsewhere/secrets.conf",
                                           "factory_password=" + std::string(kFileValue) + "\n");
    // The target itself is private, so the refusal can come only from what make does to the
    // settings path.
    chmod(target.c_str(), 0600);
    // A false result from make skips the case; otherUser returns false whenever the tests do not
    // run as root.
    if (!GetParam().make(file_, target))
        GTEST_SKIP() << "needs root";
    const SecretLookup r = ReadSecret(SecretName::FactoryPassword);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.value, "");
    EXPECT_NE(r.reason.find(GetParam().reasonPart), std::string::npos) << r.reason;
    // A refused file still leaves the variable named in the reason as the other way to supply the
    // secret.
    EXPECT_NE(r.reason.find("NETKESTRA_FACTORY_PASSWORD"), std::string::npos) << r.reason;
}

// Moves the target onto the settings path with rename and then sets its mode; the result is true
// only if both calls succeed.
bool CopyWithMode(const std::string& file, const std::string& target, mode_t mode)
{
    return std::rename(target.c_str(), file.c_str()) == 0 && chmod(file.c_str(), mode) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SecretsUnsafeFile,
    ::testing::Values(
        UnsafeFileCase{"mode0644", [](const std::string& f, const std::string& t) { return CopyWithMode(f, t, 0644); },
                       "group or others"},
        UnsafeFileCase{"mode0640", [](const std::string& f, const std::string& t) { return CopyWithMode(f, t, 0640); },
                       "group or others"},
        UnsafeFileCase{"link",
                       [](const std::string& f, const std::string& t) { return symlink(t.c_str(), f.c_str()) == 0; },
                       "symbolic link"},
        UnsafeFileCase{"otherUser",
                       [](const std::string& f, const std::string& t) {
                           // Only root can chown the file to user and group 1, so without root the
                           // case is skipped rather than failed.
                           return geteuid() == 0 && CopyWithMode(f, t, 0600) && chown(f.c_str(), 1, 1) == 0;
                       },
                       "another user"},
        UnsafeFileCase{"folder", [](const std::string& f, const std::string&) { return mkdir(f.c_str(), 0700) == 0; },
                       "not a regular file"}),
    [](const auto& info) { return std::string(info.param.label); });

// Both sources are used, four lookups are made and the last is refused, so log texts from finding,
// from each source and from refusal are all checked.
TEST_F(SecretsTest, NoValueReachesTheLog)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    WriteFile("factory_password=" + std::string(kFileValue) + "\nsdm705_key=" + kFileValue + "\n");
    env_.Set("NETKESTRA_TKR61VV_TOKEN", kEnvValue);
    EXPECT_TRUE(ReadSecret(SecretName::FactoryPassword).found);
    EXPECT_TRUE(ReadSecret(SecretName::Sdm705Key).found);
    EXPECT_TRUE(ReadSecret(SecretName::Tkr61vvToken).found);
    // Loosening the mode makes the final lookup take the refusal path, whose message must also
    // leave the value out.
    chmod(file_.c_str(), 0644);
    EXPECT_FALSE(ReadSecret(SecretName::FactoryPassword).found);

    // Waits for four log texts, one per lookup above, before checking that none holds either
    // fixture value.
    ASSERT_TRUE(viewer.WaitFor(4));
    for (const auto& line : viewer.Texts()) {
        EXPECT_EQ(line.text.find(kFileValue), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(kEnvValue), std::string::npos) << line.text;
    }
}

}  // namespace

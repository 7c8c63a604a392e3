// The main window telling the user that an operation was refused for a
// missing secret: a driver reports it from its own thread, the window shows
// one box per secret for its whole life, naming the setting, its environment
// variable and the secrets file, never a value; a report after the window is
// gone touches nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/SecretNotice.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/Secrets.h"
#include "core/SettingsFolder.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/support/scoped_env.h"
#include "tests/support/run_kind.h"

using nk::kSecretsFileName;
using nk::MakeSettingsFolder;
using nk::ReadSecret;
using nk::SecretFileKey;
using nk::SecretName;
using nk::SecretVariable;
using nk::SettingsFilePath;
using nk::SettingsFolderPath;
using nk::ToUtf8;

namespace {

using nktest::FrameHarness;

// Refuses as a driver does: on a thread of its own, with the lookup's reason.
void RefuseOnAThread(const std::vector<SecretName>& names)
{
    std::thread driver([names] {
        for (SecretName name : names)
            ReportMissingSecret(name, ReadSecret(name).reason);
    });
    driver.join();
}

// No secret in the environment; a secrets file whose token line does not
// count, since others may read the file.
class NoSecrets {
public:
    NoSecrets()
    {
        for (SecretName name : {SecretName::FactoryPassword, SecretName::Sdm705Key, SecretName::Tkr61vvToken})
            env_.Unset(SecretVariable(name));
        std::filesystem::create_directories(MakeSettingsFolder());
        std::ofstream(path_) << "tkr61vv_token=" << kIgnoredValue << "\n";
        chmod(path_.c_str(), 0644);
    }
    ~NoSecrets() { std::filesystem::remove(path_); }
    NoSecrets(const NoSecrets&) = delete;
    NoSecrets& operator=(const NoSecrets&) = delete;

    static constexpr const char* kIgnoredValue = "tok-5521-visible";

private:
    nktest::ScopedEnv env_;
    std::string path_ = SettingsFilePath(SettingsFolderPath(), kSecretsFileName);
};

TEST(MissingSecret, TheFirstRefusalOfEachSecretShowsOneBoxNamingWhereItIsReadAndNoValue)
{
    NoSecrets none;
    FrameHarness h;
    h.Make();
    RefuseOnAThread({SecretName::Tkr61vvToken, SecretName::Tkr61vvToken});
    ASSERT_TRUE(nktest::RunUntil([&h] { return !h.prompter->Texts().empty(); }));
    RefuseOnAThread({SecretName::Tkr61vvToken, SecretName::Sdm705Key, SecretName::Sdm705Key});
    ASSERT_TRUE(nktest::RunUntil([&h] { return h.prompter->Texts().size() == 2; }));
    nktest::RunFor(200);

    const std::vector<wxString> texts = h.prompter->Texts();
    ASSERT_EQ(texts.size(), 2u);
    const std::string file = SettingsFilePath(SettingsFolderPath(), kSecretsFileName);
    const struct {
        SecretName name;
        const wxString& text;
    } boxes[] = {{SecretName::Tkr61vvToken, texts[0]}, {SecretName::Sdm705Key, texts[1]}};
    for (const auto& box : boxes) {
        const std::string text = ToUtf8(box.text);
        EXPECT_NE(text.find(SecretFileKey(box.name)), std::string::npos) << text;
        EXPECT_NE(text.find(SecretVariable(box.name)), std::string::npos) << text;
        EXPECT_NE(text.find(file), std::string::npos) << text;
        EXPECT_NE(text.find("\"Fail\""), std::string::npos) << text;
        EXPECT_EQ(text.find(NoSecrets::kIgnoredValue), std::string::npos) << text;
    }
    // Why the file did not count, for the token whose line it holds.
    EXPECT_NE(ToUtf8(texts[0]).find("group or others"), std::string::npos) << texts[0];
    EXPECT_TRUE(h.prompter->Messages().empty());
}

TEST(MissingSecret, AReportAfterTheWindowIsGoneTouchesNothingAndTheNextWindowTellsAgain)
{
    NoSecrets none;
    FrameHarness h;
    h.Make();
    RefuseOnAThread({SecretName::FactoryPassword});
    ASSERT_TRUE(nktest::RunUntil([&h] { return h.prompter->Texts().size() == 1; }));
    const std::shared_ptr<nktest::ScriptedPrompter> first = h.prompter;

    // Queued while the window lives, run after it is gone: dropped.
    RefuseOnAThread({SecretName::Sdm705Key});
    h.DestroyNow();
    RefuseOnAThread({SecretName::Tkr61vvToken});
    nktest::RunFor(200);
    EXPECT_EQ(first->Texts().size(), 1u);

    h.prompter = std::make_shared<nktest::ScriptedPrompter>();
    h.Make();
    RefuseOnAThread({SecretName::FactoryPassword});
    ASSERT_TRUE(nktest::RunUntil([&h] { return h.prompter->Texts().size() == 1; }));
    EXPECT_NE(h.prompter->Texts()[0].Find(SecretVariable(SecretName::FactoryPassword)), wxNOT_FOUND);
    EXPECT_EQ(first->Texts().size(), 1u);
}

// The search completes a TKR61VV record through the camera's driver, which
// needs the token: at every search, with no command of the user's. The
// status line says the token is missing and no box opens (nothing is sent:
// the driver stops before its request); a command the user starts still gets
// its box, and the next search starts with the line empty. Pictured as
// test-output/missing_secret/status-line.png.
TEST(MissingSecret, TheSearchsOwnRecordCompletionTellsInTheStatusLine)
{
    NoSecrets none;
    FrameHarness h;
    // The search at start runs, on a clock that ends its wait at once.
    h.ctrlerLog->findResult = 0;
    h.customise = [](nk::MainFrameServices& s) {
        s.drivers = nullptr;
        s.clock.sleep = [](std::int32_t, const std::atomic<bool>& stop) { return !stop.load(); };
    };
    MainFrame* frame = h.Make();
    frame->Show();
    ASSERT_TRUE(nktest::RunUntil([frame] { return !frame->Search().IsRunning(); }));
    frame->Events().OnDeviceFound(
        "<DeviceInfo version=\"1.0\"><DeviceName encoding=\"utf-8\">Dome</DeviceName>"
        "<MacAddr>00:1A:2B:00:00:61</MacAddr><Ipv4><Addr>127.0.0.1</Addr></Ipv4>"
        "<Protocol>TKR61VV</Protocol><Property>TKR61VV</Property><HttpPort>9</HttpPort>"
        "</DeviceInfo>",
        0);
    wxStatusBar* line = frame->GetStatusBar();
    ASSERT_TRUE(nktest::RunUntil([line] { return !line->GetStatusText(0).empty(); }));
    ASSERT_TRUE(nktest::RunUntil([frame] { return frame->Grid()->GetNumberRows() == 1; }));
    nktest::RunFor(200);
    EXPECT_TRUE(h.prompter->Texts().empty());
    const wxString status = line->GetStatusText(0);
    EXPECT_NE(status.Find(SecretVariable(SecretName::Tkr61vvToken)), wxNOT_FOUND) << status;
    EXPECT_NE(status.Find("TKR61VV"), wxNOT_FOUND) << status;
    EXPECT_EQ(status.Find(NoSecrets::kIgnoredValue), wxNOT_FOUND) << status;
    nktest::SaveFramePicture(frame, "missing_secret", "status-line");

    RefuseOnAThread({SecretName::Tkr61vvToken});
    ASSERT_TRUE(nktest::RunUntil([&h] { return h.prompter->Texts().size() == 1; }));

    wxCommandEvent refresh(wxEVT_MENU, nk::kIdFindDevice);
    frame->OnFindDevice(refresh);
    EXPECT_EQ(line->GetStatusText(0), "");
}

// The box's text and caption in wx's own message box, pictured as
// test-output/missing_secret/tkr61vv-token.png (the program shows the
// toolkit's native box, which no window of the test can read back).
TEST(MissingSecret, PictureOfTheBox)
{
    NoSecrets none;
    const wxString text = nk::MissingSecretText(SecretName::Tkr61vvToken, ReadSecret(SecretName::Tkr61vvToken).reason);
    // Its lines broken as the toolkit's box breaks them: the settings
    // folder's path is as long as the user's home folder makes it.
    nktest::SaveBoxPicture(text, "missing_secret", "tkr61vv-token");
}

}  // namespace

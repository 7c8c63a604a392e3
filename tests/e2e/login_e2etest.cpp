// Log in, as a user does it: the program's window lists a device of every
// login road (the maker's broadcast login with the recorder information
// query, Afreey and DynaColor jobs, the iCatch, SDM705, TKR61VV and ValueIP
// drivers), the user checks every row and logs in, first with a wrong
// password, then with the right one.
//
// A wrong password: every row reads "Fail" and stays locked. The right one:
// every row reads "Login" and its device counts as authorised; the request
// that carried the account reached the device of that row. No log line of
// the run carries either password.
//
// Without secrets (no secrets file, none of their environment variables):
// a login that needs the TKR61VV token or the SDM705 key is refused before
// anything goes to the camera and its row reads "Fail". One message box per
// missing secret, for the window's life, names the setting, its environment
// variable and the secrets file; the token's comes with the listing, whose
// network query of the TKR61VV camera needs it. A login that needs no
// secret, on the same command, logs in. In factory mode the missing factory
// password is told at the listing, and the factory settings command fails
// its rows without a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/Secrets.h"
#include "core/SettingsFolder.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"
#include "tests/support/scoped_env.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nk::SecretName;
using nktest::e2e::Kind;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";

// A device of one login road and what shows that its login reached it.
struct Road {
    const char* device;
    // The request of the login that carries the account (method, target
    // pattern); empty: the login goes by UDP.
    const char* method;
    const char* target;
};

TEST(Login, EveryRoadFailsWithAWrongPasswordAndLogsInWithTheRightOne)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.83.0.1/24");
    const std::vector<Placement> devices = {
        {"zt-recorder",
         Kind::ZtRecorder,
         lan,
         "10.83.0.20/24",
         Reply::Unicast,
         {{"model", "ZT-DVR8"}},
         kUser,
         kPassword},
        {"afreey",
         Kind::Afreey,
         lan,
         "10.83.0.21/24",
         Reply::Unicast,
         {{"title", "Gate"}, {"dns1", "10.83.0.53"}},
         kUser,
         kPassword},
        {"dynacolor", Kind::DynaColor, lan, "10.83.0.22/24", Reply::Unicast, {{"firmware", "4.5.6"}}, kUser, kPassword},
        {"icatch",
         Kind::ZtXml,
         lan,
         "10.83.0.23/24",
         Reply::Unicast,
         {{"category", "DVR"}, {"protocol", "ICatchDvr"}, {"web", "icatch"}},
         kUser,
         kPassword},
        {"sdm705",
         Kind::ZtXml,
         lan,
         "10.83.0.24/24",
         Reply::Unicast,
         {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}, {"sys_ver", "V2.7.0"}},
         kUser,
         kPassword},
        {"tkr61vv", Kind::Tkr61vv, lan, "10.83.0.25/24", Reply::Unicast, {{"name", "Pier"}}, kUser, kPassword},
        {"valueip", Kind::ValueIP, lan, "10.83.0.26/24", Reply::Unicast, {}, kUser, kPassword},
    };
    const std::vector<Road> roads = {
        {"zt-recorder", "", ""},
        {"afreey", "GET", "/cgi-bin/config_network.cgi*"},
        {"dynacolor", "GET", "/cgi-bin/admin/param.cgi*"},
        {"icatch", "POST", "/dvr/cmd"},
        {"sdm705", "GET", "/webs/loginCMS*"},
        {"tkr61vv", "GET", "/cmd*"},
        {"valueip", "POST", "/goform/frmUserLogin"},
    };
    nktest::e2e::Place(lab, devices);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.read_log = true;
    nktest::e2e::Runner run(lab, "login", options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(devices.size()));
    for (const Road& road : roads)
        run.CheckRow(lab.mac(road.device), true);
    run.Stage("checked");
    auto statuses = [&](const wxString& want) {
        for (const Road& road : roads) {
            if (run.Cell(lab.mac(road.device), ColumnKeyStatus()) != want)
                return false;
        }
        return true;
    };

    // A wrong password: every road fails.
    nktest::e2e::AnswerLogin(run.prompter(), kUser, "wrong-pass");
    run.Menu(nk::kIdLogin);
    EXPECT_TRUE(run.WaitUntil([&] { return statuses("Fail"); }, 20000)) << run.Describe();
    run.Stage("wrong-password");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.device);
        const wxString mac = lab.mac(road.device);
        EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), "Fail");
        EXPECT_TRUE(frame.Grid()->IsRowReadOnly(run.RowOf(mac)));
        EXPECT_FALSE(frame.Capabilities().Test(run.Cell(mac, ColumnKeyMacAddr()).ToStdString(), nk::CAP_AUTHORISED));
    }

    // The right one, on the same rows: every road logs in.
    const std::map<std::string, size_t> before = [&] {
        std::map<std::string, size_t> counts;
        for (const Road& road : roads)
            counts[road.device] = lab.sim(road.device).Log().size();
        return counts;
    }();
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    EXPECT_TRUE(run.WaitUntil([&] { return statuses("Login"); }, 20000)) << run.Describe();
    run.Stage("logged-in");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.device);
        const wxString mac = lab.mac(road.device);
        EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), "Login");
        EXPECT_TRUE(frame.Capabilities().Test(run.Cell(mac, ColumnKeyMacAddr()).ToStdString(), nk::CAP_AUTHORISED));
        EXPECT_EQ(run.Cell(mac, ColumnKeyUserName()), kUser);
        if (*road.method == '\0')
            continue;
        bool accepted = false;
        const auto log = lab.sim(road.device).Log();
        for (size_t i = before.at(road.device); i < log.size(); ++i) {
            const netlab::LogEntry& entry = log[i];
            const bool matches = entry.kind == "http" && entry.method == road.method &&
                                 ::wxString(entry.target).Matches(road.target);
            accepted = accepted || (matches && (entry.auth == "ok" || entry.auth == "none"));
        }
        EXPECT_TRUE(accepted) << "no login request reached " << road.device;
    }
    // What the logins read shows in the rows.
    EXPECT_EQ(run.Cell(lab.mac("afreey"), ColumnKeyMachineName()), "Gate");
    EXPECT_EQ(run.Cell(lab.mac("afreey"), ColumnKeyDns1()), "10.83.0.53");
    EXPECT_EQ(run.Cell(lab.mac("dynacolor"), ColumnKeyFwVersion()), "4.5.6");
    EXPECT_EQ(run.Cell(lab.mac("sdm705"), ColumnKeyFwVersion()), "V2.7.0");
    EXPECT_EQ(run.Cell(lab.mac("tkr61vv"), ColumnKeyMachineName()), "Pier");
    // The broadcast login asked the recorder for its information page too.
    size_t infoPages = 0;
    for (const netlab::LogEntry& entry : lab.sim("zt-recorder").Log())
        infoPages += entry.kind == "http" && entry.target == "/cgi-bin/Info.xml" ? 1 : 0;
    EXPECT_GE(infoPages, 2u) << "the search's query and the login's";

    EXPECT_TRUE(run.prompter().Messages().empty());
    // No log line carries a password, right or wrong.
    const std::vector<std::string> lines = run.LogTexts();
    // (The logins' lines are there: the check reads what they wrote.)
    for (const char* logged :
         {"CNetkestra_Ctrler::LogIn", "CNetkestra_Ctrler::AfreeyLogin", "CNetkestra_Ctrler::DynaColorLogin",
          "ICatchDvrHttpCtrl::Login", "SDM705HttpCtrl::Login", "TKR61VVHttpCtrl::Login", "ValueIPHttpCtrl::Login"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [logged](const std::string& line) {
            return line.find(logged) != std::string::npos;
        })) << logged;
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong-pass"), std::string::npos) << line;
    }
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

// None of the secrets' environment variables, for the object's life.
class NoSecretVariables {
public:
    NoSecretVariables()
    {
        for (SecretName name : kSecrets)
            env_.Unset(nk::SecretVariable(name));
    }

    static constexpr SecretName kSecrets[] = {SecretName::FactoryPassword, SecretName::Sdm705Key,
                                              SecretName::Tkr61vvToken};

private:
    nktest::ScopedEnv env_;
};

std::string SecretsFile() { return nk::SettingsFilePath(nk::SettingsFolderPath(), nk::kSecretsFileName); }

// A box telling that `name` is missing: its setting, its environment
// variable, the secrets file and the "Fail" rows; nothing about the others,
// no note on a file that does not exist.
void ExpectTellsWhereToSet(const wxString& box, SecretName name)
{
    const std::string text = nk::ToUtf8(box);
    SCOPED_TRACE("box:\n" + text);
    EXPECT_NE(text.find(std::string(nk::SecretFileKey(name)) + "=..."), std::string::npos);
    EXPECT_NE(text.find(nk::SecretVariable(name)), std::string::npos);
    EXPECT_NE(text.find(SecretsFile()), std::string::npos);
    EXPECT_NE(text.find("\"Fail\""), std::string::npos);
    EXPECT_EQ(text.find("ignored"), std::string::npos);
    for (SecretName other : NoSecretVariables::kSecrets) {
        if (other != name) {
            EXPECT_EQ(text.find(nk::SecretVariable(other)), std::string::npos);
        }
    }
}

// The status line's first field names `name`'s environment variable.
bool StatusNames(MainFrame& frame, SecretName name)
{
    return frame.GetStatusBar()->GetStatusText(0).Find(nk::SecretVariable(name)) != wxNOT_FOUND;
}

size_t HttpCount(netlab::Lab& lab, const std::string& device)
{
    const auto log = lab.sim(device).Log();
    return std::count_if(log.begin(), log.end(), [](const netlab::LogEntry& entry) { return entry.kind == "http"; });
}

TEST(Login, WithoutSecretsTheLoginsThatNeedOneFailAndTellWhereToSetIt)
{
    NETLAB_REQUIRE_AVAILABLE();
    const NoSecretVariables noVariables;
    netlab::Lab lab;
    const int lan = lab.AddLan("10.87.0.1/24");
    nktest::e2e::Place(lab, {
                                {"sdm705",
                                 Kind::ZtXml,
                                 lan,
                                 "10.87.0.24/24",
                                 Reply::Unicast,
                                 {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}},
                                 kUser,
                                 kPassword},
                                {"tkr61vv", Kind::Tkr61vv, lan, "10.87.0.25/24", Reply::Unicast, {}, kUser, kPassword},
                                // Needs no secret: its login goes on.
                                {"valueip", Kind::ValueIP, lan, "10.87.0.26/24", Reply::Unicast, {}, kUser, kPassword},
                            });
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.secrets_file = false;
    nktest::e2e::Runner run(lab, "login-without-secrets", options);
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_FALSE(std::filesystem::exists(SecretsFile()));
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), 3);
    // The listing's network query of the TKR61VV camera needs the token:
    // refused, and the status line tells at once; no box comes, since no
    // command of the user's was refused.
    EXPECT_TRUE(run.WaitUntil([&] { return StatusNames(frame, SecretName::Tkr61vvToken); }));
    nktest::RunFor(300);
    run.Stage("listed");
    EXPECT_TRUE(run.prompter().Texts().empty());
    const size_t sdm705Requests = HttpCount(lab, "sdm705");
    const size_t tkr61vvRequests = HttpCount(lab, "tkr61vv");

    // One login per camera, each refused: the window tells of each missing
    // secret once, in a box.
    const struct {
        const char* device;
        SecretName secret;
        size_t boxes;  // after the login
        const char* stage;
    } refusals[] = {
        {"tkr61vv", SecretName::Tkr61vvToken, 1, "tkr61vv-refused"},
        {"sdm705", SecretName::Sdm705Key, 2, "sdm705-refused"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.device);
        const wxString mac = lab.mac(refusal.device);
        run.CheckRow(mac, true);
        nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
        run.Menu(nk::kIdLogin);
        EXPECT_TRUE(run.WaitUntil([&] {
            return run.Cell(mac, ColumnKeyStatus()) == "Fail" && run.prompter().Texts().size() >= refusal.boxes;
        })) << run.Describe();
        // Nothing more comes.
        nktest::RunFor(300);
        run.Stage(refusal.stage);
        EXPECT_EQ(run.Cell(mac, ColumnKeyStatus()), "Fail");
        EXPECT_TRUE(frame.Grid()->IsRowReadOnly(run.RowOf(mac)));
        EXPECT_FALSE(frame.Capabilities().Test(run.Cell(mac, ColumnKeyMacAddr()).ToStdString(), nk::CAP_AUTHORISED));
        const std::vector<wxString> texts = run.prompter().Texts();
        ASSERT_EQ(texts.size(), refusal.boxes);
        ExpectTellsWhereToSet(texts.back(), refusal.secret);
        run.CheckRow(mac, false);
    }

    // Both cameras and a device whose login needs no secret, on one command:
    // that one logs in; the cameras fail again, told already.
    for (const char* device : {"sdm705", "tkr61vv", "valueip"})
        run.CheckRow(lab.mac(device), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    EXPECT_TRUE(run.WaitUntil([&] { return run.Cell(lab.mac("valueip"), ColumnKeyStatus()) == "Login"; }))
        << run.Describe();
    nktest::RunFor(300);
    run.Stage("again");
    EXPECT_EQ(run.Cell(lab.mac("sdm705"), ColumnKeyStatus()), "Fail");
    EXPECT_EQ(run.Cell(lab.mac("tkr61vv"), ColumnKeyStatus()), "Fail");
    EXPECT_EQ(run.prompter().Texts().size(), 2u);
    EXPECT_TRUE(run.prompter().Messages().empty());

    // No request went to either camera after the listing: neither a
    // scrambled login nor a tokened command.
    EXPECT_EQ(HttpCount(lab, "sdm705"), sdm705Requests);
    EXPECT_EQ(HttpCount(lab, "tkr61vv"), tkr61vvRequests);
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

TEST(Login, WithoutTheFactoryPasswordFactoryModeTellsOnceAndSendsNothing)
{
    NETLAB_REQUIRE_AVAILABLE();
    const NoSecretVariables noVariables;
    // The camera's own factory account, which the window cannot know.
    const std::string password = nktest::e2e::FixtureSecrets().at("factory_password");
    netlab::Lab lab;
    const int lan = lab.AddLan("10.88.0.1/24");
    nktest::e2e::Place(lab, {{"ipcam",
                              Kind::ZtXml,
                              lan,
                              "10.88.0.20/24",
                              Reply::Unicast,
                              {{"category", "IPCAM"},
                               {"protocol", "IPCam"},
                               {"web", "ipcam"},
                               {"mcu_version", "MCU-1"},
                               {"factory_password", password}},
                              "user1",
                              password}});
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.secrets_file = false;
    options.factory_mode = true;
    nktest::e2e::Runner run(lab, "factory-without-password", options);
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(run.frame().Grid()->GetNumberRows(), 1);
    const wxString mac = lab.mac("ipcam");
    // The listing's motor-controller query needs the password: refused,
    // and the status line says so; the box waits for a command.
    EXPECT_TRUE(run.WaitUntil([&] { return StatusNames(run.frame(), SecretName::FactoryPassword); }));
    run.Stage("listed");
    EXPECT_TRUE(run.prompter().Texts().empty());
    EXPECT_EQ(run.Cell(mac, ColumnKeyUserName()), "user1");
    EXPECT_EQ(run.Cell(mac, ColumnKeyPassword()), "");
    EXPECT_NE(run.Cell(mac, ColumnKeyMcu()), "MCU-1");

    run.CheckRow(mac, true);
    run.Menu(nk::kIdFactorySetting);
    EXPECT_TRUE(run.WaitUntil([&] { return run.Cell(mac, ColumnKeyStatus()) == "Fail"; })) << run.Describe();
    nktest::RunFor(300);
    run.Stage("factory-refused");
    const std::vector<std::string> dialogs = run.prompter().Dialogs();
    EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), "FactoryDlg"), 0);
    const std::vector<wxString> texts = run.prompter().Texts();
    ASSERT_EQ(texts.size(), 1u);
    ExpectTellsWhereToSet(texts[0], SecretName::FactoryPassword);
    EXPECT_TRUE(run.prompter().Messages().empty());
    // No request of the factory account reached the camera.
    for (const netlab::LogEntry& entry : lab.sim("ipcam").Log())
        EXPECT_TRUE(entry.Header("Authorization").empty()) << entry.method << " " << entry.target;
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

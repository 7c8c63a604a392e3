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
//
// A Log in of a row whose login is still on its way, on every road, each
// device holding its login's answers (the simulators' switch "slow-login"):
// nothing is sent, the row follows the login on its way, and the status
// line says why (see the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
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
#include "discovery/DiscoverText.h"
#include "tests/e2e/support/e2e_answers.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/scoped_env.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nk::SecretName;
using nktest::e2e::Kind;
using nktest::e2e::Page;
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

// ---- a second Log in while the first is on its way ---------------------------

struct Account {
    const char* user;
    const char* password;
};
const Account kRight{kUser, kPassword};
const Account kWrong{"guest", "Wrong-pass-7"};

bool Accepted(const Account& account) { return std::string(account.password) == kPassword; }
std::string VerdictOf(const Account& account) { return Accepted(account) ? "Login" : "Fail"; }

// A device of one login road, whose login's answers the test holds.
struct LateRoad {
    Placement placement;
    // The parts of one login as the device's log names them while it holds
    // their answers: "login" the maker's broadcast login, else the target
    // pattern of a request (each page of a login of several pages).
    std::vector<std::string> parts;
    // The part answered before the second Log in, the login still on its
    // way for the others; empty: none.
    std::string answeredFirst;
    // The command an accepted login offers; with a target (method and
    // pattern), the test sends it and its request must carry the account.
    int command;
    const char* commandMethod;
    const char* commandTarget;
    // A refused login empties the row's account cells.
    bool broadcast;
};

std::vector<LateRoad> LateRoads(int lan)
{
    Placement camera{"zt-cam", Kind::ZtCamera, lan, "10.89.0.20/24", Reply::Unicast, {}, kUser, kPassword};
    Placement afreey{"afreey",       Kind::Afreey,        lan,   "10.89.0.22/24",
                     Reply::Unicast, {{"title", "Gate"}}, kUser, kPassword};
    afreey.scripts = {Page("GET", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot", "OK\r\n")};
    Placement afreeyPaged = afreey;
    afreeyPaged.name = "afreey-paged";
    afreeyPaged.cidr = "10.89.0.23/24";
    Placement dynacolor{"dynacolor", Kind::DynaColor, lan, "10.89.0.24/24", Reply::Unicast, {}, kUser, kPassword};
    dynacolor.scripts = {Page("GET", "/cgi-bin/admin/restart.cgi", "OK\r\n")};
    const std::vector<std::string> afreeyPages = {"/cgi-bin/config_sysinfo.cgi?Act=3*",
                                                  "/cgi-bin/config_network.cgi?Act=3*",
                                                  "/cgi-bin/config_frminfo.cgi?Act=3*"};
    return {
        {camera, {"login"}, "", nk::kIdReboot, "PUT", "/cgi-bin/Reboot.cgi", true},
        // The recorder's login reads its information page too: the login is
        // on its way until that page answered.
        {{"zt-dvr", Kind::ZtRecorder, lan, "10.89.0.21/24", Reply::Unicast, {}, kUser, kPassword},
         {"login", "/cgi-bin/Info.xml"},
         "login",
         nk::kIdApply,
         "",
         "",
         true},
        {afreey, afreeyPages, "", nk::kIdReboot, "GET", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot", false},
        // Its first page answered, the others still on their way.
        {afreeyPaged, afreeyPages, afreeyPages[0], nk::kIdReboot, "GET", "/cgi-bin/config_maintenance.cgi?Act=2&Reboot",
         false},
        {dynacolor,
         {"/cgi-bin/admin/param.cgi?action=list*"},
         "",
         nk::kIdReboot,
         "GET",
         "/cgi-bin/admin/restart.cgi",
         false},
        {{"icatch",
          Kind::ZtXml,
          lan,
          "10.89.0.25/24",
          Reply::Unicast,
          {{"category", "DVR"}, {"protocol", "ICatchDvr"}, {"web", "icatch"}},
          kUser,
          kPassword},
         {"/dvr/cmd"},
         "",
         nk::kIdApply,
         "",
         "",
         false},
        {{"sdm705",
          Kind::ZtXml,
          lan,
          "10.89.0.26/24",
          Reply::Unicast,
          {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}},
          kUser,
          kPassword},
         {"/webs/loginCMS*"},
         "",
         nk::kIdReboot,
         "GET",
         "/webs/btnHitEx?flag=21",
         false},
        {{"tkr61vv", Kind::Tkr61vv, lan, "10.89.0.27/24", Reply::Unicast, {{"name", "Pier"}}, kUser, kPassword},
         {"/cmd*CW_JSON_Auth*"},
         "",
         nk::kIdReboot,
         "GET",
         "/cmd*CW_JSON_ManageData*",
         false},
        {{"valueip", Kind::ValueIP, lan, "10.89.0.28/24", Reply::Unicast, {}, kUser, kPassword},
         {"/goform/frmUserLogin"},
         "",
         nk::kIdReboot,
         "POST",
         "/goform/frmDeviceReboot",
         false},
    };
}

std::string UpperText(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Where a device's logs stood: its request log and the maker's protocol
// requests it logged.
struct LogMark {
    size_t log = 0;
    size_t ztbin = 0;
};

std::vector<std::string> ZtbinLines(netlab::Lab& lab, const std::string& device)
{
    std::ifstream in(lab.sim(device).log_path() + ".ztbin");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

LogMark MarkOf(netlab::Lab& lab, const std::string& device)
{
    return {lab.sim(device).Log().size(), ZtbinLines(lab, device).size()};
}

// How often the device was asked for `part` of a login since `mark`.
size_t Asked(netlab::Lab& lab, const std::string& device, const std::string& part, const LogMark& mark)
{
    if (part == "login") {
        const std::vector<std::string> lines = ZtbinLines(lab, device);
        const std::string login = "login dst=" + UpperText(lab.mac(device)) + " ";
        return size_t(std::count_if(lines.begin() + std::ptrdiff_t(std::min(mark.ztbin, lines.size())), lines.end(),
                                    [&login](const std::string& line) { return line.rfind(login, 0) == 0; }));
    }
    const std::vector<netlab::LogEntry> log = lab.sim(device).Log();
    return size_t(std::count_if(log.begin() + std::ptrdiff_t(std::min(mark.log, log.size())), log.end(),
                                [&part](const netlab::LogEntry& entry) {
                                    return entry.kind == "http" && nksim::GlobMatch(part, entry.target);
                                }));
}

// True when the device holds the answer to every part of a login that
// arrived since `mark`.
bool Holds(netlab::Lab& lab, const LateRoad& road, const LogMark& mark)
{
    const std::vector<netlab::LogEntry> log = lab.sim(road.placement.name).Log();
    return std::all_of(road.parts.begin(), road.parts.end(), [&](const std::string& part) {
        return std::any_of(log.begin() + std::ptrdiff_t(std::min(mark.log, log.size())), log.end(),
                           [&part](const netlab::LogEntry& entry) {
                               return entry.kind == "held" && nksim::GlobMatch(part, entry.target);
                           });
    });
}

std::string StatusLine(MainFrame& frame)
{
    std::string text;
    for (int field = 0; field < frame.GetStatusBar()->GetFieldsCount(); ++field)
        text += frame.GetStatusBar()->GetStatusText(field).utf8_string() + "\n";
    return text;
}

class LateLogin {
public:
    LateLogin(netlab::Lab& lab, nktest::e2e::Runner& run, const std::vector<LateRoad>& roads)
        : lab_(lab), run_(run), roads_(roads)
    {
    }

    // Every road in turn: Log in with `first`, held by the device; Log in
    // with `second` before it answered; then the answer.
    void Run(const Account& first, const Account& second)
    {
        for (const LateRoad& road : roads_)
            marks_[road.placement.name] = MarkOf(lab_, road.placement.name);
        for (const LateRoad& road : roads_) {
            SCOPED_TRACE(road.placement.name);
            RunRoad(road, first, second);
        }
    }

    // The row ends as `account`'s login left it, its device asked `times`
    // for each part of a login since Run began.
    void ExpectRow(const LateRoad& road, const Account& account, size_t times, bool status = true)
    {
        const wxString mac = lab_.mac(road.placement.name);
        MainFrame& frame = run_.frame();
        const bool accepted = Accepted(account);
        if (status) {
            EXPECT_EQ(Text(mac, ColumnKeyStatus()), VerdictOf(account));
        }
        const bool emptied = road.broadcast && !accepted;
        EXPECT_EQ(Text(mac, ColumnKeyUserName()), emptied ? "" : account.user);
        EXPECT_EQ(Text(mac, ColumnKeyPassword()), emptied ? "" : account.password);
        EXPECT_EQ(frame.Grid()->IsRowReadOnly(run_.RowOf(mac)), !accepted);
        EXPECT_EQ(frame.Capabilities().Test(run_.Cell(mac, ColumnKeyMacAddr()).utf8_string(), nk::CAP_AUTHORISED),
                  accepted);
        CheckOnly(road);
        EXPECT_EQ(nktest::ItemEnabled(frame, road.command), accepted);
        EXPECT_EQ(nktest::ItemEnabled(frame, nk::kIdLogin), !accepted);
        for (const std::string& part : road.parts)
            EXPECT_EQ(Asked(lab_, road.placement.name, part, marks_.at(road.placement.name)), times) << part;
    }

    // The row reads the verdict of `account`'s login, and is authorised
    // when that login was accepted (its last page answered).
    bool Settled(const LateRoad& road, const Account& account)
    {
        const wxString mac = lab_.mac(road.placement.name);
        return Text(mac, ColumnKeyStatus()) == VerdictOf(account) &&
               run_.frame().Capabilities().Test(run_.Cell(mac, ColumnKeyMacAddr()).utf8_string(), nk::CAP_AUTHORISED) ==
                   Accepted(account);
    }

    // Checks exactly the rows of `roads`.
    void CheckOnly(const std::vector<const LateRoad*>& roads)
    {
        for (const LateRoad& road : roads_) {
            const bool checked = std::find(roads.begin(), roads.end(), &road) != roads.end();
            run_.CheckRow(lab_.mac(road.placement.name), checked);
        }
    }
    void CheckOnly(const LateRoad& road) { CheckOnly(std::vector<const LateRoad*>{&road}); }

private:
    std::string Text(const wxString& mac, const wxString& key) const { return run_.Cell(mac, key).utf8_string(); }

    void RunRoad(const LateRoad& road, const Account& first, const Account& second)
    {
        const std::string& device = road.placement.name;
        const wxString mac = lab_.mac(device);
        MainFrame& frame = run_.frame();
        const LogMark mark = MarkOf(lab_, device);
        ASSERT_TRUE(lab_.sim(device).Set("slow-login"));
        CheckOnly(road);
        ASSERT_TRUE(nktest::ItemEnabled(frame, nk::kIdLogin));
        nktest::e2e::AnswerLogin(run_.prompter(), first.user, first.password);
        run_.Menu(nk::kIdLogin);
        ASSERT_TRUE(run_.WaitUntil([&] { return Holds(lab_, road, mark); })) << "the login did not reach the device";
        if (!road.answeredFirst.empty()) {
            ASSERT_TRUE(lab_.sim(device).Command("release " + nksim::Escape(road.answeredFirst)));
            EXPECT_TRUE(run_.WaitUntil([&] { return Text(mac, ColumnKeyStatus()) == VerdictOf(first); }))
                << run_.Describe();
        }
        // A row the first part of its login authorised (the recorder, its
        // information page still on its way) offers no Log in.
        if (frame.Capabilities().Test(run_.Cell(mac, ColumnKeyMacAddr()).utf8_string(), nk::CAP_AUTHORISED)) {
            EXPECT_FALSE(nktest::ItemEnabled(frame, nk::kIdLogin));
        } else {
            SecondLogIn(road, second);
        }
        ASSERT_TRUE(lab_.sim(device).Clear("slow-login"));
        EXPECT_TRUE(run_.WaitUntil([&] { return Settled(road, first); })) << run_.Describe();
        ExpectRow(road, first, 1);
    }

    // The Log in sends nothing and leaves the row as it was; the status
    // line names the device.
    void SecondLogIn(const LateRoad& road, const Account& second)
    {
        const wxString mac = lab_.mac(road.placement.name);
        MainFrame& frame = run_.frame();
        std::map<wxString, std::string> before;
        for (const wxString& key : {ColumnKeyStatus(), ColumnKeyUserName(), ColumnKeyPassword()})
            before[key] = Text(mac, key);
        const wxString name = run_.Cell(mac, ColumnKeyMachineName());
        EXPECT_TRUE(nktest::ItemEnabled(frame, nk::kIdLogin));
        nktest::e2e::AnswerLogin(run_.prompter(), second.user, second.password);
        run_.Menu(nk::kIdLogin);
        for (const auto& [key, text] : before)
            EXPECT_EQ(Text(mac, key), text) << key;
        EXPECT_TRUE(frame.Grid()->IsRowReadOnly(run_.RowOf(mac)));
        const std::string status = StatusLine(frame);
        EXPECT_NE(status.find(run_.Cell(mac, ColumnKeyMacAddr()).utf8_string()), std::string::npos) << status;
        // A device that gives its name only after a login is named by its
        // MAC alone.
        if (name == nk::kLoginRequiredText) {
            EXPECT_EQ(status.find(name.utf8_string()), std::string::npos) << status;
        } else if (!name.empty()) {
            EXPECT_NE(status.find(name.utf8_string()), std::string::npos) << status;
        }
        if (&road == &roads_.back())
            run_.Stage("second-login-refused-" + std::string(Accepted(second) ? "right" : "wrong"));
    }

    netlab::Lab& lab_;
    nktest::e2e::Runner& run_;
    const std::vector<LateRoad>& roads_;
    std::map<std::string, LogMark> marks_;
};

// A Log in of a row whose login is still on its way, on every road: the
// maker's broadcast login (a camera; a recorder, its information page still
// on its way), Afreey (no page answered; the first page answered, the
// others on their way), DynaColor and the iCatch, SDM705, TKR61VV and
// ValueIP drivers. Each device holds its login's answers until the second
// Log in was given. That Log in sends nothing (the device is asked once),
// the row stays with the first login (status, account cells, lock) and
// ends with its verdict and account, and the status line names the device.
// The right account, then a wrong one: "Login", authorised, and a command
// goes out with the right account; no further Log in is offered. After a
// Refresh, a wrong account, then the right one: "Fail" (the broadcast
// road's account cells emptied), not authorised, the command not offered;
// a third Log in, after the answer, is sent and decides the row.
TEST(Login, ASecondLogInWhileTheFirstIsOnItsWayIsNotSent)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.89.0.1/24");
    const std::vector<LateRoad> roads = LateRoads(lan);
    for (const LateRoad& road : roads) {
        netlab::DeviceSpec spec = nktest::e2e::Spec(road.placement);
        // The camera's web side, for its reboot.
        if (road.placement.name == "zt-cam") {
            spec.sim.personality = "ztcam";
            spec.sim.http_port = 80;
        }
        lab.AddDevice(spec);
    }
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::Runner run(lab, "login-on-its-way");
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(roads.size()));
    LateLogin late(lab, run, roads);
    auto statuses = [&](const std::vector<const LateRoad*>& some, const wxString& want) {
        return std::all_of(some.begin(), some.end(), [&](const LateRoad* road) {
            return run.Cell(lab.mac(road->placement.name), ColumnKeyStatus()) == want;
        });
    };

    {
        SCOPED_TRACE("the right account, then a wrong one");
        late.Run(kRight, kWrong);
        // The command goes out with the account of the login that answered.
        std::vector<const LateRoad*> sent;
        std::map<std::string, size_t> logged;
        for (const LateRoad& road : roads) {
            if (*road.commandMethod != '\0') {
                sent.push_back(&road);
                logged[road.placement.name] = lab.sim(road.placement.name).Log().size();
            }
        }
        late.CheckOnly(sent);
        EXPECT_TRUE(nktest::ItemEnabled(frame, nk::kIdReboot));
        run.Menu(nk::kIdReboot);
        EXPECT_TRUE(run.WaitUntil([&] { return statuses(sent, "Success"); }, 30000)) << run.Describe();
        for (const LateRoad* road : sent) {
            SCOPED_TRACE(road->placement.name);
            const std::vector<netlab::LogEntry> log = lab.sim(road->placement.name).Log();
            const auto command = std::find_if(log.begin() + std::ptrdiff_t(logged.at(road->placement.name)), log.end(),
                                              [road](const netlab::LogEntry& entry) {
                                                  return entry.kind == "http" && entry.method == road->commandMethod &&
                                                         nksim::GlobMatch(road->commandTarget, entry.target);
                                              });
            if (command == log.end()) {
                ADD_FAILURE() << "no command reached the device";
                continue;
            }
            EXPECT_EQ(command->BasicAccount(), std::string(kRight.user) + ":" + kRight.password);
        }
        // Nothing more reached the devices meanwhile.
        for (const LateRoad& road : roads) {
            SCOPED_TRACE(road.placement.name);
            late.ExpectRow(road, kRight, 1, false);
        }
    }

    run.Menu(nk::kIdFindDevice);
    ASSERT_TRUE(run.WaitForSearch());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(roads.size()));
    {
        SCOPED_TRACE("a wrong account, then the right one");
        late.Run(kWrong, kRight);
        // A third Log in, after the answers: sent, and it decides every row.
        std::vector<const LateRoad*> all;
        for (const LateRoad& road : roads)
            all.push_back(&road);
        late.CheckOnly(all);
        EXPECT_TRUE(nktest::ItemEnabled(frame, nk::kIdLogin));
        nktest::e2e::AnswerLogin(run.prompter(), kRight.user, kRight.password);
        run.Menu(nk::kIdLogin);
        EXPECT_TRUE(run.WaitUntil(
            [&] {
                return std::all_of(roads.begin(), roads.end(),
                                   [&](const LateRoad& road) { return late.Settled(road, kRight); });
            },
            20000))
            << run.Describe();
        for (const LateRoad& road : roads) {
            SCOPED_TRACE(road.placement.name);
            late.ExpectRow(road, kRight, 2);
        }
    }
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

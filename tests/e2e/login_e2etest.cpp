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
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "GUI/MainFrame.h"
#include "GUI/MainFrameRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoginDlg.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kUser[] = "admin";
const char kPassword[] = "Kestrel-42";

// Fills the login dialog and presses its OK button.
void ScriptLogin(nktest::ScriptedPrompter& prompter, const wxString& user, const wxString& password)
{
    prompter.Script("LoginDlg", [user, password](wxDialog& dialog) {
        auto& login = static_cast<LoginDlg&>(dialog);
        login.GetUserField()->SetValue(user);
        login.GetPasswordField()->SetValue(password);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(login.FindWindow(wxID_OK));
        login.GetEventHandler()->ProcessEvent(ok);
        return wxID_OK;
    });
}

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
    ScriptLogin(run.prompter(), kUser, "wrong-pass");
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
    ScriptLogin(run.prompter(), kUser, kPassword);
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

}  // namespace

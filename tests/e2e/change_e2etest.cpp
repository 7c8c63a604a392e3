// Batch address and name change, as a user does it: the program's window
// lists devices of every road an address change takes (the maker's
// broadcast set-configuration, the SDM705, TKR61VV, ValueIP and iCatch
// drivers, the Afreey and DynaColor jobs, and the DynaColor discovery form
// for a camera nobody logged in to), the user logs in, checks the rows,
// numbers their addresses with Change IP and their names with Change Name,
// applies, and searches again.
//
// What must show: the driver and broadcast rows read "Success"; every
// device got the request that carries its new address; after Refresh every
// device that took its change is one row at its new address (the simulated
// devices move there at once), with its new name where its search record
// carries one. Devices that refuse the change: their rows read "Fail".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/grid.h>

#include "GUI/MainFrame.h"
#include "operations/CommandRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UserNotifier.h"
#include "tests/e2e/support/e2e_answers.h"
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

// The rows of the devices with that MAC (any case).
std::vector<nktest::DeviceCells> RowsOf(const nktest::e2e::Runner& run, const wxString& mac)
{
    std::vector<nktest::DeviceCells> rows;
    for (const auto& row : run.Rows()) {
        if (row.at(ColumnKeyMacAddr()).CmpNoCase(mac) == 0)
            rows.push_back(row);
    }
    return rows;
}

// Whether a request after `from` in the device's log carries `text` in its
// target or body.
bool Carried(netlab::Lab& lab, const std::string& device, size_t from, const std::string& text)
{
    const auto log = lab.sim(device).Log();
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].target.find(text) != std::string::npos || log[i].body.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The lines of a device's own event file (its log path and `suffix`) that
// hold every one of `parts` (letter case ignored).
size_t EventLines(netlab::Lab& lab, const std::string& device, const std::string& suffix,
                  const std::vector<std::string>& parts)
{
    std::ifstream in(lab.sim(device).log_path() + suffix);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        const wxString text = wxString::FromUTF8(line).Lower();
        count += std::all_of(parts.begin(), parts.end(),
                             [&text](const std::string& part) {
                                 return text.Contains(wxString::FromUTF8(part).Lower());
                             })
                     ? 1
                     : 0;
    }
    return count;
}

TEST(Change, BatchAddressesAndNamesReachEveryRoadAndShowAfterRefresh)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.84.0.1/24");
    const std::map<std::string, std::string> moves = {{"moves", "1"}};
    const std::vector<Placement> devices = {
        {"zt-cam", Kind::ZtCamera, lan, "10.84.0.20/24", Reply::Unicast, {}, kUser, kPassword},
        {"zt-dvr", Kind::ZtRecorder, lan, "10.84.0.21/24", Reply::Unicast, {{"model", "ZT-DVR8"}}, kUser, kPassword},
        {"sdm705",
         Kind::ZtXml,
         lan,
         "10.84.0.22/24",
         Reply::Unicast,
         {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}, {"moves", "1"}},
         kUser,
         kPassword},
        {"tkr61vv", Kind::Tkr61vv, lan, "10.84.0.23/24", Reply::Unicast, moves, kUser, kPassword},
        {"valueip", Kind::ValueIP, lan, "10.84.0.24/24", Reply::Unicast, {{"moves", "now"}}, kUser, kPassword},
        {"icatch",
         Kind::ZtXml,
         lan,
         "10.84.0.25/24",
         Reply::Unicast,
         {{"category", "DVR"}, {"protocol", "ICatchDvr"}, {"web", "icatch"}, {"move", "now"}},
         kUser,
         kPassword},
        {"afreey", Kind::Afreey, lan, "10.84.0.26/24", Reply::Unicast, moves, kUser, kPassword},
        {"dynacolor", Kind::DynaColor, lan, "10.84.0.27/24", Reply::Unicast, moves, kUser, kPassword},
        // Nobody logs in to it.
        {"dc-plain", Kind::DynaColor, lan, "10.84.0.28/24", Reply::Unicast, {{"name", "Plain"}}, kUser, kPassword},
    };
    // The rows Apply reports on, and those it cannot.
    const std::vector<std::string> reported = {"zt-cam", "zt-dvr", "sdm705", "tkr61vv", "valueip", "icatch"};
    const std::vector<std::string> unreported = {"afreey", "dynacolor"};
    nktest::e2e::Place(lab, devices);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.discovery_s = 2;
    nktest::e2e::Runner run(lab, "change", options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(frame.Grid()->GetNumberRows(), int(devices.size()));
    auto statuses = [&](const std::vector<std::string>& names, const wxString& want) {
        return std::all_of(names.begin(), names.end(),
                           [&](const std::string& name) { return run.Cell(lab.mac(name), ColumnKeyStatus()) == want; });
    };

    // Log in to all but one.
    std::vector<std::string> loggedIn = reported;
    loggedIn.insert(loggedIn.end(), unreported.begin(), unreported.end());
    for (const std::string& name : loggedIn)
        run.CheckRow(lab.mac(name), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    ASSERT_TRUE(run.WaitUntil([&] { return statuses(loggedIn, "Login"); }, 20000)) << run.Describe();
    run.CheckRow(lab.mac("dc-plain"), true);
    run.Stage("logged-in");

    // Addresses from .60 on and names "Site <n>", in row order.
    nktest::e2e::AnswerBatchIP(run.prompter(), {"10", "84", "0", "60"});
    run.Menu(nk::kIdChangeIP);
    nktest::e2e::AnswerBatchName(run.prompter(), "Site");
    run.Menu(nk::kIdChangeName);
    EXPECT_TRUE(run.prompter().Messages().empty());
    std::map<std::string, std::string> address, name;
    std::map<std::string, size_t> logged;
    for (const Placement& device : devices) {
        const wxString mac = lab.mac(device.name);
        address[device.name] = run.Cell(mac, ColumnKeyIpAddr()).ToStdString();
        name[device.name] = run.Cell(mac, ColumnKeyMachineName()).utf8_string();
        logged[device.name] = lab.sim(device.name).Log().size();
    }
    // Every row numbered, the one nobody logged in to too.
    std::set<std::string> distinct;
    for (const Placement& device : devices) {
        SCOPED_TRACE(device.name);
        EXPECT_EQ(address[device.name].rfind("10.84.0.6", 0), 0u) << address[device.name];
        EXPECT_EQ(name[device.name].rfind("Site ", 0), 0u) << name[device.name];
        distinct.insert(address[device.name]);
    }
    EXPECT_EQ(distinct.size(), devices.size());
    // Each device that takes its change gets the new address on its
    // interface beforehand; it answers from there once it moves.
    for (const std::string& device : loggedIn)
        EXPECT_TRUE(lab.sim(device).AddAddress(address[device] + "/24")) << device;
    run.Stage("numbered");

    run.Menu(nk::kIdApply);
    EXPECT_EQ(run.prompter().Messages(), std::vector<int>{nk::kMsgApplySuccess});
    EXPECT_TRUE(run.WaitUntil([&] { return statuses(reported, "Success"); }, 30000)) << run.Describe();
    run.Stage("applied");
    // Every device got its new address and name: the maker's devices in a
    // set-configuration datagram with the account (their move shows after
    // the refresh), the others in the HTTP request of their family (the
    // name percent-encoded in a query or form, in a document as it stands).
    for (const char* device : {"zt-cam", "zt-dvr"}) {
        EXPECT_EQ(EventLines(lab, device, ".ztbin",
                             {"setconfig-", "dst=" + lab.mac(device), "user=admin",
                              std::string("password=") + kPassword}),
                  1u)
            << device;
        EXPECT_TRUE(Carried(lab, device, logged[device], name[device])) << device << ": no datagram with its name";
    }
    for (const char* device : {"sdm705", "tkr61vv", "valueip", "icatch", "afreey", "dynacolor"}) {
        SCOPED_TRACE(device);
        EXPECT_TRUE(Carried(lab, device, logged[device], address[device])) << "no request with the new address";
        if (device == std::string("icatch"))
            continue;  // its name travels Base64-encoded
        std::string escaped = name[device];
        escaped.replace(escaped.find(' '), 1, "%20");
        EXPECT_TRUE(Carried(lab, device, logged[device], name[device]) || Carried(lab, device, logged[device], escaped))
            << "no request with the new name " << name[device];
    }
    EXPECT_EQ(EventLines(lab, "icatch", ".icatch", {"set system " + name["icatch"]}), 1u);
    // The camera nobody logged in to: the discovery form, without an
    // account (its log escapes the blank).
    std::string plainName = name["dc-plain"];
    plainName.replace(plainName.find(' '), 1, "%20");
    EXPECT_EQ(EventLines(lab, "dc-plain", ".dynacolor",
                         {"DynaColor,03,", "," + address["dc-plain"] + ",", "," + plainName + ","}),
              1u);

    // Refresh: every device once, where it went.
    run.Menu(nk::kIdFindDevice);
    ASSERT_TRUE(run.WaitForSearch());
    run.Stage("refreshed");
    SCOPED_TRACE("after the refresh:\n" + run.Describe());
    EXPECT_EQ(frame.Grid()->GetNumberRows(), int(devices.size()));
    for (const Placement& device : devices) {
        SCOPED_TRACE(device.name);
        const auto rows = RowsOf(run, lab.mac(device.name));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at(ColumnKeyIpAddr()), address[device.name]);
    }
    // The families whose search record carries the name show the new one.
    for (const char* device : {"zt-cam", "dynacolor", "dc-plain"})
        EXPECT_EQ(run.Cell(lab.mac(device), ColumnKeyMachineName()), name[device]) << device;
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

// Devices that refuse the change they are sent: each row reads "Fail",
// none "Success", and the refused request reached the device of the row.
TEST(Change, RefusedChangesReadFail)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.84.1.1/24");
    const std::vector<Placement> devices = {
        {"zt-cam", Kind::ZtCamera, lan, "10.84.1.20/24", Reply::Unicast, {}, kUser, kPassword},
        {"sdm705",
         Kind::ZtXml,
         lan,
         "10.84.1.22/24",
         Reply::Unicast,
         {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}},
         kUser,
         kPassword},
        {"tkr61vv", Kind::Tkr61vv, lan, "10.84.1.23/24", Reply::Unicast, {}, kUser, kPassword},
        {"valueip", Kind::ValueIP, lan, "10.84.1.24/24", Reply::Unicast, {}, kUser, kPassword},
        {"icatch",
         Kind::ZtXml,
         lan,
         "10.84.1.25/24",
         Reply::Unicast,
         {{"category", "DVR"}, {"protocol", "ICatchDvr"}, {"web", "icatch"}},
         kUser,
         kPassword},
    };
    nktest::e2e::Place(lab, devices);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    nktest::e2e::RunnerOptions options;
    options.discovery_s = 2;
    nktest::e2e::Runner run(lab, "change-refused", options);
    ASSERT_NE(run.Start(), nullptr);
    ASSERT_TRUE(run.WaitForSearch());
    SCOPED_TRACE("rows:\n" + run.Describe());
    ASSERT_EQ(run.frame().Grid()->GetNumberRows(), int(devices.size()));
    auto statuses = [&](const wxString& want) {
        return std::all_of(devices.begin(), devices.end(), [&](const Placement& device) {
            return run.Cell(lab.mac(device.name), ColumnKeyStatus()) == want;
        });
    };
    for (const Placement& device : devices)
        run.CheckRow(lab.mac(device.name), true);
    nktest::e2e::AnswerLogin(run.prompter(), kUser, kPassword);
    run.Menu(nk::kIdLogin);
    ASSERT_TRUE(run.WaitUntil([&] { return statuses("Login"); }, 20000)) << run.Describe();

    // Logged in; from now on each device refuses a change its own way.
    ASSERT_TRUE(lab.sim("zt-cam").Command("option result 0"));
    nksim::Script refused;
    refused.method = "POST";
    refused.target = "/webs/netLANCfgEx";
    nksim::Reply serverError;
    serverError.status = 500;
    serverError.body = "<html><body>error</body></html>";
    refused.replies = {serverError};
    ASSERT_TRUE(lab.sim("sdm705").Next({refused}));
    ASSERT_TRUE(lab.sim("tkr61vv").Command("option code_CW_JSON_SetNetwork -1"));
    ASSERT_TRUE(lab.sim("valueip").Command("option result_frmNetSetting_multi -1"));
    ASSERT_TRUE(lab.sim("icatch").Command("option set_return 1"));
    std::map<std::string, size_t> logged;
    for (const Placement& device : devices)
        logged[device.name] = lab.sim(device.name).Log().size();

    nktest::e2e::AnswerBatchIP(run.prompter(), {"10", "84", "1", "60"});
    run.Menu(nk::kIdChangeIP);
    std::map<std::string, std::string> address;
    for (const Placement& device : devices)
        address[device.name] = run.Cell(lab.mac(device.name), ColumnKeyIpAddr()).ToStdString();
    run.Menu(nk::kIdApply);
    EXPECT_EQ(run.prompter().Messages(), std::vector<int>{nk::kMsgApplySuccess});
    EXPECT_TRUE(run.WaitUntil([&] { return statuses("Fail"); }, 30000)) << run.Describe();
    run.Stage("refused");
    for (const Placement& device : devices) {
        SCOPED_TRACE(device.name);
        EXPECT_EQ(run.Cell(lab.mac(device.name), ColumnKeyStatus()), "Fail");
        if (device.name == "zt-cam") {
            EXPECT_EQ(EventLines(lab, device.name, ".ztbin", {"setconfig-", "dst=" + lab.mac(device.name)}), 1u);
        } else if (device.name == "sdm705" || device.name == "tkr61vv") {
            EXPECT_TRUE(Carried(lab, device.name, logged[device.name], address[device.name]))
                << "no request with the new address";
        }
    }
    // The camera refuses its network page already when it is read.
    const auto valueipLog = lab.sim("valueip").Log();
    EXPECT_TRUE(
        std::any_of(valueipLog.begin() + std::ptrdiff_t(logged["valueip"]), valueipLog.end(),
                    [](const netlab::LogEntry& entry) { return entry.target == "/goform/frmNetSetting_multi"; }));
    EXPECT_GE(EventLines(lab, "icatch", ".icatch", {"refused set"}), 1u);
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

}  // namespace

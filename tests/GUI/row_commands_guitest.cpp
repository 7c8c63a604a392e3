// The main window's row commands under Xvfb with a recording controller, fake
// drivers and a scripted prompter: the batch name, address and port fills,
// the login on every protocol's road, the table filter, and the web page from
// the menu and a double click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/srchctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/BatchDialogs.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/SearchDlg.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"
#include "core/DebugLog.h"
#include "drivers/DriverThreads.h"
#include "operations/RowCommandRules.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/log_marker.h"
#include "tests/GUI/support/loopback_frame.h"
#include "tests/GUI/support/stored_settings.h"
#include "tests/sim/codec.h"
#include "tests/support/fake_viewer.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;
using nktest::SendCommand;

// The account most login tests type into the dialog; TheTypedPasswordNeverReachesTheLog searches
// every captured log line for this password, so it has to stay a string that no other log text
// contains.
const char kUser[] = "admin";
const char kPassword[] = "s3cr3t-Pw";

// Sets the global FactoryMode for one scope. The destructor always writes false rather than the
// earlier value, so the mode is off after the scope even when an assertion leaves the test early.
class ModeGuard {
public:
    explicit ModeGuard(bool factory) { FactoryMode = factory; }
    ~ModeGuard() { FactoryMode = false; }
};

// A device row of `protocol`, checked, locked or not.
int AddRow(MainFrame& frame, int n, const wxString& protocol, bool locked, nktest::DeviceCells extra = {})
{
    // Starts from the sample cells of device n, so the MAC, addresses, names and ports match what
    // Mac(n) and SampleDevice(n) give the assertions. The extra cells are applied last, so a test
    // can also clear CHECK by passing an empty string.
    nktest::DeviceCells cells = nktest::SampleDevice(n);
    cells["PROTOCOL"] = protocol;
    cells["CHECK"] = "1";
    for (const auto& [key, text] : extra)
        cells[key] = text;
    const int row = nktest::AddDeviceRow(frame, cells);
    // A read-only row is how these tests model a locked row. The batch fills pass over such rows,
    // while Log in still takes them.
    frame.Grid()->SetRowReadOnly(row, locked);
    return row;
}

// The MAC of sample device n. Tests find a row by this key through CellOf and FindRowByMac, so
// they do not depend on the row order.
wxString Mac(int n) { return nktest::SampleDevice(n)["MACADDR"]; }

// The commands paint a cell they change with EditedCellColour. False therefore means the command
// left that cell alone, even where the value happens to be the same.
bool Edited(MainFrame& frame, int row, const wxString& key)
{
    return frame.Grid()->GetCellBackgroundColour(row, ColumnIndexByKey(key)) == EditedCellColour;
}

// The controller's calls of one operation, their arguments in order.
std::vector<std::string> CallsOf(const nktest::CtrlerCallLog& log, const std::string& operation)
{
    // Keeps the log's order, so a test can compare the whole argument sequence of one operation,
    // as ConnectDevice and LogIn are compared below.
    std::vector<std::string> args;
    for (const auto& [name, text] : log.Calls()) {
        if (name == operation)
            args.push_back(text);
    }
    return args;
}

// A controller that finds every device on a local subnet.
class SubnetCtrler : public nktest::RecordingCtrler {
public:
    using RecordingCtrler::RecordingCtrler;
    // Records the call through the base class so it still appears in the call log, then reports
    // every address as local whatever the mask.
    bool IsInLocalSubnet(const std::string& ip, const std::string& mask) override
    {
        RecordingCtrler::IsInLocalSubnet(ip, mask);
        return true;
    }
};

void UseSubnetCtrler(FrameHarness& h)
{
    // The shared log pointer is copied into both lambdas because the factory runs later, when the
    // frame is built. Every caller sets this hook before h.Make().
    auto log = h.ctrlerLog;
    h.customise = [log](MainFrameServices& s) {
        s.makeCtrler = [log](ICtrler_Events* events) -> std::unique_ptr<CtrlerFacade> {
            return std::make_unique<SubnetCtrler>(log, events);
        };
    };
}

// The login dialog answered with the account; shown and pictured first when
// `picture` names the picture.
void AnswerLogin(FrameHarness& h, const std::string& user, const std::string& password,
                 const std::string& picture = std::string())
{
    // The prompter runs this handler in place of showing LoginDlg, and the int it returns is taken
    // as the dialog's result. Everything is captured by value because the handler runs only later,
    // inside SendCommand.
    h.prompter->Script("LoginDlg", [user, password, picture](wxDialog& dialog) -> int {
        auto& login = dynamic_cast<LoginDlg&>(dialog);
        login.GetUserField()->ChangeValue(wxString::FromUTF8(user));
        login.GetPasswordField()->ChangeValue(wxString::FromUTF8(password));
        // OnOK is called directly with a synthesised OK button event, so the dialog's own
        // validation and value capture run as they would on a click.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        if (picture.empty()) {
            login.OnOK(ok);
            return wxID_OK;
        }
        // Shown as the program shows it, then confirmed inside its loop.
        return nktest::RunModal(login, [&login, &ok, picture] {
            nktest::SavePicture(&login, "row_commands", picture);
            login.OnOK(ok);
        });
    });
}

// ---- batch fills -------------------------------------------------------------

TEST(RowCommands, ChangeNameNumbersEveryCheckedUnlockedRowAlsoPastTheThousandth)
{
    // Batch naming over 1002 rows. Numbers are padded to three digits and simply grow to four
    // digits past 999. Locked row 1 gets no number, so row 2 is 002 and every later row k gets the
    // number k.
    FrameHarness h;
    MainFrame* frame = h.Make();
    CustomGrid& grid = *frame->Grid();
    // 1002 checked rows, the second one locked: the numbers count the
    // checked rows, the locked one is passed over.
    const int kRows = 1002;
    grid.AppendRows(kRows);
    const int check = ColumnIndexByKey(ColumnKeyCheck());
    const int mac = ColumnIndexByKey(ColumnKeyMacAddr());
    const int protocol = ColumnIndexByKey(ColumnKeyProtocol());
    const int encoding = ColumnIndexByKey(ColumnKeyNameEncType());
    const int name = ColumnIndexByKey(ColumnKeyMachineName());
    for (int row = 0; row < kRows; ++row) {
        grid.SetCellValue(row, check, "1");
        // The MAC is built from the row index as two hex bytes, so all 1002 rows are distinct; row
        // 1001, for example, ends in 03:E9.
        grid.SetCellValue(row, mac, wxString::Format("00:1A:2B:00:%02X:%02X", row / 256, row % 256));
        // Every row gets the same protocol and UTF8 name encoding, so nothing forces ASCII and the
        // non-ASCII name passes the dialog's check.
        grid.SetCellValue(row, protocol, "SDM705");
        grid.SetCellValue(row, encoding, "UTF8");
        grid.SetCellValue(row, name, "old");
        grid.SetRowReadOnly(row, row == 1);
    }
    h.prompter->Script("BatchNameDlg", [](wxDialog& dialog) {
        auto& batch = dynamic_cast<BatchNameDlg&>(dialog);
        // A UTF-8 row set allows names beyond ASCII.
        nktest::FindAllOf<wxTextCtrl>(&batch).front()->ChangeValue(wxString::FromUTF8("Kamera-\xC3\xBC"));
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        batch.OnOK(ok);
        return wxID_OK;
    });
    SendCommand(*frame, kIdChangeName);

    // No message box was shown: the fill was accepted.
    EXPECT_TRUE(h.prompter->Messages().empty());
    // Each name is the typed text, one space, then the number.
    const wxString base = wxString::FromUTF8("Kamera-\xC3\xBC ");
    EXPECT_EQ(grid.GetCellValue(0, name), base + "001");
    EXPECT_EQ(grid.GetCellValue(1, name), "old");
    EXPECT_FALSE(Edited(*frame, 1, ColumnKeyMachineName()));
    EXPECT_EQ(grid.GetCellValue(2, name), base + "002");
    EXPECT_EQ(grid.GetCellValue(999, name), base + "999");
    EXPECT_EQ(grid.GetCellValue(1000, name), base + "1000");
    EXPECT_EQ(grid.GetCellValue(1001, name), base + "1001");
    // The last row is both renamed and painted as edited, so the fill reached past the thousandth
    // row.
    EXPECT_TRUE(Edited(*frame, 1001, ColumnKeyMachineName()));
}

// A single row whose name encoding is ASCII makes the whole batch reject a non-ASCII name. The
// validity is read while the dialog is open; the dialog is then cancelled, so row 0 keeps its
// sample name.
TEST(RowCommands, ChangeNameAsksForAsciiWhenARowsNameMustBeAscii)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    AddRow(*frame, 0, "SDM705", false);
    AddRow(*frame, 1, "ZTDVR", false, {{"NAMEENCTYPE", "ASCII"}});
    bool valid = true;
    h.prompter->Script("BatchNameDlg", [&valid](wxDialog& dialog) {
        auto& batch = dynamic_cast<BatchNameDlg&>(dialog);
        nktest::FindAllOf<wxTextCtrl>(&batch).front()->ChangeValue(wxString::FromUTF8("Kamera-\xC3\xBC"));
        valid = batch.IsNameValid();
        return wxID_CANCEL;
    });
    SendCommand(*frame, kIdChangeName);
    EXPECT_FALSE(valid);
    EXPECT_EQ(CellOf(*frame, Mac(0), "MACHINENAME"), "Lobby");
}

TEST(RowCommands, BatchCommandsWithoutACheckedRowAskToLogInFirst)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    // CHECK is cleared through the extra cells, so no row is checked.
    AddRow(*frame, 0, "SDM705", false, {{"CHECK", ""}});
    for (int id : {kIdChangeName, kIdChangeIP, kIdChangePort})
        SendCommand(*frame, id);
    // Each of the three commands shows kMsgLoginFail and opens no dialog. The checked-row test
    // therefore comes before any prompt.
    EXPECT_EQ(h.prompter->Messages(), (std::vector<int>{kMsgLoginFail, kMsgLoginFail, kMsgLoginFail}));
    EXPECT_TRUE(h.prompter->Dialogs().empty());
}

// Fills the four octet fields from octets[0..3], so the vector must hold at least four entries. A
// picture name shows the dialog modally before confirming it, as AnswerLogin does.
void AnswerAddress(FrameHarness& h, const std::vector<const char*>& octets, const std::string& picture = "")
{
    h.prompter->Script("BatchIPDlg", [octets, picture](wxDialog& dialog) -> int {
        auto& batch = dynamic_cast<BatchIPDlg&>(dialog);
        for (int i = 0; i < 4; ++i)
            batch.GetOctetField(i)->ChangeValue(octets[i]);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        if (picture.empty()) {
            batch.OnOK(ok);
            return wxID_OK;
        }
        return nktest::RunModal(batch, [&batch, &ok, picture] {
            nktest::SavePicture(&batch, "row_commands", picture);
            batch.OnOK(ok);
        });
    });
}

TEST(RowCommands, ChangeIPFillsASeriesOrRefusesOneThatReachesTheBroadcastAddress)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    frame->Show();
    const int a = AddRow(*frame, 0, "SDM705", false);
    const int locked = AddRow(*frame, 1, "SDM705", true);
    const int b = AddRow(*frame, 2, "SDM705", false);
    const int c = AddRow(*frame, 3, "ValueIP", false);

    // Three rows of 255.255.255.0: from .254 the series passes .255, from
    // .253 it ends on the subnet's broadcast address.
    std::vector<int> boxes;
    for (const char* last : {"254", "253"}) {
        SCOPED_TRACE(last);
        AnswerAddress(h, {"192", "168", "1", last});
        SendCommand(*frame, kIdChangeIP);
        // The prompter's message list is cumulative, so the expected list grows by one box per
        // refused attempt.
        boxes.push_back(kMsgIpFail);
        EXPECT_EQ(h.prompter->Messages(), boxes);
        // Row 3 uses another protocol (ValueIP) and is still part of the series.
        for (int n : {0, 2, 3}) {
            EXPECT_EQ(CellOf(*frame, Mac(n), "IPADDR"), nktest::SampleDevice(n)["IPADDR"]);
            EXPECT_EQ(CellOf(*frame, Mac(n), "IPTYPE"), nktest::SampleDevice(n)["IPTYPE"]);
        }
        EXPECT_FALSE(Edited(*frame, a, ColumnKeyIpAddr()));
    }

    AnswerAddress(h, {"192", "168", "1", "252"}, "change_ip_dialog");
    // The toolbar id reaches the same fill as the menu id.
    SendCommand(*frame, kToolChangeIP);
    EXPECT_EQ(h.prompter->Messages(), boxes);
    EXPECT_EQ(CellOf(*frame, Mac(0), "IPADDR"), "192.168.1.252");
    EXPECT_EQ(CellOf(*frame, Mac(2), "IPADDR"), "192.168.1.253");
    EXPECT_EQ(CellOf(*frame, Mac(3), "IPADDR"), "192.168.1.254");
    EXPECT_EQ(CellOf(*frame, Mac(1), "IPADDR"), "192.168.1.21");
    for (int row : {a, b, c}) {
        // A filled row is switched to "Static IP", and both the type and address cells are marked
        // edited.
        EXPECT_EQ(frame->Grid()->GetCellValue(row, ColumnIndexByKey(ColumnKeyIpType())), "Static IP");
        EXPECT_TRUE(Edited(*frame, row, ColumnKeyIpAddr()));
        EXPECT_TRUE(Edited(*frame, row, ColumnKeyIpType()));
    }
    EXPECT_FALSE(Edited(*frame, locked, ColumnKeyIpAddr()));

    // A cancelled dialog changes nothing; the earlier .252 stays.
    h.prompter->Answer("BatchIPDlg", wxID_CANCEL);
    SendCommand(*frame, kIdChangeIP);
    EXPECT_EQ(CellOf(*frame, Mac(0), "IPADDR"), "192.168.1.252");
}

// The text typed into the port field, and the state to give the increase check box.
struct PortAnswer {
    const char* text;
    bool increase;
};

void AnswerPort(FrameHarness& h, PortAnswer answer, bool* increaseOffered = nullptr)
{
    // The check box's enabled state is read before it is set. The tests expect it disabled with a
    // single eligible row and enabled with several.
    h.prompter->Script("BatchPortDlg", [answer, increaseOffered](wxDialog& dialog) {
        auto& batch = dynamic_cast<BatchPortDlg&>(dialog);
        wxCheckBox* increase = nktest::FindAllOf<wxCheckBox>(&batch).front();
        if (increaseOffered)
            *increaseOffered = increase->IsEnabled();
        // The dialog opens with port 80.
        EXPECT_EQ(batch.GetPortText(), "80");
        nktest::FindAllOf<wxTextCtrl>(&batch).front()->ChangeValue(answer.text);
        increase->SetValue(answer.increase);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        batch.OnOK(ok);
        return wxID_OK;
    });
}

// With increase on from 65534, row 0 gets 65534 and row 2 gets 65535. Row 3 would need 65536, so
// kMsgPortFail is shown; the rows already counted keep their ports, and row 3 keeps 80 and is not
// marked edited. Locked row 1 keeps its own port throughout.
TEST(RowCommands, ChangePortCountsUpToTheLastPortAndStoresThePlainNumber)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    const int one = AddRow(*frame, 0, "SDM705", false);
    bool offered = true;
    AnswerPort(h, {"8080", false}, &offered);
    SendCommand(*frame, kIdChangePort);
    EXPECT_FALSE(offered);
    EXPECT_EQ(CellOf(*frame, Mac(0), "PORT"), "8080");
    EXPECT_TRUE(Edited(*frame, one, ColumnKeyPort()));

    AddRow(*frame, 1, "SDM705", true);
    AddRow(*frame, 2, "SDM705", false);
    const int third = AddRow(*frame, 3, "SDM705", false);
    AnswerPort(h, {"65534", true}, &offered);
    SendCommand(*frame, kToolChangePort);
    EXPECT_TRUE(offered);
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgPortFail});
    EXPECT_EQ(CellOf(*frame, Mac(0), "PORT"), "65534");
    EXPECT_EQ(CellOf(*frame, Mac(1), "PORT"), "8080");  // locked
    EXPECT_EQ(CellOf(*frame, Mac(2), "PORT"), "65535");
    EXPECT_EQ(CellOf(*frame, Mac(3), "PORT"), "80");
    EXPECT_FALSE(Edited(*frame, third, ColumnKeyPort()));

    // "08080" is stored as "8080": the leading zero is dropped and the plain number kept, on every
    // unlocked row because increase is off.
    AnswerPort(h, {"08080", false});
    SendCommand(*frame, kIdChangePort);
    for (int n : {0, 2, 3})
        EXPECT_EQ(CellOf(*frame, Mac(n), "PORT"), "8080") << n;

    // Port 0 is refused with a second box, and no cell changes.
    AnswerPort(h, {"0", false});
    SendCommand(*frame, kIdChangePort);
    EXPECT_EQ(h.prompter->Messages(), (std::vector<int>{kMsgPortFail, kMsgPortFail}));
    EXPECT_EQ(CellOf(*frame, Mac(0), "PORT"), "8080");
}

// ---- login -------------------------------------------------------------------

struct RoutedRow {
    // Sample device index, protocol name and extra cells for one row of the routing test.
    int n;
    const char* protocol;
    nktest::DeviceCells extra;
};

TEST(RowCommands, LoginTakesEachProtocolsRoadAndLocksEveryCheckedRow)
{
    FrameHarness h;
    UseSubnetCtrler(h);
    MainFrame* frame = h.Make();
    frame->Show();
    // Rows with an even n are added locked. Log in takes checked rows whether locked or not and
    // locks them all.
    const std::vector<RoutedRow> rows = {
        {0, "ValueIP", {}},
        {1, "SDM705", {}},
        {2, "TKR61VV", {}},
        {3, "ICatchDvr", {}},
        {4, "I-Catch", {}},
        {5, "Afreey", {}},
        {6, "DynaColor", {}},
        {7, "ZTDVR", {{"CATEGORY", "DVR"}, {"MODELNAME", "NVR-8"}}},
        {8, "ZTIPCam", {{"CATEGORY", "IPCAM"}}},
    };
    for (const RoutedRow& row : rows)
        AddRow(*frame, row.n, row.protocol, row.n % 2 == 0, row.extra);
    AnswerLogin(h, kUser, kPassword, "login_dialog");
    SendCommand(*frame, kToolLogin);

    // The drivers on the main dispatcher, under the row's MAC, at the
    // address the device was listed with.
    ASSERT_TRUE(nktest::RunUntil([&] { return h.fakes->Log()->Count() >= 5; }));
    // A short extra run lets any surplus driver call arrive, so the exact comparison below would
    // catch it.
    nktest::RunFor(100);
    std::vector<std::string> logins;
    for (const nktest::FakeCall& call : h.fakes->Log()->Calls()) {
        EXPECT_EQ(call.operation, "Login");
        EXPECT_EQ(call.user, kUser);
        EXPECT_EQ(call.password, kPassword);
        logins.push_back(call.protocol + " " + call.key + " " + call.address);
    }
    // Driver threads finish in any order, so the lines are sorted before comparing.
    std::sort(logins.begin(), logins.end());
    // The key and address a driver gets: the row's MAC and its OLDIPADDR, the address it was
    // listed with.
    auto listed = [](int n) { return ToUtf8(Mac(n) + " " + nktest::SampleDevice(n)["OLDIPADDR"]); };
    EXPECT_EQ(logins,
              (std::vector<std::string>{"ICatchDvr " + listed(3), "ICatchDvr " + listed(4), "SDM705 " + listed(1),
                                        "TKR61VV " + listed(2), "ValueIP " + listed(0)}));
    // All driver logins share the single main dispatcher.
    EXPECT_EQ(frame->Dispatchers().Size(), 1u);

    const std::string account = std::string(" ") + kUser + " " + kPassword + " ";
    // The vendor logins (Afreey, DynaColor and the ZT recorder's information query) each go out
    // once, with the listed address, the account and 30000 as the last recorded argument.
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "AfreeyLogin"), std::vector<std::string>{listed(5) + account + "30000"});
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "DynaColorLogin"), std::vector<std::string>{listed(6) + account + "30000"});
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "ZTQueryDVRInfo"), std::vector<std::string>{listed(7) + account + "30000"});
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "LogIn"),
              (std::vector<std::string>{ToUtf8(Mac(7)) + account + "6000 255.255.255.255",
                                        ToUtf8(Mac(8)) + account + "6000 255.255.255.255"}));
    // Exactly one subnet check is made during the whole login run.
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "IsInLocalSubnet"), std::vector<std::string>{"192.168.1.27 255.255.255.0"});
    EXPECT_EQ(h.ctrlerLog->Count("ICatchLogin"), 0);
    // The recorder's information is asked for before its login.
    std::vector<std::string> order;
    for (const auto& [name, args] : h.ctrlerLog->Calls()) {
        if (name == "ZTQueryDVRInfo" || name == "LogIn")
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ZTQueryDVRInfo", "LogIn", "LogIn"}));

    // Every row ends read-only, with STATUS emptied and the typed account stored in its cells.
    for (const RoutedRow& row : rows) {
        const wxString mac = Mac(row.n);
        EXPECT_TRUE(frame->Grid()->IsRowReadOnly(frame->FindRowByMac(mac))) << row.protocol;
        EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "") << row.protocol;
        EXPECT_EQ(CellOf(*frame, mac, "USERNAME"), kUser) << row.protocol;
        EXPECT_EQ(CellOf(*frame, mac, "PASSWORD"), kPassword) << row.protocol;
    }
}

// A cancelled login makes no controller or driver call. The row stays unlocked and keeps its
// STATUS and USERNAME.
TEST(RowCommands, LoginCancelledChangesNothing)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    const int row = AddRow(*frame, 0, "ValueIP", false, {{"STATUS", "Login"}, {"USERNAME", "old"}});
    AddRow(*frame, 1, "ZTDVR", false);
    // Taken after Make, because building the frame can already record controller calls.
    const std::size_t before = h.ctrlerLog->Calls().size();
    h.prompter->Script("LoginDlg", [](wxDialog& dialog) {
        auto& login = dynamic_cast<LoginDlg&>(dialog);
        login.GetUserField()->ChangeValue(kUser);
        login.GetPasswordField()->ChangeValue(kPassword);
        return wxID_CANCEL;
    });
    SendCommand(*frame, kIdLogin);
    nktest::RunFor(100);
    EXPECT_EQ(h.ctrlerLog->Calls().size(), before);
    EXPECT_EQ(h.fakes->Log()->Count(), 0u);
    EXPECT_FALSE(frame->Grid()->IsRowReadOnly(row));
    EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "Login");
    EXPECT_EQ(CellOf(*frame, Mac(0), "USERNAME"), "old");
}

// A 22-byte password fails both broadcast rows at once: no LogIn or recorder query is sent, the
// password cell is emptied and the row is locked. The ValueIP row's driver still receives the full
// password.
TEST(RowCommands, AnAccountTheBroadcastCannotCarryFailsTheMakersRowsAtOnce)
{
    FrameHarness h;
    UseSubnetCtrler(h);
    MainFrame* frame = h.Make();
    AddRow(*frame, 0, "ZTDVR", false, {{"CATEGORY", "DVR"}});
    AddRow(*frame, 1, "ZTIPCam", false, {{"CATEGORY", "IPCAM"}});
    AddRow(*frame, 2, "ValueIP", false);
    const std::string longPassword(22, 'p');
    AnswerLogin(h, kUser, longPassword);
    SendCommand(*frame, kIdLogin);
    // Waits for the ValueIP driver login, the only call sent.
    ASSERT_TRUE(nktest::RunUntil([&] { return h.fakes->Log()->Count() >= 1; }));

    EXPECT_EQ(h.ctrlerLog->Count("LogIn"), 0);
    EXPECT_EQ(h.ctrlerLog->Count("ZTQueryDVRInfo"), 0);
    for (int n : {0, 1}) {
        EXPECT_EQ(CellOf(*frame, Mac(n), "STATUS"), "Fail");
        EXPECT_EQ(CellOf(*frame, Mac(n), "PASSWORD"), "");
        EXPECT_TRUE(frame->Grid()->IsRowReadOnly(frame->FindRowByMac(Mac(n))));
    }
    // Only the broadcast has the limit.
    EXPECT_EQ(h.fakes->Log()->Calls().front().password, longPassword);
    EXPECT_EQ(CellOf(*frame, Mac(2), "STATUS"), "");

    // 21 bytes still fit.
    AnswerLogin(h, kUser, std::string(21, 'p'));
    // The broadcast rows are locked but still checked, so a 21-byte password goes out for both of
    // them.
    SendCommand(*frame, kIdLogin);
    EXPECT_EQ(h.ctrlerLog->Count("LogIn"), 2);
    EXPECT_EQ(CellOf(*frame, Mac(0), "STATUS"), "");
}

// A vendor login the controller could not send (no login of the device on
// its way, and its address or request could not be made) fails its row at
// once: no answer will ever give it a verdict.
TEST(RowCommands, AVendorLoginTheControllerCouldNotSendFailsItsRowAtOnce)
{
    FrameHarness h;
    // With loginResult set to -1, the recorded vendor logins report failure. Each row is Fail and
    // locked straight after SendCommand, with no event loop run, and each vendor call is made
    // exactly once.
    h.ctrlerLog->loginResult = -1;
    MainFrame* frame = h.Make();
    AddRow(*frame, 5, "Afreey", false);
    AddRow(*frame, 6, "DynaColor", false);
    AnswerLogin(h, kUser, kPassword);
    SendCommand(*frame, kIdLogin);
    for (int n : {5, 6}) {
        EXPECT_EQ(CellOf(*frame, Mac(n), "STATUS"), "Fail") << n;
        EXPECT_TRUE(frame->Grid()->IsRowReadOnly(frame->FindRowByMac(Mac(n)))) << n;
    }
    EXPECT_EQ(h.ctrlerLog->Count("AfreeyLogin"), 1);
    EXPECT_EQ(h.ctrlerLog->Count("DynaColorLogin"), 1);
}

// ---- a login while the row's login is on its way ------------------------------

// One road of the login as the test drives it: what goes out, and the first
// login's answer in parts (between two parts the login is still on its way).
struct LoginRoadCase {
    // The label shown in SCOPED_TRACE.
    const char* what;
    // Sample device index of the row.
    int n;
    const char* protocol;
    nktest::DeviceCells extra;
    // The operation the road's requests are counted by: a controller call,
    // or "driver" for a login on the main dispatcher.
    const char* sent;
    // A refusal empties the account cells (the broadcast road).
    bool emptiesAccount;
};

// The account of a login, and whether the device accepts it.
struct Account {
    // The typed account; right tells which answer the test scripts, acceptance or refusal.
    const char* user;
    const char* password;
    bool right;
};

// The report a scripted driver login returns for an accepted account, except TKR61VV, which gets
// "Cam". An empty report stands for a refusal.
const char kRecordV1[] = "<DeviceInfo><FwVer>V1</FwVer><DeviceName>Cam</DeviceName><IpType>DHCP</IpType></DeviceInfo>";

// The window with one row of the road and the drivers' logins held until
// the test lets each answer.
struct LoginRun {
    // The harness and road are held by reference, so both must outlive the run. The subnet
    // controller is installed before Make so the frame is built with it.
    LoginRun(FrameHarness& harness, const LoginRoadCase& road) : h(harness), c(road)
    {
        UseSubnetCtrler(h);
        frame = h.Make();
        AddRow(*frame, c.n, c.protocol, false, c.extra);
        mac = ToUtf8(Mac(c.n));
        // A capability bit mask: login, reboot and set-name, under the row's MAC and protocol.
        frame->Capabilities().Set(mac, 1u << CAP_LOGIN | 1u << CAP_REBOOT | 1u << CAP_SET_NAME, c.protocol);
    }

    bool Driver() const { return std::string(c.sent) == "driver"; }
    // On the driver road this counts the Login calls in the fake driver log; otherwise it counts
    // the controller calls of the road's operation.
    int Sent() const
    {
        if (!Driver())
            return h.ctrlerLog->Count(c.sent);
        int n = 0;
        for (const nktest::FakeCall& call : h.fakes->Log()->Calls())
            n += call.operation == "Login" ? 1 : 0;
        return n;
    }

    // Logs the row in with `account`; a driver's login is held until
    // Answer lets it report.
    void LogIn(const Account& account)
    {
        // The main dispatcher is fetched before its fake driver is scripted, the same order the
        // log test uses.
        if (Driver()) {
            frame->Dispatchers().GetMain();
            // The fake driver signals entered when its Login starts and then blocks until held
            // opens. LogIn returns only once the login is really in progress.
            held = std::make_shared<nktest::Latch>();
            auto entered = std::make_shared<nktest::Latch>();
            nktest::FakeScript script;
            script.entered = entered;
            script.hold = held;
            // An accepted account gets a non-empty report; a refused one gets an empty report.
            script.reports = {account.right ? (std::string(c.protocol) == "TKR61VV" ? "Cam" : kRecordV1) : ""};
            h.fakes->Driver(LoginDriverName(c.protocol))->Script("Login", script);
            AnswerLogin(h, account.user, account.password);
            SendCommand(*frame, kIdLogin);
            EXPECT_TRUE(entered->Wait());
            return;
        }
        AnswerLogin(h, account.user, account.password);
        SendCommand(*frame, kIdLogin);
    }

    // The steps of the login's answer for an account the device accepts or
    // refuses; the last one ends the login.
    std::vector<std::function<void()>> Answer(bool right)
    {
        // HTTP-style codes handed to the vendor events: 200 for an accepted account, 401 for a
        // refused one.
        const int status = right ? 200 : 401;
        // On the driver road the whole answer is one step: opening the latch lets the blocked
        // driver report.
        if (Driver())
            return {[this] { held->Open(); }};
        const std::string protocol = c.protocol;
        // An Afreey answer arrives as three pages in this order, and only the last ends the login.
        // DynaColor answers with one page.
        if (protocol == "Afreey")
            return {[this, status] { frame->Events().OnAfreeySysInfo(mac, status, "Cam"); },
                    [this, status] {
                        frame->Events().OnAfreeyNetworkInfo(mac, status, true, "1.1.1.1", "", "255.255.255.0", "");
                    },
                    [this, status] { frame->Events().OnAfreeyFirmwareInfo(mac, status, "V1"); }};
        if (protocol == "DynaColor")
            return {[this, status] { frame->Events().OnDynaColorSysInfo(mac, status, "", "", "DHCP", "V1"); }};
        std::vector<std::function<void()>> steps = {
            [this, right] { frame->Events().OnLoginResult(LowerCase(mac), right ? 1 : 0); }};
        if (c.extra.count("CATEGORY") != 0 && c.extra.at("CATEGORY") == "DVR")
            steps.push_back([this, status] { frame->Events().OnDVRInfo(mac, status, "<Version>V1</Version>"); });
        return steps;
    }

    static std::string LowerCase(std::string text)
    {
        // The cast to unsigned char keeps std::tolower defined for every byte value.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return text;
    }
    wxString Cell(const wxString& key) const { return CellOf(*frame, Mac(c.n), key); }
    bool Locked() const { return frame->Grid()->IsRowReadOnly(frame->FindRowByMac(Mac(c.n))); }
    bool Authorised() const { return frame->Capabilities().Test(mac, CAP_AUTHORISED); }
    // The row's STATUS once its login answered: "Login" or "Fail".
    bool Answered() const { return Cell("STATUS") == "Login" || Cell("STATUS") == "Fail"; }

    // c refers into the caller's vector of roads, which stays alive for the whole run.
    FrameHarness& h;
    const LoginRoadCase& c;
    MainFrame* frame = nullptr;
    std::string mac;
    std::shared_ptr<nktest::Latch> held;
};

// The window shown with its status line's notice, pictured as
// test-output/row_commands/<picture>.png: the notice's field holds its
// whole text.
void ExpectWholeNotice(MainFrame& frame, const std::string& picture)
{
    // Shows the frame and saves its picture, then checks that field 0 is at least as wide as its
    // text, so the notice is not cut off.
    frame.Show();
    nktest::SaveFramePicture(&frame, "row_commands", picture);
    wxStatusBar* bar = frame.GetStatusBar();
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(0, field));
    EXPECT_GE(field.width, bar->GetTextExtent(bar->GetStatusText(0)).x) << bar->GetStatusText(0);
}

// Every road, both orders: a second Log in before the first login answered
// sends nothing and leaves the row to the first one, whose verdict the row
// then reads with the account it belongs to; the status line names the
// device. Between two pages of a login of several (the broadcast result and
// the recorder information, an Afreey camera's three pages) the login is
// still on its way. Once it answered, Log in is sent again and decides.
TEST(RowCommands, ALoginWhileTheRowsLoginIsOnItsWayIsNotSentAndTheRowFollowsTheFirst)
{
    // One case per road. The broadcast rows count LogIn calls, the vendor rows their login call,
    // and the driver rows the fake driver's Login.
    const std::vector<LoginRoadCase> roads = {
        {"broadcast camera", 8, "ZTIPCam", {{"CATEGORY", "IPCAM"}}, "LogIn", true},
        {"broadcast recorder", 7, "ZTDVR", {{"CATEGORY", "DVR"}, {"MODELNAME", "NVR-8"}}, "LogIn", true},
        {"SDM705", 1, "SDM705", {}, "driver", false},
        {"TKR61VV", 2, "TKR61VV", {}, "driver", false},
        {"ValueIP", 0, "ValueIP", {}, "driver", false},
        {"iCatch", 3, "ICatchDvr", {}, "driver", false},
        {"Afreey", 5, "Afreey", {}, "AfreeyLogin", false},
        {"DynaColor", 6, "DynaColor", {}, "DynaColorLogin", false},
    };
    const Account right = {"admin", "Right-Pw1", true};
    const Account wrong = {"admin", "Wrong-Pw2", false};
    for (const LoginRoadCase& road : roads) {
        for (const bool rightFirst : {true, false}) {
            SCOPED_TRACE(std::string(road.what) + (rightFirst ? ": right, then wrong" : ": wrong, then right"));
            // A fresh harness and window for every road and order.
            FrameHarness h;
            LoginRun run(h, road);
            const Account& first = rightFirst ? right : wrong;
            const Account& second = rightFirst ? wrong : right;
            run.LogIn(first);
            ASSERT_EQ(run.Sent(), 1);
            const std::vector<std::function<void()>> steps = run.Answer(first.right);
            for (const std::function<void()>& step : steps) {
                // The device goes by its name as the row shows it now.
                const wxString notice = StatusBarTexts[kStatusLoginOnItsWay] + " " + run.Cell("MACHINENAME") + " (" +
                                        Mac(road.n) + ")";
                // Cleared first, so the comparison proves that this Log in wrote the notice.
                run.frame->GetStatusBar()->SetStatusText("", 0);
                AnswerLogin(h, second.user, second.password);
                SendCommand(*run.frame, kIdLogin);
                EXPECT_EQ(run.frame->GetStatusBar()->GetStatusText(0), notice);
                // The picture is taken only once: first road, right account first, first step.
                if (&road == &roads.front() && rightFirst && &step == &steps.front())
                    ExpectWholeNotice(*run.frame, "login-on-its-way");
                // The second account never reaches the row while the first login is on its way.
                EXPECT_NE(run.Cell("PASSWORD"), second.password);
                if (!run.Driver()) {
                    EXPECT_EQ(run.Sent(), 1);
                }
                // Delivers the next part of the first login's answer; after the last step the
                // login has ended.
                step();
            }
            ASSERT_TRUE(nktest::RunUntil([&] { return run.Answered(); })) << run.Cell("STATUS");
            EXPECT_EQ(run.Cell("STATUS"), first.right ? "Login" : "Fail");
            // Only a refusal on the broadcast road empties the account cells; every other road
            // keeps the first account.
            const bool emptied = !first.right && road.emptiesAccount;
            EXPECT_EQ(run.Cell("USERNAME"), emptied ? "" : first.user);
            EXPECT_EQ(run.Cell("PASSWORD"), emptied ? "" : first.password);
            EXPECT_EQ(run.Authorised(), first.right);
            if (!first.right) {
                EXPECT_TRUE(run.Locked());
            }

            // The login answered: the next one goes out and decides.
            run.LogIn(second);
            EXPECT_EQ(run.Cell("STATUS"), "");
            EXPECT_EQ(run.Cell("PASSWORD"), second.password);
            for (const std::function<void()>& step : run.Answer(second.right))
                step();
            ASSERT_TRUE(nktest::RunUntil([&] { return run.Answered(); })) << run.Cell("STATUS");
            EXPECT_EQ(run.Cell("STATUS"), second.right ? "Login" : "Fail");
            // The driver threads are waited for before counting, so the second driver Login has
            // been recorded.
            ASSERT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
            EXPECT_EQ(run.Sent(), 2);
        }
    }
}

// A login that never hears from its device ends all the same: the broadcast
// road's with the end of the broadcast commands (a recorder's once its
// information answered too), every road's with a Refresh. Log in is sent
// again then.
TEST(RowCommands, ALoginWithNoAnswerEndsWithTheBroadcastCommandsOrARefresh)
{
    const Account account = {"admin", "Right-Pw1", true};
    {
        SCOPED_TRACE("broadcast recorder");
        FrameHarness h;
        LoginRun run(h, {"broadcast recorder", 7, "ZTDVR", {{"CATEGORY", "DVR"}}, "LogIn", true});
        run.LogIn(account);
        // The end of the broadcast commands alone does not end a recorder's login, which still
        // waits for its information. A second Log in is therefore not sent until OnDVRInfo
        // arrives, here as a failure (-1).
        run.frame->Events().OnBroadcastFinished();
        run.LogIn(account);
        EXPECT_EQ(run.Sent(), 1);
        run.frame->Events().OnDVRInfo(run.mac, -1, "");
        run.LogIn(account);
        EXPECT_EQ(run.Sent(), 2);
        // The second one's result came, its recorder information not yet:
        // the end of the broadcast commands leaves it on its way.
        run.frame->Events().OnLoginResult(run.mac, 1);
        run.frame->Events().OnBroadcastFinished();
        run.LogIn(account);
        EXPECT_EQ(run.Sent(), 2);
        EXPECT_EQ(run.Cell("STATUS"), "Login");
    }
    for (const LoginRoadCase& road : std::vector<LoginRoadCase>{{"Afreey", 5, "Afreey", {}, "AfreeyLogin", false},
                                                                {"SDM705", 1, "SDM705", {}, "driver", false}}) {
        SCOPED_TRACE(road.what);
        FrameHarness h;
        LoginRun run(h, road);
        run.LogIn(account);
        // The first page answered; the others never will.
        if (!run.Driver())
            run.Answer(true).front()();
        // Kept because the next LogIn replaces run.held with a new latch.
        const std::shared_ptr<nktest::Latch> unanswered = run.held;
        // The search command ends the unanswered login. The row is then listed again and Log in
        // goes out once more.
        SendCommand(*run.frame, kIdFindDevice);
        // The search lists the device again.
        AddRow(*run.frame, road.n, road.protocol, false, road.extra);
        run.LogIn(account);
        // Opens both latches, the first login's and the second's, so the driver threads can
        // finish. On vendor roads both pointers are empty and nothing is opened.
        for (const std::shared_ptr<nktest::Latch>& held : {unanswered, run.held}) {
            if (held)
                held->Open();
        }
        ASSERT_TRUE(nk::WaitForDriverThreads(20000 * nktest::TimeoutScale()));
        EXPECT_EQ(run.Sent(), 2);
        EXPECT_EQ(run.Cell("PASSWORD"), account.password);
    }
}

// ---- vendor logins through the program's controller, on loopback -----------------

const char kAfreeySysInfo[] = "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar";
// The exact request paths the loopback camera answers; a request for any other path would find no
// script.
const char kAfreeyNetwork[] = "/cgi-bin/config_network.cgi?Act=3&IPType&Netmask&Gateway&DNS1&DNS2";
const char kAfreeyFirmware[] = "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum";
const char kDynaColorSysInfo[] =
    "/cgi-bin/admin/param.cgi?action=list&group=Network.BootProto&group=Network.DNSServer2"
    "&group=Network.eth0.IPv6&group=Properties.Firmware.Version";
// CRLF-separated key=value lines. The DNS1 value is what the tests later find in the row's DNS1
// cell.
const char kNetworkBody[] = "IPType=1\r\nNetmask=255.255.255.0\r\nGateway=0.0.0.0\r\nDNS1=10.9.9.9\r\nDNS2=\r\n";

// A camera of `personality` on `address` whose web pages take Basic
// authentication of the right account, with its login pages.
nksim::Config VendorCamera(const std::string& personality, const std::string& address)
{
    // The camera accepts only Basic authentication for admin / Right-Pw1, so the tests' wrong
    // account is refused.
    nksim::Config config;
    config.name = personality;
    config.personality = personality;
    config.addresses = {address};
    config.auth = nksim::AuthMode::Basic;
    config.user = "admin";
    config.password = "Right-Pw1";
    // Afreey serves three pages. The tests expect TitleBar to show as MACHINENAME and ModelNum as
    // FWVERSION.
    if (personality == "afreey") {
        config.scripts = {nktest::LoopbackPage("GET", kAfreeySysInfo, "TitleBar=Gate\r\n"),
                          nktest::LoopbackPage("GET", kAfreeyNetwork, kNetworkBody),
                          nktest::LoopbackPage("GET", kAfreeyFirmware, "ModelNum=AF-7\r\n")};
    } else {
        // DynaColor serves one page; its firmware version is the FWVERSION the tests wait for.
        config.scripts = {
            nktest::LoopbackPage("GET", kDynaColorSysInfo,
                                 "Network.BootProto=none\r\nNetwork.DNSServer2=8.8.4.4\r\n"
                                 "Network.eth0.IPv6.IPAddresses=\r\nProperties.Firmware.Version=4.5.6\r\n")};
    }
    return config;
}

// The camera's row in a window on loopback, checked, logged in to nobody.
struct LoopbackRow {
    LoopbackRow(nktest::LoopbackFrame& loopback, nktest::LoopbackDevice& camera, const wxString& protocol)
        : lf(loopback), frame(loopback.Make())
    {
        // Sample device 5, with its addresses replaced by the camera's. OLDIPADDR takes the whole
        // host string, IPADDR only the part before ':'; with no ':' the whole string is kept.
        nktest::DeviceCells cells = nktest::SampleDevice(5);
        cells["PROTOCOL"] = protocol;
        cells["CHECK"] = "1";
        cells["OLDIPADDR"] = camera.Host();
        cells["IPADDR"] = camera.Host().substr(0, camera.Host().find(':'));
        nktest::AddDeviceRow(*frame, cells);
        mac = ToUtf8(cells["MACADDR"]);
        // The capabilities are set by hand, since the row never came from a search.
        frame->Capabilities().Set(mac, 1u << CAP_LOGIN | 1u << CAP_SET_NAME | 1u << CAP_SET_IP, ToUtf8(protocol));
        host = camera.Host();
    }
    wxString Cell(const wxString& key) const { return CellOf(*frame, FromUtf8(mac), key); }
    void LogIn(FrameHarness& h, const Account& account)
    {
        AnswerLogin(h, account.user, account.password);
        SendCommand(*frame, kIdLogin);
    }

    nktest::LoopbackFrame& lf;
    MainFrame* frame;
    std::string mac;
    std::string host;
};

// The device's requests that carried `password` in their Basic header.
std::size_t RequestsWith(netlab::Sim& sim, const std::string& password)
{
    // Counts the camera's HTTP requests whose Basic header decodes to admin:password. The rfind
    // with position 0 is a prefix test, and substr(6) drops "Basic ".
    std::size_t n = 0;
    for (const netlab::LogEntry& entry : sim.Log()) {
        const std::string header = entry.Header("Authorization");
        std::string decoded;
        if (entry.kind == "http" && header.rfind("Basic ", 0) == 0 && nksim::Base64Decode(header.substr(6), &decoded))
            n += decoded == "admin:" + password ? 1 : 0;
    }
    return n;
}

// An Afreey login is its three pages: while its network page is still held
// at the camera (its name and firmware pages answered, Log in still
// offered), a second Log in sends nothing, and the controller itself refuses
// a second login of the camera. The held page then gives the row its login,
// with the account it checked.
TEST(RowCommandsOnLoopback, AnAfreeyLoginIsOnItsWayUntilItsLastPageAnswered)
{
    // Each loopback test gives its camera its own 127.0.0.x address.
    nktest::LoopbackDevice camera(VendorCamera("afreey", "127.0.0.41"));
    ASSERT_TRUE(camera.ok());
    // The next network page waits for a step of the test.
    nksim::Script held = nktest::LoopbackPage("GET", kAfreeyNetwork, "");
    held.replies.front().headers.emplace_back("Content-Length", std::to_string(std::string(kNetworkBody).size()));
    held.replies.front().stream = {{-1, kNetworkBody}};
    ASSERT_TRUE(camera.sim().Next({held}));
    nktest::LoopbackFrame lf;
    LoopbackRow row(lf, camera, "Afreey");
    const Account right = {"admin", "Right-Pw1", true};
    const Account wrong = {"admin", "Wrong-Pw2", false};

    row.LogIn(lf.h, right);
    // The name and firmware pages have answered, while the network page is still held.
    ASSERT_TRUE(
        nktest::RunUntil([&] { return row.Cell("MACHINENAME") == "Gate" && row.Cell("FWVERSION") == "AF-7"; }, 20000));
    EXPECT_EQ(row.Cell("STATUS"), "Login");
    // STATUS already reads Login, but the row is not yet authorised and Log in stays enabled.
    EXPECT_FALSE(row.frame->Capabilities().Test(row.mac, CAP_AUTHORISED));
    EXPECT_TRUE(nktest::ItemEnabled(*row.frame, kIdLogin));

    row.LogIn(lf.h, wrong);
    EXPECT_EQ(row.frame->GetStatusBar()->GetStatusText(0),
              StatusBarTexts[kStatusLoginOnItsWay] + " Gate (" + FromUtf8(row.mac) + ")");
    EXPECT_EQ(row.Cell("PASSWORD"), right.password);
    // Asked directly, the controller refuses a second login of the same camera with
    // kSameJobOnItsWay.
    EXPECT_EQ(lf.Ctrler().AfreeyLogin(row.mac, row.host, wrong.user, wrong.password, 10000), kSameJobOnItsWay);

    // Releases the held network body, which completes the first login.
    ASSERT_TRUE(camera.sim().Step());
    ASSERT_TRUE(nktest::RunUntil([&] { return row.frame->Capabilities().Test(row.mac, CAP_AUTHORISED); }, 20000));
    EXPECT_EQ(row.Cell("STATUS"), "Login");
    EXPECT_EQ(row.Cell("DNS1"), "10.9.9.9");
    EXPECT_EQ(row.Cell("USERNAME"), right.user);
    EXPECT_EQ(row.Cell("PASSWORD"), right.password);
    // The wrong password never reached the camera.
    EXPECT_EQ(RequestsWith(camera.sim(), wrong.password), 0u);
}

// Both orders on the Afreey and DynaColor roads, the first login held at
// the camera: the second sends nothing, and the row ends with the first
// one's verdict and account. A logged-in row has every page's cells.
TEST(RowCommandsOnLoopback, AVendorLoginHeldAtTheCameraKeepsItsRowInBothOrders)
{
    const Account right = {"admin", "Right-Pw1", true};
    const Account wrong = {"admin", "Wrong-Pw2", false};
    // cell and value name a cell that only a completed login fills.
    struct Family {
        const char* personality;
        const char* protocol;
        const char* address;
        const char* cell;
        const char* value;
    };
    for (const Family& family : {Family{"afreey", "Afreey", "127.0.0.42", "DNS1", "10.9.9.9"},
                                 Family{"dynacolor", "DynaColor", "127.0.0.43", "FWVERSION", "4.5.6"}}) {
        nktest::LoopbackDevice camera(VendorCamera(family.personality, family.address));
        ASSERT_TRUE(camera.ok());
        for (const bool rightFirst : {true, false}) {
            SCOPED_TRACE(std::string(family.protocol) + (rightFirst ? ": right, then wrong" : ": wrong, then right"));
            const Account& first = rightFirst ? right : wrong;
            const Account& second = rightFirst ? wrong : right;
            // A new window for each order, while the camera is reused. Its request log keeps
            // growing across iterations, hence the count taken before the login.
            nktest::LoopbackFrame lf;
            LoopbackRow row(lf, camera, family.protocol);
            const std::size_t secondBefore = RequestsWith(camera.sim(), second.password);
            // The gate is set before the first login and cleared only after the second Log in, so
            // the second command always meets the first still held at the camera.
            ASSERT_TRUE(camera.sim().Set("gate"));
            row.LogIn(lf.h, first);
            row.LogIn(lf.h, second);
            EXPECT_TRUE(row.frame->GetStatusBar()->GetStatusText(0).Contains(FromUtf8(row.mac)));
            EXPECT_EQ(row.Cell("PASSWORD"), first.password);
            ASSERT_TRUE(camera.sim().Clear("gate"));

            if (first.right) {
                ASSERT_TRUE(nktest::RunUntil(
                    [&] {
                        return row.frame->Capabilities().Test(row.mac, CAP_AUTHORISED) &&
                               row.Cell(family.cell) == family.value;
                    },
                    20000));
                EXPECT_EQ(row.Cell("STATUS"), "Login");
            } else {
                ASSERT_TRUE(nktest::RunUntil([&] { return row.Cell("STATUS") == "Fail"; }, 20000));
                EXPECT_FALSE(row.frame->Capabilities().Test(row.mac, CAP_AUTHORISED));
            }
            EXPECT_EQ(row.Cell("PASSWORD"), first.password);
            // No request with the second password reached the camera during this order.
            EXPECT_EQ(RequestsWith(camera.sim(), second.password), secondBefore);
        }
    }
}

TEST(RowCommands, TheTypedPasswordNeverReachesTheLog)
{
    // Captures the debug log lines for the whole run.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    {
        FrameHarness h;
        MainFrame* frame = h.Make();
        AddRow(*frame, 0, "ValueIP", false);
        AddRow(*frame, 1, "SDM705", false);
        AddRow(*frame, 2, "ZTDVR", false, {{"CATEGORY", "DVR"}});
        AddRow(*frame, 3, "Afreey", false);
        // The results come back, too: one refused, one accepted.
        nktest::FakeScript refused;
        // An empty report makes the ValueIP login a refusal; the SDM705 report makes its login an
        // acceptance.
        refused.reports = {""};
        nktest::FakeScript accepted;
        accepted.reports = {"<DeviceInfo><FwVer>V1</FwVer></DeviceInfo>"};
        frame->Dispatchers().GetMain();
        h.fakes->Driver("ValueIP")->Script("Login", refused);
        h.fakes->Driver("SDM705")->Script("Login", accepted);
        AnswerLogin(h, kUser, kPassword);
        SendCommand(*frame, kIdLogin);
        // The ZT recorder's broadcast result is injected by hand.
        frame->Events().OnLoginResult(ToUtf8(Mac(2)), 1);
        ASSERT_TRUE(nktest::RunUntil([&] { return CellOf(*frame, Mac(1), "STATUS") == "Login"; }));
        EXPECT_TRUE(nktest::RunUntil([&] { return CellOf(*frame, Mac(0), "STATUS") == "Fail"; }));
        // The frame is destroyed inside the scope, so its destructor's lines are logged before the
        // marker.
        h.Destroy();
    }
    const std::string marker = "row commands: end of the login run";
    // Waits until the viewer has seen the marker line, so the lines before it have been captured.
    ASSERT_TRUE(nktest::LogMarkerArrives(viewer, marker));
    // The window's own lines arrived, so the capture saw the run.
    const auto texts = viewer.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const auto& t) { return t.text.find("MainFrame::~MainFrame") != std::string::npos; }));
    // No captured line may contain the typed password.
    for (const auto& line : texts)
        EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
}

// ---- filter --------------------------------------------------------------------

bool Hidden(MainFrame& frame, int n)
{
    // A row is hidden when its state has the ROW_HIDDEN bit.
    return frame.Grid()->GetRowState(frame.FindRowByMac(Mac(n))) & CustomGrid::ROW_HIDDEN;
}

void SearchFromControl(MainFrame& frame, const wxString& text)
{
    // Sets the search control's text and sends the wxEVT_SEARCH event the control raises itself,
    // with the text as the event's string.
    auto* control = dynamic_cast<wxSearchCtrl*>(wxWindow::FindWindowById(kToolSearchCtrl, &frame));
    control->ChangeValue(text);
    wxCommandEvent event(wxEVT_SEARCH, control->GetId());
    event.SetEventObject(control);
    event.SetString(text);
    control->ProcessWindowEvent(event);
}

// field is the index to select in the dialog's field choice, and code is the dialog's result.
void AnswerSearch(FrameHarness& h, const wxString& text, int field, int code = wxID_OK)
{
    h.prompter->Script("SearchDlg", [text, field, code](wxDialog& dialog) {
        auto& search = dynamic_cast<SearchDlg&>(dialog);
        search.GetSearchCtrl()->ChangeValue(text);
        search.GetFieldChoice()->SetSelection(field);
        return code;
    });
}

TEST(RowCommands, SearchFiltersTheTableAndAnEmptyTextOnlyClearsTheFilter)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    for (int n = 0; n < 3; ++n)
        AddRow(*frame, n, "SDM705", false);
    auto* control = dynamic_cast<wxSearchCtrl*>(wxWindow::FindWindowById(kToolSearchCtrl, frame));

    // "Parking" matches only device 1's row.
    SearchFromControl(*frame, "Parking");
    EXPECT_TRUE(Hidden(*frame, 0));
    EXPECT_FALSE(Hidden(*frame, 1));
    EXPECT_TRUE(Hidden(*frame, 2));

    // An empty search: unfiltered, the control keeps its text.
    AnswerSearch(h, "", 0);
    SendCommand(*frame, kIdSearch);
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(Hidden(*frame, n)) << n;
    // An empty search clears the filter, yet the control keeps the text it showed.
    EXPECT_EQ(control->GetValue(), "Parking");

    // A text in one field: the control shows it.
    AnswerSearch(h, "192.168.1.22", 3);
    SendCommand(*frame, kIdSearch);
    EXPECT_TRUE(Hidden(*frame, 0));
    EXPECT_TRUE(Hidden(*frame, 1));
    EXPECT_FALSE(Hidden(*frame, 2));
    EXPECT_EQ(control->GetValue(), "192.168.1.22");

    // Cancelled: the filter is gone all the same.
    AnswerSearch(h, "Lobby", 0, wxID_CANCEL);
    SendCommand(*frame, kIdSearch);
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(Hidden(*frame, n)) << n;

    SearchFromControl(*frame, "Lobby");
    EXPECT_FALSE(Hidden(*frame, 0));
    EXPECT_TRUE(Hidden(*frame, 1));
    // An empty text from the control clears the filter too.
    SearchFromControl(*frame, "");
    EXPECT_FALSE(Hidden(*frame, 1));
}

// A search text typed over another: the rows both hide widen no column on
// the way (the table is never shown unfiltered); cleared, they do.
TEST(RowCommands, ANewSearchTextWidensNoColumnForTheRowsItHides)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    // A fixed size, and a shown window, so column widths are measured on screen and can be
    // compared.
    frame->SetSize(wxSize(1000, 400));
    frame->Show();
    ASSERT_TRUE(nktest::RunUntil([frame] { return frame->IsShownOnScreen(); }));
    const wxString longName = "Parking deck, level minus two, ramp camera facing the barrier";
    for (int n = 0; n < 3; ++n)
        AddRow(*frame, n, "SDM705", false,
               {{"MACHINENAME", n == 1 ? longName : nktest::SampleDevice(n)["MACHINENAME"]}});
    CustomGrid& grid = *frame->Grid();
    const int name = ColumnIndexByKey(ColumnKeyMachineName());
    // The width the long name needs; the name column is only wider than this when the long row
    // counts toward it.
    const int nameWidth = grid.GetTextExtent(longName).GetWidth();
    SearchFromControl(*frame, "Lobby");
    // Forces a resize pass while the long row is hidden, so the column starts narrower than the
    // long name.
    grid.MarkModified();
    grid.RefreshGrid();
    ASSERT_LT(grid.GetColSize(name), nameWidth);
    // The long row is hidden under both texts; switching straight from one to the other must not
    // widen the column for it.
    SearchFromControl(*frame, "Warehouse");
    ASSERT_TRUE(Hidden(*frame, 1));
    EXPECT_LT(grid.GetColSize(name), nameWidth) << "widened for a row the new text hides";
    SearchFromControl(*frame, "");
    // Once the filter is cleared the long row is shown, and the column widens to fit it.
    EXPECT_GT(grid.GetColSize(name), nameWidth);
}

// ---- web page --------------------------------------------------------------------

wxGridEvent DoubleClick(MainFrame& frame, int row, const wxString& key)
{
    // A left double click on the given cell, handed straight to OnGridCellDClick rather than
    // through the event loop.
    return wxGridEvent(frame.Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, frame.Grid(), row, ColumnIndexByKey(key));
}

TEST(RowCommands, DoubleClickOnTheAddressOpensTheWebPageAndPassesTheClickOn)
{
    // Stored settings under which the frame starts with IPv6 on, as the assertion below checks.
    nktest::Ipv6Settings settings(2);
    FrameHarness h;
    MainFrame* frame = h.Make();
    ASSERT_TRUE(frame->Options().ipv6Enabled);
    // v6 keeps its sample IPv6 address. v4 has none, so the IPv4 address is used. bad also has the
    // port "80x" and opens nothing.
    const int v6 = AddRow(*frame, 0, "SDM705", false, {{"CHECK", ""}});
    const int v4 = AddRow(*frame, 1, "SDM705", false, {{"CHECK", ""}, {"IPV6ADDR", "N/A"}});
    const int bad = AddRow(*frame, 2, "SDM705", false, {{"CHECK", ""}, {"IPV6ADDR", "N/A"}, {"PORT", "80x"}});

    wxGridEvent onMac = DoubleClick(*frame, v6, ColumnKeyMacAddr());
    frame->OnGridCellDClick(onMac);
    // A double click on the MAC opens nothing and is skipped, so the grid still handles it.
    EXPECT_TRUE(onMac.GetSkipped());
    EXPECT_EQ(h.ctrlerLog->Count("ConnectDevice"), 0);

    for (int row : {v6, v4, bad}) {
        wxGridEvent onIp = DoubleClick(*frame, row, ColumnKeyIpAddr());
        frame->OnGridCellDClick(onIp);
        // Every double click on the address is skipped too, so the default grid handling runs
        // after the page is opened.
        EXPECT_TRUE(onIp.GetSkipped());
    }
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "ConnectDevice"),
              (std::vector<std::string>{"[fe80::21a:2bff:fe00:1%252]:80 ", "192.168.1.21:8080 "}));
    h.Destroy();
}

TEST(RowCommands, OpenWebUsesTheIpv4AddressOfTheCheckedRowAndTheFactoryPage)
{
    {
        FrameHarness h;
        MainFrame* frame = h.Make();
        AddRow(*frame, 0, "SDM705", false, {{"CHECK", ""}});
        // No checked row: nothing is opened.
        SendCommand(*frame, kIdOpenWeb);
        EXPECT_EQ(h.ctrlerLog->Count("ConnectDevice"), 0);
        AddRow(*frame, 1, "SDM705", false);
        SendCommand(*frame, kToolOpenWeb);
        AddRow(*frame, 2, "SDM705", false, {{"IPADDR", "1.2.3.4/x"}});
        // Row 1 is unchecked and only row 2, with a malformed address, is checked; nothing is
        // opened, so the single call comes from the toolbar command.
        frame->Grid()->SetCellValue(frame->FindRowByMac(Mac(1)), ColumnIndexByKey(ColumnKeyCheck()), "");
        SendCommand(*frame, kIdOpenWeb);
        EXPECT_EQ(CallsOf(*h.ctrlerLog, "ConnectDevice"), std::vector<std::string>{"192.168.1.21:8080 "});
    }
    // Declared before the harness, so the frame is destroyed while factory mode is still on, and
    // the guard resets the mode afterwards.
    ModeGuard factory(true);
    FrameHarness h;
    MainFrame* frame = h.Make();
    AddRow(*frame, 0, "SDM705", false);
    SendCommand(*frame, kIdOpenWeb);
    // In factory mode the page opens on port 80 with the factory page appended, instead of the
    // row's port.
    EXPECT_EQ(CallsOf(*h.ctrlerLog, "ConnectDevice"), std::vector<std::string>{"192.168.1.20:80 generatrando.htm"});
}

// A browser that cannot be started: one box says so, from the menu and from
// a double click alike; pictured as test-output/row_commands/no-browser.png.
TEST(RowCommands, OpenWebWithNoBrowserShowsOneBox)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    const int row = AddRow(*frame, 0, "SDM705", false);
    // A normal start shows no box.
    SendCommand(*frame, kIdOpenWeb);
    EXPECT_TRUE(h.prompter->Messages().empty());

    // Makes ConnectDevice report failure, which should show kMsgNoBrowser.
    h.ctrlerLog->connectResult = -1;
    SendCommand(*frame, kIdOpenWeb);
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgNoBrowser});
    wxGridEvent onIp(frame->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, frame->Grid(), row,
                     ColumnIndexByKey(ColumnKeyIpAddr()));
    frame->OnGridCellDClick(onIp);
    EXPECT_EQ(h.prompter->Messages(), (std::vector<int>{kMsgNoBrowser, kMsgNoBrowser}));
    // All three attempts reached the controller: one success, then one failure from the menu and
    // one from the double click.
    EXPECT_EQ(h.ctrlerLog->Count("ConnectDevice"), 3);
    // The box text must be non-empty, so the saved picture shows the real message.
    EXPECT_FALSE(MsgBoxTexts[kMsgNoBrowser].empty());
    nktest::SaveBoxPicture(MsgBoxTexts[kMsgNoBrowser], "row_commands", "no-browser");
}

}  // namespace

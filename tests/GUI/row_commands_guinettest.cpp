// The row commands and Apply of the program's window on a lab LAN of the
// maker's simulated devices, every dialog the real one answered through the
// toolkit's test hook: logging in by broadcast (and reading a recorder's
// information page), numbering addresses and names over two rows, carrying
// them to the devices in both set-configuration forms, changing a MAC in
// factory mode, opening a device's web page and filtering the table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/srchctrl.h>
#include <wx/testing.h>

#include "GUI/AppVerInfo.h"
#include "GUI/MainFrame.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/BatchDialogs.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/SearchDlg.h"
#include "GUI/components/UiTextTables.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/lab_frame.h"
#include "tests/netlab/netlab.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "s3cr3t";
// Long enough for the simulated devices to answer on a loaded machine, short
// enough to keep the broadcast commands (each listens this long) quick.
constexpr int kDiscoverSeconds = 3;
// Bound for anything that waits on one or more broadcast commands.
constexpr int kWaitMs = 30000;

// ---- the lab ---------------------------------------------------------------

netlab::DeviceSpec Ztbin(const std::string& name, int lan, const std::string& cidr,
                         const std::map<std::string, std::string>& options)
{
    netlab::DeviceSpec device(name, lan, cidr);
    device.sim.personality = "ztbin";
    device.sim.http_port = 0;
    device.sim.udp_ports = {31501};
    device.sim.user = kUser;
    device.sim.password = kPassword;
    device.sim.options = options;
    return device;
}

// A: binary description, "IPC-2130-V1.0", also owning .40. C: XML camera,
// also owning .41. D: XML recorder with an information page behind Basic.
void AddDevices(netlab::Lab& lab, int lan)
{
    netlab::DeviceSpec a = Ztbin("a", lan, "10.77.1.20/24",
                                 {{"form", "binary"}, {"flags", "3"}, {"name", "IPC-2130-V1.0"}});
    a.extra_cidrs = {"10.77.1.40/24"};
    lab.AddDevice(a);
    netlab::DeviceSpec c = Ztbin("c", lan, "10.77.1.22/24", {{"form", "xml"}, {"category", "IPCAM"}});
    c.extra_cidrs = {"10.77.1.41/24"};
    lab.AddDevice(c);
    netlab::DeviceSpec d = Ztbin("d", lan, "10.77.1.23/24", {{"form", "xml"}, {"category", "DVR"}});
    d.sim.http_port = 80;
    d.sim.auth = nksim::AuthMode::Basic;
    nksim::Script info;
    info.method = "GET";
    info.target = "/cgi-bin/Info.xml";
    nksim::Reply reply;
    reply.body = "<Info><Model>NVR-8</Model><Version>3.1</Version><serialnum>SN1</serialnum></Info>";
    info.replies = {reply};
    d.sim.scripts = {info};
    lab.AddDevice(d);
}

std::string Upper(std::string text)
{
    for (char& ch : text)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The maker's protocol requests a device logged, in arrival order:
// "COMMAND dst=MAC user=... password=...".
std::vector<std::string> Requests(netlab::Lab& lab, const std::string& device)
{
    std::ifstream in(lab.sim(device).log_path() + ".ztbin");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line.substr(0, line.find(" from=")));
    return out;
}

// Those addressed to the device's own MAC, without the address.
std::vector<std::string> RequestsOf(netlab::Lab& lab, const std::string& device)
{
    const std::string to = " dst=" + Upper(lab.mac(device));
    std::vector<std::string> out;
    for (const std::string& line : Requests(lab, device)) {
        const std::size_t at = line.find(to);
        if (at != std::string::npos)
            out.push_back(line.substr(0, at) + line.substr(at + to.size()));
    }
    return out;
}

std::string Last(const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.back(); }

// Where `line` is in `lines`; -1 when it is not.
int IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? -1 : int(at - lines.begin());
}

// ---- the browser -------------------------------------------------------------

// A stand-in "xdg-open" first on PATH that writes its one argument down, so
// no browser can start.
class StubBrowser {
public:
    StubBrowser()
    {
        const std::string args = (folder_.path() / "args").string();
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".tmp'\nexec /bin/mv '" + args +
                                   ".tmp' '" + args + "'\n";
        const auto program = folder_.Write("bin/xdg-open", script);
        ok_ = chmod(program.c_str(), 0700) == 0;
        const char* path = std::getenv("PATH");
        env_.Set("PATH", (folder_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    bool ok() const { return ok_; }
    // The address the browser was started on (bounded wait), "" when none.
    std::string Address() const
    {
        const auto file = folder_.path() / "args";
        nktest::RunUntil([&file] { return std::filesystem::exists(file); }, 5000);
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }

private:
    nktest::TempDir folder_;
    nktest::ScopedEnv env_;
    bool ok_ = false;
};

// ---- the dialogs -------------------------------------------------------------

class AnswerLogin : public wxExpectModalBase<LoginDlg, AnswerLogin> {
public:
    AnswerLogin(const wxString& user, const wxString& password) : user_(user), password_(password) {}

protected:
    int OnInvoked(LoginDlg* dialog) const override
    {
        dialog->GetUserField()->SetValue(user_);
        dialog->GetPasswordField()->SetValue(password_);
        nktest::Click(dialog->FindWindow(wxID_OK));
        return wxID_OK;
    }

private:
    wxString user_, password_;
};

class AnswerBatchIP : public wxExpectModalBase<BatchIPDlg, AnswerBatchIP> {
public:
    explicit AnswerBatchIP(std::vector<wxString> octets) : octets_(std::move(octets)) {}

protected:
    int OnInvoked(BatchIPDlg* dialog) const override
    {
        for (int i = 0; i < 4; ++i)
            dialog->GetOctetField(i)->SetValue(octets_[std::size_t(i)]);
        nktest::Click(dialog->FindWindow(wxID_OK));
        return wxID_OK;
    }

private:
    std::vector<wxString> octets_;
};

class AnswerBatchName : public wxExpectModalBase<BatchNameDlg, AnswerBatchName> {
public:
    explicit AnswerBatchName(const wxString& name) : name_(name) {}

protected:
    int OnInvoked(BatchNameDlg* dialog) const override
    {
        for (wxTextCtrl* field : nktest::FindAll<wxTextCtrl>(dialog))
            field->SetValue(name_);
        nktest::Click(dialog->FindWindow(wxID_OK));
        return wxID_OK;
    }

private:
    wxString name_;
};

class AnswerSearch : public wxExpectModalBase<SearchDlg, AnswerSearch> {
public:
    explicit AnswerSearch(const wxString& text) : text_(text) {}

protected:
    int OnInvoked(SearchDlg* dialog) const override
    {
        dialog->GetSearchCtrl()->SetValue(text_);
        dialog->GetFieldChoice()->SetSelection(0);
        return wxID_OK;
    }

private:
    wxString text_;
};

// A message box with this text, the window title as caption, answered OK.
class ExpectTitledBox : public wxExpectModal<wxMessageDialog> {
public:
    explicit ExpectTitledBox(const wxString& text) : wxExpectModal<wxMessageDialog>(wxOK), text_(text) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetMessage(), text_);
        EXPECT_EQ(box->GetTitle(), AppVerInfo().GetTitle());
        return wxExpectModal<wxMessageDialog>::OnInvoked(box);
    }

private:
    wxString text_;
};

// ---- the table ---------------------------------------------------------------

std::string Cell(MainFrame& frame, int row, const wxString& key)
{
    return frame.Grid()->GetCellValue(row, ColumnIndexByKey(key)).ToStdString(wxConvUTF8);
}

// The rows whose IPADDR is `address`.
std::vector<int> RowsAt(MainFrame& frame, const std::string& address)
{
    std::vector<int> rows;
    for (int row = 0; row < frame.Grid()->GetNumberRows(); ++row) {
        if (Cell(frame, row, ColumnKeyIpAddr()) == address)
            rows.push_back(row);
    }
    return rows;
}

int RowOf(MainFrame& frame, netlab::Lab& lab, const std::string& device)
{
    return frame.FindRowByMac(Upper(lab.mac(device)));
}

// Checks exactly these rows, as clicks in the check column would.
void CheckRows(MainFrame& frame, const std::vector<int>& rows)
{
    const int col = ColumnIndexByKey(ColumnKeyCheck());
    for (int row = 0; row < frame.Grid()->GetNumberRows(); ++row)
        frame.Grid()->SetCellValue(row, col, wxString());
    for (int row : rows)
        frame.Grid()->SetCellValue(row, col, "1");
    frame.UpdateMenuState();
    frame.UpdateToolbarState();
}

void CheckOnly(MainFrame& frame, netlab::Lab& lab, const std::vector<std::string>& devices)
{
    std::vector<int> rows;
    for (const auto& device : devices)
        rows.push_back(RowOf(frame, lab, device));
    ASSERT_EQ(std::count(rows.begin(), rows.end(), -1), 0);
    CheckRows(frame, rows);
}

void Command(MainFrame& frame, void (MainFrame::*handler)(wxCommandEvent&), int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    (frame.*handler)(event);
}

bool StatusIs(MainFrame& frame, netlab::Lab& lab, const std::vector<std::string>& devices, const std::string& status)
{
    for (const auto& device : devices) {
        const int row = RowOf(frame, lab, device);
        if (row < 0 || Cell(frame, row, ColumnKeyStatus()) != status)
            return false;
    }
    return true;
}

// The message boxes' caption as the program gives it; outside factory mode
// the settings file gives every broadcast command its listening time.
class RowCommandsLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        nk::InstallProgramInfo();
        AppConfig settings;
        settings.SetDiscoverTimeout(kDiscoverSeconds);
        settings.Save();
    }
    void TearDown() override
    {
        nk::UserNotifier::SetTitleProvider(nullptr);
        nk::UserNotifier::SetProgramInfoProvider(nullptr);
    }
};

TEST_F(RowCommandsLab, LogInRenumberApplyOpenAndFilter)
{
    NETLAB_REQUIRE_AVAILABLE();
    StubBrowser browser;
    ASSERT_TRUE(browser.ok());
    netlab::Lab lab;
    const int lan = lab.AddLan("10.77.1.1/24");
    AddDevices(lab, lan);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    {
        nktest::LabFrame labFrame(lab);
        ASSERT_TRUE(labFrame.ok());
        MainFrame* frame = labFrame.Show();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(nktest::SearchStarted(*frame));
        ASSERT_TRUE(nktest::SearchEnded(*frame, kWaitMs));
        ASSERT_EQ(frame->Grid()->GetNumberRows(), 3);
        const std::vector<std::string> all = {"a", "c", "d"};
        for (const auto& device : all)
            ASSERT_GE(RowOf(*frame, lab, device), 0) << device;

        // A wrong password: the device refuses, the row stays locked and
        // Log in stays on for another try.
        CheckOnly(*frame, lab, {"a"});
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnLogin, nk::kIdLogin), AnswerLogin(kUser, "wrong"));
        EXPECT_TRUE(nktest::RunUntil([&] { return StatusIs(*frame, lab, {"a"}, "Fail"); }, kWaitMs));
        EXPECT_TRUE(frame->Grid()->IsRowReadOnly(RowOf(*frame, lab, "a")));
        EXPECT_TRUE(nktest::ItemEnabled(*frame, nk::kIdLogin));
        EXPECT_FALSE(nktest::ItemEnabled(*frame, nk::kIdApply));
        EXPECT_EQ(Last(RequestsOf(lab, "a")), "login user=admin password=wrong");

        // The account: every row logged in, the recorder's page read too.
        CheckOnly(*frame, lab, all);
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnLogin, nk::kIdLogin), AnswerLogin(kUser, kPassword));
        EXPECT_TRUE(nktest::RunUntil([&] { return StatusIs(*frame, lab, all, "Login"); }, kWaitMs));
        const int d = RowOf(*frame, lab, "d");
        EXPECT_TRUE(nktest::RunUntil([&] { return Cell(*frame, d, ColumnKeySerialNum()) == "SN1"; }, kWaitMs));
        EXPECT_EQ(Cell(*frame, d, ColumnKeyModelName()), "NVR-8");
        EXPECT_EQ(Cell(*frame, d, ColumnKeyFwVersion()), "3.1");
        EXPECT_GE(lab.sim("d").WaitFor(1, "http", "GET", "/cgi-bin/Info.xml"), 1u);
        for (const auto& device : {"a", "c"}) {
            const int row = RowOf(*frame, lab, device);
            EXPECT_FALSE(frame->Grid()->IsRowReadOnly(row)) << device;
            EXPECT_FALSE(frame->Grid()->IsReadOnly(row, ColumnIndexByKey(ColumnKeyIpAddr()))) << device;
            EXPECT_EQ(Last(RequestsOf(lab, device)), "login user=admin password=s3cr3t") << device;
        }
        CheckOnly(*frame, lab, {"a", "c"});
        EXPECT_FALSE(nktest::ItemEnabled(*frame, nk::kIdLogin));
        EXPECT_FALSE(nktest::ToolEnabled(*frame, nk::kToolLogin));
        EXPECT_TRUE(nktest::ItemEnabled(*frame, nk::kIdApply));

        // Sorted by address, A and C get .40 and .41, "Cam 1" and "Cam 2".
        const int ipCol = ColumnIndexByKey(ColumnKeyIpAddr());
        wxGridEvent sort(frame->Grid()->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, frame->Grid(), -1, ipCol);
        frame->Grid()->ProcessWindowEvent(sort);
        ASSERT_EQ(RowOf(*frame, lab, "a"), 0);
        ASSERT_EQ(RowOf(*frame, lab, "c"), 1);
        ASSERT_EQ(RowOf(*frame, lab, "d"), 2);
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnChangeIP, nk::kIdChangeIP), AnswerBatchIP({"10", "77", "1", "40"}));
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnChangeName, nk::kIdChangeName), AnswerBatchName("Cam"));
        EXPECT_EQ(Cell(*frame, 0, ColumnKeyIpAddr()), "10.77.1.40");
        EXPECT_EQ(Cell(*frame, 1, ColumnKeyIpAddr()), "10.77.1.41");
        EXPECT_EQ(Cell(*frame, 0, ColumnKeyMachineName()), "Cam 1");
        EXPECT_EQ(Cell(*frame, 1, ColumnKeyMachineName()), "Cam 2");
        EXPECT_EQ(Cell(*frame, 2, ColumnKeyIpAddr()), "10.77.1.23");

        // Apply: A takes the fixed form, C the variable one, each with the
        // account; both devices accept.
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnApply, nk::kIdApply), ExpectTitledBox(MsgBoxTexts[5]));
        EXPECT_TRUE(nktest::RunUntil([&] { return StatusIs(*frame, lab, {"a", "c"}, "Success"); }, kWaitMs));
        EXPECT_EQ(Last(RequestsOf(lab, "a")), "setconfig-fixed user=admin password=s3cr3t");
        EXPECT_EQ(Last(RequestsOf(lab, "c")), "setconfig-variable user=admin password=s3cr3t");
        EXPECT_EQ(Cell(*frame, RowOf(*frame, lab, "d"), ColumnKeyStatus()), "Login");

        // Refresh lists the devices where they moved, with their new names.
        Command(*frame, &MainFrame::OnFindDevice, nk::kIdFindDevice);
        ASSERT_TRUE(frame->Search().IsRunning());
        ASSERT_TRUE(nktest::SearchEnded(*frame, kWaitMs));
        EXPECT_EQ(frame->Grid()->GetNumberRows(), 3);
        EXPECT_TRUE(RowsAt(*frame, "10.77.1.20").empty());
        EXPECT_TRUE(RowsAt(*frame, "10.77.1.22").empty());
        ASSERT_EQ(RowsAt(*frame, "10.77.1.40"), std::vector<int>{RowOf(*frame, lab, "a")});
        ASSERT_EQ(RowsAt(*frame, "10.77.1.41"), std::vector<int>{RowOf(*frame, lab, "c")});
        EXPECT_EQ(Cell(*frame, RowOf(*frame, lab, "a"), ColumnKeyMachineName()), "Cam 1");
        EXPECT_EQ(Cell(*frame, RowOf(*frame, lab, "c"), ColumnKeyMachineName()), "Cam 2");
        EXPECT_EQ(RowsAt(*frame, "10.77.1.23").size(), 1u);
        nktest::SaveFramePicture(frame, "row_commands_lab", "after_apply_and_refresh");

        // Open web page on A's new address.
        CheckOnly(*frame, lab, {"a"});
        ASSERT_TRUE(nktest::ItemEnabled(*frame, nk::kIdOpenWeb));
        Command(*frame, &MainFrame::OnOpenWeb, nk::kIdOpenWeb);
        EXPECT_EQ(browser.Address(), "http://10.77.1.40:80/");

        // Searching for C's new name leaves only C in view.
        wxTEST_DIALOG(Command(*frame, &MainFrame::OnSearch, nk::kIdSearch), AnswerSearch("Cam 2"));
        for (const auto& device : all) {
            const int row = RowOf(*frame, lab, device);
            EXPECT_EQ(frame->Grid()->GetRowSize(row) > 0, device == std::string("c")) << device;
        }
        EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
    }
    lab.Down();
}

TEST_F(RowCommandsLab, FactoryModeChangesTheMacBeforeTheConfiguration)
{
    NETLAB_REQUIRE_AVAILABLE();
    const std::string secret = "61830274";
    struct FactoryGuard {
        explicit FactoryGuard(const std::string& password)
        {
            setenv("NETKESTRA_FACTORY_PASSWORD", password.c_str(), 1);
            FactoryMode = true;
        }
        ~FactoryGuard()
        {
            FactoryMode = false;
            unsetenv("NETKESTRA_FACTORY_PASSWORD");
        }
    } factory(secret);
    StubBrowser browser;
    ASSERT_TRUE(browser.ok());
    netlab::Lab lab;
    const int lan = lab.AddLan("10.77.1.1/24");
    netlab::DeviceSpec a = Ztbin("a", lan, "10.77.1.20/24",
                                 {{"form", "binary"}, {"flags", "3"}, {"name", "IPC-2130-V1.0"}});
    a.sim.user = "user1";
    a.sim.password = secret;
    lab.AddDevice(a);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    const std::string newMac = "02:4E:4B:00:7A:01";

    {
        nktest::LabFrame labFrame(lab);
        ASSERT_TRUE(labFrame.ok());
        MainFrame* frame = labFrame.Show();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(nktest::SearchStarted(*frame));
        ASSERT_TRUE(nktest::SearchEnded(*frame, kWaitMs));
        const int row = RowOf(*frame, lab, "a");
        ASSERT_GE(row, 0);
        // Factory mode lists the row open, with the factory account.
        ASSERT_FALSE(frame->Grid()->IsReadOnly(row, ColumnIndexByKey(ColumnKeyMacAddr())));
        frame->Grid()->SetCellValue(row, ColumnIndexByKey(ColumnKeyMacAddr()), newMac);
        CheckRows(*frame, {row});

        wxTEST_DIALOG(Command(*frame, &MainFrame::OnApply, nk::kIdApply), ExpectTitledBox(MsgBoxTexts[5]));
        EXPECT_TRUE(nktest::RunUntil(
            [&] { return Cell(*frame, frame->FindRowByMac(newMac), ColumnKeyStatus()) == "Success"; }, kWaitMs));
        const std::vector<std::string> log = Requests(lab, "a");
        const int setMac = IndexOf(log, "setmac dst=" + Upper(lab.mac("a")) + " user= password=");
        const int setConfig = IndexOf(log, "setconfig-fixed dst=" + newMac + " user=user1 password=" + secret);
        EXPECT_GE(setMac, 0);
        EXPECT_GT(setConfig, setMac);

        Command(*frame, &MainFrame::OnOpenWeb, nk::kIdOpenWeb);
        EXPECT_EQ(browser.Address(), "http://10.77.1.20:80/generatrando.htm");
        EXPECT_TRUE(labFrame.Destroy()) << "threads still running after the exit bound";
    }
    lab.Down();
}

}  // namespace

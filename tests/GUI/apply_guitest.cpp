// Apply on the real main window under Xvfb, with the recording controller,
// fake drivers and a scripted prompter: which rows are sent on which road,
// the STATUS and colours they end with, the box that follows, an open edit,
// the Afreey road's waiting call while the window goes on living, and names
// that are not UTF-8 going back as the device sent them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/textctrl.h>

#include "GUI/AppVerInfo.h"
#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/CustomGrid.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "GUI/components/UserNotifier.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/log_marker.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;
using nktest::SendCommand;

class ModeGuard {
public:
    explicit ModeGuard(bool factory) { FactoryMode = factory; }
    ~ModeGuard() { FactoryMode = false; }
};

// Every box with the caption it was given.
class CaptionPrompter : public nktest::ScriptedPrompter {
public:
    void ShowMessage(int entry) override
    {
        captions.push_back(UserNotifier::Caption());
        ScriptedPrompter::ShowMessage(entry);
    }
    std::vector<wxString> captions;
};

class TitleGuard {
public:
    TitleGuard() { InstallProgramInfo(); }
    ~TitleGuard()
    {
        UserNotifier::SetTitleProvider(nullptr);
        UserNotifier::SetProgramInfoProvider(nullptr);
    }
};

void SetCell(MainFrame& frame, int row, const wxString& key, const wxString& text)
{
    frame.Grid()->SetCellValue(row, ColumnIndexByKey(key), text);
}

// A listed device as a login leaves it: unlocked, "Login", credentials set,
// checked.
int AddLoggedInRow(MainFrame& frame, nktest::DeviceCells cells)
{
    cells["STATUS"] = "Login";
    cells["USERNAME"] = "admin";
    cells["PASSWORD"] = "s3cr3t";
    const int row = nktest::AddDeviceRow(frame, cells);
    frame.Grid()->SetRowReadOnly(row, false);
    SetCell(frame, row, ColumnKeyCheck(), "1");
    return row;
}

nktest::DeviceCells Device(int n, const wxString& protocol)
{
    nktest::DeviceCells cells = nktest::SampleDevice(n);
    cells["PROTOCOL"] = protocol;
    return cells;
}

// The controller calls other than the start-up search.
std::vector<std::pair<std::string, std::string>> SentCalls(const FrameHarness& h)
{
    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& call : h.ctrlerLog->Calls()) {
        if (call.first != "StartFindDevice")
            calls.push_back(call);
    }
    return calls;
}

std::vector<nktest::FakeCall> DriverSetIPs(const FrameHarness& h)
{
    std::vector<nktest::FakeCall> calls;
    for (const nktest::FakeCall& call : h.fakes->Log()->Calls()) {
        if (call.operation == "SetIP")
            calls.push_back(call);
    }
    return calls;
}

// A field of the record that `text` holds among other arguments.
std::string RecordText(const std::string& text, const char* path)
{
    const std::string end = "</DeviceInfo>";
    const std::size_t first = text.find('<');
    const std::size_t last = text.find(end);
    XmlElement element;
    std::string field = "<unreadable>";
    if (first != std::string::npos && last != std::string::npos &&
        element.Parse(text.substr(first, last + end.size() - first)) == 0)
        element.GetText(path, field);
    return field;
}

bool Coloured(MainFrame& frame, int row, const wxString& key)
{
    return frame.Grid()->GetCellBackgroundColour(row, ColumnIndexByKey(key)) == EditedCellColour;
}

TEST(Apply, NothingCheckedAsksForALoginAndSendsNothing)
{
    ModeGuard mode(true);
    FrameHarness h;
    MainFrame* frame = h.Make();
    AddLoggedInRow(*frame, Device(2, "SDM705"));
    SetCell(*frame, 0, ColumnKeyCheck(), "");
    SendCommand(*frame, kIdApply);
    nktest::RunFor(100);
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgLoginFail});
    EXPECT_TRUE(SentCalls(h).empty());
    EXPECT_TRUE(DriverSetIPs(h).empty());
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:03", "STATUS"), "Login");
}

TEST(Apply, TwoLoggedInDriverRowsGoToTheMainDispatcherAndOneBoxFollows)
{
    TitleGuard title;
    FrameHarness h;
    auto prompter = std::make_shared<CaptionPrompter>();
    h.prompter = prompter;
    MainFrame* frame = h.Make(AppVerInfo().GetTitle());
    // SampleDevice 2 and 5 are SDM705 devices.
    AddLoggedInRow(*frame, nktest::SampleDevice(2));
    AddLoggedInRow(*frame, nktest::SampleDevice(5));
    SetCell(*frame, 1, ColumnKeyMachineName(), "Renamed");
    nktest::FakeScript accepted;
    accepted.reports = {"1"};
    frame->Dispatchers().GetMain();
    h.fakes->Driver("SDM705")->Script("SetIP", accepted);

    SendCommand(*frame, kToolApply);
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:03", "STATUS"), "Processing");
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:06", "STATUS"), "Processing");
    EXPECT_EQ(prompter->Messages(), std::vector<int>{kMsgApplySuccess});
    ASSERT_EQ(prompter->captions.size(), 1u);
    EXPECT_EQ(prompter->captions[0], frame->GetTitle());
    EXPECT_TRUE(SentCalls(h).empty());

    ASSERT_TRUE(nktest::RunUntil([&] { return DriverSetIPs(h).size() == 2; }));
    ASSERT_TRUE(nktest::RunUntil([&] {
        return CellOf(*frame, "00:1A:2B:00:00:03", "STATUS") == "Success" &&
               CellOf(*frame, "00:1A:2B:00:00:06", "STATUS") == "Success";
    }));
    std::vector<std::string> hosts;
    for (const nktest::FakeCall& call : DriverSetIPs(h)) {
        EXPECT_EQ(call.protocol, "SDM705");
        EXPECT_EQ(call.user, "admin");
        EXPECT_EQ(call.password, "s3cr3t");
        hosts.push_back(call.address + " " + RecordText(call.key, "MacAddr"));
    }
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts,
              (std::vector<std::string>{"192.168.1.22:80 00:1A:2B:00:00:03", "192.168.1.25:80 00:1A:2B:00:00:06"}));
    // The SDM705 result handler ran: it copies the name into the model.
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:06", "MODELNAME"), "Renamed");
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    EXPECT_EQ(prompter->Messages().size(), 1u);
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
}

TEST(Apply, LockedRowsArePassedOverAndKeepTheirEditedColours)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    // A maker's camera listed but never logged in: locked.
    const int locked = nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    SetCell(*frame, locked, ColumnKeyCheck(), "1");
    const int open = AddLoggedInRow(*frame, Device(1, "ValueIP"));
    const int unchecked = AddLoggedInRow(*frame, Device(4, "ValueIP"));
    SetCell(*frame, unchecked, ColumnKeyCheck(), "");
    for (int row : {locked, open, unchecked}) {
        frame->Grid()->SetCellBackgroundColour(row, ColumnIndexByKey(ColumnKeyIpAddr()), EditedCellColour);
        frame->Grid()->SetCellBackgroundColour(row, ColumnIndexByKey(ColumnKeyIpType()), EditedCellColour);
    }

    SendCommand(*frame, kIdApply);
    EXPECT_TRUE(SentCalls(h).empty());
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:01", "STATUS"), "");
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:02", "STATUS"), "Processing");
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});
    EXPECT_TRUE(Coloured(*frame, locked, ColumnKeyIpAddr()));
    EXPECT_TRUE(Coloured(*frame, locked, ColumnKeyIpType()));
    EXPECT_FALSE(Coloured(*frame, open, ColumnKeyIpAddr()));
    EXPECT_FALSE(Coloured(*frame, open, ColumnKeyIpType()));
    EXPECT_TRUE(Coloured(*frame, unchecked, ColumnKeyIpAddr()));
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverSetIPs(h).size() == 1; }));
    EXPECT_EQ(DriverSetIPs(h)[0].protocol, "ValueIP");
    EXPECT_EQ(DriverSetIPs(h)[0].address, "192.168.1.21:80");

    // Only locked rows checked: nothing goes out, and the box says why.
    SetCell(*frame, open, ColumnKeyCheck(), "");
    SendCommand(*frame, kIdApply);
    EXPECT_EQ(h.prompter->Messages(), (std::vector<int>{kMsgApplySuccess, kMsgLoginFail}));
    EXPECT_TRUE(SentCalls(h).empty());
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
}

TEST(Apply, DynaColorRowsTakeTheDiscoveryFormOrFailOffTheSubnet)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    // Listed, never logged in: locked, yet sent.
    nktest::DeviceCells cells = Device(0, "DynaColor");
    cells["USERNAME"] = "admin";
    cells["PASSWORD"] = "s3cr3t";
    const int row = nktest::AddDeviceRow(*frame, cells);
    SetCell(*frame, row, ColumnKeyCheck(), "1");
    SendCommand(*frame, kIdApply);
    auto calls = SentCalls(h);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "DynaColorSetIP");
    const std::string tail = " " + std::to_string(frame->Options().discoveryTimeoutMs) + " 255.255.255.255";
    ASSERT_GT(calls[0].second.size(), tail.size());
    EXPECT_EQ(calls[0].second.substr(calls[0].second.size() - tail.size()), tail);
    EXPECT_EQ(RecordText(calls[0].second, "Protocol"), "DynaColor");
    EXPECT_EQ(calls[0].second.find("admin"), std::string::npos);
    EXPECT_EQ(calls[0].second.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});

    // Logged in, but the recording controller knows no local subnet.
    SetCell(*frame, row, ColumnKeyStatus(), "Login");
    frame->Grid()->SetCellBackgroundColour(row, ColumnIndexByKey(ColumnKeyMask()), EditedCellColour);
    SendCommand(*frame, kIdApply);
    calls = SentCalls(h);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "IsInLocalSubnet");
    EXPECT_EQ(calls[1].second, "192.168.1.20 255.255.255.0");
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:01", "STATUS"), "Fail");
    EXPECT_FALSE(Coloured(*frame, row, ColumnKeyMask()));
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});
    ASSERT_EQ(h.prompter->Texts().size(), 1u);
    EXPECT_TRUE(h.prompter->Texts()[0].StartsWith(MsgBoxTexts[kMsgNothingSent]));
}

// Apply is the latest command on its rows: a road that writes no STATUS of
// its own (the maker's broadcast, Afreey's request) clears what an earlier
// command left there, and that command's later answer changes the row no
// more.
TEST(Apply, ARoadWithoutAStatusOfItsOwnClearsTheEarlierCommandsAndItsLaterAnswer)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    const wxString camera = "00:1A:2B:00:00:01";
    const wxString afreey = "00:1A:2B:00:00:02";
    AddLoggedInRow(*frame, Device(0, "ZTIPCam"));
    AddLoggedInRow(*frame, Device(1, "Afreey"));
    frame->Capabilities().Set(ToUtf8(camera), 1u << CAP_REBOOT | 1u << CAP_AUTHORISED, "IPCAM");
    frame->Capabilities().Set(ToUtf8(afreey), 1u << CAP_REBOOT | 1u << CAP_AUTHORISED, "Afreey");
    SendCommand(*frame, kIdReboot);
    ASSERT_EQ(CellOf(*frame, camera, "STATUS"), "Processing");
    ASSERT_EQ(CellOf(*frame, afreey, "STATUS"), "Processing");
    ASSERT_EQ(h.ctrlerLog->Count("SingleReboot"), 1);

    SendCommand(*frame, kIdApply);
    EXPECT_EQ(h.ctrlerLog->Count("SetIP"), 1);
    EXPECT_EQ(h.ctrlerLog->Count("AfreeySetIP"), 1);
    EXPECT_EQ(CellOf(*frame, camera, "STATUS"), "");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "");
    frame->Events().OnRebootFinish(ToUtf8(afreey), 200, "");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "");
}

TEST(Apply, FactoryModeSendsAnEditedMacBeforeTheConfiguration)
{
    ModeGuard mode(true);
    FrameHarness h;
    MainFrame* frame = h.Make();
    const int row = AddLoggedInRow(*frame, nktest::SampleDevice(0));
    SetCell(*frame, row, ColumnKeyMacAddr(), "00:1A:2B:00:00:99");
    SendCommand(*frame, kIdApply);
    const auto calls = SentCalls(h);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "SetMac");
    EXPECT_EQ(calls[0].second, "00:1A:2B:00:00:01 00:1A:2B:00:00:99 3000 255.255.255.255");
    EXPECT_EQ(calls[1].first, "SetIP");
    const std::string tail = " admin s3cr3t " + std::to_string(frame->Options().discoveryTimeoutMs) +
                             " 255.255.255.255";
    ASSERT_GT(calls[1].second.size(), tail.size());
    EXPECT_EQ(calls[1].second.substr(calls[1].second.size() - tail.size()), tail);
    EXPECT_EQ(RecordText(calls[1].second, "MacAddr"), "00:1A:2B:00:00:99");
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});
}

TEST(Apply, ARowTheBroadcastCannotCarryFailsAndNothingIsSent)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    const int row = AddLoggedInRow(*frame, nktest::SampleDevice(0));
    SetCell(*frame, row, ColumnKeyPassword(), wxString('p', 22));
    SendCommand(*frame, kIdApply);
    EXPECT_TRUE(SentCalls(h).empty());
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:01", "STATUS"), "Fail");
    // The box names the password, never shows it.
    EXPECT_TRUE(h.prompter->Messages().empty());
    EXPECT_EQ(h.prompter->Texts(),
              std::vector<wxString>{MsgBoxTexts[kMsgNothingSent] + "\n\nLobby (00:1A:2B:00:00:01): Password"});
}

// Every checked row Apply does not pass over is refused, a locked row beside
// them passed over: the box says that nothing was sent and why, not "log in
// first" to rows that are logged in, and names the row, the cell to blame
// under its column's title (GATEWAY is hidden by default) and its text.
// Pictured as test-output/apply/nothing-sent.png.
TEST(Apply, NothingSentForRefusedRowsSaysSoAndWhy)
{
    const struct {
        const char* what;
        const char* protocol;
        const char* key;
        const char* text;
        const char* named;
    } cases[] = {
        {"an address that is no IPv4 address", "ValueIP", "IPADDR", "192.168.1", "IP Address \"192.168.1\""},
        {"a mask that is no address", "SDM705", "MASK", "255.255.255", "SubnetMask \"255.255.255\""},
        {"a placeholder as gateway", "TKR61VV", "GATEWAY", "Login required", "Gateway \"Login required\""},
        {"a blank as gateway", "ZTIPCam", "GATEWAY", "N/A", "Gateway \"N/A\""},
        {"DynaColor logged in, off the local subnet", "DynaColor", "", "", "IP Address \"192.168.1.20\""},
    };
    TitleGuard title;
    for (const auto& c : cases) {
        FrameHarness h;
        MainFrame* frame = h.Make();
        nktest::DeviceCells cells = Device(0, c.protocol);
        if (*c.key)
            cells[c.key] = c.text;
        AddLoggedInRow(*frame, cells);
        const int locked = nktest::AddDeviceRow(*frame, nktest::SampleDevice(1));
        SetCell(*frame, locked, ColumnKeyCheck(), "1");

        SendCommand(*frame, kIdApply);
        EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:01", "STATUS"), "Fail") << c.what;
        EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:02", "STATUS"), "") << c.what;
        EXPECT_TRUE(h.prompter->Messages().empty()) << c.what;
        const wxString box = MsgBoxTexts[kMsgNothingSent] + "\n\nLobby (00:1A:2B:00:00:01): " + c.named;
        EXPECT_EQ(h.prompter->Texts(), std::vector<wxString>{box}) << c.what;
        for (const auto& call : SentCalls(h))
            EXPECT_EQ(call.first, "IsInLocalSubnet") << c.what;
        nktest::RunFor(50);
        EXPECT_TRUE(DriverSetIPs(h).empty()) << c.what;
        if (std::string(c.text) == "N/A")
            nktest::SaveBoxPicture(box, "apply", "nothing-sent");
    }
    EXPECT_FALSE(MsgBoxTexts[kMsgNothingSent].empty());
}

// Many refused rows: the first five are named in row order, the others
// counted; a row without a name goes by its MAC, a long text is cut.
// Pictured as test-output/apply/nothing-sent-many.png.
TEST(Apply, NothingSentNamesTheFirstRefusedRowsAndCountsTheRest)
{
    TitleGuard title;
    FrameHarness h;
    MainFrame* frame = h.Make();
    // Over the 78 bytes the fixed form takes.
    const std::string longName(80, 'n');
    const wxString longShown = wxString(std::string(21, 'n')) + "...";
    const std::vector<std::pair<wxString, wxString>> faults = {
        {ColumnKeyGateway(), "1.2.3"},
        {ColumnKeyDns1(), "Login required"},
        {ColumnKeyUserName(), wxString('u', 22)},
        {ColumnKeyMachineName(), longName},
        {ColumnKeyIpAddr(), "10.0.0.256"},
        {ColumnKeyMask(), "255.0.255.0"},
        {ColumnKeyGateway(), "N/A"},
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        nktest::DeviceCells cells = nktest::SampleDevice(static_cast<int>(i));
        cells["IPTYPE"] = "Static IP";
        cells["CATEGORY"] = "Zentarion";
        if (i == 0)
            cells["MACHINENAME"] = "";
        const int row = AddLoggedInRow(*frame, cells);
        SetCell(*frame, row, ColumnKeyProtocol(), "ZTIPCam");
        SetCell(*frame, row, faults[i].first, faults[i].second);
    }
    SendCommand(*frame, kIdApply);
    EXPECT_TRUE(SentCalls(h).empty());
    const wxString box = MsgBoxTexts[kMsgNothingSent] + "\n\n00:1A:2B:00:00:01: Gateway \"1.2.3\"" +
                         "\nParking deck (00:1A:2B:00:00:02): DNS1 \"Login required\"" +
                         "\nWarehouse gate (00:1A:2B:00:00:03): Username \"" + wxString('u', 22) + "\"" + "\n" +
                         longShown + " (00:1A:2B:00:00:04): Machine Name \"" + longShown + "\"" +
                         "\nParking deck (00:1A:2B:00:00:05): IP Address \"10.0.0.256\"" + "\nand 2 more";
    EXPECT_EQ(h.prompter->Texts(), std::vector<wxString>{box});
    nktest::SaveBoxPicture(box, "apply", "nothing-sent-many");
}

TEST(Apply, AnInvalidOpenEditIsRefusedAndThePreviousAddressIsSent)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    frame->Show();
    nktest::RunUntil([frame] { return frame->IsShownOnScreen(); }, 2000);
    const int row = AddLoggedInRow(*frame, Device(2, "TKR61VV"));
    CustomGrid* grid = frame->Grid();
    wxGridEvent click(grid->GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, grid, row, ColumnIndexByKey(ColumnKeyIpAddr()));
    grid->ProcessWindowEvent(click);
    ASSERT_TRUE(grid->IsEditorShown());
    auto* editor = dynamic_cast<wxTextCtrl*>(grid->GetGridWindow()->FindWindow("text"));
    ASSERT_NE(editor, nullptr);
    editor->ChangeValue("192.168.1.300");

    SendCommand(*frame, kIdApply);
    EXPECT_FALSE(grid->IsEditorShown());
    EXPECT_EQ(h.prompter->Messages(), (std::vector<int>{kMsgIpFail, kMsgApplySuccess}));
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:03", "IPADDR"), "192.168.1.22");
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverSetIPs(h).size() == 1; }));
    EXPECT_EQ(DriverSetIPs(h)[0].protocol, "TKR61VV");
    EXPECT_EQ(RecordText(DriverSetIPs(h)[0].key, "Ipv4/Addr"), "192.168.1.22");
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
}

// Every box; `onBox` runs while one is shown, as the window's events run
// under a real box.
class BusyBoxPrompter : public nktest::ScriptedPrompter {
public:
    void ShowMessage(int entry) override
    {
        ScriptedPrompter::ShowMessage(entry);
        if (onBox)
            onBox(entry);
    }
    std::function<void(int)> onBox;
};

// A row listed late while the box of a refused edit shows lands above the
// checked row in a sorted table: the checked device is the one sent.
TEST(Apply, RowsListedUnderTheRefusedEditsBoxMoveNoCheckToAnotherDevice)
{
    FrameHarness h;
    auto prompter = std::make_shared<BusyBoxPrompter>();
    h.prompter = prompter;
    MainFrame* frame = h.Make();
    frame->Show();
    nktest::RunUntil([frame] { return frame->IsShownOnScreen(); }, 2000);
    CustomGrid* grid = frame->Grid();
    for (int n : {2, 3})
        SetCell(*frame, AddLoggedInRow(*frame, Device(n, "TKR61VV")), ColumnKeyCheck(), "");
    const auto click = [grid](wxEventType type, int row, const wxString& key) {
        wxGridEvent event(grid->GetId(), type, grid, row, key.empty() ? -1 : ColumnIndexByKey(key));
        grid->ProcessWindowEvent(event);
    };
    click(wxEVT_GRID_LABEL_LEFT_CLICK, -1, ColumnKeyIpAddr());
    const int checked = frame->FindRowByMac("00:1A:2B:00:00:03");
    click(wxEVT_GRID_CELL_LEFT_CLICK, checked, ColumnKeyStatus());
    ASSERT_TRUE(grid->IsRowChecked(checked));
    click(wxEVT_GRID_CELL_RIGHT_CLICK, checked, ColumnKeyIpAddr());
    ASSERT_TRUE(grid->IsEditorShown());
    dynamic_cast<wxTextCtrl*>(grid->GetGridWindow()->FindWindow("text"))->ChangeValue("192.168.1.300");
    prompter->onBox = [frame, grid](int entry) {
        if (entry != kMsgIpFail)
            return;
        nktest::DeviceCells late = nktest::SampleDevice(7);
        late["IPADDR"] = "192.168.1.5";
        const int row = nktest::AddDeviceRow(*frame, late);
        grid->PlaceLateRows(row, row + 1);
    };

    SendCommand(*frame, kIdApply);
    ASSERT_EQ(frame->FindRowByMac("00:1A:2B:00:00:08"), 0) << "the late row did not land on top";
    EXPECT_EQ(h.prompter->Messages(), (std::vector<int>{kMsgIpFail, kMsgApplySuccess}));
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverSetIPs(h).size() == 1; }));
    EXPECT_EQ(RecordText(DriverSetIPs(h)[0].key, "MacAddr"), "00:1A:2B:00:00:03");
    EXPECT_EQ(RecordText(DriverSetIPs(h)[0].key, "Ipv4/Addr"), "192.168.1.22");
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:04", "STATUS"), "Login");
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
}

TEST(Apply, ARowCarryingAPlaceholderAsAnAddressFailsWithOneLogLineAndTheBatchGoesOn)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    FrameHarness h;
    MainFrame* frame = h.Make();
    frame->Show();
    // A TKR61VV camera listed while its token was missing, logged in since.
    nktest::DeviceCells stale = Device(2, "TKR61VV");
    stale["GATEWAY"] = "Login required";
    stale["DNS1"] = "Login required";
    AddLoggedInRow(*frame, stale);
    AddLoggedInRow(*frame, Device(3, "TKR61VV"));
    // A maker's camera on the broadcast road, after the refused row.
    nktest::DeviceCells maker = Device(4, "ZTIPCam");
    maker["DNS1"] = "N/A";
    AddLoggedInRow(*frame, maker);

    SendCommand(*frame, kIdApply);
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:03", "STATUS"), "Fail");
    EXPECT_EQ(CellOf(*frame, "00:1A:2B:00:00:04", "STATUS"), "Processing");
    ASSERT_EQ(SentCalls(h).size(), 1u);
    EXPECT_EQ(SentCalls(h)[0].first, "SetIP");
    EXPECT_EQ(RecordText(SentCalls(h)[0].second, "MacAddr"), "00:1A:2B:00:00:05");
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverSetIPs(h).size() == 1; }));
    nktest::RunFor(100);
    ASSERT_EQ(DriverSetIPs(h).size(), 1u);
    EXPECT_EQ(RecordText(DriverSetIPs(h)[0].key, "MacAddr"), "00:1A:2B:00:00:04");
    EXPECT_EQ(DriverSetIPs(h)[0].key.find("Login required"), std::string::npos);

    const std::string marker = "apply: end of the placeholder run";
    ASSERT_TRUE(nktest::LogMarkerArrives(viewer, marker));
    std::vector<std::string> named;
    for (const auto& line : viewer.Texts()) {
        if (line.text.find("00:1A:2B:00:00:03") != std::string::npos)
            named.push_back(line.text);
    }
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].find("GATEWAY \"Login required\""), std::string::npos) << named[0];
    for (const auto& line : viewer.Texts())
        EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
    nktest::SaveFramePicture(frame, "apply", "placeholder-address");
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
}

// Names as devices in other character sets send them; the table shows
// U+FFFD for their bytes. Forty bytes of Latin-1, half of them accented
// letters ("\xE9a\xE9b..."), fit the maker's binary form (78 bytes) only as
// they came: as UTF-8 of the table's text they take 80.
std::string Latin1Name()
{
    std::string name;
    for (char c = 'a'; c < 'a' + 20; ++c)
        name += std::string("\xE9") + c;
    return name;
}
// "摄像机 1" in GBK.
const char kGbkName[] = "\xC9\xE3\xCF\xF1\xBB\xFA 1";

// Every road Apply sends a name on: how a device of it lists, where the
// record goes, and a new name its edit rules take.
struct NameRoad {
    const char* road;
    const char* protocol;
    const char* category;
    const char* call;  // the controller's call; "" for the driver road
    const char* edited;
};
const NameRoad kNameRoads[] = {
    {"maker binary", "Tarsk", "Zentarion", "SetIP", "Gate 2"},
    {"maker XML", "ZTIPCam", "IPCAM", "SetIP", "Cam\xC3\xA9ra 2"},
    {"SDM705", "SDM705", "IPCAM", "", "Cam\xC3\xA9ra 2"},
    {"TKR61VV", "TKR61VV", "IPCAM", "", "Cam\xC3\xA9ra 2"},
    {"ValueIP", "ValueIP", "DVR", "", "Cam\xC3\xA9ra 2"},
    {"iCatch", "ICatchDvr", "DVR", "", "Cam\xC3\xA9ra 2"},
    {"Afreey", "Afreey", "IPCAM", "AfreeySetIP", "Gate 2"},
    {"DynaColor", "DynaColor", "IPCAM", "DynaColorSetIP", "Gate 2"},
};

// The record a search hands on for such a device.
std::string NamedRecord(const NameRoad& road, const std::string& mac, const std::string& address,
                        const std::string& name)
{
    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.0"));
    const std::pair<const char*, std::string> fields[] = {
        {"Protocol", road.protocol},
        {"Property", road.protocol},
        {"Category", road.category},
        {"IpType", "Static IP"},
        {"Ipv4/Addr", address},
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "192.168.1.1"},
        {"Ipv4/DNS1", "192.168.1.1"},
        {"Ipv4/DNS2", "192.168.1.2"},
        {"DeviceName", name},
        {"ModelName", "M-1"},
        {"HttpPort", "80"},
        {"MacAddr", mac},
    };
    for (const auto& [path, text] : fields)
        record.SetText(path, text);
    return record.ToString();
}

TEST(Apply, ANameThatIsNotUtf8GoesBackAsTheDeviceSentItUnlessEdited)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    struct Row {
        const NameRoad* road;
        std::string mac;
        std::string address;  // the new one
        std::string listed;
        std::string sent;  // the name the record must carry
    };
    std::vector<Row> rows;
    int n = 0;
    for (const NameRoad& road : kNameRoads) {
        // Listed in Latin-1 and in GBK and sent with only the address changed;
        // listed in Latin-1 and renamed.
        for (int variant = 0; variant < 3; ++variant, ++n) {
            Row row{&road, wxString::Format("00:1A:2B:00:01:%02X", n).ToStdString(),
                    "192.168.1." + std::to_string(100 + n), variant == 1 ? kGbkName : Latin1Name(), ""};
            row.sent = variant == 2 ? road.edited : row.listed;
            frame->Search().list_device(NamedRecord(road, row.mac, "192.168.1." + std::to_string(10 + n), row.listed));
            const int at = frame->FindRowByMac(row.mac);
            ASSERT_GE(at, 0) << road.road;
            EXPECT_TRUE(CellOf(*frame, row.mac, "MACHINENAME").Contains(wxUniChar(0xFFFD))) << road.road;
            // Logged in, except the DynaColor camera: the discovery form.
            SetCell(*frame, at, ColumnKeyStatus(), road.protocol == std::string("DynaColor") ? "" : "Login");
            SetCell(*frame, at, ColumnKeyUserName(), "admin");
            SetCell(*frame, at, ColumnKeyPassword(), "s3cr3t");
            frame->Grid()->SetRowReadOnly(at, false);
            SetCell(*frame, at, ColumnKeyCheck(), "1");
            SetCell(*frame, at, ColumnKeyIpAddr(), row.address);
            if (variant == 2)
                SetCell(*frame, at, ColumnKeyMachineName(), wxString::FromUTF8(road.edited));
            rows.push_back(row);
        }
    }

    SendCommand(*frame, kIdApply);
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});
    ASSERT_TRUE(nktest::RunUntil([&] { return DriverSetIPs(h).size() == 12; }));
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.road->road) + " " + row.mac);
        EXPECT_NE(CellOf(*frame, row.mac, "STATUS"), "Fail");
        std::vector<std::string> records;
        if (*row.road->call) {
            for (const auto& call : SentCalls(h)) {
                if (call.first == row.road->call && RecordText(call.second, "MacAddr") == row.mac)
                    records.push_back(call.second);
            }
        } else {
            for (const nktest::FakeCall& call : DriverSetIPs(h)) {
                if (RecordText(call.key, "MacAddr") == row.mac)
                    records.push_back(call.key);
            }
        }
        EXPECT_EQ(records.size(), 1u);
        if (records.empty())
            continue;
        EXPECT_EQ(RecordText(records[0], "Ipv4/Addr"), row.address);
        EXPECT_EQ(RecordText(records[0], "DeviceName"), row.sent);
        if (row.road->call != std::string("SetIP"))
            continue;
        // The maker's datagram: the binary form's name field, or the XML
        // form's record, holds the bytes as they came.
        std::string datagram;
        ZTDiscoverSocket socket(
            "2:4e:4b:0:0:1",
            [&datagram](const std::string&, std::uint16_t, const std::string& bytes) { datagram = bytes; }, nullptr);
        const std::size_t end = records[0].find("</DeviceInfo>") + 13;
        ASSERT_EQ(socket.SendSetConfig(records[0].substr(0, end), "admin", "s3cr3t"), 0);
        if (row.road->category == std::string("Zentarion")) {
            ASSERT_GE(datagram.size(), 47 + kNameField);
            EXPECT_EQ(datagram.substr(47, kNameField), row.sent + std::string(kNameField - row.sent.size(), '\0'));
        } else {
            EXPECT_NE(datagram.find("<DeviceName encoding=\"us-ascii\">" + row.sent + "</DeviceName>"),
                      std::string::npos);
        }
    }
    ASSERT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale()));
}

// A controller whose Afreey address change blocks, as the real one does
// while it waits for the device: the first call runs a hook of the test,
// which waits until the window has run a posted step.
class WaitingCtrler : public nktest::RecordingCtrler {
public:
    struct Hooks {
        std::function<void()> inside;
        std::atomic<int> calls{0};
        std::atomic<bool> stepsRanInside{false};
    };
    WaitingCtrler(std::shared_ptr<nktest::CtrlerCallLog> log, ICtrler_Events* events, std::shared_ptr<Hooks> hooks)
        : RecordingCtrler(std::move(log), events), hooks_(std::move(hooks))
    {
    }
    int AfreeySetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs) override
    {
        RecordingCtrler::AfreeySetIP(address, deviceInfo, user, password, timeoutMs);
        if (hooks_->calls++ == 0 && hooks_->inside)
            hooks_->inside();
        return 0;
    }

private:
    std::shared_ptr<Hooks> hooks_;
};

TEST(Apply, TheAfreeyCallWaitsOnAHelperWhileTheWindowRunsAndRowsAreFoundAgain)
{
    FrameHarness h;
    auto hooks = std::make_shared<WaitingCtrler::Hooks>();
    auto log = h.ctrlerLog;
    h.customise = [log, hooks](MainFrameServices& s) {
        s.makeCtrler = [log, hooks](ICtrler_Events* events) -> std::unique_ptr<CtrlerFacade> {
            return std::make_unique<WaitingCtrler>(log, events, hooks);
        };
    };
    MainFrame* frame = h.Make();
    frame->Show();
    nktest::RunUntil([frame] { return frame->IsShownOnScreen(); }, 2000);
    AddLoggedInRow(*frame, Device(0, "Afreey"));
    AddLoggedInRow(*frame, Device(1, "Afreey"));
    for (int row : {0, 1})
        frame->Grid()->SetCellBackgroundColour(row, ColumnIndexByKey(ColumnKeyIpAddr()), EditedCellColour);

    // While the first call waits, a posted step puts a new row on top, as a
    // listing could; the second Afreey row moves down by one.
    const FrameStepPoster poster = frame->StepPoster();
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> offTheUiThread{false};
    hooks->inside = [&] {
        offTheUiThread = std::this_thread::get_id() != ui;
        auto ran = std::make_shared<std::atomic<bool>>(false);
        poster.Post([ran](MainFrame& f) {
            f.Grid()->InsertRows(0, 1);
            nktest::DeviceCells cells = Device(7, "ZTIPCam");
            for (const auto& [key, text] : cells) {
                if (ColumnIndexByKey(key) >= 0)
                    f.Grid()->SetCellValue(0, ColumnIndexByKey(key), text);
            }
            f.Grid()->SetCellBackgroundColour(0, ColumnIndexByKey(ColumnKeyIpAddr()), EditedCellColour);
            ran->store(true);
        });
        for (int i = 0; i < 400 && !ran->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        hooks->stepsRanInside = ran->load();
    };

    SendCommand(*frame, kIdApply);
    EXPECT_TRUE(offTheUiThread.load());
    EXPECT_TRUE(hooks->stepsRanInside.load());
    const auto calls = SentCalls(h);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "AfreeySetIP");
    EXPECT_EQ(calls[0].second.substr(0, 16), "192.168.1.20:80 ");
    EXPECT_EQ(calls[1].first, "AfreeySetIP");
    EXPECT_EQ(calls[1].second.substr(0, 16), "192.168.1.21:80 ");
    EXPECT_EQ(RecordText(calls[1].second, "MacAddr"), "00:1A:2B:00:00:02");
    // The new row was not checked: it keeps its mark; both sent rows lost
    // theirs, wherever they are now.
    EXPECT_TRUE(Coloured(*frame, frame->FindRowByMac("00:1A:2B:00:00:08"), ColumnKeyIpAddr()));
    EXPECT_FALSE(Coloured(*frame, frame->FindRowByMac("00:1A:2B:00:00:01"), ColumnKeyIpAddr()));
    EXPECT_FALSE(Coloured(*frame, frame->FindRowByMac("00:1A:2B:00:00:02"), ColumnKeyIpAddr()));
    EXPECT_EQ(h.prompter->Messages(), std::vector<int>{kMsgApplySuccess});
    EXPECT_TRUE(frame->IsEnabled());
}

}  // namespace

// The main window's device search under Xvfb with a recording controller,
// fake drivers and a stepped clock: the wait and its dots, the listing of
// discovered records, records completed by information threads, the busy
// count that keeps Refresh off, and the broadcast login result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/statusbr.h>

#include "GUI/FrameThreads.h"
#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/BusyWaitingDialog.h"
#include "GUI/components/UiTextTables.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;
using nktest::FrameHarness;

// Sets factory mode for the lifetime of a fixture. On destruction it resets the mode to false, not
// to the value it had before.
class ModeGuard {
public:
    explicit ModeGuard(bool factory) { FactoryMode = factory; }
    ~ModeGuard() { FactoryMode = false; }
};

// Each sleep of the window's threads waits until the test lets one pass.
class SteppedClock {
public:
    // Starts from the system clock and replaces only its sleep. Each sleep takes the next ticket
    // and waits until `granted` reaches that ticket or `stop` is set. It returns true when the
    // sleep was let through and false when stopped. For example, with three sleeps asked for
    // (tickets 1 to 3), a single Step sets `granted` to 1 and frees only the first.
    FrameClock Clock()
    {
        FrameClock clock = SystemFrameClock();
        std::weak_ptr<State> weak = state_;
        clock.sleep = [weak](std::int32_t, const std::atomic<bool>& stop) {
            std::shared_ptr<State> state = weak.lock();
            // The lambda holds only a weak pointer. A sleep that runs after the SteppedClock is
            // gone therefore does not wait at all and reports only whether a stop was asked for.
            if (!state)
                return !stop.load();
            std::unique_lock<std::mutex> lock(state->mutex);
            const int ticket = ++state->asked;
            // This uses a timed wait of 5 ms instead of a plain wait. The stop flag is an atomic
            // that no one signals on this condition variable, so the loop must poll to notice a
            // stop.
            while (state->granted < ticket && !stop.load())
                state->changed.wait_for(lock, std::chrono::milliseconds(5));
            return !stop.load();
        };
        return clock;
    }
    // Lets every sleep asked for so far pass.
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Only the sleeps already asked for are freed. A sleep asked for after this call waits
        // again.
        state_->granted = state_->asked;
        state_->changed.notify_all();
    }
    // Lets one more sleep pass.
    void Step()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // `granted` may run ahead of `asked`. For example, with asked 0 and granted 1, the next
        // sleep takes ticket 1 and passes at once.
        ++state_->granted;
        state_->changed.notify_all();
    }
    int Waiting() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Returns the number of sleeps still blocked. The value is negative when Step has run
        // ahead of the sleeps.
        return state_->asked - state_->granted;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int asked = 0;
        int granted = 0;
    };
    // The state is shared so that the sleep lambdas can hold weak references to it, instead of raw
    // pointers into this object.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Members are built in the order mode, clock, h and destroyed in reverse. Factory mode is
// therefore set before the harness exists, and the clock's state outlives the harness and its
// frame.
struct Fixture {
    explicit Fixture(bool factory = false) : mode(factory)
    {
        // The search at start is what these tests watch; its wait runs on
        // the stepped clock.
        h.ctrlerLog->findResult = 0;
        // Every frame this harness makes gets the stepped clock, so its search wait sleeps only
        // when the test allows it.
        h.customise = [this](MainFrameServices& s) { s.clock = clock.Clock(); };
    }
    MainFrame* Make()
    {
        frame = h.Make();
        return frame;
    }
    // Lets the running search end and waits for its listing.
    bool FinishSearch()
    {
        // The sleeps are released again on every poll, because each released sleep can be followed
        // by a new one before the search ends.
        return nktest::RunUntil([this] {
            clock.ReleaseAll();
            return !frame->Search().IsRunning();
        });
    }
    // Waits until the search wait has begun (Refresh off, first dot).
    bool WaitStarted()
    {
        // Both conditions are needed. The busy count shows that the search registered itself, and
        // a blocked sleep shows that its wait loop is running.
        return nktest::RunUntil([this] { return frame->BusyWorkCount() > 0 && clock.Waiting() > 0; });
    }

    ModeGuard mode;
    SteppedClock clock;
    FrameHarness h;
    MainFrame* frame = nullptr;
};

// Calls fill these fields in order: mac, address, protocol, kind, port, version, name, category.
// For example, {mac, address, "ONVIF", "ONVIF"} changes only the protocol and the kind, so every
// other field keeps the Tarsk, ZTP3, port 80 defaults shown here.
struct RecordFields {
    std::string mac;
    std::string address;
    std::string protocol = "Tarsk";
    std::string kind = "ZTP3";
    std::string port = "80";
    std::string version = "1.0";
    std::string name = "Lobby";
    std::string category = "IPCAM";
};

// Builds an XML DeviceInfo record. The kind goes into the Property element, and the mask, gateway,
// DNS, IPv6 and MCU values are fixed.
std::string Record(const RecordFields& f)
{
    return "<DeviceInfo version=\"" + f.version + "\"><DeviceName encoding=\"utf-8\">" + f.name +
           "</DeviceName><MacAddr>" + f.mac + "</MacAddr><Ipv4><Addr>" + f.address +
           "</Addr><Mask>255.255.255.0</Mask><Gateway>10.0.0.1</Gateway><DNS1>10.0.0.1</DNS1><DNS2>N/A</DNS2></"
           "Ipv4><Ipv6><Addr>N/A</Addr><Gateway>N/A</Gateway><DNS>N/A</DNS></Ipv6><IpType>Static "
           "IP</IpType><ModelName>IPC-2130</ModelName><FwVer>V1.0</FwVer><Category>" +
           f.category + "</Category><Protocol>" + f.protocol + "</Protocol><Property>" + f.kind +
           "</Property><HttpPort>" + f.port + "</HttpPort><MCU>N/A</MCU></DeviceInfo>";
}

int RowsWithAddress(MainFrame& frame, const wxString& address)
{
    const int col = ColumnIndexByKey(ColumnKeyIpAddr());
    int n = 0;
    for (int row = 0; row < frame.Grid()->GetNumberRows(); ++row)
        n += frame.Grid()->GetCellValue(row, col) == address ? 1 : 0;
    return n;
}

// A device counts as locked when its whole row is read-only.
bool Locked(MainFrame& frame, const wxString& mac) { return frame.Grid()->IsRowReadOnly(frame.FindRowByMac(mac)); }

TEST(DeviceSearch, ListsEveryDeviceOnceWithItsOwnProtocolRowFirst)
{
    Fixture f;
    f.Make();
    ASSERT_TRUE(f.WaitStarted());
    const auto found = [&f](const RecordFields& r) { f.frame->Events().OnDeviceFound(Record(r), 0); };
    // The device's ONVIF reply arrives first; its own protocol's row wins.
    found({"00:1A:2B:00:00:01", "10.0.0.20", "ONVIF", "ONVIF"});
    found({"00:1a:2b:00:00:01", "10.0.0.20"});
    found({"00:1A:2B:00:00:02", "10.0.0.21", "ONVIF", "ONVIF"});
    found({"00:1A:2B:00:00:03", "10.0.0.22", "RaySharp", "RaySharp"});
    found({"00:1A:2B:00:00:04", "10.0.0.23", "DynaColor", "DynaColor", "80", "1.3"});
    found({"00:1A:2B:00:00:05", "10.0.0.24", "Tarsk", "ZTP3", "N/A"});
    // This record is cut short after the MAC element and must not add a row.
    f.frame->Events().OnDeviceFound("<DeviceInfo><MacAddr>00:1A:2B:00:00:06</MacAddr>", 0);
    // ONVIF devices without a MAC: one row per address, none for the
    // address of a device already listed.
    found({"0", "10.0.0.30", "ONVIF", "ONVIF"});
    found({"0", "10.0.0.31", "ONVIF", "ONVIF"});
    found({"0", "10.0.0.20", "ONVIF", "ONVIF"});
    ASSERT_TRUE(f.FinishSearch());

    MainFrame& frame = *f.frame;
    // Seven rows are expected: MACs 01 to 05 plus the two addresses .30 and .31, with no row for
    // 06.
    EXPECT_EQ(frame.Grid()->GetNumberRows(), 7);
    EXPECT_EQ(nktest::CellOf(frame, "00:1a:2b:00:00:01", "PROTOCOL"), "Tarsk");
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:01", "PROTOCOL"), "<no row>");
    EXPECT_EQ(nktest::CellOf(frame, "00:1a:2b:00:00:01", "STATUS"), "");
    EXPECT_EQ(nktest::CellOf(frame, "00:1a:2b:00:00:01", "OLDIPADDR"), "10.0.0.20:80");
    EXPECT_EQ(nktest::CellOf(frame, "00:1a:2b:00:00:01", "NAMEENCTYPE"), "UTF8");
    EXPECT_EQ(nktest::CellOf(frame, "00:1a:2b:00:00:01", "SERIALNUM"), "N/A");
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:02", "STATUS"), "ONVIF");
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:03", "STATUS"), "Login function is not supported for this model");
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:05", "PORT"), "0");
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:05", "OLDIPADDR"), "10.0.0.24:0");
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:06", "MACADDR"), "<no row>");
    EXPECT_EQ(RowsWithAddress(frame, "10.0.0.30"), 1);
    EXPECT_EQ(RowsWithAddress(frame, "10.0.0.31"), 1);
    EXPECT_EQ(RowsWithAddress(frame, "10.0.0.20"), 1);
    // Own-protocol rows before the ONVIF ones.
    EXPECT_LT(frame.FindRowByMac("00:1A:2B:00:00:05"), frame.FindRowByMac("00:1A:2B:00:00:02"));
    // Locked, except the DynaColor discovery's record.
    EXPECT_TRUE(Locked(frame, "00:1a:2b:00:00:01"));
    // Device 04's record carries version 1.3 and the DynaColor protocol, and its row stays
    // editable.
    EXPECT_FALSE(Locked(frame, "00:1A:2B:00:00:04"));
    EXPECT_EQ(frame.Capabilities().Kind("00:1A:2B:00:00:03"), "RaySharp");
    EXPECT_TRUE(frame.Capabilities().Test("00:1a:2b:00:00:01", CAP_LOGIN));

    // Listed again in another letter case: still the same device.
    EXPECT_TRUE(frame.Search().IsListed("00:1a:2b:00:00:05"));
    EXPECT_TRUE(frame.Search().IsListed("00:1A:2B:00:00:01"));
    // Records listed again with new addresses change neither the row count nor the rows already
    // there.
    frame.Search().list_device(Record({"00:1a:2b:00:00:05", "10.0.0.99"}));
    frame.Search().list_device(Record({"00:1A:2B:00:00:01", "10.0.0.98"}));
    EXPECT_EQ(frame.Grid()->GetNumberRows(), 7);
    // Once the search has ended, the busy count is back to 0 and Refresh is on again.
    EXPECT_EQ(frame.BusyWorkCount(), 0);
    EXPECT_TRUE(nktest::ItemEnabled(frame, kIdFindDevice));
}

TEST(DeviceSearch, ADeviceIsListedFromItsFirstAnswerToTheSearch)
{
    Fixture f;
    f.Make();
    ASSERT_TRUE(f.WaitStarted());
    const auto found = [&f](const RecordFields& r) { f.frame->Events().OnDeviceFound(Record(r), 0); };
    // The maker's camera answers with its binary record, then with XML.
    const std::string mac = "00:1A:2B:00:00:21";
    // The binary-style record, with protocol "Tarsk,PSIA" and category Zentarion, arrives first
    // and decides the row. The XML answer that follows from the same MAC is not listed.
    found({mac, "10.0.0.50", "Tarsk,PSIA", "ZTIPCam", "80", "1.0", "Cam", "Zentarion"});
    found({mac, "10.0.0.50", "ZTIPCam", "IPCam", "80", "1.0", "Cam", "IPCAM"});
    ASSERT_TRUE(f.FinishSearch());
    MainFrame& frame = *f.frame;
    EXPECT_EQ(frame.Grid()->GetNumberRows(), 1);
    EXPECT_EQ(nktest::CellOf(frame, mac, "PROTOCOL"), "Tarsk,PSIA");
    EXPECT_EQ(nktest::CellOf(frame, mac, "CATEGORY"), "Zentarion");
    EXPECT_EQ(frame.Capabilities().Kind(mac), "ZTIPCam");

    // An answer after the listing waits for the next search; there the
    // device's fresh answer, from its new address, takes its place.
    found({"00:1A:2B:00:00:22", "10.0.0.51"});
    EXPECT_EQ(frame.Grid()->GetNumberRows(), 1);
    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    frame.OnFindDevice(refresh);
    ASSERT_TRUE(f.WaitStarted());
    // Of two answers from one MAC during the new search, the first address, .61, is the one
    // listed.
    found({"00:1A:2B:00:00:22", "10.0.0.61"});
    found({"00:1A:2B:00:00:22", "10.0.0.71"});
    ASSERT_TRUE(f.FinishSearch());
    EXPECT_EQ(frame.Grid()->GetNumberRows(), 1);
    EXPECT_EQ(nktest::CellOf(frame, "00:1A:2B:00:00:22", "IPADDR"), "10.0.0.61");
}

TEST(DeviceSearch, FactoryModeFillsTheFactoryAccountWithOrWithoutTheSecret)
{
    // Each round builds its own Fixture, and so a fresh frame, after setting or clearing the
    // password variable. The account name is filled either way, and the password only when the
    // variable is set.
    for (const bool withSecret : {true, false}) {
        if (withSecret)
            setenv("NETKESTRA_FACTORY_PASSWORD", "73519046", 1);
        else
            unsetenv("NETKESTRA_FACTORY_PASSWORD");
        Fixture f(true);
        f.Make();
        ASSERT_TRUE(f.WaitStarted());
        f.frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:01", "10.0.0.20"}), 0);
        ASSERT_TRUE(f.FinishSearch());
        EXPECT_EQ(nktest::CellOf(*f.frame, "00:1A:2B:00:00:01", "USERNAME"), "user1") << withSecret;
        EXPECT_EQ(nktest::CellOf(*f.frame, "00:1A:2B:00:00:01", "PASSWORD"), withSecret ? "73519046" : "");
        EXPECT_EQ(nktest::CellOf(*f.frame, "00:1A:2B:00:00:01", "MCU"), "N/A");
        // In factory mode the row stays editable.
        EXPECT_FALSE(Locked(*f.frame, "00:1A:2B:00:00:01"));
    }
    // Clears the variable after the loop, so later tests in this process do not see it.
    unsetenv("NETKESTRA_FACTORY_PASSWORD");
}

TEST(DeviceSearch, StartUpShowsTheBusyDialogThenOneDotASecondThenTheList)
{
    Fixture f;
    MainFrame* frame = f.Make();
    // Before the window is shown, the search already runs with its dialog.
    EXPECT_FALSE(frame->IsShown());
    EXPECT_TRUE(frame->Search().IsRunning());
    EXPECT_EQ(nktest::FindAllOf<BusyWaitingDialog>(frame).size(), 1u);
    ASSERT_TRUE(f.FinishSearch());
    EXPECT_TRUE(nktest::FindAllOf<BusyWaitingDialog>(frame).empty());
    // Status field 1 is empty once the search has ended.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "");

    // A record after the listing waits for the next search; of two records
    // of one device from the same search the first is listed.
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:01", "10.0.0.20"}), 0);
    frame->Events().OnDeviceFound(Record({"00:1a:2b:00:00:01", "10.0.0.21"}), 0);
    nktest::RunFor(50);
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 0);

    // With a discover timeout of 3, the wait shows three dots, one for each stepped sleep. Each
    // pass checks the status text for n dots, then lets one more sleep through.
    frame->Settings().SetDiscoverTimeout(3);
    frame->ApplySettings();
    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    frame->OnFindDevice(refresh);
    ASSERT_TRUE(f.WaitStarted());
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_FALSE(nktest::ToolEnabled(*frame, kToolRefresh));
    for (int dots = 1; dots <= 3; ++dots) {
        ASSERT_TRUE(nktest::RunUntil([&] {
            return frame->GetStatusBar()->GetStatusText(1) == StatusBarTexts[1] + wxString('.', dots);
        })) << dots;
        EXPECT_EQ(frame->Grid()->GetNumberRows(), 0);
        f.clock.Step();
    }
    // After the third sleep the search ends without a further release from the test.
    ASSERT_TRUE(nktest::RunUntil([&] { return !frame->Search().IsRunning(); }));
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 1);
    EXPECT_EQ(nktest::CellOf(*frame, "00:1A:2B:00:00:01", "IPADDR"), "10.0.0.20");
    EXPECT_TRUE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_TRUE(nktest::ToolEnabled(*frame, kToolRefresh));
}

TEST(DeviceSearch, ASearchThatCannotStartLeavesAnEmptyIdleTable)
{
    Fixture f;
    // A result of -1 makes every StartFindDevice fail. The call count of 2 covers the start-up
    // search and the Refresh.
    f.h.ctrlerLog->findResult = -1;
    MainFrame* frame = f.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    frame->OnFindDevice(refresh);
    nktest::RunFor(100);
    EXPECT_EQ(f.h.ctrlerLog->Count("StartFindDevice"), 2);
    // The row added before the Refresh is gone, so a failed start still clears the table.
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 0);
    EXPECT_FALSE(frame->Search().IsRunning());
    EXPECT_TRUE(nktest::FindAllOf<BusyWaitingDialog>(frame).empty());
    EXPECT_TRUE(nktest::ItemEnabled(*frame, kIdFindDevice));
    // The frame's threads must finish within a bound scaled by the run kind.
    EXPECT_TRUE(WaitForFrameThreads(2000 * nktest::TimeoutScale()));
}

// The "ZTP2" fakes' system information waits for `hold`.
void HoldSystemInformation(Fixture& f, std::shared_ptr<nktest::Latch> entered, std::shared_ptr<nktest::Latch> hold)
{
    auto base = f.h.fakes->Factory();
    SteppedClock* clock = &f.clock;
    f.h.customise = [base, entered, hold, clock](MainFrameServices& s) {
        s.clock = clock->Clock();
        s.drivers = [base, entered, hold](const std::string& protocol, std::int32_t ms) {
            std::unique_ptr<IHttpCtrl> driver = base(protocol, ms);
            if (protocol == "ZTP2") {
                nktest::FakeScript script;
                script.entered = entered;
                script.hold = hold;
                static_cast<nktest::FakeHttpCtrl*>(driver.get())->Script("GetSystemInfo", script);
            }
            return driver;
        };
    };
}

// Counts the GetSystemInfo calls across all fake drivers. One call per completed device is the
// expected result.
int SystemInformationCalls(Fixture& f)
{
    int n = 0;
    for (const nktest::FakeCall& call : f.h.fakes->Log()->Calls())
        n += call.operation == "GetSystemInfo" ? 1 : 0;
    return n;
}

TEST(DeviceSearch, TwoOverlappingRecordsOfOneCompletedDeviceGiveOneRow)
{
    Fixture f;
    auto entered = std::make_shared<nktest::Latch>();
    auto hold = std::make_shared<nktest::Latch>();
    HoldSystemInformation(f, entered, hold);
    MainFrame* frame = f.Make();
    ASSERT_TRUE(f.WaitStarted());
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:07", "10.0.0.40", "Tarsk", "ZTP2"}), 0);
    ASSERT_TRUE(entered->Wait());
    // From a second adapter while the first is being completed: dropped.
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:07", "10.1.0.40", "Tarsk", "ZTP2"}), 0);
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 1);
    hold->Open();
    ASSERT_TRUE(nktest::RunUntil([&] { return frame->Dispatchers().CountDevices() == 0; }));
    ASSERT_TRUE(f.FinishSearch());
    // One system information call and one row with the first address, .40, prove that the second
    // record was dropped.
    EXPECT_EQ(SystemInformationCalls(f), 1);
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 1);
    EXPECT_EQ(nktest::CellOf(*frame, "00:1A:2B:00:00:07", "IPADDR"), "10.0.0.40");

    // Completed after the listing: listed at once, still once.
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:08", "10.0.0.41", "Tarsk", "ZTP2"}), 0);
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:07", "10.0.0.40", "Tarsk", "ZTP2"}), 0);
    ASSERT_TRUE(nktest::RunUntil([&] { return frame->Grid()->GetNumberRows() == 2; }));
    ASSERT_TRUE(nktest::RunUntil([&] { return frame->Dispatchers().CountDevices() == 0; }));
    nktest::RunFor(50);
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 2);
}

TEST(DeviceSearch, ClosingWhileSystemInformationBlocksEndsCleanly)
{
    Fixture f;
    auto entered = std::make_shared<nktest::Latch>();
    auto hold = std::make_shared<nktest::Latch>();
    HoldSystemInformation(f, entered, hold);
    MainFrame* frame = f.Make();
    ASSERT_TRUE(f.WaitStarted());
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:07", "10.0.0.40", "Tarsk", "ZTP2"}), 0);
    ASSERT_TRUE(entered->Wait());
    // The window is destroyed while the driver is still blocked. Opening the latch afterwards lets
    // that thread return into a frame that no longer exists.
    f.h.Destroy();
    hold->Open();
    EXPECT_TRUE(WaitForFrameThreads(10000 * nktest::TimeoutScale()));
    EXPECT_TRUE(WaitForDriverThreads(10000 * nktest::TimeoutScale()));
    nktest::RunFor(50);
}

TEST(DeviceSearch, RefreshDuringARunningOperationLetsItEndWithoutAReport)
{
    Fixture f;
    MainFrame* frame = f.Make();
    ASSERT_TRUE(f.FinishSearch());
    std::atomic<int> reports{0};
    const auto hold = nktest::HoldRebootOnMain(f.h, *frame, "10.0.0.20:80",
                                               [&reports](std::string, std::string) { ++reports; });
    ASSERT_NE(hold, nullptr);

    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    frame->OnFindDevice(refresh);
    // Refresh lets go of every dispatcher right away, and the reboot still running afterwards
    // reports nothing.
    EXPECT_TRUE(frame->Dispatchers().IsEmpty());
    hold->Open();
    ASSERT_TRUE(WaitForDriverThreads(10000 * nktest::TimeoutScale()));
    EXPECT_EQ(reports.load(), 0);
    ASSERT_TRUE(f.FinishSearch());
}

// Work the user starts while a long listing goes on (between its steps) is
// not ended by the search's end, which lets go of its own information
// threads' dispatchers only.
TEST(DeviceSearch, WorkStartedDuringTheSearchOutlivesItsEnd)
{
    // The search lets go of its own information dispatcher, while the reboot's dispatcher stays.
    // Size 1 against CountDevices 0 shows that split. The held device is listed once its
    // information returns.
    Fixture f;
    auto informationEntered = std::make_shared<nktest::Latch>();
    auto informationHold = std::make_shared<nktest::Latch>();
    HoldSystemInformation(f, informationEntered, informationHold);
    MainFrame* frame = f.Make();
    ASSERT_TRUE(f.WaitStarted());
    std::atomic<int> successes{0};
    const auto hold = nktest::HoldRebootOnMain(f.h, *frame, "10.0.0.20:80",
                                               [&successes](std::string, std::string result) {
                                                   successes += result == "Success" ? 1 : 0;
                                               });
    ASSERT_NE(hold, nullptr);
    frame->Events().OnDeviceFound(Record({"00:1A:2B:00:00:07", "10.0.0.40", "Tarsk", "ZTP2"}), 0);
    ASSERT_TRUE(informationEntered->Wait());
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 1);

    ASSERT_TRUE(f.FinishSearch());
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    EXPECT_EQ(frame->Dispatchers().Size(), 1u);
    hold->Open();
    EXPECT_TRUE(nktest::RunUntil([&] { return successes.load() == 1; }));
    // The held device is completed after the listing and listed then.
    informationHold->Open();
    EXPECT_TRUE(nktest::RunUntil([&] { return frame->Grid()->GetNumberRows() == 1; }));
    ASSERT_TRUE(WaitForDriverThreads(10000 * nktest::TimeoutScale()));
}

TEST(DeviceSearch, RefreshStaysOffWhileTheSearchOrARegisteredRunIsOn)
{
    Fixture f;
    MainFrame* frame = f.Make();
    ASSERT_TRUE(f.WaitStarted());
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    // Select All is sent through the event handler during the search and must not turn Refresh
    // back on.
    wxCommandEvent selectAll(wxEVT_MENU, kIdSelectAll);
    frame->GetEventHandler()->ProcessEvent(selectAll);
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_FALSE(nktest::ToolEnabled(*frame, kToolRefresh));
    // Refresh meanwhile does nothing.
    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    frame->OnFindDevice(refresh);
    EXPECT_EQ(f.h.ctrlerLog->Count("StartFindDevice"), 1);

    // A firmware run registered now outlasts the search.
    frame->BeginBusyWork();
    ASSERT_TRUE(f.FinishSearch());
    EXPECT_EQ(frame->BusyWorkCount(), 1);
    EXPECT_FALSE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_FALSE(nktest::ToolEnabled(*frame, kToolRefresh));
    frame->OnFindDevice(refresh);
    EXPECT_EQ(f.h.ctrlerLog->Count("StartFindDevice"), 1);
    frame->EndBusyWork();
    EXPECT_TRUE(nktest::ItemEnabled(*frame, kIdFindDevice));
    EXPECT_TRUE(nktest::ToolEnabled(*frame, kToolRefresh));
    frame->OnFindDevice(refresh);
    // Only after the busy work has ended does a Refresh start a second search.
    EXPECT_EQ(f.h.ctrlerLog->Count("StartFindDevice"), 2);
    ASSERT_TRUE(f.FinishSearch());
}

TEST(DeviceSearch, BroadcastLoginUnlocksTheCellsTheBitsAllowOrLocksTheRow)
{
    Fixture f;
    MainFrame* frame = f.Make();
    ASSERT_TRUE(f.FinishSearch());
    frame->Search().list_device(Record({"00:1a:2b:00:00:09", "10.0.0.50", "Tarsk", "ZTDVR"}));
    frame->Search().list_device(Record({"00:1a:2b:00:00:0a", "10.0.0.51", "Tarsk", "ZTDVR"}));
    ASSERT_EQ(frame->Grid()->GetNumberRows(), 2);

    // The MAC is matched in any case. With result 1, the row shows Login, the IP address, IP type,
    // machine name and port cells become editable, mask, gateway and DNS stay read-only, and the
    // authorised bit replaces the login bit.
    frame->Events().OnLoginResult("00:1A:2B:00:00:09", 1);
    const int row = frame->FindRowByMac("00:1a:2b:00:00:09");
    EXPECT_EQ(nktest::CellOf(*frame, "00:1a:2b:00:00:09", "STATUS"), "Login");
    for (const char* key : {"IPADDR", "IPTYPE", "MACHINENAME", "PORT"})
        EXPECT_FALSE(frame->Grid()->IsReadOnly(row, ColumnIndexByKey(key))) << key;
    for (const char* key : {"MASK", "GATEWAY", "DNS1", "DNS2"})
        EXPECT_TRUE(frame->Grid()->IsReadOnly(row, ColumnIndexByKey(key))) << key;
    EXPECT_TRUE(frame->Capabilities().Test("00:1a:2b:00:00:09", CAP_AUTHORISED));
    EXPECT_FALSE(frame->Capabilities().Test("00:1a:2b:00:00:09", CAP_LOGIN));

    const int other = frame->FindRowByMac("00:1a:2b:00:00:0a");
    // The row is unlocked and a user name entered first, so the failed login visibly clears the
    // name and locks the row again.
    frame->Grid()->SetRowReadOnly(other, false);
    frame->Grid()->SetCellValue(other, ColumnIndexByKey("USERNAME"), "admin");
    frame->Events().OnLoginResult("00:1A:2B:00:00:0A", 0);
    EXPECT_EQ(nktest::CellOf(*frame, "00:1a:2b:00:00:0a", "STATUS"), "Fail");
    EXPECT_EQ(nktest::CellOf(*frame, "00:1a:2b:00:00:0a", "USERNAME"), "");
    EXPECT_TRUE(frame->Grid()->IsRowReadOnly(other));
    EXPECT_FALSE(frame->Capabilities().Test("00:1a:2b:00:00:0a", CAP_AUTHORISED));

    // No row for that MAC: nothing happens.
    frame->Events().OnLoginResult("00:1A:2B:00:00:FF", 1);
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 2);
}

}  // namespace

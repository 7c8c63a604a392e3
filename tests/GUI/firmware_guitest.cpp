// The firmware command on the real window under Xvfb, with a recording
// controller, drivers the test answers by hand (or the fake drivers where the
// dispatcher's own order is what is tested) and a picker that answers with a
// path: which rows go on which road to which address, each row followed to
// "Success" or "Fail", the busy state held until the last run ends, and the
// countdown of accepted upload jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/srchctrl.h>

#include "operations/FoundDeviceQueue.h"
#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UserNotifier.h"
#include "GUI/components/WxUiPoster.h"
#include "drivers/FwInfo.h"
#include "drivers/IHttpCtrl.h"
#include "tests/drivers/support/device_back_fakes.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/GUI/support/paint_watch.h"
#include "tests/GUI/support/stored_settings.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;
using nktest::RunUntil;
using nktest::SendCommand;

// The rows' account; the '&' in the password matters for the upload key, where the password is
// decoded again for the reboot.
const char kUser[] = "admin";
const char kPassword[] = "s3cr3t&Pw";
// The path the picker answers with; it holds a space, and it appears unchanged in the upload key
// and in the job records.
const char kFirmware[] = "/tmp/fw/ZN-IPC2230 V2.4.kvx";

// ---- a picker and drivers the test answers ----------------------------------

class AnsweringPicker : public FilePicker {
public:
    // Registered as the current picker for its lifetime and unregistered when it ends, so no later
    // window calls a destroyed picker.
    AnsweringPicker() { FilePicker::SetCurrent(this); }
    ~AnsweringPicker() override { FilePicker::SetCurrent(nullptr); }

    // Counts each call and keeps the wildcard and style for checks; an empty answer is how a
    // cancelled pick reaches the window.
    wxString PickFile(wxWindow*, const wxString&, const wxString& wildcard, long style, const wxString&,
                      const wxString&) override
    {
        ++asked;
        lastWildcard = wildcard;
        lastStyle = style;
        return answer;
    }

    wxString answer = kFirmware;
    int asked = 0;
    wxString lastWildcard;
    long lastStyle = 0;
};

// One operation a driver was given, with the callback to answer it by.
struct DriverCall {
    std::string protocol;
    // The driver instance that took the call, so a case can tell the main dispatcher's driver from
    // a device dispatcher's.
    const IHttpCtrl* driver = nullptr;
    std::string operation;
    std::string key;
    std::string address;
    std::string user;
    std::string password;
    // Kept so the case can report for the driver later, from a thread of its own.
    HttpCtrlCallback callback;
};

// Drivers add calls from dispatcher threads while the case reads them on the main thread, hence
// the lock in every member.
class CallBook {
public:
    void Add(DriverCall call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Returns copies, in the order the calls came.
    std::vector<DriverCall> Of(const std::string& operation) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<DriverCall> found;
        for (const DriverCall& call : calls_) {
            if (call.operation == operation)
                found.push_back(call);
        }
        return found;
    }
    // The n-th call of the operation, once the dispatcher's worker made it.
    DriverCall Wait(const std::string& operation, std::size_t n = 0) const
    {
        RunUntil([&] { return Of(operation).size() > n; }, 5000);
        const std::vector<DriverCall> found = Of(operation);
        EXPECT_GT(found.size(), n) << operation;
        return found.size() > n ? found[n] : DriverCall();
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<DriverCall> calls_;
};

// Records every operation and reports nothing by itself.
class ManualDriver : public IHttpCtrl {
public:
    ManualDriver(std::string protocol, std::int32_t timeoutMs, std::shared_ptr<CallBook> book)
        : IHttpCtrl(timeoutMs), protocol_(std::move(protocol)), book_(std::move(book))
    {
    }
    void Reboot(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("Reboot", k, a, u, p, c);
    }
    void Login(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("Login", k, a, u, p, c);
    }
    void SetIP(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("SetIP", k, a, u, p, c);
    }
    void LoadConfigulation(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("LoadConfigulation", k, a, u, p, c);
    }
    void SaveConfigulation(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("SaveConfigulation", k, a, u, p, c);
    }
    void UpdateFirmware(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("UpdateFirmware", k, a, u, p, c);
    }
    void LoadDefault(std::string k, std::string a, std::string u, std::string p, HttpCtrlCallback c) override
    {
        Note("LoadDefault", k, a, u, p, c);
    }
    void QueryUpdateFirmwareProgress(std::string k, HttpCtrlCallback c) override
    {
        Note("QueryUpdateFirmwareProgress", k, "", "", "", c);
    }
    void QueryRebootProgress(std::string k, HttpCtrlCallback c) override
    {
        Note("QueryRebootProgress", k, "", "", "", c);
    }
    // Reports no MCU version.
    std::string GetMCUVersion(std::string, std::string) override { return std::string(); }
    // Echoes its first argument back as the system information.
    std::string GetSystemInfo(std::string info, std::string) override { return info; }

private:
    // Stores this driver's pointer with the call, which lets a case see that the flash poll ran on
    // a different driver from the upload.
    void Note(const char* operation, const std::string& key, const std::string& address, const std::string& user,
              const std::string& password, const HttpCtrlCallback& callback)
    {
        book_->Add({protocol_, this, operation, key, address, user, password, callback});
    }

    std::string protocol_;
    std::shared_ptr<CallBook> book_;
};

// A harness whose dispatchers get ManualDrivers.
struct ManualFixture {
    // Every dispatcher the window makes asks this factory, so each gets its own ManualDriver, and
    // all of them write into the one shared book; cases adjust customise before calling h.Make.
    ManualFixture()
    {
        // The init-capture copies the shared pointer, so the lambdas keep the book alive without
        // holding the fixture.
        h.customise = [book = book](MainFrameServices& s) {
            s.drivers = [book](const std::string& protocol, std::int32_t timeoutMs) {
                return std::unique_ptr<IHttpCtrl>(std::make_unique<ManualDriver>(protocol, timeoutMs, book));
            };
        };
    }
    std::shared_ptr<CallBook> book = std::make_shared<CallBook>();
    FrameHarness h;
};

// ---- rows ------------------------------------------------------------------------

// A logged-in, checked, unlocked row of `protocol`, its status "Login".
int AddRow(MainFrame& frame, int n, const wxString& protocol, nktest::DeviceCells extra = {})
{
    nktest::DeviceCells cells = nktest::SampleDevice(n);
    const wxString mac = wxString::Format("00:1A:2B:00:01:%02X", n + 1);
    cells["MACADDR"] = mac;
    cells["OLDMACADDR"] = mac;
    cells["OLDIPADDR"] = cells["IPADDR"] + ":" + cells["PORT"];
    cells["PROTOCOL"] = protocol;
    cells["CHECK"] = "1";
    cells["STATUS"] = "Login";
    cells["USERNAME"] = kUser;
    cells["PASSWORD"] = kPassword;
    // Extra cells are applied last and override the defaults, CHECK included.
    for (const auto& [key, text] : extra)
        cells[key] = text;
    const int row = nktest::AddDeviceRow(frame, cells);
    // Left unlocked, since the firmware command passes over read-only rows.
    frame.Grid()->SetRowReadOnly(row, false);
    return row;
}

wxString Mac(int n) { return wxString::Format("00:1A:2B:00:01:%02X", n + 1); }
std::string MacText(int n) { return Mac(n).utf8_string(); }

wxString Status(const MainFrame& frame, int n) { return CellOf(frame, Mac(n), "STATUS"); }

// Pumps events for up to 5 s, because most STATUS writes arrive as posted steps.
bool StatusBecomes(const MainFrame& frame, int n, const wxString& text)
{
    return RunUntil([&] { return Status(frame, n) == text; }, 5000);
}

// Sends a report as a driver thread does.
void Report(const DriverCall& call, const std::string& result)
{
    std::thread([call, result] { call.callback(call.key, result); }).join();
}

bool RefreshOn(MainFrame& frame) { return nktest::ToolEnabled(frame, kToolRefresh); }

// Every step posted to the window so far has run (they run in posting
// order).
bool PostedStepsRan()
{
    const auto ran = std::make_shared<bool>(false);
    return WxUiPoster().Post([ran] { *ran = true; }) && RunUntil([ran] { return *ran; }, 5000);
}

// ---- the command -------------------------------------------------------------------

TEST(Firmware, NoCheckedRowShowsTheMessageAndAsksForNoFile)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "ZTIPCam", {{"CHECK", ""}});
    SendCommand(*frame, kIdUpgradeFirmware);
    // With no row checked, the window shows the login-fail message and never opens the picker.
    EXPECT_EQ(f.h.prompter->Messages(), std::vector<int>{kMsgLoginFail});
    EXPECT_EQ(picker.asked, 0);
    EXPECT_EQ(Status(*frame, 0), "Login");
    f.h.Destroy();
}

TEST(Firmware, CancelledPickChangesNothing)
{
    ManualFixture f;
    AnsweringPicker picker;
    // An empty path is the cancelled pick.
    picker.answer = "";
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "ZTIPCam");
    AddRow(*frame, 1, "Afreey");
    SendCommand(*frame, kIdUpgradeFirmware);
    ASSERT_EQ(picker.asked, 1);
    // The language table's filter, made usable by GTK's chooser.
    EXPECT_NE(picker.lastWildcard.Find("*.KVX"), wxNOT_FOUND);
    EXPECT_EQ(picker.lastStyle & wxFD_OPEN, wxFD_OPEN);
    nktest::RunFor(100);
    EXPECT_EQ(Status(*frame, 0), "Login");
    EXPECT_EQ(Status(*frame, 1), "Login");
    // No driver and no controller job received anything, and nothing counts as busy work.
    EXPECT_EQ(f.book->Count(), 0u);
    EXPECT_EQ(f.h.ctrlerLog->Count("AfreeyUpgradFW"), 0);
    EXPECT_EQ(frame->BusyWorkCount(), 0);
    EXPECT_TRUE(f.h.prompter->Messages().empty());
    f.h.Destroy();
}

TEST(Firmware, Sdm705FailsLockedRowsArePassedOverAndTheCameraQueues)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "SDM705");
    AddRow(*frame, 1, "ZTIPCam");
    const int locked = AddRow(*frame, 2, "ZTIPCam");
    frame->Grid()->SetRowReadOnly(locked, true);
    // Row 0's protocol has no firmware road and fails at once; row 2 is locked and keeps "Login";
    // only row 1 queues.
    SendCommand(*frame, kIdUpgradeFirmware);
    // No firmware road reaches an SDM705 device.
    EXPECT_EQ(Status(*frame, 0), "Fail");
    EXPECT_EQ(Status(*frame, 1), "Queueing");
    EXPECT_EQ(Status(*frame, 2), "Login");
    const DriverCall upload = f.book->Wait("UpdateFirmware");
    EXPECT_EQ(upload.protocol, "ZTIPCam");
    // Gives the dispatcher time to make further calls; only the camera's upload was made.
    nktest::RunFor(100);
    EXPECT_EQ(f.book->Of("UpdateFirmware").size(), 1u);
    EXPECT_EQ(f.book->Count(), 1u);
    // The queued upload is the one piece of busy work until it ends.
    EXPECT_EQ(frame->BusyWorkCount(), 1);
    f.h.Destroy();
}

TEST(Firmware, CameraRunGoesThroughFlashingAndRebootToSuccessOnItsOwnDispatcher)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "ZTIPCam");
    SendCommand(*frame, kIdUpgradeFirmware);
    // The row shows "Queueing" until the driver first reports on its upload.
    EXPECT_EQ(Status(*frame, 0), "Queueing");
    // Refresh is off while a run is going on.
    EXPECT_FALSE(RefreshOn(*frame));

    const DriverCall upload = f.book->Wait("UpdateFirmware");
    // The key packs address, MAC, firmware path, model, user and password; the later polls carry
    // the same key.
    EXPECT_EQ(upload.key, make_fw_info("192.168.1.20:80", MacText(0), kFirmware, "ZN-IPC2230", kUser, kPassword));
    EXPECT_EQ(upload.address, "192.168.1.20:80");
    EXPECT_EQ(upload.user, kUser);
    EXPECT_EQ(upload.password, kPassword);
    // "0" keeps the upload going: the row reads "Uploading", and no device dispatcher exists yet.
    Report(upload, "0");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Uploading"));
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    // "100" ends the upload; the flash is then polled on a dispatcher of the device's own, which
    // brings the device count to 1.
    Report(upload, "100");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Flushing 0 %"));

    const DriverCall progress = f.book->Wait("QueryUpdateFirmwareProgress");
    EXPECT_EQ(progress.protocol, "ZTIPCam");
    EXPECT_EQ(progress.key, upload.key);
    EXPECT_NE(progress.driver, upload.driver) << "the poll runs on the device's own dispatcher";
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 1);
    // The poll's number is shown as the percentage.
    Report(progress, "37");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Flushing 37 %"));
    // Drivers end their poll with 150.
    Report(progress, "150");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Rebooting"));

    // The reboot poll uses the same device dispatcher as the flash poll.
    const DriverCall reboot = f.book->Wait("QueryRebootProgress");
    EXPECT_EQ(reboot.driver, progress.driver);
    Report(reboot, "45");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Rebooting 45 sec"));
    EXPECT_TRUE(frame->IsBusy());
    // A count of "0" ends the reboot with "Success"; the device dispatcher, the run and its busy
    // work all end with it.
    Report(reboot, "0");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Success"));
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    EXPECT_EQ(frame->Firmware().RunCount(), 0u);
    EXPECT_EQ(frame->BusyWorkCount(), 0);
    EXPECT_TRUE(RefreshOn(*frame));
    f.h.Destroy();
}

TEST(Firmware, ValueIPRunRebootsWithTheAccountOfItsKey)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "ValueIP");
    SendCommand(*frame, kIdUpgradeFirmware);
    EXPECT_EQ(Status(*frame, 0), "Queueing");
    const DriverCall upload = f.book->Wait("UpdateFirmware");
    EXPECT_EQ(upload.protocol, "ValueIP");
    // No model name for ValueIP.
    EXPECT_EQ(upload.key, make_fw_info("192.168.1.20:80", MacText(0), kFirmware, "", kUser, kPassword));
    Report(upload, "100");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Flushing 0 %"));
    const DriverCall progress = f.book->Wait("QueryUpdateFirmwareProgress");
    // Here a flash report of "100" already ends the flash.
    Report(progress, "100");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Rebooting"));
    // Instead of a reboot poll, this protocol's run asks the driver to reboot, keyed by the MAC
    // alone.
    const DriverCall reboot = f.book->Wait("Reboot");
    EXPECT_EQ(reboot.protocol, "ValueIP");
    EXPECT_EQ(reboot.key, MacText(0));
    EXPECT_EQ(reboot.address, "192.168.1.20:80");
    EXPECT_EQ(reboot.user, kUser);
    EXPECT_EQ(reboot.password, kPassword) << "the key's password, entity-decoded";
    Report(reboot, "60");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Rebooting 60 sec"));
    // The reboot ends on the text "Success" rather than on a count of 0.
    Report(reboot, "Success");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Success"));
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    EXPECT_EQ(frame->BusyWorkCount(), 0);
    f.h.Destroy();
}

TEST(Firmware, ThreeCamerasQueueAtOnceAndUploadOneAfterAnother)
{
    // Uses the fake drivers rather than ManualDrivers, so what is measured is the main
    // dispatcher's own order of uploads.
    FrameHarness h;
    AnsweringPicker picker;
    MainFrame* frame = h.Make();
    for (int n = 0; n < 3; ++n)
        AddRow(*frame, n, "ZTIPCam");
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    std::atomic<int> uploads{0};
    nktest::FakeScript upload;
    // Runs inside each scripted upload: active counts the uploads in progress, and most keeps the
    // highest count seen.
    upload.inside = [&] {
        const int now = ++active;
        int seen = most.load();
        // Raises most to now when now is larger; on failure compare_exchange_weak reloads seen,
        // and the loop ends once most is at least now. A spurious failure just goes round again.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holding each upload for 40 ms gives overlapping uploads time to show as active 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        --active;
        ++uploads;
    };
    // Each upload reports "0" (still going) and then an empty text, which fails its row, so every
    // camera ends at "Fail".
    upload.reports = {"0", ""};
    // Makes the main dispatcher, and with it the fake driver fetched next.
    frame->Dispatchers().GetMain();
    ASSERT_NE(h.fakes->Driver("ZTIPCam"), nullptr);
    h.fakes->Driver("ZTIPCam")->Script("UpdateFirmware", upload);

    SendCommand(*frame, kIdUpgradeFirmware);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Status(*frame, n), "Queueing") << n;
    // All three queue at once, and each counts as busy work until it ends.
    EXPECT_EQ(frame->BusyWorkCount(), 3);
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(StatusBecomes(*frame, n, "Fail")) << n;
    EXPECT_EQ(uploads.load(), 3);
    EXPECT_EQ(most.load(), 1) << "uploads on the main dispatcher overlapped";
    EXPECT_EQ(frame->BusyWorkCount(), 0);
    EXPECT_TRUE(RefreshOn(*frame));
    h.Destroy();
}

TEST(Firmware, Ipv6UseGivesTheBracketedAddressToCamerasAndRecordersOnly)
{
    // Stored settings that turn IPv6 use on, as the assertion below confirms.
    nktest::Ipv6Settings settings(4);
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    ASSERT_TRUE(frame->Options().ipv6Enabled);
    AddRow(*frame, 0, "ZTIPCam");
    AddRow(*frame, 1, "ZTDVR");
    // Marks row 1's device as a recorder; its upload then goes to the driver of protocol "DVR".
    frame->Capabilities().Set(MacText(1), 0x3fff, "DVR");
    AddRow(*frame, 2, "ValueIP");
    AddRow(*frame, 3, "Afreey");
    AddRow(*frame, 4, "DynaColor");
    // A row without an IPv6 address falls back to its IPv4 address.
    AddRow(*frame, 5, "ZTIPCam", {{"IPV6ADDR", "N/A"}});
    SendCommand(*frame, kIdUpgradeFirmware);
    // The controller-job rows, 3 and 4, read "Uploading" at once, while row 1 shows "Processing".
    EXPECT_EQ(Status(*frame, 1), "Processing");
    EXPECT_EQ(Status(*frame, 3), "Uploading");
    EXPECT_EQ(Status(*frame, 4), "Uploading");

    // Four driver uploads, for rows 0, 1, 2 and 5; rows 3 and 4 go through controller jobs
    // instead.
    f.book->Wait("UpdateFirmware", 3);
    std::map<std::string, DriverCall> byMac;
    for (const DriverCall& call : f.book->Of("UpdateFirmware"))
        byMac[GetXmlTagValue(call.key, "MacAddr")] = call;
    ASSERT_EQ(byMac.size(), 4u);
    // The camera row gets its IPv6 address in brackets, followed by its port.
    EXPECT_EQ(byMac[MacText(0)].address, "[fe80::21a:2bff:fe00:1%254]:80");
    EXPECT_EQ(byMac[MacText(0)].protocol, "ZTIPCam");
    EXPECT_EQ(byMac[MacText(1)].address, "[fe80::21a:2bff:fe00:2%254]:8080");
    EXPECT_EQ(byMac[MacText(1)].protocol, "DVR");
    // The recorder's key carries the same bracketed address as the call.
    EXPECT_EQ(GetXmlTagValue(byMac[MacText(1)].key, "Addr"), "[fe80::21a:2bff:fe00:2%254]:8080");
    // Row 2's protocol gets its IPv4 address even though IPv6 use is on.
    EXPECT_EQ(byMac[MacText(2)].address, "192.168.1.22:80");
    EXPECT_EQ(byMac[MacText(5)].address, "192.168.1.25:80");
    const std::string timeout = " " + std::to_string(frame->Options().commandTimeoutMs);
    // Each controller job's record holds the MAC, the IPv4 address and port, user, password,
    // firmware path and the command timeout.
    for (const auto& [operation, n] : {std::pair<std::string, int>{"AfreeyUpgradFW", 3}, {"DynaColorUpgradFW", 4}}) {
        const auto calls = f.h.ctrlerLog->Calls();
        // A lambda captures no structured binding before C++20: it takes a copy.
        const std::string wanted = operation;
        const auto found = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == wanted; });
        ASSERT_NE(found, calls.end()) << operation;
        EXPECT_EQ(found->second, MacText(n) + " 192.168.1." + std::to_string(20 + n) + ":" + (n == 1 ? "8080" : "80") +
                                     " " + kUser + " " + kPassword + " " + kFirmware + timeout);
    }
    f.h.Destroy();
}

TEST(Firmware, BusyUntilTheLastRunEnds)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "ZTIPCam");
    AddRow(*frame, 2, "ZTIPCam");
    SendCommand(*frame, kIdUpgradeFirmware);
    EXPECT_EQ(frame->BusyWorkCount(), 2);
    f.book->Wait("UpdateFirmware", 1);
    DriverCall first;
    DriverCall second;
    for (const DriverCall& call : f.book->Of("UpdateFirmware"))
        (GetXmlTagValue(call.key, "MacAddr") == MacText(0) ? first : second) = call;

    // One upload fails while the other still waits: no device dispatcher is
    // left, yet Refresh stays off.
    Report(first, "");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Fail"));
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    EXPECT_EQ(frame->BusyWorkCount(), 1);
    EXPECT_FALSE(RefreshOn(*frame));
    EXPECT_TRUE(frame->IsBusy());

    // The second upload ends, and its flash poll's "-1" then fails the row.
    Report(second, "100");
    const DriverCall progress = f.book->Wait("QueryUpdateFirmwareProgress");
    Report(progress, "-1");
    EXPECT_TRUE(StatusBecomes(*frame, 2, "Fail"));
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    // Only now, with the last run ended, does the busy work reach 0 and Refresh come back.
    EXPECT_EQ(frame->BusyWorkCount(), 0);
    EXPECT_TRUE(RefreshOn(*frame));
    f.h.Destroy();
}

TEST(Firmware, UnappliedAddressOrPortSendsTheListedAddress)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    const int camera = AddRow(*frame, 0, "ZTIPCam");
    const int afreey = AddRow(*frame, 3, "Afreey");
    CustomGrid& grid = *frame->Grid();
    grid.SetCellValue(camera, ColumnIndexByKey("IPADDR"), "10.9.9.9");
    // The edited colour marks the cell as changed but not applied; the upload still goes to the
    // listed OLDIPADDR.
    grid.SetCellBackgroundColour(camera, ColumnIndexByKey("IPADDR"), EditedCellColour);
    grid.SetCellValue(afreey, ColumnIndexByKey("PORT"), "81");
    grid.SetCellBackgroundColour(afreey, ColumnIndexByKey("PORT"), EditedCellColour);
    SendCommand(*frame, kIdUpgradeFirmware);
    const DriverCall upload = f.book->Wait("UpdateFirmware");
    EXPECT_EQ(upload.address, "192.168.1.20:80");
    EXPECT_EQ(GetXmlTagValue(upload.key, "Addr"), "192.168.1.20:80");
    const auto calls = f.h.ctrlerLog->Calls();
    ASSERT_EQ(f.h.ctrlerLog->Count("AfreeyUpgradFW"), 1);
    for (const auto& [operation, args] : calls) {
        if (operation == "AfreeyUpgradFW") {
            EXPECT_EQ(args.substr(0, args.find(' ', 18)), MacText(3) + " 192.168.1.23:80");
        }
    }
    f.h.Destroy();
}

TEST(Firmware, ReplacedRunWritesNothingAndKeepsTheNewRunsDispatcher)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 0, "ZTIPCam");
    SendCommand(*frame, kIdUpgradeFirmware);
    const DriverCall oldUpload = f.book->Wait("UpdateFirmware");
    // The old run reaches the flash, which gives it a device dispatcher.
    Report(oldUpload, "100");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Flushing 0 %"));
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 1);

    // The same device again: the old run ends here, its dispatcher with it.
    SendCommand(*frame, kIdUpgradeFirmware);
    EXPECT_EQ(Status(*frame, 0), "Queueing");
    // The replaced run's device dispatcher is gone at once, and the busy work counts only the new
    // run.
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 0);
    EXPECT_EQ(frame->BusyWorkCount(), 1);
    const DriverCall newUpload = f.book->Wait("UpdateFirmware", 1);
    Report(newUpload, "100");
    EXPECT_TRUE(StatusBecomes(*frame, 0, "Flushing 0 %"));
    // The new run's flash poll is the second one the book recorded.
    f.book->Wait("QueryUpdateFirmwareProgress", 1);
    ASSERT_EQ(frame->Dispatchers().CountDevices(), 1);

    // A late failure of the old upload.
    Report(oldUpload, "");
    nktest::RunFor(100);
    // The old upload's failure lands on no run: the row, the new run's dispatcher and the busy
    // work all stay as they were.
    EXPECT_EQ(Status(*frame, 0), "Flushing 0 %");
    EXPECT_EQ(frame->Dispatchers().CountDevices(), 1);
    EXPECT_EQ(frame->BusyWorkCount(), 1);
    f.h.Destroy();
}

// ---- the reboot waits of the other commands -------------------------------------------

TEST(Firmware, RebootWaitsWithoutARunFollowTheRowAlone)
{
    ManualFixture f;
    MainFrame* frame = f.h.Make();
    const int valueIP = AddRow(*frame, 0, "ValueIP");
    AddRow(*frame, 1, "ZTDVR");
    // Locked as a reboot leaves it: the reboot's success unlocks the row, and a failure does not.
    frame->Grid()->SetRowReadOnly(valueIP, true);

    // Reports come straight through the window's event sink, with no firmware run for the row.
    frame->Events().OnValueIPRebootProgress(MacText(0), "12");
    EXPECT_EQ(Status(*frame, 0), "Rebooting 12 sec");
    frame->Events().OnValueIPRebootProgress(MacText(0), "");
    EXPECT_EQ(Status(*frame, 0), "Fail");
    EXPECT_TRUE(frame->Grid()->IsRowReadOnly(valueIP)) << "a failed reboot keeps the lock";
    frame->Events().OnValueIPRebootProgress(MacText(0), "Success");
    EXPECT_EQ(Status(*frame, 0), "Success");
    EXPECT_FALSE(frame->Grid()->IsRowReadOnly(valueIP));

    // The recorder's reboot report finds its row by the MAC inside the key.
    const std::string key = make_fw_info("192.168.1.21:8080", MacText(1), "", "", kUser, kPassword);
    frame->Events().OnZTDVRRebootProgress(key, "7");
    EXPECT_EQ(Status(*frame, 1), "Rebooting 7 sec");
    frame->Events().OnZTDVRRebootProgress(key, "0");
    EXPECT_EQ(Status(*frame, 1), "Success");
    // No row with that MAC: nothing at all.
    frame->Events().OnZTIPCamRebootProgress(make_fw_info("1.2.3.4:80", "00:00:00:00:00:99", "", "", "", ""), "");
    // None of these reports created busy work or called a driver.
    EXPECT_EQ(frame->BusyWorkCount(), 0);
    EXPECT_EQ(f.book->Count(), 0u);
    f.h.Destroy();
}

// Shows the window with a ValueIP row (device 0) and a camera row (device
// 1), both logged in; the camera's row, -1 when the window never showed.
int ShowTwoRows(MainFrame& frame)
{
    // Sized and shown before the rows go in, then laid out once; the paint checks need the window
    // on screen.
    frame.SetSize(wxSize(1000, 400));
    frame.Show();
    AddRow(frame, 0, "ValueIP");
    const int camera = AddRow(frame, 1, "ZTIPCam");
    frame.SendSizeEvent();
    // RunUntil's own time limit bounds the wait for the window to show.
    return RunUntil([&] { return frame.IsShownOnScreen(); }) ? camera : -1;
}

// The ValueIP row's reboot count `count` reported: its STATUS reads it, and
// the table's paints covered the cell where it is after the write.
::testing::AssertionResult CountPainted(MainFrame& frame, nktest::PaintWatch& paints, const char* count)
{
    CustomGrid& grid = *frame.Grid();
    // Repaints asked for before come now, not as if for the count.
    grid.GetGridWindow()->Update();
    // Cleared after the pending paints have run, so only paints that follow the write count.
    paints.Clear();
    frame.Events().OnValueIPRebootProgress(MacText(0), count);
    if (Status(frame, 0) != wxString::Format("Rebooting %s sec", count))
        return ::testing::AssertionFailure() << "STATUS reads " << Status(frame, 0).utf8_string();
    // The STATUS cell in the grid window's own scrolled coordinates, clipped to its visible area.
    wxRect cell = grid.CellToRect(frame.FindRowByMac(Mac(0)), ColumnIndexByKey(ColumnKeyStatus()));
    cell.SetPosition(grid.CalcScrolledPosition(cell.GetPosition()));
    cell.Intersect(wxRect(grid.GetGridWindow()->GetClientSize()));
    if (cell.IsEmpty())
        return ::testing::AssertionFailure() << "the STATUS cell is out of view";
    // Waits for a paint that covers the cell; paints arrive only through the event loop.
    if (!paints.WaitFor(cell))
        return ::testing::AssertionFailure() << "the count was not painted";
    return ::testing::AssertionSuccess();
}

// A count the window writes shows while the user types elsewhere in the
// table: each text is painted as it comes, and the edit stays open with
// what was typed until the user ends it.
TEST(Firmware, RebootCountShowsWhileAnEditIsOpen)
{
    ManualFixture f;
    MainFrame* frame = f.h.Make();
    const int edited = ShowTwoRows(*frame);
    ASSERT_GE(edited, 0);
    CustomGrid& grid = *frame->Grid();
    // In this grid, a right click on the camera's name cell opens the editor.
    wxGridEvent click(grid.GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, &grid, edited,
                      ColumnIndexByKey(ColumnKeyMachineName()));
    grid.ProcessWindowEvent(click);
    // The grid's text editor is found by its window name, "text".
    auto* editor = dynamic_cast<wxTextCtrl*>(grid.GetGridWindow()->FindWindow("text"));
    ASSERT_TRUE(editor && grid.IsEditorShown());
    // ChangeValue sets the text without sending an event, as if it had been typed.
    editor->ChangeValue("Stairs west");

    nktest::PaintWatch paints(grid.GetGridWindow());
    for (const char* count : {"3", "2", "1"}) {
        ASSERT_TRUE(CountPainted(*frame, paints, count)) << count;
        EXPECT_TRUE(grid.IsEditorShown());
        EXPECT_EQ(editor->GetValue(), "Stairs west");
    }
    // Enter ends the edit, and the typed name lands in the cell.
    wxKeyEvent enter(wxEVT_KEY_DOWN);
    enter.m_keyCode = WXK_RETURN;
    editor->ProcessWindowEvent(enter);
    EXPECT_FALSE(grid.IsEditorShown());
    EXPECT_EQ(CellOf(*frame, Mac(1), "MACHINENAME"), "Stairs west");
    f.h.Destroy();
}

// A count the window writes, and the table's whole repaints, leave the
// keyboard in the search box where the user types: the next keys go there,
// not to the table.
TEST(Firmware, RebootCountLeavesTheKeyboardInTheSearchBox)
{
    ManualFixture f;
    MainFrame* frame = f.h.Make();
    ASSERT_GE(ShowTwoRows(*frame), 0);
    // The search control is found by its tool id within the window.
    auto* search = dynamic_cast<wxSearchCtrl*>(wxWindow::FindWindowById(kToolSearchCtrl, frame));
    ASSERT_NE(search, nullptr);
    const auto typingInTheBox = [search] {
        wxWindow* focus = wxWindow::FindFocus();
        // The focus may sit in a child of the search control, such as its text entry, so
        // descendants count as the box.
        return focus && (focus == search || search->IsDescendant(focus));
    };
    search->SetFocus();
    ASSERT_TRUE(RunUntil(typingInTheBox));

    nktest::PaintWatch paints(frame->Grid()->GetGridWindow());
    for (const char* count : {"3", "2", "1"}) {
        ASSERT_TRUE(CountPainted(*frame, paints, count)) << count;
        EXPECT_TRUE(typingInTheBox()) << count;
    }
    // The text typed so far filters the table, then the box's cancel.
    search->ChangeValue("Lobby");
    // The search and its cancel are each sent as the control itself would send them; neither may
    // move the keyboard to the table.
    for (wxEventType type : {wxEVT_SEARCH, wxEVT_SEARCH_CANCEL}) {
        wxCommandEvent event(type, search->GetId());
        event.SetEventObject(search);
        event.SetString(type == wxEVT_SEARCH ? "Lobby" : "");
        search->ProcessWindowEvent(event);
        EXPECT_TRUE(typingInTheBox()) << (type == wxEVT_SEARCH ? "search" : "cancel");
    }
    f.h.Destroy();
}

// ---- a later command on the same row -------------------------------------------------

// The row's STATUS is the latest command's: what an earlier command still
// waits for there (its driver's answer, count and wait for the device, its
// job's reply, its upload's countdown, a login's last page) writes nothing
// once a later command went to the row, whatever it reports.
TEST(Firmware, AnEarlierCommandsWaitNeverWritesOverALaterCommandsStatus)
{
    using Step = std::function<void(ManualFixture&, MainFrame&)>;
    // Used where a case has nothing to do at that step.
    const Step nothing = [](ManualFixture&, MainFrame&) {};
    auto command = [](int id) -> Step { return [id](ManualFixture&, MainFrame& frame) { SendCommand(frame, id); }; };
    // Waits for call n (from 0) of the operation and reports result to it; n=1 answers a second
    // reboot rather than the first.
    auto report = [](const char* operation, std::size_t n, const char* result) -> Step {
        return [=](ManualFixture& f, MainFrame&) { Report(f.book->Wait(operation, n), result); };
    };
    // The login dialog is scripted to be accepted as soon as it shows.
    const Step login = [](ManualFixture& f, MainFrame& frame) {
        f.h.prompter->Script("LoginDlg", [](wxDialog&) { return wxID_OK; });
        SendCommand(frame, kIdLogin);
    };
    const std::string afreey = MacText(3);
    // The first two of the Afreey login's three pages: logged in, the row
    // open to commands as the device's capabilities allow.
    const Step afreeyPages = [afreey](ManualFixture&, MainFrame& frame) {
        frame.Events().OnAfreeySysInfo(afreey, 200, "Cam");
        frame.Events().OnAfreeyNetworkInfo(afreey, 200, false, "1.1.1.1", "", "255.255.255.0", "1.2.3.4");
        frame.Grid()->SetRowReadOnly(frame.FindRowByMac(Mac(3)), false);
    };
    struct Case {
        const char* what;
        int row;
        const wxString protocol;
        Step earlier;
        // The earlier command's first answers, then the row's STATUS.
        Step earlierWaits;
        const char* waiting;
        // The later command and its answers, then the row's STATUS.
        Step later;
        Step laterAnswers;
        const char* shown;
        // What the earlier command waited for comes.
        Step earlierEnds;
    };
    // The camera's first reboot reports "0", meaning the device is back: the verdict that must not
    // overwrite the later command's.
    const Step cameraBack = report("Reboot", 0, "0");
    const Case cases[] = {
        {"camera reboot, then factory default", 0, "ZTIPCam", command(kIdReboot), report("Reboot", 0, "Asking"),
         kStatusWaitingForDevice, command(kIdLoadDefault), report("LoadDefault", 0, ""), "Fail", cameraBack},
        {"camera reboot, then a second reboot", 0, "ZTIPCam", command(kIdReboot), report("Reboot", 0, "Asking"),
         kStatusWaitingForDevice, command(kIdReboot), report("Reboot", 1, ""), "Fail", cameraBack},
        {"camera reboot, then a login", 0, "ZTIPCam", command(kIdReboot), report("Reboot", 0, "Asking"),
         kStatusWaitingForDevice, login, nothing, "", cameraBack},
        {"camera reboot, then Apply by broadcast", 0, "ZTIPCam", command(kIdReboot), report("Reboot", 0, "Asking"),
         kStatusWaitingForDevice, command(kIdApply),
         [](ManualFixture&, MainFrame& frame) { frame.Events().OnSetConfigResult(MacText(0), 0); }, "Fail", cameraBack},
        // The camera, still down, never answers the broadcast: the row shows
        // no verdict, not the reboot's.
        {"camera reboot, then Apply by broadcast unanswered", 0, "ZTIPCam", command(kIdReboot),
         report("Reboot", 0, "Asking"), kStatusWaitingForDevice, command(kIdApply), nothing, "", cameraBack},
        {"ValueIP reboot count, then Apply", 0, "ValueIP", command(kIdReboot), report("Reboot", 0, "45"),
         "Rebooting 45 sec", command(kIdApply), nothing, "Processing", cameraBack},
        {"ValueIP reboot count, then factory default", 0, "ValueIP", command(kIdReboot), report("Reboot", 0, "45"),
         "Rebooting 45 sec", command(kIdLoadDefault), report("LoadDefault", 0, ""), "Fail", cameraBack},
        {"address change, then a reboot that fails", 0, "SDM705", command(kIdApply), nothing, "Processing",
         command(kIdReboot), report("Reboot", 0, ""), "Fail",
         // The driver answers with the device's MAC.
         [](ManualFixture& f, MainFrame&) {
             // The address change's driver call is answered as the device's reply, keyed by MAC.
             const DriverCall setIP = f.book->Wait("SetIP");
             std::thread([setIP] { setIP.callback(MacText(0), "Success"); }).join();
         }},
        {"reboot job, then factory default job", 3, "Afreey", command(kIdReboot), nothing, "Processing",
         command(kIdLoadDefault), nothing, "Processing",
         [afreey](ManualFixture&, MainFrame& frame) { frame.Events().OnRebootFinish(afreey, 200, "OK"); }},
        {"upload countdown, then reboot job", 3, "Afreey", command(kIdUpgradeFirmware),
         [afreey](ManualFixture&, MainFrame& frame) {
             frame.Events().OnUpdateFWFinish(afreey, 200, "");
             // One tick takes the 300-second countdown to the "Uploading 299 sec" the case waits
             // for; the two later ticks are the countdown going on after the reboot job took the
             // row.
             frame.Firmware().Tick();
         },
         "Uploading 299 sec", command(kIdReboot), nothing, "Processing",
         [](ManualFixture&, MainFrame& frame) {
             frame.Firmware().Tick();
             frame.Firmware().Tick();
         }},
        // The login's last page carries no command of its own.
        {"Afreey login, then a reboot job that fails", 3, "Afreey", login, afreeyPages, "Login", command(kIdReboot),
         [afreey](ManualFixture&, MainFrame& frame) { frame.Events().OnRebootFinish(afreey, 500, ""); }, "Fail",
         [afreey](ManualFixture&, MainFrame& frame) { frame.Events().OnAfreeyFirmwareInfo(afreey, 200, "model"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualFixture f;
        AnsweringPicker picker;
        MainFrame* frame = f.h.Make();
        // Makes the main dispatcher before the row and the first command.
        frame->Dispatchers().GetMain();
        AddRow(*frame, c.row, c.protocol);
        c.earlier(f, *frame);
        c.earlierWaits(f, *frame);
        // If the earlier command's state never shows, the case stops here, before the later
        // command is sent.
        ASSERT_TRUE(StatusBecomes(*frame, c.row, c.waiting)) << Status(*frame, c.row);
        c.later(f, *frame);
        c.laterAnswers(f, *frame);
        ASSERT_TRUE(StatusBecomes(*frame, c.row, c.shown)) << Status(*frame, c.row);
        c.earlierEnds(f, *frame);
        // Every step the late answer posted has run before STATUS is read.
        ASSERT_TRUE(PostedStepsRan());
        // The row must still show the same text as before the late answer came.
        EXPECT_EQ(Status(*frame, c.row).ToStdString(), c.shown);
        f.h.Destroy();
    }
}

// An upload's reply that comes once a later command holds the row starts no
// countdown: nothing would ever be shown of it, and its end would ask the
// device for nothing.
TEST(Firmware, AnUploadAnsweredAfterALaterCommandStartsNoCountdown)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 3, "Afreey");
    SendCommand(*frame, kIdUpgradeFirmware);
    ASSERT_TRUE(StatusBecomes(*frame, 3, "Uploading")) << Status(*frame, 3);
    SendCommand(*frame, kIdReboot);
    ASSERT_TRUE(StatusBecomes(*frame, 3, "Processing")) << Status(*frame, 3);
    // The upload's accepted reply (200) arrives after the reboot has taken the row.
    frame->Events().OnUpdateFWFinish(MacText(3), 200, "");
    ASSERT_TRUE(PostedStepsRan());
    // No countdown entry exists for the MAC at all.
    EXPECT_TRUE(frame->Firmware().Countdowns().empty());
    EXPECT_EQ(Status(*frame, 3), "Processing");
    f.h.Destroy();
}

// ---- the countdown -------------------------------------------------------------------

// The count's end asks the device at the address its upload went to (a
// loopback port that takes connections) before the row reads "Success".
TEST(Firmware, AcceptedUploadJobCountsDownOnTheWindowsClockToSuccess)
{
    ManualFixture f;
    AnsweringPicker picker;
    // A reserved loopback port, opened to take connections; the row's address points at it, so the
    // countdown's end can reach it.
    nktest::ReservedPort device;
    ASSERT_TRUE(device.ok());
    device.Open();
    // A 2 ms tick makes the 300 steps of the countdown pass in about 0.6 s, well inside the 20 s
    // wait.
    f.h.customise = [](MainFrameServices& s) { s.clock.tickMs = 2; };
    MainFrame* frame = f.h.Make();
    AddRow(*frame, 3, "Afreey",
           {{"IPADDR", "127.0.0.1"},
            {"PORT", wxString::Format("%d", device.port())},
            {"OLDIPADDR", wxString::Format("127.0.0.1:%d", device.port())}});
    SendCommand(*frame, kIdUpgradeFirmware);
    ASSERT_EQ(f.h.ctrlerLog->Count("AfreeyUpgradFW"), 1);
    frame->Events().OnUpdateFWFinish(MacText(3), 200, "");
    // The accepted reply starts the countdown at 300.
    ASSERT_EQ(frame->Firmware().Countdowns().at(MacText(3)), 300);
    EXPECT_TRUE(RunUntil([&] { return Status(*frame, 3).StartsWith("Uploading "); }, 5000));
    EXPECT_TRUE(RunUntil([&] { return Status(*frame, 3) == "Success"; }, 20000));
    // A short extra wait shows that "Success" stays and that the countdown rests at 0.
    nktest::RunFor(50);
    EXPECT_EQ(Status(*frame, 3), "Success");
    EXPECT_EQ(frame->Firmware().Countdowns().at(MacText(3)), 0);
    f.h.Destroy();
}

// ---- the window's side of a row event -------------------------------------------------

TEST(Firmware, RowEventLandsOnTheRowOfItsMacOnly)
{
    ManualFixture f;
    MainFrame* frame = f.h.Make();
    const int row = AddRow(*frame, 0, "ZTIPCam");
    AddRow(*frame, 1, "ZTIPCam");
    CustomGrid& grid = *frame->Grid();
    grid.SetRowReadOnly(row, true);

    RowUpdate update;
    update.mac = MacText(0);
    update.status = "Rebooting 5 sec";
    // "\xff" is not valid UTF-8; the cell receives the replacement character U+FFFD in its place.
    update.cells["MACHINENAME"] = "cam\xff";
    // Only the port and name bits are set, so the PORT cell becomes editable while the IPADDR cell
    // stays read-only.
    update.capability = RowUpdate::Capability{1u << CAP_SET_PORT | 1u << CAP_SET_NAME, "IPCAM"};
    update.locked = false;
    frame->ApplyRowUpdate(update);
    EXPECT_EQ(Status(*frame, 0), "Rebooting 5 sec");
    EXPECT_EQ(CellOf(*frame, Mac(0), "MACHINENAME"), wxString::FromUTF8("cam\xef\xbf\xbd"));
    EXPECT_EQ(frame->Capabilities().Kind(MacText(0)), "IPCAM");
    EXPECT_FALSE(grid.IsRowReadOnly(row));
    EXPECT_FALSE(grid.IsReadOnly(row, ColumnIndexByKey("PORT")));
    EXPECT_TRUE(grid.IsReadOnly(row, ColumnIndexByKey("IPADDR"))) << "cells follow the capability bits";
    EXPECT_EQ(Status(*frame, 1), "Login");

    // A row that is gone takes nothing.
    update.mac = "00:00:00:00:00:99";
    frame->ApplyRowUpdate(update);
    EXPECT_EQ(Status(*frame, 1), "Login");
    // No capability is recorded for a MAC that has no row.
    EXPECT_EQ(frame->Capabilities().Kind("00:00:00:00:00:99"), "");
    f.h.Destroy();
}

// ---- a picture ---------------------------------------------------------------------

TEST(Firmware, PictureOfRowsInTheirStages)
{
    ManualFixture f;
    AnsweringPicker picker;
    MainFrame* frame = f.h.Make();
    // The window's size is laid out once, before the run: every later width
    // comes from the texts the run writes.
    frame->SetSize(wxSize(1000, 400));
    frame->Show();
    for (int n = 0; n < 4; ++n)
        AddRow(*frame, n, "ZTIPCam");
    frame->SendSizeEvent();
    nktest::RunFor(100);
    SendCommand(*frame, kIdUpgradeFirmware);
    // All four uploads are recorded before any of them is answered.
    f.book->Wait("UpdateFirmware", 3);
    std::map<std::string, DriverCall> uploads;
    for (const DriverCall& call : f.book->Of("UpdateFirmware"))
        uploads[GetXmlTagValue(call.key, "MacAddr")] = call;
    // Row 0 stays at uploading, while rows 1 and 2 go on to the flash; row 3 is never answered and
    // keeps "Queueing".
    Report(uploads[MacText(0)], "0");
    Report(uploads[MacText(1)], "100");
    Report(uploads[MacText(2)], "100");
    ASSERT_TRUE(StatusBecomes(*frame, 2, "Flushing 0 %"));
    f.book->Wait("QueryUpdateFirmwareProgress", 1);
    // Row 1's flash stops at 37 %, while the other row's flash ends, and that row's reboot poll
    // reports 119 seconds.
    for (const DriverCall& call : f.book->Of("QueryUpdateFirmwareProgress")) {
        if (GetXmlTagValue(call.key, "MacAddr") == MacText(1))
            Report(call, "37");
        else
            Report(call, "100");
    }
    f.book->Wait("QueryRebootProgress");
    Report(f.book->Of("QueryRebootProgress").front(), "119");
    ASSERT_TRUE(StatusBecomes(*frame, 0, "Uploading"));
    ASSERT_TRUE(StatusBecomes(*frame, 1, "Flushing 37 %"));
    ASSERT_TRUE(StatusBecomes(*frame, 2, "Rebooting 119 sec"));
    EXPECT_EQ(Status(*frame, 3), "Queueing");
    // Every STATUS text shows whole, though nothing laid the window out
    // again: the column widens to its texts on a timer of its own.
    CustomGrid& grid = *frame->Grid();
    const int status = ColumnIndexByKey(ColumnKeyStatus());
    // Text is measured in the grid's default cell font, the font the cells are drawn in.
    wxClientDC dc(grid.GetGridWindow());
    dc.SetFont(grid.GetDefaultCellFont());
    // True once the STATUS column is wider than each of the four texts.
    const auto fits = [&] {
        for (int n = 0; n < 4; ++n)
            if (grid.GetColSize(status) <= dc.GetTextExtent(Status(*frame, n)).GetWidth())
                return false;
        return true;
    };
    EXPECT_TRUE(RunUntil(fits)) << "the column was not widened to its texts";
    for (int n = 0; n < 4; ++n)
        EXPECT_GT(grid.GetColSize(status), dc.GetTextExtent(Status(*frame, n)).GetWidth()) << Status(*frame, n);
    // Saved only after the column fits, so the picture shows every text whole.
    nktest::SaveFramePicture(frame, "firmware", "firmware_run");
    f.h.Destroy();
}

}  // namespace

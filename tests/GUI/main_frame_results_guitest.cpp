// The main window under Xvfb receiving results: driver callbacks called
// from real threads, the broadcast login and set-configuration results, and
// the HTTP job manager's results, each seen in the row's cells, its lock,
// its capability bits and the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "GUI/GridRowView.h"
#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/ResultWriter.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "tests/GUI/support/frame_harness.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;

// Sets bit n of the mask for each index n listed, so {0, 2} gives 1 | 4 = 5; a repeated index
// changes nothing because the bits are ORed.
unsigned Bits(std::initializer_list<int> bits)
{
    unsigned mask = 0;
    for (int bit : bits)
        mask |= 1u << bit;
    return mask;
}

// Finds the row by its MAC and the column by its key, then asks the grid whether that one cell is
// read-only, so the tests can check single cells rather than whole rows.
bool CellReadOnly(MainFrame& frame, const wxString& mac, const wxString& key)
{
    return frame.Grid()->IsReadOnly(frame.FindRowByMac(mac), ColumnIndexByKey(key));
}

// Creates a fresh, uniquely named directory under /tmp for each test that writes files, and
// deletes it with everything in it when the object goes out of scope.
class TempFolder {
public:
    TempFolder()
    {
        // The pattern has to be a writable array because mkdtemp replaces the trailing six X
        // characters in place with the unique part of the name.
        char pattern[] = "/tmp/nk_results_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    // Only the file names are returned, sorted, so comparing them with an expected vector does not
    // depend on the order the directory is iterated in.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Read(const std::string& name) const
    {
        // The file is opened in binary mode and read whole, so embedded NUL bytes and any other
        // bytes come back unchanged.
        std::ifstream in(path + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string path;
};

// Calls the bound callback on a thread of its own, as a driver does, and
// runs the window's events until the row's STATUS changed.
void CallFromThread(MainFrame& frame, const HttpCtrlCallback& callback, const std::string& key,
                    const std::string& result)
{
    const wxString mac = wxString::FromUTF8(key);
    // Setting a marker first means the wait below ends only when this callback's result has
    // replaced it; a STATUS left by an earlier case cannot satisfy the wait.
    frame.Grid()->SetCellValue(frame.FindRowByMac(mac), ColumnIndexByKey(ColumnKeyStatus()), "Processing");
    // The thread captures the callback, key and result by value and calls the callback off the
    // window thread, as a driver would.
    std::thread driver([callback, key, result] { callback(key, result); });
    // Join only guarantees that the callback has returned; the cell is expected to change through
    // the window's event loop, which RunUntil runs.
    driver.join();
    EXPECT_TRUE(nktest::RunUntil([&] { return CellOf(frame, mac, "STATUS") != "Processing"; }));
}

// A device record holding protocol, address type, IPv4 settings, a name given as UTF-8 bytes and a
// firmware version; the cases check which of these fields each callback copies into the row.
const char kRecord[] =
    "<DeviceInfo><Protocol>X</Protocol><IpType>DHCP</IpType><Ipv4><Addr>10.0.0.9</Addr>"
    "<Mask>255.255.0.0</Mask><Gateway>10.0.0.1</Gateway><DNS1>10.0.0.2</DNS1>"
    "<DNS2>10.0.0.3</DNS2></Ipv4><DeviceName>Kamera-\xC3\xBC</DeviceName>"
    "<FwVer>V9.1</FwVer></DeviceInfo>";

// One driver callback under test: the DeviceEvents member to bind, the capability bits set before
// the call, the text handed to it, and the row state expected afterwards. Only the cells listed in
// cells are compared.
struct CallbackCase {
    const char* what;
    DeviceEvents::DriverResultHandler handler;
    unsigned bits;
    std::string result;
    // Expected.
    const char* status;
    // Expected read-only state of the whole row after the result.
    bool locked;
    // Expected state of CAP_AUTHORISED; CAP_LOGIN is expected to be the opposite.
    bool authorised;
    nktest::DeviceCells cells;
};

TEST(MainFrameResults, EveryDriverCallbackFromAThreadReachesItsRow)
{
    using F = DeviceEvents;
    // The iCatch set has CAP_SET_DNS1 where the basic set has CAP_REBOOT, so the iCatch cases open
    // a different set of cells.
    const unsigned kBasic = Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_LOGIN, CAP_REBOOT});
    const unsigned kICatch = Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_SET_DNS1, CAP_LOGIN});
    // An empty or "Failed" result gives "Fail" and a locked row, and the row's sample values stay.
    // Text that is not a record still counts as an SDM705 login, but FWVERSION is then blanked. In
    // the iCatch login case, DNS2 and IPADDR are expected not to come from the record.
    const std::vector<CallbackCase> cases = {
        {"SDM705 address",
         &F::OnSDM705SetIPFinish,
         kBasic,
         "Success",
         "Success",
         true,
         false,
         {{"MODELNAME", "Lobby"}}},
        {"SDM705 address failed",
         &F::OnSDM705SetIPFinish,
         kBasic,
         "",
         "Fail",
         true,
         false,
         {{"MODELNAME", "ZN-IPC2230"}}},
        {"TKR61VV address", &F::OnTKR61VVSetIPFinish, kBasic, "Success", "Success", true, false, {}},
        {"ValueIP address", &F::OnValueIPSetIPFinish, kBasic, "OK", "Success", false, false, {}},
        {"ValueIP address failed", &F::OnValueIPSetIPFinish, kBasic, "", "Fail", true, false, {}},
        {"iCatch address", &F::OnICatchDvrSetIPFinish, kICatch, "<DeviceInfo/>", "Success", true, false, {}},
        {"SDM705 login", &F::OnSDM705LoginFinish, kBasic, kRecord, "Login", false, true, {{"FWVERSION", "V9.1"}}},
        {"SDM705 login failed",
         &F::OnSDM705LoginFinish,
         kBasic,
         "Failed",
         "Fail",
         true,
         false,
         {{"FWVERSION", "V2.0.3_170126"}}},
        {"SDM705 login no record",
         &F::OnSDM705LoginFinish,
         kBasic,
         "garbage",
         "Login",
         false,
         true,
         {{"FWVERSION", ""}}},
        {"TKR61VV login", &F::OnTKR61VVLoginFinish, kBasic, "Cam-7", "Login", false, true, {{"MACHINENAME", "Cam-7"}}},
        {"TKR61VV login failed",
         &F::OnTKR61VVLoginFinish,
         kBasic,
         "Failed",
         "Fail",
         true,
         false,
         {{"MACHINENAME", "Lobby"}}},
        {"ValueIP login",
         &F::OnValueIPLoginFinish,
         kBasic,
         kRecord,
         "Login",
         false,
         true,
         {{"MACHINENAME", wxString::FromUTF8("Kamera-\xC3\xBC")}, {"FWVERSION", "V9.1"}, {"IPTYPE", "DHCP"}}},
        {"ValueIP login failed", &F::OnValueIPLoginFinish, kBasic, "", "Fail", true, false, {}},
        {"iCatch login",
         &F::OnICatchDvrLoginFinish,
         kICatch,
         kRecord,
         "Login",
         true,
         true,
         {{"MASK", "255.255.0.0"},
          {"GATEWAY", "10.0.0.1"},
          {"DNS1", "10.0.0.2"},
          {"IPTYPE", "DHCP"},
          {"DNS2", "0.0.0.0"},
          {"IPADDR", "192.168.1.20"}}},
        {"iCatch login failed", &F::OnICatchDvrLoginFinish, kICatch, "Failed", "Fail", true, false, {}},
        {"SDM705 reboot", &F::OnSDM705RebootFinish, kBasic, "Success", "Success", false, false, {}},
        {"SDM705 reboot failed", &F::OnSDM705RebootFinish, kBasic, "", "Fail", true, false, {}},
        {"TKR61VV reboot failed", &F::OnTKR61VVRebootFinish, kBasic, "Failed", "Fail", true, false, {}},
    };
    FrameHarness h;
    // Each case builds a new frame and row, so no STATUS, lock or bits carry over from the
    // previous case.
    for (const CallbackCase& c : cases) {
        MainFrame* frame = h.Make();
        nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
        // This is the MAC the tests take SampleDevice(0) to carry; every lookup below finds the
        // row by it.
        const std::string mac = "00:1A:2B:00:00:01";
        // The kind string is arbitrary here; the capability bits alone decide what the callback
        // opens.
        frame->Capabilities().Set(mac, c.bits, "kind");
        CallFromThread(*frame, frame->Events().BindResult(c.handler), mac, c.result);
        EXPECT_EQ(CellOf(*frame, mac, "STATUS"), c.status) << c.what;
        // The row's lock shows in its name cell (the iCatch login opens it
        // when the name may be set).
        const bool nameLocked = frame->Grid()->IsRowReadOnly(frame->FindRowByMac(mac));
        // The iCatch login case lists locked as true, yet its row is expected to be writable, so
        // the table's value is overridden for that one case.
        if (std::string(c.what) == "iCatch login")
            EXPECT_FALSE(nameLocked) << c.what;
        else
            EXPECT_EQ(nameLocked, c.locked) << c.what;
        // A successful login sets CAP_AUTHORISED and clears CAP_LOGIN; every other case leaves
        // CAP_LOGIN set.
        EXPECT_EQ(frame->Capabilities().Test(mac, CAP_AUTHORISED), c.authorised) << c.what;
        EXPECT_EQ(frame->Capabilities().Test(mac, CAP_LOGIN), !c.authorised) << c.what;
        for (const auto& [key, text] : c.cells)
            EXPECT_EQ(CellOf(*frame, mac, key), text) << c.what << " " << key;
    }
}

// After an iCatch login, the cells that open are exactly those its bits cover: the name, the
// address with its type, the port and DNS1. The mask, gateway, DNS2 and MAC stay read-only.
TEST(MainFrameResults, AnICatchLoginOpensOnlyTheCellsItsCapabilitiesAllow)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    const std::string mac = "00:1A:2B:00:00:01";
    frame->Capabilities().Set(mac, Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_SET_DNS1, CAP_LOGIN}),
                              "ICatchDvr");
    CallFromThread(*frame, frame->Events().BindResult(&DeviceEvents::OnICatchDvrLoginFinish), mac, kRecord);
    for (const char* key : {"MACHINENAME", "IPADDR", "IPTYPE", "PORT", "DNS1"})
        EXPECT_FALSE(CellReadOnly(*frame, mac, key)) << key;
    for (const char* key : {"MASK", "GATEWAY", "DNS2", "MACADDR"})
        EXPECT_TRUE(CellReadOnly(*frame, mac, key)) << key;
}

TEST(MainFrameResults, ResultsOfAnEarlierSearchOrForAMissingRowChangeNothing)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    const std::string mac = "00:1A:2B:00:00:01";
    frame->Capabilities().Set(mac, Bits({CAP_LOGIN}), "TKR61VV");
    // The callback is bound before the search below, so it belongs to the earlier search.
    const HttpCtrlCallback stale = frame->Events().BindResult(&DeviceEvents::OnTKR61VVLoginFinish);
    wxCommandEvent refresh(wxEVT_MENU, kIdFindDevice);
    // Sends the Find Device menu command straight to the frame's handler, which starts a new
    // search.
    frame->GetEventHandler()->ProcessEvent(refresh);
    // The new search lists the device again.
    if (frame->Grid()->GetNumberRows() == 0)
        nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    // The capability bits are set again as the new search would set them, so CAP_LOGIN is present
    // and a result that got through would flip it.
    frame->Capabilities().Set(mac, Bits({CAP_LOGIN}), "TKR61VV");
    // The stale callback carries a new name; if it were applied, MACHINENAME would read "Cam-7".
    std::thread([stale, mac] { stale(mac, "Cam-7"); }).join();
    // A result for a MAC without a row, bound after the search, runs after
    // the stale one: once it ran, the stale one was seen too.
    std::atomic<bool> ran{false};
    frame->StepPoster().Post([&ran](MainFrame&) { ran = true; });
    const HttpCtrlCallback missing = frame->Events().BindResult(&DeviceEvents::OnTKR61VVLoginFinish);
    std::thread([missing] { missing("00:1A:2B:00:00:99", "Cam-8"); }).join();
    ASSERT_TRUE(nktest::RunUntil([&] { return ran.load(); }));
    // Runs the window's events a little longer, so a late update from either result would still
    // show up before the checks.
    nktest::RunFor(50);
    // "Lobby" is the sample row's name, so the stale result left the row untouched; the
    // missing-MAC result added no row.
    EXPECT_EQ(CellOf(*frame, mac, "MACHINENAME"), "Lobby");
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "");
    EXPECT_FALSE(frame->Capabilities().Test(mac, CAP_AUTHORISED));
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 1);
}

// Sets TZ for the length of a test and then restores the previous value, or removes TZ if it was
// unset; had_ tells an unset TZ apart from an empty one.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("TZ", zone, 1);
        // tzset makes the C library read TZ again, so local-time conversions use the new zone
        // straight away.
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

TEST(MainFrameResults, ValueIPExportsWriteTheReplyUnderTheUtcTimeAndNeverOverwrite)
{
    // A zone away from UTC makes a file name built from local time differ from the expected UTC
    // names below.
    TimeZoneGuard zone("Asia/Taipei");
    TempFolder folder;
    FrameHarness h;
    nk::MainFrameServices services = h.Services();
    // 2020-12-31 23:59:59 UTC, for every export of the test.
    services.clock.nowUtc = [] { return std::time_t(1609459199); };
    // The frame is built directly with the changed services so that every export uses the fixed
    // clock.
    h.frame = new MainFrame("results", services);
    MainFrame* frame = h.frame;
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    const std::string mac = "00:1A:2B:00:00:01";
    // No folder chosen: nothing is written anywhere.
    CallFromThread(*frame, frame->Events().BindResult(&DeviceEvents::OnValueIPSaveConfigFinish), mac, "cfg");
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Fail");

    // Each answer ends an export of its own into the folder.
    frame->StartExport(folder.path, {{mac}});
    // An empty reply counts as a failed export and writes no file.
    CallFromThread(*frame, frame->Events().BindResult(&DeviceEvents::OnValueIPSaveConfigFinish), mac, "");
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Fail");
    EXPECT_TRUE(folder.Files().empty());
    // The first content is built with its length, 11, so that it keeps its embedded NUL; reading
    // it back checks the bytes are written unchanged.
    for (const std::string& content : {std::string("first\0bytes", 11), std::string("second")}) {
        frame->StartExport(folder.path, {{mac}});
        CallFromThread(*frame, frame->Events().BindResult(&DeviceEvents::OnValueIPSaveConfigFinish), mac, content);
        EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Success");
    }
    // Both exports get the same second; the second file gets a "_1" suffix instead of replacing
    // the first.
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"20201231_235959.tgz", "20201231_235959_1.tgz"}));
    EXPECT_EQ(folder.Read("20201231_235959.tgz"), std::string("first\0bytes", 11));
    EXPECT_EQ(folder.Read("20201231_235959_1.tgz"), "second");
}

TEST(MainFrameResults, BroadcastLoginOnALowerCaseMacOpensTheCellsOfItsBitsOrLocksTheRow)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::DeviceCells cells = nktest::SampleDevice(1);
    cells["USERNAME"] = "admin";
    cells["PASSWORD"] = "pw";
    nktest::AddDeviceRow(*frame, cells);
    const std::string mac = "00:1A:2B:00:00:02";
    // The capability set used for the ZTDVR kind; the cells that open after the login follow these
    // bits.
    const unsigned kZtdvr = Bits({CAP_SAVE_CONFIG, CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_LOGIN});
    frame->Capabilities().Set(mac, kZtdvr, "ZTDVR");

    // Upper-case MAC in the row, lower-case in the result: the broadcast login still finds the
    // row, and 1 is treated as success.
    frame->Events().OnLoginResult("00:1a:2b:00:00:02", 1);
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Login");
    for (const char* key : {"IPADDR", "IPTYPE", "MACHINENAME", "PORT"})
        EXPECT_FALSE(CellReadOnly(*frame, mac, key)) << key;
    for (const char* key : {"MASK", "GATEWAY", "DNS1", "DNS2"})
        EXPECT_TRUE(CellReadOnly(*frame, mac, key)) << key;
    EXPECT_TRUE(frame->Capabilities().Test(mac, CAP_AUTHORISED));
    EXPECT_FALSE(frame->Capabilities().Test(mac, CAP_LOGIN));

    // The successful login cleared CAP_LOGIN, so the bits are set again before the failure case.
    frame->Capabilities().Set(mac, kZtdvr, "ZTDVR");
    // A result of 0 fails the login: the account cells are blanked and the row's cells are locked
    // again.
    frame->Events().OnLoginResult("00:1a:2b:00:00:02", 0);
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Fail");
    EXPECT_EQ(CellOf(*frame, mac, "USERNAME"), "");
    EXPECT_EQ(CellOf(*frame, mac, "PASSWORD"), "");
    for (const char* key : {"IPADDR", "MACHINENAME", "PORT", "MASK"})
        EXPECT_TRUE(CellReadOnly(*frame, mac, key)) << key;
    EXPECT_FALSE(frame->Capabilities().Test(mac, CAP_AUTHORISED));
}

TEST(MainFrameResults, ASetConfigurationResultFindsItsRowInAnyCase)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    const wxString mac = "00:1A:2B:00:00:01";
    // A code of 1 gives "Success" and 3 gives "Fail", and the MAC matches in either letter case.
    frame->Events().OnSetConfigResult("00:1a:2b:00:00:01", 1);
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Success");
    frame->Events().OnSetConfigResult("00:1A:2B:00:00:01", 3);
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Fail");
    // No row has this MAC, so STATUS stays at the "Fail" left by the previous call.
    frame->Events().OnSetConfigResult("00:1A:2B:00:00:77", 1);
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Fail");
}

TEST(MainFrameResults, JobManagerResultsReachTheirRowAndFolder)
{
    TempFolder folder;
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::DeviceCells cells = nktest::SampleDevice(0);
    cells["PROTOCOL"] = "Afreey";
    cells["IPADDR"] = "10.0.0.5";
    nktest::AddDeviceRow(*frame, cells);
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(1));
    const std::string afreey = "00:1A:2B:00:00:01";
    const std::string own = "00:1A:2B:00:00:02";
    const unsigned bits = Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_SET_MASK, CAP_LOGIN});
    frame->Capabilities().Set(afreey, bits, "Afreey");

    // No folder chosen: the export fails and writes nowhere.
    frame->Events().OnSaveConfigFinish(afreey, 200, "bytes", "cfg_a");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "Fail");
    // Two exports into the folder, one answer each.
    frame->StartExport(folder.path, {{afreey}});
    frame->StartExport(folder.path, {{afreey}});
    frame->Events().OnSaveConfigFinish(afreey, 200, "", "cfg_a");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "Fail");
    // The name's "../" does not lead outside the folder: the file is named from the plain name,
    // the row's IP in parentheses and ".gz" for this Afreey row.
    frame->Events().OnSaveConfigFinish(afreey, 200, "bytes", "../cfg_a");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "Success");
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"cfg_a(10.0.0.5).gz"}));
    EXPECT_EQ(folder.Read("cfg_a(10.0.0.5).gz"), "bytes");

    // The device name alone is no login; the network result is.
    frame->Events().OnAfreeySysInfo(afreey, 200, "Gate");
    EXPECT_EQ(CellOf(*frame, afreey, "MACHINENAME"), "Gate");
    EXPECT_FALSE(frame->Capabilities().Test(afreey, CAP_AUTHORISED));
    // The false flag gives "Static IP". This network result is what sets "Login" and
    // CAP_AUTHORISED, and the cells then open by the bits, which include CAP_SET_MASK.
    frame->Events().OnAfreeyNetworkInfo(afreey, 200, false, "1.1.1.1", "8.8.8.8", "255.0.0.0", "10.0.0.1");
    EXPECT_EQ(CellOf(*frame, afreey, "IPTYPE"), "Static IP");
    EXPECT_EQ(CellOf(*frame, afreey, "DNS2"), "8.8.8.8");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "Login");
    EXPECT_TRUE(frame->Capabilities().Test(afreey, CAP_AUTHORISED));
    for (const char* key : {"MACHINENAME", "IPADDR", "PORT", "MASK"})
        EXPECT_FALSE(CellReadOnly(*frame, afreey, key)) << key;
    for (const char* key : {"GATEWAY", "DNS1", "DNS2"})
        EXPECT_TRUE(CellReadOnly(*frame, afreey, key)) << key;
    // A negative HTTP status counts as a failure.
    frame->Events().OnAfreeyFirmwareInfo(afreey, -1, "M");
    EXPECT_EQ(CellOf(*frame, afreey, "STATUS"), "Fail");

    // An accepted Afreey upload hands over to the countdown.
    frame->Events().OnUpdateFWFinish(afreey, 200, "");
    // An accepted Afreey upload starts a countdown of 300 for the device and sets no progress job.
    EXPECT_EQ(frame->Firmware().Countdowns().at(afreey), 300);

    // The maker's device: the progress job starts with the row's address.
    frame->Events().OnUpdateFWFinish(own, 200, "<ResponseStatus><statusCode>1</statusCode></ResponseStatus>");
    EXPECT_EQ(CellOf(*frame, own, "STATUS"), "Uploading");
    ASSERT_EQ(h.ctrlerLog->Count("StartTraceFWProgress"), 1);
    // A progress value below 100 is shown as a percentage; 100 finishes with "Success" and stops
    // the trace once.
    frame->Events().OnUpdateFWProgress(own, 200, 55);
    EXPECT_EQ(CellOf(*frame, own, "STATUS"), "Flushing 55 %");
    frame->Events().OnUpdateFWProgress(own, 200, 100);
    EXPECT_EQ(CellOf(*frame, own, "STATUS"), "Success");
    EXPECT_EQ(h.ctrlerLog->Count("StopTraceFWProgress"), 1);

    // The body carries model and serial only; FWVERSION is expected to hold the fixed value shown.
    frame->Events().OnDVRInfo(own, 200, "<DeviceInfo><Model>NVR-9</Model><serialnum>S1</serialnum></DeviceInfo>");
    EXPECT_EQ(CellOf(*frame, own, "MODELNAME"), "NVR-9");
    EXPECT_EQ(CellOf(*frame, own, "SERIALNUM"), "S1");
    EXPECT_EQ(CellOf(*frame, own, "FWVERSION"), "V2.1.3_170126");

    // A job whose device is no longer listed.
    frame->Events().OnRebootFinish("00:1A:2B:00:00:99", 200, "<statusCode>1</statusCode>");
    EXPECT_EQ(frame->Grid()->GetNumberRows(), 2);
}

TEST(MainFrameResults, AnExportNamedByTheDeviceInAWideScriptIsWritten)
{
    TempFolder folder;
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::DeviceCells cells = nktest::SampleDevice(0);
    cells["IPADDR"] = "10.0.0.5";
    nktest::AddDeviceRow(*frame, cells);
    const std::string mac = "00:1A:2B:00:00:01";
    frame->StartExport(folder.path, {{mac}});
    // 100 characters of three bytes each: 300 bytes, more than a file name
    // may hold.
    std::string name;
    // The 300 bytes are built by repeating one three-byte UTF-8 sequence 100 times.
    for (int i = 0; i < 100; ++i)
        name += "\xE5\x90\x8D";
    frame->Events().OnSaveConfigFinish(mac, 200, "bytes", name);
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Success");
    const std::string written = name.substr(0, 80 * 3) + "(10.0.0.5).cfg";
    EXPECT_EQ(folder.Files(), std::vector<std::string>{written});
    EXPECT_EQ(folder.Read(written), "bytes");
}

// A command that no longer holds its row: whatever its answer would change
// there (STATUS, cells, lock, account, authorisation, capabilities), the
// row keeps what the later command left. Answers that carry their command
// (a driver's) and answers awaited for it (a job's reply, a broadcast's
// result) alike.
TEST(MainFrameResults, AnEarlierCommandsAnswerChangesNothingInTheRow)
{
    // One late answer to check: which writer path it takes, what operation it answers, the reply
    // it brings, and whether its owner is recorded in advance instead of carried in the reply.
    struct Case {
        const char* what;
        ResultKind kind;
        ResultOperation operation;
        DeviceReply reply;
        // The answer carries no command of its own: it is awaited.
        bool awaited;
    };
    // Each reply carries something that would visibly change the row: a name, an "OK" body, a
    // refused or accepted login code, device information or network values.
    DeviceReply name;
    name.body = "Cam-7";
    DeviceReply done;
    done.body = "OK";
    DeviceReply refused;
    refused.status = 0;
    DeviceReply accepted;
    accepted.status = 1;
    DeviceReply info;
    info.status = 200;
    info.body = "<DeviceInfo><Model>NVR-9</Model><serialnum>S1</serialnum></DeviceInfo>";
    DeviceReply network;
    network.status = 200;
    network.values = {{"isDhcp", "1"}, {"netmask", "255.0.0.0"}, {"dns1", "1.1.1.1"}};
    const Case cases[] = {
        {"TKR61VV login", ResultKind::TKR61VV, ResultOperation::Login, name, false},
        {"SDM705 address", ResultKind::SDM705, ResultOperation::SetIP, done, false},
        {"ValueIP address", ResultKind::ValueIP, ResultOperation::SetIP, done, false},
        {"SDM705 reboot", ResultKind::SDM705, ResultOperation::Reboot, done, false},
        {"broadcast login refused", ResultKind::Broadcast, ResultOperation::Login, refused, true},
        {"broadcast login accepted", ResultKind::Broadcast, ResultOperation::Login, accepted, true},
        {"recorder information", ResultKind::Jobs, ResultOperation::DVRInfo, info, true},
        {"Afreey network page", ResultKind::Afreey, ResultOperation::NetworkInfo, network, true},
    };
    const unsigned bits = Bits({CAP_SET_NAME, CAP_SET_IP, CAP_SET_PORT, CAP_SET_MASK, CAP_LOGIN});
    FrameHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainFrame* frame = h.Make();
        nktest::DeviceCells cells = nktest::SampleDevice(0);
        cells["USERNAME"] = "later";
        cells["PASSWORD"] = "later-pw";
        cells["STATUS"] = "Processing";
        nktest::AddDeviceRow(*frame, cells);
        const std::string mac = "00:1A:2B:00:00:01";
        frame->Capabilities().Set(mac, bits, "kind");
        GridRowView rows(*frame->Grid());
        // The writer is built directly over the frame's grid and capabilities, with a default
        // window, so its row ownership can be driven by hand.
        ResultWriter writer(rows, frame->Capabilities(), ResultWindow());

        // The token returned for the first command, which the later TakeRow makes stale.
        const RowOwner earlier = writer.TakeRow(mac);
        if (c.awaited)
            writer.JobTaken(mac, c.operation, earlier);
        // The later command takes the row; from here on, anything owned by earlier must be
        // ignored.
        writer.TakeRow(mac);
        DeviceReply reply = c.reply;
        // A driver reply carries its owner itself; an awaited reply carries 0 and depends on the
        // JobTaken record.
        reply.owner = c.awaited ? 0 : earlier;
        writer.Result(c.kind, c.operation, mac, reply);
        // A direct update owned by the earlier command, which would unlock the row, set "Success"
        // and swap the capabilities, must also be dropped.
        RowUpdate unlock;
        unlock.mac = mac;
        unlock.owner = earlier;
        unlock.status = "Success";
        unlock.locked = false;
        unlock.capability = RowUpdate::Capability{Bits({CAP_SET_NAME, CAP_AUTHORISED}), "other"};
        writer.Apply(unlock);

        EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Processing");
        // Only keys that are grid columns are compared; ColumnIndexByKey gives a negative index
        // for the others.
        for (const auto& [key, text] : cells) {
            if (ColumnIndexByKey(key) >= 0) {
                EXPECT_EQ(CellOf(*frame, mac, key), text) << key;
            }
        }
        EXPECT_TRUE(frame->Grid()->IsRowReadOnly(frame->FindRowByMac(mac)));
        EXPECT_TRUE(CellReadOnly(*frame, mac, "MACHINENAME"));
        EXPECT_FALSE(frame->Capabilities().Test(mac, CAP_AUTHORISED));
        // The kind string is unchanged, so the update's "other" capability set was never applied.
        EXPECT_EQ(frame->Capabilities().Kind(mac), "kind");
    }
}

TEST(MainFrameResults, ARowUpdateFindsItsRowByMacLocksBeforeCapabilitiesAndSkipsAGoneRow)
{
    FrameHarness h;
    MainFrame* frame = h.Make();
    nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
    const std::string mac = "00:1A:2B:00:00:01";
    frame->Capabilities().Set(mac, Bits({CAP_SET_NAME, CAP_LOGIN}), "kind");
    int commands = 0;
    ResultWindow window;
    // Counts calls to the window's command refresh, so the test can tell whether the update asked
    // for one.
    window.updateCommands = [&commands] { ++commands; };
    GridRowView rows(*frame->Grid());
    ResultWriter writer(rows, frame->Capabilities(), window);

    RowUpdate update;
    update.mac = "00:1a:2b:00:00:01";
    update.status = "Login";
    // Raw device bytes; the cell is expected to hold them as converted by FromDeviceText.
    update.cells["MACHINENAME"] = "Gate\xFF";
    update.locked = true;
    update.authorise = true;
    // The cells open by the row's bits; with CAP_SET_NAME set but no address bit, the name opens
    // and IPADDR stays read-only.
    update.cellsFollowCapabilities = true;
    update.refresh = update.commands = true;
    // Found exactly only: another letter case is another device.
    EXPECT_FALSE(writer.Apply(update));
    // A rejected update writes nothing and does not refresh the commands.
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "");
    EXPECT_EQ(commands, 0);

    // With macAnyCase set, the lower-case MAC finds the upper-case row.
    update.macAnyCase = true;
    EXPECT_TRUE(writer.Apply(update));
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Login");
    EXPECT_EQ(CellOf(*frame, mac, "MACHINENAME"), FromDeviceText("Gate\xFF"));
    EXPECT_FALSE(CellReadOnly(*frame, mac, "MACHINENAME"));
    EXPECT_TRUE(CellReadOnly(*frame, mac, "IPADDR"));
    EXPECT_TRUE(frame->Capabilities().Test(mac, CAP_AUTHORISED));
    EXPECT_EQ(commands, 1);

    // No row has this MAC: Apply returns false, STATUS keeps "Login" and the command count stays
    // at 1.
    update.mac = "00:1A:2B:00:00:99";
    update.status = "Fail";
    EXPECT_FALSE(writer.Apply(update));
    EXPECT_EQ(CellOf(*frame, mac, "STATUS"), "Login");
    EXPECT_EQ(commands, 1);
}

}  // namespace

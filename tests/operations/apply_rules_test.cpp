// Apply without a window: the record made from a row's cells, the road each
// row takes and the calls it makes, and the rows the maker's broadcast
// requests cannot carry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "operations/ApplyRules.h"
#include "core/xml/XmlElement.h"
#include "tests/operations/support/recording_ctrler.h"

namespace {

using namespace nk;

ApplyRow SampleRow()
{
    ApplyRow row;
    row.protocol = "ZTIPCam";
    row.ipType = "Static IP";
    row.ipAddr = "192.168.1.40";
    row.mask = "255.255.255.0";
    row.gateway = "192.168.1.1";
    row.dns1 = "192.168.1.2";
    row.dns2 = "192.168.1.3";
    row.machineName = "Lobby";
    row.port = "8080";
    row.macAddr = "00:1A:2B:00:00:01";
    row.modelName = "ZN-IPC2230";
    row.fwVersion = "V2.0.3_170126";
    row.ipv6Addr = "fe80::21a:2bff:fe00:1";
    row.ipv6Gateway = "fe80::1";
    row.ipv6Dns = "fe80::2";
    row.category = "IPCAM";
    row.status = "Login";
    row.userName = "admin";
    row.password = "s3cr3t";
    row.oldIpAddr = "192.168.1.20:80";
    row.oldMacAddr = "00:1A:2B:00:00:01";
    return row;
}

// Parses the record again on each call and reads the text at a slash-separated path. "<missing>"
// stays when GetText finds nothing, so an absent element can never match an expected empty value.
// A parse failure is reported but the test goes on.
std::string Field(const std::string& record, const char* path)
{
    XmlElement element;
    EXPECT_EQ(element.Parse(record), 0) << record;
    std::string text = "<missing>";
    element.GetText(path, text);
    return text;
}

// Reads the version attribute of DeviceInfo, or an empty string when it is absent, so a missing
// attribute fails the "1.0" and "0.0" comparisons.
std::string Version(const std::string& record)
{
    XmlElement element;
    EXPECT_EQ(element.Parse(record), 0) << record;
    std::string version;
    element.GetAttribute("DeviceInfo", "version", version);
    return version;
}

// Property and MCU have no row cell, and they must come out as "N/A". The name's bytes must pass
// through unchanged even though the DeviceName encoding attribute reads us-ascii.
TEST(ApplyRecord, EveryCellLandsUnderItsKeyInUtf8AndTheRestStaysBlank)
{
    ApplyRow row = SampleRow();
    // The literal is split so that 'd' is not read as another hex digit of the escape before it;
    // the name carries two non-ASCII bytes.
    row.machineName =
        "Kamera S\xC3\xBC"
        "d";
    const std::string record = BuildApplyRecord(row, false);
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"Protocol", "ZTIPCam"},
        {"IpType", "Static IP"},
        {"Ipv4/Addr", "192.168.1.40"},
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "192.168.1.1"},
        {"Ipv4/DNS1", "192.168.1.2"},
        {"Ipv4/DNS2", "192.168.1.3"},
        {"DeviceName",
         "Kamera S\xC3\xBC"
         "d"},
        {"HttpPort", "8080"},
        {"MacAddr", "00:1A:2B:00:00:01"},
        {"ModelName", "ZN-IPC2230"},
        {"FwVer", "V2.0.3_170126"},
        {"Ipv6/Addr", "fe80::21a:2bff:fe00:1"},
        {"Ipv6/Gateway", "fe80::1"},
        {"Ipv6/DNS", "fe80::2"},
        {"Category", "IPCAM"},
        {"Property", "N/A"},
        {"MCU", "N/A"},
    };
    // Each path is checked on its own and named in the failure message, so one misplaced element
    // shows which key it was.
    for (const auto& [path, text] : expected)
        EXPECT_EQ(Field(record, path), text) << path;
    XmlElement element;
    ASSERT_EQ(element.Parse(record), 0);
    std::string encoding;
    EXPECT_EQ(element.GetAttribute("DeviceName", "encoding", encoding), 0);
    EXPECT_EQ(encoding, "us-ascii");
    EXPECT_EQ(record.find('\n'), std::string::npos);
}

// Worked rules from the table: each single space in the protocol becomes a comma, so "A B  C"
// gives "A,B,,C". The maker's name in exact case, and "N/A", are written as category "N/A" with
// version "0.0". The lower-case "zentarion" passes through unchanged with "1.0".
TEST(ApplyRecord, ProtocolCategoryVersionAndMacFollowTheirRules)
{
    struct Case {
        const char* protocol;
        const char* category;
        bool factory;
        const char* wantProtocol;
        const char* wantCategory;
        const char* wantVersion;
        const char* wantMac;
    };
    const Case cases[] = {
        {"Tarsk PSIA", "IPCAM", false, "Tarsk,PSIA", "IPCAM", "1.0", "00:1A:2B:00:00:01"},
        {"A B  C", "NVR", false, "A,B,,C", "NVR", "1.0", "00:1A:2B:00:00:01"},
        {"ZTIPCam", "Zentarion", false, "ZTIPCam", "N/A", "0.0", "00:1A:2B:00:00:01"},
        {"ZTIPCam", "N/A", false, "ZTIPCam", "N/A", "0.0", "00:1A:2B:00:00:01"},
        {"ZTIPCam", "zentarion", false, "ZTIPCam", "zentarion", "1.0", "00:1A:2B:00:00:01"},
        // Outside factory mode the MAC the device has now; in factory mode
        // the edited one.
        {"ZTIPCam", "IPCAM", true, "ZTIPCam", "IPCAM", "1.0", "00:1A:2B:00:00:09"},
    };
    for (const Case& c : cases) {
        ApplyRow row = SampleRow();
        row.protocol = c.protocol;
        row.category = c.category;
        // Every case edits macAddr to ...:09 while oldMacAddr stays ...:01, so wantMac shows which
        // of the two the record takes in each mode.
        row.macAddr = "00:1A:2B:00:00:09";
        const std::string record = BuildApplyRecord(row, c.factory);
        SCOPED_TRACE(std::string(c.protocol) + " / " + c.category);
        EXPECT_EQ(Field(record, "Protocol"), c.wantProtocol);
        EXPECT_EQ(Field(record, "Category"), c.wantCategory);
        EXPECT_EQ(Version(record), c.wantVersion);
        EXPECT_EQ(Field(record, "MacAddr"), c.wantMac);
    }
}

// The name holds &, <, > and quotes. The escaped form must appear in the raw record and the parsed
// text must equal the original, so both double escaping ("&amp;amp;") and no escaping fail.
TEST(ApplyRecord, ANameWithMarkupCharactersIsEncodedOnceAndReadsBack)
{
    ApplyRow row = SampleRow();
    row.machineName = "A&B <C> \"q\"";
    const std::string record = BuildApplyRecord(row, false);
    EXPECT_EQ(Field(record, "DeviceName"), "A&B <C> \"q\"");
    EXPECT_NE(record.find("A&amp;B &lt;C&gt;"), std::string::npos) << record;
    EXPECT_EQ(record.find("&amp;amp;"), std::string::npos) << record;
}

// The recording controller, with a local subnet answer of the test's choice.
class SubnetCtrler : public nktest::RecordingCtrler {
public:
    using RecordingCtrler::RecordingCtrler;
    // Calls the base first so the call and its arguments still reach the log, then answers with
    // onSubnet rather than the base's result.
    bool IsInLocalSubnet(const std::string& ip, const std::string& mask) override
    {
        RecordingCtrler::IsInLocalSubnet(ip, mask);
        return onSubnet;
    }
    // False by default, so a row that asks is off the subnet unless the case says otherwise.
    bool onSubnet = false;
};

// Holds one controller with its call log, the drivers handed plans, and a blocking-call runner the
// test can make refuse. A fresh Sending per case keeps logs from mixing.
struct Sending {
    std::shared_ptr<nktest::CtrlerCallLog> log = std::make_shared<nktest::CtrlerCallLog>();
    SubnetCtrler ctrler{log, nullptr};
    std::vector<std::string> drivers;
    // Counts every request for a blocking call, including ones the runner declines.
    int blockingCalls = 0;
    bool blockingRuns = true;

    // Passes 6000 and 30000 as the two timeouts; the logged arguments show 6000 on broadcast calls
    // and 30000 on direct ones. The runner returns false without calling when blockingRuns is
    // false.
    ApplySent Send(const ApplyPlan& plan)
    {
        return SendApply(
            plan, &ctrler, 6000, 30000, [this](const ApplyPlan& p) { drivers.push_back(p.driver); },
            [this](std::function<void()> call) {
                ++blockingCalls;
                if (!blockingRuns)
                    return false;
                call();
                return true;
            });
    }
    // Controller calls come first, then driver hand-offs prefixed "driver ", so expected lists
    // follow this fixed order rather than the order things happened.
    std::vector<std::string> Operations() const
    {
        std::vector<std::string> names;
        for (const auto& call : log->Calls())
            names.push_back(call.first);
        for (const std::string& driver : drivers)
            names.push_back("driver " + driver);
        return names;
    }
};

TEST(ApplyRoad, ProtocolStatusLockModeMacAndSubnetChooseTheCalls)
{
    struct Case {
        const char* what;
        const char* protocol;
        const char* status;
        bool locked;
        bool factory;
        bool macEdited;
        bool onSubnet;
        std::vector<std::string> calls;
        const char* status2;
        bool sent;
    };
    // Status is compared case-sensitively: "login" is not taken as logged in, so that row takes
    // the broadcast call with no subnet check. Logged in but off the subnet gives only the subnet
    // check and "Fail". Driver roads report "Processing"; "I-Catch" is handed on under the driver
    // name "ICatchDvr", and a lower-case driver name falls back to SetIP.
    const Case cases[] = {
        {"maker's device", "ZTIPCam", "Login", false, false, false, false, {"SetIP"}, "", true},
        {"maker's device locked", "ZTIPCam", "", true, false, false, false, {}, "", false},
        {"several protocols", "Tarsk PSIA", "", false, false, false, false, {"SetIP"}, "", true},
        {"maker's MAC edited, factory", "ZTIPCam", "", false, true, true, false, {"SetMac", "SetIP"}, "", true},
        {"maker's MAC kept, factory", "ZTIPCam", "", false, true, false, false, {"SetIP"}, "", true},
        {"maker's MAC edited, not factory", "ZTIPCam", "", false, false, true, false, {"SetIP"}, "", true},
        {"DynaColor not logged in, locked", "DynaColor", "", true, false, false, false, {"DynaColorSetIP"}, "", true},
        {"DynaColor status in other case",
         "DynaColor",
         "login",
         true,
         false,
         false,
         true,
         {"DynaColorSetIP"},
         "",
         true},
        {"DynaColor logged in, subnet",
         "DynaColor",
         "Login",
         false,
         false,
         false,
         true,
         {"IsInLocalSubnet", "DynaColorSetIP"},
         "",
         true},
        {"DynaColor logged in, no subnet",
         "DynaColor",
         "Login",
         false,
         false,
         false,
         false,
         {"IsInLocalSubnet"},
         "Fail",
         false},
        {"Afreey", "Afreey", "Login", false, false, false, false, {"AfreeySetIP"}, "", true},
        {"Afreey locked", "Afreey", "Login", true, false, false, false, {}, "", false},
        {"SDM705", "SDM705", "Login", false, false, false, false, {"driver SDM705"}, "Processing", true},
        {"SDM705 locked", "SDM705", "Login", true, false, false, false, {}, "", false},
        {"TKR61VV", "TKR61VV", "Login", false, false, false, false, {"driver TKR61VV"}, "Processing", true},
        {"ValueIP", "ValueIP", "Login", false, false, false, false, {"driver ValueIP"}, "Processing", true},
        {"I-Catch", "I-Catch", "Login", false, false, false, false, {"driver ICatchDvr"}, "Processing", true},
        {"ICatchDvr", "ICatchDvr", "Login", false, false, false, false, {"driver ICatchDvr"}, "Processing", true},
        {"driver name in other case", "sdm705", "Login", false, false, false, false, {"SetIP"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplyRow row = SampleRow();
        row.protocol = c.protocol;
        row.status = c.status;
        row.locked = c.locked;
        // Only with factory mode does this edit add SetMac before SetIP; outside it the edit
        // changes no call.
        if (c.macEdited)
            row.macAddr = "00:1A:2B:00:00:09";
        Sending sending;
        // Matters only for rows whose road asks IsInLocalSubnet; the rest never read it.
        sending.ctrler.onSubnet = c.onSubnet;
        const ApplyPlan plan = PlanApply(row, c.factory);
        const ApplySent sent = sending.Send(plan);
        EXPECT_EQ(sending.Operations(), c.calls);
        EXPECT_EQ(sent.status, c.status2);
        EXPECT_EQ(sent.sent, c.sent);
        // Off the subnet, the address the device is at is to blame.
        if (sent.status == "Fail") {
            EXPECT_EQ(RefusedCell(row, plan).key + " " + RefusedCell(row, plan).text, "OLDIPADDR 192.168.1.20");
        }
    }
}

// Factory mode with an edited MAC logs SetMac with old MAC, new MAC, 3000 and the broadcast
// address. SetIP follows with the record, the credentials, 6000 and the broadcast address.
TEST(ApplyRoad, EachRoadGetsItsArgumentsInOrder)
{
    ApplyRow row = SampleRow();
    // The logged argument string puts user and password between single spaces right after the
    // record.
    const std::string credentials = " admin s3cr3t ";

    row.protocol = "ZTIPCam";
    row.macAddr = "00:1A:2B:00:00:09";
    Sending maker;
    maker.Send(PlanApply(row, true));
    const auto makerCalls = maker.log->Calls();
    ASSERT_EQ(makerCalls.size(), 2u);
    EXPECT_EQ(makerCalls[0].second, "00:1A:2B:00:00:01 00:1A:2B:00:00:09 3000 255.255.255.255");
    EXPECT_EQ(makerCalls[1].second, BuildApplyRecord(row, true) + credentials + "6000 255.255.255.255");

    row = SampleRow();
    row.protocol = "DynaColor";
    row.status = "";
    Sending broadcast;
    broadcast.Send(PlanApply(row, false));
    ASSERT_EQ(broadcast.log->Calls().size(), 1u);
    // No credentials on the discovery form.
    EXPECT_EQ(broadcast.log->Calls()[0].second, BuildApplyRecord(row, false) + " 6000 255.255.255.255");

    // Logged in and on the subnet, the subnet check gets the old address without its port plus the
    // mask. The direct call gets the old address with its port, the record, the credentials and
    // the 30000 timeout.
    row.status = "Login";
    Sending direct;
    direct.ctrler.onSubnet = true;
    direct.Send(PlanApply(row, false));
    const auto directCalls = direct.log->Calls();
    ASSERT_EQ(directCalls.size(), 2u);
    EXPECT_EQ(directCalls[0].second, "192.168.1.20 255.255.255.0");
    EXPECT_EQ(directCalls[1].second, "192.168.1.20:80 " + BuildApplyRecord(row, false) + credentials + "30000");

    // Same arguments as the direct call, but with no subnet check logged; the call goes through
    // the blocking runner exactly once.
    row.protocol = "Afreey";
    Sending afreey;
    afreey.Send(PlanApply(row, false));
    ASSERT_EQ(afreey.log->Calls().size(), 1u);
    EXPECT_EQ(afreey.blockingCalls, 1);
    EXPECT_EQ(afreey.log->Calls()[0].second, "192.168.1.20:80 " + BuildApplyRecord(row, false) + credentials + "30000");

    // Driver roads make no controller call; the plan itself carries the driver name, the old host
    // with port, the credentials and the record for the hook.
    row.protocol = "ValueIP";
    const ApplyPlan plan = PlanApply(row, false);
    EXPECT_EQ(plan.driver, "ValueIP");
    EXPECT_EQ(plan.host, "192.168.1.20:80");
    EXPECT_EQ(plan.user, "admin");
    EXPECT_EQ(plan.password, "s3cr3t");
    EXPECT_EQ(plan.record, BuildApplyRecord(row, false));
}

// When the runner declines, nothing reaches the controller and the row fails. RefusedCell names no
// key because no cell caused it.
TEST(ApplyRoad, AnAfreeyCallThatCouldNotRunFailsTheRow)
{
    ApplyRow row = SampleRow();
    row.protocol = "Afreey";
    Sending sending;
    sending.blockingRuns = false;
    const ApplyPlan plan = PlanApply(row, false);
    const ApplySent sent = sending.Send(plan);
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.status, "Fail");
    EXPECT_TRUE(sending.log->Calls().empty());
    // No cell is to blame.
    EXPECT_TRUE(RefusedCell(row, plan).key.empty());
}

// Limits of the maker's broadcast: a 21-byte password passes and 22 fails; a 22-byte user fails.
// Categories that give version "0.0" use the fixed form, which takes names up to 78 bytes. Other
// categories use the variable form, which takes an 80-byte name but refuses a 900-byte one. A new
// MAC with the low bit of its first octet set, all-FF or all-zero is refused; 02:... passes.
TEST(ApplyRoad, RowsTheMakersRequestsCannotCarryFailWithNothingQueued)
{
    struct Case {
        const char* what;
        std::string user;
        std::string password;
        const char* category;
        std::string name;
        bool factory;
        const char* newMac;
        bool sent;
        const char* cell;
        std::string value;
    };
    // Two bytes per repeat, so 40 repeats make a name of 80 bytes.
    const std::string ue = "\xC3\xBC";
    std::string longUtf8;
    for (int i = 0; i < 40; ++i)
        longUtf8 += ue;
    const char* same = "00:1A:2B:00:00:01";
    const std::string name900(900, 'n');
    // A refused row names the cell to blame; a password is never repeated.
    const Case cases[] = {
        {"21-byte password", "admin", std::string(21, 'p'), "IPCAM", "Lobby", false, same, true, "", ""},
        {"22-byte password", "admin", std::string(22, 'p'), "IPCAM", "Lobby", false, same, false, "PASSWORD", ""},
        {"22-byte user", std::string(22, 'u'), "s3cr3t", "IPCAM", "Lobby", false, same, false, "USERNAME",
         std::string(22, 'u')},
        {"78-byte fixed-form name", "admin", "s3cr3t", "N/A", std::string(78, 'n'), false, same, true, "", ""},
        {"79-byte fixed-form name", "admin", "s3cr3t", "Zentarion", std::string(79, 'n'), false, same, false,
         "MACHINENAME", std::string(79, 'n')},
        {"40 letters in 80 bytes, fixed form", "admin", "s3cr3t", "N/A", longUtf8, false, same, false, "MACHINENAME",
         longUtf8},
        {"80-byte name, variable form", "admin", "s3cr3t", "IPCAM", longUtf8, false, same, true, "", ""},
        {"variable form over 960 bytes", "admin", "s3cr3t", "IPCAM", name900, false, same, false, "MACHINENAME",
         name900},
        {"multicast new MAC", "admin", "s3cr3t", "IPCAM", "Lobby", true, "01:00:5E:00:00:01", false, "MACADDR",
         "01:00:5E:00:00:01"},
        {"all-FF new MAC", "admin", "s3cr3t", "IPCAM", "Lobby", true, "FF:FF:FF:FF:FF:FF", false, "MACADDR",
         "FF:FF:FF:FF:FF:FF"},
        {"zero new MAC", "admin", "s3cr3t", "IPCAM", "Lobby", true, "00:00:00:00:00:00", false, "MACADDR",
         "00:00:00:00:00:00"},
        {"single device's new MAC", "admin", "s3cr3t", "IPCAM", "Lobby", true, "02:1A:2B:00:00:09", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplyRow row = SampleRow();
        row.userName = c.user;
        row.password = c.password;
        row.category = c.category;
        row.machineName = c.name;
        // With "same" the MAC matches oldMacAddr, so only the factory cases with a different MAC
        // ask for a MAC change.
        row.macAddr = c.newMac;
        Sending sending;
        const ApplyPlan plan = PlanApply(row, c.factory);
        const ApplySent sent = sending.Send(plan);
        EXPECT_EQ(sent.sent, c.sent);
        // A sent row must have taken the MakerBroadcast road, with an empty status and at least
        // one logged call.
        if (c.sent) {
            EXPECT_EQ(plan.road, ApplyRoad::MakerBroadcast);
            EXPECT_TRUE(sent.status.empty());
            EXPECT_FALSE(sending.log->Calls().empty());
        } else {
            EXPECT_EQ(plan.road, ApplyRoad::Refused);
            EXPECT_EQ(sent.status, "Fail");
            EXPECT_TRUE(sending.log->Calls().empty());
            const ApplyRefusal refusal = RefusedCell(row, plan);
            EXPECT_EQ(refusal.key, c.cell);
            EXPECT_EQ(refusal.text, c.value);
        }
    }
}

// The row's address cell of that column key.
std::string& AddressCell(ApplyRow& row, const std::string& key)
{
    if (key == "IPADDR")
        return row.ipAddr;
    if (key == "MASK")
        return row.mask;
    if (key == "GATEWAY")
        return row.gateway;
    return key == "DNS1" ? row.dns1 : row.dns2;
}

TEST(ApplyRoad, AnAddressCellItsRoadCarriesMustBeADottedAddressOrNothingIsSent)
{
    struct Case {
        const char* what;
        const char* protocol;
        const char* status;
        const char* ipType;
        std::vector<std::pair<const char*, const char*>> cells;
        // The cell named, or "" when the row is sent.
        const char* bad;
    };
    // For the rows that are not logged in it also serves as ipType, which is neither "Static IP"
    // nor "DHCP"; their discovery-form cells are still checked.
    const char* placeholder = "Login required";
    const Case cases[] = {
        // A TKR61VV row listed without its token, logged in later.
        {"TKR61VV placeholder DNS", "TKR61VV", "Login", "Static IP", {{"DNS1", placeholder}}, "DNS1"},
        {"TKR61VV placeholder gateway, DHCP", "TKR61VV", "Login", "DHCP", {{"GATEWAY", placeholder}}, "GATEWAY"},
        {"TKR61VV empty DNS", "TKR61VV", "Login", "Static IP", {{"DNS1", ""}}, "DNS1"},
        {"TKR61VV second DNS not carried", "TKR61VV", "Login", "Static IP", {{"DNS2", placeholder}}, ""},
        {"SDM705 empty second DNS", "SDM705", "Login", "Static IP", {{"DNS2", ""}}, ""},
        {"SDM705 three-part mask", "SDM705", "Login", "Static IP", {{"MASK", "255.255.255"}}, "MASK"},
        {"SDM705 DHCP carries none", "SDM705", "Login", "DHCP", {{"GATEWAY", placeholder}}, ""},
        {"ValueIP carries the address only", "ValueIP", "Login", "Static IP", {{"GATEWAY", placeholder}}, ""},
        {"ValueIP address past 255", "ValueIP", "Login", "DHCP", {{"IPADDR", "10.0.0.256"}}, "IPADDR"},
        {"iCatch carries no mask", "I-Catch", "Login", "Static IP", {{"MASK", "N/A"}}, ""},
        {"iCatch empty DNS", "ICatchDvr", "Login", "Static IP", {{"DNS1", ""}}, "DNS1"},
        {"iCatch DHCP carries none", "I-Catch", "Login", "DHCP", {{"DNS1", placeholder}}, ""},
        {"Afreey placeholder second DNS", "Afreey", "Login", "Static IP", {{"DNS2", placeholder}}, "DNS2"},
        {"Afreey empty DNS", "Afreey", "Login", "Static IP", {{"DNS1", ""}, {"DNS2", ""}}, ""},
        // Listed, not logged in: the discovery form has no second DNS.
        {"DynaColor form", "DynaColor", "", placeholder, {{"DNS2", placeholder}}, ""},
        {"DynaColor form, leading zero", "DynaColor", "", placeholder, {{"IPADDR", "192.168.001.10"}}, "IPADDR"},
        {"DynaColor logged in", "DynaColor", "Login", "Static IP", {{"DNS2", placeholder}}, "DNS2"},
        {"DynaColor logged in, DHCP", "DynaColor", "Login", "DHCP", {{"DNS2", placeholder}}, ""},
        {"maker's blank DNS", "ZTIPCam", "Login", "Static IP", {{"DNS1", ""}, {"DNS2", "N/A"}}, ""},
        {"maker's blank gateway", "ZTIPCam", "Login", "Static IP", {{"GATEWAY", "N/A"}}, "GATEWAY"},
        {"maker's address with a blank", "ZTIPCam", "Login", "Static IP", {{"IPADDR", "192.168.1.40 "}}, "IPADDR"},
        {"the first in order is named", "TKR61VV", "Login", "Static IP", {{"DNS1", ""}, {"IPADDR", ""}}, "IPADDR"},
        // Addresses that would take the device off the network (MASK 255.255.255.0).
        {"maker's address 0.0.0.0", "ZTIPCam", "Login", "Static IP", {{"IPADDR", "0.0.0.0"}}, "IPADDR"},
        {"ValueIP broadcast address", "ValueIP", "Login", "DHCP", {{"IPADDR", "255.255.255.255"}}, "IPADDR"},
        {"Afreey loopback address", "Afreey", "Login", "Static IP", {{"IPADDR", "127.0.0.1"}}, "IPADDR"},
        {"TKR61VV multicast address", "TKR61VV", "Login", "Static IP", {{"IPADDR", "224.0.0.1"}}, "IPADDR"},
        {"SDM705 subnet's broadcast", "SDM705", "Login", "Static IP", {{"IPADDR", "192.168.1.255"}}, "IPADDR"},
        {"DynaColor form, subnet's network", "DynaColor", "", placeholder, {{"IPADDR", "192.168.1.0"}}, "IPADDR"},
        {"iCatch .255 inside a /16",
         "I-Catch",
         "Login",
         "Static IP",
         {{"MASK", "255.255.0.0"}, {"IPADDR", "192.168.1.255"}},
         ""},
        {"iCatch subnet's broadcast", "I-Catch", "Login", "Static IP", {{"IPADDR", "192.168.1.255"}}, "IPADDR"},
        {"maker's mask with a gap", "ZTIPCam", "Login", "Static IP", {{"MASK", "255.0.255.0"}}, "MASK"},
        {"SDM705 mask 0.0.0.0", "SDM705", "Login", "Static IP", {{"MASK", "0.0.0.0"}}, "MASK"},
        {"gateway and DNS 0.0.0.0: none",
         "ZTIPCam",
         "Login",
         "Static IP",
         {{"GATEWAY", "0.0.0.0"}, {"DNS1", "0.0.0.0"}, {"DNS2", "0.0.0.0"}},
         ""},
        {"SDM705 DHCP carries no address", "SDM705", "Login", "DHCP", {{"IPADDR", "0.0.0.0"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplyRow row = SampleRow();
        row.protocol = c.protocol;
        row.status = c.status;
        row.ipType = c.ipType;
        std::string badText;
        // Cells are written in listed order. badText keeps the text of the cell the case expects
        // named, for comparison with the plan's badAddressText.
        for (const auto& [key, text] : c.cells) {
            AddressCell(row, key) = text;
            if (std::string(key) == c.bad)
                badText = text;
        }
        Sending sending;
        // On the subnet, so a logged-in row that checks it is never failed for that; any refusal
        // here comes from the cells alone.
        sending.ctrler.onSubnet = true;
        const ApplyPlan plan = PlanApply(row, false);
        const ApplySent sent = sending.Send(plan);
        EXPECT_EQ(plan.badAddressKey, c.bad);
        if (*c.bad) {
            EXPECT_EQ(plan.road, ApplyRoad::Refused);
            EXPECT_EQ(plan.badAddressText, badText);
            EXPECT_EQ(RefusedCell(row, plan).key, c.bad);
            EXPECT_EQ(RefusedCell(row, plan).text, badText);
            EXPECT_EQ(sent.status, "Fail");
            EXPECT_FALSE(sent.sent);
            EXPECT_TRUE(sending.Operations().empty());
        } else {
            EXPECT_TRUE(sent.sent);
        }
    }
    // A locked row is passed over before its cells are looked at.
    ApplyRow locked = SampleRow();
    locked.protocol = "TKR61VV";
    locked.locked = true;
    locked.dns1 = placeholder;
    EXPECT_EQ(PlanApply(locked, false).road, ApplyRoad::PassedOver);
}

}  // namespace

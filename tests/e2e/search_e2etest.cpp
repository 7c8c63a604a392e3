// Search → listing, as a user meets it: the program's window on four
// adapters, devices of every family the broadcast manager creates and of
// every record form of the maker's search, one search, then the table. In
// four variants: the devices reply by unicast or broadcast, the program's
// namespace has a default route or none.
//
// What the table must show: one row per device (a device reported on two
// adapter addresses, four times over or in two record forms is still one
// row), ONVIF rows last, the texts of each family's record, the rows that a
// query completes completed, and nothing for stray or malformed datagrams.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/netlab/netlab.h"

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Placement;
using nktest::e2e::Reply;

const char kNotSupported[] = "Login function is not supported for this model";

// What a listed device's row shows: its driver kind and cells by column key.
struct Listed {
    const char* device;
    const char* kind;
    std::map<wxString, wxString> cells;
};

// Devices that must show no row: each sends something that is no device
// record.
const std::vector<Placement>& Strays(int lan)
{
    static const std::vector<Placement> strays = {
        {"echo", Kind::Echo, lan, "10.81.2.30/24"},
        {"zt-plain", Kind::ZtXml, lan, "10.81.2.31/24", Reply::Unicast, {{"xml_plain", "1"}}},
        {"zt-other-adapter", Kind::ZtCamera, lan, "10.81.2.32/24", Reply::Unicast, {{"wrong_dest", "1"}}},
        {"zt-short", Kind::ZtCamera, lan, "10.81.2.33/24", Reply::Unicast, {{"short", "40"}}},
        {"nuuo-open", Kind::Nuuo, lan, "10.81.2.34/24", Reply::Unicast, {{"not_xml", "1"}}},
        {"ray-short", Kind::RaySharp, lan, "10.81.2.35/24", Reply::Unicast, {{"size", "287"}}},
        {"afreey-short", Kind::Afreey, lan, "10.81.2.36/24", Reply::Unicast, {{"size", "283"}}},
        {"tkr-short", Kind::Tkr61vv, lan, "10.81.2.37/24", Reply::Unicast, {{"size", "379"}}},
        {"vip-open", Kind::ValueIP, lan, "10.81.2.38/24", Reply::Unicast, {{"not_xml", "1"}}},
    };
    return strays;
}

struct Variant {
    const char* name;
    Reply reply;
    bool defaultRoute;
};

class SearchListing : public ::testing::TestWithParam<Variant> {};

TEST_P(SearchListing, EveryDeviceIsOneRowWithItsFamilysTexts)
{
    NETLAB_REQUIRE_AVAILABLE();
    const Variant variant = GetParam();
    netlab::Lab lab;
    const int lan0 = lab.AddLan("10.81.0.1/24");
    const int lan1 = lab.AddLan("10.81.1.1/24");
    lab.AddAdapterAddress(lan1, "172.29.1.1/24");
    const int lan2 = lab.AddLan("10.81.2.1/24");
    const int lan3 = lab.AddLan("10.81.3.1/24");
    if (variant.defaultRoute)
        lab.SetDefaultRoute(lan0);

    const Reply r = variant.reply;
    std::vector<Placement> devices = {
        {"zt-cam", Kind::ZtCamera, lan0, "10.81.0.20/24", r, {{"name", "IPC-Lobby-2.4.1"}}},
        {"zt-p2",
         Kind::ZtRecorder,
         lan0,
         "10.81.0.21/24",
         r,
         {{"model", "ZT-DVR16"}, {"version", "3.2.1"}, {"name", "Vault"}}},
        {"xml-dvr", Kind::ZtXml, lan0, "10.81.0.22/24", r, {{"category", "DVR"}, {"name", "Yard"}}},
        {"xml-icatch",
         Kind::ZtXml,
         lan0,
         "10.81.0.23/24",
         r,
         {{"category", "DVR"}, {"protocol", "ICatchDvr"}, {"web", "icatch"}}},
        {"xml-i-catch",
         Kind::ZtXml,
         lan0,
         "10.81.0.24/24",
         r,
         {{"category", "DVR"}, {"protocol", "I-Catch"}, {"web", "icatch"}}},
        {"xml-ipcam", Kind::ZtXml, lan0, "10.81.0.25/24", r, {{"category", "IPCAM"}, {"protocol", "IPCam"}}},
        {"xml-sdm705",
         Kind::ZtXml,
         lan0,
         "10.81.0.26/24",
         r,
         {{"category", "IPCAM"}, {"protocol", "SDM705"}, {"web", "sdm705"}}},
        {"zt-both",
         Kind::ZtCamera,
         lan0,
         "10.81.0.27/24",
         r,
         {{"form", "both"}, {"flags", "5"}, {"category", "DVR"}, {"name", "IPC-Both-1.1"}}},
        {"nuuo", Kind::Nuuo, lan1, "10.81.1.20/24", r, {{"name", "Archive"}}},
        {"afreey", Kind::Afreey, lan1, "10.81.1.21/24", r, {{"model", "AF-360"}}},
        {"dynacolor", Kind::DynaColor, lan1, "10.81.1.22/24", r, {{"model", "DC-100"}, {"name", "Dock"}}},
        {"tkr61vv",
         Kind::Tkr61vv,
         lan1,
         "10.81.1.23/24",
         r,
         {{"gateway", "10.81.1.254"}, {"dns", "10.81.1.53"}, {"model", "TK-61"}}},
        {"valueip", Kind::ValueIP, lan2, "10.81.2.20/24", r, {{"model", "VC-200"}}},
        {"raysharp", Kind::RaySharp, lan2, "10.81.2.21/24", r},
        {"onvif", Kind::Onvif, lan2, "10.81.2.22/24"},
        // Set to an address of another subnet than its LAN's adapter.
        {"foreign", Kind::ZtCamera, lan2, "192.168.77.20/24", r, {{"name", "IPC-Foreign-1.0"}}},
        {"far-cam", Kind::ZtCamera, lan3, "10.81.3.20/24", r, {{"name", "IPC-Far-1.0"}}},
        {"far-dyna", Kind::DynaColor, lan3, "10.81.3.21/24", r, {{"name", "FarDock"}}},
    };
    const size_t listedCount = devices.size();
    for (Placement stray : Strays(lan2)) {
        stray.reply = stray.kind == Kind::Echo ? Reply::Unicast : r;
        devices.push_back(stray);
    }
    nktest::e2e::Place(lab, devices);
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    const std::vector<Listed> expected = {
        {"zt-cam",
         "ZTIPCam",
         {{"PROTOCOL", "Tarsk,PSIA"},
          {"CATEGORY", "Zentarion"},
          {"MODELNAME", "IPC-Lobby-2.4.1"},
          {"FWVERSION", "2.4.1"},
          {"STATUS", ""}}},
        {"zt-p2",
         "ZTP2",
         {{"PROTOCOL", "ZTP2"}, {"MODELNAME", "ZT-DVR16"}, {"FWVERSION", "3.2.1"}, {"MACHINENAME", "Vault"}}},
        {"xml-dvr", "DVR", {{"PROTOCOL", "ZTXML"}, {"CATEGORY", "DVR"}, {"MACHINENAME", "Yard"}}},
        {"xml-icatch", "DVR", {{"PROTOCOL", "ICatchDvr"}, {"CATEGORY", "DVR"}}},
        {"xml-i-catch", "DVR", {{"PROTOCOL", "I-Catch"}, {"CATEGORY", "DVR"}}},
        {"xml-ipcam", "IPCam", {{"PROTOCOL", "IPCam"}, {"CATEGORY", "IPCAM"}}},
        {"xml-sdm705", "IPCam", {{"PROTOCOL", "SDM705"}, {"CATEGORY", "IPCAM"}}},
        // The binary record came first.
        {"zt-both", "ZTIPCam", {{"PROTOCOL", "Tarsk,ONVIF"}, {"CATEGORY", "Zentarion"}}},
        {"nuuo",
         "Nuuo",
         {{"PROTOCOL", "Nuuo"}, {"CATEGORY", "NVR"}, {"MACHINENAME", "Archive"}, {"STATUS", kNotSupported}}},
        {"afreey",
         "Afreey",
         {{"PROTOCOL", "Afreey"}, {"MODELNAME", "AF-360"}, {"FWVERSION", "Login required"}, {"STATUS", ""}}},
        {"dynacolor", "DynaColor", {{"PROTOCOL", "DynaColor"}, {"MODELNAME", "DC-100"}, {"MACHINENAME", "Dock"}}},
        {"tkr61vv",
         "TKR61VV",
         {{"PROTOCOL", "TKR61VV"}, {"DNS1", "10.81.1.53"}, {"GATEWAY", "10.81.1.254"}, {"MODELNAME", "TK-61"}}},
        {"valueip", "ValueIP", {{"PROTOCOL", "ValueIP"}, {"MODELNAME", "VC-200"}, {"FWVERSION", "Login required"}}},
        {"raysharp", "RaySharp", {{"PROTOCOL", "RaySharp"}, {"CATEGORY", "NVR"}, {"STATUS", kNotSupported}}},
        {"onvif", "ONVIF", {{"PROTOCOL", "ONVIF"}, {"STATUS", "ONVIF"}}},
        {"foreign", "ZTIPCam", {{"MODELNAME", "IPC-Foreign-1.0"}}},
        {"far-cam", "ZTIPCam", {{"MODELNAME", "IPC-Far-1.0"}}},
        {"far-dyna", "DynaColor", {{"PROTOCOL", "DynaColor"}, {"MACHINENAME", "FarDock"}}},
    };
    ASSERT_EQ(expected.size(), listedCount);

    // The longest discovery time-out the settings take: the broadcast
    // manager builds eight protocols for each of the five adapter addresses,
    // each settling for 50 ms, before its first probe (some two seconds,
    // several times that on a busy machine or under the thread sanitizer),
    // while the listing waits from Refresh on.
    nktest::e2e::RunnerOptions options;
    options.discovery_s = 10;
    nktest::e2e::Runner run(lab, std::string("search-") + variant.name, options);
    ASSERT_NE(run.Start(), nullptr);
    MainFrame& frame = run.frame();
    ASSERT_TRUE(run.WaitForSearch());
    // The rows that a query completes may land after the listing step.
    EXPECT_TRUE(run.WaitUntil([&] {
        return run.Cell(lab.mac("zt-p2"), "MODELNAME") == "ZT-DVR16" &&
               run.Cell(lab.mac("tkr61vv"), "DNS1") == "10.81.1.53";
    }));
    run.Stage("listed");

    const auto rows = run.Rows();
    SCOPED_TRACE("rows:\n" + run.Describe());
    std::multiset<std::string> macs;
    for (const auto& row : rows)
        macs.insert(row.count("MACADDR") ? row.at("MACADDR").Lower().ToStdString() : "?");
    std::set<std::string> wanted;
    for (const Listed& listed : expected)
        wanted.insert(lab.mac(listed.device));
    EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()), wanted);
    EXPECT_EQ(macs.size(), wanted.size()) << "a device listed more than once";
    EXPECT_EQ(rows.size(), expected.size());

    for (const Listed& listed : expected) {
        SCOPED_TRACE(listed.device);
        const wxString mac = lab.mac(listed.device);
        ASSERT_GE(run.RowOf(mac), 0);
        EXPECT_EQ(run.Cell(mac, "IPADDR"), lab.device_address(listed.device));
        EXPECT_EQ(frame.Capabilities().Kind(run.Cell(mac, "MACADDR").ToStdString()), listed.kind);
        for (const auto& [key, text] : listed.cells)
            EXPECT_EQ(run.Cell(mac, key), text) << key;
        // Only DynaColor records leave their row open to edits.
        EXPECT_EQ(frame.Grid()->IsRowReadOnly(run.RowOf(mac)), std::string(listed.kind) != "DynaColor");
    }
    // ONVIF rows come last.
    EXPECT_EQ(run.RowOf(lab.mac("onvif")), int(rows.size()) - 1);

    // The ValueIP camera answered four probes; the adapter with two
    // addresses probed from both.
    // (It sends its last probe some two seconds into the search.)
    EXPECT_EQ(lab.sim("valueip").WaitFor(4, "udp", "*", "*", 5000), 4u);
    size_t valueipProbes = 0;
    for (const netlab::LogEntry& entry : lab.sim("valueip").Log())
        valueipProbes += entry.kind == "udp" && entry.from.rfind("10.81.2.1:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(valueipProbes, 4u);
    EXPECT_EQ(run.Rows().size(), rows.size());
    std::set<std::string> nuuoProbedFrom;
    for (const netlab::LogEntry& entry : lab.sim("nuuo").Log())
        if (entry.kind == "udp")
            nuuoProbedFrom.insert(entry.from.substr(0, entry.from.find(':')));
    EXPECT_EQ(nuuoProbedFrom, (std::set<std::string>{"10.81.1.1", "172.29.1.1"}));

    EXPECT_TRUE(run.prompter().Messages().empty());
    EXPECT_TRUE(run.prompter().Texts().empty());
    EXPECT_TRUE(run.Finish()) << "threads still running after the exit bound";
    lab.Down();
}

INSTANTIATE_TEST_SUITE_P(Replies, SearchListing,
                         ::testing::Values(Variant{"unicast", Reply::Unicast, false},
                                           Variant{"unicast_route", Reply::Unicast, true},
                                           Variant{"broadcast", Reply::Broadcast, false},
                                           Variant{"broadcast_route", Reply::Broadcast, true}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace

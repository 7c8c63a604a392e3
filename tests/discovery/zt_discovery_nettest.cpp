// The maker's binary discovery protocol end to end: the broadcast manager and
// its protocol objects on the lab's adapters, simulated devices (ztbin) on
// their LANs answering in both forms and both reply modes.
#include "core/xml/XmlElement.h"
#include "discovery/BroadcastMgr.h"
#include "tests/discovery/discovery_lab.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/queue_poster.h"
#include "tests/support/recording_sink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Registers a netlab namespace check as a gtest global environment during static initialization;
// gtest takes ownership of the object, and the pointer is kept only so the call has somewhere to
// go.
const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using Kind = nktest::RecordingSink::Kind;
using Call = nktest::RecordingSink::Call;
using Reply = nksim::UdpReplyMode::Kind;

using nktest::ByMac;
using nktest::Field;
using nktest::Session;
using nktest::Upper;

// Builds a ztbin simulated device that listens on UDP 31501, the port every request is sent to,
// and accepts the credentials the login and set-configuration tests pass. The "form" option
// chooses a binary or XML reply, and the reply kind chooses unicast or broadcast answers.
netlab::DeviceSpec ZtDevice(const std::string& name, int lan, const std::string& cidr, const std::string& form,
                            Reply reply)
{
    netlab::DeviceSpec d(name, lan, cidr);
    d.sim.personality = "ztbin";
    d.sim.http_port = 0;
    d.sim.udp_ports = {31501};
    d.sim.user = "admin";
    d.sim.password = "Ab~9";
    d.sim.options["form"] = form;
    d.sim.udp_reply.kind = reply;
    return d;
}

// Parses a record, replaces the text at a slash path such as "Ipv4/Addr", and serializes it again.
// A zero return from Parse and SetText means success; EXPECT is used so a failure is reported and
// the test continues with whatever ToString gives.
std::string SetField(const std::string& record, const char* path, const std::string& value)
{
    XmlElement e;
    EXPECT_EQ(e.Parse(record), 0);
    EXPECT_EQ(e.SetText(path, value), 0) << path;
    return e.ToString();
}

// The ztbin request log: one map per line, "command" and the key=value tokens.
std::vector<std::map<std::string, std::string>> RequestLog(netlab::Lab& lab, const std::string& device)
{
    // A device with no log file gives an empty vector, because the stream fails to open and
    // getline never runs.
    std::vector<std::map<std::string, std::string>> lines;
    std::ifstream in(lab.sim(device).log_path() + ".ztbin");
    for (std::string line; std::getline(in, line);) {
        std::map<std::string, std::string> entry;
        std::size_t start = 0;
        // Splits on single spaces. Since the loop runs while start <= size, an empty line still
        // yields one empty "command", and a trailing space yields an empty token that has no '='
        // and is skipped.
        for (bool first = true; start <= line.size(); first = false) {
            // find returns npos after the last space, and min clamps it to the line's length. For
            // "search dst=FF:FF" the tokens are "search" and "dst=FF:FF". After the last token
            // start becomes size + 1, which ends the loop.
            const std::size_t end = std::min(line.find(' ', start), line.size());
            const std::string token = line.substr(start, end - start);
            const std::size_t eq = token.find('=');
            if (first)
                entry["command"] = token;
            else if (eq != std::string::npos)
                nksim::Unescape(token.substr(eq + 1), &entry[token.substr(0, eq)]);
            start = end + 1;
        }
        lines.push_back(entry);
    }
    return lines;
}

// Two LANs with two devices each. Between them the four devices cover binary and XML forms in both
// unicast and broadcast reply modes, so every combination is answered through one adapter.
class TwoLans : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_AVAILABLE();
        lab_.AddLan("10.1.0.1/24");
        lab_.AddLan("10.2.0.1/24");
        lab_.AddDevice(ZtDevice("bin-uni", 0, "10.1.0.11/24", "binary", Reply::Unicast));
        auto xml = ZtDevice("xml-bcast", 0, "10.1.0.12/24", "xml", Reply::Broadcast);
        // The extra address is where SetConfigurationInBothFormsMovesTheDevices moves this device,
        // so it must already be assigned on the LAN.
        xml.extra_cidrs = {"10.1.0.52/24"};
        lab_.AddDevice(xml);
        auto bin = ZtDevice("bin-bcast", 1, "10.2.0.11/24", "binary", Reply::Broadcast);
        bin.extra_cidrs = {"10.2.0.51/24"};
        // With flags "0" the binary reply reports Property "ZTP2", as the "no flags" case in
        // ZTSearchReply.Variants shows.
        bin.sim.options["flags"] = "0";
        lab_.AddDevice(bin);
        auto xml2 = ZtDevice("xml-uni", 1, "10.2.0.12/24", "xml", Reply::Unicast);
        // Category "NVR" is reported as Property "DVR"; see "another category" in
        // ZTXmlReply.Records.
        xml2.sim.options["category"] = "NVR";
        lab_.AddDevice(xml2);
        std::string error;
        ASSERT_TRUE(lab_.Up(&error)) << error;
        // The app namespace stays entered for the whole test, and a Session can only be made after
        // the process is inside it.
        in_ = std::make_unique<netlab::EnterAppNamespace>(lab_);
        ASSERT_TRUE(netlab::RequireLabNamespace());
        session_ = std::make_unique<Session>();
    }
    void TearDown() override
    {
        // Reverse of SetUp: the session is destroyed while the process is still inside the lab
        // namespace, and only then is the namespace left.
        session_.reset();
        in_.reset();
    }

    // Records carry MacAddr in upper case, so lab MACs are upper-cased to match the keys ByMac
    // produces.
    std::string Mac(const std::string& device) { return Upper(lab_.mac(device)); }

    netlab::Lab lab_;
    std::unique_ptr<netlab::EnterAppNamespace> in_;
    std::unique_ptr<Session> session_;
};

TEST_F(TwoLans, EveryDeviceIsFoundOnceWithItsFormAndSender)
{
    // Tag 0 marks a binary-form record and tag 1 an XML one. The address is the reply's sender,
    // and Property depends on each device's options.
    const auto found = ByMac(session_->Search());
    struct Want {
        const char* device;
        int tag;
        const char* address;
        const char* property;
    } const wants[] = {{"bin-uni", 0, "10.1.0.11", "ZTIPCam"},
                       {"xml-bcast", 1, "10.1.0.12", "IPCam"},
                       {"bin-bcast", 0, "10.2.0.11", "ZTP2"},
                       {"xml-uni", 1, "10.2.0.12", "DVR"}};
    EXPECT_EQ(found.size(), std::size(wants));
    for (const auto& w : wants) {
        SCOPED_TRACE(w.device);
        const auto it = found.find(Mac(w.device));
        ASSERT_NE(it, found.end());
        ASSERT_EQ(it->second.size(), 1u);
        EXPECT_EQ(it->second[0].value, w.tag);
        EXPECT_EQ(Field(it->second[0].text, "Ipv4/Addr"), w.address);
        EXPECT_EQ(Field(it->second[0].text, "Property"), w.property);
        const auto log = RequestLog(lab_, w.device);
        ASSERT_EQ(log.size(), 1u);  // only its own LAN's adapter reached it
        EXPECT_EQ(log[0].at("command"), "search");
        // The search goes to the all-FF destination MAC, so every device on the LAN takes it as
        // addressed to itself.
        EXPECT_EQ(log[0].at("dst"), "FF:FF:FF:FF:FF:FF");
    }
}

TEST_F(TwoLans, LoginWithRightWrongAndRefusedCredentials)
{
    const std::string mac = Mac("bin-uni");
    const auto calls = session_->Run([&](CZTBroadcastMgr& m) {
        // The login target is the limited broadcast address, so the device is reached by MAC
        // alone.
        m.Login(mac, "admin", "Ab~9", nktest::kSearchWaitMs, "255.255.255.255");
        m.Login(mac, "admin", "wrong", nktest::kSearchWaitMs, "255.255.255.255");
        // A 22-byte user name is refused before sending, exactly as in ZTRequests. So only two
        // LoginResult calls and two logged requests are expected.
        m.Login(mac, std::string(22, 'u'), "Ab~9", nktest::kSearchWaitMs,
                "255.255.255.255");  // does not fit: never sent
    });
    std::vector<std::pair<std::string, int>> got;
    for (const auto& c : calls) {
        EXPECT_EQ(c.kind, Kind::LoginResult);
        got.emplace_back(c.text, c.value);
    }
    // Result 1 means the device accepted the credentials and 0 means it rejected them.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{mac, 1}, {mac, 0}}));
    const auto log = RequestLog(lab_, "bin-uni");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("command"), "login");
    EXPECT_EQ(log[0].at("user"), "admin");
    EXPECT_EQ(log[0].at("password"), "Ab~9");
    EXPECT_EQ(log[1].at("password"), "wrong");
}

TEST_F(TwoLans, SetConfigurationInBothFormsMovesTheDevices)
{
    auto found = ByMac(session_->Search());
    const std::string binMac = Mac("bin-bcast");
    const std::string xmlMac = Mac("xml-bcast");
    ASSERT_EQ(found[binMac].size(), 1u);
    ASSERT_EQ(found[xmlMac].size(), 1u);
    // The binary device's record is a fixed-form one, so this is sent as a fixed
    // set-configuration, while the XML device's record goes as a variable one, as the logged
    // commands check.
    std::string fixed = SetField(found[binMac][0].text, "Ipv4/Addr", "10.2.0.51");
    // A name whose last dash is followed by "2.0" makes the next search report FwVer "2.0".
    fixed = SetField(fixed, "DeviceName", "Gate-2.0");
    std::string variable = SetField(found[xmlMac][0].text, "Ipv4/Addr", "10.1.0.52");
    variable = SetField(variable, "IpType", "Static IP");

    const auto calls = session_->Run([&](CZTBroadcastMgr& m) {
        m.SetConfig(fixed, "admin", "Ab~9", nktest::kSearchWaitMs, "255.255.255.255");
        m.SetConfig(variable, "admin", "Ab~9", nktest::kSearchWaitMs, "255.255.255.255");
    });
    std::map<std::string, int> results;
    for (const auto& c : calls) {
        EXPECT_EQ(c.kind, Kind::SetConfigResult);
        results[c.text] = c.value;
    }
    // Results are keyed by device MAC, so the order in which the two replies arrive does not
    // matter.
    EXPECT_EQ(results, (std::map<std::string, int>{{binMac, 1}, {xmlMac, 1}}));
    // Each device logs every request on its LAN; the one addressed to it
    // carries the decoded password.
    for (const auto& [device, mac, command] : {std::make_tuple("bin-bcast", binMac, "setconfig-fixed"),
                                               std::make_tuple("xml-bcast", xmlMac, "setconfig-variable")}) {
        SCOPED_TRACE(device);
        std::vector<std::map<std::string, std::string>> mine;
        for (const auto& entry : RequestLog(lab_, device))
            if (entry.at("dst") == mac)
                mine.push_back(entry);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].at("command"), command);
        EXPECT_EQ(mine[0].at("user"), "admin");
        EXPECT_EQ(mine[0].at("password"), "Ab~9");
    }

    // A second search reads the devices back to prove the new settings took effect and not just
    // the reported results.
    found = ByMac(session_->Search());
    ASSERT_EQ(found[binMac].size(), 1u);
    EXPECT_EQ(Field(found[binMac][0].text, "Ipv4/Addr"), "10.2.0.51");
    EXPECT_EQ(Field(found[binMac][0].text, "DeviceName"), "Gate-2.0");
    EXPECT_EQ(Field(found[binMac][0].text, "FwVer"), "2.0");
    ASSERT_EQ(found[xmlMac].size(), 1u);
    EXPECT_EQ(Field(found[xmlMac][0].text, "Ipv4/Addr"), "10.1.0.52");
    EXPECT_EQ(Field(found[xmlMac][0].text, "IpType"), "Static IP");
}

TEST_F(TwoLans, SetMacChangesTheDeviceWithoutASinkCall)
{
    const std::string old = Mac("bin-uni");
    // A unicast MAC that is neither zero nor all-FF, so the set-MAC request is not refused before
    // sending.
    const std::string fresh = "02:4E:4B:00:AA:01";
    EXPECT_TRUE(
        session_->Run([&](CZTBroadcastMgr& m) { m.SetMac(old, fresh, nktest::kSearchWaitMs, "255.255.255.255"); })
            .empty());
    const auto found = ByMac(session_->Search());
    EXPECT_EQ(found.count(old), 0u);
    ASSERT_EQ(found.count(fresh), 1u);
    // The IPv4 address is unchanged; only the MAC moved.
    EXPECT_EQ(Field(found.at(fresh)[0].text, "Ipv4/Addr"), "10.1.0.11");
}

// --- Faults -------------------------------------------------------------------

TEST(ZtFaults, BrokenAndUnsolicitedRepliesMakeNoCall)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    // Each device carries one fault option; "found" says whether its search reply must still
    // produce a record.
    struct Device {
        const char* name;
        const char* form;
        std::map<std::string, std::string> options;
        bool found;
    } const devices[] = {
        {"unsolicited", "binary", {{"unsolicited", "1"}}, true},
        {"wrong-dest", "binary", {{"wrong_dest", "1"}}, false},
        {"short", "binary", {{"short", "46"}}, false},
        {"lying", "binary", {{"short", "55"}, {"length", "900"}}, true},
        {"plain", "xml", {{"xml_plain", "1"}}, false},
    };
    // Devices get consecutive addresses starting at 10.1.0.11.
    for (std::size_t i = 0; i < std::size(devices); ++i) {
        auto d = ZtDevice(devices[i].name, 0, "10.1.0." + std::to_string(11 + i) + "/24", devices[i].form,
                          Reply::Unicast);
        for (const auto& [k, v] : devices[i].options)
            d.sim.options[k] = v;
        lab.AddDevice(d);
    }
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    Session session;
    const auto calls = session.Search();
    std::map<std::string, std::vector<Call>> found;
    for (const auto& c : calls) {
        // Every call must be a device-found record: broken and unsolicited replies may neither add
        // records nor reach the sink as another kind of call.
        ASSERT_EQ(c.kind, Kind::DeviceFound) << c.text;
        found[Field(c.text, "MacAddr")].push_back(c);
    }
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(found.count(Upper(lab.mac(d.name))), d.found ? 1u : 0u);
        // Each device logged exactly one request, the search, so all the faults were in the
        // replies.
        EXPECT_EQ(RequestLog(lab, d.name).size(), 1u);
    }
    const auto& lying = found[Upper(lab.mac("lying"))];
    ASSERT_EQ(lying.size(), 1u);
    // The "lying" device sends 55 bytes while claiming a 900-byte payload. The port bytes at 125
    // and 126 are beyond the datagram, so the default 80 is reported.
    EXPECT_EQ(Field(lying[0].text, "HttpPort"), "80");
    // The name field starts at byte 47, so a 55-byte datagram leaves 55 - 47 = 8 bytes of name.
    EXPECT_EQ(Field(lying[0].text, "DeviceName"), "IPC-d3-1");  // cut at the datagram's end
}

// --- Two adapters on one segment ------------------------------------------------

TEST(ZtSharedSegment, BroadcastReplyIsFoundOnceThroughEachAdapter)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    lab.AddLan("10.1.0.1/24");
    lab.AddLan("10.2.0.1/24");
    // With reverse-path filtering off, Linux does not drop replies that arrive on the adapter
    // other than the one routing would choose.
    lab.SetRpFilter(0);
    lab.AddDevice(ZtDevice("bin", 0, "10.1.0.11/24", "binary", Reply::Broadcast));
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;
    // Cable the two LANs' bridges together: both adapters share one segment.
    const std::string app = lab.app_namespace();
    // The LAN namespaces are named from the app namespace name without its last three characters,
    // followed by "l0" or "l1".
    const std::string prefix = app.substr(0, app.size() - 3);
    // A veth pair links the two LAN namespaces: join1 stays in l1 and its peer join0 is created in
    // l0.
    const auto link = netlab::Run({"ip", "-n", prefix + "l1", "link", "add", "join1", "type", "veth", "peer", "name",
                                   "join0", "netns", prefix + "l0"});
    ASSERT_EQ(link.exit_code, 0) << link.err;
    for (const auto& [ns, name] : {std::make_pair(prefix + "l0", "join0"), std::make_pair(prefix + "l1", "join1")}) {
        // Each end joins its namespace's br0 bridge and is brought up, which merges both LANs into
        // one segment.
        const auto up = netlab::Run({"ip", "-n", ns, "link", "set", name, "master", "br0", "up"});
        ASSERT_EQ(up.exit_code, 0) << up.err;
    }

    netlab::EnterAppNamespace in(lab);
    ASSERT_TRUE(netlab::RequireLabNamespace());
    Session session;
    const auto found = ByMac(session.Search());
    ASSERT_EQ(found.size(), 1u);
    const auto& records = found.begin()->second;
    EXPECT_EQ(found.begin()->first, Upper(lab.mac("bin")));
    // Two searches (one per adapter), two broadcast replies, each seen on
    // both adapters: the adapter MAC filter keeps one per adapter.
    EXPECT_EQ(records.size(), 2u);
    // The device logged one search from each adapter.
    EXPECT_EQ(RequestLog(lab, "bin").size(), 2u);
    for (const auto& r : records)
        EXPECT_EQ(Field(r.text, "Ipv4/Addr"), "10.1.0.11");
}

}  // namespace

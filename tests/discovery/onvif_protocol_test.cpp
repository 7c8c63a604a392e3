// ONVIF discovery without sockets: the two probes, and ProbeMatches into
// records with the MAC address from an ARP table read from a fixture file.
#include "discovery/NetAdapter.h"
#include "discovery/ONVIFDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using nk::BroadcastResult;
using nk::ONVIFDiscoverSocket;
using nk::ONVIFParserThread;
using nk::ReadArpTable;
using nk::ResultChannel;

namespace {

// The device-service probe, compared byte for byte; its length is asserted as 787 below.
const char kDeviceProbe[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Envelope xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Header>"
    "<wsa:MessageID xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "uuid:64967e92-93cc-4ce3-9d12-c7f81dc330b8</wsa:MessageID>"
    "<wsa:To xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
    "<wsa:Action xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></Header>"
    "<Body><Probe xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
    "<Types>tds:Device</Types><Scopes /></Probe></Body></Envelope>";

// Differs from the device probe only in the namespace prefix, the MessageID and the Types value;
// 803 bytes.
const char kTransmitterProbe[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Envelope xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
    "xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Header>"
    "<wsa:MessageID xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "uuid:8a7ab8d8-3e70-48e8-bf59-693ca333f6d4</wsa:MessageID>"
    "<wsa:To xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
    "<wsa:Action xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></Header>"
    "<Body><Probe xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
    "<Types>dn:NetworkVideoTransmitter</Types><Scopes /></Probe></Body></Envelope>";

TEST(ONVIFProbe, BothProbesDeviceServiceFirst)
{
    nktest::SentLog log;
    ONVIFDiscoverSocket socket(log.Sender());
    EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
    ASSERT_EQ(log.sent.size(), 2u);
    EXPECT_EQ(log.sent[0].bytes, kDeviceProbe);
    EXPECT_EQ(log.sent[1].bytes, kTransmitterProbe);
    EXPECT_EQ(log.sent[0].bytes.size(), 787u);
    EXPECT_EQ(log.sent[1].bytes.size(), 803u);
    for (const auto& s : log.sent) {
        EXPECT_EQ(s.address, "239.255.255.250");
        EXPECT_EQ(s.port, 3702);
    }
    // The same identifiers with every search.
    socket.SendSearch("");
    ASSERT_EQ(log.sent.size(), 4u);
    EXPECT_EQ(log.sent[2].bytes, log.sent[0].bytes);
    EXPECT_EQ(log.sent[3].bytes, log.sent[1].bytes);
}

// A ProbeMatches message as devices send it.
std::string Match(const std::string& types, const std::string& xaddrs, const std::string& scopes)
{
    // types, xaddrs and scopes are inserted verbatim, so a case can pass empty or malformed lists.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<SOAP-ENV:Header><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>"
           "<wsa:EndpointReference><wsa:Address>urn:uuid:1</wsa:Address></wsa:EndpointReference>"
           "<d:Types>" +
           types + "</d:Types><d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs +
           "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Both types present. The scopes carry a hardware/ and a name/ item. The first XAddrs item names
// port 8080 before /onvif and the second is an IPv6 address.
const std::string kTypes = "dn:NetworkVideoTransmitter tds:Device";
const std::string kScopes =
    "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/IPC-22 "
    "onvif://www.onvif.org/name/Lobby";
// The parser is expected to take HttpPort 8080 from this list.
const std::string kXAddrs = "http://10.1.0.11:8080/onvif/device_service http://[fe80::1]/onvif/device_service";

// An ARP table in the kernel's layout, in a file of its own.
class ArpFixture {
public:
    // mkstemp only reserves a unique name; the descriptor is closed at once because the ofstream
    // reopens the file by path and writes the kernel's header line before the rows.
    explicit ArpFixture(const std::string& rows)
    {
        char name[] = "/tmp/nk_arp_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path_ = name;
        std::ofstream(path_) << "IP address       HW type     Flags       HW address            Mask     Device\n"
                             << rows;
    }
    // Removes the file when the fixture is destroyed; for the static one in Arp that happens at
    // program exit.
    ~ArpFixture() { std::remove(path_.c_str()); }
    // The lambda captures a copy of the path, so it holds no reference to the fixture object.
    ONVIFParserThread::ArpSource Source() const
    {
        return [path = path_](std::map<std::string, std::string>& table) { return ReadArpTable(table, path); };
    }

private:
    std::string path_;
};

const ArpFixture& Arp()
{
    static const ArpFixture arp(
        "10.1.0.11        0x1         0x2         02:00:00:05:3c:e0     *        eth0\n"
        "10.1.0.12        0x1         0x0         00:00:00:00:00:00     *        eth0\n");
    return arp;
}

// Feeds one datagram as if it came from sender and collects what the parser queued. The loop stops
// at the first popped result with empty text, which it treats as the queue being drained.
std::vector<BroadcastResult> FeedOnvif(const std::string& bytes, const std::string& sender = "10.1.0.11",
                                       ONVIFParserThread::ArpSource arp = Arp().Source())
{
    ResultChannel results{nullptr, 0};
    ONVIFParserThread parser(&results, std::move(arp));
    parser.ParseReply(0, sender, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<BroadcastResult> out;
    for (BroadcastResult r = results.Queue().Pop(); !r.text.empty(); r = results.Queue().Pop())
        out.push_back(r);
    return out;
}

// The reply comes from the default sender 10.1.0.11. HttpPort is 8080 from XAddrs, ModelName and
// DeviceName come from the hardware/ and name/ scopes, and MacAddr is the ARP row for the sender,
// upper-cased. The version is 1.5 where Nuuo's is 1.1.
TEST(ONVIFReply, RecordFields)
{
    const auto results = FeedOnvif(Match(kTypes, kXAddrs, kScopes));
    ASSERT_EQ(results.size(), 1u);
    const std::map<std::string, std::string> want = {
        {"version", "1.5"},
        {"Protocol", "ONVIF"},
        {"IpType", "N/A"},
        {"Ipv4/Addr", "10.1.0.11"},
        {"Ipv4/Mask", "N/A"},
        {"Ipv4/Gateway", "N/A"},
        {"Ipv4/DNS1", "N/A"},
        {"Ipv4/DNS2", "N/A"},
        {"DeviceName", "Lobby"},
        {"HttpPort", "8080"},
        {"MacAddr", "02:00:00:05:3C:E0"},
        {"ModelName", "IPC-22"},
        {"FwVer", "N/A"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "N/A"},
        {"Property", "ONVIF"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

// A reply is kept only when Types holds NetworkVideoTransmitter; the device type alone is dropped.
// HttpPort falls back to 80 when the first XAddrs item has no port before /onvif. The later :81
// item is not used, and neither a missing /onvif nor a missing scheme yields a port. Scope values
// are kept as sent, and the first item holding a marker wins. MacAddr becomes "0" without a usable
// ARP row, while Ipv4/Addr is the sender. Text that is not XML but names the transmitter type
// still gives a record.
TEST(ONVIFReply, Variants)
{
    struct Case {
        const char* what;
        std::string reply;
        std::string sender;
        std::map<std::string, std::string> want;  // empty: dropped
    };
    const Case cases[] = {
        {"both types", Match(kTypes, kXAddrs, kScopes), "10.1.0.11", {{"HttpPort", "8080"}}},
        {"device service alone", Match("tds:Device", kXAddrs, kScopes), "10.1.0.11", {}},
        {"transmitter alone",
         Match("dn:NetworkVideoTransmitter", kXAddrs, kScopes),
         "10.1.0.11",
         {{"ModelName", "IPC-22"}}},
        {"no port before /onvif",
         Match(kTypes, "http://10.1.0.11/onvif/device_service", kScopes),
         "10.1.0.11",
         {{"HttpPort", "80"}}},
        {"port after /onvif only",
         Match(kTypes, "http://10.1.0.11/onvif/x http://10.1.0.11:81/onvif/y", kScopes),
         "10.1.0.11",
         {{"HttpPort", "80"}}},
        {"no /onvif",
         Match(kTypes, "http://10.1.0.11:8080/device_service", kScopes),
         "10.1.0.11",
         {{"HttpPort", "80"}}},
        {"no scheme", Match(kTypes, "10.1.0.11:8080/onvif/device_service", kScopes), "10.1.0.11", {{"HttpPort", "80"}}},
        {"percent-encoded name kept as sent",
         Match(kTypes, kXAddrs, "onvif://www.onvif.org/name/Dock%20Gate  onvif://www.onvif.org/hardware/X"),
         "10.1.0.11",
         {{"DeviceName", "Dock%20Gate"}, {"ModelName", "X"}}},
        {"first item holding the marker",
         Match(kTypes, kXAddrs, "a/hardware/One b/hardware/Two"),
         "10.1.0.11",
         {{"ModelName", "One"}}},
        {"no scopes", Match(kTypes, kXAddrs, ""), "10.1.0.11", {{"ModelName", ""}, {"DeviceName", ""}}},
        {"ARP row without MAC", Match(kTypes, kXAddrs, kScopes), "10.1.0.12", {{"MacAddr", "0"}}},
        {"no ARP row", Match(kTypes, kXAddrs, kScopes), "10.1.0.99", {{"MacAddr", "0"}, {"Ipv4/Addr", "10.1.0.99"}}},
        {"no XML at all",
         "NetworkVideoTransmitter",
         "10.1.0.11",
         {{"HttpPort", "80"}, {"ModelName", ""}, {"MacAddr", "02:00:00:05:3C:E0"}}},
        {"empty", "", "10.1.0.11", {}},
    };
    // SCOPED_TRACE labels any failure with the case name; an empty want expects no record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nktest::ExpectRecord(FeedOnvif(c.reply, c.sender), c.want);
    }
}

// Three replies are fed: accepted, device-only (dropped) and accepted again. Two reads and two
// queued results show that the table is read once per accepted reply and not for dropped ones.
TEST(ONVIFReply, ArpTableReadOncePerAcceptedReply)
{
    int reads = 0;
    auto counting = [&](std::map<std::string, std::string>& table) {
        ++reads;
        table["10.1.0.11"] = "2:0:0:5:3c:e0";
        return 0;
    };
    ResultChannel results{nullptr, 0};
    ONVIFParserThread parser(&results, counting);
    const std::string match = Match(kTypes, kXAddrs, kScopes), other = Match("tds:Device", kXAddrs, kScopes);
    // The loop iterates over pointers so the two long replies are not copied for each pass.
    for (const std::string* reply : {&match, &other, &match})
        parser.ParseReply(0, "10.1.0.11", reply->data(), static_cast<int>(reply->size()));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(results.Queue().Size(), 2u);

    // A table that cannot be read: no row, "0".
    const auto missing = FeedOnvif(match, "10.1.0.11", [](std::map<std::string, std::string>& t) {
        return ReadArpTable(t, "/nonexistent/arp");
    });
    // A failing table read still yields the record, with MacAddr "0".
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(nktest::Fields(missing[0].text).at("MacAddr"), "0");
}

}  // namespace

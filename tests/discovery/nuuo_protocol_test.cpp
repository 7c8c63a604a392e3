// Nuuo discovery without sockets: the probe byte for byte, and XML replies
// into records.
#include "discovery/NuuoDiscoverProtocol.h"
#include "tests/discovery/family_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The expected bytes are compared whole; SentLog records each send in place of a socket.
TEST(NuuoProbe, GoldenBytes)
{
    // Not well-formed on purpose: the devices expect the declarations run
    // together exactly like this.
    const std::string want =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<SOAP-ENV:Envelopexmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
        R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/")"
        R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"xmlns:xsd="http://www.w3.org/2001/XMLSchema">)"
        R"(<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><serverDiscovery><serverType>63</serverType>)"
        R"(<auxiliaryCode></auxiliaryCode></serverDiscovery></SOAP-ENV:Body></SOAP-ENV:Envelope>)";
    // Checking the length first separates an accidental edit of the literal from a difference in
    // what SendSearch builds.
    ASSERT_EQ(want.size(), 449u);
    nktest::SentLog log;
    NuuoDiscoverSocket socket(log.Sender());
    EXPECT_EQ(socket.SendSearch("FF:FF:FF:FF:FF:FF"), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].address, "255.255.255.255");
    EXPECT_EQ(log.sent[0].port, 5566);
    EXPECT_EQ(log.sent[0].bytes, want);
}

// Emits one child element per entry in std::map key order, which is alphabetical rather than the
// order kNine is written in. This checks that the parser does not depend on element order.
std::string Elements(const std::map<std::string, std::string>& fields)
{
    std::string out;
    for (const auto& [name, value] : fields)
        out += "<" + name + ">" + value + "</" + name + ">";
    return out;
}

// A complete reply. serverName holds an XML entity that the record is expected to decode, turning
// "&amp;" into "&".
const std::map<std::string, std::string> kNine = {
    {"dhcp", "false"},
    {"ipAddress", "10.1.0.21"},
    {"macAddress", "00:1b:a9:05:3c:e0"},
    {"port", "8081"},
    {"netMask", "255.255.255.0"},
    {"primaryDNS", "8.8.8.8"},
    {"secondaryDNS", "8.8.4.4"},
    {"gateway", "10.1.0.1"},
    {"serverName", "Lobby &amp; hall"},
};

// Wraps the fields in a SOAP serverDiscoveryResponse, in the layout of a device reply.
std::string Envelope(const std::map<std::string, std::string>& fields)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope )"
           R"(xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>)"
           "<serverDiscoveryResponse><serverType>63</serverType>" +
           Elements(fields) + "</serverDiscoveryResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Copy of kNine with one field replaced or added, used to vary a single input per case.
std::map<std::string, std::string> With(const std::string& name, const std::string& value)
{
    auto fields = kNine;
    fields[name] = value;
    return fields;
}

// Copy of kNine with one field removed, for the missing-field cases.
std::map<std::string, std::string> Without(const std::string& name)
{
    auto fields = kNine;
    fields.erase(name);
    return fields;
}

TEST(NuuoReply, RecordFields)
{
    const auto results = nktest::Feed<NuuoParserThread>(Envelope(kNine), "10.9.9.9");
    ASSERT_EQ(results.size(), 1u);
    const std::map<std::string, std::string> want = {
        {"version", "1.1"},
        {"Protocol", "Nuuo"},
        {"IpType", "Static IP"},
        {"Ipv4/Addr", "10.1.0.21"},  // the reply's, not the sender's
        {"Ipv4/Mask", "255.255.255.0"},
        {"Ipv4/Gateway", "10.1.0.1"},
        {"Ipv4/DNS1", "8.8.8.8"},
        {"Ipv4/DNS2", "8.8.4.4"},
        {"DeviceName", "Lobby & hall"},
        {"HttpPort", "8081"},
        {"MacAddr", "00:1B:A9:05:3C:E0"},
        {"ModelName", "N/A"},
        {"FwVer", "N/A"},
        {"Ipv6/Addr", "N/A"},
        {"Ipv6/Gateway", "N/A"},
        {"Ipv6/DNS", "N/A"},
        {"Category", "NVR"},
        {"Property", "Nuuo"},
        {"encoding", "us-ascii"},
    };
    EXPECT_EQ(nktest::Fields(results[0].text), want);
}

// dhcp is matched case-sensitively: only "true" gives DHCP, while "TRUE" or a missing element give
// "Static IP". The elements are also found under a root other than the envelope. MAC parts are
// padded to two digits. A missing port leaves HttpPort empty. Text after a NUL byte is ignored, so
// trailing junk does no harm.
TEST(NuuoReply, Variants)
{
    using Case = nktest::ReplyCase<std::string>;
    // The cases with an empty map are the malformed inputs and the replies with an absent, empty
    // or whitespace-only macAddress.
    const Case cases[] = {
        {"dhcp true", Envelope(With("dhcp", "true")), {{"IpType", "DHCP"}}},
        {"dhcp TRUE", Envelope(With("dhcp", "TRUE")), {{"IpType", "Static IP"}}},
        {"no dhcp", Envelope(Without("dhcp")), {{"IpType", "Static IP"}}},
        {"directly below the root",
         "<reply>" + Elements(kNine) + "</reply>",
         {{"Ipv4/Addr", "10.1.0.21"}, {"MacAddr", "00:1B:A9:05:3C:E0"}, {"DeviceName", "Lobby & hall"}}},
        {"short MAC parts", Envelope(With("macAddress", "0:1b:a9:5:3c:e0")), {{"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"missing port", Envelope(Without("port")), {{"HttpPort", ""}, {"Ipv4/Addr", "10.1.0.21"}}},
        {"text after a zero byte is not read",
         Envelope(kNine) + std::string(1, '\0') + "<junk",
         {{"MacAddr", "00:1B:A9:05:3C:E0"}}},
        {"not XML", "<reply><macAddress>00:1b:a9:05:3c:e0</reply>", {}},
        {"no element", "serverDiscovery 00:1b:a9:05:3c:e0", {}},
        {"empty", "", {}},
        {"no macAddress", Envelope(Without("macAddress")), {}},
        {"empty macAddress", Envelope(With("macAddress", "")), {}},
        {"blank macAddress", Envelope(With("macAddress", " \t ")), {}},
    };
    nktest::ExpectReplies<NuuoParserThread>(cases);
}

}  // namespace

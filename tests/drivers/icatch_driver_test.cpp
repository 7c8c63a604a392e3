// The iCatch recorder driver: its command documents byte for byte, the name
// codec, element extraction and the lease time as texts; login, system
// information and address/name changes against a simulated recorder on
// loopback, looking at the documents as the recorder received them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "access/ICatchCommand.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverFactory.h"
#include "drivers/ICatchDvrHttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/sim/codec.h"
#include "tests/sim/multipart.h"
#include "tests/support/device_record.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/strict_xml.h"

using nk::XmlTrimSpace;
using nk::XmlUtf8ToUtf16;

namespace {

using nktest::RecordingCallback;

// Given to every driver built in this file.
const std::int32_t kTimeoutMs = 2000;
// The loopback address the simulated recorder answers on; the DHCP case of SetIpAddressModes
// expects it back as the recorder's own address.
const char kAddress[] = "127.0.0.130";
const char kMac[] = "02:00:00:00:1C:01";
const char kUser[] = "admin";
// Holds '&', a character XML must escape; the last test checks the password never reaches the log.
const char kPassword[] = "Pa&ss9";

// The declaration and root start tag that open both the outer request and the document inside its
// CDATA section.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
const std::string kDvr = "<DVR Platform=\"Hi3520\">";
const std::string kTabs6 = "\t\t\t\t\t\t";
const std::string kTabs5Spaces2 = "\t\t\t\t\t  ";

// ---- documents ------------------------------------------------------------------

TEST(ICatchDocuments, LoginDocument)
{
    // The login document is sent with no whitespace between its parts.
    EXPECT_EQ(nk::MakeICatchLoginDocument(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><DVR Platform=\"Hi3520\">"
              "<GetConfiguration File=\"service.xml\" /></DVR>");
}

TEST(ICatchDocuments, GetConfigurationDocumentHasSixTabsAndABlankInThreePlaces)
{
    // Whitespace is part of the expected bytes: six tabs and one space before the root, the
    // request and the closing tag.
    EXPECT_EQ(ICatchDvrHttpCtrl::getconfiguration_document(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\t\t\t\t\t\t <DVR Platform=\"Hi3520\">"
              "\t\t\t\t\t\t <GetConfiguration File=\"system.xml\" />\t\t\t\t\t\t </DVR>");
}

TEST(ICatchDocuments, SetConfigurationDocumentHasNoWhitespace)
{
    // The System element is placed in a second declaration and DVR root, all inside one CDATA
    // section, with no whitespace anywhere.
    EXPECT_EQ(ICatchDvrHttpCtrl::setconfiguration_document("<System Name=\"YQBiAGMA\" X=\"1\"><A /></System>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><DVR Platform=\"Hi3520\">"
              "<SetConfiguration File=\"system.xml\"><![CDATA["
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><DVR Platform=\"Hi3520\">"
              "<System Name=\"YQBiAGMA\" X=\"1\"><A /></System></DVR>]]></SetConfiguration></DVR>");
}

// Builds a version-1.4 device record with the fixed kMac and the given address, port, address
// mode, gateway, DNS and name.
std::string Record(const std::string& addr, const std::string& port, const std::string& ipType,
                   const std::string& gateway, const std::string& dns, const std::string& name = "DVR 1")
{
    XmlElement r;
    r.Parse(MakeDeviceInfoTemplate("1.4"));
    r.SetText("MacAddr", kMac);
    r.SetText("Ipv4/Addr", addr);
    r.SetText("HttpPort", port);
    r.SetText("IpType", ipType);
    r.SetText("Ipv4/Gateway", gateway);
    r.SetText("Ipv4/DNS1", dns);
    r.SetText("DeviceName", name);
    return r.ToString();
}

// A login reply as the recorder sends it: Return 0, and the service configuration in a CDATA
// section with a declaration and root of its own.
std::string LoginReply(const std::string& service)
{
    return kDecl + kDvr + "<GetConfigurationResponse File=\"service.xml\" Return=\"0\"><![CDATA[" + kDecl + kDvr +
           service + "</DVR>]]></GetConfigurationResponse></DVR>";
}

TEST(ICatchDocuments, SetIpDocumentFrameAroundTheServiceLine)
{
    // The reply has newlines between elements and a space before each "/>"; the upload has
    // neither.
    const std::string reply = LoginReply(
        "<Service>\n<HTTPD Port=\"80\" />\n<Mail User=\"m\" Password=\"x\" />\n"
        "<DHCPServer Enable=\"True\" StartIP=\"1\" EndIP=\"2\" Gateway=\"3\" DNS=\"4\" LeaseTime=\"5\" />\n"
        "<NTPServer Enable=\"True\" Interval=\"9\" Server=\"s\" />\n<DHCP Enable=\"True\" Type=\"LAN\" />\n"
        "<Static Enable=\"False\" Type=\"LAN\" IP=\"1.1.1.1\" Mask=\"255.0.0.0\" Gateway=\"1.1.1.254\" DNS=\"1.1.1.2\" "
        "/>\n<Mobile Enable=\"True\" Type=\"LAN\" />\n</Service>");
    // Static IP in the record turns DHCP off and Static on, takes the address, gateway, DNS and
    // HTTP port from the record and turns each Type from LAN to WAN; Mask and the Mail, DHCPServer
    // and NTPServer elements stay as the reply had them.
    const std::string doc = ICatchDvrHttpCtrl::build_service_xml(
        reply, Record("10.0.0.5", "8080", "Static IP", "10.0.0.1", "10.0.0.2"), 0);
    const std::string service =
        "<Service><HTTPD Port=\"8080\"/><Mail User=\"m\" Password=\"x\"/>"
        "<DHCPServer Enable=\"True\" StartIP=\"1\" EndIP=\"2\" Gateway=\"3\" DNS=\"4\" LeaseTime=\"5\"/>"
        "<NTPServer Enable=\"True\" Interval=\"9\" Server=\"s\"/><DHCP Enable=\"False\" Type=\"WAN\"/>"
        "<Static Enable=\"True\" Type=\"WAN\" IP=\"10.0.0.5\" Mask=\"255.0.0.0\" Gateway=\"10.0.0.1\" "
        "DNS=\"10.0.0.2\"/><Mobile Enable=\"True\" Type=\"WAN\"/></Service>";
    // Six tabs precede each opening part of the frame, five tabs and two spaces each closing part.
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\t\t\t\t\t\t<DVR Platform=\"Hi3520\">"
              "\t\t\t\t\t\t<SetConfiguration File=\"service.xml\">\t\t\t\t\t\t<![CDATA["
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\t\t\t\t\t\t<DVR Platform=\"Hi3520\">" +
                  service + "</DVR>]]>\t\t\t\t\t  </SetConfiguration>\t\t\t\t\t  </DVR>");
}

TEST(ICatchDocuments, AClosingCDataMarkerFromTheRecorderIsSplitInBothUploads)
{
    // Each text comes back from the recorder and goes into a CDATA section:
    // the request must stay well-formed to a strict reader, and the
    // document inside must read back with the recorder's text as it was.
    const struct {
        const char* what;
        std::string reply;  // the login reply
        std::string attribute;
        std::string value;
    } cases[] = {
        {"a note", LoginReply("<Service><DHCP Note=\"a]]>b\" /></Service>"), "Note", "a]]>b"},
        {"the fuzzer's reply", "<DHCP =\"]]><\"/>", "", ""},
        {"two in a row", LoginReply("<Service><DHCP Note=\"]]>]]>\" /></Service>"), "Note", "]]>]]>"},
        {"an extra bracket", LoginReply("<Service><DHCP Note=\"]]]>\" /></Service>"), "Note", "]]]>"},
        {"a mask", LoginReply("<Service><Static Enable=\"False\" Mask=\"x]]>\" /></Service>"), "Mask", "x]]>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string request = ICatchDvrHttpCtrl::build_service_xml(
            c.reply, Record("10.0.0.5", "80", "DHCP", "10.0.0.1", "10.0.0.2"), 0);
        std::string error;
        // A strict parser must accept the whole request, so no "]]>" from the reply may end the
        // CDATA section early.
        ASSERT_TRUE(nktest::StrictWellFormed(request, &error)) << error << "\n" << request;
        std::string inner;
        ASSERT_TRUE(nktest::StrictElementText(request, "SetConfiguration", &inner));
        // Inside SetConfiguration the inner declaration comes right after the six tabs.
        EXPECT_EQ(inner.find(kDecl), kTabs6.size()) << inner;
        if (c.attribute.empty())
            continue;
        std::string value;
        const char* element = c.attribute == "Mask" ? "Static" : "DHCP";
        // The value read from the inner document must equal the recorder's, closing marker
        // included.
        ASSERT_TRUE(nktest::StrictAttribute(std::string(XmlTrimSpace(inner)), element, c.attribute, &value)) << inner;
        EXPECT_EQ(value, c.value);
    }

    // The system element is sent back as the recorder gave it.
    const std::string system = "<System Name=\"YQBiAGMA\" Note=\"]]>\"><A>]]&gt;</A></System>";
    const std::string request = ICatchDvrHttpCtrl::setconfiguration_document(system);
    std::string inner;
    ASSERT_TRUE(nktest::StrictElementText(request, "SetConfiguration", &inner)) << request;
    EXPECT_EQ(inner, kDecl + kDvr + system + "</DVR>");
}

// ---- texts ------------------------------------------------------------------------

// The UTF-16 little-endian bytes of `units` in the simulator's own Base64.
std::string SimBase64(const std::u16string& units)
{
    std::string bytes;
    for (char16_t u : units) {
        // Low byte first, then the high byte, as in UTF-16 little-endian.
        bytes += static_cast<char>(u & 0xff);
        bytes += static_cast<char>(u >> 8);
    }
    return nksim::Base64Encode(bytes);
}

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

TEST(ICatchNameCodec, RoundTripTable)
{
    struct Case {
        std::u16string name;
        std::string base64;
    };
    // A character outside the basic plane travels as its two surrogate units; the names of 31 to
    // 64 units check longer inputs against the simulator's own Base64.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"abc", "YQBiAGMA"},
        {u"Caf\u00e9", "QwBhAGYA6QA="},
        {u"\u540d\u524d", "DVRNUg=="},
        {u"\U0001F600", "PdgA3g=="},
        {u"a", "YQA="},
        {u"\xD800", "ANg="},  // a lone surrogate travels as the unit it is
        {Repeat(u'A', 31), SimBase64(Repeat(u'A', 31))},
        {Repeat(u'B', 32), SimBase64(Repeat(u'B', 32))},
        {Repeat(u'C', 40), SimBase64(Repeat(u'C', 40))},
        {Repeat(u'\u00e9', 64), SimBase64(Repeat(u'\u00e9', 64))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(ICatchDvrHttpCtrl::encode_system_name(c.name), c.base64);
        EXPECT_EQ(ICatchDvrHttpCtrl::decode_system_name(c.base64), c.name);
    }
}

TEST(ICatchNameCodec, DecodingOddInput)
{
    struct Case {
        std::string base64;
        std::u16string name;
    };
    // Decoding never fails: odd or short input only gives a shorter name, as each case below
    // shows.
    const std::vector<Case> cases = {
        {"YQBi", u"a"},                                     // an odd byte count: the last byte is no unit
        {"YQAAAGIA", u"a"},                                 // the name ends at its first U+0000
        {"YQBiAGMA\r\n", u"abc"},                           // characters after the last group are ignored
        {"YQ**", u"\x3F61"},                                // "*" decodes as all ones, nothing is rejected
        {"YQB", u""},                                       // no whole group
        {SimBase64(Repeat(u'Z', 150)), Repeat(u'Z', 150)},  // longer than any name: still whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(ICatchDvrHttpCtrl::decode_system_name(c.base64), c.name);
    }
}

TEST(ICatchExtract, ElementNamesMatchWhole)
{
    const std::string text =
        "<Service><DHCPServer Enable=\"False\" /><NTPServer Server=\"\" /><NTP Enable=\"True\"/>"
        "<DHCP Enable=\"True\"\n/><P2P/></Service>";
    // Names match whole: DHCP skips DHCPServer, NTP skips NTPServer, and the element comes back as
    // written, newline before "/>" included.
    EXPECT_EQ(ICatchDvrHttpCtrl::extract_element(text, "DHCP"), "<DHCP Enable=\"True\"\n/>");
    EXPECT_EQ(ICatchDvrHttpCtrl::extract_element(text, "DHCPServer"), "<DHCPServer Enable=\"False\" />");
    EXPECT_EQ(ICatchDvrHttpCtrl::extract_element(text, "NTP"), "<NTP Enable=\"True\"/>");
    EXPECT_EQ(ICatchDvrHttpCtrl::extract_element(text, "P2P"), "<P2P/>");
    EXPECT_EQ(ICatchDvrHttpCtrl::extract_element(text, "Mobile"), "");
    // An element that is never closed counts as absent.
    EXPECT_EQ(ICatchDvrHttpCtrl::extract_element("<Static IP=\"1\">", "Static"), "");  // never closed
}

TEST(ICatchLease, ThreeCalendarYearsAheadInLocalTime)
{
    struct Case {
        const char* tz;
        std::time_t now;
        std::string lease;
    };
    // Worked numbers: 1794694400 minus 1700000000 is 94694400 s, or 1096 days, three years
    // spanning the 2024 leap day. The second case is also 1096 days, Feb 29 landing on Mar 1. In
    // the third, local time is already Mar 1 2024, so three years are 1095 days, 94608000 s.
    const std::vector<Case> cases = {
        {"UTC0", 1700000000, "1794694400"},   // 2023-11-14 22:13:20 -> 2026-11-14 22:13:20
        {"UTC0", 1709247600, "1803942000"},   // 2024-02-29 23:00 -> 2027-03-01 23:00
        {"XYZ-2", 1709247600, "1803855600"},  // local 2024-03-01 01:00 -> 2027-03-01 01:00
    };
    nktest::ScopedEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        env.Set("TZ", c.tz);
        // tzset makes the C library reread TZ; without it local time would stay in the previous
        // zone.
        tzset();
        EXPECT_EQ(ICatchDvrHttpCtrl::lease_time(c.now), c.lease);
    }
    // TZ is unset and reread so later tests run in the default zone.
    env.Unset("TZ");
    tzset();
}

// ---- against the simulated recorder ---------------------------------------------------

struct Upload {
    // The single multipart part's file name, content type and data; all three stay empty when the
    // body held anything else.
    std::string file;
    std::string type;
    std::string document;
};

class ICatchDriverTest : public ::testing::Test {
protected:
    // Every test starts against a recorder in its first state.
    void SetUp() override { Fresh(); }

    // A new recorder in its first state and a new driver.
    void Fresh()
    {
        nksim::Config c = nktest::BasicDevice("icatch", "icatch", kMac, kAddress, kUser, kPassword);
        c.realm = "icatch";
        recorder_ = std::make_unique<nktest::LoopbackSim>(c);
        driver_ = std::make_unique<ICatchDvrHttpCtrl>(kTimeoutMs);
        driver_->set_wall_clock([] { return std::time_t{1700000000}; });
    }

    nktest::LoopbackSim& recorder() { return *recorder_; }

    // The documents posted to /dvr/cmd from log entry `from` on.
    std::vector<Upload> Uploads(std::size_t from)
    {
        std::vector<Upload> out;
        for (const auto& e : recorder().Requests(from, "/dvr/cmd")) {
            std::string type;
            for (const auto& h : e.headers)
                if (nksim::EqualsNoCase(h.first, "Content-Type"))
                    type = h.second;
            std::string boundary;
            std::vector<nksim::FormPart> parts;
            Upload u;
            // A body that is not exactly one multipart part is still pushed, empty, so the list
            // has one entry per POST.
            if (nksim::MultipartBoundary(type, &boundary) && nksim::ParseMultipart(e.body, boundary, &parts) &&
                parts.size() == 1) {
                u.file = parts[0].filename;
                u.type = parts[0].type;
                u.document = parts[0].data;
            }
            out.push_back(u);
        }
        return out;
    }

    std::vector<RecordingCallback::Report> Run(bool setip, const std::string& key, const std::string& address = "")
    {
        RecordingCallback calls;
        // An empty address means the recorder's own; tests pass other addresses to force failures.
        const std::string to = address.empty() ? recorder().Addr() : address;
        if (setip)
            driver_->SetIP(key, to, kUser, kPassword, calls.Callback());
        else
            driver_->Login(key, to, kUser, kPassword, calls.Callback());
        // The driver reports before it returns, so the reports are complete here.
        return calls.Reports();
    }

    std::string Current(const std::string& ipType = "Static IP", const std::string& name = "DVR 1")
    {
        return Record("10.0.0.5", "8080", ipType, "10.0.0.1", "10.0.0.2", name);
    }

    std::unique_ptr<nktest::LoopbackSim> recorder_;
    std::unique_ptr<ICatchDvrHttpCtrl> driver_;
};

// "<missing>" tells a leaf absent from the record apart from one that is present but empty.
std::string Leaf(const std::string& record, const char* path) { return nktest::RecordLeaf(record, path, "<missing>"); }

// The file names of the uploads, in the order sent.
std::vector<std::string> Files(const std::vector<Upload>& uploads)
{
    std::vector<std::string> files;
    for (const auto& u : uploads)
        files.push_back(u.file);
    return files;
}

// The document of the upload named `file`; "" when none was sent.
std::string Document(const std::vector<Upload>& uploads, const char* file)
{
    for (const auto& u : uploads)
        if (u.file == file)
            return u.document;
    return "";
}

bool Has(const std::vector<std::string>& events, const std::string& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// The Service element of an uploaded service configuration, parsed.
std::unique_ptr<XmlElement> UploadedService(const std::string& document)
{
    const std::size_t at = document.find("<Service>");
    const std::size_t end = document.find("</Service>");
    auto e = std::make_unique<XmlElement>();
    // The element runs to the end of "</Service>", ten characters on from its start; no element,
    // or one that fails to parse, gives nullptr.
    if (at == std::string::npos || end == std::string::npos || e->Parse(document.substr(at, end + 10 - at)) != 0)
        return nullptr;
    return e;
}

TEST_F(ICatchDriverTest, LoginReadsTheNetworkSettings)
{
    ASSERT_TRUE(recorder().SetOption("gateway", "192.168.5.1"));
    ASSERT_TRUE(recorder().SetOption("dns", "192.168.5.2"));
    // The log size is taken before the call, so Uploads and Requests see only this login's
    // requests.
    const std::size_t before = recorder().LogSize();
    const auto reports = Run(false, "key-1");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, "key-1");
    const std::string& r = reports[0].result;
    EXPECT_EQ(Leaf(r, "Ipv4/DNS1"), "192.168.5.2");
    EXPECT_EQ(Leaf(r, "Ipv4/DNS2"), "0.0.0.0");
    EXPECT_EQ(Leaf(r, "Ipv4/Gateway"), "192.168.5.1");
    EXPECT_EQ(Leaf(r, "Ipv4/Mask"), "255.255.255.0");
    EXPECT_EQ(Leaf(r, "IpType"), "Static IP");
    EXPECT_EQ(Leaf(r, "MacAddr"), "N/A");
    const auto uploads = Uploads(before);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].file, "icatch_login.xml");
    EXPECT_EQ(uploads[0].type, "application/xml");
    // Login posts only the login document, as application/xml.
    EXPECT_EQ(uploads[0].document, nk::MakeICatchLoginDocument());
    // The login request carried credentials the simulator accepted.
    EXPECT_EQ(recorder().Requests(before)[0].auth, "ok");
}

TEST_F(ICatchDriverTest, LoginAddressModeTable)
{
    struct Case {
        const char *staticOn, *dhcpOn, *pppoeOn, *ipType;
    };
    // Static alone gives Static IP, with DHCP too it gives DHCP, with PPPoE as well it gives
    // PPPoE; Static off, or spelled "true" rather than "True", gives an empty IpType.
    const std::vector<Case> cases = {
        {"True", "False", "False", "Static IP"}, {"True", "True", "False", "DHCP"}, {"True", "True", "True", "PPPoE"},
        {"False", "False", "False", ""},         {"true", "False", "False", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.staticOn) + c.dhcpOn + c.pppoeOn);
        ASSERT_TRUE(recorder().SetOption("static", c.staticOn));
        ASSERT_TRUE(recorder().SetOption("dhcp", c.dhcpOn));
        ASSERT_TRUE(recorder().SetOption("pppoe", c.pppoeOn));
        const auto reports = Run(false, "k");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(Leaf(reports[0].result, "IpType"), c.ipType);
        EXPECT_EQ(Leaf(reports[0].result, "Ipv4/DNS2"), "0.0.0.0");
    }
}

TEST_F(ICatchDriverTest, LoginFailuresReportOnceEmpty)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    // The simulator refuses with 401; the login still reports once, empty, and logs the reason.
    ASSERT_TRUE(recorder().sim().Set("401"));
    std::size_t before = recorder().LogSize();
    auto reports = Run(false, "k");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "");
    ASSERT_TRUE(recorder().sim().Clear("401"));
    EXPECT_TRUE(viewer.WaitForText("Check Login Error. Reason = 401"));

    // Return 1 in the reply also fails the login, after its one request.
    ASSERT_TRUE(recorder().SetOption("return", "1"));
    before = recorder().LogSize();
    reports = Run(false, "k");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "");
    EXPECT_EQ(recorder().Requests(before).size(), 1u);

    before = recorder().LogSize();
    // Port 0 fails before any request is made.
    reports = Run(false, "k", "127.0.0.130:0");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "");
    EXPECT_EQ(recorder().Requests(before).size(), 0u);
}

TEST_F(ICatchDriverTest, GetSystemInfoCompletesTheRecord)
{
    ASSERT_TRUE(recorder().SetOption("model", "IC-32"));
    ASSERT_TRUE(recorder().SetOption("version", "2.0.1"));
    // Over 40 code units with an accented letter and an emoji: the name must come back whole.
    const std::string name =
        "Entr\xc3\xa9"
        "e 1234567890123456789012345678901234 \xf0\x9f\x98\x80";  // 40+ units
    ASSERT_TRUE(recorder().SetOption("name", name));
    const std::string record = Record("1.2.3.4", "80", "DHCP", "0.0.0.0", "0.0.0.0", "old");
    const std::size_t before = recorder().LogSize();
    const std::string r = driver_->GetSystemInfo(record, recorder().Addr());
    EXPECT_EQ(Leaf(r, "ModelName"), "IC-32");
    EXPECT_EQ(Leaf(r, "FwVer"), "2.0.1");
    EXPECT_EQ(Leaf(r, "DeviceName"), name);
    // Fields the recorder does not give keep the record's values.
    EXPECT_EQ(Leaf(r, "Ipv4/Addr"), "1.2.3.4");
    const auto requests = recorder().Requests(before);
    ASSERT_EQ(requests.size(), 1u);
    // System information is read without authentication.
    EXPECT_EQ(requests[0].auth, "none");

    // A 404 answer, or an address whose port is not a number, leaves the record unchanged.
    ASSERT_TRUE(recorder().SetOption("brief", "404"));
    EXPECT_EQ(driver_->GetSystemInfo(record, recorder().Addr()), record);
    EXPECT_EQ(driver_->GetSystemInfo(record, "127.0.0.130:x"), record);
}

TEST_F(ICatchDriverTest, SetIpStaticSameNameUploadsThreeDocuments)
{
    const std::string record = Current();
    const std::size_t before = recorder().LogSize();
    const auto reports = Run(true, record);
    ASSERT_EQ(reports.size(), 1u);
    // SetIP reports under the record's MAC, with the record itself as its result.
    EXPECT_EQ(reports[0].key, kMac);
    EXPECT_EQ(reports[0].result, record);
    const auto uploads = Uploads(before);
    // The name is read first; the address change goes last.
    EXPECT_EQ(Files(uploads),
              (std::vector<std::string>{"icatch_getconfiguration.xml", "icatch_login.xml", "icatch_setip.xml"}));
    ASSERT_EQ(uploads.size(), 3u);
    for (const auto& u : uploads)
        EXPECT_EQ(u.type, "application/xml");
    EXPECT_EQ(uploads[0].document, ICatchDvrHttpCtrl::getconfiguration_document());
    const auto events = recorder().Events();
    ASSERT_FALSE(events.empty());
    // The recorder applied static mode with the record's address, gateway, DNS and port.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "set service DHCP=False Static=True IP=10.0.0.5 Gateway=10.0.0.1 DNS=10.0.0.2 Port=8080"),
              events.end());
    // The recorder's DHCP server and NTP server stay as they were.
    auto service = UploadedService(uploads[2].document);
    ASSERT_TRUE(service);
    std::string v;
    EXPECT_EQ(service->GetAttribute("DHCPServer", "LeaseTime", v), 0);
    // These values come from the configuration the recorder sent, not from defaults.
    EXPECT_EQ(v, "86400");
    EXPECT_EQ(service->GetAttribute("Mail", "Password", v), 0);
    EXPECT_EQ(v, "mail-secret");
}

TEST_F(ICatchDriverTest, SetIpAddressModes)
{
    struct Case {
        const char* ipType;
        const char* pppoe;
        std::string event;
    };
    const std::string addr = kAddress;
    const std::vector<Case> cases = {
        // DHCP swaps only the two Enable values.
        {"DHCP", "False", "set service DHCP=True Static=False IP=" + addr + " Gateway=0.0.0.0 DNS=0.0.0.0 Port=8080"},
        {"PPPoE", "True", "set service DHCP=False Static=True IP=10.0.0.5 Gateway=10.0.0.1 DNS=10.0.0.2 Port=8080"},
        {"Unknown", "False", "set service DHCP=False Static=True IP=10.0.0.5 Gateway=10.0.0.1 DNS=10.0.0.2 Port=8080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ipType);
        // Each case needs a fresh recorder, since the previous one changed its settings.
        Fresh();
        ASSERT_TRUE(recorder().SetOption("pppoe", c.pppoe));
        const std::size_t before = recorder().LogSize();
        // The DHCP event's kAddress and zero gateway and DNS are not the record's, while PPPoE and
        // an unknown type are applied like Static IP.
        const auto reports = Run(true, Current(c.ipType));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].result, "");
        const auto events = recorder().Events();
        EXPECT_NE(std::find(events.begin(), events.end(), c.event), events.end());
        auto service = UploadedService(Document(Uploads(before), ICatchDvrHttpCtrl::kSetIpFile));
        ASSERT_TRUE(service);
        std::string v;
        service->GetAttribute("PPPoE", "Enable", v);
        EXPECT_EQ(v, c.pppoe);  // never changed
        service->GetAttribute("PPPoE", "Type", v);
        // PPPoE's Enable is left alone, but its Type becomes WAN like the others.
        EXPECT_EQ(v, "WAN");
    }
}

TEST_F(ICatchDriverTest, SetIpFillsMissingServersAndMatchesWholeNames)
{
    nktest::ScopedEnv env;
    env.Set("TZ", "UTC0");
    tzset();
    // The recorder sends no DHCPServer or NTPServer element, so the driver adds both, disabled,
    // with zero addresses and a lease three years past the fixed clock.
    ASSERT_TRUE(recorder().SetOption("defaults", "absent"));
    std::size_t before = recorder().LogSize();
    ASSERT_EQ(Run(true, Current()).size(), 1u);
    std::string doc = Document(Uploads(before), ICatchDvrHttpCtrl::kSetIpFile);
    EXPECT_NE(doc.find("<DHCPServer Enable=\"False\" StartIP=\"0.0.0.0\" EndIP=\"0.0.0.0\" "
                       "Gateway=\"0.0.0.0\" DNS=\"0.0.0.0\" LeaseTime=\"1794694400\"/>"
                       "<NTPServer Enable=\"False\" Interval=\"0\" Server=\"\"/>"),
              std::string::npos)
        << doc;
    env.Unset("TZ");
    tzset();

    // DHCPServer and NTPServer listed before DHCP and NTP: each element once.
    Fresh();
    ASSERT_TRUE(recorder().SetOption("order", "servers-first"));
    before = recorder().LogSize();
    ASSERT_EQ(Run(true, Current("DHCP")).size(), 1u);
    doc = Document(Uploads(before), ICatchDvrHttpCtrl::kSetIpFile);
    // Each tag, trailing space included, must occur once; the space keeps "<DHCP " from matching
    // "<DHCPServer".
    for (const char* tag : {"<DHCPServer ", "<NTPServer ", "<DHCP ", "<NTP "}) {
        const std::size_t first = doc.find(tag);
        EXPECT_NE(first, std::string::npos) << tag;
        EXPECT_EQ(doc.find(tag, first + 1), std::string::npos) << tag;
    }
    auto service = UploadedService(doc);
    ASSERT_TRUE(service);
    std::string v;
    service->GetAttribute("DHCP", "Enable", v);
    // The element edited is DHCP itself, not the DHCPServer listed before it.
    EXPECT_EQ(v, "True");
}

TEST_F(ICatchDriverTest, SetIpValuesNeedingEscapesReadBack)
{
    // Every character XML escapes, sent as the gateway.
    const std::string odd = "a&b<c>\"d'e";
    const std::size_t before = recorder().LogSize();
    ASSERT_EQ(Run(true, Record("10.0.0.5", "8080", "Static IP", odd, "x&amp;y")).size(), 1u);
    auto service = UploadedService(Document(Uploads(before), ICatchDvrHttpCtrl::kSetIpFile));
    ASSERT_TRUE(service);
    std::string v;
    service->GetAttribute("Static", "Gateway", v);
    EXPECT_EQ(v, odd);
    service->GetAttribute("Static", "DNS", v);
    // Text that already looks escaped is escaped again, so it reads back as the same literal
    // "x&amp;y".
    EXPECT_EQ(v, "x&amp;y");
}

TEST_F(ICatchDriverTest, SetIpNameChanges)
{
    struct Case {
        std::string name;
        std::size_t uploads;
    };
    // Three uploads mean no system set; four add it after the configuration read; two end with the
    // address alone.
    const std::vector<Case> cases = {
        {"DVR 1", 3},
        {"dvr 1", 4},  // a change of letter case is a change
        {"\xe5\x90\x8d\xe5\x89\x8d \xf0\x9f\x98\x80", 4},
        {std::string(40, 'L'), 4},
        // Not UTF-8 (Latin-1, GBK): a listed name sent back unedited; the
        // recorder keeps its own, and only the address goes.
        {"Cam\xe9ra", 2},
        {"\xc9\xe3\xcf\xf1\xbb\xfa 1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::size_t before = recorder().LogSize();
        const std::string record = Current("Static IP", c.name);
        const auto reports = Run(true, record);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].result, record);
        const auto uploads = Uploads(before);
        ASSERT_EQ(uploads.size(), c.uploads);
        // With no system set the recorder still has its own name.
        if (c.uploads < 4) {
            EXPECT_EQ(Files(uploads).back(), "icatch_setip.xml");
            EXPECT_EQ(Leaf(driver_->GetSystemInfo(record, recorder().Addr()), "DeviceName"), "DVR 1");
            continue;
        }
        EXPECT_EQ(Files(uploads),
                  (std::vector<std::string>{"icatch_getconfiguration.xml", "icatch_setconfiguration.xml",
                                            "icatch_login.xml", "icatch_setip.xml"}));
        // Only the name's value changes; every other attribute and child stays.
        const std::string system = "<System Name=\"" + SimBase64(XmlUtf8ToUtf16(c.name)) +
                                   "\" Language=\"English\" TimeZone=\"8\">\n<Video Standard=\"NTSC\" "
                                   "Channels=\"16\" />\n</System>";
        EXPECT_EQ(uploads[1].document, ICatchDvrHttpCtrl::setconfiguration_document(system));
        // The simulator logs the decoded name.
        EXPECT_TRUE(Has(recorder().Events(), "set system " + c.name));
        // The recorder now tells the new name.
        EXPECT_EQ(Leaf(driver_->GetSystemInfo(record, recorder().Addr()), "DeviceName"), c.name);
    }
}

TEST_F(ICatchDriverTest, SetIpFailuresReportOnceEmpty)
{
    struct Case {
        const char* what;
        const char* option;
        const char* value;
        std::string name;
        std::size_t uploads;
    };
    // An emoji is two UTF-16 units, so this string is 2 + 62 = 64 units.
    const std::string units64 = "\xf0\x9f\x98\x80" + std::string(62, 'x');
    // The name step comes first: when it fails, the address is not sent.
    const std::vector<Case> cases = {
        {"login refused", "", "", "DVR 1", 1},
        {"no named System element", "system", "absent", "DVR 1", 1},
        {"system refused", "set", "500", "New", 2},
        {"connection closed on the set", "set", "close", "New", 2},
        {"65 code units", "", "", std::string(65, 'n'), 0},
        {"an emoji makes 65", "", "", units64 + "y", 0},
    };
    // uploads counts the POSTs to /dvr/cmd made before the failure; a 65-unit name is refused
    // before any.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // A login refusal is set through the simulator's 401 switch, not through an option.
        if (std::string(c.what) == "login refused") {
            ASSERT_TRUE(recorder().sim().Set("401"));
        }
        if (*c.option) {
            ASSERT_TRUE(recorder().SetOption(c.option, c.value));
        }
        const std::size_t before = recorder().LogSize();
        const auto reports = Run(true, Current("Static IP", c.name));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].key, kMac);
        EXPECT_EQ(reports[0].result, "");
        EXPECT_EQ(recorder().Requests(before, "/dvr/cmd").size(), c.uploads);
    }

    // 64 code units (an emoji is two) are taken.
    Fresh();
    // 64 units is the largest name the driver takes.
    const auto reports = Run(true, Current("Static IP", units64));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].result, "");
    EXPECT_TRUE(Has(recorder().Events(), "set system " + units64));

    // An address the driver cannot split sends nothing.
    const std::size_t before = recorder().LogSize();
    // Port 99999 is out of range: nothing is sent and the report is empty.
    const auto bad = Run(true, Current(), "127.0.0.130:99999");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].result, "");
    EXPECT_EQ(recorder().Requests(before).size(), 0u);
}

TEST_F(ICatchDriverTest, ARefusedSetReportsEmpty)
{
    // By status or by the Return of the recorder's reply. A refused name
    // leaves the address alone; a refused address comes after the name.
    struct Case {
        const char* option;
        const char* value;
        const char* file;
        std::vector<std::string> sent;
    };
    // A refused system set stops before login and address; a refused service set comes after all
    // four uploads.
    const std::vector<std::string> nameOnly = {"icatch_getconfiguration.xml", "icatch_setconfiguration.xml"};
    const std::vector<std::string> all = {"icatch_getconfiguration.xml", "icatch_setconfiguration.xml",
                                          "icatch_login.xml", "icatch_setip.xml"};
    const std::vector<Case> cases = {
        {"set", "500", "system.xml", nameOnly},
        {"set_return", "-1", "system.xml", nameOnly},
        {"set", "500", "service.xml", all},
        {"set_return", "1", "service.xml", all},
        // Both configuration reads answer Return 1: nothing is set.
        {"return", "1", "", {"icatch_getconfiguration.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value + " " + c.file);
        Fresh();
        // set_file picks the file whose set the recorder refuses.
        ASSERT_TRUE(recorder().SetOption(c.option, c.value));
        if (*c.file) {
            ASSERT_TRUE(recorder().SetOption("set_file", c.file));
        }
        const std::size_t before = recorder().LogSize();
        const auto reports = Run(true, Current("Static IP", "Other"));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].result, "");
        EXPECT_EQ(Files(Uploads(before)), c.sent);
        if (*c.file) {
            // The recorder's last event names the file it refused.
            EXPECT_EQ(recorder().Events().back(), std::string("refused set ") + c.file);
        }
    }
}

TEST_F(ICatchDriverTest, TheLogNamesTheRecordersReturn)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    // The Return value -7 of the service set must appear in the log with the recorder's address.
    ASSERT_TRUE(recorder().SetOption("set_return", "-7"));
    ASSERT_TRUE(recorder().SetOption("set_file", "service.xml"));
    const auto reports = Run(true, Current());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "");
    EXPECT_TRUE(viewer.WaitForText("Service configuration refused by 127.0.0.130: Return = -7"));
}

// A recorder that applies its new address and port at once: a step sent
// after the address change would go to where the recorder no longer is.
TEST_F(ICatchDriverTest, ARecorderThatMovesAtOnceGetsEveryStep)
{
    struct Case {
        const char* what;
        const char* ipType;
        std::string addr;
        bool newPort;
    };
    const std::vector<Case> cases = {
        {"new address", "Static IP", "127.0.0.131", false},
        {"new port", "Static IP", kAddress, true},
        {"new address and port", "Static IP", "127.0.0.131", true},
        {"DHCP with a new port", "DHCP", kAddress, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // move=now makes the simulator take its new address and port as soon as the service set
        // arrives.
        ASSERT_TRUE(recorder().SetOption("move", "now"));
        const std::string oldAddr = recorder().Addr();
        int port = recorder().Port();
        if (c.newPort) {
            // A free port on the target address, so the recorder can move there.
            port = nktest::FreeLoopbackPort(c.addr);
            ASSERT_GT(port, 0);
        }
        const std::string record = Record(c.addr, std::to_string(port), c.ipType, "127.0.0.1", "127.0.0.1",
                                          "Moved recorder");
        const std::size_t before = recorder().LogSize();
        const auto reports = Run(true, record);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].result, record);
        const auto events = recorder().Events();
        EXPECT_TRUE(Has(events, "set system Moved recorder"));
        EXPECT_TRUE(Has(events, "moved " + c.addr + ":" + std::to_string(port)));
        // The move is the last event, so the name was set before the address changed.
        EXPECT_EQ(events.back(), "moved " + c.addr + ":" + std::to_string(port));
        // All four uploads reached the recorder at its old address.
        EXPECT_EQ(Uploads(before).size(), 4u);
        // The recorder answers only where it now is, with its new name.
        const std::string now = c.addr + ":" + std::to_string(port);
        EXPECT_EQ(Leaf(driver_->GetSystemInfo(record, now), "DeviceName"), "Moved recorder");
        // The old address no longer answers, so the record comes back unchanged.
        EXPECT_EQ(driver_->GetSystemInfo(record, oldAddr), record);
    }
}

TEST_F(ICatchDriverTest, TheFactoryGivesThisDriverAndStubsStaySilent)
{
    auto d = nk::MakeDriver("ICatchDvr", kTimeoutMs, nullptr);
    ASSERT_TRUE(d);
    // The factory's ICatchDvr name yields this class.
    EXPECT_NE(dynamic_cast<ICatchDvrHttpCtrl*>(d.get()), nullptr);
    RecordingCallback calls;
    const std::size_t before = recorder().LogSize();
    // These methods are stubs: no request reaches the recorder and no report is made.
    d->Reboot("k", recorder().Addr(), kUser, kPassword, calls.Callback());
    d->LoadConfigulation("k", recorder().Addr(), kUser, kPassword, calls.Callback());
    d->SaveConfigulation("k", recorder().Addr(), kUser, kPassword, calls.Callback());
    d->UpdateFirmware("k", recorder().Addr(), kUser, kPassword, calls.Callback());
    d->LoadDefault("k", recorder().Addr(), kUser, kPassword, calls.Callback());
    d->QueryUpdateFirmwareProgress("k", calls.Callback());
    d->QueryRebootProgress("k", calls.Callback());
    EXPECT_EQ(d->GetMCUVersion("<DeviceInfo/>", recorder().Addr()), "");
    EXPECT_EQ(calls.Count(), 0u);
    EXPECT_TRUE(recorder().Requests(before).empty());
    // An empty callback is never called.
    d->Login("k", recorder().Addr(), kUser, kPassword, nullptr);
    d->SetIP(Current(), recorder().Addr(), kUser, kPassword, nullptr);
}

TEST_F(ICatchDriverTest, TheLogShowsNoPasswordDocumentOrConfiguration)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    ASSERT_EQ(Run(false, "k").size(), 1u);
    ASSERT_EQ(Run(true, Current("Static IP", "Renamed")).size(), 1u);
    driver_->GetSystemInfo(Current(), recorder().Addr());
    ASSERT_TRUE(recorder().SetOption("return", "1"));
    ASSERT_EQ(Run(false, "k").size(), 1u);
    // Waits for eight logged lines before checking them.
    ASSERT_TRUE(viewer.WaitFor(8));
    const auto texts = viewer.Texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& line : texts) {
        // Besides the password, the recorder's configured secrets and any piece of an uploaded or
        // received document must stay out of every line.
        for (const char* secret : {kPassword, "mail-secret", "ddns-secret", "<?xml", "<Service", "<System", "CDATA"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
}

}  // namespace

// The ONVIF driver against a simulated device on loopback: the three request
// bodies byte for byte, what reaches the device, what Login reports for each
// kind of reply (prefixes, protocol order, DHCP texts, error pages, refusals,
// SOAP faults, no answer at all), and what the log never shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverFactory.h"
#include "drivers/ONVIFHttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/netlab/netlab.h"
#include "tests/support/fake_viewer.h"

namespace {

using nktest::RecordingCallback;

// Every ONVIFHttpCtrl the fixture builds uses this command time-out.
const std::int32_t kTimeoutMs = 1500;
const char kAddress[] = "127.0.0.71";
const char kMac[] = "02:00:00:00:71:01";
// TheLogShowsNoPassword searches the log for the prefix "Se(ret" of this password.
const char kPassword[] = "Se(ret-71";
const char kService[] = "/onvif/device_service";

nktest::LoopbackSim& TheDevice()
{
    // A function-local static builds the simulator once, on first use, and all tests here share
    // it; TearDown resets it between tests instead of rebuilding it.
    static nktest::LoopbackSim device([] {
        nksim::Config c;
        c.name = "onvif";
        c.personality = "onvif";
        c.mac = kMac;
        c.addresses = {kAddress};
        c.lifetime_s = 600;
        return c;
    }());
    return device;
}

// The bodies as a device must receive them, written out here by hand.
const char kNamespaces[] =
    " xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\">";
// The information body has no whitespace between its elements, while the protocols and interfaces
// bodies hold runs of tabs; the comparison is byte for byte, so every tab has to match the
// driver's strings.
const std::string kInformationBody = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope") +
                                     kNamespaces +
                                     "<soap:Body><tds:GetDeviceInformation /></soap:Body></soap:Envelope>";
const std::string kProtocolsBody = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\t\t\t<soap:Envelope") +
                                   kNamespaces +
                                   "\t\t\t\t<soap:Body>\t\t\t\t\t<tds:GetNetworkProtocols />\t\t\t\t</soap:Body>"
                                   "\t\t\t</soap:Envelope>";
const std::string kInterfacesBody = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\t\t<soap:Envelope") +
                                    kNamespaces +
                                    "\t\t\t<soap:Body>\t\t\t\t<tds:GetNetworkInterfaces />\t\t\t</soap:Body>"
                                    "\t\t</soap:Envelope>";

// The three fields the driver fills into the 1.5 template; the test cases compare "N/A" where a
// field was not learnt.
struct Leaves {
    std::string fwVer, httpPort, ipType;
};

// The three leaves of a reported record; the rest of it must be the blank
// template of version 1.5.
Leaves Read(const std::string& result)
{
    // A parse failure is recorded, but Read still goes on and returns whatever leaves GetText
    // finds.
    XmlElement record;
    EXPECT_EQ(record.Parse(result), 0) << result;
    Leaves l;
    record.GetText("FwVer", l.fwVer);
    record.GetText("HttpPort", l.httpPort);
    record.GetText("IpType", l.ipType);
    // The found leaves are copied into a fresh template and the two whole documents are compared,
    // so a change the driver made to any other element fails the test.
    XmlElement blank;
    EXPECT_EQ(blank.Parse(MakeDeviceInfoTemplate("1.5")), 0);
    blank.SetText("FwVer", l.fwVer);
    blank.SetText("HttpPort", l.httpPort);
    blank.SetText("IpType", l.ipType);
    EXPECT_EQ(record.ToString(), blank.ToString());
    return l;
}

class OnvifDriverTest : public ::testing::Test {
protected:
    // Each test gets a new driver; TearDown destroys it first and then resets the shared device,
    // so options and scripts set by one test do not reach the next.
    void SetUp() override { driver_ = std::make_unique<ONVIFHttpCtrl>(kTimeoutMs); }
    void TearDown() override
    {
        driver_.reset();
        device().Reset();
    }

    static nktest::LoopbackSim& device() { return TheDevice(); }

    // One Login at `address`; its one report's result.
    std::string Login(const std::string& address)
    {
        RecordingCallback recorder;
        driver_->Login(kMac, address, "admin", kPassword, recorder.Callback());
        // The reports are read straight after Login returns, with no wait, so each test expects
        // the driver to have called back exactly once by then.
        const auto reports = recorder.Reports();
        EXPECT_EQ(reports.size(), 1u);
        if (reports.empty())
            return "<missing/>";
        EXPECT_EQ(reports[0].key, kMac);
        return reports[0].result;
    }
    std::string Login() { return Login(device().Addr()); }

    std::unique_ptr<ONVIFHttpCtrl> driver_;
};

TEST(OnvifRequestBodies, AreTheDocumentsWrittenOut)
{
    // The body builders are static and compared with the bodies written out above.
    EXPECT_EQ(ONVIFHttpCtrl::device_information_body(), kInformationBody);
    EXPECT_EQ(ONVIFHttpCtrl::network_protocols_body(), kProtocolsBody);
    EXPECT_EQ(ONVIFHttpCtrl::network_interfaces_body(), kInterfacesBody);
}

TEST(OnvifHttpPort, TakesTheHttpBlocksPortElseTheFirstPort)
{
    // Builds one protocol block; when the port is empty the block has no Port element.
    const auto block = [](const std::string& name, const std::string& port) {
        return "<tds:NetworkProtocols><tt:Name>" + name + "</tt:Name><tt:Enabled>true</tt:Enabled>" +
               (port.empty() ? "" : "<tt:Port>" + port + "</tt:Port>") + "</tds:NetworkProtocols>";
    };
    const struct {
        const char* what;
        std::string reply;
        std::string port;
    } cases[] = {
        {"HTTP first", block("HTTP", "8080") + block("RTSP", "554"), "8080"},
        {"RTSP first", block("RTSP", "554") + block("HTTP", "8080"), "8080"},
        {"HTTPS is not HTTP", block("HTTPS", "443") + block("RTSP", "554"), "443"},
        {"the first HTTP block", block("RTSP", "554") + block("HTTP", "81") + block("HTTP", "82"), "81"},
        {"HTTP block without a port", block("RTSP", "554") + block("HTTP", ""), "554"},
        {"no HTTP block", block("RTSP", "554"), "554"},
        {"other block prefix", "<x:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Port>554</tt:Port></x:NetworkProtocols>",
         "554"},
        {"unclosed block", "<tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Port>88</tt:Port>", "88"},
        {"no port", "<tds:NetworkProtocols><tt:Name>HTTP</tt:Name></tds:NetworkProtocols>", ""},
        {"empty", "", ""},
    };
    // Worked cases: with RTSP first the HTTP block's 8080 still wins; an HTTPS block is not HTTP,
    // so the first port, 443, counts; an HTTP block without a port falls back to 554; an unclosed
    // block is still read (88); and with no port at all the result is "".
    for (const auto& c : cases)
        EXPECT_EQ(ONVIFHttpCtrl::http_port(c.reply), c.port) << c.what;
}

TEST_F(OnvifDriverTest, SendsThreeAnonymousSoapPostsToTheDeviceService)
{
    // Taking the log size before Login makes Requests(before) see only this Login's requests.
    const std::size_t before = device().LogSize();
    const Leaves l = Read(Login());
    EXPECT_EQ(l.fwVer, "V5.4.0");
    EXPECT_EQ(l.httpPort, "8080");
    EXPECT_EQ(l.ipType, "Static IP");

    const auto requests = device().Requests(before);
    ASSERT_EQ(requests.size(), 3u);
    const std::string bodies[] = {kInformationBody, kProtocolsBody, kInterfacesBody};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, kService);
        EXPECT_EQ(requests[i].body, bodies[i]) << i;
        // Each post declares the SOAP 1.2 media type and sends no Authorization header, so all
        // three requests are anonymous.
        EXPECT_EQ(requests[i].Header("Content-Type"), "application/soap+xml; charset=utf-8");
        EXPECT_EQ(requests[i].Header("Authorization"), "");
    }
}

TEST_F(OnvifDriverTest, ReportsWhatTheRepliesHoldUnderTheLiteralMarkers)
{
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> options;
        Leaves expected;
    } cases[] = {
        {"RTSP listed first", {{"rtsp_first", "1"}}, {"V5.4.0", "8080", "Static IP"}},
        {"other firmware and port",
         {{"firmware", "2.1&amp;b"}, {"http_port", "x81"}},
         {"2.1&amp;b", "x81", "Static IP"}},
        // The protocol blocks carry the other prefix too: the first port counts.
        {"device elements with another prefix",
         {{"tds_prefix", "dev"}, {"rtsp_first", "1"}},
         {"N/A", "554", "Static IP"}},
        {"device elements without prefix", {{"tds_prefix", "none"}}, {"N/A", "8080", "Static IP"}},
        {"schema elements with another prefix", {{"tt_prefix", "ns1"}}, {"V5.4.0", "N/A", "N/A"}},
        {"DHCP true", {{"dhcp", "true"}}, {"V5.4.0", "8080", "DHCP"}},
        {"DHCP TRUE", {{"dhcp", "TRUE"}}, {"V5.4.0", "8080", "DHCP"}},
        {"DHCP False", {{"dhcp", "False"}}, {"V5.4.0", "8080", "Static IP"}},
        {"DHCP 1", {{"dhcp", "1"}}, {"V5.4.0", "8080", "N/A"}},
        {"DHCP 0", {{"dhcp", "0"}}, {"V5.4.0", "8080", "N/A"}},
        {"DHCP empty", {{"dhcp_empty", "1"}}, {"V5.4.0", "8080", "N/A"}},
        {"DHCP padded", {{"dhcp", " true"}}, {"V5.4.0", "8080", "N/A"}},
        {"error pages", {{"status", "500"}}, {"V5.4.0", "8080", "Static IP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [key, value] : c.options)
            ASSERT_TRUE(device().SetOption(key, value));
        const Leaves l = Read(Login());
        EXPECT_EQ(l.fwVer, c.expected.fwVer);
        EXPECT_EQ(l.httpPort, c.expected.httpPort);
        EXPECT_EQ(l.ipType, c.expected.ipType);
        // Resetting after each case keeps options from piling up; if an ASSERT returns early,
        // TearDown still resets the device.
        device().Reset();
    }
}

TEST_F(OnvifDriverTest, RefusedRequestsContributeNothing)
{
    const std::string markers =
        "<tds:FirmwareVersion>X</tds:FirmwareVersion><tt:Port>1</tt:Port><tt:DHCP>true</tt:DHCP>";
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        // The first request (device information) is refused with a page that holds every marker.
        ASSERT_TRUE(device().sim().Next({nktest::Once("POST", kService, nktest::Answer(status, markers))}));
        // The refused first request costs only the firmware; the port and the address mode still
        // come from the later replies.
        const Leaves l = Read(Login());
        EXPECT_EQ(l.fwVer, "N/A");
        EXPECT_EQ(l.httpPort, "8080");
        EXPECT_EQ(l.ipType, "Static IP");
        device().Reset();
    }
    // A non-refusal error page with the markers is read.
    ASSERT_TRUE(device().sim().Next({nktest::Once("POST", kService, nktest::Answer(404, markers))}));
    // A 404 page is not treated as a refusal, so its FirmwareVersion value "X" is reported.
    EXPECT_EQ(Read(Login()).fwVer, "X");
}

// A SOAP fault is the device's own refusal (typically of a request without
// credentials): it counts as no answer.
const char kFault12[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\"><env:Body>\n  <env:Fault><env:Code><env:Value>env:Sender"
    "</env:Value><env:Subcode><env:Value>ter:NotAuthorized</env:Value></env:Subcode></env:Code><env:Reason>"
    "<env:Text xml:lang=\"en\">Sender not authorized</env:Text></env:Reason></env:Fault></env:Body></env:Envelope>";
const char kFault11[] =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>no</faultstring></SOAP-ENV:Fault>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

TEST(OnvifSoapFault, IsTheElementThatFollowsTheBody)
{
    const struct {
        const char* what;
        std::string reply;
        bool fault;
        std::string code;
    } cases[] = {
        {"SOAP 1.2", kFault12, true, "env:Sender ter:NotAuthorized"},
        {"SOAP 1.1", kFault11, true, "SOAP-ENV:Client"},
        {"no prefix", "<Envelope><Body><Fault><Code><Value>Receiver</Value></Code></Fault></Body></Envelope>", true,
         "Receiver"},
        {"an answer",
         "<s:Envelope><s:Body><tds:GetDeviceInformationResponse><tds:FirmwareVersion>1"
         "</tds:FirmwareVersion></tds:GetDeviceInformationResponse></s:Body></s:Envelope>",
         false, ""},
        {"a Fault inside an answer",
         "<s:Envelope><s:Body><x:Response><x:Fault>1</x:Fault></x:Response></s:Body>"
         "</s:Envelope>",
         false, ""},
        {"an error page", "<html><body>Fault</body></html>", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string code;
        // Only an element that follows Body directly counts as a fault. For SOAP 1.2 the code
        // joins the Value and the Subcode Value with a space; for SOAP 1.1 it is the faultcode. A
        // Fault nested inside a response, or the word Fault in an HTML page, is not a fault.
        EXPECT_EQ(ONVIFHttpCtrl::soap_fault(c.reply, code), c.fault);
        if (c.fault) {
            EXPECT_EQ(code, c.code);
        }
    }
}

TEST_F(OnvifDriverTest, ASoapFaultIsNoAnswer)
{
    // Every request refused with a fault: nothing was learnt, nothing reported
    // as a login.
    for (const char* fault : {kFault12, kFault11}) {
        std::vector<nksim::Script> scripts;
        for (int i = 0; i < 3; ++i)
            scripts.push_back(nktest::Once("POST", kService, nktest::Answer(i == 1 ? 500 : 400, fault)));
        ASSERT_TRUE(device().sim().Next(scripts));
        const std::size_t before = device().LogSize();
        EXPECT_EQ(Login(), "");
        // All three requests are still sent even when every one is faulted; the report is empty
        // because nothing was learnt.
        EXPECT_EQ(device().Requests(before, kService).size(), 3u);
    }
    // One refused, the others answered: the record holds what they gave.
    ASSERT_TRUE(device().sim().Next({nktest::Once("POST", kService, nktest::Answer(400, kFault12))}));
    const Leaves l = Read(Login());
    EXPECT_EQ(l.fwVer, "N/A");
    EXPECT_EQ(l.httpPort, "8080");
    EXPECT_EQ(l.ipType, "Static IP");
}

TEST_F(OnvifDriverTest, ReportsEmptyWhenNoRequestIsAnswered)
{
    const struct {
        const char* what;
        const char* fault;
    } cases[] = {{"every request refused", "401"}, {"every reply cut off", "close-reply"}, {"refused", "refused"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = device().LogSize();
        ASSERT_TRUE(device().sim().Set(c.fault));
        EXPECT_EQ(Login(), "");
        // A refused connection puts no request in the log, so only the other two failure modes are
        // checked for three requests.
        if (std::string(c.fault) != "refused") {
            EXPECT_EQ(device().Requests(before, kService).size(), 3u);
        }
        ASSERT_TRUE(device().sim().Clear(c.fault));
    }
    // Nothing listens there at all.
    EXPECT_EQ(Login("127.0.0.72:9"), "");
    // An address the splitter refuses sends nothing.
    const std::size_t before = device().LogSize();
    // The empty address is refused before any connection, and the log stays unchanged.
    EXPECT_EQ(Login(""), "");
    EXPECT_TRUE(device().Requests(before).empty());
}

TEST_F(OnvifDriverTest, WithoutCallbackStillSendsTheThreeRequests)
{
    const std::size_t before = device().LogSize();
    // A default-constructed callback is passed; the three requests go out anyway.
    driver_->Login(kMac, device().Addr(), "admin", kPassword, HttpCtrlCallback());
    EXPECT_EQ(device().Requests(before, kService).size(), 3u);
}

TEST_F(OnvifDriverTest, TheOtherOperationsAreStubs)
{
    RecordingCallback recorder;
    const std::size_t before = device().LogSize();
    const std::string a = device().Addr();
    driver_->Reboot("k", a, "admin", kPassword, recorder.Callback());
    driver_->SetIP("<DeviceInfo/>", a, "admin", kPassword, recorder.Callback());
    driver_->LoadConfigulation("k", a, "admin", kPassword, recorder.Callback());
    driver_->SaveConfigulation("k", a, "admin", kPassword, recorder.Callback());
    driver_->UpdateFirmware("k", a, "admin", kPassword, recorder.Callback());
    driver_->LoadDefault("k", a, "admin", kPassword, recorder.Callback());
    driver_->QueryUpdateFirmwareProgress("k", recorder.Callback());
    driver_->QueryRebootProgress("k", recorder.Callback());
    const std::string record = MakeDeviceInfoTemplate("1.5");
    // None of the stub operations calls back or sends anything, and both getters return "".
    EXPECT_EQ(driver_->GetSystemInfo(record, a), "");
    EXPECT_EQ(driver_->GetMCUVersion(record, a), "");
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_TRUE(device().Requests(before).empty());
}

TEST_F(OnvifDriverTest, TheFactoryMakesItForOnvif)
{
    const auto driver = nk::MakeDriver("ONVIF", kTimeoutMs);
    // The factory must map "ONVIF" to this driver class, which the dynamic_cast checks.
    EXPECT_NE(dynamic_cast<ONVIFHttpCtrl*>(driver.get()), nullptr);
}

TEST_F(OnvifDriverTest, TheLogShowsNoPassword)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    Login();
    // The log is searched after one good login and one login refused with 401, so both paths are
    // covered.
    ASSERT_TRUE(device().sim().Set("401"));
    EXPECT_EQ(Login(), "");
    // WaitFor(5) waits for five log lines before the texts are checked.
    ASSERT_TRUE(viewer.WaitFor(5));
    const auto texts = viewer.Texts();
    for (const auto& line : texts)
        EXPECT_EQ(line.text.find("Se(ret"), std::string::npos) << line.text;
}

}  // namespace

// The TKR61VV driver against a simulated camera on loopback: what reaches the
// camera (the exact text of every command, escaping and percent-encoding),
// what each operation reports for each kind of answer, the request token and
// the address checked before anything is sent, and what the log never shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/HttpHelper.h"
#include "access/NetworkStartup.h"
#include "core/DeviceInfo.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "drivers/TKR61VVHttpCtrl.h"
#include "tests/drivers/support/free_port.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/drivers/support/recording_secret_reporter.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using nk::SecretName;

namespace {

using nktest::RecordingCallback;
using Results = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Given to the driver and to the plain CHttpHelper alike, so a stalled reply fails within a second
// and a half.
const std::int32_t kTimeoutMs = 1500;
// The main camera's loopback address; the SetIP cases check that every command went here.
const char kAddress[] = "127.0.0.61";
const char kUser[] = "admin";
// Characters that would cut or end the query if they went in raw.
const char kPassword[] = "Pa&s#1+x y";
const char kMac[] = "02:00:00:00:61:01";
// Put in kTokenVariable by SetUp. The token cases show that one or three digits, letters or a
// blank are all refused.
const char kToken[] = "42";
const char kTokenVariable[] = "NETKESTRA_TKR61VV_TOKEN";
// Every command is a GET of this path with the JSON message percent-encoded after it; Message
// strips it using sizeof minus one for the terminating NUL.
const char kCommandPrefix[] = "/cmd?CWPCmd=";

// One simulated camera for the whole program; each test clears its switches
// and the options it set.
nktest::LoopbackSim& TheCamera()
{
    // Built on the first call only, from a config filled by the lambda. LoopbackSim sets the port
    // to 0 so one is chosen when the camera starts.
    static nktest::LoopbackSim camera([] {
        nksim::Config c;
        c.name = "tkr61vv";
        c.personality = "tkr61vv";
        c.mac = kMac;
        c.addresses = {kAddress};
        c.auth = nksim::AuthMode::Basic;
        c.user = kUser;
        c.password = kPassword;
        c.realm = "tkr61vv";
        c.lifetime_s = 600;
        return c;
    }());
    return camera;
}

// A second camera, for SetIP against a camera that applies a new port or
// address at once: it answers the change, then serves only at the new place.
const char kMovingAddress[] = "127.0.0.64";
const char kMovedAddress[] = "127.0.0.65";

nktest::LoopbackSim& TheMovingCamera()
{
    // Same personality and account as the main camera, but on its own address and MAC. The option
    // moves=1 makes it apply a new port or address at once, which is what
    // SetIPReachesACameraThatMovesAtOnce relies on.
    static nktest::LoopbackSim camera([] {
        nksim::Config c = nktest::BasicDevice("tkr61vv-moving", "tkr61vv", "02:00:00:00:61:02", kMovingAddress, kUser,
                                              kPassword);
        c.realm = "tkr61vv";
        c.options["moves"] = "1";
        return c;
    }());
    return camera;
}

// Only upper-case hex digits are read; anything else gives -1, so Message leaves that %XX
// undecoded.
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The message of a command target, %XX decoded (upper-case digits only, as
// the driver writes them).
std::string Message(const std::string& target)
{
    // A failure is recorded but the decoding goes on: substr then drops the first prefix-length
    // characters whatever they are.
    EXPECT_EQ(target.rfind(kCommandPrefix, 0), 0u) << target;
    const std::string text = target.substr(sizeof kCommandPrefix - 1);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The strict bound needs both digits to exist: for "%4" of size 2, i=0 gives 2 < 2, false,
        // and the '%' is copied raw.
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            // For %26 this gives 2*16+6 = 38, which is '&'.
            out += char(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The exact target of a command that carries the token: head fields in this order, an empty-string
// message id, and `body` spliced in as written, already in its encoded form (Cam%201). The login
// differs (empty token, numeric id), so it is checked through JSON instead.
std::string Fixed(const std::string& action, const std::string& body, const std::string& token = kToken)
{
    return std::string(kCommandPrefix) + "{\"head\":{\"version\":\"1.0\",\"token\":\"" + token +
           "\",\"type\":\"request\",\"action\":\"" + action + "\",\"message_id\":\"\"},\"body\":{" + body + "}}";
}

// The body the driver must send with CW_JSON_GetDeviceInfo, every member given as 1.
const char kDeviceInfoQuery[] =
    "\"DeviceName\":1,\"HardwareVersion\":1,\"UbootVersion\":1,\"LinuxVersion\":1,"
    "\"SoftWareVersion\":1,\"DeviceID\":1,\"PtzVersion\":1,\"MacAddress\":1";
// The body of the CW_JSON_GetNetwork query that GetSystemInfo sends.
const char kNetworkQuery[] =
    "\"IPType\":1,\"IPv4Address\":1,\"IPv4Mask\":1,\"IPv4Gateway\":1,\"IPv4DNS\":1,\"MacAddress\":1";

// The values a test puts into a device record; the defaults are the ones the expected command
// texts spell out.
struct RecordValues {
    std::string ipType = "Static IP";
    std::string name = "Cam 1";
    std::string httpPort;  // "" the camera's port
    std::string addr = "10.0.0.9";
    std::string mask = "255.255.255.0";
    std::string gateway = "10.0.0.1";
    std::string dns = "10.0.0.53";
};

// Starts from the version 1.5 device template and overwrites the fields the driver reads. `port`
// is used only when v.httpPort is empty, so a record aims at the camera's current port unless a
// case asks for another.
std::string Record(const RecordValues& v, const std::string& port)
{
    XmlElement record;
    EXPECT_EQ(record.Parse(MakeDeviceInfoTemplate("1.5")), 0);
    record.SetText("Protocol", "TKR61VV");
    record.SetText("IpType", v.ipType);
    record.SetText("DeviceName", v.name);
    record.SetText("HttpPort", v.httpPort.empty() ? port : v.httpPort);
    record.SetText("MacAddr", kMac);
    record.SetText("Ipv4/Addr", v.addr);
    record.SetText("Ipv4/Mask", v.mask);
    record.SetText("Ipv4/Gateway", v.gateway);
    record.SetText("Ipv4/DNS1", v.dns);
    return record.ToString();
}

// Empty when the record does not parse, so a broken result never matches an expected value.
std::string Field(const std::string& record, const char* path)
{
    XmlElement root;
    std::string text;
    if (root.Parse(record) == 0)
        root.GetText(path, text);
    return text;
}

class Tkr61vvDriverTest : public ::testing::Test {
protected:
    // Every test gets a fresh driver with a valid token. The camera itself is shared by the whole
    // program, so TearDown must undo whatever a test switched on.
    void SetUp() override
    {
        // No secrets file can be found in the user's folders.
        env_.Set("HOME", camera().folder().str());
        env_.Set("XDG_CONFIG_HOME", camera().folder().str());
        // Set for every test; the token cases change or unset it through env_.
        env_.Set(kTokenVariable, kToken);
        driver_ = std::make_unique<TKR61VVHttpCtrl>(kTimeoutMs);
        Defaults();
    }
    // The name the camera reports unless a test says otherwise.
    static void Defaults() { ASSERT_TRUE(camera().SetOption("name", "Cam 1")); }
    // The driver goes first. Reset then clears the fault switches and every option set through
    // SetOption, the default name included.
    void TearDown() override
    {
        driver_.reset();
        camera().Reset();
    }

    static nktest::LoopbackSim& camera() { return TheCamera(); }

    std::string Login(const std::string& password = kPassword)
    {
        RecordingCallback recorder;
        driver_->Login("key-1", camera().Addr(), kUser, password, recorder.Callback());
        EXPECT_EQ(recorder.Count(), 1u);
        const auto reports = recorder.Reports();
        if (reports.empty())
            return "<none>";
        EXPECT_EQ(reports[0].key, "key-1");
        return reports[0].result;
    }
    // An empty address means the camera's own; the token and address cases pass malformed ones.
    std::string Reboot(const std::string& address = "")
    {
        RecordingCallback recorder;
        driver_->Reboot("key-2", address.empty() ? camera().Addr() : address, kUser, kPassword, recorder.Callback());
        EXPECT_EQ(recorder.Count(), 1u);
        const auto reports = recorder.Reports();
        if (reports.empty())
            return "<none>";
        EXPECT_EQ(reports[0].key, "key-2");
        return reports[0].result;
    }
    // SetIP takes no key from the caller: the driver reports under the MAC in the record, which is
    // checked here.
    std::string SetIP(const std::string& record, const std::string& address = "")
    {
        RecordingCallback recorder;
        driver_->SetIP(record, address.empty() ? camera().Addr() : address, kUser, kPassword, recorder.Callback());
        EXPECT_EQ(recorder.Count(), 1u);
        const auto reports = recorder.Reports();
        if (reports.empty())
            return "<none>";
        EXPECT_EQ(reports[0].key, kMac);
        return reports[0].result;
    }
    // The camera's port as text, for Record.
    std::string Port() { return std::to_string(camera().Port()); }

    nktest::ScopedEnv env_;
    std::unique_ptr<TKR61VVHttpCtrl> driver_;
};

// A GET script that answers the first request matching `target` (a pattern where '*' stands for
// any text) once, with `status` and `body`.
nksim::Script Once(const std::string& target, int status, const std::string& body = "")
{
    nksim::Reply r;
    r.status = status;
    r.body = body;
    nksim::Script s;
    s.method = "GET";
    s.target = target;
    s.replies = {r};
    return s;
}

// ---- what reaches the camera ------------------------------------------------------

TEST_F(Tkr61vvDriverTest, EveryFixedRequestIsSentExactly)
{
    // Counting from the current log size keeps the requests of earlier tests out.
    const std::size_t before = camera().LogSize();
    EXPECT_EQ(Reboot(), "Success");
    EXPECT_EQ(Login(), "Cam 1");
    RecordValues v;
    // One past the camera's port, so this SetIP must also send CW_JSON_SetNetworkProtocol; this
    // camera applies it only when it restarts, so it stays reachable.
    v.httpPort = std::to_string(camera().Port() + 1);
    EXPECT_EQ(SetIP(Record(v, Port())), "Success");
    v.ipType = "DHCP";
    // Cleared so Record falls back to the camera's port: this SetIP changes no port.
    v.httpPort.clear();
    EXPECT_EQ(SetIP(Record(v, Port())), "Success");
    const std::string info = Record(v, Port());
    // The result is ignored; only the query it sends matters here.
    driver_->GetSystemInfo(info, camera().Addr());

    const auto commands = camera().Requests(before, "/cmd");
    // 1 reboot + 2 for the login (auth, then the name query) + 3 for the SetIP with a new port + 2
    // for the DHCP SetIP + 1 network query = 9.
    ASSERT_EQ(commands.size(), 9u);
    const std::string network =
        "\"IPv4Address\":\"10.0.0.9\",\"IPv4Mask\":\"255.255.255.0\","
        "\"IPv4Gateway\":\"10.0.0.1\",\"IPv4DNS\":\"10.0.0.53\"";
    EXPECT_EQ(commands[0].target, Fixed("CW_JSON_ManageData", "\"DataCmd\":5"));
    EXPECT_EQ(commands[2].target, Fixed("CW_JSON_GetDeviceInfo", kDeviceInfoQuery));
    EXPECT_EQ(commands[3].target, Fixed("CW_JSON_SetDeviceInfo", "\"DeviceName\":\"Cam%201\""));
    EXPECT_EQ(commands[4].target, Fixed("CW_JSON_SetNetworkProtocol",
                                        "\"HttpPort\":" + std::to_string(camera().Port() + 1) + ",\"RtspPort\":554"));
    // A static address goes out as IPType 0, DHCP as 1 (command 7).
    EXPECT_EQ(commands[5].target, Fixed("CW_JSON_SetNetwork", "\"IPType\":0," + network));
    EXPECT_EQ(commands[6].target, Fixed("CW_JSON_SetDeviceInfo", "\"DeviceName\":\"Cam%201\""));
    EXPECT_EQ(commands[7].target, Fixed("CW_JSON_SetNetwork", "\"IPType\":1," + network));
    EXPECT_EQ(commands[8].target, Fixed("CW_JSON_GetNetwork", kNetworkQuery));

    // The login: an empty token, a numeric message id, the account escaped
    // and percent-encoded, no line feeds or tabs.
    const Json login = Json::parse(Message(commands[1].target));
    // The login is compared through parsed JSON because its message id is a number the driver
    // picks, not a fixed text.
    EXPECT_EQ(login["head"]["token"], "");
    EXPECT_EQ(login["head"]["action"], "CW_JSON_Auth");
    EXPECT_TRUE(login["head"]["message_id"].is_number_integer());
    EXPECT_EQ(login["body"]["UserName"], kUser);
    EXPECT_EQ(login["body"]["UserPassword"], kPassword);
    // Checked on the raw target as well, because the JSON check alone would accept any encoding
    // that decodes back to the password.
    EXPECT_NE(commands[1].target.find("\"UserPassword\":\"Pa%26s%231%2Bx%20y\"}}"), std::string::npos);
    // The set includes a blank, so the raw target may hold no unencoded space either.
    EXPECT_EQ(commands[1].target.find_first_of("\n\t "), std::string::npos);

    // Every request but the network query carries the account (Basic).
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 8 is the CW_JSON_GetNetwork query.
        if (i == 8) {
            EXPECT_EQ(commands[i].Header("Authorization"), "");
        } else {
            EXPECT_EQ(commands[i].Header("Authorization"),
                      "Basic " + nksim::Base64Encode(std::string(kUser) + ":" + kPassword));
        }
    }
}

TEST_F(Tkr61vvDriverTest, ANameWithQuotesAndAmpersandArrivesWhole)
{
    RecordValues v;
    v.name = "Cam \"A\" 1&2";
    const std::size_t before = camera().LogSize();
    EXPECT_EQ(SetIP(Record(v, Port())), "Success");
    const auto commands = camera().Requests(before, "/cmd");
    ASSERT_FALSE(commands.empty());
    // The quotes are JSON-escaped with a backslash and sent raw, while the blanks and '&' are
    // percent-encoded: Cam "A" 1&2 becomes Cam%20\"A\"%201%262.
    EXPECT_NE(commands[0].target.find("\"DeviceName\":\"Cam%20\\\"A\\\"%201%262\""), std::string::npos)
        << commands[0].target;
    const auto events = camera().Events();
    // The camera's event line holds the name fully decoded and unescaped.
    EXPECT_NE(std::find(events.begin(), events.end(), "name Cam \"A\" 1&2"), events.end());
    // The camera now reports it, and the login reads it back unescaped.
    ASSERT_TRUE(camera().sim().Command("option name"));
    // Clearing the name option lets the camera report the name that SetIP just stored, in place of
    // the one Defaults set.
    EXPECT_EQ(Login(), "Cam \"A\" 1&2");
}

TEST_F(Tkr61vvDriverTest, APasswordWithQueryCharactersReachesTheCameraWhole)
{
    EXPECT_EQ(Login(), "Cam 1");
    const auto events = camera().Events();
    ASSERT_FALSE(events.empty());
    // The camera writes "login ok" only when the decoded password matched, so the encoding
    // survives the trip whole.
    EXPECT_EQ(events.back(), std::string("login ok ") + kUser);
}

// The camera reads the query as a web server does, so a character left raw
// changes what it gets: "&" cuts the message, "+" is a blank.
TEST_F(Tkr61vvDriverTest, TheCameraReadsTheQueryAsAWebServerDoes)
{
    // Builds the login target by hand, bypassing the driver, with the password exactly as given.
    const auto login = [](const std::string& password) {
        return std::string(kCommandPrefix) +
               "{\"head\":{\"version\":\"1.0\",\"token\":\"\",\"type\":\"request\",\"action\":\"CW_JSON_Auth\","
               "\"message_id\":1},\"body\":{\"UserName\":\"admin\",\"UserPassword\":\"" +
               password + "\"}}";
    };
    // In "raw plus" the '+' reads as a blank, so the message arrives whole but with a wrong
    // password: status 200 and a refusal. In "raw ampersand" the query stops at '&', the JSON is
    // cut off, and the camera answers 400.
    const struct {
        const char* name;
        const char* password;  // as it stands in the query
        int status;
        const char* event;
    } cases[] = {
        {"encoded", "Pa%26s%231%2Bx%20y", 200, "login ok admin"},
        {"raw plus", "Pa%26s%231+x%20y", 200, "login refused admin"},
        {"raw ampersand", "Pa&s%231%2Bx%20y", 400, "bad request"},
    };
    // A plain HTTP helper in place of the driver, so each target goes out as it is written here.
    CHttpHelper helper(kTimeoutMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string headers, body;
        EXPECT_EQ(helper.get("http://" + camera().Addr() + login(c.password), 0, kUser, kPassword, headers, body,
                             CURLAUTH_BASIC),
                  c.status);
        // The last event line must be the one written for this case.
        EXPECT_EQ(camera().Events().back(), c.event);
    }
}

// ---- SetIP ------------------------------------------------------------------------

TEST_F(Tkr61vvDriverTest, SetIPSendsTheRequestsTheRecordAsksFor)
{
    struct Case {
        const char* name;
        const char* ipType;
        int portOffset;  // HttpPort against the camera's port; 0 the same
        std::vector<std::string> actions;
        const char* ipTypeSent;
    };
    // The changes that move the camera go last: the port, then the address.
    // This camera applies them only when it restarts, so every request still
    // reaches it where it was.
    const Case cases[] = {
        {"static, same port", "Static IP", 0, {"CW_JSON_SetDeviceInfo", "CW_JSON_SetNetwork"}, "0"},
        {"static, new port",
         "Static IP",
         1,
         {"CW_JSON_SetDeviceInfo", "CW_JSON_SetNetworkProtocol", "CW_JSON_SetNetwork"},
         "0"},
        {"DHCP", "DHCP", 0, {"CW_JSON_SetDeviceInfo", "CW_JSON_SetNetwork"}, "1"},
        {"anything else is static", "PPPoE", 0, {"CW_JSON_SetDeviceInfo", "CW_JSON_SetNetwork"}, "0"},
    };
    // Each case counts from its own log position, and the camera keeps its state between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordValues v;
        v.ipType = c.ipType;
        // With offset 0 the record carries the camera's own port, and no
        // CW_JSON_SetNetworkProtocol may be sent.
        v.httpPort = std::to_string(camera().Port() + c.portOffset);
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(SetIP(Record(v, Port())), "Success");
        const auto commands = camera().Requests(before, "/cmd");
        ASSERT_EQ(commands.size(), c.actions.size());
        for (std::size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(Json::parse(Message(commands[i].target))["head"]["action"], c.actions[i]);
        // The last command is always CW_JSON_SetNetwork. Its body is compared as a whole through
        // dump, member order included, which ordered_json keeps.
        const Json network = Json::parse(Message(commands.back().target))["body"];
        EXPECT_EQ(network.dump(), std::string("{\"IPType\":") + c.ipTypeSent +
                                      ",\"IPv4Address\":\"10.0.0.9\",\"IPv4Mask\":\"255.255.255.0\","
                                      "\"IPv4Gateway\":\"10.0.0.1\",\"IPv4DNS\":\"10.0.0.53\"}");
        if (c.portOffset != 0) {
            // When the port changes, CW_JSON_SetNetworkProtocol comes second, after the name.
            EXPECT_EQ(Json::parse(Message(commands[1].target))["body"].dump(),
                      "{\"HttpPort\":" + v.httpPort + ",\"RtspPort\":554}");
        }
        // Every command went to the camera's old address, even the ones that move it.
        for (const auto& command : commands)
            EXPECT_EQ(command.to, kAddress);
    }
}

TEST_F(Tkr61vvDriverTest, APortWithoutAPortNumberSendsNothing)
{
    // Letters, 0, a value past 65535, empty, a sign, a blank and six digits: none of them is a
    // port, so SetIP reports "" and sends nothing.
    for (const char* port : {"8a", "0", "65536", "", "-81", "+81", "8 1", "123456"}) {
        SCOPED_TRACE(port);
        RecordValues v;
        v.httpPort = port;
        std::string record = Record(v, Port());
        // Record would fill an empty httpPort with the camera's port, so for the empty case
        // HttpPort is cleared in the XML afterwards.
        if (*port == '\0') {
            XmlElement root;
            ASSERT_EQ(root.Parse(record), 0);
            root.SetText("HttpPort", "");
            record = root.ToString();
        }
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(SetIP(record), "");
        EXPECT_TRUE(camera().Requests(before, "/cmd").empty());
    }
}

TEST_F(Tkr61vvDriverTest, AnyFailedStepFailsSetIPAndTheOthersStillRun)
{
    struct Case {
        const char* name;
        const char* failing;  // the action answered with `status`
        int status;
        std::size_t requests;
    };
    // The pattern "CW_JSON_SetNetwork\"*" includes the closing quote so it does not match
    // CW_JSON_SetNetworkProtocol, whose name starts the same. Every case still sends all three
    // steps (name, port, address), whichever one fails.
    const Case cases[] = {
        {"port refused", "CW_JSON_SetNetworkProtocol", 403, 3},
        {"port error page", "CW_JSON_SetNetworkProtocol", 500, 3},
        {"address not found", "CW_JSON_SetNetwork\"*", 404, 3},
        {"name refused", "CW_JSON_SetDeviceInfo", 401, 3},
        {"name redirected", "CW_JSON_SetDeviceInfo", 302, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The action sits inside the encoded JSON, hence the '*' on both sides; only the first
        // matching command gets the failing status.
        ASSERT_TRUE(camera().sim().Next({Once(std::string("/cmd?CWPCmd=*") + c.failing + "*", c.status)}));
        RecordValues v;
        v.httpPort = std::to_string(camera().Port() + 1);
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(SetIP(Record(v, Port())), "");
        EXPECT_EQ(camera().Requests(before, "/cmd").size(), c.requests);
    }
    // A camera that stopped answering.
    ASSERT_TRUE(camera().sim().Set("refused"));
    // Left switched on; TearDown's Reset clears it.
    EXPECT_EQ(SetIP(Record(RecordValues(), Port())), "");
}

// A camera that applies a new port or address at once: the changes that move
// it go last, the port before the address, each to where the camera is by
// then. Afterwards the camera answers at the new place only.
TEST_F(Tkr61vvDriverTest, SetIPReachesACameraThatMovesAtOnce)
{
    nktest::LoopbackSim& moving = TheMovingCamera();
    // The moving camera's original port, where each case starts and where the camera is sent back
    // afterwards.
    const int home = moving.Port();
    const std::string from = std::string(kMovingAddress) + ":" + std::to_string(home);
    struct Case {
        const char* name;
        const char* ipType;
        const char* address;
        bool newPort;
        const char* network;  // the camera's line for the address change
    };
    const Case cases[] = {
        {"new port and address", "Static IP", kMovedAddress, true, "network static"},
        {"new port", "Static IP", kMovingAddress, true, "network static"},
        {"new address", "Static IP", kMovedAddress, false, "network static"},
        {"DHCP and a new port", "DHCP", kMovingAddress, true, "network dhcp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port is one nothing listens on at the target address right now; the assertion
        // rejects 0.
        const int port = c.newPort ? nktest::FreePort(c.address) : home;
        ASSERT_NE(port, 0);
        RecordValues v;
        v.ipType = c.ipType;
        v.name = "Gate";
        v.addr = c.address;
        v.httpPort = std::to_string(port);
        // The moving camera keeps its event lines across cases, so only the lines this case adds
        // are compared.
        const std::size_t before = moving.Events().size();
        RecordingCallback recorder;
        driver_->SetIP(Record(v, Port()), from, kUser, kPassword, recorder.Callback());
        EXPECT_EQ(recorder.Results(), (Results{"Success"}));

        auto events = moving.Events();
        events.erase(events.begin(), events.begin() + std::ptrdiff_t(before));
        std::vector<std::string> expected{"name Gate"};
        if (c.newPort)
            expected.push_back("port " + std::to_string(port) + " 554");
        expected.push_back(std::string(c.network) + " " + c.address + " 255.255.255.0 10.0.0.1 10.0.0.53");
        EXPECT_EQ(events, expected);

        // The camera is where the record says, and no longer where it was.
        const std::string to = std::string(c.ipType == std::string("DHCP") ? kMovingAddress : c.address) + ":" +
                               std::to_string(port);
        // A login at the new place must find the camera and read back the new name.
        RecordingCallback login;
        driver_->Login("k", to, kUser, kPassword, login.Callback());
        EXPECT_EQ(login.Results(), (Results{"Gate"}));
        RecordingCallback reboot;
        // A reboot at the old place gets no answer and reports "".
        driver_->Reboot("k", from, kUser, kPassword, reboot.Callback());
        EXPECT_EQ(reboot.Results(), (Results{""}));

        // Sends the camera back home for the next case; this camera is not reset by TearDown.
        ASSERT_TRUE(moving.sim().Command(std::string("move ") + kMovingAddress + " " + std::to_string(home)));
    }
}

// ---- Login ------------------------------------------------------------------------

TEST_F(Tkr61vvDriverTest, LoginReadsTheReplyAndTheName)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
        const char* result;
    };
    // "refuse" makes the camera refuse the login, and "order body-first" changes the order of the
    // reply's head and body; the cases combine them.
    const std::pair<std::string, std::string> refuse{"refuse", "1"}, bodyFirst{"order", "body-first"};
    const Case cases[] = {
        {"head first", {}, "Cam 1"},
        {"body first", {bodyFirst}, "Cam 1"},
        {"token error, head first", {refuse}, "Failed"},
        {"token error, body first", {refuse, bodyFirst}, "Failed"},
        // The refusal is in the head: code -1 with an empty token.
        {"reason, head first", {refuse, {"refusal", "reason"}}, "Failed"},
        {"reason, body first", {refuse, {"refusal", "reason"}, bodyFirst}, "Failed"},
        {"name first", {{"name_at", "first"}, {"name", "Front door"}}, "Front door"},
        {"name last", {{"name_at", "last"}, {"name", "Back door"}}, "Back door"},
        {"name last, body first", {{"name_at", "last"}, bodyFirst}, "Cam 1"},
        {"name with a comma", {{"name", "Hall, east"}}, "Hall, east"},
        {"name with a quote", {{"name", "Cam \"7\""}}, "Cam \"7\""},
        {"name with a backslash", {{"name", "Cam\\7"}}, "Cam\\7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& o : c.options)
            ASSERT_TRUE(camera().SetOption(o.first, o.second));
        EXPECT_EQ(Login(), c.result);
        // Reset also clears the name, so Defaults sets it again before the next case.
        camera().Reset();
        Defaults();
    }
}

TEST_F(Tkr61vvDriverTest, LoginFailsOnRefusalAndOnAnUnreadableName)
{
    const std::string info = "/cmd?CWPCmd=*CW_JSON_GetDeviceInfo*";
    const std::string auth = "/cmd?CWPCmd=*CW_JSON_Auth*";
    struct Case {
        const char* name;
        nksim::Script script;
        const char* result;
        std::size_t requests;
    };
    // After the login, a failed or nameless name query reports "" rather than Failed. A reply that
    // is not JSON is read from just after "DeviceName:" up to the next comma, the leading blank
    // included, and without a comma it gives "".
    const Case cases[] = {
        {"login 401", Once(auth, 401), "Failed", 1},
        {"login 403", Once(auth, 403), "Failed", 1},
        // An error page is an answer: the token text decides, then the name.
        {"login error page", Once(auth, 500, "<html>Internal</html>"), "Cam 1", 2},
        {"login error page saying error", Once(auth, 500, "<html><head></head><body>error</body></html>"), "Failed", 1},
        {"name query 401", Once(info, 401), "", 2},
        {"empty name", Once(info, 200, "{\"head\":{},\"body\":{\"DeviceName\":\"\",\"DeviceID\":\"x\"}}"), "", 2},
        {"name query without a name", Once(info, 200, "{\"head\":{},\"body\":{\"DeviceID\":\"x\"}}"), "", 2},
        {"name query not JSON", Once(info, 200, "DeviceName: Cam 9, ok"), " Cam 9", 2},
        {"name query not JSON, no comma", Once(info, 200, "DeviceName:Cam 9"), "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request count shows whether the name query was skipped: a refused login sends only
        // one command.
        ASSERT_TRUE(camera().sim().Next({c.script}));
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(Login(), c.result);
        EXPECT_EQ(camera().Requests(before, "/cmd").size(), c.requests);
    }
    // Unlike Next, Set switches a fault on for every request that follows, until it is cleared.
    ASSERT_TRUE(camera().sim().Set("401"));
    EXPECT_EQ(Login(), "Failed");
    ASSERT_TRUE(camera().sim().Set("refused"));
    EXPECT_EQ(Login(), "Failed");
}

// ---- Reboot ------------------------------------------------------------------------

TEST_F(Tkr61vvDriverTest, RebootSucceedsOnlyWithA2xxAnswer)
{
    const std::string target = "/cmd?CWPCmd=*CW_JSON_ManageData*";
    EXPECT_EQ(Reboot(), "Success");
    // Every non-2xx status fails the reboot, whichever class it is in.
    for (int status : {401, 403, 404, 500}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(camera().sim().Next({Once(target, status)}));
        EXPECT_EQ(Reboot(), "");
    }
    // A 300 ms delay stays well within kTimeoutMs (1500), so the reboot still succeeds; a stall
    // never answers and must fail once the time-out passes.
    ASSERT_TRUE(camera().sim().Set("delay", "300"));
    EXPECT_EQ(Reboot(), "Success");
    ASSERT_TRUE(camera().sim().Clear("delay"));
    ASSERT_TRUE(camera().sim().Set("stall"));
    EXPECT_EQ(Reboot(), "");
    ASSERT_TRUE(camera().sim().Clear("stall"));
    ASSERT_TRUE(camera().sim().Set("refused"));
    EXPECT_EQ(Reboot(), "");
}

// ---- the camera's own code --------------------------------------------------------------

// The camera refuses a command with a head whose code is not 0 and changes
// nothing (the field's case: SetNetwork answered with code -1): every
// operation reports its failure, whatever the status. Code 0 leaves the
// status to decide.
TEST_F(Tkr61vvDriverTest, ACodeOtherThanZeroInTheReplysHeadIsARefusal)
{
    RecordValues moved;
    moved.httpPort = std::to_string(camera().Port() + 1);
    RecordValues dhcp;
    dhcp.ipType = "DHCP";
    RecordValues unknown;
    unknown.gateway = "N/A";
    unknown.dns = "N/A";
    // The N/A gateway and DNS make a filled record differ from this one, which is what the network
    // query case tells apart.
    const std::string info = Record(unknown, Port());
    struct Case {
        const char* name;
        const char* action;  // the command the camera refuses
        std::function<std::string()> run;
        std::string success;  // the operation's result when nothing is refused
        std::string failure;
    };
    // The network query case cannot fail with a report, so it compares the returned record with
    // the one given: "filled" on success, "unchanged" on refusal.
    const Case cases[] = {
        {"reboot", "CW_JSON_ManageData", [&] { return Reboot(); }, "Success", ""},
        {"name query", "CW_JSON_GetDeviceInfo", [&] { return Login(); }, "Cam 1", ""},
        {"name change", "CW_JSON_SetDeviceInfo", [&] { return SetIP(Record(moved, Port())); }, "Success", ""},
        {"port change", "CW_JSON_SetNetworkProtocol", [&] { return SetIP(Record(moved, Port())); }, "Success", ""},
        {"static address", "CW_JSON_SetNetwork", [&] { return SetIP(Record(moved, Port())); }, "Success", ""},
        {"DHCP", "CW_JSON_SetNetwork", [&] { return SetIP(Record(dhcp, Port())); }, "Success", ""},
        {"network query", "CW_JSON_GetNetwork",
         [&] { return driver_->GetSystemInfo(info, camera().Addr()) == info ? "unchanged" : "filled"; }, "filled",
         "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera's answers carry code 0.
        EXPECT_EQ(c.run(), c.success);
        // Numeric codes and codes given as text alike: anything but 0, in either form, is a
        // refusal.
        for (const char* code : {"-1", "1", "\"-1\"", "\"error\""}) {
            SCOPED_TRACE(code);
            // The option is named after the action whose reply should carry that code.
            ASSERT_TRUE(camera().SetOption(std::string("code_") + c.action, code));
            EXPECT_EQ(c.run(), c.failure);
            // Clears the code before the next one, and Defaults restores the name.
            camera().Reset();
            Defaults();
        }
    }
    // A code 0 given as text is no refusal either.
    ASSERT_TRUE(camera().SetOption("code_CW_JSON_SetNetwork", "\"0\""));
    // Answered "Success" even though the code came as the text "0".
    EXPECT_EQ(SetIP(Record(RecordValues(), Port())), "Success");
    const auto events = camera().Events();
    // The camera's event line shows that it did give this code.
    EXPECT_EQ(events.back(), "code \"0\" CW_JSON_SetNetwork");
}

// ---- GetSystemInfo ---------------------------------------------------------------------

TEST_F(Tkr61vvDriverTest, GetSystemInfoFillsGatewayAndDnsOrLeavesTheRecord)
{
    RecordValues v;
    v.gateway = "N/A";
    v.dns = "N/A";
    const std::string info = Record(v, Port());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
        const char* fault;
        bool filled;
    };
    const Case cases[] = {
        {"normal", {}, "", true},
        {"body first", {{"order", "body-first"}}, "", true},
        {"empty DNS", {{"network", "empty-dns"}}, "", false},
        {"no digits", {{"network", "no-digits"}}, "", false},
        {"401", {}, "401", false},
        {"refused", {}, "refused", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, because the Reset at the end of each case clears them.
        ASSERT_TRUE(camera().SetOption("gateway", "192.168.7.1"));
        ASSERT_TRUE(camera().SetOption("dns", "192.168.7.53"));
        for (const auto& o : c.options)
            ASSERT_TRUE(camera().SetOption(o.first, o.second));
        if (*c.fault) {
            ASSERT_TRUE(camera().sim().Set(c.fault));
        }
        const std::string result = driver_->GetSystemInfo(info, camera().Addr());
        // A filled record keeps its other fields, the MAC among them.
        if (c.filled) {
            EXPECT_EQ(Field(result, "Ipv4/DNS1"), "192.168.7.53");
            EXPECT_EQ(Field(result, "Ipv4/Gateway"), "192.168.7.1");
            EXPECT_EQ(Field(result, "MacAddr"), kMac);
        } else {
            // On any failure the record comes back byte for byte as given.
            EXPECT_EQ(result, info);
        }
        camera().Reset();
        Defaults();
    }
}

TEST(Tkr61vvExtractNumber, ReadsOnlyTheMembersOwnValue)
{
    const struct {
        const char* reply;
        const char* key;
        const char* number;
    } cases[] = {
        {"{\"IPv4DNS\":\"10.1.2.3\",\"MacAddress\":\"00:11\"}", "IPv4DNS", "10.1.2.3"},
        {"{\"IPv4DNS\": \"10.1.2.3\"}", "IPv4DNS", "10.1.2.3"},
        {"{\"IPv4DNS\":\"\",\"MacAddress\":\"00:11\"}", "IPv4DNS", ""},
        {"{\"IPv4DNS\":\"N/A\"}", "IPv4DNS", ""},
        {"{\"IPv4DNS\":\"dns 8.8.4.4 x\"}", "IPv4DNS", "8.8.4.4"},
        {"{\"IPv4Gateway\":\"10.0.0.1\"}", "IPv4DNS", ""},
        {"{\"body\":{\"IPType\":0,\"IPv4Gateway\":\"10.0.0.1\"}}", "IPv4Gateway", "10.0.0.1"},
        {"", "IPv4DNS", ""},
        {"IPv4DNS", "IPv4DNS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(TKR61VVHttpCtrl::extract_number(c.reply, c.key), c.number);
    }
}

// ---- checked before anything is sent ---------------------------------------------------

TEST_F(Tkr61vvDriverTest, WithoutATokenOrAValidAddressNothingIsSent)
{
    struct Case {
        const char* name;
        const char* token;  // nullptr: unset
        std::string address;
    };
    const Case cases[] = {
        {"no token", nullptr, ""},
        {"token 4x", "4x", ""},
        {"token of three digits", "421", ""},
        {"token of one digit", "4", ""},
        {"token with a blank", "4 2", ""},
        {"port of letters", kToken, std::string(kAddress) + ":ab"},
        {"port 0", kToken, std::string(kAddress) + ":0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is changed or unset for this case only.
        if (c.token)
            env_.Set(kTokenVariable, c.token);
        else
            env_.Unset(kTokenVariable);
        const std::string address = c.address.empty() ? camera().Addr() : c.address;
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(Reboot(address), "");
        RecordingCallback login;
        driver_->Login("key", address, kUser, kPassword, login.Callback());
        // Login reports Failed even when nothing was sent, while the other operations report ""
        // and GetSystemInfo returns the record unchanged.
        EXPECT_EQ(login.Results(), (Results{"Failed"}));
        EXPECT_EQ(SetIP(Record(RecordValues(), Port()), address), "");
        const std::string info = Record(RecordValues(), Port());
        EXPECT_EQ(driver_->GetSystemInfo(info, address), info);
        EXPECT_TRUE(camera().Requests(before, "/cmd").empty());
    }
}

// A refusal for a missing or malformed token goes to the reporter (which
// tells the user), naming the setting, never a value.
TEST_F(Tkr61vvDriverTest, ARefusalForTheTokenIsReported)
{
    // Installed for the whole test and removed when it goes out of scope.
    nktest::RecordingSecretReporter reporter;

    EXPECT_EQ(Reboot(), "Success");
    // A valid token is never reported.
    EXPECT_TRUE(reporter.Reports().empty());
    // The cast gives the braced list one element type, const char*; without it nullptr and "4x"
    // would not deduce together.
    for (const char* token : {static_cast<const char*>(nullptr), "4x"}) {
        SCOPED_TRACE(token ? token : "unset");
        if (token)
            env_.Set(kTokenVariable, token);
        else
            env_.Unset(kTokenVariable);
        // Each token case checks its own report alone.
        reporter.Clear();
        EXPECT_EQ(Reboot(), "");
        const auto reported = reporter.Reports();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].first, SecretName::Tkr61vvToken);
        // The report names the environment variable; the check below makes sure the rejected value
        // itself never appears in it.
        EXPECT_NE(reported[0].second.find(kTokenVariable), std::string::npos) << reported[0].second;
        if (token) {
            EXPECT_EQ(reported[0].second.find(token), std::string::npos) << reported[0].second;
        }
    }
}

TEST_F(Tkr61vvDriverTest, AnEmptyCallbackStillSendsTheRequests)
{
    const std::size_t before = camera().LogSize();
    // 1 for the reboot + 2 for the login + 2 for a SetIP at the same port = 5, all sent with no
    // callback to report to.
    driver_->Reboot("k", camera().Addr(), kUser, kPassword, HttpCtrlCallback());
    driver_->Login("k", camera().Addr(), kUser, kPassword, HttpCtrlCallback());
    driver_->SetIP(Record(RecordValues(), Port()), camera().Addr(), kUser, kPassword, HttpCtrlCallback());
    EXPECT_EQ(camera().Requests(before, "/cmd").size(), 5u);
}

TEST_F(Tkr61vvDriverTest, UnsupportedOperationsNeverReport)
{
    RecordingCallback recorder;
    const std::size_t before = camera().LogSize();
    // The names are spelled as the driver declares them.
    driver_->LoadConfigulation("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    driver_->SaveConfigulation("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    driver_->UpdateFirmware("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    driver_->LoadDefault("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    driver_->QueryUpdateFirmwareProgress("k", recorder.Callback());
    driver_->QueryRebootProgress("k", recorder.Callback());
    EXPECT_EQ(driver_->GetMCUVersion("<DeviceInfo/>", camera().Addr()), "");
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_TRUE(camera().Requests(before, "/cmd").empty());
}

// ---- the log ---------------------------------------------------------------------------

TEST_F(Tkr61vvDriverTest, TheLogShowsNoPasswordTokenOrRequest)
{
    // Collects the lines the program logs during the test.
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    EXPECT_EQ(Login(), "Cam 1");
    EXPECT_EQ(Login("wrong"), "Failed");
    EXPECT_EQ(Reboot(), "Success");
    RecordValues v;
    v.httpPort = std::to_string(camera().Port() + 1);
    EXPECT_EQ(SetIP(Record(v, Port())), "Success");
    driver_->GetSystemInfo(Record(v, Port()), camera().Addr());
    ASSERT_TRUE(camera().sim().Set("401"));
    EXPECT_EQ(Reboot(), "");
    EXPECT_EQ(Login(), "Failed");
    EXPECT_EQ(SetIP(Record(v, Port())), "");
    ASSERT_TRUE(camera().sim().Clear("401"));
    // A malformed token, so the refusal path is logged too; the check below ensures "4x" itself
    // never shows.
    env_.Set(kTokenVariable, "4x");
    EXPECT_EQ(Reboot(), "");

    ASSERT_TRUE(viewer.WaitFor(10));
    const auto texts = viewer.Texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& line : texts) {
        // Neither the raw nor the encoded password may appear, nor the wrong password, the token's
        // JSON key, the rejected token or the command path.
        EXPECT_EQ(line.text.find("Pa&s"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("Pa%26s"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("wrong"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("\"token\""), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("4x"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("CWPCmd"), std::string::npos) << line.text;
    }
}

}  // namespace

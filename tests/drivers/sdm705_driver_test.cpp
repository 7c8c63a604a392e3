// The SDM705 driver against a simulated camera on loopback: the credential
// scrambler, login with the level check and the firmware version, reboot,
// and the network settings change with its exact forms and every way a step
// fails; what is refused before any request, and what never reaches the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/NetworkStartup.h"
#include "core/DeviceInfo.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverFactory.h"
#include "drivers/SDM705HttpCtrl.h"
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

// Timeout for each driver built in SetUp; the 300 ms delay switch in the login failures stays well
// inside it, so a slow answer still counts as an answer.
const std::int32_t kTimeoutMs = 2000;
// Forty-four printable characters, the only length usable_key accepts; SetUp puts it in
// kKeyVariable for the driver, and the simulator gets the same key so both sides scramble alike.
const char kKey[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";
const char kKeyVariable[] = "NETKESTRA_SDM705_KEY";
const char kUser[] = "admin";
// The password holds '#', '&', a space and '+', each of which must be percent-encoded in the login
// query; kEncodedPassword is that encoding, and the log test checks that neither form appears.
const char kPassword[] = "Sdm#705&p w+";
const char kEncodedPassword[] = "Sdm%23705%26p%20w%2B";
// In the address form the driver writes this MAC with dashes and lower-case hex, as the end of
// staticForm shows.
const char kMac[] = "02:00:00:00:70:5A";
const char kAddress[] = "127.0.0.70";

// Request targets as the simulator logs them; tests compare "METHOD target" lines against them, so
// the reboot's query string is part of the match.
const char kReboot[] = "/webs/btnHitEx?flag=21";
const char kSysInfo[] = "/sysinfo.asp";
const char kName[] = "/webs/sysInfoCfgEx";
const char kLan[] = "/webs/netLANCfgEx";
const char kPortPage[] = "/netbasic.asp";
const char kPort[] = "/webs/netBasicCfgEx";
const char kRelogin[] = "/relogin.asp";

// Builds the login check target by placing the user and the already encoded password into the
// query verbatim; callers pass a plain password only when it needs no encoding, as "12345" does.
std::string LoginTarget(const std::string& user = kUser, const std::string& encodedPassword = kEncodedPassword)
{
    return "/webs/loginCMS?username=" + user + "&password=" + encodedPassword;
}

// Scrambles a copy of text the way the driver does, inside a zero-filled buffer of the driver's
// credential size, so the returned string stops at the first NUL.
std::string Scrambled(const std::string& text, const std::string& key = kKey)
{
    std::array<char, SDM705HttpCtrl::kCredentialBuffer> buffer{};
    std::copy(text.begin(), text.end(), buffer.begin());
    SDM705HttpCtrl::scramble(buffer.data(), key);
    return buffer.data();
}

using nktest::Answer;
using nktest::Once;

// The simulated camera: started on first use, alive until the program ends.
nktest::LoopbackSim& TheCamera()
{
    // Same user, password and key as the tests hand the driver, so calls against this camera
    // succeed unless a test changes one of them or sets a switch.
    static nktest::LoopbackSim camera([] {
        nksim::Config c;
        c.name = "sdm705";
        c.personality = "sdm705";
        c.mac = kMac;
        c.addresses = {kAddress};
        c.auth = nksim::AuthMode::Basic;
        c.user = kUser;
        c.password = kPassword;
        c.options["key"] = kKey;
        c.lifetime_s = 600;
        return c;
    }());
    return camera;
}

// "METHOD target" of each request.
std::vector<std::string> Lines(const std::vector<netlab::LogEntry>& requests)
{
    // Keeps the log's order, so tests assert the exact sequence of requests and not only which
    // were sent.
    std::vector<std::string> out;
    for (const auto& r : requests)
        out.push_back(r.method + " " + r.target);
    return out;
}

// Where a new static address points: a loopback address nothing serves
// (the re-login goes there first, then back to where the camera was).
const char kNowhere[] = "127.0.0.74";

// A second camera that applies a new web port or address at once.
const char kMovingAddress[] = "127.0.0.75";
const char kMovedAddress[] = "127.0.0.76";

nktest::LoopbackSim& TheMovingCamera()
{
    // Its own MAC and address keep its moves away from the shared camera; the key option matches
    // kKey as with the first camera.
    static nktest::LoopbackSim camera([] {
        nksim::Config c = nktest::BasicDevice("sdm705-moving", "sdm705", "02:00:00:00:70:5B", kMovingAddress, kUser,
                                              kPassword);
        c.options["key"] = kKey;
        c.options["moves"] = "1";
        return c;
    }());
    return camera;
}

// Fields of the device record that SetIP receives; the defaults ask for a static address at
// kNowhere with the camera's own MAC, so a test changes only the fields it is about.
struct RecordFields {
    std::string ipType = "Static IP";
    std::string addr = kNowhere;
    std::string mask = "255.255.255.0";
    std::string gateway = "10.1.2.1";
    std::string dns1 = "8.8.8.8";
    std::string dns2 = "8.8.4.4";
    std::string name = "Cam 1";
    std::string httpPort;  // "" the camera's present port
    std::string mac = kMac;
};

// Starts from the 1.6 DeviceInfo template and fills each network field; an empty httpPort becomes
// presentPort, so the default record asks for no port change, while e.g. "8080" against a camera
// on another port makes the driver post the port form.
std::string Record(const RecordFields& f, int presentPort)
{
    XmlElement root;
    EXPECT_EQ(root.Parse(MakeDeviceInfoTemplate("1.6")), 0);
    root.SetText("Protocol", "SDM705");
    root.SetText("IpType", f.ipType);
    root.SetText("Ipv4/Addr", f.addr);
    root.SetText("Ipv4/Mask", f.mask);
    root.SetText("Ipv4/Gateway", f.gateway);
    root.SetText("Ipv4/DNS1", f.dns1);
    root.SetText("Ipv4/DNS2", f.dns2);
    root.SetText("DeviceName", f.name);
    root.SetText("HttpPort", f.httpPort.empty() ? std::to_string(presentPort) : f.httpPort);
    root.SetText("MacAddr", f.mac);
    return root.ToString();
}

class Sdm705DriverTest : public ::testing::Test {
protected:
    // SetUp puts the usable key back before every test, so a test that unsets or changes the
    // variable affects only itself.
    void SetUp() override
    {
        // No secrets file can be found in the user's folders.
        env_.Set("HOME", camera().folder().str());
        env_.Set("XDG_CONFIG_HOME", camera().folder().str());
        env_.Set(kKeyVariable, kKey);
        driver_ = std::make_unique<SDM705HttpCtrl>(kTimeoutMs);
        camera().sim();
    }
    // Every test shares the one camera and its log, so it is reset after each.
    void TearDown() override { camera().Reset(); }

    static nktest::LoopbackSim& camera() { return TheCamera(); }

    // Every report of one call must carry the key passed to Login, so a report under another key
    // fails the test; only the results are returned, in order.
    Results Login(const std::string& user = kUser, const std::string& password = kPassword)
    {
        RecordingCallback recorder;
        driver_->Login("login-key", camera().Addr(), user, password, recorder.Callback());
        for (const auto& r : recorder.Reports())
            EXPECT_EQ(r.key, "login-key");
        return recorder.Results();
    }
    // The FwVer of a login's record; "Failed" or "" as reported otherwise.
    std::string LoginVersion()
    {
        // A count other than one becomes a text such as "<2 reports>", so the caller's comparison
        // fails visibly instead of reading past the end.
        const Results results = Login();
        if (results.size() != 1)
            return "<" + std::to_string(results.size()) + " reports>";
        XmlElement record;
        // Empty, "Failed" or unparsable results come back as they are; only a parsed record yields
        // its FwVer, which is where "N/A" shows when the version page fails.
        if (results[0].empty() || results[0] == "Failed" || record.Parse(results[0]) != 0)
            return results[0];
        std::string version, producer;
        record.GetText("FwVer", version);
        record.GetAttribute("DeviceInfo", "version", producer);
        // The record must come from the 1.6 template, the same version Record uses.
        EXPECT_EQ(producer, "1.6");
        return version;
    }

    Results SetIP(const RecordFields& f, const std::string& user = kUser, const std::string& password = kPassword)
    {
        RecordingCallback recorder;
        // SetIP reports under the record's MAC rather than a key argument, so each report is
        // checked against f.mac.
        driver_->SetIP(Record(f, camera().Port()), camera().Addr(), user, password, recorder.Callback());
        for (const auto& r : recorder.Reports())
            EXPECT_EQ(r.key, f.mac);
        return recorder.Results();
    }

    // Takes an address so tests can aim the reboot at a bad port or at a place the camera has
    // left.
    Results Reboot(const std::string& address)
    {
        RecordingCallback recorder;
        driver_->Reboot("reboot-key", address, kUser, kPassword, recorder.Callback());
        for (const auto& r : recorder.Reports())
            EXPECT_EQ(r.key, "reboot-key");
        return recorder.Results();
    }

    nktest::ScopedEnv env_;
    std::unique_ptr<SDM705HttpCtrl> driver_;
};

// ---- the credential scrambler -------------------------------------------------

TEST(Sdm705ScramblerTest, ScramblesInPlaceWithTheKey)
{
    const std::string a45(45, 'a');
    std::string wrapped = a45;
    // Expected scramble of 45 'a' characters by the rule under test: XOR with key byte i % 44,
    // except where the byte already equals its key byte.
    for (std::size_t i = 0; i < wrapped.size(); ++i)
        if (wrapped[i] != kKey[i % 44])
            wrapped[i] = char(wrapped[i] ^ kKey[i % 44]);
    // Skipping equal bytes keeps a zero out of the buffer, since x ^ x is 0 and would end the C
    // string early; e.g. "AAc": 'A' meets key 'A' and stays, 'A' ^ 'B' gives 0x03, 'c' ^ 'C' gives
    // 0x20. For digits, '1' ^ 'A' is 0x31 ^ 0x41 = 0x70, 'p'.
    const struct {
        const char* name;
        std::string text;
        std::string scrambled;
    } cases[] = {
        {"empty", "", ""},
        {"admin", "admin", "\x20\x26\x2E\x2D\x2B"},
        {"digits", "12345", "ppppp"},
        {"a byte equal to its key byte stays; the next uses the next key byte", "AAc", std::string("A\x03\x20")},
        {"past 44 the key starts over (and 'a' meets its key byte at 26)", a45, wrapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<char, SDM705HttpCtrl::kCredentialBuffer> buffer{};
        std::copy(c.text.begin(), c.text.end(), buffer.begin());
        // scramble returns the text length; a second pass restores the text because a scrambled
        // byte x ^ k equals k only when x is 0, so the skip rule treats each byte the same way on
        // the way back.
        EXPECT_EQ(SDM705HttpCtrl::scramble(buffer.data(), kKey), std::int32_t(c.text.size()));
        EXPECT_EQ(std::string(buffer.data()), c.scrambled);
        EXPECT_EQ(SDM705HttpCtrl::scramble(buffer.data(), kKey), std::int32_t(c.text.size()));
        EXPECT_EQ(std::string(buffer.data()), c.text) << "twice gives the text back";
    }
    // Position 44 wraps to key byte 0, 'A'; position 26 meets the key's 'a' and stays.
    EXPECT_EQ(wrapped[44], char('a' ^ 'A'));
    EXPECT_EQ(wrapped[26], 'a');
}

TEST(Sdm705ScramblerTest, AKeyIs44PrintableAsciiCharacters)
{
    const std::string key = kKey;
    // Any 44 bytes from space through tilde are accepted; each bad case is off by length or ends
    // in a tab, DEL or a non-ASCII byte.
    EXPECT_TRUE(SDM705HttpCtrl::usable_key(key));
    EXPECT_TRUE(SDM705HttpCtrl::usable_key(std::string(44, ' ')));
    EXPECT_TRUE(SDM705HttpCtrl::usable_key(std::string(44, '~')));
    for (const std::string& bad : {std::string(), key.substr(0, 43), key + "s", key.substr(0, 43) + "\t",
                                   key.substr(0, 43) + "\x7f", key.substr(0, 43) + "\xc3"}) {
        // Escape keeps control and high bytes readable in the failure trace.
        SCOPED_TRACE(nksim::Escape(bad));
        EXPECT_FALSE(SDM705HttpCtrl::usable_key(bad));
    }
}

TEST_F(Sdm705DriverTest, TheLoginCheckCarriesTheScrambledAccountAsBasic)
{
    // Taking the log size first separates this test's requests from everything earlier on the
    // shared camera.
    const std::size_t before = camera().LogSize();
    EXPECT_EQ(Login("admin", "12345"), (Results{"Failed"}));  // not the camera's password: 401
    const auto requests = camera().Requests(before);
    ASSERT_EQ(Lines(requests), (std::vector<std::string>{"GET " + LoginTarget("admin", "12345")}));
    // A fixed expected header for this user and password under kKey; changing kKey or the scramble
    // rule changes it.
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic ICYuLSs6cHBwcHA=");
}

// ---- login ----------------------------------------------------------------------

TEST_F(Sdm705DriverTest, LoginPassesOnANonNegativeLevelAndReadsTheVersion)
{
    ASSERT_TRUE(camera().SetOption("sys_ver", "V3.1.0_build'7"));
    // Levels 0 through 32767 pass; a negative number, a text without digits, trailing letters or a
    // value past 32767 such as 40000 fails, and so does "-32768" although it fits a 16-bit signed
    // range. The apostrophe in the version ends it: each passing case reads "V3.1.0_build".
    const struct {
        const char* level;
        std::string result;  // the FwVer, or the failure reported
    } cases[] = {
        {"0", "V3.1.0_build"}, {"7", "V3.1.0_build"}, {"32767", "V3.1.0_build"}, {"-1", "Failed"}, {"none", "Failed"},
        {"abc", "Failed"},     {"40000", "Failed"},   {"-", "Failed"},           {"1x", "Failed"}, {"-32768", "Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(camera().SetOption("level", c.level));
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(LoginVersion(), c.result);
        const auto requests = camera().Requests(before);
        std::vector<std::string> expected{"GET " + LoginTarget()};
        // A failed check stops the login before the version page, so only the check is logged.
        if (c.result != "Failed")
            expected.push_back(std::string("GET ") + kSysInfo);
        ASSERT_EQ(Lines(requests), expected);
        EXPECT_EQ(requests[0].auth, "none");  // the camera checked the scrambled account itself
        if (requests.size() == 2) {
            EXPECT_EQ(requests[1].Header("Authorization"), "") << "the version page is read without an account";
        }
    }
}

TEST_F(Sdm705DriverTest, LoginFailuresAndTheVersionPage)
{
    EXPECT_EQ(Login(kUser, "wrong"), (Results{"Failed"}));

    // A switch stays on until Clear; each script answers the next request that matches it.
    const struct {
        const char* name;
        const char* fault;  // switch, "" none
        std::vector<nksim::Script> scripts;
        std::string result;
    } cases[] = {
        {"401 on every request", "401", {}, "Failed"},
        {"connection refused", "refused", {}, "Failed"},
        {"403 on the check", "", {Once("GET", "/webs/loginCMS*", Answer(403, "<level>0</level>"))}, "Failed"},
        {"an error page is judged by its level",
         "",
         {Once("GET", "/webs/loginCMS*", Answer(500, "<level>0</level>"))},
         "V2.6.1"},
        {"no version page", "", {Once("GET", kSysInfo, Answer(404, "not found"))}, "N/A"},
        {"version page refused", "", {Once("GET", kSysInfo, Answer(401))}, "N/A"},
        {"version page broken", "", {Once("GET", kSysInfo, Answer(500, "<html>busy</html>"))}, "N/A"},
        {"an answer after a delay", "delay", {}, "V2.6.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The delay switch takes 300 as its value; the others take none.
        if (*c.fault) {
            ASSERT_TRUE(camera().sim().Set(c.fault, std::string(c.fault) == "delay" ? "300" : ""));
        }
        if (!c.scripts.empty()) {
            ASSERT_TRUE(camera().sim().Next(c.scripts));
        }
        // The check is judged by the level in its body and not by its status, so a 500 with level
        // 0 still logs in; a failed version page leaves the login a success, with FwVer "N/A".
        EXPECT_EQ(LoginVersion(), c.result);
        ASSERT_TRUE(camera().sim().Clear("all"));
    }
    // With no version on the camera the record still comes back, carrying "N/A".
    ASSERT_TRUE(camera().SetOption("sys_ver", "none"));
    EXPECT_EQ(LoginVersion(), "N/A");
}

// ---- reboot ----------------------------------------------------------------------

TEST_F(Sdm705DriverTest, RebootSucceedsOnlyWithA2xxAnswer)
{
    const std::size_t before = camera().LogSize();
    // The reboot carries the plain account as Basic, unlike the login check.
    EXPECT_EQ(Reboot(camera().Addr()), (Results{"Success"}));
    const auto requests = camera().Requests(before);
    ASSERT_EQ(Lines(requests), (std::vector<std::string>{std::string("GET ") + kReboot}));
    EXPECT_EQ(requests[0].Header("Authorization"),
              "Basic " + nksim::Base64Encode(std::string(kUser) + ":" + kPassword));

    const struct {
        const char* name;
        const char* fault;
        int status;  // scripted answer, 0 none
    } failures[] = {{"401", "401", 0}, {"403", "", 403}, {"500", "", 500}, {"404", "", 404}, {"refused", "refused", 0}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        if (*c.fault) {
            ASSERT_TRUE(camera().sim().Set(c.fault));
        }
        if (c.status) {
            ASSERT_TRUE(camera().sim().Next({Once("GET", kReboot, Answer(c.status))}));
        }
        // Each failure gives exactly one empty result; only a 2xx answer gives "Success".
        EXPECT_EQ(Reboot(camera().Addr()), (Results{""}));
        ASSERT_TRUE(camera().sim().Clear("all"));
    }
}

TEST_F(Sdm705DriverTest, AStalledCameraFailsTheReboot)
{
    // A shorter timeout keeps the stalled request from holding the test for the full 2000 ms.
    driver_ = std::make_unique<SDM705HttpCtrl>(1000);
    ASSERT_TRUE(camera().sim().Set("stall"));
    EXPECT_EQ(Reboot(camera().Addr()), (Results{""}));
}

// ---- network settings ----------------------------------------------------------------

TEST_F(Sdm705DriverTest, SetIPSendsTheExactForms)
{
    const int port = camera().Port();
    // Each octet of the address, mask, gateway and first DNS goes as its own textfield before the
    // dotted value; a second DNS of "N/A" is sent percent-encoded in both of its fields, and the
    // IPv6 fields stay empty.
    const std::string staticForm =
        "ipversion=0&textfield=127&textfield=0&textfield=0&textfield=74&ip=127.0.0.74&"
        "textfield=255&textfield=255&textfield=255&textfield=0&smask=255.255.255.0&"
        "textfield=10&textfield=1&textfield=2&textfield=1&ngate=10.1.2.1&"
        "textfield=8&textfield=8&textfield=8&textfield=8&dns=8.8.8.8&"
        "textfield=N%2FA&dnsback=N%2FA&"
        "linkaddr6=&ip6=&ngate6=&dns6=&dnsback6=&mac=02-00-00-00-70-5a";
    // The name has a quote, spaces and '&' to show the name form's percent-encoding; under DHCP
    // the address form is only "ckdhcp=1".
    RecordFields dhcp;
    dhcp.ipType = "DHCP";
    dhcp.name = "Cam \"A\" 1&2";
    RecordFields fixed;
    fixed.dns2 = "N/A";
    RecordFields moved = fixed;
    moved.httpPort = "8080";
    // "0" plus the present port differs as text from the camera's port, so the port form is sent,
    // and its webport carries the number without the zero.
    RecordFields leadingZero = fixed;
    leadingZero.httpPort = "0" + std::to_string(port);
    const struct {
        const char* name;
        RecordFields record;
        std::vector<std::string> requests;
        std::vector<std::string> bodies;  // of the posts, in order
    } cases[] = {
        {"DHCP",
         dhcp,
         {std::string("POST ") + kName, std::string("POST ") + kLan, std::string("GET ") + kRelogin},
         {"sys_name=Cam%20%22A%22%201%262&sys_pal=1&sys_language=0", "ckdhcp=1"}},
        {"static, name unchanged, same port",
         fixed,
         {std::string("POST ") + kName, std::string("POST ") + kLan, std::string("GET ") + kRelogin},
         {"sys_name=Cam%201&sys_pal=1&sys_language=0", staticForm}},
        // The changes that move the camera go last, the port before the
        // address. This camera applies them only when it restarts, so every
        // request still reaches it where it was.
        {"static with a port change",
         moved,
         {std::string("POST ") + kName, std::string("GET ") + kPortPage, std::string("POST ") + kPort,
          std::string("POST ") + kLan, std::string("GET ") + kRelogin},
         {"sys_name=Cam%201&sys_pal=1&sys_language=0", "dataport=5000&webport=8080&onvifport=8999", staticForm}},
        {"a port text that differs only by a leading zero changes the port",
         leadingZero,
         {std::string("POST ") + kName, std::string("GET ") + kPortPage, std::string("POST ") + kPort,
          std::string("POST ") + kLan, std::string("GET ") + kRelogin},
         {"sys_name=Cam%201&sys_pal=1&sys_language=0",
          "dataport=5000&webport=" + std::to_string(port) + "&onvifport=8999", staticForm}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(SetIP(c.record), (Results{"Success"}));
        const auto requests = camera().Requests(before);
        ASSERT_EQ(Lines(requests), c.requests);
        std::vector<std::string> bodies;
        for (const auto& r : requests) {
            if (r.method == "POST")
                bodies.push_back(r.body);
            // r.to is the address the request arrived at.
            EXPECT_EQ(r.to, kAddress) << "every request goes to the present address";
        }
        EXPECT_EQ(bodies, c.bodies);
        // Only the re-login carries the plain account; every other request carries the scrambled
        // user and password.
        const std::string plain = "Basic " + nksim::Base64Encode(std::string(kUser) + ":" + kPassword);
        const std::string scrambled = "Basic " + nksim::Base64Encode(Scrambled(kUser) + ":" + Scrambled(kPassword));
        for (const auto& r : requests)
            EXPECT_EQ(r.Header("Authorization"), r.target == kRelogin ? plain : scrambled) << r.target;
    }
}

TEST_F(Sdm705DriverTest, SetIPSucceedsOnlyWhenEveryRequestSucceeds)
{
    // A port change makes every step run, so each scripted failure has a request to hit.
    RecordFields moved;
    moved.httpPort = "8081";
    const struct {
        const char* name;
        std::vector<nksim::Script> scripts;
        std::vector<std::pair<std::string, std::string>> options;
        std::vector<std::string> absent;  // requests that must not be sent
    } cases[] = {
        {"name refused", {Once("POST", kName, Answer(500))}, {}, {}},
        {"address refused", {Once("POST", kLan, Answer(403))}, {}, {}},
        {"port page refused", {Once("GET", kPortPage, Answer(401))}, {}, {std::string("POST ") + kPort}},
        {"port post refused", {Once("POST", kPort, Answer(500))}, {}, {}},
        {"re-login not found", {Once("GET", kRelogin, Answer(404))}, {}, {}},
        {"every post fails, the re-login is answered",
         {Once("POST", kName, Answer(500)), Once("POST", kLan, Answer(500)), Once("POST", kPort, Answer(500))},
         {},
         {}},
        {"no data port", {}, {{"dataport", "none"}}, {std::string("POST ") + kPort}},
        {"no ONVIF port", {}, {{"onvifport", "none"}}, {std::string("POST ") + kPort}},
        {"no port at all", {}, {{"dataport", "none"}, {"onvifport", "none"}}, {std::string("POST ") + kPort}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& o : c.options)
            ASSERT_TRUE(camera().SetOption(o.first, o.second));
        if (!c.scripts.empty()) {
            ASSERT_TRUE(camera().sim().Next(c.scripts));
        }
        const std::size_t before = camera().LogSize();
        // Any one failed step empties the result; when the port page fails or lacks the data or
        // ONVIF port, the port post is not sent at all.
        EXPECT_EQ(SetIP(moved), (Results{""}));
        const auto lines = Lines(camera().Requests(before));
        for (const auto& absent : c.absent)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), absent), 0) << absent;
        // Reset after each case, so the next starts without this case's options and scripts.
        camera().Reset();
    }
}

// A camera that applies a new web port or address at once (the field's case:
// the port change sent after the address change, to the old address and
// port, never arrived). The changes that move it go last, the port before
// the address, and each request goes to where the camera is by then, the
// re-login included.
TEST_F(Sdm705DriverTest, SetIPReachesACameraThatMovesAtOnce)
{
    nktest::LoopbackSim& moving = TheMovingCamera();
    const int home = moving.Port();
    // The driver receives "address:port", and the first request's Host header must match it
    // exactly.
    const std::string from = std::string(kMovingAddress) + ":" + std::to_string(home);
    const std::string name = std::string("POST ") + kName, portPage = std::string("GET ") + kPortPage,
                      port = std::string("POST ") + kPort, lan = std::string("POST ") + kLan,
                      relogin = std::string("GET ") + kRelogin;
    struct Case {
        const char* name;
        const char* ipType;
        const char* address;
        bool newPort;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"new port and address", "Static IP", kMovedAddress, true, {name, portPage, port, lan, relogin}},
        {"new port", "Static IP", kMovingAddress, true, {name, portPage, port, lan, relogin}},
        {"new address", "Static IP", kMovedAddress, false, {name, lan, relogin}},
        {"DHCP and a new port", "DHCP", kMovingAddress, true, {name, portPage, port, lan, relogin}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // FreePort picks an unused port on the target address; without a port change newPort stays
        // home, so "new address" keeps the camera's port.
        const int newPort = c.newPort ? nktest::FreePort(c.address) : home;
        ASSERT_NE(newPort, 0);
        RecordFields f;
        f.ipType = c.ipType;
        f.addr = c.address;
        f.httpPort = std::to_string(newPort);
        f.mac = "02:00:00:00:70:5B";
        const std::size_t before = moving.LogSize();
        RecordingCallback recorder;
        driver_->SetIP(Record(f, home), from, kUser, kPassword, recorder.Callback());
        EXPECT_EQ(recorder.Results(), (Results{"Success"}));
        const auto requests = moving.Requests(before);
        EXPECT_EQ(Lines(requests), c.requests);
        // Each arrived where the camera was then: the last two at the new
        // port, the re-login at the new address.
        const std::string moved = std::string(c.ipType == std::string("DHCP") ? kMovingAddress : c.address) + ":" +
                                  std::to_string(newPort);
        // Headers are checked only when the count matched, so a short log fails on the sequence
        // alone.
        if (requests.size() == c.requests.size()) {
            EXPECT_EQ(requests.front().Header("Host"), from);
            EXPECT_EQ(requests.back().Header("Host"), moved);
            EXPECT_EQ(requests.back().to, c.ipType == std::string("DHCP") ? kMovingAddress : c.address);
        }
        // It no longer answers where it was.
        if (moved != from) {
            // A reboot sent to the old place must fail, showing the camera really moved.
            RecordingCallback reboot;
            driver_->Reboot("k", from, kUser, kPassword, reboot.Callback());
            EXPECT_EQ(reboot.Results(), (Results{""}));
        }
        // Puts the camera back at its home address and port, so each case starts from the same
        // place.
        ASSERT_TRUE(moving.sim().Command(std::string("move ") + kMovingAddress + " " + std::to_string(home)));
    }
}

TEST_F(Sdm705DriverTest, AnUnusableWebPortIsNotSent)
{
    // Letters, zero, a value past 65535, a sign or "N/A" all count as unusable: the port page and
    // post are skipped, the other steps still run and the result is empty.
    for (const char* port : {"8a", "0", "65536", "-80", "N/A", "+80"}) {
        SCOPED_TRACE(port);
        RecordFields f;
        f.httpPort = port;
        const std::size_t before = camera().LogSize();
        EXPECT_EQ(SetIP(f), (Results{""}));
        EXPECT_EQ(Lines(camera().Requests(before)),
                  (std::vector<std::string>{std::string("POST ") + kName, std::string("POST ") + kLan,
                                            std::string("GET ") + kRelogin}));
    }
}

// ---- refused before any request ----------------------------------------------------

TEST_F(Sdm705DriverTest, NothingIsSentWithoutAKeyOrWithUnfitArguments)
{
    const std::string key = kKey;
    // One byte more than the buffer holds with its terminating NUL.
    const std::string longText(SDM705HttpCtrl::kCredentialBuffer, 'u');
    const struct {
        const char* name;
        const char* keyValue;  // nullptr: unset
        std::string address;   // "" the camera's
        std::string user;
        std::string password;
        bool reboot;  // the reboot is refused too (it needs no key)
    } cases[] = {
        {"no key", nullptr, "", kUser, kPassword, false},
        {"a key of 43 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq", "", kUser, kPassword, false},
        {"a key of 45 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs", "", kUser, kPassword, false},
        {"a key with a control character", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop\x01r", "", kUser, kPassword,
         false},
        {"port 0", kKey, std::string(kAddress) + ":0", kUser, kPassword, true},
        {"port letters", kKey, std::string(kAddress) + ":http", kUser, kPassword, true},
        {"port 65536", kKey, std::string(kAddress) + ":65536", kUser, kPassword, true},
        {"user of 260 bytes", kKey, "", longText, kPassword, false},
        {"password of 260 bytes", kKey, "", kUser, longText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyValue)
            env_.Set(kKeyVariable, c.keyValue);
        else
            env_.Unset(kKeyVariable);
        // A bad port in the address is refused by the reboot as well, which needs no key.
        const std::string address = c.address.empty() ? camera().Addr() : c.address;
        const std::size_t before = camera().LogSize();
        RecordingCallback recorder;
        driver_->Login("k", address, c.user, c.password, recorder.Callback());
        // Both calls share one recorder: Login's report comes first, then SetIP's under the
        // record's MAC.
        driver_->SetIP(Record(RecordFields{}, camera().Port()), address, c.user, c.password, recorder.Callback());
        const auto reports = recorder.Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].result, "Failed");
        EXPECT_EQ(reports[1].key, kMac);
        EXPECT_EQ(reports[1].result, "");
        if (c.reboot) {
            EXPECT_EQ(Reboot(address), (Results{""}));
        }
        // Nothing may reach the camera in any case.
        EXPECT_EQ(camera().Requests(before).size(), 0u);
    }

    // 259 bytes still fit.
    env_.Set(kKeyVariable, kKey);
    const std::size_t before = camera().LogSize();
    EXPECT_EQ(Login(std::string(SDM705HttpCtrl::kCredentialBuffer - 1, 'u')), (Results{"Failed"}));
    EXPECT_EQ(camera().Requests(before).size(), 1u);
}

// A refusal for a missing or unusable key goes to the reporter (which tells
// the user), naming the setting, never a value.
TEST_F(Sdm705DriverTest, ARefusalForTheKeyIsReported)
{
    nktest::RecordingSecretReporter reporter;

    const char* const shortKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq";
    for (const char* key : {static_cast<const char*>(nullptr), shortKey}) {
        SCOPED_TRACE(key ? "43 characters" : "unset");
        if (key)
            env_.Set(kKeyVariable, key);
        else
            env_.Unset(kKeyVariable);
        reporter.Clear();
        EXPECT_EQ(Login(), (Results{"Failed"}));
        EXPECT_EQ(SetIP(RecordFields()), (Results{""}));
        const auto reported = reporter.Reports();
        // One report for each refused call, Login and SetIP; each names Sdm705Key and the variable
        // but never the key's text.
        ASSERT_EQ(reported.size(), 2u);
        for (const auto& r : reported) {
            EXPECT_EQ(r.first, SecretName::Sdm705Key);
            EXPECT_NE(r.second.find(kKeyVariable), std::string::npos) << r.second;
            EXPECT_EQ(r.second.find(shortKey), std::string::npos) << r.second;
        }
    }
    env_.Set(kKeyVariable, kKey);
    reporter.Clear();
    // With a usable key neither a reboot nor a login reports anything.
    EXPECT_EQ(Reboot(camera().Addr()), (Results{"Success"}));
    EXPECT_NE(LoginVersion(), "Failed");
    EXPECT_TRUE(reporter.Reports().empty());
}

// ---- callbacks, stubs and the log ------------------------------------------------------

TEST_F(Sdm705DriverTest, AnEmptyCallbackStillSendsTheRequests)
{
    RecordFields f;
    f.httpPort = "8082";
    const std::size_t before = camera().LogSize();
    driver_->Login("k", camera().Addr(), kUser, kPassword, HttpCtrlCallback());
    driver_->SetIP(Record(f, camera().Port()), camera().Addr(), kUser, kPassword, HttpCtrlCallback());
    driver_->Reboot("k", camera().Addr(), kUser, kPassword, HttpCtrlCallback());
    // Two requests for the login (the check and the version page), five for SetIP with a port
    // change, and one for the reboot.
    EXPECT_EQ(camera().Requests(before).size(), 2u + 5u + 1u);
}

TEST_F(Sdm705DriverTest, TheOtherOperationsAreStubs)
{
    // The factory must return this driver for "SDM705".
    std::unique_ptr<IHttpCtrl> driver = nk::MakeDriver("SDM705", kTimeoutMs);
    ASSERT_NE(dynamic_cast<SDM705HttpCtrl*>(driver.get()), nullptr);
    const std::size_t before = camera().LogSize();
    RecordingCallback recorder;
    const std::string addr = camera().Addr();
    driver->LoadConfigulation("k", addr, kUser, kPassword, recorder.Callback());
    driver->SaveConfigulation("k", addr, kUser, kPassword, recorder.Callback());
    driver->UpdateFirmware("k", addr, kUser, kPassword, recorder.Callback());
    driver->LoadDefault("k", addr, kUser, kPassword, recorder.Callback());
    driver->QueryUpdateFirmwareProgress("k", recorder.Callback());
    driver->QueryRebootProgress("k", recorder.Callback());
    // GetMCUVersion gives an empty text and GetSystemInfo returns the record it is given
    // unchanged; none of these calls reports or sends anything.
    EXPECT_EQ(driver->GetMCUVersion("<DeviceInfo/>", addr), "");
    EXPECT_EQ(driver->GetSystemInfo("<DeviceInfo/>", addr), "<DeviceInfo/>");
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(camera().Requests(before).size(), 0u);
}

TEST_F(Sdm705DriverTest, NoLogLineHoldsThePasswordTheScrambledAccountOrTheKey)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    RecordFields f;
    f.httpPort = "8083";
    RecordingCallback recorder;
    driver_->Login("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    driver_->Login("k", camera().Addr(), kUser, "wrong-Pa55", recorder.Callback());
    driver_->SetIP(Record(f, camera().Port()), camera().Addr(), kUser, kPassword, recorder.Callback());
    // With every request answered 401 the second SetIP fails, so its failure path writes to the
    // log too.
    ASSERT_TRUE(camera().sim().Set("401"));
    driver_->SetIP(Record(f, camera().Port()), camera().Addr(), kUser, kPassword, recorder.Callback());
    driver_->Reboot("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    env_.Set(kKeyVariable, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq");  // 43: unusable, never logged either
    driver_->Login("k", camera().Addr(), kUser, kPassword, recorder.Callback());
    // Six calls, six results: the 43-character key makes the last login fail before any request.
    ASSERT_EQ(recorder.Count(), 6u);
    ASSERT_TRUE(viewer.WaitFor(6));
    // Covers each form a credential can take: plain, percent-encoded, scrambled, both keys, and
    // the Base64 payloads of the scrambled and the plain Basic header.
    const std::vector<std::string> secrets = {kPassword,
                                              kEncodedPassword,
                                              "wrong-Pa55",
                                              Scrambled(kUser),
                                              Scrambled(kPassword),
                                              Scrambled("wrong-Pa55"),
                                              kKey,
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq",
                                              nksim::Base64Encode(Scrambled(kUser) + ":" + Scrambled(kPassword)),
                                              nksim::Base64Encode(std::string(kUser) + ":" + kPassword)};
    const auto texts = viewer.Texts();
    // More than six texts are required, so the search does not pass merely because little was
    // logged.
    EXPECT_GT(texts.size(), 6u);
    for (const auto& t : texts)
        for (const auto& s : secrets)
            EXPECT_EQ(t.text.find(s), std::string::npos) << t.text;
}

}  // namespace

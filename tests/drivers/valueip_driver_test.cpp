// The ValueIP driver: its request documents byte for byte, the reply readers
// and the typed write-back as values; login, device information and the name
// and network changes against a simulated camera on loopback, looking at the
// documents as the camera received them; and what the log never shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "access/HttpHelper.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/device_record.h"
#include "tests/support/fake_viewer.h"

namespace {

using Json = nlohmann::ordered_json;
using nktest::RecordingCallback;

// Checks ValueIPHttpCtrl's static document builders and readers directly, then drives its Login
// and SetIP through a fixture that builds a fresh LoopbackSim and driver for each test. The
// fixture's helpers share that one camera and driver: Login and SetIP collect the callback
// reports, Commands reads back the logged /goform/ requests and parses their bodies, and Events
// filters the camera's own event lines. Tests note camera().LogSize() before acting, so that only
// their own requests are counted. The password holds a quote and a backslash, so every exchange
// also exercises escaping.
const std::int32_t kTimeoutMs = 2000;
const char kAddress[] = "127.0.0.160";
const char kMac[] = "02:00:00:00:1D:01";
const char kUser[] = "admin";
const char kPassword[] = "Pa\"ss\\9";

// ---- documents ------------------------------------------------------------------------

std::string Envelope(int type, const std::string& address, const std::string& user, const std::string& password,
                     const Json& data = Json::object())
{
    std::string host;
    std::int32_t port = 0;
    // split_address must accept the address. The port it yields is dropped, because
    // request_document takes only the host.
    EXPECT_TRUE(IHttpCtrl::split_address(address, host, port));
    // write_document gives the exact bytes that go on the wire, so the tests can compare them as
    // text.
    return ValueIPHttpCtrl::write_document(ValueIPHttpCtrl::request_document(type, host, user, password, data));
}

// Each case fixes the exact serialisation: four-space indentation, members in the order type, ch,
// param, data, and ch set to 1. The bracketed host keeps its brackets in "ip" while its port 8080
// is split off. In the third case the password's quote and backslash come out as \" and \\, while
// the braces pass unchanged.
TEST(ValueIPDocuments, RequestDocumentBytes)
{
    struct Case {
        const char* address;
        int type;
        const char* user;
        const char* password;
        std::int32_t port;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"192.0.2.30", 0, "admin", "secret", 80,
         "{\n    \"type\": 0,\n    \"ch\": 1,\n    \"param\": {\n        \"ip\": \"192.0.2.30\",\n"
         "        \"username\": \"admin\",\n        \"pwd\": \"secret\"\n    },\n    \"data\": {}\n}"},
        {"[fe80::1]:8080", 1, "1234", "5678", 8080,
         "{\n    \"type\": 1,\n    \"ch\": 1,\n    \"param\": {\n        \"ip\": \"[fe80::1]\",\n"
         "        \"username\": \"1234\",\n        \"pwd\": \"5678\"\n    },\n    \"data\": {}\n}"},
        {"10.0.0.5:81", 0, "op", "a\"b\\c{}", 81,
         "{\n    \"type\": 0,\n    \"ch\": 1,\n    \"param\": {\n        \"ip\": \"10.0.0.5\",\n"
         "        \"username\": \"op\",\n        \"pwd\": \"a\\\"b\\\\c{}\"\n    },\n    \"data\": {}\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string host;
        std::int32_t port = 0;
        // ASSERT stops a case whose address does not split before Envelope adds a second failure
        // for the same cause.
        ASSERT_TRUE(IHttpCtrl::split_address(c.address, host, port));
        EXPECT_EQ(port, c.port);
        const std::string bytes = Envelope(c.type, c.address, c.user, c.password);
        EXPECT_EQ(bytes, c.bytes);
        // Whatever the password holds, the document stays valid JSON and
        // gives the texts back.
        const Json parsed = Json::parse(bytes, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed["param"]["pwd"], c.password);
        // username must stay a JSON string, so the second case's "1234" is not written as a
        // number.
        EXPECT_TRUE(parsed["param"]["username"].is_string());
    }
}

// login_document holds only the param object, with no type, ch or data. Digit-only user and
// password with leading zeros stay strings.
TEST(ValueIPDocuments, LoginDocumentIsParamAlone)
{
    EXPECT_EQ(ValueIPHttpCtrl::write_document(ValueIPHttpCtrl::login_document("192.0.2.30", "0042", "007")),
              "{\n    \"param\": {\n        \"ip\": \"192.0.2.30\",\n        \"username\": \"0042\",\n"
              "        \"pwd\": \"007\"\n    }\n}");
}

// Members of data pass through in their given order and keep their JSON types: a negative number,
// a float, a value beyond int32, a boolean, null, an empty array, a digit text with a leading zero
// and an empty object. ordered_json keeps the insertion order that the searched fragment depends
// on.
TEST(ValueIPDocuments, DataKeepsItsTypesAndBadUtf8IsReplaced)
{
    const Json data = Json::parse(R"({"a": -8, "b": 1.5, "c": 3000000000, "d": true, "e": null, "f": [],
                                      "g": "0123", "h": {}})");
    const std::string bytes = Envelope(1, "192.0.2.30", "u", "p", data);
    EXPECT_NE(bytes.find("\"data\": {\n        \"a\": -8,\n        \"b\": 1.5,\n        \"c\": 3000000000,\n"
                         "        \"d\": true,\n        \"e\": null,\n        \"f\": [],\n        \"g\": \"0123\",\n"
                         "        \"h\": {}\n    }"),
              std::string::npos)
        << bytes;
    // A user name that is no UTF-8 still gives a document, never an exception.
    const std::string odd = Envelope(0, "192.0.2.30", "us\xff", "p");
    // The invalid byte 0xFF is replaced by U+FFFD, which is written as its three UTF-8 bytes EF BF
    // BD.
    EXPECT_NE(odd.find("\"username\": \"us\xef\xbf\xbd\""), std::string::npos) << odd;
}

// Builds depth opening brackets, then inner, then depth closing brackets; for example, Nested(3,
// "0") gives [[[0]]].
std::string Nested(std::size_t depth, const std::string& inner = "")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(ValueIPReplies, DepthLimitAndWhatDoesNotParse)
{
    struct Case {
        std::string body;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"{\"result\": 0}", true},
        {"{\"a\":" + Nested(63) + "}", true},                    // 64 levels
        {"{\"a\":" + Nested(64) + "}", false},                   // 65 levels
        {"{\"a\":\"" + std::string(200, '[') + "\"}", true},     // brackets inside a text
        {"{\"a\":\"\\\"[[[\",\"b\":" + Nested(63) + "}", true},  // an escaped quote
        {"{\"a\":\"\\\\\",\"b\":" + Nested(64) + "}", false},    // an escaped backslash
        {"{\"a\":" + Nested(100000) + "}", false},               // no recursion, no crash
        {Nested(100000), false},
        {"[1, 2]", false},  // no object
        {"{\"result\": 0", false},
        {"<html><body>{busy}</body></html>", false},
        {"{\"result\": 0} trailing", false},
        {std::string("{\"result\": 0}") + '\0' + "trailing", false},  // nothing after a NUL byte is ignored
        {std::string("{\"result\": 0}") + '\0', false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        Json reply;
        EXPECT_EQ(ValueIPHttpCtrl::parse_reply(c.body, reply), c.parses);
    }
}

// read_integer accepts a JSON integer, or a text of ASCII digits with an optional leading minus,
// within int32; "080" reads as 80. Floats (even 1.0), booleans, out-of-range values, texts with a
// space, a plus sign or trailing letters, null, arrays, objects and a missing member all fail. On
// failure the output keeps its old value, which the starting value 12345 checks.
TEST(ValueIPReplies, IntegersAsNumbersOrIntegerTexts)
{
    struct Case {
        const char* value;  // JSON of the member; nullptr: missing
        bool ok;
        std::int32_t number;
    };
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"\"0\"", true, 0},
        {"-1", true, -1},
        {"\"-1\"", true, -1},
        {"37", true, 37},
        {"\"080\"", true, 80},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"\"99999999999\"", false, 0},
        {"1.0", false, 0},
        {"1.5", false, 0},
        {"true", false, 0},
        {"\"true\"", false, 0},
        {"\"\"", false, 0},
        {"\"-\"", false, 0},
        {"\" 1\"", false, 0},
        {"\"+1\"", false, 0},
        {"\"1a\"", false, 0},
        {"null", false, 0},
        {"[]", false, 0},
        {"{}", false, 0},
        {nullptr, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        Json object = Json::object();
        if (c.value)
            object["result"] = Json::parse(c.value);
        std::int32_t value = 12345;
        EXPECT_EQ(ValueIPHttpCtrl::read_integer(object, "result", value), c.ok);
        EXPECT_EQ(value, c.ok ? c.number : 12345);
    }
}

// write_back converts the text into the member's existing JSON type. A number takes an integer
// text: "080" leaves 80, a float becomes an integer, and the unsigned 64-bit maximum fits. A
// string takes any text as it is. Booleans, null, arrays and objects refuse the text and stay
// unchanged, and a number member refuses a text that is not an integer. A missing member is
// appended at the end: a digit text becomes a number ("0123" gives 123), and anything else,
// including "-1" and "", becomes a string.
TEST(ValueIPWriteBack, KeepsTheMembersType)
{
    struct Case {
        const char* document;
        const char* member;
        const char* text;
        bool ok;
        const char* after;  // the document afterwards
    };
    const std::vector<Case> cases = {
        {R"({"p":80,"x":1})", "p", "8080", true, R"({"p":8080,"x":1})"},
        {R"({"p":80})", "p", "080", true, R"({"p":80})"},
        {R"({"p":80})", "p", "-3", true, R"({"p":-3})"},
        {R"({"p":3000000000})", "p", "18446744073709551615", true, R"({"p":18446744073709551615})"},
        {R"({"p":80})", "p", "80a", false, R"({"p":80})"},
        {R"({"p":80})", "p", "", false, R"({"p":80})"},
        {R"({"p":1.5})", "p", "2", true, R"({"p":2})"},
        {R"({"n":"old"})", "n", "12345", true, R"({"n":"12345"})"},
        {R"({"n":"old"})", "n", "a\"b", true, R"({"n":"a\"b"})"},
        {R"({"n":true})", "n", "1", false, R"({"n":true})"},
        {R"({"n":null})", "n", "1", false, R"({"n":null})"},
        {R"({"n":[]})", "n", "1", false, R"({"n":[]})"},
        {R"({"n":{"sIpV4":"1.2.3.4"}})", "n", "1.2.3.5", false, R"({"n":{"sIpV4":"1.2.3.4"}})"},
        {R"({"x":1})", "n", "0123", true, R"({"x":1,"n":123})"},  // missing: added at the end
        {R"({"x":1})", "n", "10.0.0.5", true, R"({"x":1,"n":"10.0.0.5"})"},
        {R"({"x":1})", "n", "", true, R"({"x":1,"n":""})"},
        {R"({"x":1})", "n", "-1", true, R"({"x":1,"n":"-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " " + c.text);
        Json document = Json::parse(c.document);
        EXPECT_EQ(ValueIPHttpCtrl::write_back(document, c.member, c.text), c.ok);
        // Comparing dump() output checks member order as well as values and types.
        EXPECT_EQ(document.dump(), Json::parse(c.after).dump());
    }
}

// QueryRebootProgress must not call back at all, and the two getters return empty text; a callback
// count of zero checks the first.
TEST(ValueIPGetters, AnswerAtOnceWithoutARequest)
{
    ValueIPHttpCtrl driver(kTimeoutMs);
    RecordingCallback calls;
    driver.QueryRebootProgress("k", calls.Callback());
    // An address nothing listens on: nothing is sent anyway.
    EXPECT_EQ(driver.GetSystemInfo("<DeviceInfo/>", "127.0.0.1:9"), "");
    EXPECT_EQ(driver.GetMCUVersion("<DeviceInfo/>", "127.0.0.1:9"), "");
    EXPECT_EQ(calls.Count(), 0u);
}

// ---- against the simulated camera -------------------------------------------------------

std::string Leaf(const std::string& record, const char* path) { return nktest::RecordLeaf(record, path, "<missing>"); }

// One /goform/ request as the camera logged it. command is the target without its 8-character
// "/goform/" prefix. document is the parsed body, or a discarded value if the body was not JSON.
// auth is the camera's authentication outcome, which these tests expect to be "ok".
struct Sent {
    std::string command;
    Json document;
    std::string auth;
};

// SetUp gives each test a new camera and driver. A test can call Fresh again to start over with
// other credentials.
class ValueIPDriverTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // A new camera in its first state and a new driver.
    void Fresh(const std::string& user = kUser, const std::string& password = kPassword)
    {
        nksim::Config c = nktest::BasicDevice("valueip", "valueip", kMac, kAddress, user, password);
        c.realm = "valueip";
        // The old simulator is destroyed before the new one is built, so two simulators for the
        // same configuration never exist at once.
        camera_.reset();
        camera_ = std::make_unique<nktest::LoopbackSim>(c);
        // A new driver as well, so nothing from earlier exchanges carries over.
        driver_ = std::make_unique<ValueIPHttpCtrl>(kTimeoutMs);
        // The helpers below log in with these credentials, so they always match the account the
        // camera was built with.
        user_ = user;
        password_ = password;
    }

    nktest::LoopbackSim& camera() { return *camera_; }

    // The JSON commands the camera received from log entry `from` on.
    std::vector<Sent> Commands(std::size_t from)
    {
        std::vector<Sent> out;
        // Requests(from, "/goform/") yields the logged requests from position from onward whose
        // target starts with that prefix.
        for (const auto& e : camera().Requests(from, "/goform/"))
            out.push_back({e.target.substr(8), Json::parse(e.body, nullptr, false), e.auth});
        return out;
    }

    // The device's events from entry `from` on that start with `prefix`.
    std::vector<std::string> Events(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& line : camera().Events())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<RecordingCallback::Report> Login(const std::string& key = "key-1")
    {
        RecordingCallback calls;
        driver_->Login(key, camera().Addr(), user_, password_, calls.Callback());
        // The reports are read right after the call, and the tests expect exactly one there, so
        // Login has reported by the time it returns.
        return calls.Reports();
    }

    std::vector<RecordingCallback::Report> SetIP(const std::string& record)
    {
        RecordingCallback calls;
        driver_->SetIP(record, camera().Addr(), user_, password_, calls.Callback());
        return calls.Reports();
    }

    // The camera's own values, changed as the arguments say.
    std::string Record(const std::string& name = "IPC-01", const std::string& port = "",
                       const std::string& ipType = "Static IP", const std::string& addr = kAddress)
    {
        XmlElement r;
        r.Parse(MakeDeviceInfoTemplate("1.0"));
        r.SetText("MacAddr", kMac);
        r.SetText("DeviceName", name);
        r.SetText("IpType", ipType);
        r.SetText("Ipv4/Addr", addr);
        r.SetText("HttpPort", port.empty() ? std::to_string(camera().Port()) : port);
        return r.ToString();
    }

    // The camera's network document as a read gives it.
    Json ReadNetwork()
    {
        ValueIPHttpCtrl::Answer answer;
        Json reply;
        const auto how = ValueIPHttpCtrl::json_command(
            std::make_shared<CHttpHelper>(kTimeoutMs), "test", camera().Addr(), "frmNetSetting_multi",
            ValueIPHttpCtrl::request_document(0, kAddress, user_, password_, Json::object()), user_, password_, answer,
            reply);
        EXPECT_EQ(how, ValueIPHttpCtrl::Exchange::Reply);
        return reply["data"];
    }

    std::unique_ptr<nktest::LoopbackSim> camera_;
    std::unique_ptr<ValueIPHttpCtrl> driver_;
    std::string user_, password_;
};

// The record takes its name, firmware version and IP type from the camera's replies, while MacAddr
// and Ipv4/Addr stay "N/A". It is a single line, and DeviceName carries the encoding attribute
// us-ascii. Every one of the three requests carries the password in param and passes the camera's
// authentication. The device read is type 0 with empty data.
TEST_F(ValueIPDriverTest, LoginMakesThreeRequestsAndGivesTheRecord)
{
    const std::size_t before = camera().LogSize();
    const auto reports = Login("key-1");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, "key-1");
    const std::string& r = reports[0].result;
    EXPECT_EQ(Leaf(r, "DeviceName"), "IPC-01");
    EXPECT_EQ(Leaf(r, "FwVer"), "V2.3.4");
    EXPECT_EQ(Leaf(r, "IpType"), "Static IP");
    EXPECT_EQ(Leaf(r, "MacAddr"), "N/A");
    EXPECT_EQ(Leaf(r, "Ipv4/Addr"), "N/A");
    XmlElement record;
    ASSERT_EQ(record.Parse(r), 0);
    std::string encoding;
    record.GetAttribute("DeviceName", "encoding", encoding);
    EXPECT_EQ(encoding, "us-ascii");
    EXPECT_EQ(r.find('\n'), std::string::npos);

    const auto sent = Commands(before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].command, "frmUserLogin");
    EXPECT_EQ(sent[1].command, "frmDevicePara");
    EXPECT_EQ(sent[2].command, "frmNetSetting_multi");
    for (const auto& s : sent) {
        EXPECT_EQ(s.auth, "ok") << s.command;
        EXPECT_EQ(s.document["param"]["pwd"], kPassword);
    }
    EXPECT_EQ(sent[1].document["type"], 0);
    EXPECT_TRUE(sent[1].document["data"].is_object() && sent[1].document["data"].empty());
    EXPECT_TRUE(Events("bad envelope").empty());
}

// Options set the camera's behaviour per command: result_<command> sets the reply's result member,
// reply_<command> replaces the whole reply, dhcp sets byUseDhcp and version sets SwVersion. A
// fault names a runtime switch of the simulator, here a 401 answer. requests counts how far the
// login got before it stopped.
TEST_F(ValueIPDriverTest, LoginOutcomeTable)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> options;
        const char* fault;     // a switch of the runtime, or nullptr
        const char* ipType;    // nullptr: the login reports ""
        std::size_t requests;  // how many reached the camera
    };
    // A result of 0 or 1 (or "0" as text) lets the login continue. A result of -1, a boolean
    // result, a missing result, an empty or non-JSON reply, or a 401 stops it after the first
    // request with an empty record. byUseDhcp of 1, 2 or "1" gives DHCP, while true or a missing
    // member gives an empty record after all three requests. An unusable device document, or a
    // refused device read, stops the login after two requests.
    const std::vector<Case> cases = {
        {"result 0 as text", {{"result_frmUserLogin", "\"0\""}}, nullptr, "Static IP", 3},
        {"result 1", {{"result_frmUserLogin", "1"}}, nullptr, "Static IP", 3},
        {"result -1", {{"result_frmUserLogin", "-1"}}, nullptr, nullptr, 1},
        {"result true as text", {{"result_frmUserLogin", "\"true\""}}, nullptr, nullptr, 1},
        {"result true", {{"result_frmUserLogin", "true"}}, nullptr, nullptr, 1},
        {"result missing", {{"result_frmUserLogin", "absent"}}, nullptr, nullptr, 1},
        {"empty reply", {{"reply_frmUserLogin", "empty"}}, nullptr, nullptr, 1},
        {"not JSON", {{"reply_frmUserLogin", "not-json"}}, nullptr, nullptr, 1},
        {"401", {}, "401", nullptr, 1},
        {"DHCP 1", {{"dhcp", "1"}}, nullptr, "DHCP", 3},
        {"DHCP 2", {{"dhcp", "2"}}, nullptr, "DHCP", 3},
        {"DHCP as text", {{"dhcp", "\"1\""}}, nullptr, "DHCP", 3},
        {"DHCP true", {{"dhcp", "true"}}, nullptr, nullptr, 3},
        {"no byUseDhcp", {{"dhcp", "absent"}}, nullptr, nullptr, 3},
        {"no SwVersion", {{"version", "absent"}}, nullptr, nullptr, 2},
        {"device document empty", {{"reply_frmDevicePara", "empty"}}, nullptr, nullptr, 2},
        {"network document not JSON", {{"reply_frmNetSetting_multi", "not-json"}}, nullptr, nullptr, 3},
        // A read the camera refuses, its data notwithstanding.
        {"device read result -1", {{"result_frmDevicePara", "-1"}}, nullptr, nullptr, 2},
        {"network read result -1", {{"result_frmNetSetting_multi", "-1"}}, nullptr, nullptr, 3},
        {"device read result 1", {{"result_frmDevicePara", "1"}}, nullptr, "Static IP", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset returns the shared camera to its first state, so one case's options do not leak
        // into the next.
        camera().Reset();
        for (const auto& o : c.options)
            ASSERT_TRUE(camera().SetOption(o.first, o.second));
        if (c.fault) {
            ASSERT_TRUE(camera().sim().Set(c.fault));
        }
        const std::size_t before = camera().LogSize();
        const auto reports = Login("k");
        if (c.fault) {
            // The switch is cleared before any assertion, so a failing check cannot leave the 401
            // answer on for later cases.
            ASSERT_TRUE(camera().sim().Clear(c.fault));
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].key, "k");
        if (c.ipType)
            EXPECT_EQ(Leaf(reports[0].result, "IpType"), c.ipType);
        else
            EXPECT_EQ(reports[0].result, "");
        EXPECT_EQ(camera().Requests(before, "/goform/").size(), c.requests);
    }
}

// Digit-only credentials still give one accepted login and no "bad envelope" event, which shows
// they arrive as JSON strings and not as numbers.
TEST_F(ValueIPDriverTest, AccountsOfDigitsTravelAsTexts)
{
    Fresh("1234", "0042");
    const auto reports = Login();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Leaf(reports[0].result, "DeviceName"), "IPC-01");
    EXPECT_EQ(Events("login ok").size(), 1u);
    EXPECT_TRUE(Events("bad envelope").empty());
}

// Port 0 and a non-numeric port both fail to split, so each call reports an empty result and the
// camera's log does not grow. SetIP still reports under the record's MAC.
TEST_F(ValueIPDriverTest, NoAddressNoRequest)
{
    const std::size_t before = camera().LogSize();
    RecordingCallback calls;
    driver_->Login("k", std::string(kAddress) + ":0", kUser, kPassword, calls.Callback());
    driver_->SetIP(Record(), std::string(kAddress) + ":abc", kUser, kPassword, calls.Callback());
    const auto reports = calls.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].result, "");
    EXPECT_EQ(reports[1].key, kMac);
    EXPECT_EQ(reports[1].result, "");
    EXPECT_EQ(camera().LogSize(), before);
}

// Record() matches the camera, so SetIP reads the device and network documents, both type 0, finds
// nothing to change and reports OK without writing.
TEST_F(ValueIPDriverTest, NothingToChangeReadsTwiceAndWritesNothing)
{
    const std::size_t before = camera().LogSize();
    const auto reports = SetIP(Record());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, kMac);
    EXPECT_EQ(reports[0].result, "OK");
    const auto sent = Commands(before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, "frmDevicePara");
    EXPECT_EQ(sent[1].command, "frmNetSetting_multi");
    EXPECT_EQ(sent[0].document["type"], 0);
    EXPECT_EQ(sent[1].document["type"], 0);
}

// The written document must equal the earlier read in every member except wHttpPortNo, which keeps
// its number type at 8080. The type checks cover one member of each JSON kind, so untouched
// members are passed through as they were read. The unchanged name means no "set para" event.
TEST_F(ValueIPDriverTest, OnlyThePortChangesAndEveryOtherMemberKeepsItsType)
{
    const Json read = ReadNetwork();
    const std::size_t before = camera().LogSize();
    const auto reports = SetIP(Record("IPC-01", "8080"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "OK");
    const auto sent = Commands(before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].command, "frmNetSetting_multi");
    EXPECT_EQ(sent[2].document["type"], 1);
    const Json& written = sent[2].document["data"];
    Json expected = read;
    expected["wHttpPortNo"] = 8080;
    // Same members, same order, same values and same JSON types.
    EXPECT_EQ(written.dump(), expected.dump());
    EXPECT_TRUE(written["iMtuDelta"].is_number_integer());
    EXPECT_TRUE(written["fRate"].is_number_float());
    EXPECT_TRUE(written["dwTraffic"].is_number_unsigned());
    EXPECT_TRUE(written["bUpnp"].is_boolean());
    EXPECT_TRUE(written["pReserved"].is_null());
    EXPECT_TRUE(written["aDns"].is_array());
    EXPECT_EQ(written["sArea"], "0123");
    EXPECT_TRUE(written["sPPPoEPwd"].is_string());
    EXPECT_EQ(Events("set para").size(), 0u);
    EXPECT_EQ(Events("set network").size(), 1u);
    EXPECT_TRUE(Events("refused write").empty());
}

// events lists only the camera's "set", "bad" and "refused" lines, in order. The name write and
// the network write are independent: when one is refused or fails, the result is empty but the
// other is still sent. An address held as an object cannot take a new address, so that case gives
// an empty result and no write, while an unchanged address passes. Without byUseDhcp no network
// write happens. The port text "080" is written as 80, and a name made of digits is written as
// text.
TEST_F(ValueIPDriverTest, SetIPTable)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> options;
        std::string name, port, ipType, addr;
        const char* result;
        std::vector<std::string> events;  // "set ..." and "bad/refused ..." lines, in order
    };
    const std::vector<Case> cases = {
        {"port 080",
         {},
         "IPC-01",
         "080",
         "Static IP",
         kAddress,
         "OK",
         {std::string("set network dhcp=0 ip=") + kAddress + " port=80"}},
        {"a name of digits stays a text", {}, "12345", "", "Static IP", kAddress, "OK", {"set para 12345"}},
        {"DHCP wanted",
         {},
         "IPC-01",
         "",
         "DHCP",
         kAddress,
         "OK",
         {std::string("set network dhcp=1 ip=") + kAddress + " port=PORT"}},
        {"already DHCP, new address still written",
         {{"dhcp", "1"}},
         "IPC-01",
         "",
         "DHCP",
         "127.0.0.161",
         "OK",
         {"set network dhcp=1 ip=127.0.0.161 port=PORT"}},
        {"address as an object", {{"struDVRIP", "object"}}, "IPC-01", "", "Static IP", "127.0.0.161", "", {}},
        {"address as an object, unchanged address",
         {{"struDVRIP", "object"}},
         "IPC-01",
         "",
         "Static IP",
         kAddress,
         "OK",
         {}},
        {"name write refused, network still written",
         {{"result_frmDevicePara", "1"}},
         "Renamed",
         "8081",
         "Static IP",
         kAddress,
         "",
         {"set para Renamed", std::string("set network dhcp=0 ip=") + kAddress + " port=8081"}},
        {"name write result as text",
         {{"result_frmDevicePara", "\"0\""}},
         "Renamed",
         "",
         "Static IP",
         kAddress,
         "OK",
         {"set para Renamed"}},
        {"network write result missing",
         {{"result_frmNetSetting_multi", "absent"}},
         "IPC-01",
         "8081",
         "Static IP",
         kAddress,
         "",
         {std::string("set network dhcp=0 ip=") + kAddress + " port=8081"}},
        {"no byUseDhcp: no network write", {{"dhcp", "absent"}}, "IPC-01", "8081", "Static IP", kAddress, "", {}},
        {"network read empty",
         {{"reply_frmNetSetting_multi", "empty"}},
         "Renamed",
         "8081",
         "Static IP",
         kAddress,
         "",
         {"set para Renamed"}},
        {"device read not JSON",
         {{"reply_frmDevicePara", "not-json"}},
         "Renamed",
         "8081",
         "Static IP",
         kAddress,
         "",
         {std::string("set network dhcp=0 ip=") + kAddress + " port=8081"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new camera and driver, so earlier writes and options do not carry over.
        Fresh();
        for (const auto& o : c.options)
            ASSERT_TRUE(camera().SetOption(o.first, o.second));
        const auto reports = SetIP(Record(c.name, c.port, c.ipType, c.addr));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].key, kMac);
        EXPECT_EQ(reports[0].result, c.result);
        std::vector<std::string> expected;
        // e is a copy, so replacing PORT leaves the table itself unchanged.
        for (std::string e : c.events) {
            const std::size_t at = e.find("PORT");
            if (at != std::string::npos)
                e.replace(at, 4, std::to_string(camera().Port()));
            expected.push_back(e);
        }
        std::vector<std::string> seen;
        for (const auto& line : camera().Events())
            if (line.rfind("set ", 0) == 0 || line.rfind("bad ", 0) == 0 || line.rfind("refused ", 0) == 0)
                seen.push_back(line);
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(ValueIPDriverTest, AReplyNestedTooDeepIsRefused)
{
    const std::string port = std::to_string(camera().Port());
    // Levels: the outer object is 1 and data is 2, so reply(62) reaches 1 + 1 + 62 = 64 levels and
    // reply(63) reaches 65.
    const auto reply = [&](std::size_t extra) {
        // "data" is level 2: `extra` more levels inside it.
        return "{\"result\":0,\"data\":{\"byUseDhcp\":0,\"struDVRIP\":\"" + std::string(kAddress) +
               "\",\"wHttpPortNo\":" + port + ",\"deep\":" + Nested(extra) + "}}";
    };
    // 64 levels: read, nothing to change.
    ASSERT_TRUE(
        camera().sim().Next({nktest::Once("POST", "/goform/frmNetSetting_multi", nktest::Answer(200, reply(62)))}));
    auto reports = SetIP(Record());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "OK");
    // 65 levels: the reply does not parse, nothing is written.
    ASSERT_TRUE(
        camera().sim().Next({nktest::Once("POST", "/goform/frmNetSetting_multi", nktest::Answer(200, reply(63)))}));
    const std::size_t before = camera().LogSize();
    // Port 8081 would need a write, but the network reply does not parse. The two reads are
    // therefore the only requests, and the second is still type 0.
    reports = SetIP(Record("IPC-01", "8081"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, "");
    const auto sent = Commands(before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].document["type"], 0);
    // The same for a login.
    ASSERT_TRUE(camera().sim().Next(
        {nktest::Once("POST", "/goform/frmUserLogin", nktest::Answer(200, "{\"result\":" + Nested(64, "0") + "}"))}));
    EXPECT_EQ(Login()[0].result, "");
}

// A FakeViewer captures the log while three operations run: a good login, a SetIP that renames the
// device and changes its port, and a refused login. No line may contain the raw or JSON-escaped
// password, the other listed texts, the sPPPoE member prefix, or the member names "pwd" and
// "param". That last check keeps whole request documents out of the log. The refused login's
// result must still be named.
TEST_F(ValueIPDriverTest, TheLogShowsNoPasswordOrNetworkSecret)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    ASSERT_EQ(Login().size(), 1u);
    ASSERT_EQ(SetIP(Record("Renamed", "8081")).size(), 1u);
    ASSERT_TRUE(camera().SetOption("result_frmUserLogin", "-1"));
    ASSERT_EQ(Login().size(), 1u);
    // Entry, three requests; entry, two entries and four requests; entry,
    // one request and the failure.
    ASSERT_TRUE(viewer.WaitFor(14));
    const auto texts = viewer.Texts();
    bool namedLogin = false;
    for (const auto& line : texts) {
        namedLogin = namedLogin || line.text.find("Result = -1 -- Login error") != std::string::npos;
        for (const char* secret : {"Pa\"ss", "Pa\\\"ss", "20240615", "sPPPoE", "\"pwd\"", "\"param\""})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
    EXPECT_TRUE(namedLogin);
}

}  // namespace

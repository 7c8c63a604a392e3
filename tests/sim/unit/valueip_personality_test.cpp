// The simulated ValueIP camera's own checks, in process: what it refuses is
// what the driver tests rely on to catch a driver's faults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <boost/asio.hpp>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/multipart.h"
#include "tests/sim/personality.h"

namespace {

using Json = nlohmann::ordered_json;

// The device's only address; envelopes carry it as param.ip, and an envelope naming another
// address is refused with 400.
const char kAddress[] = "127.0.0.31";
const char kBoundary[] = "---------------------------7e12cda2f08c6";

// Builds a real Device with the valueip personality and the account admin and 1234, and drives it
// in process: Send calls Respond directly, so no socket is used.
class ValueIPPersonality : public ::testing::Test {
protected:
    ValueIPPersonality()
    {
        nksim::Config c;
        c.personality = "valueip";
        c.addresses = {kAddress};
        c.user = "admin";
        c.password = "1234";
        c.options["http_port"] = "80";
        device_ = std::make_unique<nksim::Device>(io_, c, nksim::MakePersonality("valueip"), true);
    }

    nksim::Reply Send(const std::string& method, const std::string& command, const std::string& body,
                      const nksim::HeaderList& headers = {})
    {
        // The request is filled the way the runtime would fill it, with auth already "ok" and
        // local set to the device's address, because Respond sees only what passed authentication.
        nksim::HttpRequest r;
        r.method = method;
        r.target = "/goform/" + command;
        r.version = "HTTP/1.1";
        r.headers = headers;
        r.body = body;
        r.local = kAddress;
        r.auth = "ok";
        std::string boundary;
        // Multipart parts are parsed here as the runtime would do before the personality sees the
        // request; upload checks rely on r.parts.
        if (nksim::MultipartBoundary(r.Header("Content-Type"), &boundary))
            nksim::ParseMultipart(r.body, boundary, &r.parts);
        return device_->Respond(r);
    }

    // The tests use type 0 to read a page and type 1 to write its data, with channel 1 and the
    // device's own account in param.
    static Json Envelope(int type, Json data)
    {
        Json doc{{"type", type}, {"ch", 1}};
        doc["param"] = Json{{"ip", kAddress}, {"username", "admin"}, {"pwd", "1234"}};
        doc["data"] = std::move(data);
        return doc;
    }

    // Parses with exceptions off, so a body that is not JSON gives a discarded value and a test
    // failure instead of an exception.
    Json Command(const std::string& command, const Json& doc)
    {
        const nksim::Reply reply = Send("POST", command, doc.dump());
        EXPECT_EQ(reply.status, 200) << command << " " << reply.body;
        Json out = Json::parse(reply.body, nullptr, false);
        EXPECT_FALSE(out.is_discarded()) << reply.body;
        return out;
    }

    void Option(const std::string& key, const std::string& value)
    {
        // Sets an option through the device's control channel, escaping key and value and ignoring
        // the answer.
        device_->Control("option " + nksim::Escape(key) + " " + nksim::Escape(value), [](const std::string&) {});
    }

    // io_ is declared before device_, so it is built first and destroyed last, outliving the
    // device that is built on it.
    boost::asio::io_context io_;
    std::unique_ptr<nksim::Device> device_;
};

// Problems with the envelope itself give HTTP 400, while a bad data member comes back as 200 with
// result -1, as the next test shows.
TEST_F(ValueIPPersonality, EnvelopeMembersMustHaveTheirTypes)
{
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    Json good = Envelope(0, Json::object());
    auto with = [&](const char* key, Json value) {
        Json d = good;
        d[key] = std::move(value);
        return d.dump();
    };
    auto with_param = [&](const char* key, Json value) {
        Json d = good;
        d["param"][key] = std::move(value);
        return d.dump();
    };
    const std::vector<Case> cases = {
        {"good", good.dump(), 200},
        {"type as text", with("type", "0"), 400},
        {"type 2", with("type", 2), 400},
        {"ch as text", with("ch", "1"), 400},
        {"data as text", with("data", "{}"), 400},
        {"data an array", with("data", Json::array()), 400},
        {"pwd a number", with_param("pwd", 1234), 400},
        {"username a number", with_param("username", 0), 400},
        {"ip of another device", with_param("ip", "127.0.0.32"), 400},
        {"not JSON", "{\"type\": 0, \"ch\": 1,", 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send("POST", "frmDevicePara", c.body).status, c.status) << c.what;

    // The login document is "param" alone.
    Json login{{"param", good["param"]}};
    // The login document carries param alone; a wrong password gives result -1 with status 200,
    // and the full envelope sent to login gives 400.
    EXPECT_EQ(Command("frmUserLogin", login)["result"], 0);
    login["param"]["pwd"] = "12345";
    EXPECT_EQ(Command("frmUserLogin", login)["result"], -1);
    EXPECT_EQ(Send("POST", "frmUserLogin", good.dump()).status, 400);
}

TEST_F(ValueIPPersonality, WriteMustKeepEveryOtherMemberAndItsType)
{
    const Json read = Command("frmNetSetting_multi", Envelope(0, Json::object()))["data"];
    ASSERT_TRUE(read.is_object());
    EXPECT_EQ(read["sPPPoEPwd"], "20240615");
    EXPECT_EQ(read["wHttpPortNo"], 80);

    struct Case {
        const char* member;
        Json value;
    };
    // Each case keeps a member's value but changes its JSON type, such as 1 for a member read back
    // as a fraction or a string holding a number, and each must be refused with result -1.
    const std::vector<Case> retyped = {
        {"iMtuDelta", "-8"},     {"fRate", "1.5"},        {"fRate", 1},        {"dwTraffic", 3e9},
        {"bUpnp", "true"},       {"pReserved", ""},       {"aDns", ""},        {"sArea", 123},
        {"sPPPoEPwd", 20240615}, {"wHttpPortNo", "8080"}, {"byUseDhcp", true}, {"struDVRIP", Json::object()},
    };
    for (const auto& c : retyped) {
        Json data = read;
        data[c.member] = c.value;
        EXPECT_EQ(Command("frmNetSetting_multi", Envelope(1, data))["result"], -1) << c.member << " " << c.value;
    }
    // Leaving out a member is refused the same way as retyping it.
    Json missing = read;
    missing.erase("sArea");
    EXPECT_EQ(Command("frmNetSetting_multi", Envelope(1, missing))["result"], -1);

    Json data = read;
    data["wHttpPortNo"] = 8080;
    // 1 is accepted where true was refused, so the member's stored type is a number; the following
    // read must return exactly what was written.
    data["byUseDhcp"] = 1;
    EXPECT_EQ(Command("frmNetSetting_multi", Envelope(1, data))["result"], 0);
    EXPECT_EQ(Command("frmNetSetting_multi", Envelope(0, Json::object()))["data"], data);

    Json para = Command("frmDevicePara", Envelope(0, Json::object()))["data"];
    // sDVRName must stay a string: the number 2024 is refused and the text "2024" stored.
    para["sDVRName"] = 2024;
    EXPECT_EQ(Command("frmDevicePara", Envelope(1, para))["result"], -1);
    para["sDVRName"] = "2024";
    EXPECT_EQ(Command("frmDevicePara", Envelope(1, para))["result"], 0);
    EXPECT_EQ(Command("frmDevicePara", Envelope(0, Json::object()))["data"]["sDVRName"], "2024");
}

TEST_F(ValueIPPersonality, NetworkWriteThatMovesItAnswersThenLeaves)
{
    // With "moves" set, a write that keeps the address answers and leaves the device reachable;
    // one that changes struDVRIP still answers result 0, ends the reply with Close, and then
    // switches on the "refused" fault.
    Option("moves", "1");
    Json data = Command("frmNetSetting_multi", Envelope(0, Json::object()))["data"];
    EXPECT_EQ(Command("frmNetSetting_multi", Envelope(1, data))["result"], 0);
    EXPECT_FALSE(device_->Fault("refused")) << "nothing changed";
    data["struDVRIP"] = "127.0.0.40";
    const nksim::Reply reply = Send("POST", "frmNetSetting_multi", Envelope(1, data).dump());
    EXPECT_EQ(Json::parse(reply.body, nullptr, false)["result"], 0);
    EXPECT_EQ(reply.end, nksim::Reply::End::Close);
    EXPECT_TRUE(device_->Fault("refused"));
}

TEST_F(ValueIPPersonality, ResultAndReplyOptions)
{
    // A result_ option gives the raw JSON for that command's result, so here it becomes the string
    // "0"; "absent" drops the member, a reply_ option of "empty" empties the body, and the plain
    // "reply" option reaches other commands such as GetProgress.
    Option("result_frmDeviceReboot", "\"0\"");
    EXPECT_EQ(Command("frmDeviceReboot", Envelope(0, Json::object()))["result"], "0");
    Option("result_frmDeviceReboot", "absent");
    EXPECT_FALSE(Command("frmDeviceReboot", Envelope(0, Json::object())).contains("result"));
    Option("reply_frmDeviceReboot", "empty");
    EXPECT_EQ(Send("POST", "frmDeviceReboot", Envelope(0, Json::object()).dump()).body, "");
    Option("reply", "not-json");
    EXPECT_TRUE(Json::parse(Send("POST", "GetProgress", Envelope(0, Json::object()).dump()).body, nullptr, false)
                    .is_discarded());
}

TEST_F(ValueIPPersonality, ProgressValuesInTurnLastRepeated)
{
    // The progress list is handed out one item per call: JSON values as written, "none" omitting
    // the member, and the last item repeated once the list runs out, as the fifth call shows.
    Option("progress", "0,\"37\",none,100");
    std::vector<Json> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(Command("GetProgress", Envelope(0, Json::object()))["data"]);
    EXPECT_EQ(seen[0]["Progress"], 0);
    EXPECT_EQ(seen[1]["Progress"], "37");
    EXPECT_FALSE(seen[2].contains("Progress"));
    EXPECT_EQ(seen[3]["Progress"], 100);
    EXPECT_EQ(seen[4]["Progress"], 100);
}

// Each field defaults to a value the camera accepts, so a case changes one field to test one
// check.
struct Upload {
    std::string cookie_user = "user1";
    std::string cookie_password = "31415926";
    std::string host = kAddress;
    std::string filename = "image_v2.bin";
    std::string tail = "\r\n";

    nksim::HeaderList Headers() const
    {
        // Only s_username and s_psw carry the account being checked; the other cookie members fill
        // the header out.
        const std::string cookie =
            "s_Language=tc_cn.js; s_asptitle=HD-Network%20Real-time%20Monitoring%20System; s_isofDome=n; "
            "s_isofIr=y; s_sModel=imx123; s_modelNo=VC2000; s_deviceName=VC2000; s_browsertype=1; "
            "s_ip=192.168.1.2; s_username=" +
            cookie_user + "; s_psw=" + cookie_password +
            "; s_channum=1; s_type=3; s_httpport=80; s_port=5050; s_sn=0123456789abcdef0123; s_alarmnum=1; "
            "s_rtspport=554; s_rtmpport=1935; s_devtype=0";
        return {{"Referer", "http://" + host + "/public/sys_update.asp"},
                {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary},
                {"Host", host},
                {"Cookie", cookie}};
    }
    std::string Body() const
    {
        return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"selfile\"; filename=\"" +
               filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string("fw\0\r\n--x", 8) +
               "\r\n--" + kBoundary + "--" + tail;
    }
};

TEST_F(ValueIPPersonality, UploadFramingCookieAndAnnouncement)
{
    const Upload good;
    // Without a factory password the camera takes no cookie account.
    EXPECT_EQ(Send("POST", "upldForm", good.Body(), good.Headers()).status, 403);
    Option("factory_password", "31415926");
    EXPECT_EQ(Send("POST", "upldForm", good.Body(), good.Headers()).status, 400) << "not announced yet";
    // The announcement gives a full path, while the upload must name the base name alone; case 4
    // sends the full path and gets 400.
    Json announce = Envelope(0, Json{{"fileName", "C:\\fw\\image_v2.bin"}});
    EXPECT_EQ(Command("frmChangeFileName", announce)["result"], 0);
    EXPECT_EQ(Send("POST", "upldForm", good.Body(), good.Headers()).status, 200);

    struct Case {
        const char* what;
        Upload upload;
        int status;
    };
    std::vector<Case> cases(6);
    // The device's own admin account is refused in the cookie as well; only the factory account is
    // taken there.
    cases[0] = {"the device's own account in the cookie", good, 403};
    cases[0].upload.cookie_user = "admin";
    cases[0].upload.cookie_password = "1234";
    cases[1] = {"wrong password in the cookie", good, 403};
    cases[1].upload.cookie_password = "12345678";
    cases[2] = {"another user in the cookie", good, 403};
    cases[2].upload.cookie_user = "admin";
    // A Host header carrying a port no longer matches and is refused with 400.
    cases[3] = {"Host with the port", good, 400};
    cases[3].upload.host = std::string(kAddress) + ":80";
    cases[4] = {"another file name", good, 400};
    cases[4].upload.filename = "C:\\fw\\image_v2.bin";
    // The closing boundary must be followed by CR LF.
    cases[5] = {"closing boundary without CR LF", good, 400};
    cases[5].upload.tail = "";
    for (const auto& c : cases)
        EXPECT_EQ(Send("POST", "upldForm", c.upload.Body(), c.upload.Headers()).status, c.status) << c.what;

    // An account with characters a cookie cannot carry goes percent-encoded.
    Upload encoded = good;
    // The cookie password is percent-decoded before comparison, so this encoded form matches the
    // factory password and is accepted.
    encoded.cookie_password = "%33%31%3415926";
    EXPECT_EQ(Send("POST", "upldForm", encoded.Body(), encoded.Headers()).status, 200);
}

TEST_F(ValueIPPersonality, StalledUploadStopsReadingOnceAnnounced)
{
    // With stall_upload set, a configuration read leaves reading on; only announcing a file name
    // switches on the "stop-reading" fault.
    Option("stall_upload", "1");
    EXPECT_EQ(Send("GET", "frmGetConfigFile", "").status, 200);
    EXPECT_FALSE(device_->Fault("stop-reading"));
    EXPECT_EQ(Command("frmChangeFileName", Envelope(0, Json{{"fileName", "/tmp/fw.bin"}}))["result"], 0);
    EXPECT_TRUE(device_->Fault("stop-reading"));
}

TEST_F(ValueIPPersonality, ConfigurationRoundTripKeepsEveryByte)
{
    const std::string original = Send("GET", "frmGetConfigFile", "").body;
    // The default configuration already holds a NUL, so a body handled as C text would be cut
    // short.
    EXPECT_NE(original.find('\0'), std::string::npos);
    // Eight bytes with NUL, 0xff and CR LF; a write followed by a read must give back exactly
    // these bytes.
    const std::string bytes("cfg\0\xff\r\n\0", 8);
    EXPECT_EQ(Send("POST", "frmSetConfigFile", bytes).status, 200);
    EXPECT_EQ(Send("GET", "frmGetConfigFile", "").body, bytes);
}

}  // namespace

// The secret scan finds a password in the bytes the program's own request
// builders put on the wire, names the file, line and form of each hit, and
// passes ordinary log text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/UrlEncode.h"
#include "core/Base64.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "drivers/cwjson/CwJsonMessage.h"
#include "tests/e2e/support/secret_scan.h"
#include "tests/support/temp_dir.h"

namespace {

using nktest::e2e::SecretScan;

// Awkward on purpose: every encoder changes it.
const char kPassword[] = "Kes \"trel\"&42/%";
const char kKey[] = "Sim705-key:0123456789/abcdefghijklmnopqrstuv";

// Scan builds the scan shared by the tests: one account plus three settings, among them the SDM705
// key, whose setting also adds the scrambled forms of the admin password.
SecretScan Scan()
{
    SecretScan scan;
    scan.AddAccount("admin", kPassword);
    scan.AddSetting("sdm705_key", kKey);
    // The two-digit token is looked for only as the "token" member of a request head, never as
    // bare text.
    scan.AddSetting("tkr61vv_token", "42");
    scan.AddSetting("factory_password", "Fx-61830274-pw");
    return scan;
}

// The discovery socket's send callback stores the bytes it is handed, so the packet is whatever
// SendLogin puts on the wire; a later send would overwrite an earlier one.
std::string BroadcastLoginPacket()
{
    std::string packet;
    nk::ZTRequestLog log;
    ZTDiscoverSocket socket(
        "2:4e:4b:0:0:1", [&packet](const std::string&, std::uint16_t, const std::string& bytes) { packet = bytes; },
        &log);
    socket.SendLogin("02:4e:4b:00:00:09", "admin", kPassword, "10.0.0.255");
    return packet;
}

// Each case's line comes second, after a harmless line, so the single hit must be reported as
// "log:2: " and must name the form that matched.
TEST(SecretScan, FindsThePasswordAsTheRequestsCarryIt)
{
    const struct {
        const char* text;
        std::string line;
        const char* form;
    } cases[] = {
        {"typed", std::string("pw ") + kPassword, "plain"},
        {"TKR61VV login URL", "GET /cmd?CWPCmd=" + nk::EncodeQueryValue(nk::BuildCwJsonAuth("admin", kPassword)),
         "JSON string in a query"},
        {"SDM705 login check", std::string("/webs/loginCMS?user=admin&password=") + nk::EncodePathText(kPassword),
         "percent-encoded form field"},
        {"Basic header", "Authorization: Basic " + Base64Encode(std::string("admin:") + kPassword), "HTTP Basic"},
        {"broadcast login packet", BroadcastLoginPacket(), "broadcast login field"},
        {"token in a request head", R"(CWPCmd={"head":{"version":"1.0","token":"42","type":"request"}})",
         "request head member"},
        {"key", std::string("key ") + kKey, "plain"},
    };
    const SecretScan scan = Scan();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> hits = scan.Lines("log", {"a line before", c.line});
        ASSERT_EQ(hits.size(), 1u) << ::testing::PrintToString(hits);
        // rfind with position 0 is a prefix test: it returns 0 only when the hit starts with
        // "log:2: ".
        EXPECT_EQ(hits[0].rfind("log:2: ", 0), 0u) << hits[0];
        EXPECT_NE(hits[0].find(c.form), std::string::npos) << hits[0];
    }
}

// None of these lines may hit: the head carries token "43" instead of "42", and the
// factory_password line names the setting but not its value.
TEST(SecretScan, PassesOrdinaryLogText)
{
    const std::vector<std::string> lines = {
        "2024-06-13 10:11:42.618 SDM705HttpCtrl::Login(#2) Login 02:4E:4B:00:00:18, 10.83.0.24, user admin",
        "TKR61VVHttpCtrl::GetSystemInfo {2} 10.83.0.25: no request token: tkr61vv_token (NETKESTRA_TKR61VV_TOKEN)",
        R"(CWPCmd={"head":{"version":"1.0","token":"43","type":"request"}})",
        "factory_password=... in secrets.conf",
    };
    EXPECT_EQ(Scan().Lines("log", lines), std::vector<std::string>{});
}

TEST(SecretScan, NamesTheFileAndLineAndRefusesAPasswordTooShortToFind)
{
    nktest::TempDir folder;
    folder.Write("export/list.csv", "MAC,Name\n02:4e,Gate\n02:4f,Fx-61830274-pw\n");
    folder.Write("shot.png", "Fx-61830274-pw");
    const std::vector<std::string> hits = Scan().Tree(folder.str(), {".png"});
    ASSERT_EQ(hits.size(), 1u) << ::testing::PrintToString(hits);
    EXPECT_EQ(hits[0].rfind(folder.str() + "/export/list.csv:3: factory_password, plain", 0), 0u) << hits[0];

    SecretScan shortOne;
    shortOne.AddAccount("admin", "pw");
    // "pw" is shorter than kShortest, so Lines reports the refusal even though no line holds the
    // password.
    const std::vector<std::string> refused = shortOne.Lines("log", {"nothing"});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("too short"), std::string::npos) << refused[0];
}

}  // namespace

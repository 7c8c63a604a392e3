// The job tables and the small text helpers of the job manager: every cell of
// the command URL table as a whole URL, the suffix and content rules, values
// out of range, job keys, key=value replies, address texts and the safe form
// of a device-supplied file name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "access/DeviceFileName.h"
#include "access/HttpCommand.h"
#include "access/HttpMgr.h"

namespace {

// kBase is the prefix of every expected URL, so it has to match kHost and kPort written as scheme,
// host, colon and port.
const char kHost[] = "10.0.0.7";
const std::uint16_t kPort = 8080;
const std::string kBase = "http://10.0.0.7:8080";

// Url takes option before content, but MakeCommandUrl takes content before option, so the call
// reorders them. A call that returns anything but 0 fails the test, and the "unset" start value
// shows up in the failure if nothing was written. taken is passed through unchanged, and null is
// the default.
std::string Url(std::int32_t category, std::int32_t command, std::int32_t option = 0, std::string content = "",
                bool synchronous = false, bool* taken = nullptr)
{
    std::string url = "unset";
    EXPECT_EQ(nk::MakeCommandUrl(kHost, kPort, category, command, content, option, synchronous, url, taken), 0)
        << category << "/" << command;
    return url;
}

// ---------------------------------------------------------------------------
// Every cell with a page, as the whole URL of option 0 and no content.

struct CellCase {
    std::int32_t category;
    std::int32_t command;
    // The part after kBase for option 0 with no content; it may already carry a query, as in
    // "?cmd=save_config".
    const char* path;
};

// Gives gtest a short "category/command" label for failure messages in place of the struct's
// bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.category << "/" << c.command; }

// clang-format off
const CellCase kCells[] = {
    {0, 0, "/PSIA/System/updateFirmware"},
    {0, 1, "/PSIA/Custom/Zentarion/events"},
    {0, 2, "/PSIA/System/configurationData"},
    {0, 3, "/PSIA/System/configurationData"},
    {0, 4, "/PSIA/System/factoryReset?mode=full"},
    {0, 5, "/PSIA/System/reboot"},
    {0, 7, "/cgi-bin/Info.xml"},
    {0, 8, "/cgi-bin/set_"},
    {0, 9, "/PSIA/System/Video/inputs/channels/0"},
    {0, 10, "/PSIA/System/Video/inputs/channels/0"},
    {1, 0, "/cgi-bin/FW_Upgrade.cgi"},
    {1, 1, "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status"},
    {1, 2, "/cgi-bin/Config.cgi?cmd=save_config"},
    {1, 3, "/cgi-bin/Config.cgi?cmd=load_config"},
    {1, 4, "/cgi-bin/Config.cgi?cmd=load_default"},
    {1, 5, "/cgi-bin/Reboot.cgi"},
    {1, 6, "/cgi-bin/fwUpgradeInfo"},
    {1, 7, "/cgi-bin/Info.xml"},
    {1, 8, "/cgi-bin/set_"},
    {1, 9, "/PSIA/System/Video/inputs/channels/0"},
    {1, 10, "/PSIA/System/Video/inputs/channels/0"},
    {5, 0, "/cgi-bin/upgrade.cgi"},
    {5, 2, "/cgi-bin/backup_etc.cgi"},
    {5, 3, "/cgi-bin/upload_backup.cgi"},
    {5, 4, "/cgi-bin/config_maintenance.cgi?Act=2&Restore"},
    {5, 5, "/cgi-bin/config_maintenance.cgi?Act=2&Reboot"},
    {5, 6, "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar"},
    {5, 7, "/cgi-bin/config_network.cgi?Act=3&IPType&Netmask&Gateway&DNS1&DNS2"},
    {5, 8, "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum"},
    {5, 9, "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar="},
    {5, 10, "/cgi-bin/config_network.cgi?Act=2"},
    {6, 0, "/cgi-bin/admin/firmwareupgrade.cgi?filename=uImage_userland"},
    {6, 2, "/cgi-bin/admin/backup.cgi"},
    {6, 3, "/cgi-bin/admin/restore.cgi"},
    {6, 4, "/cgi-bin/admin/factorydefault.cgi"},
    {6, 5, "/cgi-bin/admin/restart.cgi"},
    {6, 6, "/cgi-bin/admin/param.cgi?action=list&group=Network.BootProto&group=Network.DNSServer2"
           "&group=Network.eth0.IPv6&group=Properties.Firmware.Version"},
    {6, 7, "/cgi-bin/admin/beforeupgrade.cgi"},
    {6, 8, "/cgi-bin/admin/param.cgi?action=update"},
    {7, 6, "/dvr/brief.xml"},
    {7, 7, "/dvr/cmd"},
};
// clang-format on

class UrlCell : public ::testing::TestWithParam<CellCase> {};

// Checks that each listed cell gives kBase plus its path and counts as having a path.
// SharedRowsAndEmptyCells checks the converse for the cells left out of kCells.
TEST_P(UrlCell, GivesTheWholeUrl)
{
    const CellCase& c = GetParam();
    EXPECT_EQ(Url(c.category, c.command), kBase + c.path);
    EXPECT_TRUE(nk::HasCommandPath(c.category, c.command));
}

// Names each case after its cell, so {5, 9} becomes "Category5Command9". gtest needs unique names,
// so kCells may hold each pair only once.
INSTANTIATE_TEST_SUITE_P(Jobs, UrlCell, ::testing::ValuesIn(kCells), [](const auto& info) {
    return "Category" + std::to_string(info.param.category) + "Command" + std::to_string(info.param.command);
});

// Categories 2 to 4 share row 1; every other cell of the table is empty and
// gives the bare address.
TEST(UrlTable, SharedRowsAndEmptyCells)
{
    // Every command of categories 2 to 4 must give the same URL as category 1. For example, Url(3,
    // 5) is kBase + "/cgi-bin/Reboot.cgi".
    for (std::int32_t category = 2; category <= 4; ++category)
        for (std::int32_t command = 0; command < nk::kCommandCount; ++command)
            EXPECT_EQ(Url(category, command), Url(1, command)) << category << "/" << command;
    // Cells listed in kCells are collected here so the loop below skips them and checks only the
    // empty cells.
    std::set<std::pair<std::int32_t, std::int32_t>> withPath;
    for (const auto& c : kCells)
        withPath.insert({c.category, c.command});
    // Categories 2 to 4 are left out because the loop above covers them. Any cell the table fills
    // but kCells omits fails here, so kCells must list every cell with a page. Category 8 has no
    // entry in kCells, so each of its commands must give the bare kBase.
    for (std::int32_t category : {0, 1, 5, 6, 7, 8}) {
        for (std::int32_t command = 0; command < nk::kCommandCount; ++command) {
            if (withPath.count({category, command}))
                continue;
            EXPECT_EQ(Url(category, command), kBase) << category << "/" << command;
            EXPECT_FALSE(nk::HasCommandPath(category, command)) << category << "/" << command;
        }
    }
}

TEST(UrlTable, AuthenticationKinds)
{
    // CategoryAuthType is indexed by category. The empty category gets kAuthAny, the libcurl
    // bitmask of Basic and Digest together, so either scheme can answer a challenge.
    EXPECT_EQ(CategoryAuthType[CATEGORY_EMPTY], nk::kAuthAny);
    EXPECT_EQ(nk::kAuthAny, static_cast<std::int32_t>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    for (std::int32_t category : {1, 5, 6, 7, 8})
        EXPECT_EQ(CategoryAuthType[category], static_cast<std::int32_t>(CURLAUTH_BASIC)) << category;
    // The categories that share row 1 of the URL table use Digest alone, while category 1 itself
    // uses Basic.
    for (std::int32_t category : {2, 3, 4})
        EXPECT_EQ(CategoryAuthType[category], static_cast<std::int32_t>(CURLAUTH_DIGEST)) << category;
}

// ---------------------------------------------------------------------------
// Suffixes, content and the port.

struct ComposeCase {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    std::int32_t option;
    std::string content;
    bool synchronous;
    std::string expected;  // after the base address
    bool taken = false;    // the content went into the URL in place of the body
};

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class Compose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, Url)
{
    const ComposeCase& c = GetParam();
    // taken starts as the opposite of the expected value, so the check below fails unless
    // MakeCommandUrl writes the flag itself.
    bool taken = !c.taken;
    EXPECT_EQ(Url(c.category, c.command, c.option, c.content, c.synchronous, &taken), kBase + c.expected);
    EXPECT_EQ(taken, c.taken);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, Compose, ::testing::Values(
    ComposeCase{"ResetModeOfCategory0", 0, 4, 1, "", false, "/PSIA/System/factoryReset?mode=zentarion"},
    ComposeCase{"NoResetModeElsewhere", 1, 4, 1, "", false, "/cgi-bin/Config.cgi?cmd=load_default"},
    ComposeCase{"SkipContinuesTheRow1Query", 2, 3, 5, "", false, "/cgi-bin/Config.cgi?cmd=load_config&skip=video,user"},
    ComposeCase{"EverySkipOption", 4, 3, 7, "", false, "/cgi-bin/Config.cgi?cmd=load_config&skip=video,network,user"},
    ComposeCase{"NoSkipInRow0", 0, 3, 5, "", false, "/PSIA/System/configurationData"},
    ComposeCase{"NoSkipAfterADynaColorPath", 6, 3, 1, "", false, "/cgi-bin/admin/restore.cgi"},
    ComposeCase{"NoSkipAfterAnAfreeyPath", 5, 3, 2, "", false, "/cgi-bin/upload_backup.cgi"},
    ComposeCase{"AfreeyName", 5, 9, 0, "Lobby%20Cam", false, "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=Lobby%20Cam"},
    ComposeCase{"AfreeyNetwork", 5, 10, 0, "&IPType=0", false, "/cgi-bin/config_network.cgi?Act=2&IPType=0"},
    ComposeCase{"DynaColorNetwork", 6, 8, 0, "&Network.BootProto=dhcp", false,
                "/cgi-bin/admin/param.cgi?action=update&Network.BootProto=dhcp"},
    ComposeCase{"SetParameterSynchronous", 1, 8, 0, "network.cgi?a=1", true, "/cgi-bin/set_network.cgi?a=1", true},
    ComposeCase{"SetParameterSynchronousCategory0", 0, 8, 0, "x", true, "/cgi-bin/set_x", true},
    ComposeCase{"SetParameterQueuedKeepsTheBody", 1, 8, 0, "network.cgi?a=1", false, "/cgi-bin/set_"},
    ComposeCase{"SetParameterOfADvrKeepsTheBody", 2, 8, 0, "x", true, "/cgi-bin/set_"},
    ComposeCase{"OtherContentIsTheBody", 0, 5, 0, "<reboot/>", true, "/PSIA/System/reboot"},
    ComposeCase{"OnvifIsTheBareAddress", 8, 6, 0, "", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(UrlTable, PortIsAlwaysWritten)
{
    // Port 80 is the scheme's default, yet the URL still carries ":80".
    std::string content, url;
    ASSERT_EQ(nk::MakeCommandUrl(kHost, 80, CATEGORY_MDVR, CGICMD_REBOOT, content, 0, false, url), 0);
    EXPECT_EQ(url, "http://10.0.0.7:80/cgi-bin/Reboot.cgi");
}

struct RangeCase {
    const char* name;
    std::int32_t category;
    std::int32_t command;
    std::int32_t option;
    std::uint16_t port = kPort;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class OutOfRange : public ::testing::TestWithParam<RangeCase> {};

// The cases mark the edges: category -1 and 9, command -1 and 12, option -1 and 8 for command 3 (7
// works in Compose), option -1 and 2 for command 4, and port 0. Each must return -1. content and
// url start non-empty so that a refusal can be seen to leave url as it was.
TEST_P(OutOfRange, Refused)
{
    const RangeCase& c = GetParam();
    std::string content = "c", url = "unchanged";
    EXPECT_EQ(nk::MakeCommandUrl(kHost, c.port, c.category, c.command, content, c.option, false, url), -1);
    EXPECT_EQ(url, "unchanged");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Jobs, OutOfRange, ::testing::Values(
    RangeCase{"CategoryBelow", -1, 5, 0},
    RangeCase{"CategoryAbove", 9, 5, 0},
    RangeCase{"CommandBelow", 0, -1, 0},
    RangeCase{"CommandAbove", 0, 12, 0},
    RangeCase{"UploadOptionBelow", 1, 3, -1},
    RangeCase{"UploadOptionAbove", 1, 3, 8},
    RangeCase{"UploadOptionAboveInRow0", 0, 3, 8},
    RangeCase{"ResetOptionBelow", 0, 4, -1},
    RangeCase{"ResetOptionAbove", 0, 4, 2},
    RangeCase{"ResetOptionAboveElsewhere", 6, 4, 2},
    RangeCase{"PortZero", 1, 5, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(UrlTable, NoPathOutsideTheTable)
{
    // Takes the same out-of-range indices as OutOfRange; each gives false.
    EXPECT_FALSE(nk::HasCommandPath(-1, 5));
    EXPECT_FALSE(nk::HasCommandPath(9, 5));
    EXPECT_FALSE(nk::HasCommandPath(1, -1));
    EXPECT_FALSE(nk::HasCommandPath(1, 12));
}

TEST(UrlTable, OptionOfOtherCommandsIsNotRead)
{
    // Option 99 would be refused for commands 3 and 4, but for a reboot the option is not checked
    // at all.
    EXPECT_EQ(Url(CATEGORY_IPCAM, CGICMD_REBOOT, 99), kBase + "/cgi-bin/Reboot.cgi");
}

// ---------------------------------------------------------------------------
// Job keys

TEST(JobKey, SplitAtTheLastColon)
{
    // MakeJobKey appends a colon and the command number. Because of that, a name that itself holds
    // colons still splits back correctly at the last colon, as the first case below shows.
    EXPECT_EQ(nk::MakeJobKey("02:00:00:11:22:33", 1), "02:00:00:11:22:33:1");
    struct Case {
        const char* key;
        bool split;
        const char* name;
        std::int32_t command;
    };
    // Any key with a colon splits, even when the number cannot be read. An empty, non-numeric or
    // overflowing number gives command -1, and the name may be empty. A key with no colon returns
    // false, yet the name still becomes the whole key and command becomes -1.
    const Case cases[] = {
        {"02:00:00:11:22:33:3", true, "02:00:00:11:22:33", 3},
        {"cam:10", true, "cam", 10},
        {":5", true, "", 5},
        {"cam:", true, "cam", -1},
        {"cam:x1", true, "cam", -1},
        {"cam:99999999999", true, "cam", -1},
        {"cam", false, "cam", -1},
    };
    for (const auto& c : cases) {
        // "old" and 42 are start values that each case must overwrite, so both outputs are shown
        // to be written on every path.
        std::string name = "old";
        std::int32_t command = 42;
        EXPECT_EQ(nk::SplitJobKey(c.key, name, command), c.split) << c.key;
        EXPECT_EQ(name, c.name) << c.key;
        EXPECT_EQ(command, c.command) << c.key;
    }
}

// ---------------------------------------------------------------------------
// key=value replies

TEST(GetCgiValue, ValueUpToTheLineFeed)
{
    // The value runs from just after "key=" up to the next line feed. A key that is absent gives
    // an empty string.
    const std::string reply = "IPType=1\nNetmask=255.255.255.0\n";
    EXPECT_EQ(CHttpMgr::GetCgiValue(reply, "Netmask"), "255.255.255.0");
    EXPECT_EQ(CHttpMgr::GetCgiValue(reply, "IPType"), "1");
    EXPECT_EQ(CHttpMgr::GetCgiValue(reply, "DNS1"), "");
    // A carriage return before the line feed stays part of the value.
    EXPECT_EQ(CHttpMgr::GetCgiValue("IPType=1\r\nNetmask=255.255.255.0\r\n", "Netmask"), "255.255.255.0\r");
    // The last line needs no line feed; an empty value is empty.
    EXPECT_EQ(CHttpMgr::GetCgiValue("a=1\nTitleBar=Hall", "TitleBar"), "Hall");
    // An empty value must not run on into the next line's text.
    EXPECT_EQ(CHttpMgr::GetCgiValue("DNS2=\nDNS1=8.8.8.8", "DNS2"), "");
    EXPECT_EQ(CHttpMgr::GetCgiValue("", "DNS1"), "");
}

// ---------------------------------------------------------------------------
// Address texts

TEST(SplitUrlHostPort, HostAndPort)
{
    struct Case {
        const char* url;
        const char* host;
        std::int32_t port;
    };
    const Case cases[] = {
        {"http://[fe80::1]:8080", "[fe80::1]", 8080},
        {"10.0.0.5:81", "10.0.0.5", 81},
        {"10.0.0.5", "10.0.0.5", 80},
        {"http://h", "h", 80},
        {"http://10.0.0.5:81/cgi-bin/x", "10.0.0.5", 81},
        {"http://[fe80::1]:8080/cgi-bin/x", "[fe80::1]", 8080},
        {"10.0.0.5/cgi-bin/x", "10.0.0.5/cgi-bin/x", 80},  // no port: the path stays with the host
        {"10.0.0.5:", "10.0.0.5", 0},
        {"10.0.0.5:abc", "10.0.0.5", 0},
        {"10.0.0.5:99999999999999", "10.0.0.5", INT32_MAX},
    };
    for (const auto& c : cases) {
        // "old" and -7 are start values that each case must overwrite, so both outputs are shown
        // to be written.
        std::string host = "old";
        std::int32_t port = -7;
        CHttpMgr::SplitUrlHostPort(c.url, host, port);
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

// ---------------------------------------------------------------------------
// Device-supplied file names

TEST(SafeDeviceFileName, KeepsOnlyAPlainLastComponent)
{
    struct Case {
        std::string given;
        const char* safe;
    };
    // Surrounding spaces, quotes, a carriage return and anything after ";" are trimmed away. Only
    // the text after the last "/" or "\" is kept. The result is empty when that part starts with a
    // dot, holds a colon or a control byte such as tab, NUL or DEL, or is empty after trimming.
    const Case cases[] = {
        {"\"cfg_a\"", "cfg_a"},
        {"\"a.gz\"; size=1", "a.gz"},
        {"\"cfg_a\"\r", "cfg_a"},
        {" \"cfg a.gz\" ", "cfg a.gz"},
        {"../../x", "x"},
        {"..\\x", "x"},
        {"\"../../.config/autostart/x\"", "x"},
        {"C:\\temp\\cfg", "cfg"},
        {"/etc/", ""},
        {".hidden", ""},
        {"dir/.hidden", ""},
        {".", ""},
        {"..", ""},
        {"a:b", ""},
        {"a\tb", ""},
        {std::string("a\0b", 3), ""},
        {"a\x7f", ""},
        {"\"\"", ""},
        {";x", ""},
        {"", ""},
    };
    // The brackets show any leading or trailing spaces of the given name in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ(nk::SafeDeviceFileName(c.given), c.safe) << "[" << c.given << "]";
}

}  // namespace

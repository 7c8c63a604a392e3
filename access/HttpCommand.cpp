/*
 * Defines the tables behind device commands and composes a job's URL from them. CategoryRow maps
 * each category to a URL row, CategoryAuthType gives each category its libcurl mask, and
 * CommandUrlTable holds a path for each row and command. MakeCommandUrl checks the ranges, joins
 * host, port and path, and then adds a suffix or the caller's content for the few commands that
 * take one. HasCommandPath tells whether a cell has a path at all.
 */
#include "access/HttpCommand.h"

// Categories 1 to 4 share row 1, and categories 5 to 8 each have a row of their own, so category 6
// reads row 3.
const std::int32_t CategoryRow[nk::kCategoryCount] = {0, 1, 1, 1, 1, 2, 3, 4, 5};

// Category 0 accepts Basic or Digest; categories 2 to 4 use Digest, and the rest use Basic.
const std::int32_t CategoryAuthType[nk::kCategoryCount] = {
    nk::kAuthAny,   CURLAUTH_BASIC, CURLAUTH_DIGEST, CURLAUTH_DIGEST, CURLAUTH_DIGEST,
    CURLAUTH_BASIC, CURLAUTH_BASIC, CURLAUTH_BASIC,  CURLAUTH_BASIC,
};

const char* const CommandUrlTable[nk::kUrlRowCount][nk::kCommandCount] = {
    // Row 0: category 0 (PSIA-style pages).
    {
        "/PSIA/System/updateFirmware",
        "/PSIA/Custom/Zentarion/events",
        "/PSIA/System/configurationData",
        "/PSIA/System/configurationData",
        "/PSIA/System/factoryReset",
        "/PSIA/System/reboot",
        "",
        "/cgi-bin/Info.xml",
        "/cgi-bin/set_",
        "/PSIA/System/Video/inputs/channels/0",
        "/PSIA/System/Video/inputs/channels/0",
        "",
    },
    // Row 1: categories 1 to 4 (CGI pages).
    {
        "/cgi-bin/FW_Upgrade.cgi",
        "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status",
        "/cgi-bin/Config.cgi?cmd=save_config",
        "/cgi-bin/Config.cgi?cmd=load_config",
        "/cgi-bin/Config.cgi?cmd=load_default",
        "/cgi-bin/Reboot.cgi",
        "/cgi-bin/fwUpgradeInfo",
        "/cgi-bin/Info.xml",
        "/cgi-bin/set_",
        "/PSIA/System/Video/inputs/channels/0",
        "/PSIA/System/Video/inputs/channels/0",
        "",
    },
    // Row 2: Afreey.
    {
        "/cgi-bin/upgrade.cgi",
        "",
        "/cgi-bin/backup_etc.cgi",
        "/cgi-bin/upload_backup.cgi",
        "/cgi-bin/config_maintenance.cgi?Act=2&Restore",
        "/cgi-bin/config_maintenance.cgi?Act=2&Reboot",
        "/cgi-bin/config_sysinfo.cgi?Act=3&TitleBar",
        "/cgi-bin/config_network.cgi?Act=3&IPType&Netmask&Gateway&DNS1&DNS2",
        "/cgi-bin/config_frminfo.cgi?Act=3&ModelNum",
        "/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=",
        "/cgi-bin/config_network.cgi?Act=2",
        "",
    },
    // Row 3: DynaColor.
    {
        "/cgi-bin/admin/firmwareupgrade.cgi?filename=uImage_userland",
        "",
        "/cgi-bin/admin/backup.cgi",
        "/cgi-bin/admin/restore.cgi",
        "/cgi-bin/admin/factorydefault.cgi",
        "/cgi-bin/admin/restart.cgi",
        "/cgi-bin/admin/param.cgi?action=list&group=Network.BootProto&group=Network.DNSServer2"
        "&group=Network.eth0.IPv6&group=Properties.Firmware.Version",
        "/cgi-bin/admin/beforeupgrade.cgi",
        "/cgi-bin/admin/param.cgi?action=update",
        "",
        "",
        "",
    },
    // Row 4: iCatch.
    {"", "", "", "", "", "", "/dvr/brief.xml", "/dvr/cmd", "", "", "", ""},
    // Row 5: ONVIF.
    {"", "", "", "", "", "", "", "", "", "", "", ""},
};

// Indexed by the reset option; MakeCommandUrl appends it for category 0 only.
const char* const FactoryResetModeSuffix[nk::kResetOptionCount] = {"?mode=full", "?mode=zentarion"};

// The index is the skip mask, so option 5 (video 1 plus user 4) gives "&skip=video,user".
const char* const LoadConfigSkipSuffix[nk::kUploadOptionCount] = {
    "",           "&skip=video",      "&skip=network",      "&skip=video,network",
    "&skip=user", "&skip=video,user", "&skip=network,user", "&skip=video,network,user",
};

namespace nk {

namespace {

// Every index used below passes through here, so a negative value never reaches a table.
bool InRange(std::int32_t value, std::int32_t count) { return value >= 0 && value < count; }

}  // namespace

int MakeCommandUrl(const std::string& host, std::uint16_t port, std::int32_t category, std::int32_t command,
                   const std::string& content, std::int32_t option, bool synchronous, std::string& url,
                   bool* contentTaken)
{
    // All checks come before anything is written, so on -1 url keeps its old text.
    if (!InRange(category, kCategoryCount) || !InRange(command, kCommandCount) || port == 0)
        return -1;
    if (command == CGICMD_UPLOADCONFIGURATION && !InRange(option, kUploadOptionCount))
        return -1;
    if (command == CGICMD_FACTORYRESET && !InRange(option, kResetOptionCount))
        return -1;
    // Every CategoryRow entry is 0 to 5, so the row is always a valid index into CommandUrlTable.
    const std::int32_t row = CategoryRow[category];
    std::string composed = "http://" + host + ":" + std::to_string(port) + CommandUrlTable[row][command];
    bool taken = false;
    // Only the row-1 path is a query the skip list can continue.
    if (command == CGICMD_UPLOADCONFIGURATION && row == 1)
        composed += LoadConfigSkipSuffix[option];
    // A category-1 reset uses row 1's load_default query with nothing appended, and its option is
    // only range-checked.
    if (command == CGICMD_FACTORYRESET && category == CATEGORY_EMPTY)
        composed += FactoryResetModeSuffix[option];
    // For an asynchronous call the content stays out of the URL and taken stays false, telling the
    // caller the content was not used.
    if (synchronous && command == CGICMD_SETPARAMETER && (category == CATEGORY_EMPTY || category == CATEGORY_IPCAM)) {
        composed += content;
        taken = true;
    }
    // Afreey paths 9 and 10 end in "TitleBar=" and "Act=2", so the content continues them whether
    // or not the call is synchronous.
    if (category == CATEGORY_AFREEYIPCAM && (command == AFREEYCGI_SETDEVICENAME || command == AFREEYCGI_SETNETWORK))
        composed += content;
    // The content continues DynaColor's "param.cgi?action=update" query.
    if (category == CATEGORY_DYNACOLORIPCAM && command == DYNACOLORCGI_SETNETWORK)
        composed += content;
    // Swapping hands the composed text to url; the old contents leave with composed.
    url.swap(composed);
    // The report is optional: a null pointer skips it.
    if (contentTaken)
        *contentTaken = taken;
    return 0;
}

bool HasCommandPath(std::int32_t category, std::int32_t command)
{
    // An empty path has '\0' as its first character; every ONVIF cell is empty, so category 8
    // always gives false.
    return InRange(category, kCategoryCount) && InRange(command, kCommandCount) &&
           CommandUrlTable[CategoryRow[category]][command][0] != '\0';
}

}  // namespace nk

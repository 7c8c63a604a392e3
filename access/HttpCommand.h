// Job categories, commands and the device command URL table.
//
// A job names its target with a category (what kind of device: selects a row
// of the URL table and the authentication kind) and a command (the column).
// Commands 0 to 5 mean the same in every category; 6 and above belong to a
// family. A job's URL is "http://" host ":" port, the path of its cell and, for
// a few commands, a suffix or the caller's content (see nk::MakeCommandUrl).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

// ---- categories -------------------------------------------------------------
constexpr std::int32_t CATEGORY_EMPTY = 0;  // the maker's cameras and devices without a category
constexpr std::int32_t CATEGORY_IPCAM = 1;
constexpr std::int32_t CATEGORY_DVR = 2;
constexpr std::int32_t CATEGORY_MDVR = 3;
constexpr std::int32_t CATEGORY_NVR = 4;
constexpr std::int32_t CATEGORY_AFREEYIPCAM = 5;
constexpr std::int32_t CATEGORY_DYNACOLORIPCAM = 6;
constexpr std::int32_t CATEGORY_ICATCHDVR = 7;
constexpr std::int32_t CATEGORY_ONVIF = 8;

// ---- commands of every category ---------------------------------------------
constexpr std::int32_t CGICMD_UPDATEFIRMWARE = 0;
constexpr std::int32_t CGICMD_UPDATEFIRMWAREPROGRESS = 1;
constexpr std::int32_t CGICMD_SAVECONFIGURATION = 2;
constexpr std::int32_t CGICMD_UPLOADCONFIGURATION = 3;
constexpr std::int32_t CGICMD_FACTORYRESET = 4;
constexpr std::int32_t CGICMD_REBOOT = 5;

// ---- family commands --------------------------------------------------------
// Categories 0 to 4.
constexpr std::int32_t CGICMD_FWUPGRADEINFO = 6;
constexpr std::int32_t CGICMD_DVRINFO = 7;
constexpr std::int32_t CGICMD_SETPARAMETER = 8;
constexpr std::int32_t CGICMD_GETVIDEOINPUT = 9;
constexpr std::int32_t CGICMD_SETVIDEOINPUT = 10;
// Afreey.
constexpr std::int32_t AFREEYCGI_UPDATEFIRMWARE = 0;
constexpr std::int32_t AFREEYCGI_SYSINFO = 6;
constexpr std::int32_t AFREEYCGI_NETWORKINFO = 7;
constexpr std::int32_t AFREEYCGI_FIRMWAREINFO = 8;
constexpr std::int32_t AFREEYCGI_SETDEVICENAME = 9;
constexpr std::int32_t AFREEYCGI_SETNETWORK = 10;
// DynaColor.
constexpr std::int32_t DYNACOLORCGI_SYSINFO = 6;
constexpr std::int32_t DYNACOLORCGI_BEFOREUPGRADE = 7;
constexpr std::int32_t DYNACOLORCGI_SETNETWORK = 8;
// iCatch.
constexpr std::int32_t ICATCHCGI_BRIEFINFO = 6;
constexpr std::int32_t ICATCHCGI_NETWORKINFO = 7;
// ONVIF.
constexpr std::int32_t ONVIFCMD_GETDEVICEINFORMATION = 6;
constexpr std::int32_t ONVIFCMD_GETNETWORKPROTOCOLS = 7;
constexpr std::int32_t ONVIFCMD_GETNETWORKINTERFACES = 8;

namespace nk {

constexpr std::int32_t kCategoryCount = 9;
constexpr std::int32_t kCommandCount = 12;
constexpr std::int32_t kUrlRowCount = 6;
constexpr std::int32_t kUploadOptionCount = 8;
constexpr std::int32_t kResetOptionCount = 2;

// The "any scheme the device offers" kind of category 0. Only Basic and Digest
// are ever answered; every rule that treats this kind apart compares with it.
constexpr std::int32_t kAuthAny = static_cast<std::int32_t>(CURLAUTH_BASIC | CURLAUTH_DIGEST);

}  // namespace nk

// URL row of each category.
extern const std::int32_t CategoryRow[nk::kCategoryCount];
// libcurl authentication mask of each category.
extern const std::int32_t CategoryAuthType[nk::kCategoryCount];
// Path of each row and command; "" where the row has no page for the command
// (every cell of the ONVIF row: those requests go to the device address).
extern const char* const CommandUrlTable[nk::kUrlRowCount][nk::kCommandCount];
// Factory-reset option 0 "?mode=full", 1 "?mode=zentarion".
extern const char* const FactoryResetModeSuffix[nk::kResetOptionCount];
// Configuration-upload option: a mask of the parts the device is to skip
// (1 video, 2 network, 4 user).
extern const char* const LoadConfigSkipSuffix[nk::kUploadOptionCount];

namespace nk {

// Composes the URL of a job into `url`, in this order: "http://", the host,
// ":", the port (also 80), the path of the cell; then
//   - a configuration upload (command 3) to a device of URL row 1 (categories
//     1 to 4, whose path is a query) gets the skip suffix of `option`; other
//     rows get none;
//   - a category-0 factory reset (command 4) gets the mode suffix of `option`;
//   - synchronous only: a category-0 or category-1 CGICMD_SETPARAMETER gets
//     `content`, and `*contentTaken` becomes true: the request then carries
//     no body;
//   - Afreey AFREEYCGI_SETDEVICENAME and AFREEYCGI_SETNETWORK, and DynaColor
//     DYNACOLORCGI_SETNETWORK, get `content` as it stands.
// The content is appended unchanged: callers pass it in URL form already.
// -1 (nothing changed) for a category outside 0 to 8, a command outside 0 to
// 11, port 0, or an upload option outside 0 to 7 or a reset option outside 0
// and 1 (the option of other commands is not read).
int MakeCommandUrl(const std::string& host, std::uint16_t port, std::int32_t category, std::int32_t command,
                   const std::string& content, std::int32_t option, bool synchronous, std::string& url,
                   bool* contentTaken = nullptr);

// True when the category and command are in range and the cell has a path.
bool HasCommandPath(std::int32_t category, std::int32_t command);

}  // namespace nk

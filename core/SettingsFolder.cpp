/*
 * Builds the per-user settings folder path from XDG_CONFIG_HOME, or else from the home folder plus
 * "/.config", and can create that folder on disk. SettingsFolderPath only computes the string, and
 * MakeSettingsFolder computes the same string and then creates each missing level.
 * SettingsFilePath joins a file name onto a folder, and an empty folder stays empty, so callers
 * can pass an unknown folder straight through.
 */
#include "core/SettingsFolder.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nk {

const char* const kSettingsVendorFolder = "Zentarion";
const char* const kSettingsAppFolder = "Net Kestra";

namespace {

// HOME counts only when it is absolute; otherwise the password database entry of the real user id
// is used. Any failure of getpwuid_r, including a 16384-byte buffer too small for the entry, gives
// "".
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

}  // namespace

std::string SettingsFolderPath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        base = HomeFolder();
        if (base.empty())
            return std::string();
        base += "/.config";
    }
    // Trailing slashes are stripped so the join adds exactly one: "/home/u/.config/" becomes
    // "/home/u/.config". A base of "///" shrinks to "/" and then to "", giving "/Zentarion/Net
    // Kestra".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        base.clear();
    return base + "/" + kSettingsVendorFolder + "/" + kSettingsAppFolder;
}

std::string MakeSettingsFolder()
{
    const std::string folder = SettingsFolderPath();
    if (folder.empty())
        return folder;
    // Every missing level, from the top down, private to the user.
    for (std::string::size_type slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        struct stat st {};
        if (stat(level.c_str(), &st) != 0 && errno == ENOENT)
            mkdir(level.c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
    return folder;
}

std::string SettingsFilePath(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string();
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

}  // namespace nk

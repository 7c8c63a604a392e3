/*
 * Turns a device-supplied file name into a plain local base name, or "" when nothing acceptable
 * remains after cleaning.
 */
#include "access/DeviceFileName.h"

namespace nk {

std::string SafeDeviceFileName(const std::string& deviceName)
{
    std::string name;
    for (const char c : deviceName) {
        if (c == ';')
            break;
        if (c != '"' && c != '\r')
            name += c;
    }
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    // find_last_not_of always finds a character here because first did; "  a.gz \t" becomes
    // "a.gz".
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos)
        return "";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "";
    return name;
}

}  // namespace nk

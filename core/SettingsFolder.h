// The per-user settings folder: "$XDG_CONFIG_HOME/Zentarion/Net Kestra" when
// XDG_CONFIG_HOME is set to an absolute path, else
// "$HOME/.config/Zentarion/Net Kestra". It holds the settings file, the
// language files and the secrets file. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace nk {

// The maker's and the application's folder names, in that order.
extern const char* const kSettingsVendorFolder;  // "Zentarion"
extern const char* const kSettingsAppFolder;     // "Net Kestra"

// The folder path, computed only; "" when neither variable nor the password
// database gives a home folder.
std::string SettingsFolderPath();

// The folder path with every missing level created (mode 0700). A level that
// cannot be created is not reported: later reads and writes in the folder fail.
std::string MakeSettingsFolder();

// folder + "/" + name; "" when the folder is unknown.
std::string SettingsFilePath(const std::string& folder, std::string_view name);

}  // namespace nk

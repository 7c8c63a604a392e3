// The settings object: the settings file "netkestra.cfg" in the settings
// folder, and (as its base) the language manager.
//
// Outside factory mode the constructor loads the file, or writes the defaults
// and the English language file "default-lang.xml" when there is none. In
// factory mode the factory defaults are used and no settings file is read or
// written. Setters change only elements that exist and write nothing; Save
// writes the file (SetLanguage saves at once).
#pragma once

#include <cstddef>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "GUI/components/LanguageManager.h"
#include "core/xml/XmlElement.h"

namespace nk {

// Ranges the options dialog allows; outside them a stored time-out reads as
// not set (-1).
constexpr int kDiscoverTimeoutMin = 1;
constexpr int kDiscoverTimeoutMax = 10;
constexpr int kCommandTimeoutMin = 1;
constexpr int kCommandTimeoutMax = 60;

// A larger settings file is not read (it is treated as not a settings file).
constexpr std::size_t kConfigFileMaxBytes = 1024 * 1024;

}  // namespace nk

class AppConfig : public LanguageManager {
public:
    AppConfig();

    // 1 when the file was read; 0 when it was missing, empty, unreadable or
    // not a regular file (never waited on) and Reset ran. A file that is not
    // a settings document (also one holding an element or attribute without
    // a name, one whose saved form does not read back as itself, or one
    // larger than the cap) is first moved aside as
    // "netkestra.cfg.bad"; when that fails, the file is kept as it is and the
    // defaults live in memory only: nothing saves over the file until a later
    // Load reads it, moves it aside or finds it gone.
    int Load();
    // Built-in defaults and English; outside factory mode also writes
    // "default-lang.xml" and the settings file.
    void Reset();
    // Writes the settings file (through a temporary file, so a failed write
    // leaves the old one; mode 0600). 1 written, 0 not (also while a file
    // that could not be moved aside is kept).
    int Save();

    // Seconds, or -1 when missing, not a number or outside the allowed range.
    int GetDiscoverTimeout() const;
    int GetCommandTimeout() const;
    // True only for the exact text "true".
    bool GetIPv6Enable() const;
    // The interface number, -1 when missing or not a number.
    int GetIPv6Interface() const;
    // The stored column-order values, one per orderable grid column, ending
    // at the first missing entry.
    void GetColumnOrder(std::vector<int>& order) const;

    void SetDiscoverTimeout(int seconds);
    void SetCommandTimeout(int seconds);
    void SetIPv6Enable(bool enable);
    void SetIPv6Interface(int index);
    void SetColumnOrder(const std::vector<int>& order);

    // Lists the language files again; their display names in list order.
    void ListLanguages(wxArrayString& names);
    // List index of the stored language file, -1 when not listed.
    int GetLanguageIndex() const;
    // Loads the listed language of that display name; when it loaded, stores
    // its file name and (outside factory mode) saves. Otherwise English is
    // shown and the setting and file stay.
    void SetLanguage(const wxString& displayName);

    const XmlElement& Document() const { return settings_; }

private:
    bool ReadInt(const char* path, int& value) const;
    void WriteInt(const char* path, int value);

    XmlElement settings_;
    // The settings file holds bytes that could not be moved aside: never
    // written over.
    bool keepFile_ = false;
};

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
#include <string>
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

// A larger settings file is not read (it is treated as not a settings file),
// and neither a document whose saved form is larger is kept, nor is a larger
// one saved: each quote in a value is saved as six bytes, so a file well
// below the limit may save as more than a start reads.
constexpr std::size_t kConfigFileMaxBytes = 1024 * 1024;
// How many copies of damaged settings files are kept: "netkestra.cfg.bad",
// then "netkestra.cfg.bad.1" up to "netkestra.cfg.bad.9".
constexpr int kDamagedConfigCopies = 10;

}  // namespace nk

class AppConfig : public LanguageManager {
public:
    AppConfig();

    // 1 when the file was read; 0 when it was missing, empty, unreadable or
    // not a regular file (never waited on) and Reset ran. First removes what
    // writers that died before their rename left beside the file (stale
    // temporaries). A file that is not a settings document (also one
    // holding an element or attribute without a name, one whose saved form
    // does not read back as itself or is larger than kConfigFileMaxBytes,
    // or one larger than that itself) is moved aside to the first free
    // name of the damaged copies; an earlier copy is never replaced. A file
    // that is there but cannot be read, is not a regular file, or is damaged
    // and cannot be moved aside is kept as it is and the defaults live in
    // memory only: nothing saves over the file until a later Load reads it,
    // moves it aside or finds it gone, and KeptFileNotice says why.
    int Load();
    // Built-in defaults and English; outside factory mode also writes
    // "default-lang.xml" and the settings file.
    void Reset();
    // Writes the settings file (through a temporary file, so a failed write
    // leaves the old one; mode 0600). 1 written, 0 not (also while the file
    // is kept, see Load, and when the saved form would be larger than a
    // start reads: the old file stays, and the next start reads it).
    int Save();
    // Empty while the settings are saved as usual; while Load keeps the file
    // as it is, one line for the user: that changes to the settings will not
    // be saved, the file's path and why.
    const wxString& KeptFileNotice() const { return keptNotice_; }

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

    // The settings file is kept as it is and never written over; `notice`
    // says why (see KeptFileNotice).
    void KeepFile(const std::string& notice);

    XmlElement settings_;
    // Not empty while the settings file is kept.
    wxString keptNotice_;
};

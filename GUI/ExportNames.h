// Where an exported device configuration is written: a file name built from
// what the device and its row supply, kept inside the folder the user chose.
#pragma once

#include <ctime>
#include <string>

#include <wx/string.h>

namespace nk {

// Longest base name (before "(address)" and the extension), in characters.
constexpr std::size_t kMaxExportBaseLength = 100;
// Longest name of a file inside a folder, in bytes of its UTF-8 form (what
// the file systems take).
constexpr std::size_t kMaxLeafNameBytes = 255;

// The base name of an export: the device's file name made safe
// (SafeDeviceFileName); when it gives none, the row's machine name; then
// "/", "\", NUL and control characters become "_", the text is cut to
// kMaxExportBaseLength characters, and "." or ".." is refused. Nothing left:
// the MAC.
wxString ExportBaseName(const std::string& deviceFileName, const wxString& machineName, const wxString& mac);

// base + "(" + address + ")" + ".gz" for an Afreey device, ".cfg" otherwise,
// joined with `folder`. The base is cut at a character boundary until the
// whole name fits in kMaxLeafNameBytes. False (path untouched) when there is
// no folder, when "(address)" and the extension alone do not fit, or when the
// result would not lie directly inside the folder.
bool ExportConfigPath(const wxString& folder, const wxString& base, const wxString& address, bool afreey,
                      wxString& path);

// "YYYYMMDD_hhmmss.tgz" of the time in UTC, whatever the local time zone.
std::string ValueIPExportName(std::time_t utc);

// `name` inside `folder`; when that file exists, "_1", "_2" ... before the
// extension, the first that does not. The part before the extension is cut
// at a character boundary so that every name tried, its "_N" included, fits
// in kMaxLeafNameBytes. False when there is no folder.
bool UniqueExportPath(const wxString& folder, const std::string& name, wxString& path);

}  // namespace nk

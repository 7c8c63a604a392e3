/*
 * Builds export file names and joins them to the user's folder. Cleaned, CutToBytes and
 * FitLeafName shape a leaf name: they replace separators and control characters and cut only the
 * stem, never the tail, to the byte limit. JoinInside then refuses any name whose normalised
 * parent is not the normalised folder.
 */
#include "GUI/ExportNames.h"

#include <cstdio>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "GUI/components/NetkestraConfigPath.h"
#include "access/DeviceFileName.h"

namespace nk {

namespace {

wxString Cleaned(const wxString& text)
{
    wxString out;
    for (wxUniChar c : text) {
        const auto code = c.GetValue();
        // Code 0 lies below 0x20, so NUL becomes "_" too, like DEL and both separators.
        const bool bad = c == '/' || c == '\\' || code < 0x20 || code == 0x7F;
        out += bad ? wxUniChar('_') : c;
    }
    if (out.length() > kMaxExportBaseLength)
        out.Truncate(kMaxExportBaseLength);
    // Checked after the cut, on the final text: a lone "." or ".." would name the folder or its
    // parent.
    if (out == "." || out == "..")
        return wxString();
    return out;
}

// `text` cut to at most `bytes` bytes of UTF-8, never inside a character.
wxString CutToBytes(const wxString& text, std::size_t bytes)
{
    std::string utf8 = ToUtf8(text);
    if (utf8.size() <= bytes)
        return text;
    std::size_t end = bytes;
    // Continuation bytes start with the bits 10, so the cut steps back onto the lead byte of the
    // character it would split and drops that character whole. Example: for "aé" (61 C3 A9) cut to
    // 2 bytes, utf8[2] is A9, so end becomes 1 and the result is "a".
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    utf8.resize(end);
    return wxString::FromUTF8(utf8);
}

// `stem` + `tail`, the stem cut so that the whole fits in a leaf name; ""
// when the tail alone leaves no room.
wxString FitLeafName(const wxString& stem, const wxString& tail)
{
    const std::size_t tailBytes = ToUtf8(tail).size();
    // A tail of exactly the limit is refused as well, since it would leave the stem no byte.
    if (tailBytes >= kMaxLeafNameBytes)
        return wxString();
    return CutToBytes(stem, kMaxLeafNameBytes - tailBytes) + tail;
}

// The folder as an absolute, normalised directory path.
wxString NormalFolder(const wxString& folder)
{
    wxFileName dir = wxFileName::DirName(folder);
    dir.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return dir.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

bool JoinInside(const wxString& folder, const wxString& name, wxString& path)
{
    if (folder.empty() || name.empty() || name.Find('/') != wxNOT_FOUND || name == "." || name == "..")
        return false;
    wxFileName file(folder, name);
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    // Once dots, tilde and relative parts are resolved, the file's parent must equal the folder
    // itself; a name that lands anywhere else is refused.
    if (file.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) != NormalFolder(folder))
        return false;
    path = file.GetFullPath();
    return true;
}

}  // namespace

wxString ExportBaseName(const std::string& deviceFileName, const wxString& machineName, const wxString& mac)
{
    wxString base;
    if (!deviceFileName.empty())
        base = Cleaned(FromDeviceText(SafeDeviceFileName(deviceFileName)));
    if (base.empty())
        base = Cleaned(machineName);
    if (base.empty())
        base = Cleaned(mac);
    return base;
}

bool ExportConfigPath(const wxString& folder, const wxString& base, const wxString& address, bool afreey,
                      wxString& path)
{
    const wxString name = FitLeafName(base, "(" + Cleaned(address) + ")" + (afreey ? ".gz" : ".cfg"));
    return JoinInside(folder, name, path);
}

std::string ValueIPExportName(std::time_t utc)
{
    std::tm parts{};
    if (!gmtime_r(&utc, &parts))
        return std::string();
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0. For time 0 the name is 19700101_000000.tgz.
    std::snprintf(name, sizeof name, "%d%02d%02d_%02d%02d%02d.tgz", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return name;
}

bool UniqueExportPath(const wxString& folder, const std::string& name, wxString& path)
{
    const wxString whole = wxString::FromUTF8(name);
    // The last dot splits off the extension, so "a.b.tgz" gives the stem "a.b" and ".tgz". A name
    // without a dot gets "_N" at its end.
    const int dot = whole.Find('.', true);
    const wxString stem = dot == wxNOT_FOUND ? whole : whole.Left(dot);
    const wxString extension = dot == wxNOT_FOUND ? wxString() : whole.Mid(dot);
    wxString candidate;
    if (!JoinInside(folder, FitLeafName(stem, extension), candidate))
        return false;
    // Each numbered candidate is fitted again, so a long stem is cut further as the number grows.
    for (int n = 1; wxFileName::Exists(candidate); ++n) {
        if (!JoinInside(folder, FitLeafName(stem, wxString::Format("_%d%s", n, extension)), candidate))
            return false;
    }
    path = candidate;
    return true;
}

}  // namespace nk

/*
 * Wraps the wx file and folder dialogs, keeps a process-wide slot through which a test can put
 * another picker in place, and adapts wildcards for GTK. Current returns the installed picker when
 * one is set, else a default instance built on its first call. AdaptFilterForGtk rewrites only the
 * pattern fields of a wildcard and joins the fields again with "|".
 */
#include "GUI/components/FilePicker.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/tokenzr.h>

namespace nk {

namespace {

// A function-local static returned by reference, so SetCurrent can assign it; null means the
// default picker is used.
FilePicker*& Installed()
{
    static FilePicker* picker = nullptr;
    return picker;
}

}  // namespace

wxString FilePicker::PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style,
                              const wxString& defaultDir, const wxString& defaultFile)
{
    // No wxFD_CHANGE_DIR: the working folder stays where it was.
    wxFileDialog dialog(parent, message, defaultDir, defaultFile, wildcard,
                        style & ~static_cast<long>(wxFD_CHANGE_DIR));
    // Any result other than OK, not only cancel, gives an empty string.
    if (dialog.ShowModal() != wxID_OK)
        return wxString();
    return dialog.GetPath();
}

wxString FilePicker::PickFolder(wxWindow* parent, const wxString& message, const wxString& defaultPath)
{
    // wxDD_DIR_MUST_EXIST stops the dialog from accepting a folder that does not exist.
    wxDirDialog dialog(parent, message, defaultPath, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return wxString();
    return dialog.GetPath();
}

FilePicker& FilePicker::Current()
{
    // Built on the first call; it runs the base class PickFile and PickFolder.
    static FilePicker production;
    FilePicker* installed = Installed();
    return installed != nullptr ? *installed : production;
}

void FilePicker::SetCurrent(FilePicker* picker) { Installed() = picker; }

wxString AdaptFilterForGtk(const wxString& wildcard)
{
    // "desc|patterns|desc|patterns...": only the odd fields hold patterns.
    wxArrayString fields = wxSplit(wildcard, '|', '\0');
    // Starting at 1 and stepping by 2 visits only pattern fields, so a trailing description with
    // no pattern field is left alone.
    for (size_t i = 1; i < fields.size(); i += 2) {
        wxArrayString out;
        for (const wxString& raw : wxSplit(fields[i], ';', '\0')) {
            wxString pattern = raw;
            pattern.Trim(true).Trim(false);
            if (pattern.empty())
                continue;
            // The Index checks keep duplicates out: "*.*" becomes "*", whose upper-case form is
            // also "*", so it is added once; "*.KVX" already upper-case adds one entry; an empty
            // segment from "a;;b" is dropped.
            if (pattern == "*.*")
                pattern = "*";
            if (out.Index(pattern) == wxNOT_FOUND)
                out.Add(pattern);
            const wxString upper = pattern.Upper();
            if (out.Index(upper) == wxNOT_FOUND)
                out.Add(upper);
        }
        fields[i] = wxJoin(out, ';', '\0');
    }
    return wxJoin(fields, '|', '\0');
}

}  // namespace nk

// Export of the device grid as comma-separated text: SaveCSVDlg asks for the
// file, CsvWriter writes it.
//
// The file is UTF-8 with "\r\n" line ends. The first line holds the column
// labels, then one line per grid row (rows filtered out included). The
// columns are the CHECK column and every shown orderable column, in display
// order; internal columns never, whatever their width. Every field is
// followed by ","; an empty one is written as a single blank; a field that
// starts with "=", "+", "-", "@", a tab or CR gets a leading apostrophe, so no
// spreadsheet takes a device's text as a formula (negative numbers too: no
// column holds one); a field with a comma, a double quote, CR or LF is put in
// double quotes with its quotes doubled.
//
// User-interface thread only.
#pragma once

#include <string>

#include <wx/string.h>

class CustomGrid;
class wxWindow;

class SaveCSVDlg {
public:
    // The main window passes "dialogs/export/default" and an empty folder.
    SaveCSVDlg(wxWindow* parent, const wxString& defaultFile, const wxString& defaultDir);

    // Asks for the file through the program's file picker (title
    // "dialogs/export/title", filter "dialogs/export/filter", asking before
    // an existing file is replaced). wxID_OK when a file was chosen, else
    // wxID_CANCEL. The working folder never changes.
    int ShowModal();

    // The chosen file, full path.
    wxString GetPath() const { return path_; }
    // Its name without the folder.
    wxString GetFilename() const;

private:
    wxWindow* parent_ = nullptr;
    wxString defaultFile_;
    wxString defaultDir_;
    wxString path_;
};

namespace nk {
// What CsvWriter::Save returns when the whole file was written.
extern const char kCsvSaveSuccess[];
}  // namespace nk

class CsvWriter {
public:
    // `grid` is not owned and must outlive the writer.
    CsvWriter(const wxString& path, const CustomGrid& grid);

    // "Save Success" when the whole file was written, else "Save Error" (the
    // file could not be created, written or closed; an old file stays as it
    // was).
    wxString Save();
    void WriteFile();

    // The bytes WriteFile writes.
    std::string MakeText() const;

private:
    wxString path;
    wxString result;
    const CustomGrid* grid = nullptr;
};

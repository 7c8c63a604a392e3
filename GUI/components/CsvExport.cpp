#include "GUI/components/CsvExport.h"

#include <vector>

#include <wx/filedlg.h>
#include <wx/filename.h>

#include "GUI/components/CustomGrid.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UiTextTables.h"
#include "core/FileBuffer.h"

namespace nk {
const char kCsvSaveSuccess[] = "Save Success";
}  // namespace nk

namespace {

const char kSaveError[] = "Save Error";

// A text a spreadsheet would take as a formula (or, after a tab or a carriage
// return, start one in) begins with one of these. Device texts arrive
// unauthenticated from the network: such a field gets a leading apostrophe,
// which spreadsheets take as "text" and do not show.
bool StartsLikeAFormula(const std::string& bytes)
{
    return !bytes.empty() && std::string("=+-@\t\r").find(bytes.front()) != std::string::npos;
}

// A blank for an empty text; an apostrophe before a text that starts like a
// formula; quotes around a text with a separator, a quote or a line break,
// its quotes doubled; then ",".
void AppendField(std::string& out, const wxString& text)
{
    if (text.empty()) {
        out += " ,";
        return;
    }
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string bytes(utf8.data(), utf8.length());
    if (StartsLikeAFormula(bytes))
        bytes.insert(0, 1, '\'');
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) {
        out += bytes;
        out += ',';
        return;
    }
    out += '"';
    for (char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += "\",";
}

bool IsExported(const CustomGrid& grid, int col)
{
    if (col < 0 || col >= static_cast<int>(GridColumnTable.size()))
        return false;
    const int kind = GridColumnTable[col]->kind;
    if (kind == kColumnKindCheck)
        return true;
    if (kind != kColumnKindShown && kind != kColumnKindHidden)
        return false;
    return grid.GetColSize(col) > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// File choice

SaveCSVDlg::SaveCSVDlg(wxWindow* parent, const wxString& defaultFile, const wxString& defaultDir)
    : parent_(parent), defaultFile_(defaultFile), defaultDir_(defaultDir)
{
}

int SaveCSVDlg::ShowModal()
{
    path_ = nk::FilePicker::Current().PickFile(parent_, ExportDlgTexts[0], nk::AdaptFilterForGtk(ExportDlgTexts[1]),
                                               wxFD_SAVE | wxFD_OVERWRITE_PROMPT, defaultDir_, defaultFile_);
    return path_.empty() ? wxID_CANCEL : wxID_OK;
}

wxString SaveCSVDlg::GetFilename() const { return wxFileName(path_).GetFullName(); }

// ---------------------------------------------------------------------------
// Writer

CsvWriter::CsvWriter(const wxString& path, const CustomGrid& grid) : path(path), grid(&grid) {}

wxString CsvWriter::Save()
{
    result = kSaveError;
    WriteFile();
    return result;
}

std::string CsvWriter::MakeText() const
{
    std::vector<int> columns;
    for (int position = 0; position < grid->GetNumberCols(); ++position) {
        const int col = grid->GetColAt(position);
        if (IsExported(*grid, col))
            columns.push_back(col);
    }
    std::string out;
    for (int col : columns)
        AppendField(out, grid->GetColLabelValue(col));
    out += "\r\n";
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        for (int col : columns)
            AppendField(out, grid->GetCellValue(row, col));
        out += "\r\n";
    }
    return out;
}

void CsvWriter::WriteFile()
{
    const std::string text = MakeText();
    CFileWriter writer;
    if (writer.SetData(text.data(), static_cast<std::int32_t>(text.size())) != 0)
        return;
    const wxScopedCharBuffer file = path.utf8_str();
    if (writer.Write(std::string(file.data(), file.length())) == 0)
        result = nk::kCsvSaveSuccess;
}

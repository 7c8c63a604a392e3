// Column fitting of the device grid: the widths the toolkit's column fitting
// gives, with each distinct text measured once per font (and kept for the
// next fitting) instead of once per cell and fitting.
#include <algorithm>
#include <typeinfo>
#include <vector>

#include <wx/dcclient.h>
#include <wx/font.h>

#include "GUI/components/CustomGrid.h"

namespace {

// Room the toolkit leaves around the widest cell text.
constexpr int kFitMarginDip = 10;

}  // namespace

void CustomGrid::FitColumnWidths()
{
    ++work_.layouts;
    const std::vector<int> widths = FittedColumnWidths();
    // One batch, as the toolkit's fitting makes: the grid is repainted once,
    // when the outermost batch ends.
    const wxGridUpdateLocker batch(this);
    for (int col = 0; col < static_cast<int>(widths.size()); ++col) {
        if (widths[col] != 0)
            SetColSize(col, widths[col]);
    }
}

std::vector<int> CustomGrid::FittedColumnWidths()
{
    wxClientDC dc(GetGridWindow());
    textWidths_.Trim(KeptTextCount());
    std::vector<int> widths(GetNumberCols(), 0);
    for (int col = 0; col < static_cast<int>(widths.size()); ++col) {
        if (GetColSize(col) != 0)
            widths[col] = FittedColumnWidth(col, dc);
    }
    return widths;
}

std::size_t CustomGrid::KeptTextCount() const
{
    // As many as the table has cells, and never fewer than this.
    constexpr std::size_t kFewestKept = 100000;
    return std::max(kFewestKept, static_cast<std::size_t>(GetNumberRows()) * GetNumberCols());
}

void CustomGrid::MeasureRowTexts(int first, int end)
{
    wxClientDC dc(GetGridWindow());
    textWidths_.Trim(KeptTextCount());
    end = std::min(end, GetNumberRows());
    for (int col = 0; col < GetNumberCols(); ++col) {
        if (GetColSize(col) == 0)
            continue;
        for (int row = std::max(first, 0); row < end; ++row) {
            if (GetRowSize(row) != 0)
                CellFitWidth(row, col, dc);
        }
    }
}

std::vector<int> CustomGrid::RowsFittedWidths(int first, int end)
{
    wxClientDC dc(GetGridWindow());
    textWidths_.Trim(KeptTextCount());
    first = std::max(first, 0);
    end = std::min(end, GetNumberRows());
    const int margin = FromDIP(kFitMarginDip);
    std::vector<int> widths(GetNumberCols(), 0);
    for (int col = 0; col < GetNumberCols(); ++col) {
        if (GetColSize(col) == 0)
            continue;
        int widest = 0;
        for (int row = first; row < end; ++row) {
            if (GetRowSize(row) != 0)
                widest = std::max(widest, CellFitWidth(row, col, dc));
        }
        if (widest != 0)
            widths[col] = std::max(widest + margin, GetColMinimalWidth(col));
    }
    return widths;
}

int CustomGrid::FittedColumnWidth(int col, wxDC& dc)
{
    int widest = 0;
    const int rows = GetNumberRows();
    for (int row = 0; row < rows; ++row) {
        if (GetRowSize(row) != 0)
            widest = std::max(widest, CellFitWidth(row, col, dc));
    }

    const int margin = FromDIP(kFitMarginDip);
    const int label = ColumnLabelWidth(col, dc, margin);

    int width = 0;
    if (widest == 0)
        width = label != 0 ? label : GetDefaultColSize();
    else
        width = std::max(widest + margin, label);
    return std::max(width, GetColMinimalWidth(col));
}

int CustomGrid::CellFitWidth(int row, int col, wxDC& dc)
{
    const wxGridCellAttrPtr attr = GetCellAttrPtr(row, col);
    int spanRows = 1;
    int spanCols = 1;
    attr->GetSize(&spanRows, &spanCols);
    if (spanRows != 1 || spanCols != 1)
        return SpanningCellWidth(row, col, dc);
    const wxGridCellRendererPtr renderer = attr->GetRendererPtr(this, row, col);
    if (!renderer)
        return 0;
    const wxGridCellRenderer& kind = *renderer;
    if (typeid(kind) != typeid(wxGridCellStringRenderer))
        return renderer->GetBestWidth(*this, *attr, dc, row, col, GetRowSize(row));
    // The plain text renderer's width is that of the text in the cell's font
    // and nothing else.
    nk::TextWidthCache::Widths& widths = textWidths_.InFont(attr->GetFont());
    const wxString text = GetCellValue(row, col);
    const auto known = widths.find(text);
    if (known != widths.end())
        return known->second;
    const int width = renderer->GetBestWidth(*this, *attr, dc, row, col, GetRowSize(row));
    widths.emplace(text, width);
    return width;
}

int CustomGrid::SpanningCellWidth(int row, int col, wxDC& dc)
{
    // A cell spanning several: its main cell's width spread evenly over the
    // columns it covers, as the toolkit does.
    int spanRows = 1;
    int spanCols = 1;
    int mainRow = row;
    int mainCol = col;
    if (GetCellSize(row, col, &spanRows, &spanCols) == CellSpan_Inside) {
        mainRow += spanRows;
        mainCol += spanCols;
    }
    GetCellSize(mainRow, mainCol, &spanRows, &spanCols);
    const wxGridCellAttrPtr mainAttr = GetCellAttrPtr(mainRow, mainCol);
    const wxGridCellRendererPtr renderer = mainAttr->GetRendererPtr(this, mainRow, mainCol);
    if (!renderer)
        return 0;
    return renderer->GetBestWidth(*this, *mainAttr, dc, mainRow, mainCol, GetRowSize(mainRow)) / spanCols;
}

int CustomGrid::ColumnLabelWidth(int col, wxDC& dc, int margin)
{
    if (IsUsingNativeHeader()) {
        // The header's own measure includes its margins.
        return GetGridColHeader()->GetColumnTitleWidth(static_cast<unsigned int>(col));
    }
    dc.SetFont(GetLabelFont());
    const wxSize size = dc.GetMultiLineTextExtent(GetColLabelValue(col));
    return (GetColLabelTextOrientation() == wxVERTICAL ? size.y : size.x) + margin;
}

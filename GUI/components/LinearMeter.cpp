/*
 * Draws the meter into a bitmap canvas held by the panel and copies that bitmap to the screen on
 * paint. Most setters store their value, then Redraw renders the canvas and Refresh leads to
 * OnPaint; the plain colour and font setters only store. Redraw draws the background and frame,
 * the bar, the value text, the limit texts and the tags in that order, so each later layer draws
 * over the earlier ones. The canvas keeps the client size it had at construction, with each side
 * at least 1 pixel.
 */
#include "GUI/components/LinearMeter.h"

#include <algorithm>
#include <cmath>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

// clang-format off
wxBEGIN_EVENT_TABLE(LinearMeter, wxPanel)
    EVT_PAINT(LinearMeter::OnPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    LinearMeter::LinearMeter(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL, "panel"), meterId(id), limitFont(*wxNORMAL_FONT)
{
    const wxSize canvasSize = GetClientSize();
    // wxDefaultSize can leave a zero client size, so each side of the bitmap is at least 1 pixel.
    canvas.Create(std::max(canvasSize.x, 1), std::max(canvasSize.y, 1));
    // Without a parent the background is a fixed grey.
    SetBackgroundColour(parent != nullptr ? parent->GetBackgroundColour() : wxColour(192, 192, 192));
    Redraw();
}

// "%2d" pads one digit: 5 gives " 5%", 100 gives "100%".
wxString LinearMeter::ValueText(int value) { return wxString::Format("%2d%%", value); }

void LinearMeter::RedrawAndRefresh()
{
    Redraw();
    Refresh(true);
}

void LinearMeter::SetRange(int minimum, int maximum)
{
    minValue = minimum;
    maxValue = maximum;
    RedrawAndRefresh();
}

void LinearMeter::SetValue(int newValue)
{
    const wxSize size = GetClientSize();
    // Two pixels of the length go to the frame.
    const int span = (horizontal ? size.x : size.y) - 2;
    barLength = 0;
    // An empty or reversed range has no bar; a value outside the range fills
    // the bar at most to the frame.
    if (HasRange() && span > 0) {
        // Range 0..100 with width 52 gives span 50; value 37 gives ceil(18.5) = 19, value 150
        // clamps to 50, and value -10 clamps to 0.
        const double length = std::ceil(static_cast<double>(newValue - minValue) * span / (maxValue - minValue));
        barLength = static_cast<int>(std::clamp(length, 0.0, static_cast<double>(span)));
    }
    // The stored value is not clamped, so the value text can show a number outside the range.
    value = newValue;
    RedrawAndRefresh();
}

void LinearMeter::SetTagColour(const wxColour& colour)
{
    tagColour = colour;
    RedrawAndRefresh();
}

void LinearMeter::SetHorizontal(bool on)
{
    horizontal = on;
    RedrawAndRefresh();
}

void LinearMeter::ShowValue(bool on)
{
    showValue = on;
    RedrawAndRefresh();
}

void LinearMeter::ShowLimits(bool on)
{
    showLimits = on;
    RedrawAndRefresh();
}

void LinearMeter::AddTag(int tag)
{
    tags.push_back(tag);
    RedrawAndRefresh();
}

void LinearMeter::Redraw()
{
    // Without a valid canvas nothing is drawn.
    if (!canvas.IsOk())
        return;
    const wxSize size = GetClientSize();
    wxMemoryDC dc(canvas);

    dc.SetBackground(wxBrush(passiveColour));
    dc.Clear();

    dc.SetPen(wxPen(borderColour, 1));
    dc.SetBrush(wxBrush(passiveColour));
    dc.DrawRectangle(0, 0, size.x, size.y);

    if (HasRange())
        DrawBar(dc, size.x, size.y);
    if (showValue) {
        const wxString text = ValueText(value);
        const wxSize extent = dc.GetTextExtent(text);
        dc.SetTextForeground(valueTextColour);
        // The value text uses the DC's current font, not limitFont, and is centred on the panel.
        dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
    }
    if (showLimits)
        DrawLimits(dc, size.x, size.y);
    // Tags need a range because DrawTags divides by maxValue - minValue.
    if (!tags.empty() && HasRange())
        DrawTags(dc, size.x, size.y);

    // Selecting wxNullBitmap releases the canvas from the memory DC before OnPaint draws it.
    dc.SelectObject(wxNullBitmap);
}

void LinearMeter::DrawBar(wxDC& dc, int w, int h) const
{
    dc.SetPen(wxPen(barColour));
    dc.SetBrush(wxBrush(barColour));
    if (horizontal) {
        dc.DrawRectangle(1, 1, barLength, h - 2);
    } else if (barLength == 0) {
        // A vertical bar grows up from the bottom; a zero length draws a rectangle of height 0.
        dc.DrawRectangle(1, h, w - 2, 0);
    } else if (value == maxValue) {
        // At the maximum the bar starts one pixel higher to meet the top frame; otherwise it is
        // one pixel shorter. With height 102, length 100 at the maximum gives y 1 and height 100,
        // and length 50 below the maximum gives y 52 and height 49.
        dc.DrawRectangle(1, h - barLength - 1, w - 2, barLength);
    } else {
        dc.DrawRectangle(1, h - barLength, w - 2, barLength - 1);
    }
}

void LinearMeter::DrawLimits(wxDC& dc, int w, int h) const
{
    dc.SetFont(limitFont);
    dc.SetTextForeground(limitTextColour);
    const wxString low = wxString::Format("%d", minValue);
    const wxString high = wxString::Format("%d", maxValue);
    const wxSize lowExtent = dc.GetTextExtent(low);
    const wxSize highExtent = dc.GetTextExtent(high);
    if (horizontal) {
        dc.DrawText(low, 5, (h - lowExtent.y) / 2);
        dc.DrawText(high, w - 5 - highExtent.x, (h - highExtent.y) / 2);
    } else {
        dc.DrawText(high, (w - highExtent.x) / 2, 5);
        dc.DrawText(low, (w - lowExtent.x) / 2, h - 5 - lowExtent.y);
    }
}

void LinearMeter::DrawTags(wxDC& dc, int w, int h) const
{
    dc.SetPen(wxPen(tagColour));
    dc.SetBrush(wxBrush(tagColour));
    dc.SetTextForeground(tagColour);
    // Pixels per unit over the inner length: width 102 with range 0..100 gives 1.0, so tag 25 has
    // p = 25 and its line at x = 26.
    const double scale = static_cast<double>(horizontal ? w - 2 : h - 2) / (maxValue - minValue);
    for (int tag : tags) {
        const int p = static_cast<int>(std::ceil((tag - minValue) * scale));
        const wxString text = wxString::Format("%d", tag);
        const wxSize extent = dc.GetTextExtent(text);
        if (horizontal) {
            // A horizontal tag is an 8-pixel line rising from the bottom with its number above it;
            // a vertical tag reaches 8 pixels in from the right edge, measured from the bottom.
            dc.DrawLine(p + 1, h - 2, p + 1, h - 10);
            dc.DrawText(text, p + 1 - extent.x / 2, h - 10 - extent.y);
        } else {
            dc.DrawLine(w - 2, h - p, w - 10, h - p);
            dc.DrawText(text, w - 10 - extent.x, h - p - extent.y / 2);
        }
    }
}

void LinearMeter::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Painting only copies the bitmap and does no drawing of its own.
    if (canvas.IsOk())
        dc.DrawBitmap(canvas, 0, 0);
}

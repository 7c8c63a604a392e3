// A self-drawn bar meter: a panel that keeps a range, a value, colours,
// optional limit texts and tick marks ("tags"), draws them into an
// off-screen bitmap and paints that bitmap.
//
// A range whose maximum is not above its minimum draws no bar and no tags
// (the value text and the limit texts still show), and the bar never grows
// outside the frame: its length stays within 0 .. L - 2, L being the panel's
// width (horizontal) or height (vertical).
//
// User-interface thread only.
#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/panel.h>

class LinearMeter : public wxPanel {
public:
    // Builds the panel and its canvas of `size`, then draws once.
    LinearMeter(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    void SetRange(int minimum, int maximum);
    void SetValue(int value);

    // These store the colour (or font); it shows at the next redraw.
    void SetBarColour(const wxColour& colour) { barColour = colour; }
    void SetPassiveColour(const wxColour& colour) { passiveColour = colour; }
    void SetBorderColour(const wxColour& colour) { borderColour = colour; }
    void SetLimitTextColour(const wxColour& colour) { limitTextColour = colour; }
    void SetValueTextColour(const wxColour& colour) { valueTextColour = colour; }
    void SetLimitFont(const wxFont& font) { limitFont = font; }
    // These redraw and repaint at once.
    void SetTagColour(const wxColour& colour);
    void SetHorizontal(bool on);
    void ShowValue(bool on);
    void ShowLimits(bool on);
    void AddTag(int tag);

    // Draws everything into the canvas; the screen follows at the next paint.
    void Redraw();

    wxWindowID GetMeterId() const { return meterId; }
    int GetValue() const { return value; }
    int GetBarLength() const { return barLength; }
    const wxBitmap& GetCanvas() const { return canvas; }

    // The value text: at least two characters for the number, then "%".
    static wxString ValueText(int value);

private:
    void OnPaint(wxPaintEvent& event);
    // Redraw, then have the panel repainted.
    void RedrawAndRefresh();
    // The parts Redraw draws on the canvas of w x h pixels.
    void DrawBar(wxDC& dc, int w, int h) const;
    void DrawLimits(wxDC& dc, int w, int h) const;
    void DrawTags(wxDC& dc, int w, int h) const;
    bool HasRange() const { return maxValue > minValue; }

    wxWindowID meterId;
    wxBitmap canvas;
    std::vector<int> tags;
    bool showValue = true;
    bool showLimits = true;
    wxColour barColour{0, 255, 0};
    wxColour passiveColour{255, 255, 255};
    wxColour limitTextColour{0, 0, 0};
    wxColour valueTextColour{255, 0, 0};
    wxColour borderColour{255, 0, 0};
    wxColour tagColour{0, 255, 0};
    wxFont limitFont;
    int barLength = 0;
    int value = 0;
    bool horizontal = true;
    int maxValue = 100;
    int minValue = 0;

    wxDECLARE_EVENT_TABLE();
};

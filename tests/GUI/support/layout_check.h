// What a person checks in a picture of a window, asserted: every shown
// control's text fits in the room the control has (a field's value may scroll
// only in a window as wide as the screen), no shown control covers a
// sibling, and no shown control reaches outside its window.
//
//   nktest::ExpectReadableLayout(dialog);    // one failure per fault
//
// Judged on the shown controls only (a notebook's other pages are not
// looked at). A grid, with its own scrolled parts, is judged as one control;
// a static box's contents are not judged as overlapping the box.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/window.h>

namespace nktest {

namespace layout_detail {

// Sizes may round by a pixel between the toolkit's measure and its layout.
constexpr int kTolerance = 1;

inline std::string Describe(const wxRect& r)
{
    return wxString::Format("(%d,%d %dx%d)", r.x, r.y, r.width, r.height).ToStdString();
}

// The control's class and the text it shows, to name it in a fault.
inline std::string Name(wxWindow* control)
{
    std::string name = control->GetClassInfo() ? wxString(control->GetClassInfo()->GetClassName()).ToStdString()
                                               : "window";
    wxString text = control->GetLabel();
    if (auto* field = dynamic_cast<wxTextCtrl*>(control))
        text = field->GetValue();
    else if (auto* combo = dynamic_cast<wxComboBox*>(control))
        text = combo->GetValue();
    else if (auto* choice = dynamic_cast<wxChoice*>(control))
        text = choice->GetStringSelection();
    if (!text.empty())
        name += " \"" + text.ToStdString() + "\"";
    return name;
}

inline bool Shown(wxWindow* w) { return !w->IsTopLevel() && w->IsShown() && w->GetSize().x > 0 && w->GetSize().y > 0; }

// The frame's own bars sit outside its client area.
inline bool IsFrameBar(wxWindow* w, wxWindow* top)
{
    auto* frame = dynamic_cast<wxFrame*>(top);
    return frame &&
           (w == frame->GetToolBar() || w == frame->GetStatusBar() || w == static_cast<wxWindow*>(frame->GetMenuBar()));
}

// The control's rectangle in the client coordinates of its window.
inline wxRect InWindow(wxWindow* control, wxWindow* top)
{
    // The frame's bars are placed by the frame on the screen; other
    // controls from their position in the parent's client area (a bordered
    // control's screen position is its inside's).
    if (IsFrameBar(control, top))
        return wxRect(top->ScreenToClient(control->GetScreenPosition()), control->GetSize());
    return wxRect(top->ScreenToClient(control->GetParent()->ClientToScreen(control->GetPosition())),
                  control->GetSize());
}

inline bool SpansTheScreen(wxWindow* top)
{
    const int found = wxDisplay::GetFromWindow(top);
    return top->GetSize().x >= wxDisplay(found == wxNOT_FOUND ? 0u : unsigned(found)).GetClientArea().width;
}

// The text of a control that shows one does not fit its rectangle.
inline void CheckText(wxWindow* control, wxWindow* top, std::vector<std::string>& faults)
{
    const wxSize size = control->GetSize();
    wxSize need;
    if (auto* box = dynamic_cast<wxStaticBox*>(control)) {
        // The box's height is its contents'; only the label's width counts.
        need = wxSize(box->GetTextExtent(box->GetLabelText()).x, 0);
    } else if (auto* label = dynamic_cast<wxStaticText*>(control)) {
        // Labels made to shorten themselves with an ellipsis are not clipped.
        if (label->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END))
            return;
        need = label->GetBestSize();
    } else if (dynamic_cast<wxButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
               dynamic_cast<wxRadioButton*>(control) || dynamic_cast<wxChoice*>(control) ||
               dynamic_cast<wxComboBox*>(control)) {
        need = control->GetBestSize();
    } else if (auto* field = dynamic_cast<wxTextCtrl*>(control)) {
        // A one-line field shows its whole value; a longer text scrolls, and
        // so does a value wider than the screen once the window spans it.
        if (field->IsMultiLine() || SpansTheScreen(top))
            return;
        need = wxSize(field->GetTextExtent(field->GetValue()).x, 0);
        if (need.x > 0 && need.x > field->GetClientSize().x + kTolerance)
            faults.push_back(Name(control) + " value needs width " + std::to_string(need.x) + ", has " +
                             std::to_string(field->GetClientSize().x) + " at " + Describe(InWindow(control, top)));
        return;
    } else {
        return;
    }
    if (need.x > size.x + kTolerance || need.y > size.y + kTolerance)
        faults.push_back(Name(control) + " text clipped: needs " + std::to_string(need.x) + "x" +
                         std::to_string(need.y) + ", has " + Describe(InWindow(control, top)));
}

inline void Walk(wxWindow* parent, wxWindow* top, const wxRect& area, std::vector<std::string>& faults)
{
    std::vector<wxWindow*> shown;
    for (wxWindow* child : parent->GetChildren())
        if (Shown(child))
            shown.push_back(child);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        wxWindow* control = shown[i];
        const wxRect rect = InWindow(control, top);
        CheckText(control, top, faults);
        const bool bar = IsFrameBar(control, top);
        const wxRect room = bar ? wxRect(top->ScreenToClient(top->GetScreenPosition()), top->GetSize()) : area;
        if (!room.Contains(rect))
            faults.push_back(Name(control) + " " + Describe(rect) + " lies outside its window's area " +
                             Describe(room));
        if (!bar && !dynamic_cast<wxStaticBox*>(control)) {
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                wxWindow* other = shown[j];
                if (IsFrameBar(other, top) || dynamic_cast<wxStaticBox*>(other))
                    continue;
                const wxRect otherRect = InWindow(other, top);
                if (rect.Intersects(otherRect))
                    faults.push_back(Name(control) + " " + Describe(rect) + " overlaps " + Name(other) + " " +
                                     Describe(otherRect));
            }
        }
        // A grid's scrolled parts and a toolbar's or status line's insides
        // are the toolkit's; the control is judged as a whole.
        if (!dynamic_cast<wxGrid*>(control) && !bar)
            Walk(control, top, area, faults);
    }
}

}  // namespace layout_detail

// Each layout fault of the shown window `top`, as a line naming the control's
// class, its text and rectangles (client coordinates of `top`).
inline std::vector<std::string> LayoutFaults(wxWindow* top)
{
    std::vector<std::string> faults;
    if (!top || !top->IsShown())
        return faults;
    const wxRect area(wxPoint(0, 0), top->GetClientSize());
    layout_detail::Walk(top, top, area, faults);
    return faults;
}

// Fails the test once per fault LayoutFaults finds in `top`.
inline void ExpectReadableLayout(wxWindow* top)
{
    for (const std::string& fault : LayoutFaults(top))
        ADD_FAILURE() << "layout of " << top->GetLabel() << ": " << fault;
}

}  // namespace nktest

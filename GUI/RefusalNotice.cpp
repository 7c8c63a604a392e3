#include "GUI/RefusalNotice.h"

#include <algorithm>

#include <wx/statusbr.h>

#include "GUI/components/NetkestraConfigPath.h"
#include "discovery/DiscoverText.h"

namespace nk {

namespace {

// Room around a field's text: its border and the toolkit's margins.
constexpr int kFieldMargin = 24;
// The other field keeps this share of the line (1/n) beside a notice.
constexpr int kOtherFieldShare = 8;

}  // namespace

wxString ShownText(const std::string& bytes)
{
    const wxString text = FromDeviceText(bytes);
    if (text.length() <= kRefusedTextShown)
        return text;
    return text.Left(kRefusedTextShown - 3) + "...";
}

wxString ShownDevice(const std::string& name, const std::string& mac)
{
    // A device that gives its name only after a login has none yet.
    const wxString shownName = name == kLoginRequiredText ? wxString() : ShownText(name);
    const wxString shownMac = FromDeviceText(mac);
    if (!shownName.empty() && !shownMac.empty())
        return shownName + " (" + shownMac + ")";
    return shownName + shownMac;
}

wxString OnItsWayNotice(const wxString& text, const std::vector<wxString>& devices, std::size_t named)
{
    named = std::max<std::size_t>(named, 1);
    wxString notice = text;
    for (std::size_t i = 0; i < devices.size() && i < named; ++i)
        notice += (i == 0 ? " " : ", ") + devices[i];
    if (devices.size() > named)
        notice += wxString::Format(" and %zu more", devices.size() - named);
    return notice;
}

void ShowStatusNotice(wxStatusBar& bar, const wxString& text)
{
    // The notice's field as wide as its text, the other one the rest; a
    // notice longer than the line leaves the other field its share of the
    // line as the window's width changes, and ends in "..." (its whole text
    // is the field's tip).
    const int line = bar.GetClientSize().x;
    const int needed = bar.GetTextExtent(text).x + kFieldMargin;
    int widths[2] = {needed, -1};
    if (needed > line)
        widths[0] = -(kOtherFieldShare - 1);
    bar.SetStatusWidths(2, widths);
    bar.SetStatusText(text, 0);
}

void ShowOnItsWayNotice(wxStatusBar& bar, const wxString& text, const std::vector<wxString>& devices)
{
    const int line = bar.GetClientSize().x;
    const int room = line - line / kOtherFieldShare - kFieldMargin;
    wxString notice = OnItsWayNotice(text, devices, 1);
    for (std::size_t named = 2; named <= devices.size(); ++named) {
        const wxString longer = OnItsWayNotice(text, devices, named);
        if (bar.GetTextExtent(longer).x > room)
            break;
        notice = longer;
    }
    ShowStatusNotice(bar, notice);
}

void ClearStatusNotice(wxStatusBar& bar)
{
    const int widths[2] = {-1, -1};
    bar.SetStatusWidths(2, widths);
    bar.SetStatusText(wxString(), 0);
}

}  // namespace nk

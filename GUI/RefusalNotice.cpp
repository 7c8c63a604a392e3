#include "GUI/RefusalNotice.h"

#include <algorithm>

#include <wx/statusbr.h>

#include "GUI/components/NetkestraConfigPath.h"

namespace nk {

namespace {

// Room around a field's text: its border and the toolkit's margins.
constexpr int kFieldMargin = 24;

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
    const wxString shownName = ShownText(name);
    const wxString shownMac = FromDeviceText(mac);
    if (!shownName.empty() && !shownMac.empty())
        return shownName + " (" + shownMac + ")";
    return shownName + shownMac;
}

wxString OnItsWayNotice(const wxString& text, const std::vector<wxString>& devices)
{
    wxString notice = text;
    for (std::size_t i = 0; i < devices.size() && i < kNoticeDevicesNamed; ++i)
        notice += (i == 0 ? " " : ", ") + devices[i];
    if (devices.size() > kNoticeDevicesNamed)
        notice += wxString::Format(" and %zu more", devices.size() - kNoticeDevicesNamed);
    return notice;
}

void ShowStatusNotice(wxStatusBar& bar, const wxString& text)
{
    const int line = bar.GetClientSize().x;
    const int needed = bar.GetTextExtent(text).x + kFieldMargin;
    // Shares of the line: the notice's field as wide as its text, the other
    // one the rest, and never less than a quarter of the line.
    const int rest = std::max(line - needed, line / 4);
    const int widths[2] = {-std::max(needed, 1), -std::max(rest, 1)};
    bar.SetStatusWidths(2, widths);
    bar.SetStatusText(text, 0);
}

void ClearStatusNotice(wxStatusBar& bar)
{
    const int widths[2] = {-1, -1};
    bar.SetStatusWidths(2, widths);
    bar.SetStatusText(wxString(), 0);
}

}  // namespace nk

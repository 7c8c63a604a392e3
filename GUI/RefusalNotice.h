// How the window names the devices a command sent nothing to, and the
// status line's word on those refused because their earlier command of the
// same kind is still on its way (a login, or a job of which the controller
// holds one a device at a time): the text table's text as it stands, then
// the devices. The text is never used as a format.
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/string.h>

class wxStatusBar;

namespace nk {

// The longest name or cell text shown, in characters: a longer one is cut,
// ending in "...".
constexpr std::size_t kRefusedTextShown = 24;
// How many devices the status line names; the others are counted.
constexpr std::size_t kNoticeDevicesNamed = 3;

// A device's text (UTF-8, read leniently) as the table shows it, cut when
// long.
wxString ShownText(const std::string& bytes);
// A device by its name and MAC ("Lobby (00:1A:2B:00:00:01)"), or by the one
// of them it has; "" when it has neither.
wxString ShownDevice(const std::string& name, const std::string& mac);

// `text`, a blank, then the first kNoticeDevicesNamed of `devices` joined
// by ", " and "and N more" for the rest.
wxString OnItsWayNotice(const wxString& text, const std::vector<wxString>& devices);

// The notice in the status line's first field, which takes the width the
// whole text needs while the other field keeps at least a quarter of the
// line.
void ShowStatusNotice(wxStatusBar& bar, const wxString& text);
// The first field empty again, both fields as wide as each other.
void ClearStatusNotice(wxStatusBar& bar);

}  // namespace nk

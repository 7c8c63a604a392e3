// The box of an Apply that sent nothing because the rows it did not pass over
// were refused: the message table's text as it stands, then, for the user to
// find each row, the device, the cell to blame under its column's title, and
// the text refused.
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/string.h>

#include "GUI/RefusalNotice.h"
#include "operations/ApplyRules.h"

namespace nk {

class Prompter;

// How many refused rows the box names; the others are counted. Names and
// cell texts are cut as RefusalNotice.h says, so that a row's line mostly
// fits the box's width.
constexpr std::size_t kRefusedRowsNamed = 5;

// One refused row: `Lobby (00:1A:2B:00:00:01): Gateway "N/A"`. The device
// goes by its name and MAC, by the one of them it has, or else by its
// address. The cell goes by its column's title (internal cells by the title
// the user knows them by: the log-in dialog's for the account, the address
// and MAC columns' for the old ones); a password by its title alone. A row
// with no cell to blame is named alone.
wxString RefusedRowLine(const ApplyRow& row, const ApplyRefusal& refusal);

// MsgBoxTexts[kMsgNothingSent], a blank line, then the first
// kRefusedRowsNamed of `lines` and "and N more" for the rest.
wxString NothingSentText(const std::vector<wxString>& lines);

// The box that ends Apply: sent; nothing sent and the refused rows named;
// or, when every checked row was passed over, log in first.
void ShowApplyOutcome(Prompter& prompter, bool anySent, const std::vector<wxString>& refused);

}  // namespace nk

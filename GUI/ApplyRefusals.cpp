/*
 * Builds the box that ends an Apply. Each refused row gets one line naming its device, the blamed
 * cell's title and the refused text. ShowApplyOutcome then shows that list, or a plain message
 * when something was sent or nothing was refused.
 */
#include "GUI/ApplyRefusals.h"

#include "GUI/MainFrameServices.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "operations/DeviceColumns.h"

namespace nk {

namespace {

// The title of the column of `key` as the grid header shows it.
wxString ShownTitle(const wxString& key)
{
    const int index = ColumnIndexByKey(key);
    // An unknown key (a negative index) or an index past the table falls back to the key itself as
    // the title.
    if (index < 0 || index >= static_cast<int>(GridColumnTable.size()))
        return key;
    return GridColumnTable[index]->title;
}

// The title the user knows a cell by.
wxString CellTitle(const std::string& key)
{
    // Account cells have no grid column, so the log-in dialog's labels name them, trimmed of
    // trailing blanks.
    if (key == kColumnKeyUserName)
        return wxString(LoginDlgTexts[1]).Trim();
    if (key == kColumnKeyPassword)
        return wxString(LoginDlgTexts[2]).Trim();
    if (key == kColumnKeyOldIpAddr)
        return ShownTitle(ColumnKeyIpAddr());
    if (key == kColumnKeyOldMacAddr)
        return ShownTitle(ColumnKeyMacAddr());
    return ShownTitle(FromUtf8(key));
}

// The device as the table shows it.
wxString DeviceName(const ApplyRow& row)
{
    const wxString device = ShownDevice(row.machineName, row.macAddr.empty() ? row.oldMacAddr : row.macAddr);
    if (!device.empty())
        return device;
    return FromDeviceText(row.oldIpAddr.substr(0, row.oldIpAddr.rfind(':')));
}

}  // namespace

wxString RefusedRowLine(const ApplyRow& row, const ApplyRefusal& refusal)
{
    wxString line = DeviceName(row);
    if (refusal.key.empty())
        return line;
    line += ": " + CellTitle(refusal.key);
    // A password's text is never put in the box, only its title.
    if (refusal.key != kColumnKeyPassword)
        line += " \"" + ShownText(refusal.text) + "\"";
    return line;
}

wxString NothingSentText(const std::vector<wxString>& lines)
{
    wxString text = MsgBoxTexts[kMsgNothingSent];
    // The extra newline, which makes the blank line, is added only when there is a row to name.
    if (!lines.empty())
        text += "\n";
    for (std::size_t i = 0; i < lines.size() && i < kRefusedRowsNamed; ++i)
        text += "\n" + lines[i];
    // With 7 lines and kRefusedRowsNamed 5, five are named and then "and 2 more" follows.
    if (lines.size() > kRefusedRowsNamed)
        text += wxString::Format("\nand %zu more", lines.size() - kRefusedRowsNamed);
    return text;
}

void ShowApplyOutcome(Prompter& prompter, bool anySent, const std::vector<wxString>& refused)
{
    // One send is enough for the success box, even when other rows were refused. No send and no
    // refusal means every row was passed over.
    if (anySent || refused.empty())
        prompter.ShowMessage(anySent ? kMsgApplySuccess : kMsgLoginFail);
    else
        prompter.ShowText(NothingSentText(refused));
}

}  // namespace nk

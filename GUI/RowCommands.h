// The commands on the checked rows that are no maintenance jobs: the batch
// name, address and port fills (the devices see them only with Apply), the
// login that hands the account to each checked device by its protocol, and
// a device's web page. Rows are read and written through the row view.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "drivers/IHttpCtrl.h"
#include "GUI/RowOwners.h"
#include "operations/ResultTable.h"
#include "operations/RowCommandRules.h"
#include "operations/RowUpdate.h"

class wxWindow;

namespace nk {

class CtrlerFacade;
class DispatcherRegistry;
class Prompter;
class RowView;

// What the row commands ask of the window they run in.
class RowCommandWindow {
public:
    virtual ~RowCommandWindow() = default;
    // The parent of the commands' dialogs.
    virtual wxWindow* DialogParent() = 0;
    // Null while there is none: the commands that need it send nothing.
    virtual CtrlerFacade* Ctrler() = 0;
    virtual int DiscoveryTimeoutMs() const = 0;
    virtual int CommandTimeoutMs() const = 0;
    virtual int Ipv6Interface() const = 0;
    // The menu and the tools follow the rows' locks.
    virtual void UpdateCommandStates() = 0;
    // A dispatcher callback for the outcome of a login on `driver`, sent by
    // the command `owner`.
    virtual HttpCtrlCallback LoginResult(const std::string& driver, RowOwner owner) = 0;
    // The login hands the row whose MAC cell is `mac` over: what an earlier
    // command still waits for there changes the row no more.
    virtual RowOwner TakeRow(const std::string& mac) = 0;
    // The login `owner` went out to the device and is on its way until each
    // of `answers` came; those that carry no command (a broadcast login's
    // result, the recorder information, a vendor's login pages) are its own.
    // `broadcast`: the result of ResultOperation::Login comes by broadcast.
    virtual void LoginSent(const std::string& mac, RowOwner owner, const std::vector<ResultOperation>& answers,
                           bool broadcast) = 0;
    // A login of the device is still on its way.
    virtual bool LoginOnItsWay(const std::string& mac) = 0;
    // Says `text` in the window's status line.
    virtual void ShowNotice(const wxString& text) = 0;
};

class RowCommands {
public:
    // The references must outlive this object.
    RowCommands(RowCommandWindow& window, RowView& rows, DispatcherRegistry& dispatchers, Prompter& prompter)
        : window_(window), rows_(rows), dispatchers_(dispatchers), prompter_(prompter)
    {
    }

    // Batch fills of the checked, unlocked rows; without a checked row the
    // user is asked to log in first.
    void ChangeName();
    void ChangeIP();
    void ChangePort();
    // Asks for an account and logs in every checked row but those whose
    // login is still on its way: the status line names them.
    void Login();
    // The first checked row's web page on its IPv4 address.
    void OpenWeb();
    // Opens the row's web page when its cells make a valid address; false
    // when they do not (nothing is started). A browser that cannot be
    // started is told in one box.
    bool OpenDeviceWeb(int row, bool preferIpv6);
    // Checked rows that are not locked, in row order.
    std::vector<int> CheckedUnlockedRows() const;

private:
    // Locks the row, stores the account in it and starts its login on the
    // road of its protocol. False, with nothing sent and the row as it was,
    // while a login of the device is still on its way.
    bool LoginRow(int row, const std::string& user, const std::string& password);
    // The maker's broadcast login of the row, held by `owner`, and the
    // recorder information query before it.
    void BroadcastLogin(int row, RowOwner owner, const std::string& user, const std::string& password);
    // The Afreey and DynaColor logins, through the controller. One the
    // controller does not send because its login of the device is still on
    // its way leaves the row as it was (false); one it cannot send fails the
    // row at once and leaves its account cells as they were.
    bool VendorLogin(int row, LoginRoad road, const std::string& user, const std::string& password);
    // Clears the row's STATUS and stores the account in it.
    void WriteAccount(int row, const std::string& user, const std::string& password);

    RowCommandWindow& window_;
    RowView& rows_;
    DispatcherRegistry& dispatchers_;
    Prompter& prompter_;
};

}  // namespace nk

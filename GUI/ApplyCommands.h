// Apply: every checked row's edited values carried to its device on the road
// of its protocol. Rows are read and written through the row view.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "drivers/IHttpCtrl.h"
#include "GUI/RowOwners.h"
#include "operations/ResultTable.h"
#include "operations/RowUpdate.h"

namespace nk {

struct ApplyPlan;
struct ApplySent;
class CtrlerFacade;
class DispatcherRegistry;
class Prompter;
class RowView;

// What Apply asks of the window it runs in.
class ApplyWindow {
public:
    virtual ~ApplyWindow() = default;
    // Null while there is none: the controller's roads send nothing.
    virtual CtrlerFacade* Ctrler() = 0;
    virtual int DiscoveryTimeoutMs() const = 0;
    virtual int CommandTimeoutMs() const = 0;
    // A dispatcher callback for the outcome of a SetIP on `driver`, sent by
    // the command `owner`.
    virtual HttpCtrlCallback SetIPResult(const std::string& driver, RowOwner owner) = 0;
    // Apply hands the row whose MAC cell is `mac` over: what an earlier
    // command still waits for there changes the row no more.
    virtual RowOwner TakeRow(const std::string& mac) = 0;
    // The device's answers of `operation` that carry no command (a
    // broadcast's results) are `owner`'s.
    virtual void JobTaken(const std::string& mac, ResultOperation operation, RowOwner owner) = 0;
};

class ApplyCommands {
public:
    // The references must outlive this object.
    ApplyCommands(ApplyWindow& window, RowView& rows, DispatcherRegistry& dispatchers, Prompter& prompter)
        : window_(window), rows_(rows), dispatchers_(dispatchers), prompter_(prompter)
    {
    }

    // Without a checked row asks to log in first. Ends with one box: sent;
    // nothing sent because rows were refused (they read "Fail"), each named
    // with the cell to blame (see ShowApplyOutcome); or nothing sent because
    // every checked row was passed over (log in first).
    void Apply();

private:
    // Sends the row of `mac` on the road of its plan, Apply's command from
    // here on (see ApplyWindow::TakeRow).
    ApplySent SendRow(const ApplyPlan& plan, const std::string& mac,
                      const std::function<bool(std::function<void()>)>& blocking);

    ApplyWindow& window_;
    RowView& rows_;
    DispatcherRegistry& dispatchers_;
    Prompter& prompter_;
};

}  // namespace nk

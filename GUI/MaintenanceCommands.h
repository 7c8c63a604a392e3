// The maintenance commands on the checked rows: configuration export and
// import, factory default and reboot. Each hands every row to the road of its
// protocol (a job of the controller or an operation of the "main" driver
// dispatcher) and returns; the results land through the job sinks, the
// driver callbacks and the reboot-wait steps. Rows are read and written
// through the row view.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "GUI/ExportJobs.h"
#include "drivers/IHttpCtrl.h"
#include "operations/MaintenanceRules.h"
#include "GUI/RowOwners.h"
#include "operations/ResultTable.h"
#include "operations/RowUpdate.h"

class IBuffer;
class wxWindow;

namespace nk {

class CapabilityStore;
class CtrlerFacade;
class DispatcherRegistry;
struct MaintenanceTarget;
class Prompter;
class RowView;

// What the maintenance commands ask of the window they run in.
class MaintenanceWindow {
public:
    virtual ~MaintenanceWindow() = default;
    // The parent of the commands' dialogs.
    virtual wxWindow* DialogParent() = 0;
    // Null while there is none: the job roads send nothing.
    virtual CtrlerFacade* Ctrler() = 0;
    virtual int CommandTimeoutMs() const = 0;
    virtual bool Ipv6Enabled() const = 0;
    virtual int Ipv6Interface() const = 0;
    // The row's cells that choose where a job goes.
    virtual JobHostCells JobHostCellsOf(int row) const = 0;
    // One export the user started: sent into `folder` to these devices,
    // whose answers are written there.
    virtual void StartExport(const wxString& folder, const std::vector<ExportSend>& sends) = 0;
    // The command hands the row whose MAC cell is `mac` over and holds it
    // from now on: what an earlier command still waits for there changes
    // the row no more (see RowOwners).
    virtual RowOwner TakeRow(const std::string& mac) = 0;
    // The controller took `owner`'s job for the device, whose replies arrive
    // as `operation`.
    virtual void JobTaken(const std::string& mac, ResultOperation operation, RowOwner owner) = 0;
    // A dispatcher callback for the outcome of `command` on `driver`, sent
    // by the command `owner`.
    virtual HttpCtrlCallback MaintenanceResult(MaintenanceCommand command, const std::string& driver,
                                               RowOwner owner) = 0;
};

class MaintenanceCommands {
public:
    // The references must outlive this object.
    MaintenanceCommands(MaintenanceWindow& window, RowView& rows, DispatcherRegistry& dispatchers,
                        CapabilityStore& capabilities, Prompter& prompter)
        : window_(window), rows_(rows), dispatchers_(dispatchers), capabilities_(capabilities), prompter_(prompter)
    {
    }

    // Without a checked row each asks to log in first and sends nothing.
    // Asks for the folder the exports are written into.
    void SaveConfig();
    // Asks for the file and what the devices keep of their own.
    void LoadConfig();
    void LoadDefault();
    void Reboot();

private:
    // True when a row is checked; otherwise asks to log in first.
    bool HasCheckedRowOrAsk();
    MaintenanceRow ReadMaintenanceRow(int row) const;
    // Hands every checked row to the road `command` plans for it. `path` is
    // the file of an import, the folder of an export.
    void RunMaintenance(MaintenanceCommand command, const wxString& path, int importOption);
    // True when the row's device was sent the command (an answer will come).
    // The row then reads "Processing"; "Fail" when nothing could be sent.
    bool SendMaintenance(MaintenanceCommand command, int row, const MaintenancePlan& plan, const wxString& path,
                         int importOption);
    // The Job road of SendMaintenance: true when the controller took the job.
    bool SendJob(MaintenanceCommand command, int row, const MaintenancePlan& plan, const MaintenanceTarget& target,
                 const IBuffer* content, int importOption);

    MaintenanceWindow& window_;
    RowView& rows_;
    DispatcherRegistry& dispatchers_;
    CapabilityStore& capabilities_;
    Prompter& prompter_;
};

}  // namespace nk

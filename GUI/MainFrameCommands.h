// The main window's command collaborators and the window as they see it:
// dialogs' parent, controller, settings, command states and the callbacks of
// driver results. Seen by the window's own files only.
#pragma once

#include <string>
#include <vector>

#include "GUI/ApplyCommands.h"
#include "GUI/FactoryCommands.h"
#include "GUI/MainFrame.h"
#include "GUI/MaintenanceCommands.h"
#include "GUI/RowCommands.h"

// The window as all four command groups see it; each override reads or forwards to the frame's
// options, controller, status bar or result side, so the groups never reach MainFrame directly.
class MainFrame::Commands : public nk::RowCommandWindow,
                            public nk::MaintenanceWindow,
                            public nk::ApplyWindow,
                            public nk::FactoryWindow {
public:
    // Made once the grid's row view is.
    explicit Commands(MainFrame& frame);

    wxWindow* DialogParent() override { return &frame_; }
    // May return null while the frame holds no controller; MaintenanceCommands::SendJob checks for
    // that and sends nothing.
    nk::CtrlerFacade* Ctrler() override { return frame_.ctrler.get(); }
    // The options are read at each call, so a changed setting applies to the next command sent.
    int DiscoveryTimeoutMs() const override { return frame_.options_.discoveryTimeoutMs; }
    int CommandTimeoutMs() const override { return frame_.options_.commandTimeoutMs; }
    int Ipv6Interface() const override { return frame_.options_.ipv6Interface; }
    bool Ipv6Enabled() const override { return frame_.options_.ipv6Enabled; }
    void UpdateCommandStates() override;
    HttpCtrlCallback LoginResult(const std::string& driver, nk::RowOwner owner) override;
    nk::JobHostCells JobHostCellsOf(int row) const override;
    void StartExport(const wxString& folder, const std::vector<nk::ExportSend>& sends) override
    {
        frame_.StartExport(folder, sends);
    }
    nk::RowOwner TakeRow(const std::string& mac) override;
    void LoginSent(const std::string& mac, nk::RowOwner owner, const std::vector<nk::ResultOperation>& answers,
                   bool broadcast) override;
    bool LoginOnItsWay(const std::string& mac) override;
    void ShowNotice(const wxString& text) override;
    void JobTaken(const std::string& mac, nk::ResultOperation operation, nk::RowOwner owner) override;
    HttpCtrlCallback MaintenanceResult(nk::MaintenanceCommand command, const std::string& driver,
                                       nk::RowOwner owner) override;
    HttpCtrlCallback SetIPResult(const std::string& driver, nk::RowOwner owner) override;

private:
    // Declared before the command members, so it is bound before they are built with this object
    // as their window.
    MainFrame& frame_;

public:
    // MainFrame's menu and toolbar handlers call straight into these groups.
    nk::RowCommands rows;
    nk::MaintenanceCommands maintenance;
    nk::ApplyCommands apply;
    nk::FactoryCommands factory;
};

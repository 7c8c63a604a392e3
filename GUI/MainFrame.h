// The program's main window: menus, toolbar with the search control, the
// two-field status line and the device grid; the owner of the settings, the
// controller, the driver dispatchers and the per-device stores. What the
// controller and the drivers report arrives at its receiving side
// (GUI/DeviceEvents.h), which the window owns.
//
// Threads never touch the window: they post their work through StepPoster,
// which runs it on the user-interface thread unless the window is gone by
// then.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/srchctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include "operations/DispatcherRegistry.h"
#include "operations/FirmwareRuns.h"
#include "GUI/DeviceSearch.h"
#include "GUI/ExportJobs.h"
#include "operations/FoundDeviceQueue.h"
#include "operations/JobSinks.h"
#include "operations/MaintenanceRules.h"
#include "operations/CommandRules.h"
#include "GUI/MainFrameServices.h"
#include "GUI/OpenModals.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/CustomGrid.h"
#include "core/Secrets.h"

class MainFrame;

namespace nk {

class DeviceEvents;
class GridRowView;
class ResultWriter;

// The settings the window runs with: read from the settings file, changed
// by the Option dialog, saved when the window closes.
struct FrameOptions {
    int discoveryTimeoutMs = kDefaultDiscoveryTimeoutMs;
    int commandTimeoutMs = kDefaultCommandTimeoutMs;
    bool ipv6Enabled = false;
    int ipv6Interface = 0;
};

// A thread's way back to the main window: copied into the thread, it posts
// steps that run on the user-interface thread only while the window lives.
// It never touches the window itself, so it may outlive it.
class FrameStepPoster {
public:
    FrameStepPoster() = default;
    FrameStepPoster(std::weak_ptr<char> alive, MainFrame* frame, std::shared_ptr<IUiPoster> poster)
        : guard_(std::move(alive), std::move(poster)), frame_(frame)
    {
    }
    // False when it cannot be queued; a queued step is dropped when the
    // window is gone by the time it would run.
    bool Post(std::function<void(MainFrame&)> step) const;

private:
    GuardedPoster guard_;
    MainFrame* frame_ = nullptr;
};

}  // namespace nk

class MainFrame : public wxFrame {
public:
    // With the program's services.
    explicit MainFrame(const wxString& title);
    MainFrame(const wxString& title, nk::MainFrameServices services);
    ~MainFrame() override;

    // Row of the first grid row (filtered rows included) whose MAC cell is
    // exactly `mac`; -1 when none.
    int FindRowByMac(const wxString& mac) const;
    void UpdateMenuState();
    void UpdateToolbarState();
    void UpdateTexts();
    // Refresh off and F5 in the grid swallowed while the window is busy.
    void SetBusyUI();
    void SetIdleUI();
    bool IsBusy() const;
    void ApplySettings();
    void SaveSettings();
    // The status line's first field as a run starts it again (at start-up
    // and at every search): empty, or the word that the settings will not
    // be saved.
    void ShowStandingNotice();

    // What a thread holds to post steps (see FrameStepPoster): they run on
    // the user-interface thread, after the work posted before them, and are
    // dropped when the window is destroyed first. Any thread.
    nk::FrameStepPoster StepPoster() const;

    CustomGrid* Grid() const { return grid; }
    nk::DispatcherRegistry& Dispatchers() { return dispatchers; }
    nk::CapabilityStore& Capabilities() { return capabilities; }
    AppConfig& Settings() { return settings; }
    const nk::MainFrameServices& Services() const { return services_; }
    const nk::FrameOptions& Options() const { return options_; }
    // The controller's event sink and the driver callbacks' target.
    nk::DeviceEvents& Events();
    // Where results are written: the rows' owners and the answers awaited.
    nk::ResultWriter& Writer();
    // The device search and listing.
    nk::DeviceSearch& Search() { return *search_; }
    // The firmware runs and the countdown.
    nk::FirmwareRuns& Firmware() { return *firmware_; }

    // ---- menu, tool and window handlers ---------------------------------
    virtual void OnExportList(wxCommandEvent& event);
    virtual void OnExit(wxCommandEvent& event);
    virtual void OnSelectAll(wxCommandEvent& event);
    virtual void OnUnselectAll(wxCommandEvent& event);
    virtual void OnApply(wxCommandEvent& event);
    virtual void OnChangeName(wxCommandEvent& event);
    virtual void OnChangeIP(wxCommandEvent& event);
    virtual void OnChangePort(wxCommandEvent& event);
    virtual void OnArrangeColumns(wxCommandEvent& event);
    virtual void OnAbout(wxCommandEvent& event);
    virtual void OnFindDevice(wxCommandEvent& event);
    virtual void OnLogin(wxCommandEvent& event);
    virtual void OnSearch(wxCommandEvent& event);
    virtual void OnUpgradeFirmware(wxCommandEvent& event);
    virtual void OnSaveConfig(wxCommandEvent& event);
    virtual void OnLoadConfig(wxCommandEvent& event);
    virtual void OnLoadDefault(wxCommandEvent& event);
    virtual void OnReboot(wxCommandEvent& event);
    virtual void OnOpenWeb(wxCommandEvent& event);
    virtual void OnOption(wxCommandEvent& event);
    virtual void OnSetMac(wxCommandEvent& event);
    virtual void OnFactoryMenu(wxCommandEvent& event);
    virtual void OnSearchText(wxCommandEvent& event);
    virtual void OnSearchCancel(wxCommandEvent& event);
    virtual void OnGridRangeSelect(wxGridRangeSelectEvent& event);
    virtual void OnGridCellDClick(wxGridEvent& event);
    virtual void OnHeaderCheck(wxCommandEvent& event);
    virtual void OnSize(wxSizeEvent& event);
    virtual void OnCountdownTimer(wxTimerEvent& event);

    // An export into `folder` was sent to these devices (see
    // nk::ResultWriter::StartExport).
    void StartExport(const wxString& folder, const std::vector<nk::ExportSend>& sends);
    // Row whose MAC cell equals `mac` in any letter case; -1 when none.
    int FindRowByMacAnyCase(const wxString& mac) const;

private:
    // The result writer and the receiving side that feeds it
    // (GUI/MainFrameResults.h).
    class Results;
    std::unique_ptr<Results> results_;

protected:
    // Killed first by the destructor: posted steps hold it weakly.
    std::shared_ptr<char> token_;
    // What the window asks the user now (see GUI/OpenModals.h); made before
    // the prompter that counts in it and gone after it.
    nk::OpenModals modals_{[this] { RowsMayMoveAgain(); }};
    std::unique_ptr<nk::ModalDialogWatch> modalWatch_;
    nk::MainFrameServices services_;
    nk::FilePicker* previousPicker_ = nullptr;

    AppConfig settings;
    std::unique_ptr<nk::CtrlerFacade> ctrler;
    nk::FrameOptions options_;
    // The menu bar, tool bar and status line are the frame's own
    // (GetMenuBar, GetToolBar, GetStatusBar).
    wxSearchCtrl* searchCtrl = nullptr;
    CustomGrid* grid = nullptr;
    std::unique_ptr<wxTimer> countdownTimer;
    nk::CapabilityStore capabilities;
    nk::DispatcherRegistry dispatchers;
    std::set<nk::SecretName> reportedSecrets_;

    // ---- device search and listing ------------------------------------------
public:
    // Work that keeps Refresh off (the search wait, each firmware run): the
    // window turns busy when the first begins and idle only when the last
    // ends. User-interface thread.
    void BeginBusyWork();
    void EndBusyWork();
    int BusyWorkCount() const { return busyWork_; }
    // Rows stand still while the window asks the user something (a dialog,
    // a message box, a file or folder choice): a command holds the row
    // numbers it read before the question. The search's steps that move
    // rows wait meanwhile and run once the last question is closed.
    bool RowsHeld() const { return modals_.AnyOpen(); }
    // A step that moves rows waits for the open questions to close.
    bool RowStepWaiting() const;

private:
    // The last open question closed: a step that waited runs in a later
    // turn of the event loop.
    void RowsMayMoveAgain();

    // The window as its search sees it (GUI/MainFrameSearchSide.h).
    class SearchSide;

    int busyWork_ = 0;
    std::unique_ptr<SearchSide> searchSide_;
    // The grid as the collaborators write it.
    std::unique_ptr<nk::GridRowView> rows_;
    std::unique_ptr<nk::DeviceSearch> search_;
    // ---- end of device search and listing -----------------------------------

    // ---- commands on the checked rows -----------------------------------------
private:
    // The command collaborators and the window as they see it
    // (GUI/MainFrameCommands.h).
    class Commands;
    std::unique_ptr<Commands> commands_;
    // ---- end of commands ----------------------------------------------------

    // ---- firmware upgrade -----------------------------------------------------
public:
    // An operation's row event, applied to the row of its MAC (none: nothing).
    void ApplyRowUpdate(const nk::RowUpdate& update);

private:
    static std::unique_ptr<nk::FirmwareRuns> MakeFirmwareRuns(MainFrame& frame);

    // The firmware runs and the countdown; made after the dispatchers it
    // reaches devices through, and gone before them.
    std::unique_ptr<nk::FirmwareRuns> firmware_ = MakeFirmwareRuns(*this);

public:
    // ---- end of firmware upgrade --------------------------------------------

private:
    using CommandHandler = void (MainFrame::*)(wxCommandEvent&);
    struct Binding {
        int id;
        CommandHandler handler;
    };
    std::vector<Binding> Bindings() const;
    void BuildMenus();
    // The grid, its row view and the collaborators that write through it.
    void BuildGrid();
    void BindHandlers();
    void BuildToolBar();
    wxMenu* MenuOfItem(int id) const;
    // The commands the checked rows allow now (each checked row's MAC
    // address read), and the menus and the tools showing them.
    nk::CommandStates CurrentCommandStates() const;
    void ShowMenuState(const nk::CommandStates& states);
    void ShowToolbarState(const nk::CommandStates& states);
};

// The program's main window: menus, toolbar with the search control, the
// two-field status line and the device grid; the owner of the settings, the
// controller, the driver dispatchers and the per-device stores.
//
// Threads never touch the window: they hand their work to PostStep, which
// runs it on the user-interface thread unless the window is gone by then.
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
#include "operations/FoundDeviceQueue.h"
#include "operations/JobSinks.h"
#include "operations/MaintenanceRules.h"
#include "operations/CommandRules.h"
#include "GUI/MainFrameServices.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/CustomGrid.h"
#include "access/HttpMgrEvent.h"
#include "core/Secrets.h"

class MainFrame;

namespace nk {

class GridRowView;
class ResultWriter;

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

class MainFrame : public wxFrame, public ICtrler_Events {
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

    static int CategoryIndex(const wxString& category);
    // "[IPv6%25interface]:port" of the row; false when its IPv6 cell holds no
    // IPv6 address.
    bool MakeHostAddress(int row, std::string& host) const;
    // Writes bytes a device sent into the row's cell of that column key,
    // decoded leniently.
    void SetDeviceCell(int row, const wxString& key, const std::string& bytes);

    // Runs `step` on the user-interface thread, after the work posted
    // before it; dropped when the window is destroyed first. Any thread.
    bool PostStep(std::function<void(MainFrame&)> step);
    // What a thread holds to post steps (see FrameStepPoster).
    nk::FrameStepPoster StepPoster() const;

    // An operation was refused because the secret is missing (the window
    // installs this as the program's reporter; any thread reports, the box
    // shows on the user-interface thread). The first report of each secret
    // in the window's life shows one box naming the setting and where it
    // is read from; later ones show nothing.
    void ShowMissingSecret(nk::SecretName name, const std::string& reason);

    CustomGrid* Grid() const { return grid; }
    nk::DispatcherRegistry& Dispatchers() { return dispatchers; }
    nk::CapabilityStore& Capabilities() { return capabilities; }
    AppConfig& Settings() { return settings; }
    const nk::MainFrameServices& Services() const { return services_; }
    int DiscoveryTimeoutMs() const { return discoveryTimeoutMs; }
    int CommandTimeoutMs() const { return commandTimeoutMs; }
    bool Ipv6Enabled() const { return ipv6Enabled; }
    int Ipv6Interface() const { return ipv6Interface; }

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

    // ---- discovery and job results ----------------------------------------
    void OnDeviceFound(const std::string& deviceInfo, int tag) override;
    void OnSetConfigResult(const std::string& mac, int result) override;
    void OnLoginResult(const std::string& mac, int result) override;
    void OnBroadcastFinished() override;
    void OnSaveConfigFinish(std::string name, std::int32_t status, std::string response, std::string fileName) override;
    void OnUploadConfigFinish(std::string name, std::int32_t status, std::string response) override;
    void OnFactoryResetFinish(std::string name, std::int32_t status, std::string response) override;
    void OnRebootFinish(std::string name, std::int32_t status, std::string response) override;
    void OnUpdateFWFinish(std::string name, std::int32_t status, std::string response) override;
    void OnUpdateFWProgress(std::string name, std::int32_t status, std::int32_t percent) override;
    void OnDVRInfo(std::string name, std::int32_t status, std::string response) override;
    void OnAfreeySysInfo(std::string name, std::int32_t status, std::string titleBar) override;
    void OnAfreeyNetworkInfo(std::string name, std::int32_t status, bool isDhcp, std::string dns1, std::string dns2,
                             std::string netmask, std::string gateway) override;
    void OnAfreeyFirmwareInfo(std::string name, std::int32_t status, std::string modelNum) override;
    void OnDynaColorSysInfo(std::string name, std::int32_t status, std::string dns2, std::string ipv6Addresses,
                            std::string ipTypeText, std::string firmwareVersion) override;
    void OnICatchNetworkInfo(std::string name, std::int32_t status, std::string ipTypeText, std::string mask,
                             std::string gateway, std::string dns, std::string address) override;

    // ---- driver results and the search they belong to ----------------------
    using DriverResultHandler = void (MainFrame::*)(const std::string& key, const std::string& result);
    // A dispatcher callback for `handler`, bound to the current search: called
    // on the driver's thread, it copies key and result and posts them to the
    // user-interface thread, where they are dropped when the window is gone
    // or a newer search has started meanwhile.
    HttpCtrlCallback BindResult(DriverResultHandler handler);
    // Row whose MAC cell equals `mac` in any letter case; -1 when none.
    int FindRowByMacAnyCase(const wxString& mac) const;
    // The folder that an export writes into; none: exports fail.
    void SetConfigFolder(const wxString& folder) { configFolder = folder; }
    // Seconds left of each accepted upload job's countdown, by MAC text.
    std::map<wxString, int> Countdowns() const;
    // User-interface thread: the outcome of a driver operation for the row
    // whose MAC cell is `key`.
    void OnSDM705SetIPFinish(const std::string& key, const std::string& result);
    void OnTKR61VVSetIPFinish(const std::string& key, const std::string& result);
    void OnValueIPSetIPFinish(const std::string& key, const std::string& result);
    void OnICatchDvrSetIPFinish(const std::string& key, const std::string& result);
    void OnSDM705LoginFinish(const std::string& key, const std::string& result);
    void OnTKR61VVLoginFinish(const std::string& key, const std::string& result);
    void OnValueIPLoginFinish(const std::string& key, const std::string& result);
    void OnICatchDvrLoginFinish(const std::string& key, const std::string& result);
    void OnSDM705RebootFinish(const std::string& key, const std::string& result);
    void OnTKR61VVRebootFinish(const std::string& key, const std::string& result);
    void OnValueIPSaveConfigFinish(const std::string& key, const std::string& result);

private:
    // Row of a job's name; -1 when none.
    int RowOfJob(const std::string& name) const;
    wxString CellText(int row, const wxString& key) const;
    void WriteCell(int row, const wxString& key, const wxString& text);
    void SetStatus(int row, const std::string& text);

    // The writer every result above goes through into the rows.
    std::unique_ptr<nk::ResultWriter> MakeResultWriter();
    std::unique_ptr<nk::ResultWriter> results_;

public:
    // ---- end of driver results ----------------------------------------------

protected:
    // Killed first by the destructor: posted steps hold it weakly.
    std::shared_ptr<char> token_;
    nk::MainFrameServices services_;
    nk::FilePicker* previousPicker_ = nullptr;

    AppConfig settings;
    std::unique_ptr<nk::CtrlerFacade> ctrler;
    int discoveryTimeoutMs = nk::kDefaultDiscoveryTimeoutMs;
    int commandTimeoutMs = nk::kDefaultCommandTimeoutMs;
    bool ipv6Enabled = false;
    int ipv6Interface = 0;
    wxMenuBar* menuBar = nullptr;
    wxStatusBar* statusBar = nullptr;
    wxToolBar* toolBar = nullptr;
    wxSearchCtrl* searchCtrl = nullptr;
    CustomGrid* grid = nullptr;
    std::unique_ptr<wxTimer> countdownTimer;
    wxString configFolder;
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
    // From a search's start to its listing step.
    bool IsSearchRunning() const { return search_->IsRunning(); }
    // Changes with every search started. Threads carry the one they started
    // under; their steps are dropped when it is no longer the current one.
    std::uint64_t SearchGeneration() const { return search_->Generation(); }
    // Some listed device has this MAC, in any letter case.
    bool IsDeviceListed(const wxString& mac) const;
    // Adds one row for a device record (user-interface thread).
    void list_device(const std::string& record) { search_->list_device(record); }
    nk::FoundDeviceQueue& FoundDevices() { return search_->FoundDevices(); }

private:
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

    // ---- firmware upgrade and the reboot waits ------------------------------
public:
    // The row's cells that choose where a maintenance job goes (see
    // nk::JobHostAddress).
    nk::JobHostCells JobHostCellsOf(int row) const;
    // User-interface thread: a device's reboot wait, with the remaining
    // seconds its driver reports ("" on failure). The key is an FWInfo
    // record (only its MacAddr is read), for ValueIP the MAC text itself.
    // Bound by other commands they follow the device to "Success" or "Fail"
    // without a firmware run of their own.
    void OnZTIPCamRebootProgress(const std::string& key, const std::string& result);
    void OnZTDVRRebootProgress(const std::string& key, const std::string& result);
    void OnValueIPRebootProgress(const std::string& key, const std::string& result);
    // Devices with a firmware run going on (from the hand-over to "Success"
    // or "Fail").
    std::size_t FirmwareRunCount() const;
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
};

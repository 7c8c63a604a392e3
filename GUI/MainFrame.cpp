/*
 * Builds the main window and tears it down: menus, toolbar with the search control, the two-field
 * status line and the grid, then the collaborators that work on the grid (row view, results,
 * search side, device search, commands). Each command id, menu or tool, is bound to one handler
 * through the Bindings list, which the destructor walks again to unbind. Menu and tool enable
 * states are recomputed from the checked rows' MAC addresses, the busy flag, factory mode and the
 * capability store. Settings are read into options_ at start-up and written back on close unless
 * in factory mode.
 */
#include "GUI/MainFrame.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "GUI/ColumnOrderRules.h"
#include "GUI/GridRowView.h"
#include "GUI/MainFrameCommands.h"
#include "GUI/MainFrameResults.h"
#include "GUI/MainFrameSearchSide.h"
#include "GUI/RefusalNotice.h"
#include "GUI/SecretNotice.h"
#include "GUI/components/AboutDlg.h"
#include "GUI/components/CsvExport.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/OptionDlg.h"
#include "GUI/components/ResourceImages.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"

using namespace nk;

namespace {

// Tool id, picture and the menu item whose texts it shows.
struct ToolPicture {
    int id;
    const char* picture;
    // Menu id whose label, help and tooltip tables supply this tool's texts, indexed by item -
    // kFirstMenuId.
    int item;
};

// One entry for each tool that BuildToolBar adds; BuildToolBar takes the picture from it and
// UpdateTexts the tooltip and help.
constexpr ToolPicture kTools[] = {
    {kToolRefresh, "ToolRefresh", kIdFindDevice},
    {kToolLogin, "ToolLogin", kIdLogin},
    {kToolOpenWeb, "ToolOpenWeb", kIdOpenWeb},
    {kToolSaveConfig, "ToolSaveConfig", kIdSaveConfig},
    {kToolLoadConfig, "ToolLoadConfig", kIdLoadConfig},
    {kToolUpgradeFirmware, "ToolUpgradeFirmware", kIdUpgradeFirmware},
    {kToolExportList, "ToolExportList", kIdExportList},
    {kToolChangeIP, "ToolChangeIP", kIdChangeIP},
    {kToolChangePort, "ToolChangePort", kIdChangePort},
    {kToolApply, "ToolApply", kIdApply},
    {kToolFactorySetting, "ToolFactorySetting", kIdFactorySetting},
};

// The MAC cells of the checked rows, in row order.
std::vector<std::string> CheckedMacs(const CustomGrid& grid)
{
    std::vector<std::string> macs;
    std::vector<int> rows;
    grid.GetCheckedRows(rows);
    const int col = ColumnIndexByKey(ColumnKeyMacAddr());
    // No MAC column in the grid gives an empty list, as if no row were checked.
    if (col < 0)
        return macs;
    for (int row : rows)
        macs.push_back(ToUtf8(grid.GetCellValue(row, col)));
    return macs;
}

// Linear scan of kTools; nullptr for an id that has no entry.
const ToolPicture* ToolOf(int id)
{
    for (const ToolPicture& tool : kTools) {
        if (tool.id == id)
            return &tool;
    }
    return nullptr;
}

}  // namespace

MainFrame::MainFrame(const wxString& title) : MainFrame(title, ProductionServices()) {}

// Members start in declaration order, so services_ is filled before dispatchers reads its drivers,
// and token_ exists before any poster is made from it.
MainFrame::MainFrame(const wxString& title, MainFrameServices services)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 480), wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL,
              "frame"),
      token_(std::make_shared<char>(0)), services_(std::move(services)), dispatchers(services_.drivers)
{
    // A missing prompter or half a clock is replaced by defaults; the clock is replaced whole when
    // either of its two functions is empty.
    if (!services_.prompter)
        services_.prompter = std::make_shared<Prompter>();
    if (!services_.clock.nowUtc || !services_.clock.sleep)
        services_.clock = SystemFrameClock();
    // A prompter with its own file picker makes it the current one; the one it displaced is put
    // back by the destructor.
    if (FilePicker* picker = services_.prompter->Picker()) {
        previousPicker_ = &FilePicker::Current();
        FilePicker::SetCurrent(picker);
    }
    // The default command timeout until ApplySettings sets the stored one.
    dispatchers.SetTimeout(options_.commandTimeoutMs);

    SetMinClientSize(wxSize(640, 160));
    const wxIcon icon = ResourceIcon("LogoIcon");
    if (icon.IsOk())
        SetIcon(icon);

    // The order matters: BuildGrid hands the grid the status bar, BindHandlers needs the search
    // control and the grid, and ApplySettings relabels menus, tools and grid columns.
    BuildMenus();
    wxStatusBar* statusBar = CreateStatusBar(2, wxSTB_SIZEGRIP, wxID_ANY, "status_line");
    statusBar->SetStatusText("", 0);
    statusBar->SetStatusText("", 1);
    BuildToolBar();

    BuildGrid();

    countdownTimer = std::make_unique<wxTimer>();
    countdownTimer->Bind(wxEVT_TIMER, &MainFrame::OnCountdownTimer, this);

    BindHandlers();

    ApplySettings();

    // An operation was refused because the secret is missing: drivers
    // report from their threads; the report waits for this thread and is
    // dropped once the window is gone. Met by the search's own completion
    // of a found record, it is told in the status line. Otherwise the first
    // report of each secret in the window's life shows one box naming the
    // setting and where it is read from; later ones show nothing.
    SetMissingSecretReporter([poster = StepPoster()](SecretName name, const std::string& reason) {
        // Read on the reporting thread at the time of the report; the posted step runs later on
        // the user-interface thread, after that scope has ended.
        const bool completion = RecordCompletionScope::Active();
        poster.Post([name, reason, completion](MainFrame& frame) {
            if (completion)
                ShowStatusNotice(*frame.GetStatusBar(), MissingSecretStatusText(name));
            else if (frame.reportedSecrets_.insert(name).second)
                frame.services_.prompter->ShowText(MissingSecretText(name, reason));
        });
    });

    // Needs results_, which BuildGrid made.
    if (services_.makeCtrler)
        ctrler = services_.makeCtrler(&results_->events);
    // A clock with no positive tick gets one tick per second.
    countdownTimer->Start(services_.clock.tickMs > 0 ? services_.clock.tickMs : 1000);

    // Starts a device search as soon as the window is built, through the same handler the Find
    // Device menu uses.
    wxCommandEvent first(wxEVT_MENU, kIdFindDevice);
    OnFindDevice(first);
}

MainFrame::~MainFrame()
{
    // Steps posted from now on, and those still queued, are dropped.
    token_.reset();
    // No further missing-secret reports are posted once the window is going.
    SetMissingSecretReporter(nullptr);
    search_->StopSearchWait();

    NK_LOG("MainFrame::~MainFrame", "[4]Release BusyWaiting");
    searchSide_->CloseSearchWaitDialog();
    NK_LOG("MainFrame::~MainFrame", "[4]Stop CountDownTimer");
    countdownTimer->Stop();
    NK_LOG("MainFrame::~MainFrame", "[4]Release Ctrler");
    ctrler.reset();
    NK_LOG("MainFrame::~MainFrame", "[4]Disconnect");
    // Unbinds the same id and handler pairs that BindHandlers bound from Bindings().
    for (const Binding& binding : Bindings())
        Unbind(wxEVT_MENU, binding.handler, this, binding.id);
    searchCtrl->Unbind(wxEVT_SEARCH, &MainFrame::OnSearchText, this);
    searchCtrl->Unbind(wxEVT_TEXT_ENTER, &MainFrame::OnSearchText, this);
    searchCtrl->Unbind(wxEVT_SEARCH_CANCEL, &MainFrame::OnSearchCancel, this);
    grid->Unbind(wxEVT_GRID_RANGE_SELECTED, &MainFrame::OnGridRangeSelect, this);
    grid->Unbind(wxEVT_GRID_CELL_LEFT_DCLICK, &MainFrame::OnGridCellDClick, this);
    Unbind(wxEVT_CHECKBOX, &MainFrame::OnHeaderCheck, this, grid->GetHeaderCheckBoxId());
    Unbind(wxEVT_SIZE, &MainFrame::OnSize, this);
    NK_LOG("MainFrame::~MainFrame", "[4]Delete CountdownTimer");
    countdownTimer->Unbind(wxEVT_TIMER, &MainFrame::OnCountdownTimer, this);
    countdownTimer.reset();
    NK_LOG("MainFrame::~MainFrame", "[4]SaveCFG");
    // Factory mode never writes the settings file.
    if (!FactoryMode)
        SaveSettings();
    // Dispatchers are let go at once; their running work ends silently.
    dispatchers.Clear();
    // previousPicker_ is set only when the constructor installed a picker.
    if (previousPicker_)
        FilePicker::SetCurrent(previousPicker_);
}

// The order follows what each piece takes by reference: the row view needs the grid, the search
// needs the search side, row view, dispatchers and capabilities, and its poster is guarded by
// token_ so its steps are dropped once the window is destroyed; Commands comes last.
void MainFrame::BuildGrid()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    grid = new CustomGrid(this, GetStatusBar());
    grid->SetUserNotifier(services_.prompter.get());
    rows_ = std::make_unique<GridRowView>(*grid);
    results_ = std::make_unique<Results>(*this);
    searchSide_ = std::make_unique<SearchSide>(*this);
    search_ = std::make_unique<DeviceSearch>(*searchSide_, *rows_, dispatchers, capabilities,
                                             GuardedPoster(token_, services_.poster), services_.clock.sleep);
    commands_ = std::make_unique<Commands>(*this);
    sizer->Add(grid, 1, wxEXPAND, 0);
    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
}

// Must run after BuildToolBar and BuildGrid, since it binds on the search control and the grid.
void MainFrame::BindHandlers()
{
    for (const Binding& binding : Bindings())
        Bind(wxEVT_MENU, binding.handler, this, binding.id);
    searchCtrl->Bind(wxEVT_SEARCH, &MainFrame::OnSearchText, this);
    // Enter is handled here and not passed on (the control would beep).
    searchCtrl->Bind(wxEVT_TEXT_ENTER, &MainFrame::OnSearchText, this);
    searchCtrl->Bind(wxEVT_SEARCH_CANCEL, &MainFrame::OnSearchCancel, this);
    grid->Bind(wxEVT_GRID_RANGE_SELECTED, &MainFrame::OnGridRangeSelect, this);
    grid->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &MainFrame::OnGridCellDClick, this);
    Bind(wxEVT_CHECKBOX, &MainFrame::OnHeaderCheck, this, grid->GetHeaderCheckBoxId());
    Bind(wxEVT_SIZE, &MainFrame::OnSize, this);
}

// Menu and tool ids of one command map to the same handler; the factory entries exist only in
// factory mode, matching the item and tool that BuildMenus and BuildToolBar add then.
std::vector<MainFrame::Binding> MainFrame::Bindings() const
{
    std::vector<Binding> bindings = {
        {kIdSaveConfig, &MainFrame::OnSaveConfig},
        {kIdLoadConfig, &MainFrame::OnLoadConfig},
        {kIdLoadDefault, &MainFrame::OnLoadDefault},
        {kIdUpgradeFirmware, &MainFrame::OnUpgradeFirmware},
        {kIdExportList, &MainFrame::OnExportList},
        {kIdExit, &MainFrame::OnExit},
        {kIdSelectAll, &MainFrame::OnSelectAll},
        {kIdUnselectAll, &MainFrame::OnUnselectAll},
        {kIdChangeName, &MainFrame::OnChangeName},
        {kIdChangeIP, &MainFrame::OnChangeIP},
        {kIdChangePort, &MainFrame::OnChangePort},
        {kIdApply, &MainFrame::OnApply},
        {kIdArrangeColumns, &MainFrame::OnArrangeColumns},
        {kIdFindDevice, &MainFrame::OnFindDevice},
        {kIdSearch, &MainFrame::OnSearch},
        {kIdLogin, &MainFrame::OnLogin},
        {kIdOpenWeb, &MainFrame::OnOpenWeb},
        {kIdReboot, &MainFrame::OnReboot},
        {kIdOption, &MainFrame::OnOption},
        {kIdAbout, &MainFrame::OnAbout},
        {kToolRefresh, &MainFrame::OnFindDevice},
        {kToolLogin, &MainFrame::OnLogin},
        {kToolChangeIP, &MainFrame::OnChangeIP},
        {kToolChangePort, &MainFrame::OnChangePort},
        {kToolUpgradeFirmware, &MainFrame::OnUpgradeFirmware},
        {kToolSaveConfig, &MainFrame::OnSaveConfig},
        {kToolLoadConfig, &MainFrame::OnLoadConfig},
        {kToolOpenWeb, &MainFrame::OnOpenWeb},
        {kToolApply, &MainFrame::OnApply},
        {kToolExportList, &MainFrame::OnExportList},
    };
    if (FactoryMode) {
        bindings.push_back({kIdFactorySetting, &MainFrame::OnFactoryMenu});
        bindings.push_back({kToolFactorySetting, &MainFrame::OnFactoryMenu});
    }
    return bindings;
}

void MainFrame::BuildMenus()
{
    auto* menuBar = new wxMenuBar();
    auto* fileMenu = new wxMenu();
    auto* editMenu = new wxMenu();
    auto* viewMenu = new wxMenu();
    auto* toolMenu = new wxMenu();
    auto* helpMenu = new wxMenu();
    // An id's label and help sit at index id - kFirstMenuId in MenuItemLabels and MenuItemHelps.
    auto add = [](wxMenu* menu, int id) {
        const int i = id - kFirstMenuId;
        menu->Append(id, MenuItemLabels[i], MenuItemHelps[i], wxITEM_NORMAL);
    };
    add(fileMenu, kIdSaveConfig);
    add(fileMenu, kIdLoadConfig);
    fileMenu->AppendSeparator();
    add(fileMenu, kIdLoadDefault);
    fileMenu->AppendSeparator();
    add(fileMenu, kIdUpgradeFirmware);
    fileMenu->AppendSeparator();
    add(fileMenu, kIdExportList);
    fileMenu->AppendSeparator();
    add(fileMenu, kIdExit);

    add(editMenu, kIdSelectAll);
    add(editMenu, kIdUnselectAll);
    editMenu->AppendSeparator();
    add(editMenu, kIdChangeName);
    add(editMenu, kIdChangeIP);
    add(editMenu, kIdChangePort);
    editMenu->AppendSeparator();
    add(editMenu, kIdApply);
    editMenu->AppendSeparator();
    add(editMenu, kIdArrangeColumns);

    add(viewMenu, kIdFindDevice);
    viewMenu->AppendSeparator();
    add(viewMenu, kIdSearch);

    add(toolMenu, kIdLogin);
    toolMenu->AppendSeparator();
    add(toolMenu, kIdOpenWeb);
    toolMenu->AppendSeparator();
    add(toolMenu, kIdReboot);
    toolMenu->AppendSeparator();
    if (FactoryMode) {
        add(toolMenu, kIdFactorySetting);
        toolMenu->AppendSeparator();
    }
    add(toolMenu, kIdOption);

    add(helpMenu, kIdAbout);

    wxMenu* menus[] = {fileMenu, editMenu, viewMenu, toolMenu, helpMenu};
    // Reads MenuBarTitles[0] to [4], the same indices UpdateTexts relabels.
    for (int i = 0; i < 5; ++i)
        menuBar->Append(menus[i], MenuBarTitles[i]);
    SetMenuBar(menuBar);
}

void MainFrame::BuildToolBar()
{
    wxToolBar* toolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, wxID_ANY, "toolbar");
    toolBar->SetToolBitmapSize(wxSize(32, 32));
    auto add = [toolBar](int id) {
        const ToolPicture* tool = ToolOf(id);
        toolBar->AddTool(id, wxString(), ResourceBitmap(tool->picture), wxNullBitmap, wxITEM_NORMAL);
    };
    toolBar->AddSeparator();
    add(kToolRefresh);
    toolBar->AddSeparator();
    add(kToolLogin);
    add(kToolOpenWeb);
    toolBar->AddSeparator();
    add(kToolSaveConfig);
    add(kToolLoadConfig);
    add(kToolUpgradeFirmware);
    add(kToolExportList);
    toolBar->AddSeparator();
    add(kToolChangeIP);
    add(kToolChangePort);
    toolBar->AddSeparator();
    add(kToolApply);
    toolBar->AddSeparator();
    if (FactoryMode) {
        add(kToolFactorySetting);
        toolBar->AddSeparator();
    }
    // Pushes the search control to the toolbar's far end.
    toolBar->AddStretchableSpace();
    // GTK's default width of a search control on a toolbar leaves room for
    // its icon only: give it room for a name or an address.
    searchCtrl = new wxSearchCtrl(toolBar, kToolSearchCtrl, wxString(), wxDefaultPosition,
                                  toolBar->FromDIP(wxSize(160, -1)), wxTE_PROCESS_ENTER, wxDefaultValidator,
                                  "searchCtrl");
    searchCtrl->ShowCancelButton(true);
    toolBar->AddControl(searchCtrl, wxString());
    toolBar->Realize();
}

// Picks the menu by id range, so each menu's ids must be lower than the next menu's: ids up to
// kIdExit are in file, up to kIdArrangeColumns in edit, and so on.
wxMenu* MainFrame::MenuOfItem(int id) const
{
    const wxMenuBar* menuBar = GetMenuBar();
    // The menus in the bar's order: file, edit, view, tool, help.
    if (id <= kIdExit)
        return menuBar->GetMenu(0);
    if (id <= kIdArrangeColumns)
        return menuBar->GetMenu(1);
    if (id <= kIdSearch)
        return menuBar->GetMenu(2);
    if (id <= kIdOption)
        return menuBar->GetMenu(3);
    return menuBar->GetMenu(4);
}

// ---------------------------------------------------------------------------
// States and texts

void MainFrame::UpdateMenuState() { ShowMenuState(CurrentCommandStates()); }

void MainFrame::UpdateToolbarState() { ShowToolbarState(CurrentCommandStates()); }

// Combines factory mode, the busy flag, the checked rows' MAC addresses and the capability store;
// ComputeCommandStates decides what each id allows.
CommandStates MainFrame::CurrentCommandStates() const
{
    return ComputeCommandStates(FactoryMode, IsBusy(), CheckedMacs(*grid), capabilities);
}

void MainFrame::ShowMenuState(const CommandStates& states)
{
    wxMenuBar* menuBar = GetMenuBar();
    // Ids missing from the bar, such as the factory item outside factory mode, are skipped.
    for (int id = kFirstMenuId; id < kFirstMenuId + kMenuIdCount; ++id) {
        if (menuBar->FindItem(id))
            menuBar->Enable(id, states.Item(id));
    }
}

void MainFrame::ShowToolbarState(const CommandStates& states)
{
    wxToolBar* toolBar = GetToolBar();
    // Tools not on the bar are skipped, as in ShowMenuState.
    for (int id = kFirstToolId; id < kFirstToolId + kToolIdCount; ++id) {
        if (toolBar->FindById(id))
            toolBar->EnableTool(id, states.Tool(id));
    }
}

// Re-reads every text from the text tables, so it is run again after a language change; each tool
// takes its tooltip and help from the menu item it stands for.
void MainFrame::UpdateTexts()
{
    wxMenuBar* menuBar = GetMenuBar();
    wxToolBar* toolBar = GetToolBar();
    for (int i = 0; i < 5; ++i)
        menuBar->SetMenuLabel(i, MenuBarTitles[i]);
    for (int i = 0; i < kMenuItemCount; ++i) {
        const int id = kFirstMenuId + i;
        wxMenuItem* item = MenuOfItem(id)->FindItem(id);
        if (!item)
            continue;
        item->SetItemLabel(MenuItemLabels[i]);
        item->SetHelp(MenuItemHelps[i]);
    }
    grid->UpdateColumnTitles();
    for (const ToolPicture& tool : kTools) {
        if (!toolBar->FindById(tool.id))
            continue;
        const int i = tool.item - kFirstMenuId;
        toolBar->SetToolShortHelp(tool.id, MenuItemTooltips[i]);
        toolBar->SetToolLongHelp(tool.id, MenuItemHelps[i]);
    }
    GetStatusBar()->SetStatusText(StatusBarTexts[0], 1);
}

// Only Find Device and Refresh are switched off here; the grid's busy flag is what IsBusy reads.
void MainFrame::SetBusyUI()
{
    GetMenuBar()->Enable(kIdFindDevice, false);
    GetToolBar()->EnableTool(kToolRefresh, false);
    grid->SetBusy(true);
}

// Undoes SetBusyUI in reverse order.
void MainFrame::SetIdleUI()
{
    grid->SetBusy(false);
    GetMenuBar()->Enable(kIdFindDevice, true);
    GetToolBar()->EnableTool(kToolRefresh, true);
}

bool MainFrame::IsBusy() const { return grid->IsBusy(); }

// ---------------------------------------------------------------------------
// Settings

void MainFrame::ApplySettings()
{
    // Ends with UpdateTexts and the stored column order, so the menus, tools and grid must already
    // exist.
    options_.discoveryTimeoutMs = nk::DiscoveryTimeoutMs(settings.GetDiscoverTimeout());
    options_.commandTimeoutMs = nk::CommandTimeoutMs(settings.GetCommandTimeout());
    dispatchers.SetTimeout(options_.commandTimeoutMs);
    options_.ipv6Enabled = settings.GetIPv6Enable();
    options_.ipv6Interface = Ipv6InterfaceOrZero(settings.GetIPv6Interface());
    UpdateTexts();
    std::vector<int> stored;
    settings.GetColumnOrder(stored);
    grid->SetColumnOrder(GridColumnOrder(stored));
}

void MainFrame::SaveSettings()
{
    // Integer division drops the fraction: 7500 ms is saved as 7 seconds.
    settings.SetDiscoverTimeout(options_.discoveryTimeoutMs / 1000);
    settings.SetCommandTimeout(options_.commandTimeoutMs / 1000);
    settings.SetIPv6Enable(options_.ipv6Enabled);
    settings.SetIPv6Interface(options_.ipv6Interface);
    std::vector<int> order;
    grid->GetColumnOrder(order);
    settings.SetColumnOrder(order);
    settings.Save();
}

int MainFrame::FindRowByMac(const wxString& mac) const { return rows_->FindRowByMac(ToUtf8(mac)); }

int MainFrame::FindRowByMacAnyCase(const wxString& mac) const { return rows_->FindRowByMacAnyCase(ToUtf8(mac)); }

// Captures the raw frame pointer; the weak token held by guard_ is what keeps a step from reaching
// a destroyed window.
bool FrameStepPoster::Post(std::function<void(MainFrame&)> step) const
{
    // The token dies on the user-interface thread, first thing in the
    // window's destructor.
    return guard_.Post([frame = frame_, step = std::move(step)] { step(*frame); });
}

FrameStepPoster MainFrame::StepPoster() const
{
    // const_cast because steps change the window although the poster is handed out from a const
    // method.
    return FrameStepPoster(token_, const_cast<MainFrame*>(this), services_.poster);
}

// ---------------------------------------------------------------------------
// Small handlers

void MainFrame::OnExportList(wxCommandEvent&)
{
    // Cancelling the file dialog writes nothing.
    SaveCSVDlg dialog(this, ExportDlgTexts[2], wxString());
    if (dialog.ShowModal() != wxID_OK)
        return;
    CsvWriter writer(dialog.GetPath(), *grid);
    // A file that could not be written is said so; a written one needs no box.
    const wxString result = writer.Save();
    if (result != nk::kCsvSaveSuccess)
        services_.prompter->ShowText(result);
}

// Close(false) lets a close handler veto the close.
void MainFrame::OnExit(wxCommandEvent&) { Close(false); }

// After checking every row the enable states are recomputed from the new checked rows before the
// grid repaints.
void MainFrame::OnSelectAll(wxCommandEvent&)
{
    grid->SelectAll();
    UpdateToolbarState();
    UpdateMenuState();
    grid->RefreshGrid();
}

void MainFrame::OnUnselectAll(wxCommandEvent&)
{
    grid->UnselectAll();
    UpdateToolbarState();
    UpdateMenuState();
    grid->RefreshGrid();
}

void MainFrame::OnArrangeColumns(wxCommandEvent&) { grid->CustomizeColumns(); }

// Run through the prompter, so a replaced prompter decides how the dialog is shown.
void MainFrame::OnAbout(wxCommandEvent&)
{
    AboutDlg dialog(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(380, 120), wxDEFAULT_DIALOG_STYLE);
    services_.prompter->RunDialog(dialog);
}

void MainFrame::OnOption(wxCommandEvent&)
{
    // The dialog edits seconds, so the millisecond options are divided by 1000 going in and
    // multiplied coming back.
    OptionDlg dialog(this, settings);
    dialog.SetCommandTimeout(options_.commandTimeoutMs / 1000);
    dialog.SetDiscoverTimeout(options_.discoveryTimeoutMs / 1000);
    dialog.SetIPv6Enable(options_.ipv6Enabled);
    dialog.SetIPv6Interface(options_.ipv6Interface);
    if (services_.prompter->RunDialog(dialog) != wxID_OK)
        return;
    // Any grid cell edit in progress is dropped before the new options take effect.
    grid->CancelEdit();
    // A value of 3 becomes 3000 ms, while 0 keeps the current value.
    if (dialog.GetDiscoverTimeout() != 0)
        options_.discoveryTimeoutMs = dialog.GetDiscoverTimeout() * 1000;
    if (dialog.GetCommandTimeout() != 0) {
        options_.commandTimeoutMs = dialog.GetCommandTimeout() * 1000;
        dispatchers.SetTimeout(options_.commandTimeoutMs);
    }
    options_.ipv6Enabled = dialog.GetIPv6Enable();
    // A field that is no interface number keeps the old one.
    if (dialog.GetIPv6Interface() >= 0)
        options_.ipv6Interface = dialog.GetIPv6Interface();
    // Nothing selected in the list: the language stays.
    const wxString language = dialog.GetLanguage();
    if (!language.empty())
        settings.SetLanguage(language);
    UpdateTexts();
}

void MainFrame::OnSearchCancel(wxCommandEvent&)
{
    // Clears the search filter so every row shows again.
    grid->ClearFilter();
    grid->RefreshGrid();
}

void MainFrame::OnGridRangeSelect(wxGridRangeSelectEvent& event)
{
    // The grid applies the selection first, so the states below see the new checked rows.
    grid->OnRangeSelect(event);
    // The checked rows read once for both.
    const CommandStates states = CurrentCommandStates();
    ShowToolbarState(states);
    ShowMenuState(states);
}

void MainFrame::OnHeaderCheck(wxCommandEvent& event)
{
    // The grid toggles the rows from the header box before the states are recomputed.
    grid->OnHeaderCheckBox(event);
    UpdateToolbarState();
    UpdateMenuState();
    grid->RefreshGrid();
}

void MainFrame::OnSize(wxSizeEvent& event)
{
    Layout();
    grid->MarkModified();
    // The grid takes the focus when it refreshes; while the window is being
    // shown it has no screen window yet, so the refresh waits for the next
    // turn of the event loop (dropped with the window).
    CallAfter([this] { grid->RefreshGrid(); });
    // Lets the frame's default size handling run too.
    event.Skip();
}

// Commands built on this window elsewhere.
void MainFrame::OnSetMac(wxCommandEvent&) {}

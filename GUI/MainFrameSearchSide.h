// What the main window's device search asks of the window: the busy work
// that keeps Refresh off, the commands' states, the controller's search, the
// status line's search field and the busy dialog of the wait. Seen by the
// window's own files only.
#pragma once

#include "GUI/DeviceSearch.h"
#include "GUI/MainFrame.h"

class BusyWaitingDialog;

class MainFrame::SearchSide : public nk::SearchWindow {
public:
    explicit SearchSide(MainFrame& frame) : frame_(frame) {}

    int BusyWorkCount() const override { return frame_.BusyWorkCount(); }
    void BeginBusyWork() override { frame_.BeginBusyWork(); }
    void EndBusyWork() override { frame_.EndBusyWork(); }
    void UpdateToolbarState() override { frame_.UpdateToolbarState(); }
    void UpdateMenuState() override { frame_.UpdateMenuState(); }
    bool StartDiscovery(int timeoutMs) override;
    void SetSearchStatus(const std::string& text) override;
    void AddSearchStatusDot() override;
    // Shown before the window is: a child of it, found among its children.
    void OpenSearchWaitDialog(int timeoutMs) override;
    void CloseSearchWaitDialog() override;

private:
    MainFrame& frame_;
    BusyWaitingDialog* busyDialog = nullptr;
};

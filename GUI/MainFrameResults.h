// The main window's result writer and the receiving side that feeds it (see
// GUI/DeviceEvents.h), and the window as that side sees it: results go to
// the writer, found devices to the search, reboot waits to the firmware
// runs. Seen by the window's own files only.
#pragma once

#include <string>

#include <wx/string.h>

#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/ResultWriter.h"

class MainFrame::Results : public nk::EventWindow {
public:
    // Made once the grid's row view is. Bound callbacks post under the
    // window's token: none runs once the window's destructor has begun.
    explicit Results(MainFrame& frame);

    void Result(nk::ResultKind kind, nk::ResultOperation operation, const std::string& mac,
                const nk::DeviceReply& reply) override
    {
        writer.Result(kind, operation, mac, reply);
    }
    void DeviceFound(const std::string& record) override;
    void BroadcastFinished() override;
    void RebootProgress(nk::FirmwareRoad road, const std::string& key, const std::string& result,
                        nk::RowOwner owner) override;
    std::uint64_t SearchGeneration() const override;

private:
    // What the writer asks of the window.
    static nk::ResultWindow WriterWindow(MainFrame& frame);

    MainFrame& frame_;

public:
    nk::ResultWriter writer;
    // The controller's event sink and the commands' driver callbacks.
    nk::DeviceEvents events;
};

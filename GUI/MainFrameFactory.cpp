// The factory settings of the maker's cameras (factory mode only): the video
// format and the model of every checked camera, then its factory reset, all
// with the maker's factory account. The password comes from the program's
// secrets and is never shown, logged or stored; nothing here writes a log
// line but the one for a missing video format.
#include <string>
#include <utility>
#include <vector>

#include <wx/log.h>

#include "GUI/FactorySettingsRules.h"
#include "GUI/FrameThreads.h"
#include "GUI/JobSinks.h"
#include "GUI/MainFrame.h"
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "access/HttpCommand.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"

using namespace nk;

namespace {

// A row the command works on, known by its MAC: the table goes on living
// while each request waits.
struct FactoryTarget {
    wxString mac;
    // The STATUS it showed before the command marked it.
    wxString previousStatus;
    bool marked = false;
};

}  // namespace

void MainFrame::OnFactoryMenu(wxCommandEvent&)
{
    const SecretLookup secret = ReadSecret(SecretName::FactoryPassword);
    if (!secret.found) {
        // Refused for every row it was meant for; the reporter says why.
        for (int row : CheckedUnlockedRows())
            SetStatus(row, kStatusFail);
        grid->RefreshGrid();
        ReportMissingSecret(SecretName::FactoryPassword, secret.reason);
        return;
    }
    const std::string& password = secret.value;

    std::vector<FactoryTarget> targets;
    for (int row : CheckedUnlockedRows())
        targets.push_back({CellText(row, ColumnKeyMacAddr()), CellText(row, ColumnKeyStatus()), false});

    // One synchronous request to the target's device; -1 when its row is
    // gone (before or during the wait) or no helper thread could run it.
    auto request = [this, &password](const FactoryTarget& target, std::int32_t command, const std::string& content,
                                     std::string& reply) {
        const int row = FindRowByMac(target.mac);
        if (row < 0)
            return -1;
        const std::string mac = ToUtf8(target.mac);
        const std::string address = ToUtf8(CellText(row, ColumnKeyOldIpAddr()));
        int status = -1;
        CtrlerFacade* facade = ctrler.get();
        RunBlockingCall([&] {
            status = facade->SendHttpReq(mac, address, kFactoryUserName, password, CATEGORY_IPCAM, command, reply,
                                         content, kFactoryRequestTimeoutMs);
        });
        return FindRowByMac(target.mac) < 0 ? -1 : status;
    };
    auto setStatus = [this](const FactoryTarget& target, const wxString& text) {
        const int row = FindRowByMac(target.mac);
        if (row < 0)
            return;
        WriteCell(row, ColumnKeyStatus(), text);
        grid->RefreshGrid();
    };
    auto restoreMarked = [&targets, &setStatus] {
        for (const FactoryTarget& target : targets) {
            if (target.marked)
                setStatus(target, target.previousStatus);
        }
    };

    // The first camera that answers supplies the video-input document; the
    // model text starts from the name of the one that did (of the last one
    // asked when none did).
    XmlElement video;
    bool haveVideo = false;
    wxString prefill;
    for (FactoryTarget& target : targets) {
        if (!haveVideo) {
            const int row = FindRowByMac(target.mac);
            if (row < 0)
                continue;
            prefill = FactoryModelPrefill(CellText(row, ColumnKeyMachineName()));
            std::string reply;
            const int status = request(target, CGICMD_GETVIDEOINPUT, std::string(), reply);
            if (!ReadVideoInputTemplate(status, reply, video))
                continue;
            haveVideo = true;
        }
        if (FindRowByMac(target.mac) < 0)
            continue;
        setStatus(target, kStatusProcessing);
        target.marked = true;
    }

    FactoryDlg dialog(this, wxID_ANY, "Factory Settings", wxDefaultPosition, wxSize(380, 120),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.SetModelName(prefill);
    if (services_.prompter->RunDialog(dialog) != wxID_OK) {
        restoreMarked();
        return;
    }

    if (dialog.IsVideoFormatChecked()) {
        if (!SetVideoFormat(video, dialog.GetVideoFormat())) {
            wxLogMessage("Unknwon video type");
            restoreMarked();
            return;
        }
        // Without a document from any camera there is nothing to write.
        const std::string content = haveVideo ? video.ToString() : std::string();
        for (const FactoryTarget& target : targets) {
            int status = -1;
            if (haveVideo) {
                std::string reply;
                status = request(target, CGICMD_SETVIDEOINPUT, content, reply);
            }
            setStatus(target, VideoFormatStatus(status));
        }
    }

    if (dialog.IsModelNameChecked()) {
        const std::string model = FactoryModelContent(dialog.GetModelName());
        for (const FactoryTarget& target : targets) {
            std::string reply;
            setStatus(target, SetModelStatus(request(target, CGICMD_SETPARAMETER, model, reply)));
        }
    }

    // The reset always follows; its results come as factory-reset jobs.
    DeviceAddressMap devices;
    for (const FactoryTarget& target : targets) {
        const int row = FindRowByMac(target.mac);
        if (row >= 0)
            devices[ToUtf8(target.mac)] = ToUtf8(CellText(row, ColumnKeyOldIpAddr()));
    }
    ctrler->LoadDefault(devices, kFactoryUserName, password, CATEGORY_EMPTY, 0, kFactoryRequestTimeoutMs);
}

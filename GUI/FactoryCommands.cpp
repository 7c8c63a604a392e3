// Nothing here writes a log line but the one for a missing video format.
#include "GUI/FactoryCommands.h"

#include <string>
#include <utility>
#include <vector>

#include <wx/log.h>

#include "GUI/FrameThreads.h"
#include "GUI/MainFrameServices.h"
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/RowView.h"
#include "access/HttpCommand.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "operations/FactorySettingsRules.h"
#include "operations/JobSinks.h"

namespace nk {

namespace {

// A row the command works on, known by its MAC: the table goes on living
// while each request waits.
struct FactoryTarget {
    std::string mac;
    // The STATUS it showed before the command marked it.
    std::string previousStatus;
    bool marked = false;
    // The command holding the row once it went ahead (see RowOwners).
    RowOwner owner = 0;
};

// One command's requests to its targets, with the factory account, and the
// STATUS each answer leaves in a target's row.
class FactoryRun {
public:
    FactoryRun(FactoryWindow& window, RowView& rows, const std::string& password, std::vector<FactoryTarget> targets)
        : window_(window), rows_(rows), ctrler_(window.Ctrler()), password_(password), targets_(std::move(targets))
    {
    }

    // The first camera that answers supplies the video-input document; the
    // model text starts from the name of the one that did (of the last one
    // asked when none did). Each target still listed then reads
    // "Processing".
    void AskVideo();
    const wxString& Prefill() const { return prefill_; }
    // The marked rows show their STATUS from before the command again.
    void RestoreMarked();
    // False for a format that is neither: nothing is sent.
    bool WriteVideoFormat(int format);
    void WriteModel(const wxString& typed);
    // The reset always follows; its results come as factory-reset jobs.
    void Reset();

private:
    // Once the command goes ahead it holds every target still listed: what
    // an earlier command waits for there changes the row no more.
    void TakeRows();
    std::string Cell(int row, const wxString& key) const { return rows_.Cell(row, ToUtf8(key)); }
    int RowOf(const FactoryTarget& target) const { return rows_.FindRowByMac(target.mac); }
    // One synchronous request to the target's device; -1 when its row is
    // gone (before or during the wait) or no helper thread could run it.
    int Request(const FactoryTarget& target, std::int32_t command, const std::string& content, std::string& reply);
    void SetStatus(const FactoryTarget& target, const std::string& text);

    FactoryWindow& window_;
    RowView& rows_;
    CtrlerFacade* ctrler_;
    const std::string& password_;
    std::vector<FactoryTarget> targets_;
    bool taken_ = false;
    XmlElement video_;
    bool haveVideo_ = false;
    wxString prefill_;
};

int FactoryRun::Request(const FactoryTarget& target, std::int32_t command, const std::string& content,
                        std::string& reply)
{
    const int row = RowOf(target);
    if (row < 0)
        return -1;
    const std::string& mac = target.mac;
    const std::string address = Cell(row, ColumnKeyOldIpAddr());
    int status = -1;
    CtrlerFacade* facade = ctrler_;
    const std::string& password = password_;
    RunBlockingCall([&] {
        status = facade->SendHttpReq(mac, address, kFactoryUserName, password, CATEGORY_IPCAM, command, reply, content,
                                     kFactoryRequestTimeoutMs);
    });
    return RowOf(target) < 0 ? -1 : status;
}

void FactoryRun::SetStatus(const FactoryTarget& target, const std::string& text)
{
    const int row = RowOf(target);
    if (row < 0)
        return;
    rows_.WriteStatus(row, text);
    rows_.Refresh(false);
}

void FactoryRun::AskVideo()
{
    for (FactoryTarget& target : targets_) {
        if (!haveVideo_) {
            const int row = RowOf(target);
            if (row < 0)
                continue;
            prefill_ = FromUtf8(FactoryModelPrefill(Cell(row, ColumnKeyMachineName())));
            std::string reply;
            const int status = Request(target, CGICMD_GETVIDEOINPUT, std::string(), reply);
            if (!ReadVideoInputTemplate(status, reply, video_))
                continue;
            haveVideo_ = true;
        }
        if (RowOf(target) < 0)
            continue;
        SetStatus(target, kStatusProcessing);
        target.marked = true;
    }
}

void FactoryRun::RestoreMarked()
{
    for (const FactoryTarget& target : targets_) {
        if (target.marked)
            SetStatus(target, target.previousStatus);
    }
}

void FactoryRun::TakeRows()
{
    if (taken_)
        return;
    taken_ = true;
    for (FactoryTarget& target : targets_) {
        if (RowOf(target) >= 0)
            target.owner = window_.TakeRow(target.mac);
    }
}

bool FactoryRun::WriteVideoFormat(int format)
{
    if (!SetVideoFormat(video_, format))
        return false;
    TakeRows();
    // Without a document from any camera there is nothing to write.
    const std::string content = haveVideo_ ? video_.ToString() : std::string();
    for (const FactoryTarget& target : targets_) {
        int status = -1;
        if (haveVideo_) {
            std::string reply;
            status = Request(target, CGICMD_SETVIDEOINPUT, content, reply);
        }
        SetStatus(target, VideoFormatStatus(status));
    }
    return true;
}

void FactoryRun::WriteModel(const wxString& typed)
{
    TakeRows();
    const std::string model = FactoryModelContent(ToUtf8(typed));
    for (const FactoryTarget& target : targets_) {
        std::string reply;
        SetStatus(target, SetModelStatus(Request(target, CGICMD_SETPARAMETER, model, reply)));
    }
}

void FactoryRun::Reset()
{
    TakeRows();
    DeviceAddressMap devices;
    for (const FactoryTarget& target : targets_) {
        const int row = RowOf(target);
        if (row >= 0)
            devices[target.mac] = Cell(row, ColumnKeyOldIpAddr());
    }
    ctrler_->LoadDefault(devices, kFactoryUserName, password_, CATEGORY_EMPTY, 0, kFactoryRequestTimeoutMs);
    // The batch says nothing of each device: every reset that went out is
    // this command's, and its reply gives the row the verdict.
    for (const FactoryTarget& target : targets_) {
        if (devices.count(target.mac) != 0)
            window_.JobTaken(target.mac, ResultOperation::FactoryReset, target.owner);
    }
}

}  // namespace

void FactoryCommands::FactorySettings()
{
    std::vector<int> rows;
    for (int row : rows_.CheckedRows()) {
        if (!rows_.IsLocked(row))
            rows.push_back(row);
    }
    const SecretLookup secret = ReadSecret(SecretName::FactoryPassword);
    if (!secret.found) {
        // Refused for every row it was meant for, the command's verdict
        // there from now on; the reporter says why.
        for (int row : rows) {
            window_.TakeRow(rows_.Cell(row, ToUtf8(ColumnKeyMacAddr())));
            rows_.WriteStatus(row, kStatusFail);
        }
        rows_.Refresh(false);
        ReportMissingSecret(SecretName::FactoryPassword, secret.reason);
        return;
    }
    const std::string macKey = ToUtf8(ColumnKeyMacAddr());
    const std::string statusKey = ToUtf8(ColumnKeyStatus());
    std::vector<FactoryTarget> targets;
    for (int row : rows)
        targets.push_back({rows_.Cell(row, macKey), rows_.Cell(row, statusKey), false});
    FactoryRun run(window_, rows_, secret.value, std::move(targets));
    run.AskVideo();

    FactoryDlg dialog(window_.DialogParent(), wxID_ANY, "Factory Settings", wxDefaultPosition, wxSize(380, 120),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.SetModelName(run.Prefill());
    if (prompter_.RunDialog(dialog) != wxID_OK) {
        run.RestoreMarked();
        return;
    }
    if (dialog.IsVideoFormatChecked() && !run.WriteVideoFormat(dialog.GetVideoFormat())) {
        wxLogMessage("Unknwon video type");
        run.RestoreMarked();
        return;
    }
    if (dialog.IsModelNameChecked())
        run.WriteModel(dialog.GetModelName());
    run.Reset();
}

}  // namespace nk

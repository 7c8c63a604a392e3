// The one path finished operations take into the device table: a result is
// decided by the result table (operations/ResultTable.h) and its row update
// applied to the row of its MAC, with the export file, the firmware
// countdown and the progress job it asks for. User-interface thread only;
// nothing here writes a log line, since login results, firmware keys and
// passwords pass through.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "GUI/ExportJobs.h"
#include "GUI/RowOwners.h"
#include "operations/ResultTable.h"

namespace nk {

class CapabilityStore;
class CtrlerFacade;
class RowView;

// What the writer asks of the window that owns it.
struct ResultWindow {
    // The menus and tools follow the rows' capabilities again.
    std::function<void()> updateCommands;
    // The firmware countdown of the row with that MAC cell starts for the
    // command `owner`.
    std::function<void(const wxString& mac, int seconds, RowOwner owner)> startCountdown;
    // The controller (may be null) and its command time-out.
    std::function<CtrlerFacade*()> ctrler;
    std::function<int()> commandTimeoutMs;
    std::function<std::time_t()> nowUtc;
    // The current search's generation (see DeviceSearch).
    std::function<std::uint64_t()> searchGeneration;
};

class ResultWriter {
public:
    // `rows` and `capabilities` are not owned and must outlive the writer.
    ResultWriter(RowView& rows, CapabilityStore& capabilities, ResultWindow window);

    // The outcome of {kind, operation} for the row of `mac`; nothing when no
    // row has that MAC or the table has no such entry. The outcome of a
    // command that no longer holds the row changes nothing in it and starts
    // no countdown or progress job; its export is written all the same, and
    // a progress job it ends is stopped.
    void Result(ResultKind kind, ResultOperation operation, const std::string& mac, const DeviceReply& reply);
    // Writes the update into the row of its MAC while its owner holds the
    // row (see RowOwners::Holds); false when there is no such row.
    bool Apply(const RowUpdate& update);
    // A command hands the row of `mac` over (see RowOwners).
    RowOwner TakeRow(const std::string& mac) { return owners_.Take(mac); }
    // The device's answers of `operation` that carry no command (the
    // replies of a job the controller took, a broadcast's results, a
    // vendor's login pages) are `owner`'s.
    void JobTaken(const std::string& mac, ResultOperation operation, RowOwner owner)
    {
        owners_.Await(mac, operation, owner);
    }
    // The login `owner` went out to the device and is on its way until each
    // of `answers` came (see RowOwners::LoginSent).
    void LoginSent(const std::string& mac, RowOwner owner, const std::vector<ResultOperation>& answers, bool broadcast);
    // A login of the device is on its way (a new search ends every one).
    bool LoginOnItsWay(const std::string& mac);
    // The broadcast commands ended (see RowOwners::BroadcastFinished).
    void BroadcastFinished();
    // An export into `folder` was sent to these devices: each answer is
    // written into the folder of the export it belongs to (see ExportJobs).
    // An answer no export waits on fails its export.
    void StartExport(const wxString& folder, const std::vector<ExportSend>& sends)
    {
        exports_.Start(folder, sends, SearchGeneration());
    }

private:
    int FindRow(const std::string& mac, bool anyCase) const;
    std::uint64_t SearchGeneration() const { return window_.searchGeneration ? window_.searchGeneration() : 0; }
    // A new search since the last call ends the logins on their way.
    void FollowSearch();
    void ApplyToRow(int row, const RowUpdate& update);
    // Writes the outcome's export into `folder`; false when nothing was
    // written whole.
    bool WriteExport(int row, const ResultOutcome& outcome, const wxString& folder) const;
    void StartTrace(int row, const std::string& mac, int category, RowOwner owner);
    // Each editable cell read-only exactly when its capability bit is clear.
    void FollowCapabilities(int row, const std::string& mac);

    RowView& rows_;
    CapabilityStore& capabilities_;
    ResultWindow window_;
    ExportJobs exports_;
    RowOwners owners_;
    // The search the logins on their way were sent in.
    std::uint64_t loginSearch_ = 0;
};

}  // namespace nk

// What a finished operation writes into its device's row, decided without a
// window: one table from {who answered, which operation} to the outcome (the
// STATUS text, the cells, the row's lock and capabilities, whether the reply
// is written to a file, the firmware countdown and progress job). Every
// driver callback and every result of the job manager and the broadcast
// commands goes through it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "operations/RowUpdate.h"

namespace nk {

// Who answered: a per-family driver, the job manager (Jobs: the maker's
// replies and every vendor's whose road goes through it) or the broadcast
// commands.
enum class ResultKind { SDM705, TKR61VV, ValueIP, ICatchDvr, Afreey, DynaColor, ICatch, Jobs, Broadcast };

enum class ResultOperation {
    SetIP,
    Login,
    Reboot,
    SaveConfig,
    UploadConfig,
    FactoryReset,
    UpdateFW,
    UpdateFWProgress,
    DVRInfo,
    SysInfo,
    NetworkInfo,
    FirmwareInfo,
    SetConfig,
};

// The answer as it arrived.
struct DeviceReply {
    // The job's HTTP status (-1: no connection); a broadcast's result code.
    // Driver callbacks have none.
    std::int32_t status = 0;
    // A driver callback's result text; a job's response.
    std::string body;
    // Firmware progress: the percent done; below 0 the flashing failed.
    std::int32_t percent = 0;
    // The command that asked for it (a driver's answer); 0 for a reply of
    // the controller, which belongs to the command whose job it ends.
    RowOwner owner = 0;
    // Values the job manager already read from the reply, by their names
    // (isDhcp "1"/"0", dns1, dns2, netmask, gateway, mask, dns, ipTypeText,
    // firmwareVersion, titleBar, modelNum, fileName).
    std::map<std::string, std::string> values;
};

// The text of the row's cell with that column key.
using RowCellReader = std::function<std::string(const char* key)>;

enum class ExportName {
    None,
    // From the device's file name, else the row's machine name, else its MAC.
    Device,
    // From the time in UTC, never overwriting an earlier export.
    Time,
};

struct ResultOutcome {
    RowUpdate update;
    // The reply is written to a file in the export folder; STATUS then shows
    // "Success" when it was written whole, "Fail" otherwise.
    ExportName exportName = ExportName::None;
    std::string exportData;
    std::string exportFileName;
    // The Afreey form of a device-named export.
    bool exportAfreey = false;
    // Seconds of the firmware countdown to start; 0 starts none.
    int countdown = 0;
    // The firmware-progress job starts for the row (with its job category)
    // or stops.
    bool startTrace = false;
    int traceCategory = 0;
    bool stopTrace = false;
};

using ResultDecision = ResultOutcome (*)(const DeviceReply& reply, const RowCellReader& row);

struct ResultEntry {
    ResultKind kind;
    ResultOperation operation;
    // "SDM705 SetIP" ...
    const char* name;
    // The row is found by its MAC in any letter case.
    bool macAnyCase;
    ResultDecision decide;
};

// Every known {kind, operation}.
const std::vector<ResultEntry>& ResultEntries();
// The entry of {kind, operation}; nullptr when there is none.
const ResultEntry* FindResultEntry(ResultKind kind, ResultOperation operation);
// The entry's outcome for the row of `mac`.
ResultOutcome DecideResult(const ResultEntry& entry, const std::string& mac, const DeviceReply& reply,
                           const RowCellReader& row);

}  // namespace nk

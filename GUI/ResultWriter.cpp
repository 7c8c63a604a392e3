/*
 * Turns device answers and row updates into changes on the listed rows. Result finds the answer's
 * row by MAC and settles which command owns the answer through owners_. It ends the export and
 * login waits even when the row is gone, then applies the decided outcome, writes any export file,
 * and may start a countdown or a firmware-progress trace. Every row write passes through
 * ApplyToRow, which drops the answer of a command that no longer holds the row. FollowSearch runs
 * before each owner step, so a new search generation ends the logins of the one before.
 */
#include "GUI/ResultWriter.h"

#include <cstdint>
#include <utility>

#include "GUI/ExportNames.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/RowView.h"
#include "core/FileBuffer.h"
#include "operations/CommandRules.h"
#include "operations/CtrlerFacade.h"
#include "operations/DeviceColumns.h"
#include "operations/JobSinks.h"

namespace nk {

namespace {

// The editable cells and the capability bit each follows after a login.
struct CellBit {
    const char* key;
    int bit;
};
// Both IP address and IP type follow CAP_SET_IP, so one missing bit locks both cells.
const CellBit kCellBits[] = {
    {kColumnKeyIpAddr, CAP_SET_IP}, {kColumnKeyIpType, CAP_SET_IP}, {kColumnKeyMachineName, CAP_SET_NAME},
    {kColumnKeyPort, CAP_SET_PORT}, {kColumnKeyMask, CAP_SET_MASK}, {kColumnKeyGateway, CAP_SET_GATEWAY},
    {kColumnKeyDns1, CAP_SET_DNS1}, {kColumnKeyDns2, CAP_SET_DNS2},
};

bool WriteFile(const wxString& path, const std::string& data)
{
    CFileWriter writer;
    // Success needs both SetData and Write to return 0; the path goes to the writer as UTF-8.
    return writer.SetData(data.data(), static_cast<std::int32_t>(data.size())) == 0 && writer.Write(ToUtf8(path)) == 0;
}

}  // namespace

ResultWriter::ResultWriter(RowView& rows, CapabilityStore& capabilities, ResultWindow window)
    : rows_(rows), capabilities_(capabilities), window_(std::move(window))
{
}

int ResultWriter::FindRow(const std::string& mac, bool anyCase) const
{
    // Returns a negative row when no listed row carries the MAC, which every caller checks before
    // writing.
    return anyCase ? rows_.FindRowByMacAnyCase(mac) : rows_.FindRowByMac(mac);
}

void ResultWriter::Result(ResultKind kind, ResultOperation operation, const std::string& mac, const DeviceReply& reply)
{
    FollowSearch();
    const ResultEntry* entry = FindResultEntry(kind, operation);
    // Without a result entry for this kind and operation the row stays -1, so only the owner
    // bookkeeping below runs and *entry is never read.
    const int row = entry ? FindRow(mac, entry->macAnyCase) : -1;
    // The row's own spelling of the MAC keys every owner lookup, so an any-case match still finds
    // the wait the row's command registered.
    const std::string listedMac = row >= 0 ? rows_.Cell(row, kColumnKeyMacAddr) : mac;
    // Every export answer ends its device's part of its export, whether its
    // row is still listed or not.
    const wxString folder = entry && operation == ResultOperation::SaveConfig
                                ? exports_.Answered(listedMac, SearchGeneration())
                                : wxString();
    // An answer that carries no command is the one of the command awaiting
    // it, and ends that wait in the same way; a progress job reports until
    // it is stopped.
    const RowOwner owner = reply.owner == 0
                               ? owners_.AnswerOf(listedMac, operation, operation != ResultOperation::UpdateFWProgress)
                               : reply.owner;
    // The answer ends what its login awaited, whether its row is still
    // listed or not.
    owners_.Answered(listedMac, operation, owner);
    if (row < 0)
        return;
    // DecideResult reads the row's cells through this lambda, so it sees their text as it stands
    // now.
    ResultOutcome outcome = DecideResult(*entry, mac, reply,
                                         [this, row](const char* key) { return rows_.Cell(row, key); });
    // Stamping the owner lets ApplyToRow's Holds check drop the outcome of a command that has lost
    // the row.
    outcome.update.owner = owner;
    // For an export, the status becomes the result of writing the file rather than the one
    // DecideResult set.
    if (outcome.exportName != ExportName::None)
        outcome.update.status = WriteExport(row, outcome, folder) ? kStatusSuccess : kStatusFail;
    ApplyToRow(row, outcome.update);
    CtrlerFacade* ctrler = window_.ctrler ? window_.ctrler() : nullptr;
    if (outcome.stopTrace && ctrler)
        ctrler->StopTraceFWProgress(mac);
    // A command no longer holding the row starts nothing more to wait for.
    if (!owners_.Holds(listedMac, owner))
        return;
    // Both the countdown and the trace start only for the command still holding the row, so a
    // superseded command leaves nothing new waiting.
    if (outcome.countdown > 0 && window_.startCountdown)
        window_.startCountdown(FromDeviceText(mac), outcome.countdown, owner);
    if (outcome.startTrace)
        StartTrace(row, mac, outcome.traceCategory, owner);
}

bool ResultWriter::Apply(const RowUpdate& update)
{
    const int row = FindRow(update.mac, update.macAnyCase);
    if (row < 0)
        return false;
    ApplyToRow(row, update);
    return true;
}

void ResultWriter::FollowSearch()
{
    const std::uint64_t search = SearchGeneration();
    // For example, with loginSearch_ at 3 and the search now at 4, every pending login ends and 4
    // is kept; a second call at 4 ends nothing.
    if (search != loginSearch_)
        owners_.EndLogins();
    loginSearch_ = search;
}

void ResultWriter::LoginSent(const std::string& mac, RowOwner owner, const std::vector<ResultOperation>& answers,
                             bool broadcast)
{
    FollowSearch();
    owners_.LoginSent(mac, owner, answers, broadcast);
}

bool ResultWriter::LoginOnItsWay(const std::string& mac)
{
    FollowSearch();
    return owners_.LoginOnItsWay(mac);
}

void ResultWriter::BroadcastFinished()
{
    FollowSearch();
    owners_.BroadcastFinished();
}

void ResultWriter::ApplyToRow(int row, const RowUpdate& update)
{
    // The capability store knows the MAC as the row lists it.
    const std::string mac = rows_.Cell(row, kColumnKeyMacAddr);
    // An earlier command's answer changes nothing: the row is the latest
    // command's.
    if (!owners_.Holds(mac, update.owner))
        return;
    if (update.status)
        rows_.WriteStatus(row, *update.status);
    // The capability is stored before FollowCapabilities below reads it, so cell locks match the
    // new bits.
    if (update.capability)
        capabilities_.Set(mac, update.capability->bits, update.capability->kind);
    for (const auto& [key, text] : update.cells)
        rows_.WriteCell(row, key, text);
    if (update.locked)
        rows_.LockRow(row, *update.locked);
    if (update.authorise)
        capabilities_.MarkAuthorised(mac);
    if (update.cellsFollowCapabilities || update.capability)
        FollowCapabilities(row, mac);
    if (update.refresh)
        rows_.Refresh(update.relayout);
    if (update.commands && window_.updateCommands)
        window_.updateCommands();
}

void ResultWriter::FollowCapabilities(int row, const std::string& mac)
{
    // For example, a device whose bits lack CAP_SET_PORT gets its PORT cell locked, while a set
    // bit unlocks the cell.
    for (const CellBit& cell : kCellBits)
        rows_.LockCell(row, cell.key, !capabilities_.Test(mac, cell.bit));
}

bool ResultWriter::WriteExport(int row, const ResultOutcome& outcome, const wxString& folder) const
{
    wxString path;
    if (outcome.exportName == ExportName::Device) {
        const wxString base = ExportBaseName(outcome.exportFileName, FromUtf8(rows_.Cell(row, kColumnKeyMachineName)),
                                             FromUtf8(rows_.Cell(row, kColumnKeyMacAddr)));
        // A false result leaves no path, and the caller writes "Fail".
        if (!ExportConfigPath(folder, base, FromUtf8(rows_.Cell(row, kColumnKeyIpAddr)), outcome.exportAfreey, path))
            return false;
    } else {
        // nowUtc, when set, supplies the time used in the ValueIP file name; otherwise the system
        // clock does.
        const std::time_t now = window_.nowUtc ? window_.nowUtc() : std::time(nullptr);
        if (!UniqueExportPath(folder, ValueIPExportName(now), path))
            return false;
    }
    return WriteFile(path, outcome.exportData);
}

void ResultWriter::StartTrace(int row, const std::string& mac, int category, RowOwner owner)
{
    CtrlerFacade* ctrler = window_.ctrler ? window_.ctrler() : nullptr;
    if (!ctrler)
        return;
    // The progress the job reports is the upload's.
    owners_.Await(rows_.Cell(row, kColumnKeyMacAddr), ResultOperation::UpdateFWProgress, owner);
    DeviceAddressMap devices;
    // The trace goes to the row's IPADDR:PORT, not to the OLDIPADDR or IPv6 rules of the job
    // roads.
    devices[mac] = rows_.Cell(row, kColumnKeyIpAddr) + ":" + rows_.Cell(row, kColumnKeyPort);
    // Without a timeout callback, kDefaultCommandTimeoutMs is used.
    ctrler->StartTraceFWProgress(devices, rows_.Cell(row, kColumnKeyUserName), rows_.Cell(row, kColumnKeyPassword),
                                 category,
                                 window_.commandTimeoutMs ? window_.commandTimeoutMs() : kDefaultCommandTimeoutMs);
}

}  // namespace nk

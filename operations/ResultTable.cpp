/*
 * Decides, without a window, what a finished operation writes into its device's row. One static
 * table maps each {kind, operation} pair to a decision function, which reads the reply and the
 * row's current cells and returns a ResultOutcome. FindResultEntry looks up a pair, and
 * DecideResult runs the entry's decision, then stamps the MAC and the entry's letter-case rule
 * onto the update. Driver decisions judge the callback's text, job decisions pass status and body
 * to DecideJobResult and copy its verdict, and information and broadcast decisions read the status
 * and the named values.
 */
#include "operations/ResultTable.h"

#include <string_view>

#include "core/CharCodes.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "operations/CommandRules.h"
#include "operations/DeviceColumns.h"
#include "operations/JobSinks.h"

namespace nk {

namespace {

const char kAfreey[] = "Afreey";
const char kFailedWord[] = "Failed";

using Reply = DeviceReply;
using Row = RowCellReader;

// Sets only the STATUS text and the repaint flag; cells, lock and commands are left unchanged.
ResultOutcome Status(const std::string& text, bool refresh = false)
{
    ResultOutcome outcome;
    outcome.update.status = text;
    outcome.update.refresh = refresh;
    return outcome;
}

// A result that renews the whole table: columns, paint and commands.
ResultOutcome Full(const char* status)
{
    ResultOutcome outcome = Status(status, true);
    outcome.update.relayout = true;
    outcome.update.commands = true;
    return outcome;
}

// Text counts as refused when it is empty or exactly "Failed"; for example, "failed" in lower case
// passes.
bool Refused(const std::string& result) { return result.empty() || result == kFailedWord; }

// A missing name yields "" instead of inserting a key, because the reply is const.
std::string Value(const Reply& reply, const char* name)
{
    const auto found = reply.values.find(name);
    return found == reply.values.end() ? std::string() : found->second;
}

// A DeviceInfo record's text at `path`; "" when it is missing or the record
// does not parse.
class Record {
public:
    // Parse runs in the initialiser; record_ is declared before parsed_, so it is constructed
    // before Parse is called on it.
    explicit Record(const std::string& text) : parsed_(record_.Parse(std::string_view(text)) == 0) {}
    std::string Text(const char* path) const
    {
        std::string text;
        // A failed parse and a missing path both give the same empty text, so callers cannot tell
        // them apart.
        if (parsed_ && record_.GetText(path, text) == 0)
            return text;
        return std::string();
    }

private:
    XmlElement record_;
    bool parsed_;
};

// `text` when it is well-formed UTF-8, otherwise "".
std::string StrictUtf8(const std::string& text) { return IsUtf8Text(text) ? text : std::string(); }

// ---------------------------------------------------------------------------
// Driver callbacks: the result text, "" (or "Failed") on failure.

ResultOutcome SetIPDone(const Reply& reply, const Row&)
{
    // For SetIP, any nonempty text counts as success, even "Failed"; the Login decisions use
    // Refused instead.
    return Status(reply.body.empty() ? kStatusFail : kStatusSuccess);
}

ResultOutcome SDM705SetIP(const Reply& reply, const Row& row)
{
    ResultOutcome outcome = SetIPDone(reply, row);
    // The device takes its new name as its model name.
    if (!reply.body.empty())
        outcome.update.cells[kColumnKeyModelName] = row(kColumnKeyMachineName);
    return outcome;
}

ResultOutcome ValueIPSetIP(const Reply& reply, const Row& row)
{
    ResultOutcome outcome = SetIPDone(reply, row);
    if (!reply.body.empty()) {
        // A successful ValueIP change unlocks the row and repaints it; a failure leaves the lock
        // as it was.
        outcome.update.locked = false;
        outcome.update.refresh = true;
    }
    return outcome;
}

ResultOutcome LoggedIn(bool unlock)
{
    // Full sets refresh, relayout and commands; authorise then marks the row as logged in.
    ResultOutcome outcome = Full(kStatusLogin);
    outcome.update.authorise = true;
    if (unlock)
        outcome.update.locked = false;
    return outcome;
}

ResultOutcome SDM705Login(const Reply& reply, const Row&)
{
    if (Refused(reply.body))
        return Status(kStatusFail);
    ResultOutcome outcome = LoggedIn(true);
    // Only the record's text at that key is taken. An unparsable body leaves the firmware cell
    // empty but still counts as a login.
    outcome.update.cells[kColumnKeyFwVersion] = Record(reply.body).Text(DeviceInfoKey[11]);
    return outcome;
}

ResultOutcome TKR61VVLogin(const Reply& reply, const Row&)
{
    if (Refused(reply.body))
        return Status(kStatusFail);
    ResultOutcome outcome = LoggedIn(true);
    // The whole body becomes the machine-name cell.
    outcome.update.cells[kColumnKeyMachineName] = reply.body;
    return outcome;
}

ResultOutcome ValueIPLogin(const Reply& reply, const Row&)
{
    // Only empty text counts as failure here, and the failure also asks for a repaint.
    if (reply.body.empty())
        return Status(kStatusFail, true);
    const Record record(reply.body);
    ResultOutcome outcome = LoggedIn(true);
    // The name is taken only when it is well-formed UTF-8.
    outcome.update.cells[kColumnKeyMachineName] = StrictUtf8(record.Text(DeviceInfoKey[7]));
    outcome.update.cells[kColumnKeyFwVersion] = record.Text(DeviceInfoKey[11]);
    outcome.update.cells[kColumnKeyIpType] = record.Text(DeviceInfoKey[1]);
    return outcome;
}

ResultOutcome ICatchDvrLogin(const Reply& reply, const Row&)
{
    if (Refused(reply.body))
        return Status(kStatusFail);
    const Record record(reply.body);
    // This login does not clear the lock; cellsFollowCapabilities leaves it to the row's
    // capabilities which cells open.
    ResultOutcome outcome = LoggedIn(false);
    outcome.update.cells[kColumnKeyMask] = record.Text(DeviceInfoKey[3]);
    outcome.update.cells[kColumnKeyGateway] = record.Text(DeviceInfoKey[4]);
    outcome.update.cells[kColumnKeyDns1] = record.Text(DeviceInfoKey[5]);
    outcome.update.cells[kColumnKeyIpType] = record.Text(DeviceInfoKey[1]);
    outcome.update.cellsFollowCapabilities = true;
    return outcome;
}

ResultOutcome RebootDone(bool failed)
{
    if (failed)
        return Status(kStatusFail);
    ResultOutcome outcome = Full(kStatusSuccess);
    outcome.update.locked = false;
    return outcome;
}

// SDM705 fails only on empty text; TKR61VV also fails on "Failed".
ResultOutcome SDM705Reboot(const Reply& reply, const Row&) { return RebootDone(reply.body.empty()); }

ResultOutcome TKR61VVReboot(const Reply& reply, const Row&) { return RebootDone(Refused(reply.body)); }

ResultOutcome ValueIPSaveConfig(const Reply& reply, const Row&)
{
    if (reply.body.empty())
        return Status(kStatusFail, true);
    ResultOutcome outcome;
    outcome.update.refresh = true;
    // The export is named from the UTC time and carries the body; STATUS is left for the export
    // step to set.
    outcome.exportName = ExportName::Time;
    outcome.exportData = reply.body;
    return outcome;
}

// ---------------------------------------------------------------------------
// The job manager: the decisions of DecideJobResult.

JobResult Job(JobOperation operation, const Reply& reply, const Row& row)
{
    JobResult job;
    job.operation = operation;
    // Each job decision gets the row's protocol alongside the reply's status and body.
    job.protocol = row(kColumnKeyProtocol);
    job.status = reply.status;
    job.body = reply.body;
    return job;
}

ResultOutcome FromJob(const JobOutcome& job)
{
    ResultOutcome outcome;
    // An empty status from DecideJobResult leaves the STATUS cell as it was.
    if (!job.status.empty())
        outcome.update.status = job.status;
    outcome.update.refresh = job.refresh;
    outcome.countdown = job.countdown;
    outcome.startTrace = job.startTrace;
    outcome.stopTrace = job.stopTrace;
    return outcome;
}

ResultOutcome JobSaveConfig(const Reply& reply, const Row& row)
{
    const JobOutcome job = DecideJobResult(Job(JobOperation::SaveConfig, reply, row));
    ResultOutcome outcome = FromJob(job);
    // The body becomes a device-named export only when the job decision asks for a write. The
    // Afreey form applies when the protocol cell is exactly "Afreey".
    if (job.writeFile) {
        outcome.exportName = ExportName::Device;
        outcome.exportData = reply.body;
        outcome.exportFileName = Value(reply, "fileName");
        outcome.exportAfreey = row(kColumnKeyProtocol) == kAfreey;
    }
    return outcome;
}

// One instance serves each operation whose decision needs nothing beyond the shared job fields.
template <JobOperation operation>
ResultOutcome JobReply(const Reply& reply, const Row& row)
{
    return FromJob(DecideJobResult(Job(operation, reply, row)));
}

ResultOutcome JobUpdateFW(const Reply& reply, const Row& row)
{
    JobResult job = Job(JobOperation::UpdateFW, reply, row);
    // The row's category text becomes the job category, which is also handed on as the category of
    // any progress trace started.
    job.category = CategoryIndex(row(kColumnKeyCategory));
    ResultOutcome outcome = FromJob(DecideJobResult(job));
    outcome.traceCategory = job.category;
    return outcome;
}

ResultOutcome JobProgress(const Reply& reply, const Row& row)
{
    // Progress carries no status or body; the decision sees the percent and the STATUS text the
    // row already shows.
    JobResult job;
    job.operation = JobOperation::UpdateFWProgress;
    job.percent = reply.percent;
    job.shownStatus = row(kColumnKeyStatus);
    return FromJob(DecideJobResult(job));
}

// A recorder's model, firmware and serial number; nothing at all unless the
// job succeeded with XML.
ResultOutcome DVRInfo(const Reply& reply, const Row&)
{
    ResultOutcome outcome;
    XmlElement xml;
    // A non-200 status, a body with no '<', or a body that fails to parse returns an empty
    // outcome, so nothing is repainted.
    if (reply.status != 200 || reply.body.find('<') == std::string::npos ||
        xml.Parse(std::string_view(reply.body)) != 0)
        return outcome;
    const std::pair<const char*, const char*> fields[] = {{"Model", kColumnKeyModelName},
                                                          {"Version", kColumnKeyFwVersion},
                                                          {"serialnum", kColumnKeySerialNum}};
    for (const auto& [element, key] : fields) {
        // The root itself may be the element, as in a body that is just <Model>X</Model>;
        // otherwise the root's children are searched.
        const XmlElement* found = xml.GetName() == element ? &xml : xml.FindChild(element);
        std::string text;
        if (found && found->GetText(found->GetName(), text) == 0)
            outcome.update.cells[key] = DiscoveredText(text);
    }
    // A parsed 200 reply renews the whole row even when none of the three fields was found.
    outcome.update.refresh = outcome.update.relayout = outcome.update.commands = true;
    return outcome;
}

// A vendor's information job: "Fail" unless it succeeded, then the cells of
// `fields` (column key, reply value, cut as a discovered text) and "Login".
ResultOutcome Information(const Reply& reply, std::initializer_list<std::pair<const char*, const char*>> fields)
{
    // Any status but 200, including -1 for no connection, gives a plain Fail with no repaint.
    if (reply.status != 200)
        return Status(kStatusFail);
    ResultOutcome outcome = Full(kStatusLogin);
    for (const auto& [key, name] : fields)
        outcome.update.cells[key] = DiscoveredText(Value(reply, name));
    return outcome;
}

ResultOutcome AfreeySysInfo(const Reply& reply, const Row&)
{
    return Information(reply, {{kColumnKeyMachineName, "titleBar"}});
}

ResultOutcome AfreeyNetworkInfo(const Reply& reply, const Row&)
{
    ResultOutcome outcome = Information(reply, {{kColumnKeyMask, "netmask"},
                                                {kColumnKeyGateway, "gateway"},
                                                {kColumnKeyDns1, "dns1"},
                                                {kColumnKeyDns2, "dns2"}});
    if (reply.status == 200) {
        // An isDhcp of "1" picks the first mode name; anything else, including a missing value,
        // picks the second.
        outcome.update.cells[kColumnKeyIpType] = kIpModeNames[Value(reply, "isDhcp") == "1" ? 0 : 1];
        // Logged in: the commands reach the row, so its cells open as its
        // capabilities allow.
        outcome.update.authorise = true;
        outcome.update.cellsFollowCapabilities = true;
    }
    return outcome;
}

ResultOutcome AfreeyFirmwareInfo(const Reply& reply, const Row&)
{
    return Information(reply, {{kColumnKeyFwVersion, "modelNum"}});
}

ResultOutcome DynaColorSysInfo(const Reply& reply, const Row&)
{
    ResultOutcome outcome = Information(
        reply, {{kColumnKeyFwVersion, "firmwareVersion"}, {kColumnKeyDns2, "dns2"}, {kColumnKeyIpType, "ipTypeText"}});
    if (reply.status == 200) {
        outcome.update.authorise = true;
        outcome.update.cellsFollowCapabilities = true;
    }
    return outcome;
}

ResultOutcome ICatchNetworkInfo(const Reply& reply, const Row&)
{
    // The job manager gives the addressing mode of every reply it read as a
    // recorder's settings; a 200 without it is a refusal or no such reply.
    if (Value(reply, "ipTypeText").empty())
        return Status(kStatusFail);
    return Information(reply, {{kColumnKeyMask, "mask"},
                               {kColumnKeyGateway, "gateway"},
                               {kColumnKeyDns1, "dns"},
                               {kColumnKeyIpType, "ipTypeText"}});
}

// ---------------------------------------------------------------------------
// Broadcast commands: result code 1 is success.

ResultOutcome BroadcastSetConfig(const Reply& reply, const Row&)
{
    // Result code 1 is success; any other code, 0 included, is Fail. Both ask for a repaint.
    return Status(reply.status == 1 ? kStatusSuccess : kStatusFail, true);
}

ResultOutcome BroadcastLogin(const Reply& reply, const Row&)
{
    ResultOutcome outcome = Status(reply.status == 1 ? kStatusLogin : kStatusFail, true);
    outcome.update.commands = true;
    if (reply.status == 1) {
        outcome.update.cellsFollowCapabilities = true;
        outcome.update.authorise = true;
    } else {
        // A failed broadcast login clears the stored account and locks the row.
        outcome.update.cells[kColumnKeyUserName] = std::string();
        outcome.update.cells[kColumnKeyPassword] = std::string();
        outcome.update.locked = true;
    }
    return outcome;
}

}  // namespace

const std::vector<ResultEntry>& ResultEntries()
{
    using K = ResultKind;
    using O = ResultOperation;
    // Built once on the first call. Only the two Broadcast entries find their row by MAC in any
    // letter case.
    static const std::vector<ResultEntry> entries = {
        {K::SDM705, O::SetIP, "SDM705 SetIP", false, SDM705SetIP},
        {K::TKR61VV, O::SetIP, "TKR61VV SetIP", false, SetIPDone},
        {K::ValueIP, O::SetIP, "ValueIP SetIP", false, ValueIPSetIP},
        {K::ICatchDvr, O::SetIP, "ICatchDvr SetIP", false, SetIPDone},
        {K::SDM705, O::Login, "SDM705 Login", false, SDM705Login},
        {K::TKR61VV, O::Login, "TKR61VV Login", false, TKR61VVLogin},
        {K::ValueIP, O::Login, "ValueIP Login", false, ValueIPLogin},
        {K::ICatchDvr, O::Login, "ICatchDvr Login", false, ICatchDvrLogin},
        {K::SDM705, O::Reboot, "SDM705 Reboot", false, SDM705Reboot},
        {K::TKR61VV, O::Reboot, "TKR61VV Reboot", false, TKR61VVReboot},
        {K::ValueIP, O::SaveConfig, "ValueIP SaveConfig", false, ValueIPSaveConfig},
        {K::Jobs, O::SaveConfig, "Jobs SaveConfig", false, JobSaveConfig},
        {K::Jobs, O::UploadConfig, "Jobs UploadConfig", false, JobReply<JobOperation::UploadConfig>},
        {K::Jobs, O::FactoryReset, "Jobs FactoryReset", false, JobReply<JobOperation::FactoryReset>},
        {K::Jobs, O::Reboot, "Jobs Reboot", false, JobReply<JobOperation::Reboot>},
        {K::Jobs, O::UpdateFW, "Jobs UpdateFW", false, JobUpdateFW},
        {K::Jobs, O::UpdateFWProgress, "Jobs UpdateFWProgress", false, JobProgress},
        {K::Jobs, O::DVRInfo, "Jobs DVRInfo", false, DVRInfo},
        {K::Afreey, O::SysInfo, "Afreey SysInfo", false, AfreeySysInfo},
        {K::Afreey, O::NetworkInfo, "Afreey NetworkInfo", false, AfreeyNetworkInfo},
        {K::Afreey, O::FirmwareInfo, "Afreey FirmwareInfo", false, AfreeyFirmwareInfo},
        {K::DynaColor, O::SysInfo, "DynaColor SysInfo", false, DynaColorSysInfo},
        {K::ICatch, O::NetworkInfo, "ICatch NetworkInfo", false, ICatchNetworkInfo},
        {K::Broadcast, O::SetConfig, "Broadcast SetConfig", true, BroadcastSetConfig},
        {K::Broadcast, O::Login, "Broadcast Login", true, BroadcastLogin},
    };
    return entries;
}

const ResultEntry* FindResultEntry(ResultKind kind, ResultOperation operation)
{
    // The search is linear and the first match wins, so a later duplicate pair would never be
    // reached.
    for (const ResultEntry& entry : ResultEntries()) {
        if (entry.kind == kind && entry.operation == operation)
            return &entry;
    }
    return nullptr;
}

ResultOutcome DecideResult(const ResultEntry& entry, const std::string& mac, const DeviceReply& reply,
                           const RowCellReader& row)
{
    // The MAC and case rule are set after the decision runs, so no decision function has to handle
    // them.
    ResultOutcome outcome = entry.decide(reply, row);
    outcome.update.mac = mac;
    outcome.update.macAnyCase = entry.macAnyCase;
    return outcome;
}

}  // namespace nk

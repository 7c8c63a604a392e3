// What each finished operation writes into its row, decided without a
// window: every {who answered, operation} of the result table with the
// device's reply, and the failure replies that must never read as success.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/CharCodes.h"
#include "discovery/DiscoverText.h"
#include "operations/ResultTable.h"

namespace {

using namespace nk;
using K = ResultKind;
using O = ResultOperation;
using Cells = std::map<std::string, std::string>;

// The outcome in one line: "STATUS | KEY=text,... | flags".
std::string Describe(const ResultOutcome& o)
{
    // Flags are appended in the fixed order below, so every expected string in Cases must list
    // them in that order.
    const RowUpdate& u = o.update;
    // "-" marks an update that sets no status, as distinct from one that sets an empty status.
    std::string text = u.status ? *u.status : "-";
    text += " |";
    std::string cells;
    // Cells are joined in the order the update holds them; the expected strings list them by key,
    // for example DNS1 before GATEWAY.
    for (const auto& [key, value] : u.cells)
        cells += (cells.empty() ? " " : ",") + key + "=" + value;
    text += cells.empty() ? " -" : cells;
    text += " |";
    auto flag = [&text](bool on, const std::string& name) {
        if (on)
            text += " " + name;
    };
    flag(u.macAnyCase, "anycase");
    // locked is optional: it prints "lock" when set to true, "unlock" when set to false, and
    // nothing when left unset.
    flag(u.locked && *u.locked, "lock");
    flag(u.locked && !*u.locked, "unlock");
    flag(u.authorise, "auth");
    flag(u.cellsFollowCapabilities, "caps");
    flag(u.refresh, "paint");
    flag(u.relayout, "layout");
    flag(u.commands, "cmds");
    // Device-named exports show the file name and the data, while time-named ones show the data
    // only; an empty file name gives "export:device::bytes".
    flag(o.exportName == ExportName::Device, "export:device:" + o.exportFileName + ":" + o.exportData);
    flag(o.exportName == ExportName::Time, "export:time:" + o.exportData);
    flag(o.exportAfreey, "afreey");
    // A countdown of zero counts as no countdown and adds no flag.
    flag(o.countdown > 0, "countdown:" + std::to_string(o.countdown));
    flag(o.startTrace, "trace:start:" + std::to_string(o.traceCategory));
    flag(o.stopTrace, "trace:stop");
    return text;
}

// Builds a reply; status, values and percent are the parts the job and broadcast entries read.
DeviceReply Reply(std::int32_t status, std::string body, Cells values = {}, std::int32_t percent = 0)
{
    DeviceReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.values = std::move(values);
    reply.percent = percent;
    return reply;
}

// Driver replies carry only text, so their status is 0.
DeviceReply Text(std::string body) { return Reply(0, std::move(body)); }

// Runs the entry for {kind, operation} against a row read through reader, where a missing cell
// reads as an empty string. A missing entry yields a default outcome rather than a crash. Every
// outcome must also name the MAC it was decided for.
ResultOutcome Decide(K kind, O operation, const DeviceReply& reply, const Cells& row)
{
    const ResultEntry* entry = FindResultEntry(kind, operation);
    if (!entry)
        return ResultOutcome();
    const RowCellReader reader = [&row](const char* key) {
        const auto found = row.find(key);
        return found == row.end() ? std::string() : found->second;
    };
    ResultOutcome outcome = DecideResult(*entry, "00:1A:2B:00:00:01", reply, reader);
    EXPECT_EQ(outcome.update.mac, "00:1A:2B:00:00:01");
    return outcome;
}

// The base row: a Tarsk NVR in Processing, whose CATEGORY gives the recorder category 4 seen in
// "upload, recorder".
const Cells kRow = {{"MACHINENAME", "Lobby"}, {"PROTOCOL", "Tarsk"}, {"CATEGORY", "NVR"}, {"STATUS", "Processing"}};

Cells RowWith(const std::string& key, const std::string& value)
{
    Cells row = kRow;
    row[key] = value;
    return row;
}

// A full device record with a two-byte UTF-8 character in DeviceName, so the name must pass
// through unchanged.
const char kRecord[] =
    "<DeviceInfo><Protocol>X</Protocol><IpType>DHCP</IpType><Ipv4><Addr>10.0.0.9</Addr>"
    "<Mask>255.255.0.0</Mask><Gateway>10.0.0.1</Gateway><DNS1>10.0.0.2</DNS1>"
    "<DNS2>10.0.0.3</DNS2></Ipv4><DeviceName>Kamera-\xC3\xBC</DeviceName>"
    "<FwVer>V9.1</FwVer></DeviceInfo>";
const char kCode1[] = "<ResponseStatus><statusCode>1</statusCode></ResponseStatus>";
const char kCode2[] = "<ResponseStatus><statusCode>2</statusCode></ResponseStatus>";
// The flags of a successful login that also unlocks the row; kFull is the same without unlock and
// authorise.
const char kLoggedIn[] = " unlock auth paint layout cmds";
const char kFull[] = " paint layout cmds";

struct ResultCase {
    const char* what;
    K kind;
    O operation;
    DeviceReply reply;
    Cells row;
    std::string expected;
};

std::vector<ResultCase> Cases()
{
    // The name starts a two-byte character but follows it with '(', so it is not UTF-8. The
    // expected row then blanks MACHINENAME and IPTYPE too, keeping only FWVERSION.
    const std::string badName = "<DeviceInfo><DeviceName>A\xC3(</DeviceName><FwVer>V1</FwVer></DeviceInfo>";
    const Cells afreeyNet = {
        {"isDhcp", "0"}, {"dns1", "1.1.1.1"}, {"dns2", "8.8.8.8"}, {"netmask", "255.0.0.0"}, {"gateway", "10.0.0.1"}};
    // SDM705 SetIP copies MACHINENAME into MODELNAME. A login with no readable record still logs
    // in, with an empty firmware. Afreey's name alone gives "Login" without authorise, while its
    // network result authorises and writes "Static IP" or "DHCP" from isDhcp. An iCatch network
    // reply with every value empty fails. Broadcast status 1 is success while 3 and 0 fail, and a
    // refused login clears USERNAME and PASSWORD and locks the row.
    return {
        {"SDM705 address", K::SDM705, O::SetIP, Text("Success"), kRow, "Success | MODELNAME=Lobby |"},
        {"TKR61VV address", K::TKR61VV, O::SetIP, Text("Success"), kRow, "Success | - |"},
        {"ValueIP address", K::ValueIP, O::SetIP, Text("OK"), kRow, "Success | - | unlock paint"},
        {"iCatch address", K::ICatchDvr, O::SetIP, Text("<DeviceInfo/>"), kRow, "Success | - |"},
        {"SDM705 login", K::SDM705, O::Login, Text(kRecord), kRow, std::string("Login | FWVERSION=V9.1 |") + kLoggedIn},
        {"SDM705 login, no record", K::SDM705, O::Login, Text("garbage"), kRow,
         std::string("Login | FWVERSION= |") + kLoggedIn},
        {"TKR61VV login", K::TKR61VV, O::Login, Text("Cam-7"), kRow,
         std::string("Login | MACHINENAME=Cam-7 |") + kLoggedIn},
        {"ValueIP login", K::ValueIP, O::Login, Text(kRecord), kRow,
         std::string("Login | FWVERSION=V9.1,IPTYPE=DHCP,MACHINENAME=Kamera-\xC3\xBC |") + kLoggedIn},
        {"ValueIP login, name not UTF-8", K::ValueIP, O::Login, Text(badName), kRow,
         std::string("Login | FWVERSION=V1,IPTYPE=,MACHINENAME= |") + kLoggedIn},
        {"iCatch login", K::ICatchDvr, O::Login, Text(kRecord), kRow,
         "Login | DNS1=10.0.0.2,GATEWAY=10.0.0.1,IPTYPE=DHCP,MASK=255.255.0.0 | auth caps paint layout cmds"},
        {"SDM705 reboot", K::SDM705, O::Reboot, Text("Success"), kRow, "Success | - | unlock paint layout cmds"},
        {"TKR61VV reboot", K::TKR61VV, O::Reboot, Text("Success"), kRow, "Success | - | unlock paint layout cmds"},
        {"ValueIP export", K::ValueIP, O::SaveConfig, Text("cfg"), kRow, "- | - | paint export:time:cfg"},
        {"export accepted, Afreey", K::Jobs, O::SaveConfig, Reply(200, "bytes", {{"fileName", "cfg_a"}}),
         RowWith("PROTOCOL", "Afreey"), "- | - | paint export:device:cfg_a:bytes afreey"},
        {"export accepted", K::Jobs, O::SaveConfig, Reply(200, "bytes"), kRow, "- | - | paint export:device::bytes"},
        {"import code 1", K::Jobs, O::UploadConfig, Reply(200, kCode1), kRow, "Success | - | paint"},
        {"import code 2", K::Jobs, O::UploadConfig, Reply(200, kCode2), kRow, "Fail | - | paint"},
        {"reset DynaColor 204", K::Jobs, O::FactoryReset, Reply(204, ""), RowWith("PROTOCOL", "DynaColor"),
         "Success | - | paint"},
        {"reboot code 1", K::Jobs, O::Reboot, Reply(200, kCode1), kRow, "Success | - | paint"},
        {"upload Afreey", K::Jobs, O::UpdateFW, Reply(200, ""), RowWith("PROTOCOL", "Afreey"), "- | - | countdown:300"},
        {"upload, recorder", K::Jobs, O::UpdateFW, Reply(200, kCode1), kRow, "Uploading | - | paint trace:start:4"},
        {"upload, unknown category", K::Jobs, O::UpdateFW, Reply(200, kCode1), RowWith("CATEGORY", "?"),
         "Fail | - | paint"},
        {"progress 55", K::Jobs, O::UpdateFWProgress, Reply(200, "", {}, 55), kRow, "Flushing 55 % | - |"},
        {"progress 55 shown", K::Jobs, O::UpdateFWProgress, Reply(200, "", {}, 55), RowWith("STATUS", "Flushing 55 %"),
         "- | - |"},
        {"progress 100", K::Jobs, O::UpdateFWProgress, Reply(200, "", {}, 100), kRow, "Success | - | paint trace:stop"},
        {"recorder information", K::Jobs, O::DVRInfo,
         Reply(200, "<DeviceInfo><Model>NVR-9</Model><serialnum>S1</serialnum></DeviceInfo>"), kRow,
         std::string("- | MODELNAME=NVR-9,SERIALNUM=S1 |") + kFull},
        {"recorder information, no XML", K::Jobs, O::DVRInfo, Reply(200, "Model NVR-9"), kRow, "- | - |"},
        // The device name alone is no login; the network result is.
        {"Afreey name", K::Afreey, O::SysInfo, Reply(200, "", {{"titleBar", "Gate"}}), kRow,
         std::string("Login | MACHINENAME=Gate |") + kFull},
        {"Afreey network, static", K::Afreey, O::NetworkInfo, Reply(200, "", afreeyNet), kRow,
         "Login | DNS1=1.1.1.1,DNS2=8.8.8.8,GATEWAY=10.0.0.1,IPTYPE=Static IP,MASK=255.0.0.0 | auth caps paint layout "
         "cmds"},
        {"Afreey network, DHCP", K::Afreey, O::NetworkInfo, Reply(200, "", {{"isDhcp", "1"}}), kRow,
         "Login | DNS1=,DNS2=,GATEWAY=,IPTYPE=DHCP,MASK= | auth caps paint layout cmds"},
        {"Afreey firmware", K::Afreey, O::FirmwareInfo, Reply(200, "", {{"modelNum", "M"}}), kRow,
         std::string("Login | FWVERSION=M |") + kFull},
        {"DynaColor information", K::DynaColor, O::SysInfo,
         Reply(200, "", {{"dns2", "8.8.4.4"}, {"ipTypeText", "DHCP"}, {"firmwareVersion", "2.0"}}), kRow,
         "Login | DNS2=8.8.4.4,FWVERSION=2.0,IPTYPE=DHCP | auth caps paint layout cmds"},
        {"iCatch network", K::ICatch, O::NetworkInfo,
         Reply(200, "", {{"ipTypeText", "DHCP"}, {"mask", "255.0.0.0"}, {"gateway", "10.0.0.1"}, {"dns", "10.0.0.2"}}),
         kRow, std::string("Login | DNS1=10.0.0.2,GATEWAY=10.0.0.1,IPTYPE=DHCP,MASK=255.0.0.0 |") + kFull},
        // A reply that is no recorder's settings comes with 200 and nothing.
        {"iCatch network, not read", K::ICatch, O::NetworkInfo,
         Reply(200, "", {{"ipTypeText", ""}, {"mask", ""}, {"gateway", ""}, {"dns", ""}}), kRow, "Fail | - |"},
        {"broadcast settings", K::Broadcast, O::SetConfig, Reply(1, ""), kRow, "Success | - | anycase paint"},
        {"broadcast settings refused", K::Broadcast, O::SetConfig, Reply(3, ""), kRow, "Fail | - | anycase paint"},
        {"broadcast login", K::Broadcast, O::Login, Reply(1, ""), kRow, "Login | - | anycase auth caps paint cmds"},
        {"broadcast login refused", K::Broadcast, O::Login, Reply(0, ""), kRow,
         "Fail | PASSWORD=,USERNAME= | anycase lock paint cmds"},
    };
}

// Each case compares the whole described outcome at once, so an extra flag or cell fails it as
// well.
TEST(ResultTable, EachReplyGivesItsRowUpdate)
{
    for (const ResultCase& c : Cases())
        EXPECT_EQ(Describe(Decide(c.kind, c.operation, c.reply, c.row)), c.expected) << c.what;
}

// The registry must hold unique names, FindResultEntry must return the very entry it holds (same
// address), and every entry must have a case in Cases.
TEST(ResultTable, EveryEntryIsFoundAndHasACase)
{
    const std::vector<ResultCase> cases = Cases();
    std::set<std::string> names;
    for (const ResultEntry& entry : ResultEntries()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
        EXPECT_EQ(FindResultEntry(entry.kind, entry.operation), &entry) << entry.name;
        bool covered = false;
        for (const ResultCase& c : cases)
            covered = covered || (c.kind == entry.kind && c.operation == entry.operation);
        EXPECT_TRUE(covered) << entry.name << " has no case";
    }
    // No ValueIP entry exists for firmware progress, so the lookup must return null.
    EXPECT_EQ(FindResultEntry(K::ValueIP, O::UpdateFWProgress), nullptr);
}

// 60,000 bytes with a three-byte character across the bound of a device
// text.
std::string LongDeviceText()
{
    // With M as kDiscoveredTextMax, the three-byte character takes bytes M-1 to M+1, so a plain
    // cut at M bytes would split it. The padding then brings the text to 60,000 bytes.
    std::string text(kDiscoveredTextMax - 1, 'n');
    text += "\xE4\xB8\xAD";
    return text + std::string(60000 - text.size(), 'n');
}

TEST(ResultTable, TheJobsLongDeviceTextsAreCutOnACharacterBoundary)
{
    const std::string sent = LongDeviceText();
    const std::string xml = "<DVR><Model>" + sent + "</Model><Version>" + sent + "</Version><serialnum>" + sent +
                            "</serialnum></DVR>";
    // cells is the number of cells each reply must fill with the long text.
    const struct {
        const char* what;
        K kind;
        O operation;
        DeviceReply reply;
        std::size_t cells;
    } cases[] = {
        {"Afreey name", K::Afreey, O::SysInfo, Reply(200, "", {{"titleBar", sent}}), 1},
        {"Afreey network", K::Afreey, O::NetworkInfo,
         Reply(200, "", {{"dns1", sent}, {"dns2", sent}, {"netmask", sent}, {"gateway", sent}}), 4},
        {"Afreey firmware", K::Afreey, O::FirmwareInfo, Reply(200, "", {{"modelNum", sent}}), 1},
        {"DynaColor information", K::DynaColor, O::SysInfo,
         Reply(200, "", {{"dns2", sent}, {"ipTypeText", sent}, {"firmwareVersion", sent}}), 3},
        {"iCatch network", K::ICatch, O::NetworkInfo,
         Reply(200, "", {{"ipTypeText", sent}, {"mask", sent}, {"gateway", sent}, {"dns", sent}}), 4},
        {"recorder information", K::Jobs, O::DVRInfo, Reply(200, xml), 3},
    };
    for (const auto& c : cases) {
        const ResultOutcome o = Decide(c.kind, c.operation, c.reply, kRow);
        std::size_t cut = 0;
        for (const auto& [key, text] : o.update.cells) {
            // Afreey's IPTYPE is chosen from isDhcp, not copied from the reply, so it is not
            // counted; the Afreey network case sends no isDhcp and still expects four cut cells.
            if (key == "IPTYPE" && c.kind == K::Afreey)
                continue;  // the program's own text
            // A cut on a character boundary keeps M-1 bytes here. That length lies inside the
            // allowed band of M-3 to M, the text is a prefix of what was sent, and it is still
            // valid UTF-8.
            EXPECT_LE(text.size(), kDiscoveredTextMax) << c.what << " " << key;
            EXPECT_GE(text.size(), kDiscoveredTextMax - 3) << c.what << " " << key;
            EXPECT_EQ(sent.compare(0, text.size(), text), 0) << c.what << " " << key;
            EXPECT_TRUE(IsUtf8Text(text)) << c.what << " " << key << ": cut inside a character";
            ++cut;
        }
        EXPECT_EQ(cut, c.cells) << c.what;
    }
}

// Driver kinds answer with text only; every other kind here answers with a status.
bool IsDriver(K kind) { return kind == K::SDM705 || kind == K::TKR61VV || kind == K::ValueIP || kind == K::ICatchDvr; }

// The failure replies the answerer of `entry` sends.
std::vector<DeviceReply> FailureReplies(const ResultEntry& entry)
{
    // Drivers fail with empty text. Logins other than ValueIP's, and TKR61VV's reboot, can also
    // fail with the word "Failed".
    if (IsDriver(entry.kind)) {
        std::vector<DeviceReply> replies = {Text("")};
        const bool failedWord = (entry.operation == O::Login && entry.kind != K::ValueIP) ||
                                (entry.operation == O::Reboot && entry.kind == K::TKR61VV);
        if (failedWord)
            replies.push_back(Text("Failed"));
        return replies;
    }
    // Broadcast fails with 0 or -1, since 1 reads as success.
    if (entry.kind == K::Broadcast)
        return {Reply(0, ""), Reply(-1, "")};
    // Job failures carry a failing status together with bodies and values that look like success:
    // statusCode 1, a name and file name, "OK", and percent -1.
    return {Reply(-1, "", {}, -1), Reply(404, kCode1, {{"titleBar", "T"}, {"fileName", "f"}}, -1),
            Reply(500, "OK", {}, -1)};
}

// Every entry is tried against every failure reply under three protocols, since job decisions look
// at the PROTOCOL cell.
TEST(ResultTable, AFailureReplyNeverReadsAsSuccessOrLogin)
{
    for (const ResultEntry& entry : ResultEntries()) {
        for (const char* protocol : {"Tarsk", "Afreey", "DynaColor"}) {
            for (const DeviceReply& reply : FailureReplies(entry)) {
                const ResultOutcome o = Decide(entry.kind, entry.operation, reply, RowWith("PROTOCOL", protocol));
                const std::string what = std::string(entry.name) + " " + protocol + " status " +
                                         std::to_string(reply.status) + " '" + reply.body + "'";
                const std::string status = o.update.status.value_or("");
                EXPECT_NE(status, "Success") << what;
                EXPECT_NE(status, "Login") << what;
                EXPECT_FALSE(o.update.authorise) << what;
                EXPECT_FALSE(o.update.locked.has_value() && !*o.update.locked) << what;
                EXPECT_EQ(o.exportName, ExportName::None) << what;
                EXPECT_EQ(o.countdown, 0) << what;
                EXPECT_FALSE(o.startTrace) << what;
                // Only broadcast may write cells on failure, as its refused login blanks USERNAME
                // and PASSWORD.
                EXPECT_TRUE(o.update.cells.empty() || entry.kind == K::Broadcast) << what;
            }
        }
    }
}

}  // namespace

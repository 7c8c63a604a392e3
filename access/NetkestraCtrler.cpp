/*
 * Turns the window's requests into work for three managers that all report to the one events sink:
 * broadcast operations go to CZTBroadcastMgr, HTTP jobs to one of two CHttpMgr instances, one
 * built with kRequestWorkers for commands and queries, one with kProgressWorkers for
 * firmware-progress jobs. Each HTTP job is assembled in a Job record, its address split into host
 * and port by set_address, and then either queued with AddRequest, its answer arriving later
 * through the sink, or run on the calling thread with RunRequest, its answer returned. Batch
 * operations reuse one template job for every device of a map. Ipv4Address serves the subnet
 * check, which masks a device's and each local adapter's address alike.
 */
#include "access/NetkestraCtrler.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "access/HttpCommand.h"
#include "access/HttpMgr.h"
#include "access/ICatchCommand.h"
#include "access/SplitAddress.h"
#include "access/UrlEncode.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/FileBuffer.h"
#include "core/xml/XmlElement.h"
#include "discovery/BroadcastMgr.h"

using nk::DiscoverProtocolEntry;
using nk::DiscoverProtocolTable;
using nk::IfAddrSource;
using nk::SystemIfAddrs;

namespace {

constexpr std::int32_t kRequestWorkers = 10;
constexpr std::int32_t kProgressWorkers = 20;
// Between the progress streams a batch starts.
constexpr int kTracePauseMs = 100;

// The all-ones MAC, passed to StartFind as its target.
const char kSearchAll[] = "FF:FF:FF:FF:FF:FF";
const char kBroadcastTarget[] = "255.255.255.255";
// Stamped as the version attribute of the record DynaColorSetIP broadcasts.
const char kDynaColorVersion[] = "1.3";

// Indexes into DeviceInfoKey.
constexpr int kKeyIpType = 1;
constexpr int kKeyIpv4Addr = 2;
constexpr int kKeyIpv4Mask = 3;
constexpr int kKeyIpv4Gateway = 4;
constexpr int kKeyIpv4Dns1 = 5;
constexpr int kKeyIpv4Dns2 = 6;
constexpr int kKeyDeviceName = 7;
constexpr int kKeyHttpPort = 8;
constexpr int kKeyMacAddr = 9;

// FixedJob looks names up as kCategoryNames[category] with no bound check, so each name must sit
// at the index of its category number.
const char* const kCategoryNames[nk::kCategoryCount] = {
    "CATEGORY_EMPTY",       "CATEGORY_IPCAM",          "CATEGORY_DVR",       "CATEGORY_MDVR",  "CATEGORY_NVR",
    "CATEGORY_AFREEYIPCAM", "CATEGORY_DYNACOLORIPCAM", "CATEGORY_ICATCHDVR", "CATEGORY_ONVIF",
};

// A DeviceInfo text parsed into `record`; false for anything else.
bool ParseRecord(XmlElement& record, const std::string& text)
{
    // Parse reports success with 0, and the root element must be DeviceInfo; any other document is
    // refused.
    return record.Parse(text) == 0 && record.GetName() == "DeviceInfo";
}

std::string Field(const XmlElement& record, int key)
{
    // value starts empty and is returned as GetText leaves it; GetText's result is not checked.
    std::string value;
    record.GetText(DeviceInfoKey[key], value);
    return value;
}

// The field's text, encoded to stand as a value in a query string.
std::string QueryField(const XmlElement& record, int key) { return nk::EncodeQueryValue(Field(record, key)); }

std::string Dotted(int a, int b, int c, int d)
{
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

// The network of `address` under `mask`, as an address of its own.
Ipv4Address Network(const Ipv4Address& address, const Ipv4Address& mask)
{
    return Ipv4Address(Dotted(address.Octet(0) & mask.Octet(0), address.Octet(1) & mask.Octet(1),
                              address.Octet(2) & mask.Octet(2), address.Octet(3) & mask.Octet(3)));
}

bool ValidIpv4Text(const std::string& text)
{
    const in_addr_t value = inet_addr(text.c_str());
    return value != 0 && value != INADDR_NONE;
}

// The bytes of a caller's buffer, copied once.
std::shared_ptr<const std::string> CopyOf(const IBuffer& buffer)
{
    const char* data = buffer.GetData();
    const std::int32_t size = buffer.GetSize();
    // A null or empty buffer gives an empty text, never a null pointer. The bytes are copied once
    // and the pointer is shared by every job of a batch.
    if (!data || size <= 0)
        return std::make_shared<const std::string>();
    return std::make_shared<const std::string>(data, static_cast<std::size_t>(size));
}

}  // namespace

// ---------------------------------------------------------------------------
// Ipv4Address

Ipv4Address::Ipv4Address(const std::string& text) : text_("0.0.0.0")
{
    if (!ValidIpv4Text(text))
        return;
    text_ = text;
    std::size_t from = 0;
    // For a dotted quad each octet is the number between two dots, cut to its low eight bits by
    // the mask with 0xFF.
    for (auto& octet : octets_) {
        const std::size_t dot = text.find('.', from);
        const std::string part = text.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        octet = static_cast<std::uint8_t>(std::strtoll(part.c_str(), nullptr, 10) & 0xFF);
        if (dot != std::string::npos)
            from = dot + 1;  // else the rest serves again
    }
}

// An index outside 0..3 gives 0 instead of reading past the array.
std::uint8_t Ipv4Address::Octet(int index) const { return index >= 0 && index < 4 ? octets_[index] : 0; }

bool Ipv4Address::IsValid() const { return ValidIpv4Text(text_); }

bool Ipv4Address::operator==(const Ipv4Address& other) const
{
    if (!IsValid() || !other.IsValid())
        return false;
    for (int i = 0; i < 4; ++i)
        if (octets_[i] != other.octets_[i])
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// CNetkestra_Ctrler

// One job or request as it is queued, sent and logged.
struct CNetkestra_Ctrler::Job {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;  // never logged
    std::int32_t category = 0;
    const char* categoryName = nullptr;  // where the operation fixes it; else the number is logged
    std::int32_t command = 0;
    const char* commandName = nullptr;
    // Starts as an empty shared text, so ContentText and run can always dereference it.
    std::shared_ptr<const std::string> content = std::make_shared<const std::string>();
    // A URL text or a file path is logged as it stands; anything else (a
    // configuration holding accounts, a firmware bundle, a document) only by
    // its length.
    bool logContent = true;
    std::int32_t option = 0;
    std::int32_t timeoutMs = 0;

    std::string CategoryText() const { return categoryName ? categoryName : std::to_string(category); }
    std::string CommandText() const { return commandName ? commandName : std::to_string(command); }
    std::string ContentText() const
    {
        // For example a firmware bundle of 2048 bytes is logged as "<2048 bytes>".
        return logContent ? *content : "<" + std::to_string(content->size()) + " bytes>";
    }
};

// The system's protocol table, the system's adapter source and an xdg-open launcher.
CNetkestra_Ctrler::CNetkestra_Ctrler(ICtrler_Events* events)
    : CNetkestra_Ctrler(events, DiscoverProtocolTable(), SystemIfAddrs, std::make_shared<nk::XdgOpenLauncher>())
{
}

// Every manager reports to the same events sink; the adapter source is kept as well, for
// IsInLocalSubnet.
CNetkestra_Ctrler::CNetkestra_Ctrler(ICtrler_Events* events, std::vector<DiscoverProtocolEntry> protocols,
                                     IfAddrSource adapters, std::shared_ptr<nk::IBrowserLauncher> launcher)
    : events_(events), broadcastMgr_(std::make_unique<CZTBroadcastMgr>(events_, std::move(protocols), adapters)),
      requestMgr_(std::make_unique<CHttpMgr>(kRequestWorkers, events_)),
      progressMgr_(std::make_unique<CHttpMgr>(kProgressWorkers, events_)), adapters_(adapters),
      launcher_(std::move(launcher))
{
}

CNetkestra_Ctrler::~CNetkestra_Ctrler()
{
    // The explicit resets fix the teardown order, broadcast manager first, then request, then
    // progress manager, whatever order the members are declared in.
    broadcastMgr_.reset();
    requestMgr_.reset();
    progressMgr_.reset();
}

// ---- broadcast requests -------------------------------------------------------

int CNetkestra_Ctrler::StartFindDevice(int timeoutMs)
{
    NK_LOG("CNetkestra_Ctrler::StartFindDevice", "StartFindDevice(%d)", timeoutMs);
    return broadcastMgr_->StartFind(timeoutMs, kSearchAll);
}

void CNetkestra_Ctrler::StopFindDevice()
{
    NK_LOG("CNetkestra_Ctrler::StopFindDevice", "StopFindDevice()");
    broadcastMgr_->Stop();
}

int CNetkestra_Ctrler::SetMac(const std::string& mac, const std::string& newMac, int durationMs,
                              const std::string& target)
{
    NK_LOG("CNetkestra_Ctrler::SetMac", "SetMac(%s, %s, %d, %s)", mac.c_str(), newMac.c_str(), durationMs,
           target.c_str());
    return broadcastMgr_->SetMac(mac, newMac, durationMs, target);
}

int CNetkestra_Ctrler::LogIn(const std::string& mac, const std::string& user, const std::string& password,
                             int durationMs, const std::string& target)
{
    NK_LOG("CNetkestra_Ctrler::LogIn", "LogIn(%s, %s, %d, %s)", mac.c_str(), user.c_str(), durationMs, target.c_str());
    return broadcastMgr_->Login(mac, user, password, durationMs, target);
}

int CNetkestra_Ctrler::SetIP(const std::string& deviceInfo, const std::string& user, const std::string& password,
                             int durationMs, const std::string& target)
{
    NK_LOG("CNetkestra_Ctrler::SetIP", "SetIP(%s, %s, %d, %s)", deviceInfo.c_str(), user.c_str(), durationMs,
           target.c_str());
    return broadcastMgr_->SetConfig(deviceInfo, user, password, durationMs, kBroadcastTarget);
}

int CNetkestra_Ctrler::DynaColorSetIP(const std::string& deviceInfo, int durationMs, const std::string& target)
{
    XmlElement record;
    if (!ParseRecord(record, deviceInfo))
        return -1;
    record.SetAttribute("DeviceInfo", "version", kDynaColorVersion);
    const std::string text = record.ToString();
    NK_LOG("CNetkestra_Ctrler::DynaColorSetIP", "SetIP(%s, , , %d, %s)", text.c_str(), durationMs, target.c_str());
    // The DynaColor record carries no account: user and password go empty, and the caller's target
    // is used.
    const int result = broadcastMgr_->SetConfig(text, "", "", durationMs, target);
    if (result < 0)
        NK_LOG("CNetkestra_Ctrler::DynaColorSetIP", "{2}SetIP Failed");
    return result;
}

// ---- jobs ---------------------------------------------------------------------

bool CNetkestra_Ctrler::set_address(Job& job, const std::string& address, const char* function, int line,
                                    const char* call)
{
    std::int32_t port = 0;
    // split_address fills job.host and a port that is narrowed to 16 bits; a refused address logs
    // the job's name, the address and a failure naming `call`, and the job is not sent.
    if (split_address(address, job.host, port)) {
        job.port = static_cast<std::uint16_t>(port);
        return true;
    }
    DebugPrintf("%s(#%d) %s: address %s refused", function, line, job.name.c_str(), address.c_str());
    DebugPrintf("%s(#%d) {2}%s Failed", function, line, call);
    return false;
}

int CNetkestra_Ctrler::queue(CHttpMgr& mgr, const char* function, int line, const Job& job)
{
    // The log shows the user but never the password, and the content according to logContent.
    DebugPrintf("%s(#%d) AddRequest(%s, %s, %u, %s, %s, %s, %s, %d, %d)", function, line, job.name.c_str(),
                job.host.c_str(), unsigned(job.port), job.user.c_str(), job.CategoryText().c_str(),
                job.CommandText().c_str(), job.ContentText().c_str(), job.option, job.timeoutMs);
    // The content goes to the manager as the shared pointer, so a batch's jobs share one copy of
    // the bytes. A negative result is logged and returned.
    const int result = mgr.AddRequest(job.name, job.host, job.port, job.user, job.password, job.category, job.command,
                                      job.content, job.option, job.timeoutMs);
    if (result < 0)
        DebugPrintf("%s(#%d) {2}AddRequest Failed", function, line);
    return result;
}

void CNetkestra_Ctrler::queue_batch(CHttpMgr& mgr, const char* function, int line, const DeviceAddressMap& devices,
                                    Job job, int pauseMs)
{
    // Each device's name comes from the map's key and its address from the value; a refused
    // address skips only that device and the batch goes on.
    for (const auto& [name, address] : devices) {
        job.name = name;
        if (set_address(job, address, function, line))
            queue(mgr, function, line, job);
        // The pause follows every device, the last and a refused one included: 100 ms for five
        // devices holds the caller about 500 ms.
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

int CNetkestra_Ctrler::run(const char* function, int line, const Job& job, std::string& response)
{
    DebugPrintf("%s(#%d) RunRequest(%s, %s, %u, %s, %s, %s, %s, %d, %d)", function, line, job.name.c_str(),
                job.host.c_str(), unsigned(job.port), job.user.c_str(), job.CategoryText().c_str(),
                job.CommandText().c_str(), job.ContentText().c_str(), job.option, job.timeoutMs);
    // RunRequest works on the calling thread and fills `response`, so the caller waits for the
    // device's answer.
    const int result = requestMgr_->RunRequest(job.name, job.host, job.port, job.user, job.password, job.category,
                                               job.command, *job.content, job.option, response, job.timeoutMs);
    if (result < 0)
        DebugPrintf("%s(#%d) {2}RunRequest Failed", function, line);
    return result;
}

namespace {

// A job template of the batches: the account, category, command and time-out.
template <class Job>
Job BatchJob(const std::string& user, const std::string& password, std::int32_t category, std::int32_t command,
             const char* commandName, std::int32_t timeoutMs)
{
    // Name, host, port, option and content stay at their defaults, and with categoryName null the
    // log shows the category as a number.
    Job job;
    job.user = user;
    job.password = password;
    job.category = category;
    job.command = command;
    job.commandName = commandName;
    job.timeoutMs = timeoutMs;
    return job;
}

}  // namespace

int CNetkestra_Ctrler::SaveConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                                  std::int32_t category, std::int32_t timeoutMs)
{
    queue_batch(*requestMgr_, "CNetkestra_Ctrler::SaveConfig", __LINE__, devices,
                BatchJob<Job>(user, password, category, CGICMD_SAVECONFIGURATION, "CGICMD_SAVECONFIGURATION",
                              timeoutMs));
    // A batch returns 0 whatever became of each device; refused addresses and failed AddRequest
    // calls are only logged.
    return 0;
}

int CNetkestra_Ctrler::LoadConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                                  std::int32_t category, const IBuffer* contentBuffer, std::int32_t option,
                                  std::int32_t timeoutMs)
{
    // Without a buffer nothing is queued and -1 is returned.
    if (!contentBuffer)
        return -1;
    Job job = BatchJob<Job>(user, password, category, CGICMD_UPLOADCONFIGURATION, "CGICMD_UPLOADCONFIGURATION",
                            timeoutMs);
    job.content = CopyOf(*contentBuffer);
    // The Afreey and DynaColor jobs post a file: the buffer holds its path.
    job.logContent = category == CATEGORY_AFREEYIPCAM || category == CATEGORY_DYNACOLORIPCAM;
    job.option = option;
    queue_batch(*requestMgr_, "CNetkestra_Ctrler::LoadConfig", __LINE__, devices, job);
    return 0;
}

int CNetkestra_Ctrler::UpgradeFW(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                                 std::int32_t category, const IBuffer* contentBuffer, std::int32_t timeoutMs)
{
    if (!contentBuffer)
        return -1;
    Job job;
    // A camera's upgrade starts with the upgrade-information page, an empty-category device
    // uploads at once; any other category queues nothing, logs nothing and still returns 0.
    if (category == CATEGORY_IPCAM)
        job = BatchJob<Job>(user, password, category, CGICMD_FWUPGRADEINFO, "CGICMD_FWUPGRADEINFO", timeoutMs);
    else if (category == CATEGORY_EMPTY)
        job = BatchJob<Job>(user, password, category, CGICMD_UPDATEFIRMWARE, "CGICMD_UPDATEFIRMWARE", timeoutMs);
    else
        return 0;
    job.content = CopyOf(*contentBuffer);
    // A firmware bundle is logged by its length only.
    job.logContent = false;
    queue_batch(*requestMgr_, "CNetkestra_Ctrler::UpgradeFW", __LINE__, devices, job);
    return 0;
}

int CNetkestra_Ctrler::Reboot(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                              std::int32_t category, std::int32_t timeoutMs)
{
    queue_batch(*requestMgr_, "CNetkestra_Ctrler::Reboot", __LINE__, devices,
                BatchJob<Job>(user, password, category, CGICMD_REBOOT, "CGICMD_REBOOT", timeoutMs));
    return 0;
}

int CNetkestra_Ctrler::LoadDefault(const DeviceAddressMap& devices, const std::string& user,
                                   const std::string& password, std::int32_t category, std::int32_t option,
                                   std::int32_t timeoutMs)
{
    Job job = BatchJob<Job>(user, password, category, CGICMD_FACTORYRESET, "CGICMD_FACTORYRESET", timeoutMs);
    job.option = option;
    queue_batch(*requestMgr_, "CNetkestra_Ctrler::LoadDefault", __LINE__, devices, job);
    return 0;
}

int CNetkestra_Ctrler::StartTraceFWProgress(const DeviceAddressMap& devices, const std::string& user,
                                            const std::string& password, std::int32_t category, std::int32_t timeoutMs)
{
    // These jobs go to the progress manager, with a pause after each device.
    queue_batch(*progressMgr_, "CNetkestra_Ctrler::StartTraceFWProgress", __LINE__, devices,
                BatchJob<Job>(user, password, category, CGICMD_UPDATEFIRMWAREPROGRESS, "CGICMD_UPDATEFIRMWAREPROGRESS",
                              timeoutMs),
                kTracePauseMs);
    return 0;
}

int CNetkestra_Ctrler::StopTraceFWProgress(const std::string& name)
{
    NK_LOG("CNetkestra_Ctrler::StopTraceFWProgress", "StopTraceFWProgress(%s)", name.c_str());
    // MakeJobKey of the name and CGICMD_UPDATEFIRMWAREPROGRESS names the job that
    // StartTraceFWProgress queued for that device.
    progressMgr_->Stop(nk::MakeJobKey(name, CGICMD_UPDATEFIRMWAREPROGRESS));
    progressMgr_->RunNextTask();
    return 0;
}

// ---- single jobs ----------------------------------------------------------------

int CNetkestra_Ctrler::SingleReboot(const std::string& name, const std::string& address, const std::string& user,
                                    const std::string& password, std::int32_t category, std::int32_t timeoutMs)
{
    Job job = BatchJob<Job>(user, password, category, CGICMD_REBOOT, "CGICMD_REBOOT", timeoutMs);
    job.name = name;
    // A refused address gives -1; otherwise 0 is returned even when AddRequest failed, since
    // queue's result is dropped.
    if (!set_address(job, address, "CNetkestra_Ctrler::SingleReboot", __LINE__))
        return -1;
    queue(*requestMgr_, "CNetkestra_Ctrler::SingleReboot", __LINE__, job);
    return 0;
}

int CNetkestra_Ctrler::SingleLoadDefault(const std::string& name, const std::string& address, const std::string& user,
                                         const std::string& password, std::int32_t category, std::int32_t timeoutMs)
{
    Job job = BatchJob<Job>(user, password, category, CGICMD_FACTORYRESET, "CGICMD_FACTORYRESET", timeoutMs);
    job.name = name;
    if (!set_address(job, address, "CNetkestra_Ctrler::SingleLoadDefault", __LINE__))
        return -1;
    queue(*requestMgr_, "CNetkestra_Ctrler::SingleLoadDefault", __LINE__, job);
    return 0;
}

namespace {

// A single job of a fixed category and command.
template <class Job>
Job FixedJob(const std::string& name, const std::string& user, const std::string& password, std::int32_t category,
             std::int32_t command, const char* commandName, std::int32_t timeoutMs)
{
    Job job = BatchJob<Job>(user, password, category, command, commandName, timeoutMs);
    job.name = name;
    // Only the fixed CATEGORY_ constants of the callers below may reach this index.
    job.categoryName = kCategoryNames[category];
    return job;
}

}  // namespace

int CNetkestra_Ctrler::ZTQueryDVRInfo(const std::string& name, const std::string& address, const std::string& user,
                                      const std::string& password, std::int32_t timeoutMs)
{
    Job job = FixedJob<Job>(name, user, password, CATEGORY_EMPTY, CGICMD_DVRINFO, "CGICMD_DVRINFO", timeoutMs);
    if (!set_address(job, address, "CNetkestra_Ctrler::ZTQueryDVRInfo", __LINE__))
        return -1;
    // Unlike SingleReboot, the result of queue is returned, so a refused AddRequest surfaces as a
    // negative value.
    return queue(*requestMgr_, "CNetkestra_Ctrler::ZTQueryDVRInfo", __LINE__, job);
}

int CNetkestra_Ctrler::AfreeyLogin(const std::string& name, const std::string& address, const std::string& user,
                                   const std::string& password, std::int32_t timeoutMs)
{
    const char* const kWhere = "CNetkestra_Ctrler::AfreeyLogin";
    const std::pair<std::int32_t, const char*> pages[] = {{AFREEYCGI_SYSINFO, "AFREEYCGI_SYSINFO"},
                                                          {AFREEYCGI_NETWORKINFO, "AFREEYCGI_NETWORKINFO"},
                                                          {AFREEYCGI_FIRMWAREINFO, "AFREEYCGI_FIRMWAREINFO"}};
    // A login is its three pages: while one of an earlier login waits or
    // runs, the manager would refuse that page of this one with nobody told,
    // so none of them goes out.
    for (const auto& page : pages) {
        if (requestMgr_->HasJob(name, page.first)) {
            DebugPrintf("CNetkestra_Ctrler::AfreeyLogin(#%d) %s: a login still waits or runs", __LINE__, name.c_str());
            DebugPrintf("CNetkestra_Ctrler::AfreeyLogin(#%d) {2}AddRequest Failed", __LINE__);
            return -1;
        }
    }
    // The address is split once; only the command and its log name change from page to page.
    Job job = FixedJob<Job>(name, user, password, CATEGORY_AFREEYIPCAM, pages[0].first, pages[0].second, timeoutMs);
    if (!set_address(job, address, kWhere, __LINE__))
        return -1;
    int result = 0;
    for (const auto& page : pages) {
        job.command = page.first;
        job.commandName = page.second;
        // A refused page does not stop the others: each is tried in order, and -1 reports that any
        // of them failed.
        if (queue(*requestMgr_, kWhere, __LINE__, job) < 0)
            result = -1;
    }
    return result;
}

int CNetkestra_Ctrler::AfreeyUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                                      const std::string& password, const std::string& file, std::int32_t timeoutMs)
{
    Job job = FixedJob<Job>(name, user, password, CATEGORY_AFREEYIPCAM, AFREEYCGI_UPDATEFIRMWARE,
                            "AFREEYCGI_UPDATEFIRMWARE", timeoutMs);
    // The content is the file path, logged as it stands since logContent keeps its default.
    job.content = std::make_shared<const std::string>(file);
    if (!set_address(job, address, "CNetkestra_Ctrler::AfreeyUpgradFW", __LINE__))
        return -1;
    queue(*requestMgr_, "CNetkestra_Ctrler::AfreeyUpgradFW", __LINE__, job);
    return 0;
}

int CNetkestra_Ctrler::AfreeySetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                                   const std::string& password, std::int32_t timeoutMs)
{
    const char* const kWhere = "CNetkestra_Ctrler::AfreeySetIP";
    XmlElement record;
    if (!ParseRecord(record, deviceInfo))
        return -1;
    // The job is named by the record's MAC field, not by a name from the caller, so its reports
    // carry that MAC.
    Job job = FixedJob<Job>(Field(record, kKeyMacAddr), user, password, CATEGORY_AFREEYIPCAM, AFREEYCGI_SETDEVICENAME,
                            "AFREEYCGI_SETDEVICENAME", timeoutMs);
    if (!set_address(job, address, kWhere, __LINE__))
        return -1;

    std::string network;
    const std::string ipType = Field(record, kKeyIpType);
    // The three names of IpTypeName map to IPType 0, 1 and 2; any other type leaves IPType out,
    // and the query then starts with "&IPAddr=".
    if (ipType == IpTypeName[0])
        network = "&IPType=0";
    else if (ipType == IpTypeName[1])
        network = "&IPType=1";
    else if (ipType == IpTypeName[2])
        network = "&IPType=2";
    // Every value is query-encoded, and the text starts with "&" in every case.
    network += "&IPAddr=" + QueryField(record, kKeyIpv4Addr) + "&Netmask=" + QueryField(record, kKeyIpv4Mask) +
               "&Gateway=" + QueryField(record, kKeyIpv4Gateway) + "&DNS1=" + QueryField(record, kKeyIpv4Dns1) +
               "&DNS2=" + QueryField(record, kKeyIpv4Dns2) + "&HttpPort=" + QueryField(record, kKeyHttpPort);

    // The name first, on this thread; its answer is not needed.
    job.content = std::make_shared<const std::string>(QueryField(record, kKeyDeviceName));
    std::string response;
    // The network change below is queued whether or not the name change succeeded; run's result is
    // dropped.
    run(kWhere, __LINE__, job, response);

    job.command = AFREEYCGI_SETNETWORK;
    job.commandName = "AFREEYCGI_SETNETWORK";
    job.content = std::make_shared<const std::string>(network);
    // queue's result is dropped as well: a set-up that got this far returns 0.
    queue(*requestMgr_, kWhere, __LINE__, job);
    return 0;
}

int CNetkestra_Ctrler::DynaColorLogin(const std::string& name, const std::string& address, const std::string& user,
                                      const std::string& password, std::int32_t timeoutMs)
{
    Job job = FixedJob<Job>(name, user, password, CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_SYSINFO, "DYNACOLORCGI_SYSINFO",
                            timeoutMs);
    if (!set_address(job, address, "CNetkestra_Ctrler::DynaColorLogin", __LINE__))
        return -1;
    return queue(*requestMgr_, "CNetkestra_Ctrler::DynaColorLogin", __LINE__, job);
}

int CNetkestra_Ctrler::DynaColorSetIP(const std::string& address, const std::string& deviceInfo,
                                      const std::string& user, const std::string& password, std::int32_t timeoutMs)
{
    const char* const kWhere = "CNetkestra_Ctrler::DynaColorSetIP";
    XmlElement record;
    if (!ParseRecord(record, deviceInfo))
        return -1;
    std::string query;
    const std::string ipType = Field(record, kKeyIpType);
    // The first IpTypeName selects DHCP and adds no addresses; the second sends the static
    // addresses; any other type is refused with -1 before any job is made.
    if (ipType == IpTypeName[0]) {
        query = "&Network.BootProto=dhcp";
    } else if (ipType == IpTypeName[1]) {
        query = "&Network.BootProto=none&Network.IPAddress=" + QueryField(record, kKeyIpv4Addr) +
                "&Network.SubnetMask=" + QueryField(record, kKeyIpv4Mask) +
                "&Network.DefaultRouter=" + QueryField(record, kKeyIpv4Gateway) +
                "&Network.DNSServer1=" + QueryField(record, kKeyIpv4Dns1) +
                "&Network.DNSServer2=" + QueryField(record, kKeyIpv4Dns2);
    } else {
        return -1;
    }
    // Both branches end with the port and host name: for DHCP, port 80 and name cam, the query is
    // "&Network.BootProto=dhcp&Network.Port=80&Network.HostName=cam".
    query += "&Network.Port=" + QueryField(record, kKeyHttpPort) +
             "&Network.HostName=" + QueryField(record, kKeyDeviceName);
    // As in AfreeySetIP, the job is named by the record's MAC field.
    Job job = FixedJob<Job>(Field(record, kKeyMacAddr), user, password, CATEGORY_DYNACOLORIPCAM,
                            DYNACOLORCGI_SETNETWORK, "DYNACOLORCGI_SETNETWORK", timeoutMs);
    if (!set_address(job, address, kWhere, __LINE__))
        return -1;
    job.content = std::make_shared<const std::string>(query);
    queue(*requestMgr_, kWhere, __LINE__, job);
    return 0;
}

int CNetkestra_Ctrler::DynaColorUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                                         const std::string& password, const std::string& file, std::int32_t timeoutMs)
{
    // Once its page answered, an upgrade's upload is a job of its own. While
    // one waits or runs, the next upgrade's upload would be refused with
    // nobody told: that upgrade is refused before its page goes out.
    if (requestMgr_->HasJob(name, CGICMD_UPDATEFIRMWARE)) {
        DebugPrintf("CNetkestra_Ctrler::DynaColorUpgradFW(#%d) %s: an upload still waits or runs", __LINE__,
                    name.c_str());
        DebugPrintf("CNetkestra_Ctrler::DynaColorUpgradFW(#%d) {2}AddRequest Failed", __LINE__);
        return -1;
    }
    // Only the page before the upgrade is queued here, with the file path as its content.
    Job job = FixedJob<Job>(name, user, password, CATEGORY_DYNACOLORIPCAM, DYNACOLORCGI_BEFOREUPGRADE,
                            "DYNACOLORCGI_BEFOREUPGRADE", timeoutMs);
    job.content = std::make_shared<const std::string>(file);
    if (!set_address(job, address, "CNetkestra_Ctrler::DynaColorUpgradFW", __LINE__))
        return -1;
    queue(*requestMgr_, "CNetkestra_Ctrler::DynaColorUpgradFW", __LINE__, job);
    return 0;
}

int CNetkestra_Ctrler::ICatchLogin(const std::string& name, const std::string& address, const std::string& user,
                                   const std::string& password, std::int32_t timeoutMs)
{
    Job job = FixedJob<Job>(name, user, password, CATEGORY_ICATCHDVR, ICATCHCGI_NETWORKINFO, "ICATCHCGI_NETWORKINFO",
                            timeoutMs);
    // The login document is posted from memory and logged by its length only.
    job.content = std::make_shared<const std::string>(nk::MakeICatchLoginDocument());
    job.logContent = false;
    if (!set_address(job, address, "CNetkestra_Ctrler::ICatchLogin", __LINE__))
        return -1;
    return queue(*requestMgr_, "CNetkestra_Ctrler::ICatchLogin", __LINE__, job);
}

int CNetkestra_Ctrler::SendHttpReq(const std::string& name, const std::string& address, const std::string& user,
                                   const std::string& password, std::int32_t category, std::int32_t command,
                                   std::string& response, const std::string& content, std::int32_t timeoutMs)
{
    Job job = BatchJob<Job>(user, password, category, command, nullptr, timeoutMs);
    job.name = name;
    // "RunRequest" makes a refused address's failure line name the call this method makes.
    if (!set_address(job, address, "CNetkestra_Ctrler::SendHttpReq", __LINE__, "RunRequest"))
        return -1;
    // There the content names the page: it must stay one name.
    const bool namesPage = command == CGICMD_SETPARAMETER && (category == CATEGORY_EMPTY || category == CATEGORY_IPCAM);
    // The page name is encoded and logged as it stands; any other content may carry settings and
    // is logged by length only.
    job.content = std::make_shared<const std::string>(namesPage ? nk::EncodePathText(content) : content);
    job.logContent = namesPage;
    // Blocks until RunRequest has the device's answer, which `response` receives.
    return run("CNetkestra_Ctrler::SendHttpReq", __LINE__, job, response);
}

bool CNetkestra_Ctrler::HasJob(const std::string& name, std::int32_t command)
{
    // Only the request manager is asked; jobs of the progress manager are not seen here.
    return requestMgr_->HasJob(name, command);
}

// ---- browser and subnet -----------------------------------------------------------

int CNetkestra_Ctrler::ConnectDevice(const std::string& host, const std::string& page)
{
    NK_LOG("CNetkestra_Ctrler::ConnectDevice", "ConnectDevice(%s, %s)", host.c_str(), page.c_str());
    std::string address;
    int result = -1;
    // A failed address build or a missing launcher gives -1 without launching; a non-zero result
    // of Open or any exception thrown by it gives -1 too.
    if (nk::MakeBrowserAddress(host, page, address) && launcher_) {
        try {
            result = launcher_->Open(address) == 0 ? 0 : -1;
        } catch (...) {
            result = -1;
        }
    }
    if (result != 0)
        NK_LOG("CNetkestra_Ctrler::ConnectDevice", "{2}ConnectDevice Failed");
    return result;
}

bool CNetkestra_Ctrler::IsInLocalSubnet(const std::string& ip, const std::string& mask)
{
    // The adapters are enumerated afresh through the stored source on every call.
    CZTNetAdapter adapters(adapters_);
    adapters.Enumerate();
    const Ipv4Address netmask(mask);
    const Ipv4Address device = Network(Ipv4Address(ip), netmask);
    for (int i = 0; i < adapters.GetCount(); ++i) {
        std::string local;
        // GetIPv4's result is not checked; local is used as it is left.
        adapters.GetIPv4(i, local);
        if (Network(Ipv4Address(local), netmask) == device)
            return true;
    }
    return false;
}

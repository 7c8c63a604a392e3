/*
 * Queues HTTP jobs for devices, keyed by device name and command, runs them on a fixed number of
 * CHttpThread slots, and reports each outcome to an IHttpMgrEvent sink on the window's thread.
 * AddRequest builds the url, picks the call from QueuedRule and either starts a worker at once
 * (the task goes into ProcessingList) or parks the task in WaitingList. On a worker thread,
 * done_callback and data_callback mark the task finished or copy a stream chunk, push a key or a
 * notify under mutex_, and post a window message. HttpMgrWndProc then collects one job per message
 * (GetTask, Stop, RunNextTask) and hands it to the category's report, and progress chunks go
 * through scan_chunk, which keeps an incomplete record per key in tails_. RunRequest is a separate
 * synchronous path that lists nothing and uses its own CHttpHelper.
 */
#include "access/HttpMgr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "access/DeviceFileName.h"
#include "access/HttpHelper.h"
#include "access/ICatchCommand.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/ExtractBetween.h"
#include "core/xml/XmlElement.h"

using nk::HWND;
using nk::LPARAM;
using nk::LRESULT;
using nk::UINT;
using nk::WPARAM;

namespace {

// How long a device may stay silent after a firmware upload: it checks the
// image before it answers (the main window gives a device as long to flash).
constexpr std::int32_t kFirmwareSilenceMs = 300000;

// Where the ONVIF requests go: conformant devices answer nothing useful at "/".
const char kOnvifServicePath[] = "/onvif/device_service";
// A whole header line; RunRequest adds it only for the GetDeviceInformation query, so the other
// ONVIF posts go out with the helper's default content type.
const char kOnvifContentType[] = "Content-Type: application/soap+xml; charset=utf-8";

// FormPost posts the file at the path the content names; FormData posts the
// content itself, from memory, as a file of the rule's name and type.
enum class Call { None, Get, Put, Post, FormPost, FormData, Stream };

// How a job of a category and command is sent: the call, and the form field
// of a multipart post ("" for a post without body).
struct Rule {
    // None marks a pair with no request; Queueable refuses it, so such a job is never listed.
    Call call = Call::None;
    // For FormPost an empty field makes start_task send an empty path, which post_form turns into
    // a POST without body; for FormData it is the part name, which post_form_data refuses when
    // empty.
    const char* field = "";
    // fileName and type are read only for FormData; every other rule leaves them "".
    const char* fileName = "";
    const char* type = "";
};

// Inclusive at both ends: Between(5, 5, 7) and Between(7, 5, 7) are both true, Between(8, 5, 7) is
// false.
bool Between(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// The start table of queued jobs.
Rule QueuedRule(std::int32_t category, std::int32_t command)
{
    // Each listed category returns an empty Rule (Call::None) for a command it does not name; any
    // other category falls to the default table, keyed by command alone.
    switch (category) {
    case CATEGORY_AFREEYIPCAM:
        if (command == AFREEYCGI_UPDATEFIRMWARE)
            return {Call::FormPost, "frmfile"};
        if (command == CGICMD_SAVECONFIGURATION)
            return {Call::FormPost, ""};
        if (command == CGICMD_UPLOADCONFIGURATION)
            return {Call::FormPost, "importfile"};
        if (Between(command, CGICMD_FACTORYRESET, AFREEYCGI_SETNETWORK))
            return {Call::Get};
        return {};
    case CATEGORY_DYNACOLORIPCAM:
        if (command == CGICMD_UPDATEFIRMWARE)
            return {Call::FormPost, "uImage_userland"};
        if (command == CGICMD_SAVECONFIGURATION || Between(command, CGICMD_FACTORYRESET, DYNACOLORCGI_SETNETWORK))
            return {Call::Get};
        if (command == CGICMD_UPLOADCONFIGURATION)
            return {Call::FormPost, "config_file.bin"};
        return {};
    case CATEGORY_ICATCHDVR:
        if (command == ICATCHCGI_BRIEFINFO)
            return {Call::Get};
        if (command == ICATCHCGI_NETWORKINFO)
            return {Call::FormData, nk::kICatchCommandField, nk::kICatchQueryFileName, nk::kICatchCommandType};
        return {};
    default:
        switch (command) {
        case CGICMD_UPDATEFIRMWARE:
        case CGICMD_UPLOADCONFIGURATION:
        case CGICMD_FACTORYRESET:
        case CGICMD_REBOOT: return {Call::Put};
        // Stream is the only call that gets a data callback, so its reply reaches data_callback
        // chunk by chunk.
        case CGICMD_UPDATEFIRMWAREPROGRESS: return {Call::Stream};
        case CGICMD_SAVECONFIGURATION:
        case CGICMD_FWUPGRADEINFO:
        case CGICMD_DVRINFO: return {Call::Get};
        default: return {};
        }
    }
}

// The table of RunRequest; unlike the queued one it sends the set-parameter
// and video-input pages of categories 0 to 4, and the ONVIF queries.
Rule SynchronousRule(std::int32_t category, std::int32_t command)
{
    switch (category) {
    case CATEGORY_AFREEYIPCAM:
    // These two categories get exactly the queued rules, the file uploads included.
    case CATEGORY_DYNACOLORIPCAM: return QueuedRule(category, command);  // the same in both tables
    case CATEGORY_ICATCHDVR:
        // ICATCHCGI_NETWORKINFO has no synchronous rule, so RunRequest returns -1 for it.
        if (command == ICATCHCGI_BRIEFINFO)
            return {Call::Get};
        return {};
    case CATEGORY_ONVIF:
        // Post is given only here; RunRequest replaces the caller's content with the SOAP
        // envelope.
        if (Between(command, ONVIFCMD_GETDEVICEINFORMATION, ONVIFCMD_GETNETWORKINTERFACES))
            return {Call::Post};
        return {};
    default:
        switch (command) {
        case CGICMD_UPDATEFIRMWARE:
        case CGICMD_UPLOADCONFIGURATION:
        case CGICMD_FACTORYRESET:
        case CGICMD_REBOOT:
        case CGICMD_SETPARAMETER:
        case CGICMD_SETVIDEOINPUT: return {Call::Put};
        case CGICMD_SAVECONFIGURATION:
        case CGICMD_FWUPGRADEINFO:
        case CGICMD_DVRINFO:
        case CGICMD_GETVIDEOINPUT: return {Call::Get};
        default: return {};
        }
    }
}

// What the request of a category and command is for. Firmware and
// configuration uploads carry a file; the information pages, the
// packet-version query, the progress stream and the ONVIF queries only read;
// every other request changes the device or is shown as the outcome of a
// command (configuration exports too), and so follows no redirect.
nk::HttpRequestKind RequestKind(std::int32_t category, std::int32_t command)
{
    // Checked before the category, so a firmware or configuration upload is an Upload in every
    // category, even one whose other commands all read.
    if (command == CGICMD_UPDATEFIRMWARE || command == CGICMD_UPLOADCONFIGURATION)
        return nk::HttpRequestKind::Upload;
    bool reads = false;
    switch (category) {
    // An inclusive range of AFREEY commands: sysinfo, network info and firmware info, if their
    // values lie between those two ends.
    case CATEGORY_AFREEYIPCAM: reads = Between(command, AFREEYCGI_SYSINFO, AFREEYCGI_FIRMWAREINFO); break;
    case CATEGORY_DYNACOLORIPCAM: reads = command == DYNACOLORCGI_SYSINFO; break;
    case CATEGORY_ICATCHDVR: reads = command == ICATCHCGI_BRIEFINFO || command == ICATCHCGI_NETWORKINFO; break;
    case CATEGORY_ONVIF: reads = true; break;
    default:
        reads = command == CGICMD_UPDATEFIRMWAREPROGRESS || command == CGICMD_FWUPGRADEINFO ||
                command == CGICMD_DVRINFO || command == CGICMD_GETVIDEOINPUT;
        break;
    }
    // Read lets the helper follow redirects; Command and Upload make a 3xx answer a failure.
    return reads ? nk::HttpRequestKind::Read : nk::HttpRequestKind::Command;
}

// Both form calls are reported as HTTPMODE_FORMPOST; Get, Stream and None all give HTTPMODE_GET.
HttpMode ModeOf(Call call)
{
    switch (call) {
    case Call::Put: return HTTPMODE_PUT;
    case Call::Post: return HTTPMODE_POST;
    case Call::FormPost:
    case Call::FormData: return HTTPMODE_FORMPOST;
    default: return HTTPMODE_GET;
    }
}

// A category whose kind is "any scheme" sends its uploads with Basic.
std::int32_t UploadAuth(std::int32_t authType)
{
    // Only the Put calls use this; kAuthAny becomes Basic, every other value passes unchanged.
    return authType == nk::kAuthAny ? static_cast<std::int32_t>(CURLAUTH_BASIC) : authType;
}

// The ONVIF device-service request of a command: SOAP 1.2, one empty request
// element in the body.
std::string OnvifRequest(std::int32_t command)
{
    // Any command other than the first two yields GetNetworkInterfaces; RunRequest calls this only
    // for commands inside the Post range of SynchronousRule.
    const char* operation = command == ONVIFCMD_GETDEVICEINFORMATION  ? "tds:GetDeviceInformation"
                            : command == ONVIFCMD_GETNETWORKPROTOCOLS ? "tds:GetNetworkProtocols"
                                                                      : "tds:GetNetworkInterfaces";
    return std::string(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""
               " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
               " xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
               "<soap:Body><") +
           operation + "/></soap:Body></soap:Envelope>";
}

// A pair without a rule or a page would hold its slot and key for ever.
bool Queueable(std::int32_t category, std::int32_t command)
{
    // Used by both AddRequest and QueuedJobs, so the enumerated job list and the accepted jobs
    // agree: a pair needs a rule and a page.
    return QueuedRule(category, command).call != Call::None && nk::HasCommandPath(category, command);
}

// Job identity is name and command only: the category is not compared, so one name and command in
// two categories count as one job.
bool SameJob(const HttpTask& task, const std::string& name, std::int32_t command)
{
    return task.command == command && task.name == name;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace nk {

// For example "cam1" and 7 give "cam1:7".
std::string MakeJobKey(const std::string& name, std::int32_t command) { return name + ":" + std::to_string(command); }

// Splits at the last colon, so a name that itself holds colons survives: "a:b:7" gives name "a:b"
// and command 7.
bool SplitJobKey(const std::string& key, std::string& name, std::int32_t& command)
{
    const std::size_t colon = key.rfind(':');
    // No colon: the whole key is the name, command -1, and false is returned.
    if (colon == std::string::npos) {
        name = key;
        command = -1;
        return false;
    }
    name = key.substr(0, colon);
    const std::string number = key.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number.c_str(), &end, 10);
    // The number must be non-empty, wholly digits as strtol reads them and within long: "cam1:" or
    // "cam1:7x" give command -1 while still returning true.
    const bool whole = !number.empty() && end == number.c_str() + number.size() && errno == 0;
    // long may be wider than 32 bits, so a value past the int32 range also becomes -1.
    command = whole && value >= INT32_MIN && value <= INT32_MAX ? static_cast<std::int32_t>(value) : -1;
    return true;
}

// Every queueable pair, category by category and, within one, in command order.
std::vector<JobKind> QueuedJobs()
{
    std::vector<JobKind> jobs;
    for (std::int32_t category = 0; category < kCategoryCount; ++category)
        for (std::int32_t command = 0; command < kCommandCount; ++command)
            if (Queueable(category, command))
                jobs.push_back({category, command});
    return jobs;
}

}  // namespace nk

// ---------------------------------------------------------------------------

CHttpMgr::CHttpMgr(std::int32_t maxWorkers, IHttpMgrEvent* sink)
    : wnd_(&CHttpMgr::HttpMgrWndProc, nullptr, "HttpMgrWnd"), sink_(sink),
      workers_(static_cast<std::size_t>(std::max<std::int32_t>(maxWorkers, 0)))
{
}

// Workers are moved out under the lock and aborted and destroyed after it, since a worker's
// callbacks take the same lock.
CHttpMgr::~CHttpMgr()
{
    std::vector<std::unique_ptr<CHttpThread>> running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& slot : workers_)
            if (slot)
                running.push_back(std::move(slot));
        // With the lists empty, a callback still arriving finds no unfinished task and returns
        // without posting.
        ProcessingList.clear();
        WaitingList.clear();
        KeyList.clear();
        notifies_.clear();
    }
    // Every transfer is aborted before the first join, so no worker waits
    // for another's device.
    for (auto& worker : running)
        worker->Abort();
    // Destroying the workers happens only once all of them have been aborted.
    running.clear();
}

int CHttpMgr::AddRequest(const std::string& name, const std::string& host, std::uint16_t port, const std::string& user,
                         const std::string& password, std::int32_t category, std::int32_t command,
                         const std::string& content, std::int32_t option, std::int32_t timeoutMs)
{
    // The content is copied once into a shared string that the task and its worker share.
    return AddRequest(name, host, port, user, password, category, command, std::make_shared<const std::string>(content),
                      option, timeoutMs);
}

int CHttpMgr::AddRequest(const std::string& name, const std::string& host, std::uint16_t port, const std::string& user,
                         const std::string& password, std::int32_t category, std::int32_t command,
                         std::shared_ptr<const std::string> content, std::int32_t option, std::int32_t timeoutMs)
{
    // A null content is treated as empty, so every later *content is valid.
    if (!content)
        content = std::make_shared<const std::string>();
    HttpTask task;
    // The url is built before any listing: a non-zero result refuses the job with -1 and nothing
    // is queued.
    if (nk::MakeCommandUrl(host, port, category, command, *content, option, false, task.url) != 0) {
        NK_LOG("CHttpMgr::AddRequest", "[2]%s: category %d, command %d, option %d or port %u out of range",
               name.c_str(), category, command, option, unsigned(port));
        return -1;
    }
    const Rule rule = QueuedRule(category, command);
    if (!Queueable(category, command)) {
        NK_LOG("CHttpMgr::AddRequest", "[2]%s: no request for category %d, command %d", name.c_str(), category,
               command);
        return -1;
    }
    // Without a window no done message could be posted, and the job would never be collected from
    // the lists.
    if (!wnd_.GetHwnd()) {
        NK_LOG("CHttpMgr::AddRequest", "[2]%s: no window to report to", name.c_str());
        return -1;
    }
    task.name = name;
    task.command = command;
    task.category = category;
    task.mode = ModeOf(rule.call);
    // Indexed by category, reached only after MakeCommandUrl accepted the pair.
    task.authType = CategoryAuthType[category];
    task.port = port;
    task.user = user;
    task.password = password;
    task.content = std::move(content);
    task.doneCallback = &CHttpMgr::forward_done;
    // Only a Stream job gets a data callback; all others report through doneCallback alone.
    task.dataCallback = rule.call == Call::Stream ? &CHttpMgr::forward_data : nullptr;
    task.timeoutMs = timeoutMs;
    const std::string key = nk::MakeJobKey(name, command);

    std::unique_ptr<CHttpThread> failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A job of the same name and command in either list, running, waiting or finished but not
        // yet collected, refuses the new one; the check and the insert share one lock, so two
        // threads cannot both queue it.
        if (listed(name, command))
            return -1;
        // Pre-increment gives each accepted job a serial that no earlier one had; chunks and kept
        // stream bytes carry it so a later job of the same key is told apart.
        task.serial_ = ++last_serial_;
        CHttpThread* worker = GetFreeWorker(key);
        if (!worker) {
            // No free slot: the job waits and 0 is returned as for a started one; RunNextTask
            // starts it when a slot frees.
            WaitingList.push_back(std::move(task));
            return 0;
        }
        // Listed before the thread starts, so a fast worker finds its task.
        ProcessingList.push_back(std::move(task));
        // A worker that fails to start: its task is unlisted and the worker is moved out of its
        // slot, which is free again.
        if (start_task(*worker, ProcessingList.back()) != 0) {
            ProcessingList.pop_back();
            for (auto& slot : workers_)
                if (slot.get() == worker)
                    failed = std::move(slot);
        }
    }
    // failed is declared outside the locked block, so its destruction runs after the lock is
    // released.
    return failed ? -1 : 0;  // a worker that never started is deleted outside the lock
}

bool CHttpMgr::HasJob(const std::string& name, std::int32_t command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listed(name, command);
}

// Callers hold mutex_.
bool CHttpMgr::listed(const std::string& name, std::int32_t command) const
{
    // A finished but uncollected task still counts, so a job cannot be re-added until on_job_done
    // has taken it.
    for (const auto* list : {&WaitingList, &ProcessingList})
        for (const auto& queued : *list)
            if (SameJob(queued, name, command))
                return true;
    return false;
}

int CHttpMgr::start_task(CHttpThread& worker, const HttpTask& task)
{
    const Rule rule = QueuedRule(task.category, task.command);
    // Firmware uploads get a silence bound of at least kFirmwareSilenceMs: a timeoutMs of 60000
    // gives 300000, one of 600000 keeps 600000.
    if (task.command == CGICMD_UPDATEFIRMWARE)
        worker.SetStallTimeout(std::max(task.timeoutMs, kFirmwareSilenceMs));
    // Set before the start call, so the transfer runs with the kind of this category and command.
    worker.SetRequestKind(RequestKind(task.category, task.command));
    int started = -1;
    switch (rule.call) {
    case Call::Get:
        started = worker.StartGet(task.url, task.port, task.user, task.password, task.doneCallback, task.authType,
                                  task.timeoutMs);
        break;
    case Call::Put:
        started = worker.StartPut(task.url, task.port, task.user, task.password, task.content, task.doneCallback,
                                  UploadAuth(task.authType), task.timeoutMs);
        break;
    case Call::FormPost:
        started = worker.StartFormPost(task.url, task.port, task.user, task.password, rule.field,
                                       *rule.field ? *task.content : std::string(), task.doneCallback, task.authType,
                                       task.timeoutMs);
        break;
    case Call::FormData:
        started = worker.StartFormPostData(task.url, task.port, task.user, task.password, rule.field, rule.fileName,
                                           rule.type, task.content, task.doneCallback, task.authType, task.timeoutMs);
        break;
    case Call::Stream:
        started = worker.StartStream(task.url, task.port, task.user, task.password, task.dataCallback,
                                     task.doneCallback, task.authType, task.timeoutMs);
        break;
    // QueuedRule never returns Post, so Post and None both leave started at -1.
    case Call::Post:
    case Call::None: break;
    }
    // Any non-zero start result is reported as -1.
    return started == 0 ? 0 : -1;
}

// Runs on the caller's thread and lists nothing, so it neither checks for nor blocks a queued job
// of the same name and command.
int CHttpMgr::RunRequest(const std::string& /*name*/, const std::string& host, std::uint16_t port,
                         const std::string& user, const std::string& password, std::int32_t category,
                         std::int32_t command, std::string content, std::int32_t option, std::string& response,
                         std::int32_t timeoutMs)
{
    std::string url;
    bool contentInUrl = false;
    if (nk::MakeCommandUrl(host, port, category, command, content, option, true, url, &contentInUrl) != 0)
        return -1;
    // Content that MakeCommandUrl placed in the url is not sent a second time as a body.
    if (contentInUrl)
        content.clear();
    const Rule rule = SynchronousRule(category, command);
    // A pair without a synchronous rule fails before any connection is made.
    if (rule.call == Call::None)
        return -1;
    std::vector<std::string> extraHeaders;
    // ONVIF requests go to the device-service path, and the caller's content is replaced by the
    // SOAP envelope of the command.
    if (category == CATEGORY_ONVIF) {
        url += kOnvifServicePath;
        content = OnvifRequest(command);
        if (command == ONVIFCMD_GETDEVICEINFORMATION)
            extraHeaders.emplace_back(kOnvifContentType);
    }
    // A helper of its own, whose connect bound and default silence bound come from timeoutMs.
    CHttpHelper client(timeoutMs);
    // The caller's thread waits: a request ends within its time-out however
    // slowly the device trickles. A file upload (an Upload) is bounded by
    // silence alone, and a firmware upload waits as long as every firmware
    // upload for the device's answer.
    const nk::HttpRequestKind kind = RequestKind(category, command);
    if (command == CGICMD_UPDATEFIRMWARE)
        client.set_stall_timeout(std::max(timeoutMs, kFirmwareSilenceMs));
    // The overall limit is timeoutMs for every kind; the helper ignores it for an Upload, which
    // silence alone bounds.
    client.set_transfer_timeout(timeoutMs);
    const std::int32_t authType = CategoryAuthType[category];
    std::string headers;
    switch (rule.call) {
    case Call::Get: return client.get(url, port, user, password, headers, response, authType, kind);
    case Call::Put:
        return client.put(url, port, user, password, std::move(content), headers, response, UploadAuth(authType), kind);
    case Call::Post:
        return client.post(url, port, user, password, std::move(content), headers, response, authType, extraHeaders,
                           kind);
    case Call::FormPost:
        // As in start_task, the content is the file's path when the field is named and an empty
        // path otherwise.
        return client.post_form(url, port, user, password, rule.field, *rule.field ? content : std::string(), headers,
                                response, authType, kind);
    case Call::FormData:
        return client.post_form_data(url, port, user, password, rule.field, rule.fileName, rule.type, content, headers,
                                     response, authType, kind);
    // A progress stream has no synchronous form: -1.
    case Call::Stream:
    case Call::None: break;
    }
    return -1;
}

// Takes one key per call, in the order done_callback and RunNextTask pushed them; each push comes
// with one WM_HTTPMGR_DONE.
int CHttpMgr::GetTask(HttpTask& task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ProcessingList.empty() || KeyList.empty()) {
        NK_LOG("CHttpMgr::GetTask", " Processing list or KeyList empty");
        return -1;
    }
    const std::string key = KeyList.front();
    NK_LOG("CHttpMgr::GetTask", "KeyList size = %d popped key = %s", static_cast<int>(KeyList.size()), key.c_str());
    KeyList.pop_front();
    std::string name;
    std::int32_t command = -1;
    // The result is ignored: a key without a colon gives command -1, which a queued job can have
    // only when added with that command.
    nk::SplitJobKey(key, name, command);
    // Only an ended job: a key left over from a job stopped after it ended
    // must not take a later, running job of the same key.
    for (auto it = ProcessingList.begin(); it != ProcessingList.end(); ++it) {
        if (it->finished_ && SameJob(*it, name, command)) {
            task = std::move(*it);
            ProcessingList.erase(it);
            return 0;
        }
    }
    // The key is consumed even when no task matches, so a stale key cannot block later ones.
    NK_LOG("CHttpMgr::GetTask", "No Matching Task in Processing list");
    return -1;
}

// Notifies come out in the order data_callback pushed them, one per WM_HTTPMGR_DATA.
int CHttpMgr::GetNotify(HttpDataNotify& notify)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (notifies_.empty())
        return -1;
    notify = std::move(notifies_.front());
    notifies_.pop_front();
    return 0;
}

// Starts at most one waiting job, always the front one, when a slot is free.
void CHttpMgr::RunNextTask()
{
    std::unique_ptr<CHttpThread> failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (WaitingList.empty())
            return;
        const std::string key = nk::MakeJobKey(WaitingList.front().name, WaitingList.front().command);
        CHttpThread* worker = GetFreeWorker(key);
        if (!worker)
            return;
        // splice moves the list node without copying, so task refers to the same element now in
        // ProcessingList.
        ProcessingList.splice(ProcessingList.end(), WaitingList, WaitingList.begin());
        HttpTask& task = ProcessingList.back();
        if (start_task(*worker, task) == 0)
            return;
        // No thread: the slot goes back and the job ends with -1, reported
        // like any other.
        for (auto& slot : workers_)
            if (slot.get() == worker)
                failed = std::move(slot);
        // A job whose worker could not start ends as a -1 failure with an empty response, and its
        // key is queued so on_job_done reports it like any other.
        task.status = -1;
        task.response.clear();
        task.finished_ = true;
        KeyList.push_back(key);
        NK_LOG("CHttpMgr::RunNextTask", "KeyList size = %d pushed key = %s", static_cast<int>(KeyList.size()),
               key.c_str());
    }
    // The unstarted worker is destroyed after the lock is released.
    failed.reset();
    // The posted message leads to on_job_done, which calls RunNextTask again, so the remaining
    // waiting jobs keep moving.
    post(WM_HTTPMGR_DONE);
}

// Removes the first processing task of the key, finished or not, takes its worker out of the slot
// and drops the kept stream bytes of the key; waiting tasks are left as they are.
void CHttpMgr::Stop(const std::string& key)
{
    NK_LOG("CHttpMgr::Stop", "CHttpMgr::Stop(%s)", key.c_str());
    std::string name;
    std::int32_t command = -1;
    nk::SplitJobKey(key, name, command);
    std::unique_ptr<CHttpThread> worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto task = std::find_if(ProcessingList.begin(), ProcessingList.end(),
                                       [&](const HttpTask& t) { return SameJob(t, name, command); });
        if (task != ProcessingList.end())
            ProcessingList.erase(task);
        // Moving the worker out frees its slot for GetFreeWorker.
        worker = take_worker(key);
    }
    // Later chunks of the key then start without earlier bytes, whatever their serial.
    tails_.erase(key);
    // Never under the manager's lock: the worker may be reporting.
    if (worker)
        worker->Stop();
}

// Callers hold mutex_; a new worker is made in the first empty slot, named by the key take_worker
// later looks for. No empty slot: nullptr.
CHttpThread* CHttpMgr::GetFreeWorker(const std::string& key)
{
    for (auto& slot : workers_) {
        if (!slot) {
            slot = std::make_unique<CHttpThread>(this, key);
            return slot.get();
        }
    }
    return nullptr;
}

// The first slot whose worker has this key; the slot is left empty.
std::unique_ptr<CHttpThread> CHttpMgr::take_worker(const std::string& key)
{
    for (auto& slot : workers_)
        if (slot && slot->key() == key)
            return std::move(slot);
    return nullptr;
}

void CHttpMgr::SplitUrlHostPort(const std::string& url, std::string& host, std::int32_t& port)
{
    const std::string text = url.compare(0, 7, "http://") == 0 ? url.substr(7) : url;
    // The number's leading digits, as a C-style reading gives them.
    auto number = [&text](std::size_t from) {
        std::int64_t value = 0;
        for (std::size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
        return static_cast<std::int32_t>(value);
    };
    // Looked for before any plain colon, so the colons inside a bracketed address do not split the
    // host.
    const std::size_t bracket = text.find("]:");
    if (bracket != std::string::npos) {
        host = text.substr(0, bracket + 1);
        port = number(bracket + 2);
        return;
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = number(colon + 1);
        return;
    }
    host = text;
    port = 80;
}

// The first occurrence of key followed by "=", up to the next newline or the end; "" when absent.
// With "IPType=1\r\nDNS1=…" and key "IPType" the value is "1\r" (CgiText drops the CR).
std::string CHttpMgr::GetCgiValue(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    const std::size_t begin = at + key.size() + 1;
    const std::size_t end = text.find('\n', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// ---------------------------------------------------------------------------
// Worker side

std::int32_t CHttpMgr::forward_data(CHttpMgr* owner, const std::string& key, const char* data, std::int32_t count)
{
    // Static trampolines stored in each task; the owner travels as their first argument.
    return owner->data_callback(key, data, count);
}

void CHttpMgr::forward_done(CHttpMgr* owner, const std::string& key, int status, const std::string& headers,
                            const std::string& body)
{
    owner->done_callback(key, status, headers, body);
}

// Runs on the worker's thread.
std::int32_t CHttpMgr::data_callback(const std::string& key, const char* data, std::int32_t count)
{
    // A null or empty chunk is refused with 0 before the lock is taken.
    if (!data || count <= 0)
        return 0;
    std::string name;
    std::int32_t command = -1;
    nk::SplitJobKey(key, name, command);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto task = std::find_if(ProcessingList.begin(), ProcessingList.end(),
                                       [&](const HttpTask& t) { return !t.finished_ && SameJob(t, name, command); });
        if (task == ProcessingList.end())
            return 0;  // stopped meanwhile: the chunk is dropped
        // The chunk is copied with the task's category and serial, so on_data can scan it after
        // the worker has moved on.
        notifies_.push_back(
            HttpDataNotify{key, task->category, std::string(data, static_cast<std::size_t>(count)), task->serial_});
    }
    // Posted after the lock is released.
    post(WM_HTTPMGR_DATA);
    // Returning count tells the worker the whole chunk was taken.
    return count;
}

// Runs on the worker's thread; only an unfinished task of the key is updated, so a second report
// of one job changes nothing.
void CHttpMgr::done_callback(const std::string& key, int status, const std::string& headers, const std::string& body)
{
    std::string name;
    std::int32_t command = -1;
    nk::SplitJobKey(key, name, command);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto task = std::find_if(ProcessingList.begin(), ProcessingList.end(),
                                       [&](const HttpTask& t) { return !t.finished_ && SameJob(t, name, command); });
        if (task == ProcessingList.end())
            return;  // stopped meanwhile
        // One key per finished job; GetTask matches it against finished tasks only.
        KeyList.push_back(key);
        NK_LOG("CHttpMgr::done_callback", "KeyList size = %d pushed key = %s", static_cast<int>(KeyList.size()),
               key.c_str());
        // The device names the exported file; only its safe form is kept.
        if (task->command == CGICMD_SAVECONFIGURATION && task->category == CATEGORY_AFREEYIPCAM && status == 200) {
            const std::string fileName = nk::SafeDeviceFileName(GetCgiValue(headers, "filename"));
            task->content = std::make_shared<const std::string>(fileName);
        }
        task->status = status;
        task->response = body;
        // From here data_callback and done_callback ignore this task, and GetTask may collect it.
        task->finished_ = true;
    }
    post(WM_HTTPMGR_DONE);
}

// The manager travels in wParam and the sink in lParam; HttpMgrWndProc casts them back.
void CHttpMgr::post(UINT message)
{
    if (!wnd_.PostMessage(message, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(sink_)))
        NK_LOG("CHttpMgr::post", "[2]message %u not posted", message);
}

// ---------------------------------------------------------------------------
// User-interface thread

namespace {

// Passed as the packet cap to ReadFwUpgradeInfo.
const std::int32_t kNoPacketCap = INT32_MAX;
// The last argument of every successful OnICatchNetworkInfo.
const char kAnyAddress[] = "0.0.0.0";

// A key=value value without the carriage return of a CRLF line.
std::string CgiText(const std::string& body, const std::string& key)
{
    // For example a value read as "1\r" becomes "1".
    std::string value = CHttpMgr::GetCgiValue(body, key);
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    return value;
}

std::string AttributeOf(const XmlElement& tree, const char* path, const char* name)
{
    std::string value;
    tree.GetAttribute(path, name, value);
    return value;
}

// Only the exact attribute text "True" counts as enabled.
bool Enabled(const XmlElement& tree, const char* mode) { return AttributeOf(tree, mode, "Enable") == "True"; }

}  // namespace

// Runs on the window's thread; the manager comes from wParam, the sink from lParam.
LRESULT CHttpMgr::HttpMgrWndProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CHttpMgr*>(wParam);
    // A message without a manager is ignored.
    if (!self)
        return 0;
    // Nothing thrown here (no memory, a sink that throws) reaches the loop
    // that delivers the messages.
    try {
        switch (message) {
        case WM_HTTPMGR_DONE: self->on_job_done(reinterpret_cast<IHttpMgrEvent*>(lParam)); break;
        case WM_HTTPMGR_DATA: self->on_data(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        NK_LOG("CHttpMgr::HttpMgrWndProc", "[2]message %u dropped: %s", message, e.what());
    } catch (...) {
        NK_LOG("CHttpMgr::HttpMgrWndProc", "[2]message %u dropped", message);
    }
    return 0;
}

// Collects one finished job per message; no finished job, no report.
void CHttpMgr::on_job_done(IHttpMgrEvent* sink)
{
    HttpTask task;
    if (GetTask(task) != 0)
        return;
    // The task has already left ProcessingList; Stop stops its worker and frees the slot before
    // RunNextTask looks for one.
    Stop(nk::MakeJobKey(task.name, task.command));  // frees the slot
    // The next job starts before this one is reported, and the report runs with the task no longer
    // listed, so a handler may queue a follow-up job.
    RunNextTask();
    switch (task.category) {
    case CATEGORY_AFREEYIPCAM: afreey_done(task, sink); break;
    case CATEGORY_DYNACOLORIPCAM: dynacolor_done(task, sink); break;
    case CATEGORY_ICATCHDVR: icatch_done(task, sink); break;
    default: other_done(task, sink); break;
    }
}

namespace {

// The rows every category but iCatch shares: the reply body passed on.
// False for a command they do not cover.
bool ReportPlain(const HttpTask& t, IHttpMgrEvent* sink, const std::string& savedFile)
{
    // The five commands every category but iCatch reports the same way; each returns true even
    // without a sink, so the caller stops there.
    switch (t.command) {
    case CGICMD_UPDATEFIRMWARE:
        if (sink)
            sink->OnUpdateFWFinish(t.name, t.status, t.response);
        return true;
    case CGICMD_SAVECONFIGURATION:
        if (sink)
            sink->OnSaveConfigFinish(t.name, t.status, t.response, savedFile);
        return true;
    case CGICMD_UPLOADCONFIGURATION:
        if (sink)
            sink->OnUploadConfigFinish(t.name, t.status, t.response);
        return true;
    case CGICMD_FACTORYRESET:
        if (sink)
            sink->OnFactoryResetFinish(t.name, t.status, t.response);
        return true;
    case CGICMD_REBOOT:
        if (sink)
            sink->OnRebootFinish(t.name, t.status, t.response);
        return true;
    default: return false;
    }
}

}  // namespace

void CHttpMgr::afreey_done(const HttpTask& t, IHttpMgrEvent* sink)
{
    // Returns early also when there is no sink; for a configuration export the content is the
    // device's file name set by done_callback.
    if (ReportPlain(t, sink, t.content ? *t.content : std::string()) || !sink)
        return;
    // Any status but 200 reports empty values with that status.
    const bool ok = t.status == 200;
    switch (t.command) {
    case AFREEYCGI_SYSINFO: sink->OnAfreeySysInfo(t.name, t.status, ok ? CgiText(t.response, "TitleBar") : ""); break;
    case AFREEYCGI_NETWORKINFO:
        if (!ok) {
            sink->OnAfreeyNetworkInfo(t.name, t.status, false, "", "", "", "");
            break;
        }
        // Anything but "1" (static addressing) counts as DHCP.
        sink->OnAfreeyNetworkInfo(t.name, t.status, CgiText(t.response, "IPType") != "1", CgiText(t.response, "DNS1"),
                                  CgiText(t.response, "DNS2"), CgiText(t.response, "Netmask"),
                                  CgiText(t.response, "Gateway"));
        break;
    case AFREEYCGI_FIRMWAREINFO:
        sink->OnAfreeyFirmwareInfo(t.name, t.status, ok ? CgiText(t.response, "ModelNum") : "");
        break;
    // Other AFREEY commands, the queued GETs included, end without a report.
    default: break;  // the name and network changes report nothing
    }
}

void CHttpMgr::dynacolor_done(const HttpTask& t, IHttpMgrEvent* sink)
{
    // A DynaColor export is always reported under the fixed name config_file.bin.
    if (ReportPlain(t, sink, "config_file.bin"))
        return;
    // Handled before the sink check, so the upload is queued even when no sink is set.
    if (t.command == DYNACOLORCGI_BEFOREUPGRADE) {
        // The upload follows whatever the page answered.
        queue_upload(t, CommandUrlTable[CategoryRow[CATEGORY_DYNACOLORIPCAM]][DYNACOLORCGI_BEFOREUPGRADE],
                     CATEGORY_DYNACOLORIPCAM, t.content);
        return;
    }
    if (t.command != DYNACOLORCGI_SYSINFO || !sink)
        return;
    if (t.status != 200) {
        sink->OnDynaColorSysInfo(t.name, t.status, "", "", "", "");
        return;
    }
    // "dhcp" maps to IpTypeName[0] and "none" to IpTypeName[1]; any other value is passed on as
    // read.
    std::string ipType = CgiText(t.response, "Network.BootProto");
    if (ipType == "dhcp")
        ipType = IpTypeName[0];
    else if (ipType == "none")
        ipType = IpTypeName[1];
    sink->OnDynaColorSysInfo(t.name, t.status, CgiText(t.response, "Network.DNSServer2"),
                             CgiText(t.response, "Network.eth0.IPv6.IPAddresses"), ipType,
                             CgiText(t.response, "Properties.Firmware.Version"));
}

// Only the network query is reported; ICATCHCGI_BRIEFINFO ends without a report.
void CHttpMgr::icatch_done(const HttpTask& t, IHttpMgrEvent* sink)
{
    if (t.command != ICATCHCGI_NETWORKINFO || !sink)
        return;
    XmlElement reply;
    std::string result;
    // A non-200 status or a reply that fails to parse leaves result empty, which reports empty
    // values.
    if (t.status == 200 && reply.Parse(t.response) == 0)
        reply.GetAttribute("GetConfigurationResponse", "Return", result);
    if (result != "0") {
        sink->OnICatchNetworkInfo(t.name, t.status, "", "", "", "", "");
        return;
    }
    // The settings are an XML document of their own inside the CDATA section.
    XmlElement settings;
    const std::string inner = ExtractBetween(t.response, "<![CDATA[", "]]>");
    // A missing or unparsable inner document ends the job with no report at all, unlike a failed
    // outer reply.
    if (inner.empty() || settings.Parse(inner) != 0)
        return;
    // Static is checked first, then DHCP, then PPPoE, and the first enabled one wins; none
    // enabled: no report.
    const char* ipType = Enabled(settings, "Static")  ? IpTypeName[1]
                         : Enabled(settings, "DHCP")  ? IpTypeName[0]
                         : Enabled(settings, "PPPoE") ? IpTypeName[2]
                                                      : nullptr;
    if (!ipType)
        return;
    // Mask, gateway and DNS always come from the Static element, whichever mode is enabled.
    sink->OnICatchNetworkInfo(t.name, t.status, ipType, AttributeOf(settings, "Static", "Mask"),
                              AttributeOf(settings, "Static", "Gateway"), AttributeOf(settings, "Static", "DNS"),
                              kAnyAddress);
}

void CHttpMgr::other_done(const HttpTask& t, IHttpMgrEvent* sink)
{
    if (ReportPlain(t, sink, t.content ? *t.content : std::string()))
        return;
    switch (t.command) {
    // Streams end here only when the worker reported them done.
    case CGICMD_UPDATEFIRMWAREPROGRESS:
        // Only a stream that ended by itself gets here (a stopped one is
        // gone): its row must not wait for a percentage that never comes.
        if (sink)
            sink->OnUpdateFWProgress(t.name, -1, -1);
        break;
    case CGICMD_FWUPGRADEINFO: upgrade_info_done(t, sink); break;
    case CGICMD_DVRINFO:
        if (sink)
            sink->OnDVRInfo(t.name, t.status, t.response);
        break;
    default: break;
    }
}

void CHttpMgr::upgrade_info_done(const HttpTask& t, IHttpMgrEvent* sink)
{
    // The CATEGORY_IPCAM row's path is used whatever category the job has.
    const char* queryPath = CommandUrlTable[CategoryRow[CATEGORY_IPCAM]][CGICMD_FWUPGRADEINFO];
    auto fail = [&](std::int32_t status, const std::string& response) {
        if (sink)
            sink->OnUpdateFWFinish(t.name, status, response);
    };
    // 401 and 403 end the upgrade with the device's status and body.
    if (t.status == 401 || t.status == 403) {
        // A device that refused the login gets no upload either.
        NK_LOG("CHttpMgr::upgrade_info_done", "{2}%s refused the login (%d): no upload", t.name.c_str(), t.status);
        fail(t.status, t.response);
        return;
    }
    // Any other non-200 status, -1 included, queues the whole chosen file without checking the
    // bundle.
    if (t.status != 200) {
        // A device without the query page takes the file as chosen.
        queue_upload(t, queryPath, t.category, t.content);
        return;
    }
    CFwBundleReader reader;
    // The job's content is the bundle bytes, shared rather than copied by name.
    reader.LoadShared(t.content);
    // The bundle is checked only on the 200 path; a faulty one ends with -1 and an empty body.
    if (const char* fault = nk::FwBundleFault(reader.GetBytes())) {
        NK_LOG("CHttpMgr::upgrade_info_done", "{2}%s: the file is no sound firmware bundle (%s): no upload",
               t.name.c_str(), fault);
        fail(-1, "");
        return;
    }
    std::vector<FwUpgradeEntry> entries;
    ParseFWUpgradeInfo(t.response, entries);
    // No selected packet ends with -1 and nothing queued.
    const std::vector<std::int32_t> ids = nk::SelectFwPackets(reader, entries);
    if (ids.empty()) {
        fail(-1, "");
        return;
    }
    std::string trimmed;
    if (nk::BuildTrimmedFwBundle(reader, ids, trimmed) != 0) {
        NK_LOG("CHttpMgr::upgrade_info_done", "{2}%s: no bundle of the %d packets the device asks for", t.name.c_str(),
               static_cast<int>(ids.size()));
        fail(-1, "");
        return;
    }
    // Only the packets the device asked for are uploaded, as a new bundle.
    queue_upload(t, queryPath, t.category, std::make_shared<const std::string>(std::move(trimmed)));
}

void CHttpMgr::queue_upload(const HttpTask& query, const char* queryPath, std::int32_t category,
                            std::shared_ptr<const std::string> content)
{
    const std::size_t at = query.url.find(queryPath);
    std::string host;
    std::int32_t port = 0;
    // A url without a port keeps 80; a port written as non-digits gives 0, which is refused below.
    SplitUrlHostPort(at == std::string::npos ? query.url : query.url.substr(0, at), host, port);
    // A refused upload is not reported (a job of that key already runs).
    if (port < 1 || port > 65535 ||
        AddRequest(query.name, host, static_cast<std::uint16_t>(port), query.user, query.password, category,
                   CGICMD_UPDATEFIRMWARE, std::move(content), 0, query.timeoutMs) != 0)
        NK_LOG("CHttpMgr::queue_upload", "{2}%s: upload not queued", query.name.c_str());
}

// Logs the whole reply and the ids of the entries read.
void CHttpMgr::ParseFWUpgradeInfo(const std::string& reply, std::vector<FwUpgradeEntry>& entries)
{
    NK_LOG("CHttpMgr::ParseFWUpgradeInfo", "ParseFWUpgradeInfo Input : %s", reply.c_str());
    nk::ReadFwUpgradeInfo(reply, kNoPacketCap, entries);
    std::string ids;
    for (const FwUpgradeEntry& e : entries)
        ids += (ids.empty() ? "" : " ") + std::to_string(e.id);
    NK_LOG("CHttpMgr::ParseFWUpgradeInfo", "ParseFWUpgradeInfo Output : %s", ids.c_str());
}

// ---------------------------------------------------------------------------
// Progress streams

void CHttpMgr::on_data()
{
    // One notify per WM_HTTPMGR_DATA, in arrival order.
    HttpDataNotify notify;
    if (GetNotify(notify) != 0)
        return;
    // A category inside the range whose row is 0 is scanned as PSIA records; any other, an
    // out-of-range one included, as progress frames.
    const bool psia = notify.category >= 0 && notify.category < nk::kCategoryCount && CategoryRow[notify.category] == 0;
    // A chunk of a job stopped meanwhile is scanned without any kept bytes.
    const std::uint64_t serial = live_serial(notify.key) == notify.serial_ ? notify.serial_ : 0;
    scan_chunk(psia ? nk::ProgressStreamKind::PsiaRecords : nk::ProgressStreamKind::ProgressFrames, notify.key,
               std::move(notify.data), serial);
}

// Uses the serial of whichever job of the key is listed now; 0 when none is.
void CHttpMgr::ParsePsiaProgress(std::string key, std::string data)
{
    const std::uint64_t serial = live_serial(key);
    scan_chunk(nk::ProgressStreamKind::PsiaRecords, key, std::move(data), serial);
}

void CHttpMgr::ParseDvrProgress(std::string key, std::string data)
{
    const std::uint64_t serial = live_serial(key);
    scan_chunk(nk::ProgressStreamKind::ProgressFrames, key, std::move(data), serial);
}

// Joins the kept bytes of the same job, scans, reports each status and percent to the sink under
// the job's name, and keeps the unread end.
void CHttpMgr::scan_chunk(nk::ProgressStreamKind kind, const std::string& key, std::string data, std::uint64_t serial)
{
    std::string name;
    std::int32_t command = -1;
    nk::SplitJobKey(key, name, command);
    const auto kept = tails_.find(key);
    // Kept bytes are prepended only when they belong to the same job; bytes of another serial stay
    // until replaced or erased by Stop.
    if (serial != 0 && kept != tails_.end() && kept->second.serial == serial) {
        data.insert(0, kept->second.bytes);
        tails_.erase(kept);
    }
    // The sink may stop this job, or start another of the same key, from
    // inside a report: the scan goes on over its own copy, and keeps bytes
    // only for a job that still runs.
    IHttpMgrEvent* const sink = sink_;
    // rest is where the unconsumed bytes start; everything before it has been reported.
    const std::size_t rest = nk::ScanProgressStream(kind, data, [&](std::int32_t status, std::int32_t percent) {
        if (sink)
            sink->OnUpdateFWProgress(name, status, percent);
    });
    // Only an incomplete record is kept: a 100-byte chunk with rest 90 keeps 10 bytes to prepend
    // to the next chunk, and only while the same job is still listed.
    if (serial != 0 && rest < data.size() && live_serial(key) == serial)
        tails_[key] = StreamTail{serial, data.substr(rest)};
}

// Takes mutex_ itself, so callers do not hold it; the first listed task of the key gives the
// serial, finished or not.
std::uint64_t CHttpMgr::live_serial(const std::string& key)
{
    std::string name;
    std::int32_t command = -1;
    nk::SplitJobKey(key, name, command);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const HttpTask& t : ProcessingList)
        if (SameJob(t, name, command))
            return t.serial_;
    return 0;
}

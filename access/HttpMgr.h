// CHttpMgr: runs HTTP jobs against devices with bounded parallelism.
//
// A job is one request named by a device name (the device's MAC text), a
// category and a command (access/HttpCommand.h); its key is the name, ":" and
// the command. The manager refuses a second job with the key of one still
// waiting or running, runs each job on a worker of its own (CHttpThread),
// keeps jobs waiting in order while every worker slot is taken, and hands
// every result to the user-interface thread through its window "HttpMgrWnd":
// WM_HTTPMGR_DONE when a job ended, WM_HTTPMGR_DATA when a streamed job
// received a chunk. For each ended job the window procedure takes the job off
// the manager, stops its worker (freeing the slot), starts the next waiting
// job, then reads the reply by category and command and makes at most one
// call of the sink (access/HttpMgrEvent.h); the query step of a two-stage
// firmware upgrade queues the upload instead. Each chunk of a progress stream
// is scanned for progress records or frames, joined with what the job's
// previous chunk left. RunRequest runs one request on the caller's thread
// instead.
//
// A job that changes the device, exports its configuration or uploads a
// file follows no redirect: its 3xx answer ends it with -1, which every
// report reads as a failure. Only the jobs that read information (the
// information pages, the packet-version query, the ONVIF queries) follow
// redirects.
//
// Create, use and destroy a manager on the user-interface thread; workers
// reach it only through data_callback and done_callback. Every job ends: a
// device that stalls, trickles past the job's time-out or vanishes costs its
// own job a -1, never a slot held for ever (an upload is bounded by silence
// alone, and a progress stream runs while the device sends), and stopping a
// job or destroying the manager aborts the transfers in flight instead of
// waiting for them.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/HttpCommand.h"
#include "access/HttpMgrEvent.h"
#include "access/HttpThread.h"
#include "access/ProgressStream.h"
#include "core/FwBundle.h"
#include "core/ZTMsgWnd.h"

// Messages to the manager's window: wParam the CHttpMgr, lParam its sink.
constexpr nk::UINT WM_HTTPMGR_DONE = WM_APP + 300;  // a job ended; its key is in KeyList
constexpr nk::UINT WM_HTTPMGR_DATA = WM_APP + 301;  // a streamed job's chunk is in the notify queue

// One job, passed and stored by value.
struct HttpTask {
    std::string name;
    std::int32_t command = 0;
    std::int32_t category = 0;
    std::int32_t mode = -1;     // the HttpMode the start table chose
    std::int32_t authType = 0;  // CategoryAuthType[category]
    std::string url;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    // The request body, the local path of the file to upload, the command
    // document of an iCatch network query (posted from memory as the file
    // "dvrcmd.xml"), or (for an Afreey configuration download that ended
    // with 200) the reply's file name in its safe form. Shared, never null:
    // a firmware bundle is held once however many jobs and lists carry it.
    std::shared_ptr<const std::string> content;
    std::int32_t status = -1;  // HTTP status of the reply, -1 until it ended or when it failed
    std::string response;      // the reply body
    nk::HttpDoneCallback doneCallback = nullptr;
    nk::HttpDataCallback dataCallback = nullptr;
    std::int32_t timeoutMs = 0;
    bool finished_ = false;     // the worker has reported its end
    std::uint64_t serial_ = 0;  // told apart from earlier jobs of the same key
};

// One received chunk of a streamed job.
struct HttpDataNotify {
    std::string key;
    std::int32_t category = 0;
    std::string data;
    std::uint64_t serial_ = 0;  // of the job that received it
};

namespace nk {

// The key of a job: name, ":" and the command in decimal.
std::string MakeJobKey(const std::string& name, std::int32_t command);
// Splits a key at its last colon (names may hold colons). A command text that
// is not a number gives command -1; a key without a colon gives false.
bool SplitJobKey(const std::string& key, std::string& name, std::int32_t& command);

// A category and command pair the manager runs as a job.
struct JobKind {
    std::int32_t category = 0;
    std::int32_t command = 0;
};
// Every pair AddRequest takes (the start table has a request for it and the
// URL table a path), by category, then command.
std::vector<JobKind> QueuedJobs();

}  // namespace nk

class CHttpMgr {
public:
    // `maxWorkers` slots; the window is made on the user-interface poster
    // installed now. The sink is passed on with every message; with none,
    // nothing is reported (follow-up uploads are still queued).
    CHttpMgr(std::int32_t maxWorkers, IHttpMgrEvent* sink);
    // Forgets every job, aborts every running one, then waits for their
    // threads; messages still queued for the window are dropped.
    virtual ~CHttpMgr();
    CHttpMgr(const CHttpMgr&) = delete;
    CHttpMgr& operator=(const CHttpMgr&) = delete;

    // Queues a job: 0 when it was taken, -1 (nothing queued, nothing sent)
    // when a job with its key is waiting or running, when the category,
    // command, option or port is out of range (see nk::MakeCommandUrl), when
    // the pair has no start rule or no path (for instance every ONVIF
    // command), when the manager has no window or its worker cannot start.
    int AddRequest(const std::string& name, const std::string& host, std::uint16_t port, const std::string& user,
                   const std::string& password, std::int32_t category, std::int32_t command, const std::string& content,
                   std::int32_t option, std::int32_t timeoutMs);
    int AddRequest(const std::string& name, const std::string& host, std::uint16_t port, const std::string& user,
                   const std::string& password, std::int32_t category, std::int32_t command,
                   std::shared_ptr<const std::string> content, std::int32_t option, std::int32_t timeoutMs);
    // A job of that name and command is waiting or running, or has ended
    // and is still to be reported: AddRequest refuses another one.
    bool HasJob(const std::string& name, std::int32_t command);
    // Runs one request on the calling thread and returns its HTTP status, or
    // -1; the reply body goes to `response`. Bounded by `timeoutMs` as a
    // whole (a firmware or configuration upload by its silence window). The
    // name is not used.
    // -1 with `response` untouched for the values AddRequest refuses and for
    // a pair without a request.
    int RunRequest(const std::string& name, const std::string& host, std::uint16_t port, const std::string& user,
                   const std::string& password, std::int32_t category, std::int32_t command, std::string content,
                   std::int32_t option, std::string& response, std::int32_t timeoutMs);

    // 0 and the oldest ended job, taken off the manager; -1 when there is
    // none (the key that named none is used up).
    int GetTask(HttpTask& task);
    // 0 and the oldest queued chunk, taken out; -1 when there is none.
    int GetNotify(HttpDataNotify& notify);
    // Starts the oldest waiting job when a slot is free (at most one).
    void RunNextTask();
    // Forgets the running or ended job with this key (a waiting one stays),
    // stops its worker and frees its slot.
    void Stop(const std::string& key);
    // With the manager locked: the worker placed in the first free slot, or
    // null when every slot is taken.
    CHttpThread* GetFreeWorker(const std::string& key);

    // "http://" dropped; "]:" or else ":" separates the port (its leading
    // digits, 0 when none) from the host; port 80 when neither occurs.
    static void SplitUrlHostPort(const std::string& url, std::string& host, std::int32_t& port);
    // The value of `key` in a key=value text: after the first `key` "=", up
    // to the next line feed (a carriage return before it stays); "" when
    // missing.
    static std::string GetCgiValue(const std::string& text, const std::string& key);
    // Reads a camera's firmware-upgrade information (see nk::ReadFwUpgradeInfo,
    // with no cap on the packet count) and logs the reply and the ids read.
    static void ParseFWUpgradeInfo(const std::string& reply, std::vector<FwUpgradeEntry>& entries);

    // Scan one chunk of the progress stream of the job with `key` (PSIA
    // records; progress frames) after the bytes the job's previous chunk left
    // (see access/ProgressStream.h), and report each record or frame to the
    // sink. The bytes left over are kept for the job while it runs: Stop, the
    // stream's end and the destructor drop them; a chunk of a job that no
    // longer runs is scanned by itself. The sink may stop the job meanwhile.
    void ParsePsiaProgress(std::string key, std::string data);
    void ParseDvrProgress(std::string key, std::string data);

    // Called by the workers only, on their own threads.
    virtual std::int32_t data_callback(const std::string& key, const char* data, std::int32_t count);
    virtual void done_callback(const std::string& key, int status, const std::string& headers, const std::string& body);

    // The procedure of every "HttpMgrWnd" window; wParam names the manager.
    static nk::LRESULT HttpMgrWndProc(nk::HWND hWnd, nk::UINT message, nk::WPARAM wParam, nk::LPARAM lParam);

private:
    static std::int32_t forward_data(CHttpMgr* owner, const std::string& key, const char* data, std::int32_t count);
    static void forward_done(CHttpMgr* owner, const std::string& key, int status, const std::string& headers,
                             const std::string& body);
    // Starts `task` on `worker` by the start table; 0, or -1 when no thread.
    static int start_task(CHttpThread& worker, const HttpTask& task);
    // With the manager locked: a job of that name and command is waiting,
    // running or ended and still to be reported.
    bool listed(const std::string& name, std::int32_t command) const;
    // Takes the worker with `key` out of its slot (null when none).
    std::unique_ptr<CHttpThread> take_worker(const std::string& key);
    // The two messages, on the user-interface thread.
    void on_job_done(IHttpMgrEvent* sink);
    void on_data();
    // Reports of an ended job, by category.
    static void afreey_done(const HttpTask& task, IHttpMgrEvent* sink);
    void dynacolor_done(const HttpTask& task, IHttpMgrEvent* sink);
    static void icatch_done(const HttpTask& task, IHttpMgrEvent* sink);
    void other_done(const HttpTask& task, IHttpMgrEvent* sink);
    // The packet-version query of a bundle upload ended: upload the packets
    // the device needs, the whole file, or nothing.
    void upgrade_info_done(const HttpTask& task, IHttpMgrEvent* sink);
    // Queues the firmware upload that follows a query step, to the host and
    // port of the query's URL (the part before `queryPath`).
    void queue_upload(const HttpTask& query, const char* queryPath, std::int32_t category,
                      std::shared_ptr<const std::string> content);
    void scan_chunk(nk::ProgressStreamKind kind, const std::string& key, std::string data, std::uint64_t serial);
    // The serial of the job with `key` still in the processing list, 0 when none.
    std::uint64_t live_serial(const std::string& key);
    void post(nk::UINT message);

    // First member, so the window goes last: a message still queued then is
    // dropped, never handled by a manager that is gone.
    CZTMsgWnd wnd_;
    IHttpMgrEvent* const sink_;

    std::mutex mutex_;  // the notify queue, the slots and the three lists
    std::deque<HttpDataNotify> notifies_;
    std::vector<std::unique_ptr<CHttpThread>> workers_;  // null: a free slot
    std::list<HttpTask> WaitingList;                     // not started, oldest first
    std::list<HttpTask> ProcessingList;                  // holding a slot, in the order they got it
    std::deque<std::string> KeyList;                     // keys of ended jobs, oldest first
    std::uint64_t last_serial_ = 0;                      // of the newest job

    // Bytes a progress job's last chunk left for its next one, by key
    // (user-interface thread only).
    struct StreamTail {
        std::uint64_t serial = 0;
        std::string bytes;
    };
    std::map<std::string, StreamTail> tails_;
};

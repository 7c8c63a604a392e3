// CHttpThread: the worker of one job of the job manager. It runs one request
// on a thread of its own with a CHttpHelper of its own and reports through two
// plain functions that take the manager first: done (status, reply header
// text, reply body) when the job ends, data for each chunk of a streamed job.
//
// A library transfer but an upload ends within the job's time-out, however
// slowly the device answers; a stream ends when it stays silent that long.
//
// A worker runs one job in its life. Its client is made before the thread
// starts and deleted only after the thread has been joined, so Stop() can
// abort the transfer in flight from the user-interface thread: stopping never
// waits for a device. A stopped worker calls neither function again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "access/HttpRequestKind.h"

class CHttpHelper;
class CHttpMgr;

// How a worker sends its request.
enum HttpMode : std::int32_t {
    HTTPMODE_GET = 0,       // GET; with a data callback the streamed hand-built request
    HTTPMODE_PUT = 1,       // PUT of the content
    HTTPMODE_POST = 2,      // POST of the content
    HTTPMODE_FORMPOST = 3,  // multipart POST of one file part
};

namespace nk {

// (owner, key, data, count): one chunk of a streamed job; returns the count
// taken, which the worker does not examine.
using HttpDataCallback = std::int32_t (*)(CHttpMgr* owner, const std::string& key, const char* data,
                                          std::int32_t count);
// (owner, key, status, reply header text, reply body text): the job ended.
using HttpDoneCallback = void (*)(CHttpMgr* owner, const std::string& key, int status, const std::string& headers,
                                  const std::string& body);

}  // namespace nk

class CHttpThread {
public:
    CHttpThread(CHttpMgr* owner, std::string key);
    // Stops a started job (see Stop) and deletes the client.
    ~CHttpThread();
    CHttpThread(const CHttpThread&) = delete;
    CHttpThread& operator=(const CHttpThread&) = delete;

    // Each returns 1 and changes nothing when the worker already has a
    // thread, -1 when no thread could be started (the worker then holds no
    // client), otherwise 0 with the job running.
    int StartGet(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                 nk::HttpDoneCallback done, std::int32_t authType, std::int32_t timeoutMs);
    int StartPut(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                 std::shared_ptr<const std::string> content, nk::HttpDoneCallback done, std::int32_t authType,
                 std::int32_t timeoutMs);
    // An empty field name sends a POST without body.
    int StartFormPost(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                      const std::string& fieldName, const std::string& filePath, nk::HttpDoneCallback done,
                      std::int32_t authType, std::int32_t timeoutMs);
    // The same post with the part's bytes from memory: `content` sent as a
    // file named `fileName` of type `contentType` (CHttpHelper::post_form_data).
    int StartFormPostData(const std::string& url, std::uint16_t port, const std::string& user,
                          const std::string& password, const std::string& fieldName, const std::string& fileName,
                          const std::string& contentType, std::shared_ptr<const std::string> content,
                          nk::HttpDoneCallback done, std::int32_t authType, std::int32_t timeoutMs);
    // The hand-built GET (Digest when authType is exactly CURLAUTH_DIGEST,
    // Basic otherwise), then every chunk to `data` until the device closes,
    // the connection fails or stays silent for the time-out: then done with
    // -1 and empty texts.
    int StartStream(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                    nk::HttpDataCallback data, nk::HttpDoneCallback done, std::int32_t authType,
                    std::int32_t timeoutMs);

    // Silence bound of the job's library transfer in ms, for a job that waits
    // long for its answer; set before the start. 0 (the default): the
    // client's own, from the time-out.
    void SetStallTimeout(std::int32_t ms) { stall_timeout_ms_ = ms; }
    // What the job's library transfer is for (access/HttpRequestKind.h): a
    // Command or an Upload follows no redirect. Set before the start; Read
    // unless set.
    void SetRequestKind(nk::HttpRequestKind kind) { kind_ = kind; }

    // Ends the job: sets the stop flag, aborts the transfer in flight, joins
    // the thread, deletes the client. 1 when no thread was started, else 0.
    int Stop();
    // The first half of Stop, callable from any thread: the flag and the
    // abort, without the join. Stopping many workers aborts them all first.
    void Abort();

    // The thread body.
    void Run();

    const std::string& key() const { return key_; }

private:
    int start(HttpMode mode, const std::string& url, std::uint16_t port, const std::string& user,
              const std::string& password, nk::HttpDataCallback data, nk::HttpDoneCallback done, std::int32_t authType,
              std::int32_t timeoutMs);
    void run_stream();
    void finish(int status, const std::string& headers, const std::string& body);

    CHttpMgr* const owner_;
    const std::string key_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Made before the thread starts, deleted after the join: no lock needed.
    std::unique_ptr<CHttpHelper> client_;
    std::string url_;
    std::string user_;
    std::string password_;
    std::shared_ptr<const std::string> content_;
    std::string form_field_;
    std::string form_file_;
    std::string form_file_name_;  // of a part from memory
    std::string form_type_;
    bool form_from_memory_ = false;
    std::int32_t timeout_ms_ = 0;
    std::int32_t stall_timeout_ms_ = 0;
    nk::HttpRequestKind kind_ = nk::HttpRequestKind::Read;
    std::uint16_t port_ = 0;
    HttpMode mode_ = HTTPMODE_GET;
    std::int32_t auth_type_ = 0;
    nk::HttpDataCallback data_ = nullptr;
    nk::HttpDoneCallback done_ = nullptr;
};

// The thread's start function: runs CHttpThread::Run of `worker`.
void http_thread_entry(void* worker);

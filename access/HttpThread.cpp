/*
 * Runs one job of a CHttpMgr on a thread of its own. A Start call refuses when a thread exists,
 * copies the job into the worker's fields, makes a fresh CHttpHelper with the job's time-outs and
 * launches the thread through http_thread_entry. Run either sends one request through the helper
 * call that matches the mode and reports once through finish, or, for a GET with a data callback,
 * passes each chunk on in run_stream. The user-interface side shares only stop_ and client_ with
 * the thread, and finish stays silent once the flag is set.
 */
#include "access/HttpThread.h"

#include <chrono>
#include <system_error>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"

using nk::HttpDataCallback;
using nk::HttpDoneCallback;

namespace {

// Pause of a streamed job when a read brought nothing.
constexpr std::chrono::milliseconds kStreamPause(15);

}  // namespace

void http_thread_entry(void* worker) { static_cast<CHttpThread*>(worker)->Run(); }

CHttpThread::CHttpThread(CHttpMgr* owner, std::string key) : owner_(owner), key_(std::move(key)) {}

CHttpThread::~CHttpThread()
{
    // Stop joins a running thread before the client is reset, so the thread never uses a deleted
    // client.
    Stop();
    client_.reset();  // also when no thread was ever started
}

int CHttpThread::StartGet(const std::string& url, std::uint16_t port, const std::string& user,
                          const std::string& password, HttpDoneCallback done, std::int32_t authType,
                          std::int32_t timeoutMs)
{
    return start(HTTPMODE_GET, url, port, user, password, nullptr, done, authType, timeoutMs);
}

int CHttpThread::StartPut(const std::string& url, std::uint16_t port, const std::string& user,
                          const std::string& password, std::shared_ptr<const std::string> content,
                          HttpDoneCallback done, std::int32_t authType, std::int32_t timeoutMs)
{
    // Checked here as well as in start: the running thread reads content_, so a refused call must
    // not replace it.
    if (thread_.joinable())
        return 1;
    content_ = std::move(content);
    return start(HTTPMODE_PUT, url, port, user, password, nullptr, done, authType, timeoutMs);
}

int CHttpThread::StartFormPost(const std::string& url, std::uint16_t port, const std::string& user,
                               const std::string& password, const std::string& fieldName, const std::string& filePath,
                               HttpDoneCallback done, std::int32_t authType, std::int32_t timeoutMs)
{
    // As in StartPut, the form fields are written only once no thread is running.
    if (thread_.joinable())
        return 1;
    form_field_ = fieldName;
    form_file_ = filePath;
    form_from_memory_ = false;
    return start(HTTPMODE_FORMPOST, url, port, user, password, nullptr, done, authType, timeoutMs);
}

int CHttpThread::StartFormPostData(const std::string& url, std::uint16_t port, const std::string& user,
                                   const std::string& password, const std::string& fieldName,
                                   const std::string& fileName, const std::string& contentType,
                                   std::shared_ptr<const std::string> content, HttpDoneCallback done,
                                   std::int32_t authType, std::int32_t timeoutMs)
{
    if (thread_.joinable())
        return 1;
    form_field_ = fieldName;
    form_file_name_ = fileName;
    form_type_ = contentType;
    form_from_memory_ = true;
    content_ = std::move(content);
    return start(HTTPMODE_FORMPOST, url, port, user, password, nullptr, done, authType, timeoutMs);
}

int CHttpThread::StartStream(const std::string& url, std::uint16_t port, const std::string& user,
                             const std::string& password, HttpDataCallback data, HttpDoneCallback done,
                             std::int32_t authType, std::int32_t timeoutMs)
{
    return start(HTTPMODE_GET, url, port, user, password, data, done, authType, timeoutMs);
}

int CHttpThread::start(HttpMode mode, const std::string& url, std::uint16_t port, const std::string& user,
                       const std::string& password, HttpDataCallback data, HttpDoneCallback done, std::int32_t authType,
                       std::int32_t timeoutMs)
{
    if (thread_.joinable())
        return 1;
    mode_ = mode;
    url_ = url;
    port_ = port;
    user_ = user;
    password_ = password;
    // Keeps the content that StartPut or StartFormPostData stored just before; any other mode,
    // such as a GET or a form post from a file, drops it.
    if (mode != HTTPMODE_PUT && !(mode == HTTPMODE_FORMPOST && form_from_memory_))
        content_.reset();
    data_ = data;
    done_ = done;
    auth_type_ = authType;
    timeout_ms_ = timeoutMs;
    // Made on the calling thread before the thread exists, so an Abort from the user-interface
    // thread finds the client of a started job; the stall bound replaces the client's own only
    // when SetStallTimeout gave a positive value.
    client_ = std::make_unique<CHttpHelper>(timeoutMs);
    if (stall_timeout_ms_ > 0)
        client_->set_stall_timeout(stall_timeout_ms_);
    // A device that trickles its answer holds the job no longer than the
    // time-out (an upload is bounded by its silence alone).
    client_->set_transfer_timeout(timeoutMs);
    try {
        // std::thread throws std::system_error when it cannot start a thread; the client is then
        // dropped and thread_ stays unjoinable, so a later Start call is not refused with 1.
        thread_ = std::thread(http_thread_entry, this);
    } catch (const std::system_error& e) {
        NK_LOG("CHttpThread::start", "[2]worker not started: %s", e.what());
        client_.reset();
        return -1;
    }
    return 0;
}

void CHttpThread::Abort()
{
    // The flag is set before the abort, so when the aborted transfer returns the thread already
    // sees it and finish stays silent. Without a client (never started, or already stopped) only
    // the flag is set.
    stop_ = true;
    if (client_)
        client_->abort();
}

int CHttpThread::Stop()
{
    if (!thread_.joinable())
        return 1;
    Abort();
    // The abort makes the join prompt; the client is reset only after it, once no thread can use
    // it.
    thread_.join();
    client_.reset();
    return 0;
}

void CHttpThread::Run()
{
    try {
        if (mode_ == HTTPMODE_GET && data_) {
            run_stream();
            return;
        }
        std::string headers, body;
        // Stays -1 for a mode that no case handles.
        int status = -1;
        switch (mode_) {
        case HTTPMODE_PUT:
            status = client_->put(url_, port_, user_, password_, content_, headers, body, auth_type_, kind_);
            break;
        case HTTPMODE_POST:
            status = client_->post(url_, port_, user_, password_, content_, headers, body, auth_type_, {}, kind_);
            break;
        case HTTPMODE_FORMPOST:
            if (form_from_memory_)
                status = client_->post_form_data(url_, port_, user_, password_, form_field_, form_file_name_,
                                                 form_type_, content_ ? *content_ : std::string(), headers, body,
                                                 auth_type_, kind_);
            else
                status = client_->post_form(url_, port_, user_, password_, form_field_, form_file_, headers, body,
                                            auth_type_, kind_);
            break;
        case HTTPMODE_GET:
            status = client_->get(url_, port_, user_, password_, headers, body, auth_type_, kind_);
            break;
        }
        // A failed transfer is reported too, with the helper's status; finish alone decides
        // whether a stopped job stays silent.
        finish(status, headers, body);
    } catch (...) {  // no memory: the job is lost, the thread ends quietly
        NK_LOG("CHttpThread::Run", "[2]job %s failed", key_.c_str());
    }
}

// A stream runs until it ends by itself (closed, failed, silent past the
// time-out) or is stopped; only the first is reported.
void CHttpThread::run_stream()
{
    const bool digest = auth_type_ == static_cast<std::int32_t>(CURLAUTH_DIGEST);
    const int sent = digest ? client_->send_digest_request("GET", url_, port_, user_, password_, "")
                            : client_->send_basic_request("GET", url_, port_, user_, password_, "");
    // A request that could not be sent ends the stream at once, reported as -1 with empty texts
    // unless stopped.
    if (sent != 0) {
        finish(-1, "", "");
        return;
    }
    for (;;) {
        if (stop_)
            return;
        std::string chunk;
        const int n = client_->recv(chunk);
        // Checked again after recv, since an Abort makes the pending read return: that result is
        // no real end and must not be reported.
        if (stop_)
            return;
        // A negative count is a failure, and a zero count with eof a closed connection; both end
        // the stream with -1.
        if (n < 0 || (n == 0 && client_->eof())) {
            finish(-1, "", "");
            return;
        }
        // Nothing arrived but the connection is still open: pause 15 ms rather than spin, then
        // read again.
        if (n == 0) {
            std::this_thread::sleep_for(kStreamPause);
            continue;
        }
        data_(owner_, key_, chunk.data(), n);
    }
}

void CHttpThread::finish(int status, const std::string& headers, const std::string& body)
{
    // A stopped job never reports, and a job started without a done callback reports nothing.
    if (!stop_ && done_)
        done_(owner_, key_, status, headers, body);
}

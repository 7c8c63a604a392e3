#include "access/HttpHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "access/NetworkStartup.h"
#include "core/Base64.h"
#include "core/DebugLog.h"
#include "core/Md5.h"

using nk::NetworkStartup;

namespace {

const std::size_t kRecvChunk = 65536;
const long kMaxRedirects = 5;
const char kDigestNonceCount[] = "00000001";
// How long a transfer waits for its sockets before it looks at the silence
// bound and the abort flag again.
const int kWatchTickMs = 200;

#ifdef CURL_WRITEFUNC_ERROR
const std::size_t kWriteFailed = CURL_WRITEFUNC_ERROR;
#else
const std::size_t kWriteFailed = 0;
#endif

std::string DefaultCnonce()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return "";
        }
        got += std::size_t(n);
    }
    return HexEncode(bytes, sizeof bytes);
}

bool HasLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A url of the hand-built road taken apart: "http://" (added when missing),
// the authority up to the first "/", and the path from there ("/" when empty).
struct RawUrl {
    std::string full;
    std::string authority;
    std::string path;
};

bool SplitRawUrl(const std::string& url, RawUrl* out)
{
    std::string rest = url;
    const std::size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        if (!EqualsNoCase(url.substr(0, scheme), "http"))
            return false;
        rest = url.substr(scheme + 3);
        out->full = url;
    } else {
        out->full = "http://" + url;
    }
    const std::size_t slash = rest.find('/');
    out->authority = rest.substr(0, slash);
    out->path = slash == std::string::npos ? "/" : rest.substr(slash);
    return !out->authority.empty();
}

// The quoted value of the parameter `name="..."` in a challenge, or "".
std::string ChallengeParam(const std::string& value, const std::string& name)
{
    const std::string key = name + "=\"";
    std::size_t at = 0;
    // A whole parameter name only (so "nonce" never matches "cnonce").
    while ((at = value.find(key, at)) != std::string::npos && at > 0 && value[at - 1] != ' ' && value[at - 1] != ',' &&
           value[at - 1] != '\t')
        at += key.size();
    if (at == std::string::npos)
        return "";
    const std::size_t begin = at + key.size();
    const std::size_t end = value.find('"', begin);
    return end == std::string::npos ? "" : value.substr(begin, end - begin);
}

// Makes room for `needed` bytes in a reply text that may never hold more than
// `limit`. The capacity steps through limit / 2^k, doubling each time, so it
// never overshoots the limit and the last step copies at most half of it.
void ReserveWithin(std::string& text, std::size_t needed, std::size_t limit)
{
    if (needed <= text.capacity())
        return;
    const std::size_t floor = std::max(needed, 2 * text.capacity());
    std::size_t capacity = limit;
    while (capacity / 2 >= floor)
        capacity /= 2;
    text.reserve(std::max(capacity, needed));
}

// True for a file that can be opened for reading and is a regular file. A
// FIFO, a device or a folder is refused without being opened (opening some
// devices has effects, a FIFO would block); the non-blocking open and fstat
// confirm that what was opened is the regular file that was looked at.
bool IsReadableRegularFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

// The Location of the last reply in a transfer's header lines, as a log line
// can carry it: cut to a bound, control bytes shown as '?'. "" when the
// reply has none.
std::string LoggableLocation(const std::string& headers)
{
    const std::size_t kShown = 256;
    std::size_t start = 0;
    for (std::size_t at = headers.find("HTTP/"); at != std::string::npos; at = headers.find("HTTP/", at + 1))
        if (at == 0 || headers[at - 1] == '\n')
            start = at;
    std::string location;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = headers.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || !EqualsNoCase(line.substr(0, colon), "Location"))
            continue;
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            ++v;
        location = line.substr(v);
        while (!location.empty() && (location.back() == '\r' || location.back() == ' ' || location.back() == '\t'))
            location.pop_back();
    }
    if (location.size() > kShown)
        location = location.substr(0, kShown) + "...";
    for (char& c : location)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return location;
}

}  // namespace

namespace nk {

bool ReadDigestChallenge(const std::string& headers, DigestChallenge& challenge)
{
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = headers.substr(start, end - start);
        start = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || !EqualsNoCase(line.substr(0, colon), "WWW-Authenticate"))
            continue;
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            ++v;
        const std::string value = line.substr(v);
        const std::size_t blank = value.find(' ');
        if (blank == std::string::npos || !EqualsNoCase(value.substr(0, blank), "Digest"))
            continue;
        challenge.realm = ChallengeParam(value, "realm");
        challenge.nonce = ChallengeParam(value, "nonce");
        challenge.opaque = ChallengeParam(value, "opaque");
        return true;
    }
    return false;
}

}  // namespace nk

// ---------------------------------------------------------------------------
// libcurl callbacks

// Each one catches whatever its body throws and answers with the value that
// makes libcurl end the transfer; the helper then fails the call.

struct CHttpHelperCallbacks {
    template <typename Result, typename Body>
    static Result Guarded(CHttpHelper* helper, Result failure, Body&& body) noexcept
    {
        try {
            return body();
        } catch (...) {
            helper->callback_failed_ = true;
            return failure;
        }
    }

    static std::size_t Body(char* data, std::size_t size, std::size_t count, void* user) noexcept
    {
        auto* helper = static_cast<CHttpHelper*>(user);
        return Guarded(helper, kWriteFailed, [&] {
            helper->note_activity();
            return helper->on_body_data(data, size, count);
        });
    }
    static std::size_t Header(char* data, std::size_t size, std::size_t count, void* user) noexcept
    {
        auto* helper = static_cast<CHttpHelper*>(user);
        return Guarded(helper, kWriteFailed, [&] {
            helper->note_activity();
            return helper->on_header_data(data, size, count);
        });
    }
    static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* user) noexcept
    {
        auto* helper = static_cast<CHttpHelper*>(user);
        return Guarded(helper, std::size_t(CURL_READFUNC_ABORT),
                       [&] { return helper->on_read_data(buffer, size, count); });
    }
    static int Seek(void* user, curl_off_t offset, int origin) noexcept
    {
        auto* helper = static_cast<CHttpHelper*>(user);
        return Guarded(helper, int(CURL_SEEKFUNC_FAIL), [&] { return helper->seek_upload(offset, origin); });
    }
    // Ends the transfer on abort and on silence.
    static int Progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) noexcept
    {
        auto* helper = static_cast<CHttpHelper*>(user);
        return Guarded(helper, 1, [&] { return helper->aborted() || helper->stalled(downloaded, uploaded) ? 1 : 0; });
    }
    // Sockets are recorded in their slot so that abort() can shut them down;
    // the slot's lock keeps abort() off a descriptor that is being closed.
    static curl_socket_t Open(void* user, curlsocktype, curl_sockaddr* address) noexcept
    {
        auto* slot = static_cast<CHttpHelper::SocketSlot*>(user);
        return Guarded(slot->helper, curl_socket_t(CURL_SOCKET_BAD), [&]() -> curl_socket_t {
            std::lock_guard<std::mutex> lock(slot->helper->socket_mutex_);
            if (slot->helper->aborted())
                return CURL_SOCKET_BAD;
            const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
            if (fd >= 0)
                slot->fd = fd;
            return fd >= 0 ? fd : CURL_SOCKET_BAD;
        });
    }
    static int Close(void* user, curl_socket_t fd) noexcept
    {
        auto* slot = static_cast<CHttpHelper::SocketSlot*>(user);
        Guarded(slot->helper, 0, [&] {
            std::lock_guard<std::mutex> lock(slot->helper->socket_mutex_);
            if (slot->fd == fd)
                slot->fd = -1;
            return 0;
        });
        return ::close(fd);  // closed whatever happened above
    }
};

// One library transfer: its own handle, header list and form, released in
// that order (the handle still uses the other two until it goes).
struct CHttpHelper::Transfer {
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    bool ok = true;

    ~Transfer()
    {
        if (handle)
            curl_easy_cleanup(handle);
        if (mime)
            curl_mime_free(mime);
        if (headers)
            curl_slist_free_all(headers);
    }
    template <typename T>
    void set(CURLoption option, T value)
    {
        if (curl_easy_setopt(handle, option, value) != CURLE_OK)
            ok = false;
    }
    void add_header(const std::string& line)
    {
        curl_slist* grown = curl_slist_append(headers, line.c_str());
        if (grown)
            headers = grown;
        else
            ok = false;
    }
};

// ---------------------------------------------------------------------------

CHttpHelper::CHttpHelper(std::int32_t connectTimeoutMs)
    : timeout_ms_(connectTimeoutMs), stall_timeout_ms_(std::max<std::int32_t>(connectTimeoutMs, 1000)),
      cnonce_source_(DefaultCnonce)
{
    NetworkStartup();
    transfer_socket_.helper = this;
    raw_slot_.helper = this;
}

CHttpHelper::~CHttpHelper()
{
    abort();
    close();
}

void CHttpHelper::abort()
{
    aborted_.store(true);
    std::lock_guard<std::mutex> lock(socket_mutex_);
    for (const SocketSlot* slot : {&transfer_socket_, &raw_slot_})
        if (slot->fd >= 0)
            ::shutdown(slot->fd, SHUT_RDWR);
}

void CHttpHelper::set_transfer_timeout(std::int32_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    transfer_timeout_ms_ = std::max<std::int32_t>(ms, 0);
}

void CHttpHelper::set_stall_timeout(std::int32_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stall_timeout_ms_ = ms;
}

void CHttpHelper::set_reply_limit(std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    reply_limit_ = bytes;
}

void CHttpHelper::set_cnonce_source(NonceSource source)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    cnonce_source_ = source ? std::move(source) : NonceSource(DefaultCnonce);
}

std::size_t CHttpHelper::on_body_data(const char* data, std::size_t size, std::size_t count)
{
    if (aborted())
        return 0;
    const std::size_t n = size * count;
    if (reply_body_.size() > reply_limit_ || n > reply_limit_ - reply_body_.size()) {
        reply_too_long_ = true;
        return kWriteFailed;
    }
    ReserveWithin(reply_body_, reply_body_.size() + n, reply_limit_);
    reply_body_.append(data, n);
    return n;
}

// The header lines of every reply of a transfer (libcurl bounds each reply's
// header block) held to the same limit as a body.
std::size_t CHttpHelper::on_header_data(const char* data, std::size_t size, std::size_t count)
{
    if (aborted())
        return 0;
    const std::size_t n = size * count;
    if (reply_header_.size() > reply_limit_ || n > reply_limit_ - reply_header_.size()) {
        reply_too_long_ = true;
        return kWriteFailed;
    }
    reply_header_.append(data, n);
    return n;
}

void CHttpHelper::start_watch(bool silence)
{
    watch_silence_ = silence;
    reply_too_long_ = false;
    callback_failed_ = false;
    last_downloaded_ = 0;
    last_uploaded_ = 0;
    note_activity();
}

bool CHttpHelper::stalled(curl_off_t downloaded, curl_off_t uploaded)
{
    if (!watch_silence_)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != last_downloaded_ || uploaded != last_uploaded_) {
        last_downloaded_ = downloaded;
        last_uploaded_ = uploaded;
        last_activity_ = now;
        return false;
    }
    return now - last_activity_ >= std::chrono::milliseconds(stall_timeout_ms_);
}

std::size_t CHttpHelper::on_read_data(char* buffer, std::size_t size, std::size_t count)
{
    if (aborted())
        return CURL_READFUNC_ABORT;
    if (!upload_)
        return 0;
    const std::size_t n = std::min(size * count, upload_->size() - upload_offset_);
    std::memcpy(buffer, upload_->data() + upload_offset_, n);
    upload_offset_ += n;
    return n;
}

int CHttpHelper::seek_upload(curl_off_t offset, int origin)
{
    const std::size_t size = upload_ ? upload_->size() : 0;
    if (origin != SEEK_SET || offset < 0 || std::size_t(offset) > size)
        return CURL_SEEKFUNC_CANTSEEK;
    upload_offset_ = std::size_t(offset);
    return CURL_SEEKFUNC_OK;
}

// ---------------------------------------------------------------------------
// Library transfers

// What every handle of this helper gets: where to connect and with which
// account, http only, the connect time-out, the socket slot that abort()
// watches and the progress hook through which an abort ends the transfer.
bool CHttpHelper::set_connection_options(Transfer& t, const std::string& url, std::uint16_t port,
                                         const std::string& user, const std::string& password, SocketSlot& slot)
{
    t.set(CURLOPT_URL, url.c_str());
    t.set(CURLOPT_PORT, long(port));
    t.set(CURLOPT_USERNAME, user.c_str());
    t.set(CURLOPT_PASSWORD, password.c_str());
    t.set(CURLOPT_NOSIGNAL, 1L);
    t.set(CURLOPT_PROTOCOLS_STR, "http");
    t.set(CURLOPT_DEFAULT_PROTOCOL, "http");
    if (timeout_ms_ > 0)
        t.set(CURLOPT_CONNECTTIMEOUT_MS, long(timeout_ms_));
    t.set(CURLOPT_OPENSOCKETFUNCTION, &CHttpHelperCallbacks::Open);
    t.set(CURLOPT_OPENSOCKETDATA, &slot);
    t.set(CURLOPT_CLOSESOCKETFUNCTION, &CHttpHelperCallbacks::Close);
    t.set(CURLOPT_CLOSESOCKETDATA, &slot);
    t.set(CURLOPT_NOPROGRESS, 0L);
    t.set(CURLOPT_XFERINFOFUNCTION, &CHttpHelperCallbacks::Progress);
    t.set(CURLOPT_XFERINFODATA, this);
    return t.ok;
}

bool CHttpHelper::set_common_options(Transfer& t, const std::string& url, std::uint16_t port, const std::string& user,
                                     const std::string& password, std::int32_t authType, nk::HttpRequestKind kind)
{
    set_connection_options(t, url, port, user, password, transfer_socket_);
    const unsigned long auth = static_cast<unsigned long>(authType) & (CURLAUTH_BASIC | CURLAUTH_DIGEST);
    t.set(CURLOPT_HTTPAUTH, auth);
    t.set(CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // Only a read goes where a redirect points; the 3xx answer of any other
    // request is its outcome (transfer() fails it).
    const bool follow = kind == nk::HttpRequestKind::Read;
    t.set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    if (follow)
        t.set(CURLOPT_MAXREDIRS, kMaxRedirects);
    t.set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    // A transfer that moves nothing for the stall time-out ends: the progress
    // callback watches the bytes. (libcurl's own speed check is not used: it
    // averages over whole seconds of the clock, so it ends silent transfers
    // late and can end a reply whose bytes keep coming within the time-out.)
    // The overall limit, when there is one, holds for all but an upload,
    // whose sending takes as long as its file is big.
    if (transfer_timeout_ms_ > 0 && kind != nk::HttpRequestKind::Upload)
        t.set(CURLOPT_TIMEOUT_MS, long(transfer_timeout_ms_));
    // A reply announcing more than the limit is refused before its body comes
    // (0 would mean no check; the body callback holds the limit in every case).
    t.set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<std::uint64_t>(reply_limit_, INT64_MAX)));
    t.set(CURLOPT_WRITEFUNCTION, &CHttpHelperCallbacks::Body);
    t.set(CURLOPT_WRITEDATA, this);
    t.set(CURLOPT_HEADERFUNCTION, &CHttpHelperCallbacks::Header);
    t.set(CURLOPT_HEADERDATA, this);
    return t.ok;
}

int CHttpHelper::transfer(const std::string& url, std::uint16_t port, const std::string& user,
                          const std::string& password, std::string& headers, std::string& body, std::int32_t authType,
                          nk::HttpRequestKind kind, std::shared_ptr<const std::string> upload,
                          const std::function<bool(Transfer&)>& configure)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (aborted())
        return -1;
    int result = -1;
    try {
        reply_header_.clear();
        reply_body_.clear();
        upload_ = std::move(upload);
        upload_offset_ = 0;
        start_watch(true);
        Transfer t;
        t.handle = curl_easy_init();
        CURLcode rc = CURLE_FAILED_INIT;
        if (t.handle && set_common_options(t, url, port, user, password, authType, kind) && configure(t) && t.ok)
            rc = perform(t.handle);
        if (reply_too_long_ || rc == CURLE_FILESIZE_EXCEEDED) {
            NK_LOG("CHttpHelper::transfer", "[2]CHttpHelper::transfer() Error: reply longer than %zu bytes",
                   reply_limit_);
        } else if (callback_failed_) {
            NK_LOG("CHttpHelper::transfer", "[2]CHttpHelper::transfer() Error: callback failed");
        } else if (rc == CURLE_OK && !aborted()) {
            long status = 0;
            const bool answered = curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
            if (answered && kind != nk::HttpRequestKind::Read && status >= 300 && status <= 399) {
                // A command or an upload answered with a redirect was not
                // taken where it was sent: whatever the new place says is no
                // answer to it.
                NK_LOG("CHttpHelper::transfer", "[2]CHttpHelper::transfer() Error: redirect %ld to \"%s\" not followed",
                       status, LoggableLocation(reply_header_).c_str());
            } else if (answered) {
                result = int(status);
                headers = std::move(reply_header_);
                body = std::move(reply_body_);
            }
        }
    } catch (...) {
        result = -1;  // nothing was handed out: that happens last and cannot throw
    }
    std::string().swap(reply_header_);
    std::string().swap(reply_body_);
    upload_.reset();
    return result;
}

// Runs the transfer and wakes at least every tick, so that the progress
// callback sees the clock (and the silence bound holds to within a tick)
// even while no socket moves.
CURLcode CHttpHelper::perform(CURL* handle)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, handle) == CURLM_OK) {
        int running = 1;
        CURLMcode mc = CURLM_OK;
        while (mc == CURLM_OK) {
            mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK || running == 0)
                break;
            mc = curl_multi_poll(multi, nullptr, 0, kWatchTickMs, nullptr);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle)
                rc = msg->data.result;
        curl_multi_remove_handle(multi, handle);
    }
    curl_multi_cleanup(multi);
    return rc;
}

int CHttpHelper::get(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                     std::string& headers, std::string& body, std::int32_t authType, nk::HttpRequestKind kind)
{
    return transfer(url, port, user, password, headers, body, authType, kind, nullptr, [](Transfer&) { return true; });
}

int CHttpHelper::put(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                     std::string content, std::string& headers, std::string& body, std::int32_t authType,
                     nk::HttpRequestKind kind)
{
    return put(url, port, user, password, std::make_shared<const std::string>(std::move(content)), headers, body,
               authType, kind);
}

int CHttpHelper::put(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                     std::shared_ptr<const std::string> content, std::string& headers, std::string& body,
                     std::int32_t authType, nk::HttpRequestKind kind)
{
    return upload(false, url, port, user, password, std::move(content), headers, body, authType, {}, kind);
}

int CHttpHelper::post(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                      std::string content, std::string& headers, std::string& body, std::int32_t authType,
                      const std::vector<std::string>& extraHeaders, nk::HttpRequestKind kind)
{
    return post(url, port, user, password, std::make_shared<const std::string>(std::move(content)), headers, body,
                authType, extraHeaders, kind);
}

int CHttpHelper::post(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                      std::shared_ptr<const std::string> content, std::string& headers, std::string& body,
                      std::int32_t authType, const std::vector<std::string>& extraHeaders, nk::HttpRequestKind kind)
{
    return upload(true, url, port, user, password, std::move(content), headers, body, authType, extraHeaders, kind);
}

int CHttpHelper::upload(bool asPost, const std::string& url, std::uint16_t port, const std::string& user,
                        const std::string& password, std::shared_ptr<const std::string> content, std::string& headers,
                        std::string& body, std::int32_t authType, const std::vector<std::string>& extraHeaders,
                        nk::HttpRequestKind kind)
{
    if (!content)
        content = std::make_shared<const std::string>();
    const curl_off_t size = curl_off_t(content->size());
    return transfer(url, port, user, password, headers, body, authType, kind, std::move(content),
                    [this, asPost, size, &extraHeaders](Transfer& t) {
                        t.add_header("Expect:");
                        for (const auto& line : extraHeaders)
                            t.add_header(line);
                        t.set(CURLOPT_HTTPHEADER, t.headers);
                        if (asPost) {
                            t.set(CURLOPT_POST, 1L);
                            t.set(CURLOPT_POSTFIELDSIZE_LARGE, size);
                        } else {
                            t.set(CURLOPT_UPLOAD, 1L);
                            t.set(CURLOPT_INFILESIZE_LARGE, size);
                        }
                        // The library reads the content through the helper and
                        // rewinds it to send it again after a 401 (or, for a
                        // Read, a 307/308).
                        t.set(CURLOPT_READFUNCTION, &CHttpHelperCallbacks::Read);
                        t.set(CURLOPT_READDATA, this);
                        t.set(CURLOPT_SEEKFUNCTION, &CHttpHelperCallbacks::Seek);
                        t.set(CURLOPT_SEEKDATA, this);
                        return t.ok;
                    });
}

int CHttpHelper::post_form(const std::string& url, std::uint16_t port, const std::string& user,
                           const std::string& password, const std::string& fieldName, const std::string& filePath,
                           std::string& headers, std::string& body, std::int32_t authType, nk::HttpRequestKind kind)
{
    // libcurl opens the file while it sends; a FIFO would block it there for
    // good and a device could be read without end.
    if (!fieldName.empty() && !IsReadableRegularFile(filePath)) {
        NK_LOG("CHttpHelper::post_form", "[2]CHttpHelper::post_form() Error: not a readable regular file");
        return -1;
    }
    return transfer(url, port, user, password, headers, body, authType, kind, nullptr, [&](Transfer& t) {
        t.add_header("Expect:");
        t.set(CURLOPT_HTTPHEADER, t.headers);
        t.set(CURLOPT_TCP_KEEPALIVE, 1L);
        if (fieldName.empty()) {
            t.set(CURLOPT_POSTFIELDS, "");
            t.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
            return t.ok;
        }
        t.mime = curl_mime_init(t.handle);
        curl_mimepart* part = t.mime ? curl_mime_addpart(t.mime) : nullptr;
        if (!part || curl_mime_name(part, fieldName.c_str()) != CURLE_OK ||
            curl_mime_filedata(part, filePath.c_str()) != CURLE_OK)
            return false;
        t.set(CURLOPT_MIMEPOST, t.mime);
        return t.ok;
    });
}

int CHttpHelper::post_form_data(const std::string& url, std::uint16_t port, const std::string& user,
                                const std::string& password, const std::string& fieldName, const std::string& fileName,
                                const std::string& contentType, const std::string& data, std::string& headers,
                                std::string& body, std::int32_t authType, nk::HttpRequestKind kind)
{
    if (fieldName.empty())
        return -1;
    return transfer(url, port, user, password, headers, body, authType, kind, nullptr, [&](Transfer& t) {
        t.add_header("Expect:");
        t.set(CURLOPT_HTTPHEADER, t.headers);
        t.set(CURLOPT_TCP_KEEPALIVE, 1L);
        t.mime = curl_mime_init(t.handle);
        curl_mimepart* part = t.mime ? curl_mime_addpart(t.mime) : nullptr;
        // The library keeps its own copy of the bytes, and sends them again
        // after a 401 (or, for a Read, a redirect).
        if (!part || curl_mime_name(part, fieldName.c_str()) != CURLE_OK ||
            curl_mime_data(part, data.data(), data.size()) != CURLE_OK ||
            curl_mime_filename(part, fileName.c_str()) != CURLE_OK ||
            curl_mime_type(part, contentType.c_str()) != CURLE_OK)
            return false;
        t.set(CURLOPT_MIMEPOST, t.mime);
        return t.ok;
    });
}

// ---------------------------------------------------------------------------
// Raw connection

int CHttpHelper::connect(const std::string& url, std::uint16_t port, const std::string& user,
                         const std::string& password)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    close_raw();
    if (aborted())
        return -1;
    Transfer t;
    t.handle = curl_easy_init();
    if (!t.handle)
        return -1;
    t.set(CURLOPT_CONNECT_ONLY, 1L);
    set_connection_options(t, url, port, user, password, raw_slot_);
    if (!t.ok)
        return -1;
    start_watch(false);
    const CURLcode rc = curl_easy_perform(t.handle);
    curl_socket_t fd = CURL_SOCKET_BAD;
    const CURLcode info = rc == CURLE_OK ? curl_easy_getinfo(t.handle, CURLINFO_ACTIVESOCKET, &fd) : rc;
    if (info != CURLE_OK || fd == CURL_SOCKET_BAD || aborted()) {
        std::printf("Error: %s\n", curl_easy_strerror(info != CURLE_OK ? info : CURLE_COULDNT_CONNECT));
        return -1;
    }
    raw_handle_ = t.handle;
    t.handle = nullptr;
    raw_socket_ = int(fd);
    header_seen_ = false;
    raw_head_.clear();
    eof_.store(false);
    return 0;
}

int CHttpHelper::send(const std::string& data)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (aborted() || !raw_handle_)
        return -1;
    std::size_t done = 0;
    do {
        const int ready = wait_socket(raw_socket_, false, timeout_ms_);
        if (ready == 0) {
            NK_LOG("CHttpHelper::send", "[2]{9}CHttpHelper::send() Error: timeout");
            return -1;
        }
        if (aborted())
            return -1;
        std::size_t n = 0;
        const CURLcode rc = curl_easy_send(raw_handle_, data.data() + done, data.size() - done, &n);
        if (rc == CURLE_AGAIN && ready > 0)
            continue;
        if (rc != CURLE_OK) {
            NK_LOG("CHttpHelper::send", "[2]CHttpHelper::send() Error: %s\n",
                   rc == CURLE_AGAIN ? "socket wait failed" : curl_easy_strerror(rc));
            return -1;
        }
        done += n;
    } while (done < data.size());
    return aborted() ? -1 : 0;
}

int CHttpHelper::recv(std::string& body)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (aborted() || !raw_handle_)
        return -1;
    const int ready = wait_socket(raw_socket_, true, timeout_ms_);
    if (ready == 0) {
        NK_LOG("CHttpHelper::recv", "[2]{9}CHttpHelper::recvData() Error: timeout");
        close_raw();
        return -1;
    }
    try {
        std::string chunk(kRecvChunk, '\0');
        std::size_t n = 0;
        const CURLcode rc = curl_easy_recv(raw_handle_, &chunk[0], chunk.size(), &n);
        if (aborted())
            return -1;
        if (rc == CURLE_AGAIN) {
            body.clear();
            return 0;
        }
        if (rc != CURLE_OK) {
            NK_LOG("CHttpHelper::recv", "[2]CHttpHelper::recvData() Error: Recv Fail");
            close_raw();
            return -1;
        }
        if (n == 0) {
            eof_.store(true);
            body.clear();
            return 0;
        }
        chunk.resize(n);
        if (header_seen_) {
            body.swap(chunk);
            return int(body.size());
        }
        // Still in the reply head, which the device may have cut anywhere,
        // inside its blank line too: the search goes on where the last read
        // left it, and only what follows the blank line is handed on.
        const std::size_t from = raw_head_.size() < 3 ? 0 : raw_head_.size() - 3;
        raw_head_ += chunk;
        const std::size_t marker = raw_head_.find("\r\n\r\n", from);
        if (marker == std::string::npos ? raw_head_.size() >= kMaxReplyHead : marker + 4 > kMaxReplyHead) {
            NK_LOG("CHttpHelper::recv", "[2]CHttpHelper::recvData() Error: reply head longer than %zu bytes",
                   kMaxReplyHead);
            close_raw();
            return -1;
        }
        if (marker == std::string::npos) {
            body.clear();
            return 0;
        }
        header_seen_ = true;
        body.assign(raw_head_, marker + 4, std::string::npos);
        std::string().swap(raw_head_);
        return int(body.size());
    } catch (...) {  // no memory for the chunk: the connection goes as on any failure
        close_raw();
        return -1;
    }
}

void CHttpHelper::close()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    close_raw();
}

void CHttpHelper::close_raw()
{
    if (!raw_handle_)
        return;
    {
        std::lock_guard<std::mutex> lock(socket_mutex_);
        if (raw_slot_.fd >= 0)
            ::shutdown(raw_slot_.fd, SHUT_RDWR);
    }
    curl_easy_cleanup(raw_handle_);  // closes the socket through the slot
    raw_handle_ = nullptr;
    raw_socket_ = -1;
    std::string().swap(raw_head_);
}

int CHttpHelper::wait_socket(int socket, bool forRead, int ms)
{
    if (socket < 0)
        return -1;
    pollfd p{socket, short(forRead ? (POLLIN | POLLPRI) : (POLLOUT | POLLPRI)), 0};
    return ::poll(&p, 1, std::max(ms, 0));
}

// ---------------------------------------------------------------------------
// Hand-built requests

void CHttpHelper::get_digest_challenge(const std::string& host, std::uint16_t port, const std::string& user,
                                       const std::string& password, std::string& realm, std::string& nonce,
                                       std::string* opaque)
{
    try {
        std::string headers, body;
        if (get("http://" + host + "/", port, user, password, headers, body, 0) < 0)
            return;
        nk::DigestChallenge challenge;
        if (!nk::ReadDigestChallenge(headers, challenge))
            return;
        realm.swap(challenge.realm);
        nonce.swap(challenge.nonce);
        if (opaque)
            opaque->swap(challenge.opaque);
    } catch (...) {  // no memory: no challenge
    }
}

int CHttpHelper::send_basic_request(const std::string& method, const std::string& url, std::uint16_t port,
                                    const std::string& user, const std::string& password, const std::string& body)
{
    return send_request(false, method, url, port, user, password, body);
}

int CHttpHelper::send_digest_request(const std::string& method, const std::string& url, std::uint16_t port,
                                     const std::string& user, const std::string& password, const std::string& body)
{
    return send_request(true, method, url, port, user, password, body);
}

int CHttpHelper::send_request(bool digest, const std::string& method, const std::string& url, std::uint16_t port,
                              const std::string& user, const std::string& password, const std::string& body)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (aborted())
        return -1;
    try {
        // Device and user texts go into the request head: nothing that could end
        // a line or a quoted field gets there.
        RawUrl u;
        if (!SplitRawUrl(url, &u) || HasLineBreakOrNul(url) || HasLineBreakOrNul(user) ||
            method.find_first_of(std::string(" \r\n\0", 4)) != std::string::npos || method.empty())
            return -1;
        std::string authorization;
        if (digest) {
            if (user.find_first_of("\"\\") != std::string::npos)
                return -1;
            std::string realm, nonce, opaque;
            get_digest_challenge(u.authority, port, user, password, realm, nonce, &opaque);
            if (realm.empty() || nonce.empty()) {
                NK_LOG("CHttpHelper::send_request", "[2]CHttpHelper::send_digest_request() Error: no Digest challenge");
                return -1;
            }
            if (HasLineBreakOrNul(realm) || HasLineBreakOrNul(nonce) || HasLineBreakOrNul(opaque))
                return -1;
            const std::string cnonce = cnonce_source_();
            if (cnonce.empty())
                return -1;
            const std::string ha1 = MD5Hex({user, ":", realm, ":", password});
            const std::string ha2 = MD5Hex({method, ":", u.full});
            const std::string response = MD5Hex({ha1, ":", nonce, ":", kDigestNonceCount, ":", cnonce, ":auth:", ha2});
            authorization = "Authorization: Digest username=\"" + user + "\",realm=\"" + realm + "\",nonce=\"" + nonce +
                            "\",uri=\"" + u.full + "\",cnonce=\"" + cnonce + "\",nc=" + kDigestNonceCount +
                            ",algorithm=MD5,response=\"" + response + "\",qop=\"auth\"";
            if (!opaque.empty())
                authorization += ",opaque=\"" + opaque + "\"";
        } else {
            authorization = "Authorization: Basic " + Base64Encode(user + ":" + password);
        }
        std::string request = method + " " + u.path + " HTTP/1.1\r\n";
        request += "Host: " + u.authority + "\r\n";
        request += "Content-Type: application/octet-stream\r\n";
        request += "Connection: Keep-Alive\r\n";
        if (!body.empty())
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        request += authorization;
        request += "\r\n\r\n";
        request += body;
        if (connect(u.full, port, user, password) != 0)
            return -1;
        return send(request);
    } catch (...) {  // no memory for the request text
        return -1;
    }
}

int CHttpHelper::digest_post(const std::string& url, std::uint16_t port, const std::string& user,
                             const std::string& password, const std::string& body, std::string& response)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (send_digest_request("POST", url, port, user, password, body) != 0)
        return -1;
    const int received = recv(response);
    close();
    return received < 0 ? -1 : 0;
}

// CHttpHelper: the HTTP client of the job manager and of every driver.
//
// Two roads to a device:
//   - library transfers (get, put, post, post_form, post_form_data): one
//     complete request each, with Basic or Digest. They return the HTTP
//     status of the last reply and hand back every header line received (the
//     blocks of a 401 or a redirect included) and the body, or return -1 and
//     leave the out-parameters as they were. Each takes a request kind
//     (access/HttpRequestKind.h): a Read follows redirects (http only, at
//     most 5); a Command or an Upload follows none, and its 3xx
//     answer is a failure (-1, logged with the status and the Location), so a
//     device that sends a command or a file to its login page is never taken
//     as having accepted it. Unless given, get is a Read and the calls that
//     send a body (put, post, post_form, post_form_data) are a Command: a
//     caller that means them as a read says so;
//   - a raw connection (connect, send, recv, close) and the hand-built
//     requests over it (send_basic_request, send_digest_request, digest_post),
//     for streams that stay open and are read chunk by chunk.
//
// Bounds: connecting is limited by the time-out given to the constructor; a
// library transfer during which no byte is sent or received for that long (at
// least 1 s; set_stall_timeout changes this silence bound) fails within a
// second more, whatever moved before; an overall limit can be added with
// set_transfer_timeout (it holds for every kind but Upload, which silence
// alone bounds). A reply body longer than the
// reply limit (set_reply_limit, 64 MiB unless changed) fails the transfer as
// soon as it is passed. Every wait of the raw road is limited by the time-out
// as well, and one recv never takes more than 65536 bytes.
//
// No exception leaves the helper: a failure inside a library callback (an
// allocation that fails, an override that throws) ends the transfer, which
// returns -1 and keeps nothing of the reply.
//
// One request at a time: every operation holds the helper's recursive mutex,
// so threads sharing a helper wait for each other. abort() is the exception:
// callable from any thread at any time, it ends the request in progress and
// makes every later call fail with -1.
//
// Authentication kinds are libcurl's masks: 0 none, CURLAUTH_BASIC,
// CURLAUTH_DIGEST or both; other bits are dropped, so a device can never get
// an NTLM or Negotiate answer. Credentials never follow a redirect to another
// host. Nothing here logs a password, an Authorization value or a request.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/HttpRequestKind.h"

namespace nk {

// What a Digest challenge offers: the quoted values of its realm, nonce and
// opaque parameters ("" for each one that is missing or has no closing quote).
struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque;
};

// The first Digest challenge of a reply's header lines ("\r\n" ends a line):
// a "WWW-Authenticate" line (name in any letter case) whose value starts with
// the scheme "Digest" (any letter case) and a blank. False, `challenge` left
// as passed, when no line holds one.
bool ReadDigestChallenge(const std::string& headers, DigestChallenge& challenge);

}  // namespace nk

class CHttpHelper {
public:
    // Gives the 32 lowercase hexadecimal digits of a Digest client nonce
    // ("" when no random bytes can be had: the request is then not sent).
    using NonceSource = std::function<std::string()>;

    explicit CHttpHelper(std::int32_t connectTimeoutMs);
    // Aborts what runs, then closes the raw connection.
    virtual ~CHttpHelper();
    CHttpHelper(const CHttpHelper&) = delete;
    CHttpHelper& operator=(const CHttpHelper&) = delete;

    // ---- library transfers: the HTTP status, or -1 -------------------------
    // A url may omit "http://"; any other scheme fails. `port` overrides the
    // url's port for the first request (0: the url's own).
    int get(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
            std::string& headers, std::string& body, std::int32_t authType,
            nk::HttpRequestKind kind = nk::HttpRequestKind::Read);
    // PUT of `content` (held once; no "Expect:"; resent whole after a 401,
    // and for a Read after a 307/308).
    int put(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
            std::string content, std::string& headers, std::string& body, std::int32_t authType,
            nk::HttpRequestKind kind = nk::HttpRequestKind::Command);
    int put(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
            std::shared_ptr<const std::string> content, std::string& headers, std::string& body, std::int32_t authType,
            nk::HttpRequestKind kind = nk::HttpRequestKind::Command);
    // POST of `content` with libcurl's default form content type unless an
    // extra header line names another; `extraHeaders` are whole lines.
    int post(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
             std::string content, std::string& headers, std::string& body, std::int32_t authType,
             const std::vector<std::string>& extraHeaders = {},
             nk::HttpRequestKind kind = nk::HttpRequestKind::Command);
    int post(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
             std::shared_ptr<const std::string> content, std::string& headers, std::string& body, std::int32_t authType,
             const std::vector<std::string>& extraHeaders = {},
             nk::HttpRequestKind kind = nk::HttpRequestKind::Command);
    // multipart/form-data POST with one part named `fieldName` holding the
    // file at `filePath` (file name: its last component; read by the library
    // while sending). An empty `fieldName` sends a POST with an empty body.
    // A file that cannot be read or is no regular file (a FIFO, a device, a
    // folder): -1 at once, nothing sent.
    int post_form(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                  const std::string& fieldName, const std::string& filePath, std::string& headers, std::string& body,
                  std::int32_t authType, nk::HttpRequestKind kind = nk::HttpRequestKind::Command);
    // The same multipart POST with the part's bytes from memory: one part
    // named `fieldName` holding `data` as a file named `fileName` of type
    // `contentType`, so a device sees what post_form sends of a file of that
    // name and content (libcurl types a file "x.xml" as "application/xml").
    // Nothing is read from or written to a folder. An empty `fieldName`: -1,
    // nothing sent.
    int post_form_data(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                       const std::string& fieldName, const std::string& fileName, const std::string& contentType,
                       const std::string& data, std::string& headers, std::string& body, std::int32_t authType,
                       nk::HttpRequestKind kind = nk::HttpRequestKind::Command);

    // ---- raw connection: 0 or -1 -------------------------------------------
    // Opens a connection to the url's host without sending anything (an open
    // one is closed first).
    int connect(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password);
    // Sends every byte of `data` (each wait for the socket bounded by the
    // time-out). The connection stays open on failure.
    int send(const std::string& data);
    // Waits (bounded) for the next chunk, at most 65536 bytes, and returns how
    // many bytes it put into `body`. The reply head, up to and including the
    // first "\r\n\r\n" of a connection, is collected across reads, however
    // the device cut it, and dropped: only body bytes are handed on, and
    // later chunks come whole. 0: nothing to read yet, only (part of) the
    // head arrived, or the peer closed (then eof()). -1: no connection,
    // time-out or error, or a head longer than kMaxReplyHead; the connection
    // is then closed.
    static constexpr std::size_t kMaxReplyHead = 64 * 1024;
    int recv(std::string& body);
    // True once the peer of the current connection has closed it.
    bool eof() const { return eof_.load(); }
    void close();

    // Builds a request (Host, "Content-Type: application/octet-stream",
    // "Connection: Keep-Alive", Content-Length when `body` is not empty, then
    // the Authorization line), connects and sends it; the connection stays
    // open for recv. A url, user, realm or nonce holding CR, LF or NUL (and
    // for Digest a user holding '"' or '\') is refused: -1, nothing sent.
    int send_basic_request(const std::string& method, const std::string& url, std::uint16_t port,
                           const std::string& user, const std::string& password, const std::string& body);
    // Digest with MD5 and qop "auth": the challenge comes from a GET of the
    // host's "/" (get_digest_challenge). When that gives no Digest challenge
    // with a realm and a nonce (no answer, a 404, no WWW-Authenticate, another
    // scheme), nothing more is sent and the result is -1.
    int send_digest_request(const std::string& method, const std::string& url, std::uint16_t port,
                            const std::string& user, const std::string& password, const std::string& body);
    // send_digest_request("POST"), one recv into `response`, close.
    int digest_post(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                    const std::string& body, std::string& response);
    // GET of "http://" host "/" without credentials; realm, nonce and opaque
    // of the first Digest challenge of the reply. Left as passed when there is
    // none.
    void get_digest_challenge(const std::string& host, std::uint16_t port, const std::string& user,
                              const std::string& password, std::string& realm, std::string& nonce,
                              std::string* opaque = nullptr);

    // poll on one socket: readable (forRead) or writable. Positive when
    // ready, 0 on time-out, negative on error or without a socket.
    static int wait_socket(int socket, bool forRead, int ms);

    // ---- control ------------------------------------------------------------
    void abort();
    bool aborted() const { return aborted_.load(); }
    // Overall limit of each library transfer but an Upload, in ms; 0 (the
    // default): none. Past it the transfer fails as a silent one does.
    void set_transfer_timeout(std::int32_t ms);
    // How long a library transfer may stay silent, in ms (default: the
    // constructor's time-out, at least 1000). Connecting keeps that time-out.
    void set_stall_timeout(std::int32_t ms);
    // Most bytes the body of one reply may hold (and the header lines of one
    // transfer). A longer reply ends its transfer when the limit is passed
    // (or at once when its Content-Length says so): -1, logged once, nothing
    // kept.
    static constexpr std::size_t kDefaultReplyLimit = std::size_t(64) << 20;
    void set_reply_limit(std::size_t bytes);
    // Replaces the source of Digest client nonces (default: getrandom).
    void set_cnonce_source(NonceSource source);

protected:
    // Library callbacks: store reply bytes, hand out upload bytes.
    virtual std::size_t on_body_data(const char* data, std::size_t size, std::size_t count);
    virtual std::size_t on_header_data(const char* data, std::size_t size, std::size_t count);
    virtual std::size_t on_read_data(char* buffer, std::size_t size, std::size_t count);

public:
    // A socket libcurl opened for this helper, as abort() sees it.
    struct SocketSlot {
        CHttpHelper* helper = nullptr;
        int fd = -1;
    };

private:
    struct Transfer;
    friend struct CHttpHelperCallbacks;

    int transfer(const std::string& url, std::uint16_t port, const std::string& user, const std::string& password,
                 std::string& headers, std::string& body, std::int32_t authType, nk::HttpRequestKind kind,
                 std::shared_ptr<const std::string> upload, const std::function<bool(Transfer&)>& configure);
    bool set_connection_options(Transfer& t, const std::string& url, std::uint16_t port, const std::string& user,
                                const std::string& password, SocketSlot& slot);
    bool set_common_options(Transfer& t, const std::string& url, std::uint16_t port, const std::string& user,
                            const std::string& password, std::int32_t authType, nk::HttpRequestKind kind);
    int upload(bool asPost, const std::string& url, std::uint16_t port, const std::string& user,
               const std::string& password, std::shared_ptr<const std::string> content, std::string& headers,
               std::string& body, std::int32_t authType, const std::vector<std::string>& extraHeaders,
               nk::HttpRequestKind kind);
    int send_request(bool digest, const std::string& method, const std::string& url, std::uint16_t port,
                     const std::string& user, const std::string& password, const std::string& body);
    CURLcode perform(CURL* handle);
    void note_activity() { last_activity_ = std::chrono::steady_clock::now(); }
    void start_watch(bool silence);
    bool stalled(curl_off_t downloaded, curl_off_t uploaded);
    void close_raw();
    int seek_upload(curl_off_t offset, int origin);

    // Library transfers (guarded by mutex_).
    std::string reply_header_;
    std::string reply_body_;
    std::shared_ptr<const std::string> upload_;
    std::size_t upload_offset_ = 0;
    SocketSlot transfer_socket_;
    // Silence watch and failure marks of the transfer in progress (touched
    // only by the thread that runs it, inside libcurl's callbacks).
    std::chrono::steady_clock::time_point last_activity_;
    curl_off_t last_downloaded_ = 0;
    curl_off_t last_uploaded_ = 0;
    bool watch_silence_ = false;  // library transfers only; connect has its own bound
    bool reply_too_long_ = false;
    bool callback_failed_ = false;

    // Raw connection (guarded by mutex_; the socket slots also by socket_mutex_).
    CURL* raw_handle_ = nullptr;
    int raw_socket_ = -1;
    SocketSlot raw_slot_;
    bool header_seen_ = false;
    std::string raw_head_;  // the part of the reply head read so far
    std::atomic<bool> eof_{false};

    std::atomic<bool> aborted_{false};
    const std::int32_t timeout_ms_;
    std::int32_t transfer_timeout_ms_ = 0;
    std::int32_t stall_timeout_ms_;
    std::size_t reply_limit_ = kDefaultReplyLimit;
    NonceSource cnonce_source_;
    std::recursive_mutex mutex_;
    std::mutex socket_mutex_;  // the two slots, between libcurl's callbacks and abort()
};

/*
 * Runs a loopback HTTP server whose replies misbehave in one chosen way, so tests can see how
 * drivers cope with broken devices. The constructor binds a listening socket and starts an accept
 * thread. Each accepted connection gets its own thread, which parses request heads and bodies
 * (plain or chunked), records every request and lets answer() write the reply that the current
 * Hostile value picks. Behaviour, split point and pages sit behind mutex_ and may change while
 * connections are live, because each request reads them afresh. The destructor ends the loops
 * through stopping(), shuts down open sockets and joins every thread.
 */
#include "tests/drivers/support/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "tests/drivers/support/free_port.h"

namespace nktest {

namespace {

// Every poll and sleep loop wakes at least this often to check stopping(), which bounds how long
// shutdown waits.
constexpr int kPollMs = 50;
// A request head that grows past 1 MiB without a blank line ends the connection instead of being
// buffered forever.
constexpr std::size_t kMaxHead = 1 << 20;
// Caps a declared Content-Length, and ends chunked reading once the body passes 256 MiB.
constexpr std::size_t kMaxBody = 256u << 20;

// Served for the login path, for HtmlBody and as the body of every redirect.
const char kLoginPage[] =
    "<!DOCTYPE html><html><head><title>Login</title></head><body><form action=\"/login.cgi\" method=\"post\">"
    "<input name=\"user\"><input name=\"pass\" type=\"password\"><input type=\"submit\" value=\"Success\">"
    "</form></body></html>";

// A device reply that would read as a success if its head were misread.
const char kSuccessLooking[] =
    "<?xml version=\"1.0\"?><ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString>"
    "<result>0</result></ResponseStatus>";

// Each byte is cast to unsigned char before tolower, because a negative char value would be
// outside tolower's allowed range.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of header `name` in `head`, "" when missing.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    // Only the search runs on the lowered copy; the value is cut from the original head, so its
    // case is kept. Leading spaces are skipped and trailing ones are not. The leading "\r\n" in
    // the key keeps "X-Expect:" from matching "Expect:", and it also means a header is found only
    // after the request line.
    const std::string lower = Lower(head);
    const std::string key = "\r\n" + Lower(name) + ":";
    const std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return "";
    std::size_t from = at + key.size();
    const std::size_t end = head.find("\r\n", from);
    while (from < end && head[from] == ' ')
        ++from;
    return head.substr(from, end - from);
}

// `extra` must end in "\r\n" itself. For example, Reply(404, "Not Found", "") gives "HTTP/1.1 404
// Not Found\r\nContent-Length: 0\r\n\r\n".
std::string Reply(int status, const char* reason, const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

std::string Binary()
{
    // 16 rounds of 256 bytes give 4096 bytes. Because 7 is odd, each round is a permutation of all
    // byte values: round 0 at b=1 gives 7, and round 1 at b=37 gives 260 & 0xff = 4.
    std::string bytes;
    for (int round = 0; round < 16; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<char>((b * 7 + round) & 0xff));
    return bytes;
}

// A status frame of the maker's binary protocol carrying `payload`, with the
// length field `length`.
std::string StatusFrame(const std::string& payload, unsigned length)
{
    // Six fixed bytes, then fourteen zero bytes, then the length as a 16-bit big-endian field.
    // Callers may pass a length that disagrees with the payload size.
    std::string f = {'\x26', '\x98', '\x23', '\x34', '\x06', '\x01'};
    f.append(14, '\0');
    f.push_back(static_cast<char>((length >> 8) & 0xff));
    f.push_back(static_cast<char>(length & 0xff));
    return f + payload;
}

// A request of the JSON families.
bool IsJson(const HostileServer::Request& request)
{
    // A '{' anywhere in the body is enough, even without a JSON content type.
    return request.body.find('{') != std::string::npos ||
           Lower(HeaderValue(request.head, "Content-Type")).find("json") != std::string::npos;
}

// All three stuck bodies report progress 5 and never change it, so a poller sees no movement.
const char kStuckFrame[] = "<s><status>1</status><progress>5</progress></s>";
const char kStuckJson[] = "{\"result\":0,\"error\":0,\"data\":{\"Progress\":5,\"progress\":5}}";
const char kStuckXml[] =
    "<?xml version=\"1.0\"?><root><flashBurningPercentage>5</flashBurningPercentage><progress>5</progress></root>";

// A body for a request that reads numbers: JSON for the JSON families, XML
// (with a status frame in front of it) for the others.
std::string AbsurdBody(const HostileServer::Request& request)
{
    // The values sit at or past the 32-bit signed limits, and "length" is 2^64, one beyond the
    // largest unsigned 64-bit value, so every numeric parse meets an overflow.
    if (IsJson(request))
        return "{\"result\":0,\"error\":0,\"code\":0,\"data\":{\"Progress\":2147483647,\"progress\":2147483647,"
               "\"RebootTime\":99999999999,\"rebootTime\":2147483647,\"count\":2147483647,\"Count\":-2147483648,"
               "\"length\":18446744073709551616}}";
    const std::string xml =
        "<?xml version=\"1.0\"?><root><statusCode>2147483647</statusCode><status>2147483647</status>"
        "<progress>2147483647</progress><flashBurningPercentage>2147483647</flashBurningPercentage>"
        "<rebootTime>99999999999999999999</rebootTime><packetNum>2147483647</packetNum>"
        "<count>4294967296</count><length>-1</length></root>";
    // Only targets containing "status" get the binary frame in front. Its length field claims
    // 65535 bytes, far more than the short payload after it.
    if (request.target.find("status") == std::string::npos)
        return xml;
    return StatusFrame("<s><status>1</status><progress>2147483647</progress></s>", 65535) + xml;
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        // Partial sends loop until every byte is out.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const char* HostileName(Hostile behaviour)
{
    switch (behaviour) {
    case Hostile::SilentAfterAccept: return "SilentAfterAccept";
    case Hostile::SilentAfterHead: return "SilentAfterHead";
    case Hostile::Trickle: return "Trickle";
    case Hostile::CloseMidBody: return "CloseMidBody";
    case Hostile::BinaryBody: return "BinaryBody";
    case Hostile::HtmlBody: return "HtmlBody";
    case Hostile::TruncatedJson: return "TruncatedJson";
    case Hostile::TruncatedXml: return "TruncatedXml";
    case Hostile::Moved301: return "Moved301";
    case Hostile::Found302: return "Found302";
    case Hostile::SeeOther303: return "SeeOther303";
    case Hostile::Temporary307: return "Temporary307";
    case Hostile::Permanent308: return "Permanent308";
    case Hostile::Unauthorized: return "Unauthorized";
    case Hostile::UnauthorizedChallenge: return "UnauthorizedChallenge";
    case Hostile::Forbidden: return "Forbidden";
    case Hostile::ServerError: return "ServerError";
    case Hostile::SplitHead: return "SplitHead";
    case Hostile::OversizedHead: return "OversizedHead";
    case Hostile::OversizedBody: return "OversizedBody";
    case Hostile::AbsurdNumbers: return "AbsurdNumbers";
    case Hostile::StuckProgress: return "StuckProgress";
    case Hostile::Good: return "Good";
    }
    return "?";
}

std::vector<Hostile> EveryHostileBehaviour()
{
    std::vector<Hostile> all;
    // Counts the underlying values from 0 up to one below Good, so Good is left out. This depends
    // on the enum running contiguously from 0 with Good last.
    for (int b = 0; b < static_cast<int>(Hostile::Good); ++b)
        all.push_back(static_cast<Hostile>(b));
    return all;
}

bool AnswersWith2xx(Hostile b)
{
    return b == Hostile::BinaryBody || b == Hostile::HtmlBody || b == Hostile::TruncatedJson ||
           b == Hostile::TruncatedXml || b == Hostile::OversizedHead || b == Hostile::AbsurdNumbers ||
           b == Hostile::StuckProgress;
}

bool IsRedirect(Hostile b)
{
    return b == Hostile::Moved301 || b == Hostile::Found302 || b == Hostile::SeeOther303 ||
           b == Hostile::Temporary307 || b == Hostile::Permanent308;
}

CellSummary Summarize(const std::vector<CellResult>& results)
{
    CellSummary summary;
    for (const CellResult& r : results) {
        // The comparison is strict, so among equal times the earliest cell keeps the longest slot.
        if (r.took > summary.longest) {
            summary.longest = r.took;
            summary.longestName = r.name;
        }
        if (!r.wrong.empty())
            summary.failures.push_back(r.name + ": " + r.wrong);
    }
    return summary;
}

std::vector<std::size_t> HeadSplitPoints(bool everyByte)
{
    // Split points fall strictly inside the head so both halves are non-empty. In "HTTP/1.1 500
    // ...", point 9 falls just before "500", 12 and 13 fall around the space after it, and size-2
    // and size-1 cut inside the final "\r\n\r\n".
    const std::size_t size = HostileServer::SplitHeadReply().size();
    if (everyByte) {
        std::vector<std::size_t> all;
        for (std::size_t at = 1; at < size; ++at)
            all.push_back(at);
        return all;
    }
    return {1, 9, 12, 13, size / 2, size - 2, size - 1};
}

HostileServer::HostileServer(Hostile behaviour) : behaviour_(behaviour)
{
    int port = 0;
    // On failure there is no acceptor and port_ keeps its initial value, so Addr() names no
    // listener.
    listen_fd_ = ListenOnLoopback(64, port);
    if (listen_fd_ < 0)
        return;
    port_ = port;
    acceptor_ = std::thread([this] { accept_loop(); });
}

HostileServer::~HostileServer()
{
    // The acceptor is joined first, so no connection can be added while the rest are torn down.
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<Connection> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutting the sockets wakes serve threads blocked in poll or recv. The threads are
        // swapped out and joined after the lock is released, because each serve takes mutex_ on
        // its way out and would deadlock otherwise.
        for (int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        t.thread.join();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

std::string HostileServer::Addr() const { return "127.0.0.1:" + std::to_string(port_); }

// This takes effect for the next request on any connection, since serve and answer re-read
// behaviour_ per request.
void HostileServer::Set(Hostile behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_ = behaviour;
}

void HostileServer::SetSplitAt(std::size_t at)
{
    std::lock_guard<std::mutex> lock(mutex_);
    split_at_ = at;
}

void HostileServer::SetPages(std::map<std::string, std::string> pages)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pages_ = std::move(pages);
}

std::vector<HostileServer::Request> HostileServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string HostileServer::SplitHeadReply()
{
    return "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(std::strlen(kSuccessLooking)) + "\r\nConnection: keep-alive\r\n\r\n";
}

void HostileServer::accept_loop()
{
    // The 50 ms poll timeout lets the loop see stopping() without a connection arriving.
    while (!stopping()) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::vector<Connection> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The threads of connections that ended are joined as new ones come.
            const auto split = std::partition(threads_.begin(), threads_.end(),
                                              [](const Connection& c) { return !c.done->load(); });
            std::move(split, threads_.end(), std::back_inserter(ended));
            threads_.erase(split, threads_.end());
            // The descriptor is registered before its thread starts, so the destructor can shut it
            // down even before serve runs.
            connections_.push_back(fd);
            auto done = std::make_shared<std::atomic<bool>>(false);
            threads_.push_back({std::thread([this, fd, done] {
                                    serve(fd);
                                    *done = true;
                                }),
                                done});
        }
        for (auto& c : ended)
            c.thread.join();
    }
}

void HostileServer::serve(int fd)
{
    std::string buffer;
    // Reads until `want` bytes are buffered or `done` says so; false when the
    // peer closed or the server stops.
    const auto fill = [&](auto done) {
        char chunk[65536];
        while (!done()) {
            if (stopping())
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0)
                continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    };
    // Reads and discards input until the peer closes or the server stops. Silent and unfinished
    // replies therefore leave the connection open, and the client must time out or close it.
    const auto hold = [&] {
        while (!stopping()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0)
                continue;
            char chunk[65536];
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0)
                return;
        }
    };

    Hostile behaviour;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read once per connection, so SilentAfterAccept applies only if it is set before the
        // connection is accepted.
        behaviour = behaviour_;
    }
    if (behaviour == Hostile::SilentAfterAccept) {
        while (!stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    } else {
        for (;;) {
            // A head that exceeds kMaxHead with no blank line, or a peer that closes first, ends
            // the connection.
            if (!fill([&] { return buffer.find("\r\n\r\n") != std::string::npos || buffer.size() > kMaxHead; }))
                break;
            const std::size_t headEnd = buffer.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                break;
            Request request;
            // The head keeps the "\r\n" of its last header line, so HeaderValue finds an end for
            // the value of that line too.
            request.head = buffer.substr(0, headEnd + 2);
            buffer.erase(0, headEnd + 4);
            const std::size_t sp1 = request.head.find(' ');
            const std::size_t sp2 = request.head.find(' ', sp1 + 1);
            request.method = request.head.substr(0, sp1);
            request.target = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                behaviour = behaviour_;
            }
            // Without the interim 100 Continue, a client that sent "Expect: 100-continue" would
            // hold back its body. SilentAfterHead withholds it so the client is left waiting.
            if (behaviour != Hostile::SilentAfterHead &&
                Lower(HeaderValue(request.head, "Expect")).find("100-continue") != std::string::npos &&
                !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                break;
            bool whole = true;
            if (Lower(HeaderValue(request.head, "Transfer-Encoding")).find("chunked") != std::string::npos) {
                for (;;) {
                    whole = fill([&] { return buffer.find("\r\n") != std::string::npos; });
                    if (!whole)
                        break;
                    const std::size_t lineEnd = buffer.find("\r\n");
                    // For example, "5\r\nhello\r\n" gives lineEnd 1 and size 5, and the fill waits
                    // for 1+2+5+2 = 10 buffered bytes before taking "hello" and erasing the chunk.
                    const std::size_t size = std::strtoul(buffer.substr(0, lineEnd).c_str(), nullptr, 16);
                    whole = fill([&] { return buffer.size() >= lineEnd + 2 + size + 2; });
                    if (!whole)
                        break;
                    request.body.append(buffer, lineEnd + 2, size);
                    buffer.erase(0, lineEnd + 2 + size + 2);
                    // A zero-size chunk ends the body; any trailer lines after it stay in the
                    // buffer.
                    if (size == 0 || request.body.size() > kMaxBody)
                        break;
                }
            } else {
                // A missing or unreadable Content-Length parses as 0, so the request has no body.
                const std::size_t length = std::min<std::size_t>(
                    std::strtoull(HeaderValue(request.head, "Content-Length").c_str(), nullptr, 10), kMaxBody);
                whole = fill([&] { return buffer.size() >= length; });
                request.body = buffer.substr(0, std::min(length, buffer.size()));
                buffer.erase(0, request.body.size());
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A request is recorded even when its body is cut short, but it is answered only
                // when whole.
                requests_.push_back(request);
            }
            if (!whole || !answer(fd, request))
                break;
        }
    }
    hold();
    ::shutdown(fd, SHUT_RDWR);
    // The descriptor is closed by the destructor's shutdown and here, once.
    std::lock_guard<std::mutex> lock(mutex_);
    // The descriptor is removed from connections_ under the lock before it is closed, so the
    // destructor never shuts down a number the system may already have reused.
    connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
    ::close(fd);
}

bool HostileServer::answer(int fd, const Request& request)
{
    Hostile behaviour;
    std::size_t splitAt;
    std::map<std::string, std::string> pages;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        behaviour = behaviour_;
        splitAt = split_at_;
        // The state is copied so the reply can be written, possibly for a long time, without
        // holding mutex_.
        pages = pages_;
    }
    const std::string path = request.target.substr(0, request.target.find('?'));
    // Every behaviour except Good answers the login path with a plain login page, including the
    // silent ones, so only the other requests meet the chosen fault.
    if (path == kLoginPath && behaviour != Hostile::Good)
        return SendAll(fd, Reply(200, "OK", kLoginPage, "Content-Type: text/html\r\n"));
    const auto sleepMs = [&](int ms) {
        // Sleeps in 10 ms steps so a stop cuts it short. It returns false when stopped, which ends
        // every sending loop built on it.
        for (int waited = 0; waited < ms && !stopping(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !stopping();
    };
    const auto redirect = [&](int status, const char* reason) {
        return SendAll(fd, Reply(status, reason, kLoginPage,
                                 std::string("Location: ") + kLoginPath + "\r\nContent-Type: text/html\r\n"));
    };
    switch (behaviour) {
    case Hostile::SilentAfterAccept:
    case Hostile::SilentAfterHead: return false;
    case Hostile::Trickle: {
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n"))
            return false;
        const std::string bytes = std::string("<?xml version=\"1.0\"?><ResponseStatus>") + kSuccessLooking;
        // The first byte goes out at once, then one byte every 500 ms, cycling through `bytes`.
        // With no Content-Length and "Connection: close", the body never ends until a send fails
        // or the server stops.
        for (std::size_t i = 0; sleepMs(i == 0 ? 0 : 500); ++i)
            if (!SendAll(fd, std::string(1, bytes[i % bytes.size()])))
                return false;
        return false;
    }
    case Hostile::CloseMidBody: {
        // The Content-Length announces the whole padded body, but only the first half is sent.
        const std::string body = std::string(kSuccessLooking) + std::string(400, ' ');
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body.substr(0, body.size() / 2));
        // The peer reads the end of the stream where the rest should be.
        ::shutdown(fd, SHUT_WR);
        return false;
    }
    case Hostile::BinaryBody:
        return SendAll(fd, Reply(200, "OK", Binary(), "Content-Type: application/octet-stream\r\n"));
    case Hostile::HtmlBody: return SendAll(fd, Reply(200, "OK", kLoginPage, "Content-Type: text/html\r\n"));
    // The Content-Length matches the cut text, so the HTTP framing is complete and only the JSON
    // is broken.
    case Hostile::TruncatedJson:
        return SendAll(fd, Reply(200, "OK", "{\"result\":0,\"data\":{\"Progress\":100,\"DeviceName\":\"cam",
                                 "Content-Type: application/json\r\n"));
    case Hostile::TruncatedXml:
        return SendAll(fd,
                       Reply(200, "OK", "<?xml version=\"1.0\"?><ResponseStatus><statusCode>1</statusCode><statusStr",
                             "Content-Type: text/xml\r\n"));
    case Hostile::Moved301: return redirect(301, "Moved Permanently");
    case Hostile::Found302: return redirect(302, "Found");
    case Hostile::SeeOther303: return redirect(303, "See Other");
    case Hostile::Temporary307: return redirect(307, "Temporary Redirect");
    case Hostile::Permanent308: return redirect(308, "Permanent Redirect");
    // The status says failure while the body reads like success.
    case Hostile::Unauthorized: return SendAll(fd, Reply(401, "Unauthorized", kSuccessLooking));
    case Hostile::UnauthorizedChallenge:
        return SendAll(fd, Reply(401, "Unauthorized", kSuccessLooking,
                                 "WWW-Authenticate: Basic realm=\"cam\"\r\nWWW-Authenticate: Digest realm=\"cam\", "
                                 "qop=\"auth\", nonce=\"0123456789abcdef\", algorithm=MD5\r\n"));
    case Hostile::Forbidden: return SendAll(fd, Reply(403, "Forbidden", kSuccessLooking));
    case Hostile::ServerError: return SendAll(fd, Reply(500, "Internal Server Error", kSuccessLooking));
    case Hostile::SplitHead: {
        const std::string head = SplitHeadReply();
        const std::size_t at = std::min(splitAt, head.size());
        // The two writes sit 20 ms apart, so the client likely receives the head in two reads;
        // `at` is clamped so a too-large split point sends the whole head first.
        return SendAll(fd, head.substr(0, at)) && sleepMs(20) && SendAll(fd, head.substr(at) + kSuccessLooking);
    }
    case Hostile::OversizedHead: {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
        // Each padding line is about 215 bytes, so the head passes 200 KiB after close to a
        // thousand lines.
        for (int i = 0; head.size() < 200 * 1024; ++i)
            head += "X-Padding-" + std::to_string(i) + ": " + std::string(200, 'p') + "\r\n";
        return SendAll(fd, head + "Content-Length: " + std::to_string(std::strlen(kSuccessLooking)) + "\r\n\r\n" +
                               kSuccessLooking);
    }
    case Hostile::OversizedBody: {
        // The declared length is 2^40 bytes. After the success-looking start, 64 KiB blocks of
        // spaces follow until the peer stops reading or the server stops.
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1099511627776\r\n\r\n" +
                             std::string(kSuccessLooking)))
            return false;
        const std::string block(65536, ' ');
        while (!stopping() && SendAll(fd, block)) {
        }
        return false;
    }
    case Hostile::AbsurdNumbers: return SendAll(fd, Reply(200, "OK", AbsurdBody(request)));
    case Hostile::StuckProgress: {
        if (!IsJson(request) && request.target.find("status") != std::string::npos) {
            // A status stream: the same frame every 200 ms while the peer reads.
            if (!SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n"))
                return false;
            // The length field here is the payload's true size, since sizeof counts the
            // terminating NUL and the - 1 drops it.
            const std::string frame = StatusFrame(kStuckFrame, sizeof kStuckFrame - 1);
            while (SendAll(fd, frame) && sleepMs(200)) {
            }
            return false;
        }
        return SendAll(fd, Reply(200, "OK", IsJson(request) ? kStuckJson : kStuckXml));
    }
    case Hostile::Good: {
        for (const auto& [key, page] : pages) {
            const bool prefix = !key.empty() && key.back() == '*';
            if (prefix ? path.rfind(key.substr(0, key.size() - 1), 0) == 0 : path == key)
                return SendAll(fd, Reply(200, "OK", page));
        }
        return SendAll(fd, Reply(404, "Not Found", ""));
    }
    }
    // Reached only when behaviour holds a value outside the listed cases; the connection then gets
    // no reply.
    return false;
}

}  // namespace nktest

/*
 * Simulates a network device for tests: it serves HTTP over TCP and answers UDP datagrams through
 * a Personality, and it injects faults that the test switches at run time through Control. An
 * accepted connection becomes an HttpSession, which parses requests with Beast, logs each one,
 * passes it through the gate, login-hold and delay faults, and writes the Reply that
 * Device::Respond picks from one-shot scripts, configured scripts, the personality or a 404. Every
 * HTTP request, datagram and login step is appended as one JSON line to the log and recorded in
 * log_meta_, which pending "wait" commands count against. Faults live in faults_; setting or
 * clearing "refused" and "no-accept" closes or reopens the listeners, and "no-accept" also fills a
 * zero backlog. Everything runs on the single io_context, so the shared state needs no locking.
 */
#include "tests/sim/device.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <fstream>
#include <sstream>

#include "tests/sim/auth.h"
#include "tests/sim/codec.h"

namespace nksim {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace {

// Cap on sessions open at once; connections accepted beyond it are dropped when the accept handler
// returns.
const int kMaxConnections = 256;
// Receive buffer of connections accepted under "stop-reading".
const int kSmallReceiveBuffer = 4096;
// Datagrams sent per wall-clock second across all sockets; SendNow drops the rest.
const int kMaxUdpRepliesPerSecond = 200;
// Largest request body the parser accepts before it reports an error, unless the body is being
// discarded.
const size_t kMaxBody = 64 * 1024 * 1024;
// Upper bound on the timeout of "wait" and "step" commands.
const int kMaxWaitMs = 60000;

// Log time stamps: CLOCK_MONOTONIC, which every network namespace shares, so
// the test process can compare them with its own steady clock.
unsigned long long SteadyNs()
{
    using namespace std::chrono;
    return static_cast<unsigned long long>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// The switch names that SetFault accepts; any other name is refused with "err unknown switch".
const char* const kFaults[] = {
    "wrong-credentials", "401",          "delay",       "stall",         "close-body", "close-reply",
    "truncate",          "malformed",    "refused",     "redirect",      "landing",    "gate",
    "udp-drop",          "udp-truncate", "udp-malform", "udp-duplicate", "udp-delay",  "no-accept",
    "discard-body",      "stop-reading", "vanish",      "reset",         "down-after", "gateway",
    "slow-login"};

// Reason phrase for the status line when a Reply gives none; unlisted codes get the word "Status".
std::string ReasonFor(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Header names are compared without regard to case, as HTTP requires.
bool HasHeader(const HeaderList& headers, const std::string& name)
{
    for (const auto& h : headers)
        if (EqualsNoCase(h.first, name))
            return true;
    return false;
}

// std::stoi reads a leading number and throws on text with none or on overflow, so "12ms" gives 12
// while "abc" or "99999999999" gives the fallback.
int ToInt(const std::string& s, int fallback)
{
    try {
        return std::stoi(s);
    } catch (...) {
        return fallback;
    }
}

// Path part of an absolute URL ("/" when it has none).
std::string UrlPath(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t path = url.find('/', scheme + 3);
    return path == std::string::npos ? "/" : url.substr(path);
}

// Splits a control line on whitespace and unescapes each word, keeping a word as typed when
// Unescape rejects it.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t) {
        std::string v;
        out.push_back(Unescape(t, &v) ? v : t);
    }
    return out;
}

// Formats an endpoint as "address:port" for the log.
std::string Endpoint(const tcp::endpoint& e) { return e.address().to_string() + ":" + std::to_string(e.port()); }

}  // namespace

bool IsFaultName(const std::string& name)
{
    for (const char* f : kFaults)
        if (name == f)
            return true;
    return false;
}

// True only when this thread's network namespace is one of the named namespaces under /run/netns
// whose name starts with "nk"; two namespaces are the same when their files share inode and
// device. A missing /run/netns or an unreadable own namespace gives false.
bool InLabNetworkNamespace()
{
    struct stat self {};
    if (stat("/proc/thread-self/ns/net", &self) != 0)
        return false;
    DIR* dir = opendir("/run/netns");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, 2, "nk") != 0)
            continue;
        struct stat st {};
        if (stat(("/run/netns/" + name).c_str(), &st) == 0 && st.st_ino == self.st_ino && st.st_dev == self.st_dev) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// ---------------------------------------------------------------------------
// One HTTP connection.

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // Each session takes the next connection number, which the log uses to tell connections apart.
    HttpSession(Device& device, tcp::socket socket)
        : dev_(device), sock_(std::move(socket)), timer_(sock_.get_executor()), id_(device.NextConnection())
    {
    }
    // The session lives as long as some pending handler holds a shared pointer to it; the last one
    // to finish destroys it and reports the close to the device.
    ~HttpSession() { dev_.SessionClosed(); }

    // NewRequest must come first so that the parser exists before any bytes reach Feed.
    void Start()
    {
        NewRequest();
        Read();
    }

private:
    // A Beast parser handles one message, so each request on a kept-alive connection gets a new
    // one; eager mode parses body bytes as they arrive, which the close-body and discard-body
    // faults rely on.
    void NewRequest()
    {
        parser_ = std::make_unique<http::request_parser<http::string_body>>();
        parser_->eager(true);
        parser_->body_limit(kMaxBody);
        parser_->header_limit(64 * 1024);
        raw_.clear();
        // With discard-body the body is counted and thrown away after each put, so no size limit
        // applies and raw_ keeps only the header bytes.
        discard_ = dev_.Fault("discard-body");
        discarded_ = 0;
        if (discard_)
            parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // (none compares as exceeded)
        header_seen_ = false;
        expect_ = false;
        req_ = HttpRequest{};
    }

    // Reads are issued one at a time; each completion feeds the parser, which either answers the
    // request or calls Read again.
    void Read()
    {
        auto self = shared_from_this();
        // The small receive buffer set at accept time makes the peer's sends block quickly while
        // the session holds back; polling every 100 ms notices when the fault is cleared.
        if (dev_.Fault("stop-reading")) {
            // Take nothing more: the peer's writes stall once the small
            // receive buffer is full. Look again later; the connection stays.
            timer_.expires_after(std::chrono::milliseconds(100));
            timer_.async_wait([self](boost::system::error_code ec) {
                if (!ec)
                    self->Read();
            });
            return;
        }
        // On a read error or peer close, a request whose headers arrived but whose body did not is
        // still logged, marked incomplete.
        sock_.async_read_some(asio::buffer(chunk_), [self](boost::system::error_code ec, size_t n) {
            if (ec) {
                if (self->header_seen_ && !self->parser_->is_done())
                    self->LogPartial();
                return;  // the session ends with its last handler
            }
            self->in_.append(self->chunk_.data(), n);
            self->Feed();
        });
    }

    // Pushes buffered bytes into the parser until it needs more input, fails, finishes a header or
    // a message, or the close-body fault fires; bytes left over after a finished message stay in
    // in_ for the next request on the connection.
    void Feed()
    {
        while (!in_.empty()) {
            boost::beast::error_code ec;
            const size_t n = parser_->put(asio::buffer(in_.data(), in_.size()), ec);
            // raw_ records the request bytes exactly as received, for the raw_b64 log field.
            if (!discard_ || !header_seen_)
                raw_.append(in_, 0, n);
            in_.erase(0, n);
            // The running total keeps the logged body_len right even though the bytes are dropped.
            if (discard_) {
                discarded_ += parser_->get().body().size();
                parser_->get().body().clear();
            }
            // need_more with nothing consumed means the buffer holds only part of a token, so the
            // loop waits for the next read.
            if (ec == http::error::need_more) {
                if (n == 0)
                    break;
                continue;
            }
            // Any other parse error, including a body above kMaxBody or headers above 64 KiB, is
            // answered with 400 and the connection is closed.
            if (ec) {
                BadRequest();
                return;
            }
            if (parser_->is_header_done() && !header_seen_) {
                header_seen_ = true;
                if (OnHeader())
                    return;
            }
            if (parser_->is_done()) {
                OnComplete();
                return;
            }
            // Once the first body bytes are in, the request is logged as incomplete and the
            // connection is reset, as if the device died during the upload.
            if (header_seen_ && dev_.Fault("close-body") && !parser_->get().body().empty()) {
                LogPartial();
                Reset();
                return;
            }
            if (n == 0)
                break;
        }
        Read();
    }

    // Copies the parsed message and the connection details into req_ and settles its auth result,
    // which both the log and Respond read.
    void FillRequest()
    {
        const auto& m = parser_->get();
        req_.method = std::string(m.method_string());
        req_.target = std::string(m.target());
        // Beast encodes HTTP/1.0 as 10; any other version is reported as HTTP/1.1.
        req_.version = m.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        req_.headers.clear();
        for (const auto& f : m)
            req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req_.body = m.body();
        req_.discarded = discarded_;
        req_.raw = raw_;
        req_.conn = id_;
        boost::system::error_code ec;
        // A peer that already went away leaves remote empty rather than failing the request.
        const auto remote = sock_.remote_endpoint(ec);
        if (!ec)
            req_.remote = Endpoint(remote);
        const auto local = sock_.local_endpoint(ec);
        if (!ec)
            req_.local = local.address().to_string();
        std::string boundary;
        if (MultipartBoundary(req_.Header("Content-Type"), &boundary))
            ParseMultipart(req_.body, boundary, &req_.parts);
        req_.auth = dev_.CheckAuth(req_);
    }

    // Returns true when the session took over (answered early or closed).
    bool OnHeader()
    {
        // expect_ notes that an Expect header was present at all, while only "100-continue" leads
        // to the early answer below.
        const std::string expect = std::string(parser_->get()[http::field::expect]);
        expect_ = !expect.empty();
        if (!EqualsNoCase(expect, "100-continue"))
            return false;
        FillRequest();
        // A client waiting for 100 Continue gets the 401 before it sends the body; the request is
        // logged as incomplete and the connection closed, so the body is never read.
        if (dev_.Fault("401") || (req_.auth != "ok" && req_.auth != "none")) {
            dev_.LogHttp(req_, false, true);
            Reply r = dev_.Challenge();
            r.end = Reply::End::Close;
            Send(r);
            return true;
        }
        boost::system::error_code ec;
        // A blocking write of the interim response; it goes out before the final reply, which is
        // only sent once the body is complete.
        asio::write(sock_, asio::buffer(std::string("HTTP/1.1 100 Continue\r\n\r\n")), ec);
        return false;
    }

    // Logs what arrived so far as an incomplete request.
    void LogPartial()
    {
        FillRequest();
        dev_.LogHttp(req_, false, expect_);
    }

    void BadRequest()
    {
        Reply r;
        r.status = 400;
        r.body = "bad request\n";
        r.end = Reply::End::Close;
        keep_alive_ = false;
        Send(r);
    }

    // Runs once a whole request is parsed: it is logged before any fault can swallow it, so a test
    // can always see what was asked.
    void OnComplete()
    {
        FillRequest();
        // keep_alive reflects the request's version and its Connection header, and decides later
        // whether the connection stays open after the reply.
        keep_alive_ = parser_->get().keep_alive();
        dev_.LogHttp(req_, true, expect_);
        dev_.DownAfter(req_);
        // The request is read but never answered; draining holds the connection open until the
        // client gives up.
        if (dev_.Vanish(req_) || dev_.Fault("stall")) {
            Drain();
            return;
        }
        auto self = shared_from_this();
        // Gated requests wait in the device until "clear gate" runs their continuations in arrival
        // order.
        if (dev_.Fault("gate")) {
            dev_.Gate([self] { self->AfterGate(); });
            return;
        }
        AfterGate();
    }

    // Login requests may be held by slow-login until released or until its delay passes; others go
    // straight on.
    void AfterGate()
    {
        if (dev_.IsLogin(req_)) {
            auto self = shared_from_this();
            dev_.AnswerLogin(req_.target, [self] { self->Answer(); });
            return;
        }
        Answer();
    }

    // The reply is built only after the delay, so a script's position advances when the answer
    // leaves, not when the request arrived; "set delay 250" waits 250 ms.
    void Answer()
    {
        std::string delay;
        if (dev_.Fault("delay", &delay) && ToInt(delay, 0) > 0) {
            auto self = shared_from_this();
            timer_.expires_after(std::chrono::milliseconds(ToInt(delay, 0)));
            timer_.async_wait([self](boost::system::error_code ec) {
                if (!ec)
                    self->Send(self->dev_.Respond(self->req_));
            });
            return;
        }
        Send(dev_.Respond(req_));
    }

    // Builds the status line and headers, applies the reply-damaging faults and writes head and
    // body in one write; stream parts and the end-of-reply handling follow in WriteStream and
    // Finish.
    void Send(Reply r)
    {
        std::string body = r.body;
        // A body file, when given, replaces the inline body.
        if (!r.body_file.empty()) {
            std::ifstream in(r.body_file, std::ios::binary);
            body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const bool stream = !r.stream.empty();
        const bool has_length = HasHeader(r.headers, "Content-Length");
        endless_ = r.end == Reply::End::Endless;
        // The connection is closed after the reply when the Reply asks for it, when the client did
        // not ask for keep-alive, or when a streamed or endless body has no Content-Length, since
        // then only the close marks its end.
        close_ = r.end == Reply::End::Close || !keep_alive_ || ((stream || endless_) && !has_length);
        silence_ = r.end == Reply::End::Silence;
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                           (r.reason.empty() ? ReasonFor(r.status) : r.reason) + "\r\n";
        std::string malformed;
        // "set malformed header" adds a header line with a NUL byte inside (the 15 counts the
        // NUL); any other value replaces the status line with one whose code is not a number.
        if (dev_.Fault("malformed", &malformed)) {
            if (malformed == "header")
                head += std::string("X-Broken: a\0b\r\n", 15);
            else
                head = "HTTP/1.1 2x0 Fine\r\n";
        }
        for (const auto& h : r.headers)
            head += h.first + ": " + h.second + "\r\n";
        // Content-Length is added only for a plain body; streamed and endless bodies are sent
        // without it and are ended by the close.
        if (!has_length && !stream && !endless_)
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (close_ && !HasHeader(r.headers, "Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";
        reset_after_write_ = false;
        stream_ = r.stream;
        // Content-Length was taken from the full body above, so halving a 1000-byte body sends 500
        // bytes under a declared length of 1000; truncate then closes in order, while close-reply
        // resets the connection.
        if (dev_.Fault("truncate")) {
            body.resize(body.size() / 2);
            close_ = true;
            stream_.clear();
        } else if (dev_.Fault("close-reply")) {
            body.resize(body.size() / 2);
            reset_after_write_ = true;
        }
        // out_ owns the bytes until async_write completes, since the buffer only refers to them.
        out_ = head + body;
        auto self = shared_from_this();
        asio::async_write(sock_, asio::buffer(out_), [self](boost::system::error_code ec, size_t) {
            if (ec)
                return;
            // The 50 ms delay lets the half body reach the client before the reset.
            if (self->reset_after_write_) {
                // Let the client start reading the body, then drop the connection.
                self->timer_.expires_after(std::chrono::milliseconds(50));
                self->timer_.async_wait([self](boost::system::error_code) { self->Reset(); });
                return;
            }
            self->WriteStream(0);
        });
    }

    // stream_ holds pairs of delay in milliseconds and bytes, written in order after the head;
    // part i is written only when part i-1 has been.
    void WriteStream(size_t i)
    {
        if (i >= stream_.size()) {
            Finish();
            return;
        }
        auto self = shared_from_this();
        // A negative delay holds the part until a "step" command takes it; the callback passed
        // back tells that command whether the write succeeded.
        if (stream_[i].first < 0) {
            dev_.HoldPart([self, i](std::function<void(bool)> written) {
                asio::async_write(self->sock_, asio::buffer(self->stream_[i].second),
                                  [self, i, written](boost::system::error_code ec, size_t) {
                                      written(!ec);
                                      if (!ec)
                                          self->WriteStream(i + 1);
                                  });
            });
            return;
        }
        // A delay of zero still passes through the timer, so every timed part is written from a
        // fresh handler.
        timer_.expires_after(std::chrono::milliseconds(stream_[i].first));
        timer_.async_wait([self, i](boost::system::error_code ec) {
            if (ec)
                return;
            asio::async_write(self->sock_, asio::buffer(self->stream_[i].second),
                              [self, i](boost::system::error_code ec2, size_t) {
                                  if (!ec2)
                                      self->WriteStream(i + 1);
                              });
        });
    }

    // Decides what follows a complete reply: endless filler, silence, an orderly close, or the
    // next request on the same connection.
    void Finish()
    {
        if (endless_) {
            WriteFiller();
            return;
        }
        // Silence keeps the connection open without answering further requests; its bytes are read
        // and discarded.
        if (silence_) {
            Drain();
            return;
        }
        if (close_) {
            boost::system::error_code ec;
            // Half-closing the send side sends FIN while still reading, so the client sees end of
            // data instead of a reset caused by unread input.
            sock_.shutdown(tcp::socket::shutdown_send, ec);
            // Read until the client closes so that the close stays orderly.
            Drain();
            return;
        }
        // Bytes already buffered belong to a pipelined next request and are parsed before any new
        // read.
        NewRequest();
        if (!in_.empty())
            Feed();
        else
            Read();
    }

    // Writes 1 MiB blocks back to back until the client goes.
    void WriteFiller()
    {
        // One shared read-only buffer serves every endless session.
        static const std::string filler(1 << 20, 'x');
        auto self = shared_from_this();
        asio::async_write(sock_, asio::buffer(filler), [self](boost::system::error_code ec, size_t) {
            if (!ec)
                self->WriteFiller();
        });
    }

    // Reads and discards until the client closes.
    void Drain()
    {
        auto self = shared_from_this();
        sock_.async_read_some(asio::buffer(chunk_), [self](boost::system::error_code ec, size_t) {
            if (!ec)
                self->Drain();
        });
    }

    // Linger with a zero timeout makes close send RST instead of FIN, which clients see as a
    // connection reset; pending reads and writes then fail and the session ends.
    void Reset()
    {
        boost::system::error_code ec;
        sock_.set_option(asio::socket_base::linger(true, 0), ec);
        sock_.close(ec);
    }

    // The device outlives every session because sessions run on its io_context and refer back to
    // it.
    Device& dev_;
    tcp::socket sock_;
    asio::steady_timer timer_;
    uint64_t id_;
    // Scratch buffer for async reads; in_ keeps bytes not yet consumed by the parser.
    std::array<char, 65536> chunk_{};
    std::string in_;
    std::unique_ptr<http::request_parser<http::string_body>> parser_;
    // Raw request bytes for the log; with discard-body only the head is kept.
    std::string raw_;
    bool header_seen_ = false;
    bool discard_ = false;
    uint64_t discarded_ = 0;
    bool expect_ = false;
    // Set from each completed request and cleared by BadRequest; Send uses it to pick close_.
    bool keep_alive_ = true;
    bool close_ = false;
    bool silence_ = false;
    bool endless_ = false;
    bool reset_after_write_ = false;
    HttpRequest req_;
    std::string out_;
    // Stream parts of the reply being written, copied from the Reply so they outlive it.
    std::vector<std::pair<int, std::string>> stream_;
};

// ---------------------------------------------------------------------------

struct Device::UdpSocket {
    // One UDP socket with its own receive buffer and sender endpoint, so its reads never share
    // state with another socket's.
    explicit UdpSocket(asio::io_context& io) : sock(io) {}
    udp::socket sock;
    // Address the socket is bound to; SenderFor sends only from sockets bound to the first
    // configured address.
    std::string address;  // "" for the wildcard listener
    int port = 0;
    // 65536 bytes hold any UDP payload, so no datagram is cut short on receipt.
    std::array<char, 65536> buf{};
    udp::endpoint from;
};

// A pending "step" command; finished makes sure its answer is given once, by either the written
// part or the timeout.
struct Device::StepWaiter {
    explicit StepWaiter(asio::io_context& io) : timer(io) {}
    asio::steady_timer timer;
    std::function<void(const std::string&)> done;
    bool finished = false;
};

// A login answer held back by slow-login, with the target it answers and an optional timer for a
// late release.
struct Device::HeldAnswer {
    explicit HeldAnswer(asio::io_context& io) : timer(io) {}
    std::string what;
    std::function<void()> answer;
    asio::steady_timer timer;
};

// A pending "wait" command: it succeeds once count log entries match kind, method and target, or
// answers "timeout" when its timer fires first.
struct Device::Wait {
    Wait(asio::io_context& io) : timer(io) {}
    size_t count = 0;
    std::string kind, method, target;
    asio::steady_timer timer;
    std::function<void(const std::string&)> done;
    bool finished = false;
};

// Configured faults are active from the start; script_pos_ holds one reply index per configured
// script, all starting at 0.
Device::Device(asio::io_context& io, Config config, std::unique_ptr<Personality> personality, bool loopback_only)
    : io_(io), config_(std::move(config)), personality_(std::move(personality)), loopback_only_(loopback_only)
{
    for (const auto& f : config_.faults)
        faults_[f.first] = f.second;
    script_pos_.assign(config_.scripts.size(), 0);
}

Device::~Device()
{
    if (log_)
        std::fclose(log_);
}

// Looks up a run-time option set in the config or by the "option" command.
std::string Device::Option(const std::string& key, const std::string& fallback) const
{
    auto it = config_.options.find(key);
    return it == config_.options.end() ? fallback : it->second;
}

// Reports whether a fault is set, and its value when asked; a set fault may have an empty value.
bool Device::Fault(const std::string& name, std::string* value) const
{
    auto it = faults_.find(name);
    if (it == faults_.end())
        return false;
    if (value)
        *value = it->second;
    return true;
}

// Accepts only IPv4 text, and in the machine's own namespace only loopback addresses.
bool Device::CheckSafe(const std::string& address, std::string* error) const
{
    boost::system::error_code ec;
    const auto a = asio::ip::make_address_v4(address, ec);
    if (ec) {
        *error = "not an IPv4 address: " + address;
        return false;
    }
    if (loopback_only_ && !a.is_loopback()) {
        *error = "refusing " + address + " in the machine's own network namespace (only 127.0.0.0/8 there)";
        return false;
    }
    return true;
}

// Checks every address before opening anything, then opens the log, TCP listeners, UDP sockets and
// multicast groups; the refused and no-accept faults close the listeners only after they were
// opened, so a port chosen by the kernel is known to FillBacklog.
bool Device::Start(std::string* error)
{
    if (config_.addresses.empty()) {
        *error = "no address";
        return false;
    }
    if (loopback_only_) {
        if (config_.udp_reply.kind != UdpReplyMode::Kind::Unicast || !config_.udp_groups.empty()) {
            *error = "refusing broadcast or multicast in the machine's own network namespace";
            return false;
        }
    }
    for (const auto& a : config_.addresses)
        if (!CheckSafe(a, error))
            return false;
    if (!config_.log_path.empty()) {
        log_ = std::fopen(config_.log_path.c_str(), "a");
        if (!log_) {
            *error = "cannot open log " + config_.log_path;
            return false;
        }
    }
    http_port_ = config_.http_port;
    for (const auto& a : config_.addresses) {
        // Without a lab namespace the device always listens, on port 0 if none is configured; the
        // first acceptor fixes http_port_ and the rest share it.
        if (config_.http_port != 0 || loopback_only_)
            if (!OpenAcceptor(a, error))
                return false;
    }
    for (const auto& a : config_.http6) {
        boost::system::error_code ec;
        asio::ip::make_address_v6(a, ec);
        // IPv6 listeners are allowed only inside a lab namespace and only for valid IPv6 text.
        if (loopback_only_ || ec) {
            *error = "refusing IPv6 address " + a + " outside a lab namespace or not one";
            return false;
        }
        if (config_.http_port != 0 && !OpenAcceptor(a, error))
            return false;
    }
    for (int port : config_.udp_ports) {
        // Outside the machine's own namespace each UDP port also gets a wildcard socket, which
        // receives broadcasts and multicast; every configured address gets its own socket for that
        // port as well.
        if (!loopback_only_ && !OpenUdp("", port, error))
            return false;
        for (const auto& a : config_.addresses)
            if (!OpenUdp(a, port, error))
                return false;
    }
    for (const auto& g : config_.udp_groups) {
        for (auto& s : udp_) {
            // Groups are joined only on the wildcard sockets, on the interface of the first
            // configured address.
            if (!s->address.empty())
                continue;
            boost::system::error_code ec;
            s->sock.set_option(asio::ip::multicast::join_group(asio::ip::make_address_v4(g, ec),
                                                               asio::ip::make_address_v4(config_.addresses[0], ec)),
                               ec);
            if (ec) {
                *error = "cannot join " + g + ": " + ec.message();
                return false;
            }
        }
    }
    if (faults_.count("refused") || faults_.count("no-accept"))
        CloseAcceptors();
    if (faults_.count("no-accept") && !FillBacklog(error))
        return false;
    personality_->Start(*this);
    return true;
}

// Gives the listening ports, as "http=8080 udp=5000,5001", or "udp=-" when there is no UDP port.
std::string Device::Describe() const
{
    std::string udp_ports;
    for (int p : config_.udp_ports)
        udp_ports += (udp_ports.empty() ? "" : ",") + std::to_string(p);
    return "http=" + std::to_string(http_port_) + " udp=" + (udp_ports.empty() ? "-" : udp_ports);
}

// Opens a listener on address and the current HTTP port, records it and starts accepting; a port 0
// request is resolved here.
bool Device::OpenAcceptor(const std::string& address, std::string* error)
{
    boost::system::error_code ec;
    auto acc = std::make_unique<tcp::acceptor>(io_);
    // IPv4, or one of the config's IPv6 addresses (checked at start).
    const tcp::endpoint ep(asio::ip::make_address(address, ec), uint16_t(http_port_));
    acc->open(ep.protocol(), ec);
    // v6_only keeps an IPv6 listener from also taking the IPv4 port that another acceptor binds.
    if (!ec && ep.address().is_v6())
        acc->set_option(asio::ip::v6_only(true), ec);
    // reuse_address lets a listener be reopened on the same port right after closing, as the
    // refused fault and MoveTo do.
    if (!ec)
        acc->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acc->bind(ep, ec);
    if (!ec)
        acc->listen(64, ec);
    if (ec) {
        *error = "cannot listen on " + address + ":" + std::to_string(http_port_) + ": " + ec.message();
        return false;
    }
    // With port 0 the kernel chooses; storing the choice makes every later acceptor, MoveTo and
    // FillBacklog use the same port.
    if (http_port_ == 0)
        http_port_ = acc->local_endpoint().port();
    acceptors_.push_back(std::move(acc));
    acceptor_addresses_.push_back(address);
    Accept(acceptors_.size() - 1);
    return true;
}

// Accepts one connection on acceptor index and re-arms itself; the acceptor pointer is captured so
// a closed and replaced listener is not re-armed.
void Device::Accept(size_t index)
{
    tcp::acceptor* acc = acceptors_[index].get();
    acc->async_accept([this, acc, index](boost::system::error_code ec, tcp::socket socket) {
        if (ec)
            return;  // closed ("refused") or shutting down
        // The reset fault completes the handshake and then resets at once.
        if (Fault("reset")) {
            boost::system::error_code ignored;
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            Accept(index);
            return;
        }
        // Set before any data is read so that stop-reading stalls the peer's sends soon.
        if (Fault("stop-reading")) {
            boost::system::error_code ignored;
            socket.set_option(asio::socket_base::receive_buffer_size(kSmallReceiveBuffer), ignored);
        }
        // Past the connection cap the socket is destroyed unanswered when the handler returns,
        // which closes it.
        if (SessionOpened())
            std::make_shared<HttpSession>(*this, std::move(socket))->Start();
        // CloseAcceptors clears the vector, and a later open may reuse the same index, so the
        // index must still name this acceptor.
        if (index < acceptors_.size() && acceptors_[index].get() == acc)
            Accept(index);
    });
}

// Counts a session in; open_ is reported in the log and by "stats".
bool Device::SessionOpened()
{
    if (open_ >= kMaxConnections)
        return false;
    ++open_;
    return true;
}

// Used by the refused and no-accept faults and by MoveTo; clients then get connection refused, or
// with FillBacklog, no answer.
void Device::CloseAcceptors()
{
    for (auto& a : acceptors_) {
        boost::system::error_code ec;
        a->close(ec);
    }
    // Pending accepts finish with operation_aborted and touch nothing.
    acceptors_.clear();
    acceptor_addresses_.clear();
}

// Binds one UDP socket on address (wildcard when empty) and port and starts reading; broadcast and
// multicast settings apply only outside the machine's own namespace.
bool Device::OpenUdp(const std::string& address, int port, std::string* error)
{
    auto s = std::make_unique<UdpSocket>(io_);
    boost::system::error_code ec;
    const auto addr = address.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(address, ec);
    s->sock.open(udp::v4(), ec);
    if (!ec)
        s->sock.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && !loopback_only_)
        s->sock.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec)
        s->sock.bind(udp::endpoint(addr, uint16_t(port)), ec);
    if (!ec && !loopback_only_) {
        // A hop limit of 1 keeps multicast replies on the local link, and disabling loopback keeps
        // the device from hearing its own group sends.
        s->sock.set_option(asio::ip::multicast::hops(1), ec);
        s->sock.set_option(asio::ip::multicast::enable_loopback(false), ec);
        if (!address.empty())
            s->sock.set_option(asio::ip::multicast::outbound_interface(addr), ec);
    }
    if (ec) {
        *error = "cannot bind UDP " + (address.empty() ? "0.0.0.0" : address) + ":" + std::to_string(port) + ": " +
                 ec.message();
        return false;
    }
    s->address = address;
    s->port = port;
    UdpSocket* raw = s.get();
    udp_.push_back(std::move(s));
    ReadUdp(raw);
    return true;
}

// The raw pointer stays valid because udp_ owns each socket for the device's lifetime; a receive
// error other than cancellation re-arms the read.
void Device::ReadUdp(UdpSocket* s)
{
    s->sock.async_receive_from(asio::buffer(s->buf), s->from, [this, s](boost::system::error_code ec, size_t n) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            Datagram d;
            d.from_ip = s->from.address().to_string();
            d.from_port = s->from.port();
            d.port = s->port;
            d.bytes.assign(s->buf.data(), n);
            OnDatagram(d);
        }
        ReadUdp(s);
    });
}

// Logs each datagram from a foreign address and hands it to the personality, which may answer
// through ReplyUdp.
void Device::OnDatagram(const Datagram& d)
{
    // Our own broadcasts come back to us; answering them would loop.
    for (const auto& a : config_.addresses)
        if (a == d.from_ip)
            return;
    ++datagrams_;
    std::ostringstream j;
    j << "{\"kind\":\"udp\",\"t\":" << SteadyNs()
      << ",\"from\":" << JsonString(d.from_ip + ":" + std::to_string(d.from_port)) << ",\"port\":" << d.port
      << ",\"len\":" << d.bytes.size() << ",\"b64\":" << JsonString(Base64Encode(d.bytes)) << "}";
    WriteLog("udp", "", "", j.str());
    personality_->OnUdp(*this, d);
}

// Picks the socket to send from: the one on the first configured address and the given port, or
// with port 0 the first such socket, else any socket on that address; null when none exists.
Device::UdpSocket* Device::SenderFor(int port)
{
    UdpSocket* any_port = nullptr;
    for (auto& s : udp_) {
        if (s->address != config_.addresses[0])
            continue;
        if (s->port == port || port == 0)
            return s.get();
        if (!any_port)
            any_port = s.get();
    }
    return any_port;
}

// Replies go to the configured port, or to the sender's port when that is 0, and are sent from the
// port the request came in on.
void Device::ReplyUdp(const Datagram& to, const std::string& bytes)
{
    const auto& m = config_.udp_reply;
    const int port = m.port ? m.port : to.from_port;
    switch (m.kind) {
    case UdpReplyMode::Kind::Unicast: SendUdp(to.from_ip, port, bytes, to.port); break;
    case UdpReplyMode::Kind::Broadcast: SendUdp("255.255.255.255", port, bytes, to.port); break;
    case UdpReplyMode::Kind::Multicast: SendUdp(m.group, port, bytes, to.port); break;
    }
}

// Faults apply in order: drop, halve, overwrite the first four bytes with 0xff, duplicate, delay;
// a 10-byte reply under truncate and malform goes out as 5 bytes, the first four of them 0xff.
void Device::SendUdp(const std::string& ip, int port, const std::string& bytes, int from_port)
{
    if (Fault("udp-drop"))
        return;
    std::string out = bytes;
    if (Fault("udp-truncate"))
        out.resize(out.size() / 2);
    if (Fault("udp-malform")) {
        for (size_t i = 0; i < out.size() && i < 4; ++i)
            out[i] = char(0xff);
        // An empty reply becomes a single 0xff byte, so malform always sends something.
        if (out.empty())
            out = "\xff";
    }
    const int copies = Fault("udp-duplicate") ? 2 : 1;
    std::string delay;
    const int ms = Fault("udp-delay", &delay) ? ToInt(delay, 0) : 0;
    for (int i = 0; i < copies; ++i) {
        if (ms <= 0) {
            SendNow(ip, port, out, from_port);
            continue;
        }
        // Each copy gets its own timer, kept alive by the handler's shared pointer until it fires.
        auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(ms));
        timer->async_wait([this, timer, ip, port, out, from_port](boost::system::error_code ec) {
            if (!ec)
                SendNow(ip, port, out, from_port);
        });
    }
}

// The per-second counter restarts when the wall-clock second changes, so at most 200 datagrams
// leave in any calendar second; the 201st is dropped.
void Device::SendNow(const std::string& ip, int port, std::string bytes, int from_port)
{
    const long now = long(std::time(nullptr));
    if (now != udp_second_) {
        udp_second_ = now;
        udp_sent_this_second_ = 0;
    }
    if (++udp_sent_this_second_ > kMaxUdpRepliesPerSecond)
        return;  // bounded, whatever two devices do to each other
    boost::system::error_code ec;
    const auto dest = asio::ip::make_address_v4(ip, ec);
    if (ec)
        return;
    if (loopback_only_ && !dest.is_loopback())
        return;
    UdpSocket* s = SenderFor(from_port);
    if (!s)
        return;
    // Send errors are ignored; a lost reply looks like a dropped datagram to the client.
    s->sock.send_to(asio::buffer(bytes), udp::endpoint(dest, uint16_t(port)), 0, ec);
}

// The counter and the clock make each nonce distinct; recording it in nonces_ lets later Digest
// answers quote it.
std::string Device::NewNonce()
{
    std::string nonce = Md5Hex(config_.name + ":" + std::to_string(++nonce_count_) + ":" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    nonces_.insert(nonce);
    return nonce;
}

// Returns "none" when no auth applies, "missing" without an Authorization header, "anonymous" for
// an anonymous Basic login, or "ok" or "fail"; wrong-credentials turns "ok" into "fail".
std::string Device::CheckAuth(const HttpRequest& r)
{
    if (config_.auth == AuthMode::None || !personality_->NeedsAuth(r))
        return "none";
    const std::string value = r.Header("Authorization");
    if (value.empty())
        return "missing";
    std::string result;
    if (config_.auth == AuthMode::Basic) {
        const BasicCredentials c = ParseBasic(value);
        if (c.anonymous)
            return "anonymous";
        result = c.present && c.user == config_.user && c.password == config_.password ? "ok" : "fail";
    } else {
        const DigestAccount account{config_.user, config_.password, config_.realm};
        result = VerifyDigest(value, r.method, r.target, account, nonces_) == DigestResult::Ok ? "ok" : "fail";
    }
    if (result == "ok" && Fault("wrong-credentials"))
        result = "fail";
    return result;
}

// Builds a 401 carrying one WWW-Authenticate header per line of the configured template, or a
// default Digest or Basic challenge.
Reply Device::Challenge()
{
    Reply r;
    r.status = 401;
    std::string value = config_.www_authenticate;
    if (!value.empty()) {
        // Several challenges are separated by line feeds, one header each.
        // "{nonce}" becomes a fresh nonce; a fixed nonce="..." is accepted too.
        for (size_t at = value.find("{nonce}"); at != std::string::npos; at = value.find("{nonce}"))
            value.replace(at, 7, NewNonce());
        // Nonces written literally into the template are recorded too, so clients that quote them
        // pass VerifyDigest.
        for (size_t at = value.find("nonce=\""); at != std::string::npos; at = value.find("nonce=\"", at + 1)) {
            const size_t end = value.find('"', at + 7);
            if (end != std::string::npos)
                nonces_.insert(value.substr(at + 7, end - at - 7));
        }
    } else if (config_.auth == AuthMode::Digest) {
        value = "Digest realm=\"" + config_.realm + "\", qop=\"auth\", nonce=\"" + NewNonce() + "\", opaque=\"" +
                Md5Hex("opaque:" + config_.name) + "\", algorithm=MD5";
    } else {
        value = "Basic realm=\"" + config_.realm + "\"";
    }
    // "A\nB" gives two headers, A and B; a template ending in a line feed gives one more, empty
    // header.
    for (size_t from = 0; from <= value.size();) {
        const size_t nl = std::min(value.find('\n', from), value.size());
        r.headers.emplace_back("WWW-Authenticate", value.substr(from, nl - from));
        from = nl + 1;
    }
    r.headers.emplace_back("Content-Type", "text/plain");
    r.body = "401 Unauthorized\n";
    return r;
}

// Picks the reply in a fixed order: the 401 and gateway faults, the redirect fault, a failed auth,
// one-shot scripts from "next", configured scripts, the personality, and finally 404.
Reply Device::Respond(const HttpRequest& req)
{
    if (Fault("401"))
        return Challenge();
    std::string gatewayStatus;
    if (Fault("gateway", &gatewayStatus)) {
        Reply r;
        // "set gateway 504" answers 504; a value that is not a number gives 502.
        r.status = ToInt(gatewayStatus, 502);
        r.body = ReasonFor(r.status) + "\n";
        return r;
    }
    std::string url;
    // No redirect when the request already asks for the redirect's path, so a client that follows
    // it is answered normally instead of looping.
    if (Fault("redirect", &url) && UrlPath(url) != req.target) {
        Reply r;
        r.status = 302;
        r.headers.emplace_back("Location", url);
        return r;
    }
    if (req.auth != "none" && req.auth != "ok")
        return Challenge();
    // One-shot scripts give their replies in turn and are removed once empty; the earliest
    // matching script wins.
    for (size_t i = 0; i < next_scripts_.size(); ++i) {
        auto& s = next_scripts_[i];
        if ((s.method == "*" || s.method == req.method) && GlobMatch(s.target, req.target) && !s.replies.empty()) {
            Reply r = s.replies.front();
            s.replies.erase(s.replies.begin());
            if (s.replies.empty())
                next_scripts_.erase(next_scripts_.begin() + long(i));
            return r;
        }
    }
    for (size_t i = 0; i < config_.scripts.size(); ++i) {
        const auto& s = config_.scripts[i];
        if ((s.method == "*" || s.method == req.method) && GlobMatch(s.target, req.target) && !s.replies.empty()) {
            // A configured script steps through its replies and then repeats the last: replies [a,
            // b] answer a, b, b, b.
            const size_t at = std::min(script_pos_[i]++, s.replies.size() - 1);
            return s.replies[at];
        }
    }
    Reply r;
    if (personality_->OnHttp(*this, req, &r))
        return r;
    r = Reply{};
    r.status = 404;
    r.body = "not found\n";
    return r;
}

// Writes one JSON line per request; body_len includes discarded bytes, and landing_auth flags
// credentials sent while the landing fault is set.
void Device::LogHttp(const HttpRequest& r, bool complete, bool expect)
{
    ++requests_;
    std::ostringstream j;
    j << "{\"kind\":\"http\",\"t\":" << SteadyNs() << ",\"conn\":" << r.conn << ",\"open\":" << open_
      << ",\"from\":" << JsonString(r.remote) << ",\"to\":" << JsonString(r.local)
      << ",\"method\":" << JsonString(r.method) << ",\"target\":" << JsonString(r.target)
      << ",\"version\":" << JsonString(r.version) << ",\"headers\":[";
    for (size_t i = 0; i < r.headers.size(); ++i)
        j << (i ? "," : "") << "[" << JsonString(r.headers[i].first) << "," << JsonString(r.headers[i].second) << "]";
    j << "],\"body_len\":" << r.body.size() + r.discarded << ",\"body_md5\":" << JsonString(Md5Hex(r.body))
      << ",\"body_b64\":" << JsonString(Base64Encode(r.body)) << ",\"raw_b64\":" << JsonString(Base64Encode(r.raw))
      << ",\"complete\":" << (complete ? "true" : "false") << ",\"expect\":" << (expect ? "true" : "false")
      << ",\"auth\":" << JsonString(r.auth)
      << ",\"landing_auth\":" << (Fault("landing") && r.HasHeader("Authorization") ? "true" : "false")
      << ",\"parts\":[";
    for (size_t i = 0; i < r.parts.size(); ++i) {
        const auto& p = r.parts[i];
        j << (i ? "," : "") << "{\"name\":" << JsonString(p.name) << ",\"filename\":" << JsonString(p.filename)
          << ",\"type\":" << JsonString(p.type) << ",\"len\":" << p.data.size()
          << ",\"md5\":" << JsonString(Md5Hex(p.data)) << ",\"b64\":" << JsonString(Base64Encode(p.data)) << "}";
    }
    j << "]}";
    WriteLog("http", r.method, r.target, j.str());
}

// Flushing each line lets the test read the log while the device runs; log_meta_ keeps kind,
// method and target of every entry for pending waits.
void Device::WriteLog(const std::string& kind, const std::string& method, const std::string& target,
                      const std::string& json)
{
    if (log_) {
        std::fputs(json.c_str(), log_);
        std::fputc('\n', log_);
        std::fflush(log_);
    }
    log_meta_.push_back({kind, method, target});
    CheckWaits();
}

// Counts all entries logged so far, so a wait is also met by requests that arrived before it was
// issued.
size_t Device::CountMatches(const Wait& w) const
{
    size_t n = 0;
    for (const auto& m : log_meta_)
        if ((w.kind == "*" || w.kind == m.kind) && (w.method == "*" || w.method == m.method) &&
            GlobMatch(w.target, m.target))
            ++n;
    return n;
}

// Finished waits are answered once and then removed; their timers are cancelled so the timeout
// handler does nothing.
void Device::CheckWaits()
{
    for (auto& w : waits_) {
        if (w->finished)
            continue;
        const size_t n = CountMatches(*w);
        if (n >= w->count) {
            w->finished = true;
            w->timer.cancel();
            w->done("ok " + std::to_string(n));
        }
    }
    waits_.erase(std::remove_if(waits_.begin(), waits_.end(), [](const auto& w) { return w->finished; }), waits_.end());
}

void Device::Gate(std::function<void()> release) { gated_.push_back(std::move(release)); }

bool Device::IsLogin(const HttpRequest& request) { return personality_->IsLogin(*this, request); }

// Without slow-login the answer runs at once; otherwise it is held and logged as "held", and a
// positive value in milliseconds releases it later as "late".
void Device::AnswerLogin(const std::string& what, std::function<void()> answer)
{
    std::string value;
    if (!Fault("slow-login", &value)) {
        answer();
        return;
    }
    auto held = std::make_shared<HeldAnswer>(io_);
    held->what = what;
    held->answer = std::move(answer);
    held_logins_.push_back(held);
    LogLoginStep("held", what);
    const int ms = ToInt(value, 0);
    // A value of zero or not a number holds the answer until "release" or "clear slow-login".
    if (ms <= 0)
        return;
    held->timer.expires_after(std::chrono::milliseconds(ms));
    held->timer.async_wait([this, held](boost::system::error_code ec) {
        // A login already released by ReleaseLogins is no longer listed, so the timer must not
        // answer it again.
        const auto at = std::find(held_logins_.begin(), held_logins_.end(), held);
        if (ec || at == held_logins_.end())
            return;
        held_logins_.erase(at);
        LogLoginStep("late", held->what);
        held->answer();
    });
}

// Collects the matching logins first and answers them afterwards, so answers that reach back into
// the device cannot disturb the list being walked; returns how many were released.
size_t Device::ReleaseLogins(const std::string& glob)
{
    std::vector<std::shared_ptr<HeldAnswer>> due;
    for (auto at = held_logins_.begin(); at != held_logins_.end();) {
        if (GlobMatch(glob, (*at)->what)) {
            due.push_back(*at);
            at = held_logins_.erase(at);
        } else {
            ++at;
        }
    }
    // In the order they arrived.
    for (const auto& held : due) {
        held->timer.cancel();
        LogLoginStep("late", held->what);
        held->answer();
    }
    return due.size();
}

// Login steps are logged with kind "held" or "late" so that waits can count them.
void Device::LogLoginStep(const char* kind, const std::string& what)
{
    std::ostringstream j;
    j << "{\"kind\":\"" << kind << "\",\"t\":" << SteadyNs() << ",\"target\":" << JsonString(what) << "}";
    WriteLog(kind, "", what, j.str());
}

// Queues a held stream part and pairs it with a waiting "step" command, if any.
void Device::HoldPart(std::function<void(std::function<void(bool)>)> write)
{
    held_parts_.push_back(std::move(write));
    MatchSteps();
}

// Pairs held parts and step commands oldest first; each step is answered only when its part has
// been written.
void Device::MatchSteps()
{
    while (!held_parts_.empty() && !step_waiters_.empty()) {
        auto write = std::move(held_parts_.front());
        held_parts_.pop_front();
        auto waiter = step_waiters_.front();
        step_waiters_.pop_front();
        waiter->finished = true;
        waiter->timer.cancel();
        write([waiter](bool ok) { waiter->done(ok ? "ok" : "err write failed"); });
    }
}

// Listeners with a backlog of 0, each filled by one connection of our own:
// the kernel then drops every further SYN, so a client's connect never
// completes.
bool Device::FillBacklog(std::string* error)
{
    // FillBacklog binds the HTTP port, so the acceptors on that port must already be closed, as
    // both callers do.
    for (const auto& address : config_.addresses) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(http_port_));
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 0) != 0) {
            *error = "cannot listen on " + address + ": " + std::strerror(errno);
            if (listener >= 0)
                ::close(listener);
            return false;
        }
        backlog_fds_.push_back(listener);
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0 || connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            *error = "cannot fill the backlog on " + address + ": " + std::strerror(errno);
            if (filler >= 0)
                ::close(filler);
            return false;
        }
        backlog_fds_.push_back(filler);
    }
    return true;
}

// Closing the listeners and their fillers lets the port be bound again by the acceptors.
void Device::EmptyBacklog()
{
    for (int fd : backlog_fds_)
        ::close(fd);
    backlog_fds_.clear();
}

// Adding a known address is a no-op that succeeds; a new one gets a listener, unless refused is
// set, and a UDP socket per port.
bool Device::AddAddress(const std::string& address, std::string* error)
{
    if (!CheckSafe(address, error))
        return false;
    for (const auto& a : config_.addresses)
        if (a == address)
            return true;
    config_.addresses.push_back(address);
    if ((config_.http_port != 0 || loopback_only_) && !faults_.count("refused") && !OpenAcceptor(address, error))
        return false;
    for (int port : config_.udp_ports)
        if (!OpenUdp(address, port, error))
            return false;
    return true;
}

// Runs the "move" command at once and, when it fails, sets refused so the device stops answering
// on its old address; the current reply then closes its connection.
void Device::MoveAndClose(const std::string& address, const std::string& port, Reply* out)
{
    std::string reply;
    Control("move " + Escape(address) + " " + Escape(port), [&reply](const std::string& r) { reply = r; });
    if (reply != "ok")
        Control("set refused", [](const std::string&) {});
    out->end = Reply::End::Close;
}

// Moves the HTTP listeners to one IPv4 address; port 0 keeps the current port.
bool Device::MoveTo(const std::string& address, int port, std::string* error)
{
    if (!CheckSafe(address, error))
        return false;
    if (port < 0 || port > 65535) {
        *error = "not a port: " + std::to_string(port);
        return false;
    }
    CloseAcceptors();
    config_.addresses = {address};
    if (port != 0)
        http_port_ = port;
    // A device configured with port 0 keeps that setting, and OpenAcceptor reuses http_port_,
    // which is already known.
    if (config_.http_port != 0)
        config_.http_port = http_port_;
    if ((config_.http_port != 0 || loopback_only_) && !faults_.count("refused") && !faults_.count("no-accept") &&
        !OpenAcceptor(address, error))
        return false;
    // A new IPv4 address leaves the IPv6 ones as they were.
    for (const auto& a : config_.http6)
        if (config_.http_port != 0 && !faults_.count("refused") && !faults_.count("no-accept") &&
            !OpenAcceptor(a, error))
            return false;
    return true;
}

// A one-shot fault: a request matching its target makes the device stall HTTP, stop accepting and
// drop datagrams from then on.
bool Device::Vanish(const HttpRequest& request)
{
    std::string target;
    if (!Fault("vanish", &target) || !GlobMatch(target, request.target))
        return false;
    // Gone from here on: what is asked is never answered, connections are
    // never accepted, datagrams get no reply. "clear all" brings it back.
    faults_.erase("vanish");
    for (const char* fault : {"stall", "no-accept", "udp-drop"}) {
        const std::string result = SetFault(fault, "");
        if (result != "ok")
            std::fprintf(stderr, "nksim: vanish: %s: %s\n", fault, result.c_str());
    }
    return true;
}

// The value reads "target ms word": "/upgrade 3000 reset" makes the first matching request switch
// to reset for 3000 ms, while any other word means refused; with ms 0 the device stays down.
void Device::DownAfter(const HttpRequest& request)
{
    std::string value;
    if (!Fault("down-after", &value))
        return;
    std::istringstream words(value);
    std::string target, word;
    int ms = 0;
    words >> target >> ms >> word;
    if (!GlobMatch(target, request.target))
        return;
    faults_.erase("down-after");
    const std::string fault = word == "reset" ? "reset" : "refused";
    const std::string result = SetFault(fault, "");
    if (result != "ok")
        std::fprintf(stderr, "nksim: down-after: %s: %s\n", fault.c_str(), result.c_str());
    if (ms <= 0)
        return;
    // Replacing the timer destroys any earlier one, which cancels its pending wait.
    up_timer_ = std::make_unique<asio::steady_timer>(io_);
    up_timer_->expires_after(std::chrono::milliseconds(ms));
    up_timer_->async_wait([this, fault](boost::system::error_code ec) {
        if (!ec)
            ClearFault(fault);
    });
}

// Only the transition from unset to set closes the listeners or fills the backlog; setting again
// just changes the value.
std::string Device::SetFault(const std::string& name, const std::string& value)
{
    if (!IsFaultName(name))
        return "err unknown switch " + name;
    const bool was_set = faults_.count(name) > 0;
    faults_[name] = value;
    if ((name == "refused" || name == "no-accept") && !was_set)
        CloseAcceptors();
    if (name == "no-accept" && !was_set) {
        std::string error;
        if (!FillBacklog(&error))
            return "err " + error;
    }
    return "ok";
}

// Clearing an unset or unknown name succeeds without effect.
std::string Device::ClearFault(const std::string& name)
{
    if (name == "all") {
        // Iterates a copy, since each nested call erases from faults_.
        for (const auto& f : std::map<std::string, std::string>(faults_))
            ClearFault(f.first);
        return "ok";
    }
    if (!faults_.erase(name))
        return "ok";
    if (name == "no-accept")
        EmptyBacklog();
    // The listeners come back only when neither refused nor no-accept is still set.
    if ((name == "refused" || name == "no-accept") && !faults_.count("refused") && !faults_.count("no-accept")) {
        std::string error;
        for (const auto& a : config_.addresses)
            if ((config_.http_port != 0 || loopback_only_) && !OpenAcceptor(a, &error))
                return "err " + error;
        for (const auto& a : config_.http6)
            if (config_.http_port != 0 && !OpenAcceptor(a, &error))
                return "err " + error;
    }
    if (name == "gate") {
        // Moved out first so that requests gated while the callbacks run queue anew.
        auto pending = std::move(gated_);
        gated_.clear();
        for (auto& f : pending)
            f();
    }
    if (name == "slow-login")
        ReleaseLogins("*");
    return "ok";
}

// Runs one control command and answers through done, which may be called later for wait and step;
// answers start with "ok", "err" or "timeout".
void Device::Control(const std::string& line, std::function<void(const std::string&)> done)
{
    const auto t = Tokens(line);
    if (t.empty()) {
        done("err empty");
        return;
    }
    const std::string& cmd = t[0];
    if (cmd == "ping") {
        done("ok");
    } else if (cmd == "set" && t.size() >= 2) {
        done(SetFault(t[1], t.size() > 2 ? t[2] : ""));
    } else if (cmd == "clear" && t.size() >= 2) {
        done(ClearFault(t[1]));
    } else if (cmd == "next" && t.size() >= 2) {
        std::vector<Script> scripts;
        std::string error;
        if (!ParseScripts(t[1], &scripts, &error)) {
            done("err " + error);
            return;
        }
        next_scripts_.insert(next_scripts_.end(), scripts.begin(), scripts.end());
        done("ok");
    } else if (cmd == "option" && t.size() >= 2) {
        if (t.size() > 2)
            config_.options[t[1]] = t[2];
        else
            config_.options.erase(t[1]);
        done("ok");
    } else if (cmd == "address" && t.size() >= 2) {
        std::string error;
        done(AddAddress(t[1], &error) ? "ok" : "err " + error);
    } else if (cmd == "move" && t.size() >= 3) {
        std::string error;
        done(MoveTo(t[1], ToInt(t[2], 0), &error) ? "ok" : "err " + error);
    } else if (cmd == "udp-reply" && t.size() >= 3) {
        UdpReplyMode m;
        if (t[1] == "unicast")
            m.kind = UdpReplyMode::Kind::Unicast;
        else if (t[1] == "broadcast")
            m.kind = UdpReplyMode::Kind::Broadcast;
        else if (t[1] == "multicast")
            m.kind = UdpReplyMode::Kind::Multicast;
        else {
            done("err bad mode");
            return;
        }
        if (loopback_only_ && m.kind != UdpReplyMode::Kind::Unicast) {
            done("err refusing broadcast or multicast in the machine's own network namespace");
            return;
        }
        m.port = ToInt(t[2], 0);
        if (t.size() > 3)
            m.group = t[3];
        config_.udp_reply = m;
        done("ok");
    } else if (cmd == "join" && t.size() >= 2) {
        if (loopback_only_) {
            done("err refusing multicast in the machine's own network namespace");
            return;
        }
        boost::system::error_code ec;
        for (auto& s : udp_)
            if (s->address.empty())
                s->sock.set_option(asio::ip::multicast::join_group(asio::ip::make_address_v4(t[1], ec),
                                                                   asio::ip::make_address_v4(config_.addresses[0], ec)),
                                   ec);
        done(ec ? "err " + ec.message() : "ok");
    } else if (cmd == "wait" && t.size() >= 6) {
        auto w = std::make_unique<Wait>(io_);
        // The form is "wait count kind method target ms"; a count that is not a number means 1,
        // and the timeout is clamped to 0–60000 ms.
        w->count = size_t(ToInt(t[1], 1));
        w->kind = t[2];
        w->method = t[3];
        w->target = t[4];
        w->done = std::move(done);
        Wait* raw = w.get();
        waits_.push_back(std::move(w));
        raw->timer.expires_after(std::chrono::milliseconds(std::min(std::max(ToInt(t[5], 0), 0), kMaxWaitMs)));
        raw->timer.async_wait([this, raw](boost::system::error_code ec) {
            if (ec)
                return;
            // The wait is answered only if still listed and unfinished; a timed-out wait stays
            // listed until the next CheckWaits removes it.
            for (auto& w2 : waits_) {
                if (w2.get() != raw || w2->finished)
                    continue;
                raw->finished = true;
                raw->done("timeout " + std::to_string(CountMatches(*raw)));
            }
        });
        // Past log entries may already satisfy the new wait.
        CheckWaits();
    } else if (cmd == "release") {
        done("ok " + std::to_string(ReleaseLogins(t.size() > 1 ? t[1] : "*")));
    } else if (cmd == "step") {
        // Writes the oldest held stream part; answers once it is written.
        auto waiter = std::make_shared<StepWaiter>(io_);
        waiter->done = std::move(done);
        step_waiters_.push_back(waiter);
        // A step with no held part within 60 s answers "timeout no held part".
        waiter->timer.expires_after(std::chrono::milliseconds(kMaxWaitMs));
        waiter->timer.async_wait([this, waiter](boost::system::error_code ec) {
            if (ec || waiter->finished)
                return;
            waiter->finished = true;
            step_waiters_.erase(std::remove(step_waiters_.begin(), step_waiters_.end(), waiter), step_waiters_.end());
            waiter->done("timeout no held part");
        });
        MatchSteps();
    } else if (cmd == "stats") {
        // connections is the number of connections numbered so far.
        done("ok open=" + std::to_string(open_) + " connections=" + std::to_string(next_conn_) +
             " requests=" + std::to_string(requests_) + " datagrams=" + std::to_string(datagrams_));
    } else {
        done("err unknown command " + cmd);
    }
}

}  // namespace nksim

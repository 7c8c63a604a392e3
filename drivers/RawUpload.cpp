/*
 * Implements the raw upload road: a numeric host becomes a socket address, a non-blocking TCP
 * connect is made, caller-owned pieces are written with scatter writes, and the three-digit status
 * of the reply is read. Every wait goes through WaitFor, which polls in slices of at most kSliceMs
 * and checks the stop flag between slices. The expected order is ParseRawTarget, ConnectRaw,
 * WriteRawBuffers, then ReadRawStatus on the same fd, which the caller closes. RawHostHeader and
 * UploadFileName are text helpers that stand apart from that order.
 */
#include "drivers/RawUpload.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "access/DeviceFileName.h"

namespace nk {

namespace {

// The longest single wait between two looks at the stop flag.
const std::int32_t kSliceMs = 100;
// At most this many pieces go to one sendmsg call.
const std::size_t kMaxPiecesPerCall = 64;

using Clock = std::chrono::steady_clock;

// An empty RawStopped never asks for a stop.
bool Stopped(const RawStopped& stopped) { return stopped && stopped(); }

std::int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls `fd` for `events` until ready, `ms` passed or a stop: positive when
// ready, 0 on time-out or stop, negative on error.
int WaitFor(int fd, short events, std::int32_t ms, const RawStopped& stopped)
{
    // The time left is measured from this start on every round, so EINTR retries cannot stretch
    // the total wait; with ms 250 the polls wait at most 100, 100 and 50 ms.
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (Stopped(stopped))
            return 0;
        const std::int64_t left = std::int64_t(ms) - MsSince(start);
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(std::min<std::int64_t>(left, kSliceMs)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // A ready descriptor whose revents holds POLLERR or POLLNVAL without the awaited event
        // counts as an error (-1); otherwise it counts as ready.
        if (n > 0)
            return (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & events) ? -1 : 1;
    }
}

// The bare address text of a host: brackets gone, "%25" read as "%".
std::string BareHost(const std::string& host)
{
    std::string bare = host;
    // Brackets are removed only when both are present, so "[::1" keeps its bracket and is refused
    // later.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    // Only the first "%25" is shortened, by erasing the "25" after the '%': "fe80::1%25lo" becomes
    // "fe80::1%lo".
    const std::size_t zone = bare.find("%25");
    if (zone != std::string::npos)
        bare.erase(zone + 1, 2);
    return bare;
}

}  // namespace

bool ParseRawTarget(const std::string& host, std::uint16_t port, RawTarget* target)
{
    const std::string bare = BareHost(host);
    // Port 0, a leftover bracket, a slash or a blank makes the host unusable before any parsing.
    if (bare.empty() || port == 0 || bare.find_first_of("[]/ ") != std::string::npos)
        return false;
    // The resolver reads up to the first zero byte: a host holding one, or any
    // other control byte, is no address, whatever its first part reads as.
    for (const char c : bare)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    // IPv4 in its dotted form only (no "10.1" or hexadecimal shorthands).
    in_addr v4{};
    if (bare.find(':') == std::string::npos && ::inet_pton(AF_INET, bare.c_str(), &v4) != 1)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST keeps getaddrinfo from any name lookup, so a host name fails here.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(bare.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    // Only the first result is used; it must be IPv4 or IPv6 and fit the storage, which is zeroed
    // first so no earlier bytes remain.
    if (found->ai_addrlen <= sizeof target->address && (found->ai_family == AF_INET || found->ai_family == AF_INET6)) {
        std::memset(&target->address, 0, sizeof target->address);
        std::memcpy(&target->address, found->ai_addr, found->ai_addrlen);
        target->length = found->ai_addrlen;
        ok = true;
    }
    ::freeaddrinfo(found);
    return ok;
}

std::string RawHostHeader(const std::string& host)
{
    RawTarget target;
    // Port 80 is given only to validate the host; the family of the result decides the form of the
    // header.
    if (!ParseRawTarget(host, 80, &target))
        return "";
    std::string bare = BareHost(host);
    if (target.address.ss_family == AF_INET)
        return bare;
    // The zone is dropped for the header: "fe80::1%lo" becomes "[fe80::1]".
    const std::size_t zone = bare.find('%');
    if (zone != std::string::npos)
        bare.erase(zone);
    return "[" + bare + "]";
}

int ConnectRaw(const RawTarget& target, std::int32_t timeoutMs, const RawStopped& stopped)
{
    // A length of 0 marks a target ParseRawTarget never filled.
    if (target.length == 0 || Stopped(stopped))
        return -1;
    const int fd = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0)
        return fd;
    // A zero or negative time-out still gets a 1 ms wait rather than failing at once.
    if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, std::max(timeoutMs, 1), stopped) > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket alone does not prove the connect worked; SO_ERROR gives its outcome.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

bool WriteRawBuffers(int fd, const std::vector<std::string_view>& pieces, std::int32_t noProgressMs,
                     const RawStopped& stopped, std::size_t* written)
{
    std::size_t total = 0;
    if (written)
        *written = 0;
    std::size_t index = 0;   // the first piece not wholly written
    std::size_t offset = 0;  // bytes of it already written
    // Leading empty pieces are skipped so `index` starts at a piece with bytes.
    while (index < pieces.size() && pieces[index].size() == 0)
        ++index;
    while (index < pieces.size()) {
        if (Stopped(stopped))
            return false;
        iovec vectors[kMaxPiecesPerCall];
        std::size_t count = 0;
        for (std::size_t i = index; i < pieces.size() && count < kMaxPiecesPerCall; ++i) {
            const std::size_t skip = i == index ? offset : 0;
            if (pieces[i].size() == skip)
                continue;
            vectors[count].iov_base = const_cast<char*>(pieces[i].data() + skip);
            vectors[count].iov_len = pieces[i].size() - skip;
            ++count;
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which ends the
        // write with false.
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // Nothing moved: wait for room, at most the no-progress bound.
            if (WaitFor(fd, POLLOUT, std::max(noProgressMs, 1), stopped) <= 0)
                return false;
            continue;
        }
        std::size_t moved = std::size_t(sent);
        total += moved;
        if (written)
            *written = total;
        // Whole pieces the send covered are stepped over, empty ones included; with sizes 10, 5,
        // 20, offset 0 and 12 bytes sent, index becomes 1 and offset 2.
        while (index < pieces.size() && moved >= pieces[index].size() - offset) {
            moved -= pieces[index].size() - offset;
            offset = 0;
            ++index;
        }
        offset += moved;
    }
    return true;
}

int ReadRawStatus(int fd, std::int32_t waitMs, const RawStopped& stopped)
{
    const Clock::time_point start = Clock::now();
    std::string line;
    char buffer[512];
    // Reads until a newline or 1024 bytes; bytes after the status line are read and dropped.
    while (line.find('\n') == std::string::npos && line.size() < 1024) {
        const std::int64_t left = std::int64_t(waitMs) - MsSince(start);
        // `left` shrinks each round, so waitMs bounds the whole read, not each recv.
        if (left <= 0 || WaitFor(fd, POLLIN, std::int32_t(left), stopped) <= 0)
            return 0;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // 0 from recv means the peer closed before a full line came.
        if (n <= 0)
            return 0;
        line.append(buffer, std::size_t(n));
    }
    // "HTTP/1.x NNN ..."
    if (line.compare(0, 5, "HTTP/") != 0)
        return 0;
    const std::size_t blank = line.find(' ');
    // Three characters must follow the first blank: "HTTP/1.1 204 No Content" gives 204.
    if (blank == std::string::npos || line.size() < blank + 4)
        return 0;
    int status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

std::string UploadFileName(const std::string& path)
{
    // Only the last component is kept: "dir/a\"b.txt" gives "a%22b.txt".
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || std::any_of(name.begin(), name.end(), nk::IsControlByte))
        return "";
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        if (c == '"')
            escaped += "%22";
        else
            escaped += c;
    }
    return SafeDeviceFileName(escaped).empty() ? "" : escaped;
}

}  // namespace nk

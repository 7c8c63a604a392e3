// The raw upload road: a request the driver built byte for byte (head, file,
// closing bytes), sent over a plain TCP connection to a numeric address, with
// every wait bounded and cut into slices that check a stop flag. Drivers use
// it where a device wants an upload that the HTTP library cannot produce.
//
//   RawTarget target;
//   if (!nk::ParseRawTarget(host, port, &target)) ...          // numeric only
//   const int fd = nk::ConnectRaw(target, timeoutMs, stopped);  // -1: failed
//   nk::WriteRawBuffers(fd, {head, file, tail}, timeoutMs, stopped, &sent);
//   const int status = nk::ReadRawStatus(fd, waitMs, stopped);  // 0: none
//   ::close(fd);
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nk {

// True when the work should end now (a driver's stopped life block). May be
// empty: never.
using RawStopped = std::function<bool()>;

// A socket address to connect to.
struct RawTarget {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The host as split_address gives it ("192.0.2.5", "[::1]", "[fe80::1%25lo]",
// "fe80::1%lo") with the port: brackets go, "%25" before an IPv6 zone reads
// as "%", and the zone may be an interface name or number. Only numeric
// addresses: a host name (or anything else) gives false, nothing looked up.
bool ParseRawTarget(const std::string& host, std::uint16_t port, RawTarget* target);

// The host as a Host or Referer header names it: an IPv4 address as it
// stands, an IPv6 address in brackets without its zone. "" when the host is
// no numeric address.
std::string RawHostHeader(const std::string& host);

// A connected, non-blocking TCP socket, or -1 when the connection failed, was
// not made within `timeoutMs` or `stopped` said so.
int ConnectRaw(const RawTarget& target, std::int32_t timeoutMs, const RawStopped& stopped);

// Writes the pieces, in order, as one stream (no copy is made of them). Fails
// when no byte moves for `noProgressMs`, on an error or a closed peer, or when
// `stopped` says so. `written` (may be null) gets the bytes that went out.
bool WriteRawBuffers(int fd, const std::vector<std::string_view>& pieces, std::int32_t noProgressMs,
                     const RawStopped& stopped, std::size_t* written);

// Waits at most `waitMs` for the status line of an answer: its status code,
// or 0 when none came in time, the peer closed first, or the line is not an
// HTTP status line.
int ReadRawStatus(int fd, std::int32_t waitMs, const RawStopped& stopped);

// An answer that refuses the upload: an error or a redirect (a device that
// sends the file to its login page has not taken it). 0, no answer, is not.
inline bool RawUploadRefused(int status) { return status >= 300; }

// A control byte (below 0x20, or DEL): none may stand in a request head.
inline bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The file name a multipart part carries for a local file: the path's last
// component, with every '"' written as %22 (as browsers do). "" when there is
// no usable name: empty, holding a control character, or one that the
// device file-name rules would refuse (".", "..", a leading dot, ':').
std::string UploadFileName(const std::string& path);

}  // namespace nk

// Whether a device is back after a reboot. Every road that counts a
// device's reboot down ends with this step: once the count has run out, the
// device is asked (an HTTP request to its web port) until it answers or a
// bound passes, so a row's "Success" means the device answered again. A port
// that takes the connection and then resets or closes it, or says nothing,
// has not answered: a device's network often comes up before its web
// service, and a forwarder in front of it takes connections for it. Nor has
// one that answers 502, 503 or 504: that is a forwarder (or a web server
// whose application is not up yet) saying the device is not there. Any other
// status, 401 included, is the device's own. A device that gave no count of
// its own is asked at once, while it may still be up: its answers count
// only once it was seen away, or once its family's usual count has passed
// (BackCheck::awayFirstMs), so "Success" never comes in the second of the
// request.
//
// The wait runs on the caller's thread, measures its bound on the life
// block's clock and sleeps through it: stopping the life block ends it at
// once, without an answer.
#pragma once

#include <cstdint>
#include <string>

namespace nk {

class DriverLife;

// How long a device is asked whether it is back, and how often.
struct BackWait {
    // Asked until this much time has passed since the first question.
    std::int64_t boundMs = 0;
    // The pause between two questions.
    std::int64_t pollMs = 0;
};

// The bound is kBackBoundFactor times the command time-out, at least
// kLeastBackBoundMs; the device is asked every kBackPollMs.
inline constexpr std::int32_t kBackBoundFactor = 3;
inline constexpr std::int64_t kLeastBackBoundMs = 60000;
inline constexpr std::int64_t kBackPollMs = 5000;
BackWait BackWaitFor(std::int32_t timeoutMs);

// Where and how a device is asked.
struct BackCheck {
    // "host:port" as split_address reads it; the host a numeric address.
    std::string address;
    // Each connection is made, and its answer's status line read, within
    // this time (the command time-out).
    std::int32_t connectMs = 0;
    BackWait wait;
    // For this long after the first question an answer counts only once the
    // device was seen away before it (a question it did not answer, or
    // answered 502, 503 or 504): a device asked right after it took the
    // reboot request may not have gone down yet. Once this much time has
    // passed, any answer counts, and the bound runs from then. 0: every
    // answer counts (the device's own count has passed).
    std::int64_t awayFirstMs = 0;
};

// The question for the device at `address` after a reboot on a road whose
// command time-out is `timeoutMs` (BackWaitFor it).
BackCheck MakeBackCheck(const std::string& address, std::int32_t timeoutMs);

// Asks until the device answers (true; while `awayFirstMs` runs, only an
// answer after it was seen away) or the bound has passed (false, one log
// line). False at once for an address that names no numeric host and
// port, and, without a further question, once `life` is stopped.
bool WaitUntilBack(const DriverLife& life, const BackCheck& check);

}  // namespace nk

#include "drivers/DeviceBack.h"

#include <unistd.h>

#include <algorithm>

#include "access/SplitAddress.h"
#include "core/DebugLog.h"
#include "drivers/DriverLife.h"
#include "drivers/RawUpload.h"

namespace nk {

BackWait BackWaitFor(std::int32_t timeoutMs)
{
    BackWait wait;
    wait.boundMs = std::max<std::int64_t>(std::int64_t(kBackBoundFactor) * timeoutMs, kLeastBackBoundMs);
    wait.pollMs = kBackPollMs;
    return wait;
}

BackCheck MakeBackCheck(const std::string& address, std::int32_t timeoutMs)
{
    BackCheck check;
    check.address = address;
    check.connectMs = timeoutMs;
    check.wait = BackWaitFor(timeoutMs);
    return check;
}

namespace {

// The one question: a request for "/" on a connection of its own.
struct BackQuestion {
    RawTarget target;
    std::string request;
};

bool ReadBackQuestion(const std::string& address, BackQuestion* question)
{
    std::string host;
    std::int32_t port = 0;
    if (!split_address(address, host, port) || port <= 0 || port > 65535 ||
        !ParseRawTarget(host, static_cast<std::uint16_t>(port), &question->target))
        return false;
    const std::string hostHeader = RawHostHeader(host) + (port == 80 ? "" : ":" + std::to_string(port));
    question->request = "GET / HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n";
    return true;
}

// A status the device itself gives: any but a gateway's word that the
// device behind it is not there (502 Bad Gateway, 503 Service Unavailable,
// 504 Gateway Timeout), which a forwarder in front of a rebooting device,
// or its web server before its application is up, answers. 0 is none.
bool DeviceStatus(int status) { return status > 0 && status != 502 && status != 503 && status != 504; }

// The device answered the question with a status line of its own
// (DeviceStatus) within `ms` for the connection and as much again for the
// answer. A reset, a close without an answer or silence is no answer;
// ReadRawStatus reads no more than a status line's worth.
bool Answers(const BackQuestion& question, std::int32_t ms, const RawStopped& stopped)
{
    const int fd = ConnectRaw(question.target, ms, stopped);
    if (fd < 0)
        return false;
    const bool answered = WriteRawBuffers(fd, {question.request}, ms, stopped, nullptr) &&
                          DeviceStatus(ReadRawStatus(fd, std::max<std::int32_t>(ms, 1), stopped));
    ::close(fd);
    return answered;
}

}  // namespace

bool WaitUntilBack(const DriverLife& life, const BackCheck& check)
{
    BackQuestion question;
    if (!ReadBackQuestion(check.address, &question)) {
        NK_LOG("WaitUntilBack", "[2]%s: no address to ask whether the device is back", check.address.c_str());
        return false;
    }
    const RawStopped stopped = [&life] { return life.stopped(); };
    const std::int64_t awayFirstMs = std::max<std::int64_t>(check.awayFirstMs, 0);
    const std::int64_t boundMs = awayFirstMs + check.wait.boundMs;
    bool seenAway = awayFirstMs == 0;
    bool upLogged = false;
    const std::int64_t start = life.now_ms();
    for (;;) {
        if (life.stopped())
            return false;
        const bool answered = Answers(question, check.connectMs, stopped);
        const std::int64_t waited = life.now_ms() - start;
        if (answered && (seenAway || waited >= awayFirstMs))
            return !life.stopped();
        if (answered && !upLogged) {
            upLogged = true;
            NK_LOG("WaitUntilBack", "%s: still answering, not yet gone down for its reboot", check.address.c_str());
        }
        seenAway = seenAway || !answered;
        if (waited >= boundMs) {
            NK_LOG("WaitUntilBack", "[2]%s: not back %lld ms after its reboot count", check.address.c_str(),
                   static_cast<long long>(waited));
            return false;
        }
        if (!life.sleep_for(std::max<std::int64_t>(check.wait.pollMs, 1)))
            return false;
    }
}

}  // namespace nk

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

bool WaitUntilBack(const DriverLife& life, const BackCheck& check)
{
    std::string host;
    std::int32_t port = 0;
    RawTarget target;
    if (!split_address(check.address, host, port) || port <= 0 || port > 65535 ||
        !ParseRawTarget(host, static_cast<std::uint16_t>(port), &target)) {
        NK_LOG("WaitUntilBack", "[2]%s: no address to ask whether the device is back", check.address.c_str());
        return false;
    }
    const RawStopped stopped = [&life] { return life.stopped(); };
    const std::int64_t start = life.now_ms();
    for (;;) {
        if (life.stopped())
            return false;
        const int fd = ConnectRaw(target, check.connectMs, stopped);
        if (fd >= 0) {
            ::close(fd);
            return !life.stopped();
        }
        const std::int64_t waited = life.now_ms() - start;
        if (waited >= check.wait.boundMs) {
            NK_LOG("WaitUntilBack", "[2]%s: not back %lld ms after its reboot count", check.address.c_str(),
                   static_cast<long long>(waited));
            return false;
        }
        if (!life.sleep_for(std::max<std::int64_t>(check.wait.pollMs, 1)))
            return false;
    }
}

}  // namespace nk

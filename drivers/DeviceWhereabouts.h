// DeviceWhereabouts: where a camera answers while its network settings change
// it, for the drivers that send several settings requests in a row and move
// the camera with some of them (a new web port, a new static address).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nk {

// One host and web port of a camera.
struct Place {
    std::string host;
    std::int32_t port = 80;

    // "host:port".
    std::string target() const { return host + ":" + std::to_string(port); }
};

// Where the camera answers while the settings requests move it.
struct Whereabouts {
    Place now;     // where it should answer after the changes sent so far
    Place before;  // where it answered before the last change that moves it

    bool moved() const { return now.host != before.host || now.port != before.port; }
    // After a change that moves the camera was taken.
    void move_to(const std::string& host, std::int32_t port)
    {
        before = now;
        now = Place{host, port};
    }
};

// Runs `send` at where the camera should be now (`at.now`). When that gives
// no answer at all (a negative status) after a change that moves the camera,
// and `stopped` (when given) does not say the work was stopped, logs under
// `where` and runs `send` once more at where the camera was: a camera that
// applies a change only when it restarts still answers there, which then
// counts as where it is. Returns the status of the last `send`.
int SendWhereTheCameraIs(const char* where, Whereabouts& at, const std::function<int(const Place&)>& send,
                         const std::function<bool()>& stopped = nullptr);

}  // namespace nk

#include "drivers/DeviceWhereabouts.h"

#include "core/DebugLog.h"

namespace nk {

int SendWhereTheCameraIs(const char* where, Whereabouts& at, const std::function<int(const Place&)>& send,
                         const std::function<bool()>& stopped)
{
    int status = send(at.now);
    if (status < 0 && at.moved() && !(stopped && stopped())) {
        // A camera that applies the last change only when it restarts still
        // answers where it was.
        NK_LOG(where, "No answer at %s, trying %s", at.now.target().c_str(), at.before.target().c_str());
        status = send(at.before);
        if (status >= 0)
            at.now = at.before;
    }
    return status;
}

}  // namespace nk

// One page a simulated device (nksim) answers, for the scripts of a
// device's configuration or of its next requests.
#pragma once

#include <string>

#include "tests/sim/config.h"

namespace nktest {

// Requests of `method` for `target` (glob with '*') are answered with
// `body`, of that content type.
inline nksim::Script SimPage(const std::string& method, const std::string& target, const std::string& body,
                             const std::string& type = "text/plain")
{
    nksim::Script script;
    script.method = method;
    script.target = target;
    nksim::Reply reply;
    reply.headers.emplace_back("Content-Type", type);
    reply.body = body;
    script.replies = {reply};
    return script;
}

}  // namespace nktest

// The program's user-interface poster: queues each task into the wx event loop
// of the application object, where it runs on the main thread in posting order.
#pragma once

#include "core/UiPoster.h"

namespace nk {

class WxUiPoster : public IUiPoster {
public:
    // False when no application object exists.
    bool Post(std::function<void()> task) override;
};

}  // namespace nk

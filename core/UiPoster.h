// The process-wide way to run work on the user-interface thread. The program
// installs one that queues into the GUI toolkit's event loop; tests install a
// queue that their own thread pumps.
#pragma once

#include <functional>
#include <memory>

class IUiPoster {
public:
    virtual ~IUiPoster() = default;
    // Queues `task` to run on the user-interface thread, after every task
    // queued before it. Callable from any thread. False when it cannot queue.
    virtual bool Post(std::function<void()> task) = 0;
};

// Installs the poster (null removes it). Windows created afterwards use it.
void SetUiPoster(std::shared_ptr<IUiPoster> poster);
std::shared_ptr<IUiPoster> GetUiPoster();

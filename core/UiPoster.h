// The process-wide way to run work on the user-interface thread. The program
// installs one that queues into the GUI toolkit's event loop; tests install a
// queue that their own thread pumps.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace nk {

class IUiPoster {
public:
    virtual ~IUiPoster() = default;
    // Queues `task` to run on the user-interface thread, after every task
    // queued before it. Callable from any thread. False when it cannot queue.
    virtual bool Post(std::function<void()> task) = 0;
};

// A poster for work that belongs to an object: a task it posts runs only
// when `alive` still lives at its turn. The owner kills `alive` on the
// user-interface thread before the object goes, so a queued task never runs
// against a destroyed object. Copied into threads; it may outlive the owner.
class GuardedPoster {
public:
    GuardedPoster() = default;
    GuardedPoster(std::weak_ptr<char> alive, std::shared_ptr<IUiPoster> poster)
        : alive_(std::move(alive)), poster_(std::move(poster))
    {
    }
    // False when it cannot be queued (no poster, or `alive` is gone).
    bool Post(std::function<void()> task) const
    {
        if (!poster_ || alive_.expired())
            return false;
        return poster_->Post([alive = alive_, task = std::move(task)] {
            if (alive.lock())
                task();
        });
    }

private:
    std::weak_ptr<char> alive_;
    std::shared_ptr<IUiPoster> poster_;
};

// Installs the poster (null removes it). Windows created afterwards use it.
void SetUiPoster(std::shared_ptr<IUiPoster> poster);
std::shared_ptr<IUiPoster> GetUiPoster();

}  // namespace nk

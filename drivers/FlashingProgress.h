// How the flashing followers judge the percentages a device reports while it
// writes a new firmware: progress is a value above the highest one read so
// far, so a device whose values go down and up again (10, 11, 10, 11, or 10
// and an unreadable page) stands still however often the value changes; and
// the flashing as a whole has a bound, so a device that creeps on for ever
// is not followed for ever.
#pragma once

#include <cstdint>

namespace nk {

// The longest a device's flashing is followed, from the first question about
// its progress to its 100 %: half an hour. A device that flashes may stand
// still for about three minutes before its follower gives up (36 polls 5 s
// apart on the maker's devices, 180 s on ValueIP, a minute of the status
// stream before that); the bound is ten of those, and six times the 300 s
// that the upload roads without a progress page give upload, flashing and
// reboot together. A device not done by then is not going to be.
inline constexpr std::int64_t kMaxFlashingMs = 30 * 60 * 1000;

class FlashingProgress {
public:
    // Following starts at `now`, in milliseconds of the driver's clock.
    explicit FlashingProgress(std::int64_t now) : startedAt_(now), raisedAt_(now) {}

    // A value read at `now` (negative: none could be read). True when it is
    // above the highest value so far, which it then becomes.
    bool Read(std::int32_t value, std::int64_t now)
    {
        if (value <= highest_)
            return false;
        highest_ = value;
        raisedAt_ = now;
        return true;
    }
    // The highest value read; -1 before any.
    std::int32_t Highest() const { return highest_; }
    // How long the highest value has stood at `now` (since the start while
    // none was read).
    std::int64_t StandingFor(std::int64_t now) const { return now - raisedAt_; }
    // The flashing has been followed for longer than kMaxFlashingMs at `now`.
    bool Overdue(std::int64_t now) const { return now - startedAt_ > kMaxFlashingMs; }

private:
    std::int64_t startedAt_;
    std::int64_t raisedAt_;
    std::int32_t highest_ = -1;
};

}  // namespace nk

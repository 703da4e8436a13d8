// The ticking of a wait on a child, for the process runners: when the next tick is due, and the
// tick once it is.
#pragma once

#include "platform/process.h"

#include <algorithm>
#include <chrono>

namespace platform {

class TickSchedule {
public:
    explicit TickSchedule(const WaitTicks& ticks)
        : ticks_(ticks), next_(std::chrono::steady_clock::now() + ticks.every)
    {
    }

    bool active() const { return ticks_.tick && ticks_.every.count() > 0; }

    // How long a wait may block before the next tick is due, at most longest.
    std::chrono::milliseconds until_next(std::chrono::milliseconds longest) const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_ - std::chrono::steady_clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), longest);
    }

    void tick_if_due()
    {
        if (!active() || std::chrono::steady_clock::now() < next_)
            return;
        next_ += ticks_.every;
        ticks_.tick();
    }

private:
    const WaitTicks& ticks_;
    std::chrono::steady_clock::time_point next_;
};

} // namespace platform

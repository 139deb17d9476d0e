/*
 * Sorts each request by the time since the last call: schedule it now, replace the waiting
 * trailing call, or do nothing. last_ and airborne_ carry the timing between requests, under the
 * lock.
 */
#include "framework/controls/VLMSpeedLim.h"

#include <algorithm>
#include <mutex>

using namespace vlm;

void VLMSpeedLim::fireWithLimitAndDelayTargetSelector(double limit, double delay, const void* target,
                                                      const std::string& selector,
                                                      std::function<void()> call) {
    std::lock_guard lock(mutex_);
    const double now = kit::Clock::shared().now();
    if (airborne_ && *airborne_ <= now)
        last_ = *airborne_;  // the trailing call went out and counts as the last
    const double elapsed = now - last_;
    auto& loop = kit::RunLoop::main();
    if (elapsed >= limit) {
        last_ = now;
        airborne_.reset();
        loop.cancelPreviousPerformRequests(target, selector);
        loop.performAfterDelay(target, selector, delay, std::move(call));
    } else if (trailing_) {
        // With limit 1 and a last call at 10, a request at 10.4 waits 0.6 and one at 10.7 waits
        // 0.3: both aim at 11.
        const double wait = std::max(static_cast<float>(limit - elapsed), static_cast<float>(delay));
        loop.cancelPreviousPerformRequests(target, selector);
        loop.performAfterDelay(target, selector, wait, std::move(call));
        airborne_ = now + wait;
    }
}

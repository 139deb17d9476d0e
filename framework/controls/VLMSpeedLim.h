#pragma once
// Limits how often a call goes out: a request made when `limit` seconds have
// passed since the last call goes out (after `delay`) at once; an earlier one
// becomes one trailing call at the end of the wait (later requests move it,
// never multiply it) or, with trailing off, is dropped. Calls go through the
// main run loop as delayed performs under (target, selector), never inline.
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "platform/kit/RunLoop.h"

class VLMSpeedLim {
public:
    bool trailing() const { return trailing_; }
    void setTrailing(bool t) { trailing_ = t; }

    void fireWithLimitTargetSelector(double limit, const void* target, const std::string& selector,
                                     std::function<void()> call) {
        fireWithLimitAndDelayTargetSelector(limit, 0, target, selector, std::move(call));
    }
    // Cancelling acts on every pending delayed call of `selector` to `target`.
    void fireWithLimitAndDelayTargetSelector(double limit, double delay, const void* target,
                                             const std::string& selector, std::function<void()> call);

private:
    vlm::kit::RecursiveMutex mutex_;
    // Far in the past, so the first request always goes out at once.
    double last_ = std::numeric_limits<double>::lowest();
    std::optional<double> airborne_;
    bool trailing_ = true;
};

/*
 * Calls a callback at a fixed period, either from its own thread between start and stop or by hand
 * through tick. The thread sleeps to absolute deadlines and passes the real steady time; tick
 * passes a virtual time that moves by exactly one period per call.
 */
#include "platform/gl/frame_clock.h"

#include <chrono>

namespace vlm::gl {

namespace {
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

FrameClock::FrameClock(Callback callback, double period)
    : callback_(std::move(callback)),
      period_(period > 0.0 ? period : 1.0 / 60.0),
      virtualTime_(steadySeconds()) {}

FrameClock::~FrameClock() { stop(); }

void FrameClock::start() {
    // The exchange lets only the first call start a thread; assigning over a thread that is still
    // joinable would end the program.
    if (running_.exchange(true, std::memory_order_acq_rel))
        return;
    thread_ = std::thread([this] {
        using clock = std::chrono::steady_clock;
        const auto step = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period_));
        auto next = clock::now() + step;
        while (running_.load(std::memory_order_acquire)) {
            std::this_thread::sleep_until(next);
            // stop may have been called during the sleep, in which case no further frame is sent.
            if (!running_.load(std::memory_order_acquire))
                break;
            callback_(period_, steadySeconds());
            // Counting from the last deadline instead of from now keeps delays from adding up.
            // After a slow callback the missed deadlines lie in the past, so the next frames
            // follow at once.
            next += step;
        }
    });
}

void FrameClock::stop() {
    running_.store(false, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
}

void FrameClock::tick() {
    // The callback sees the time before it advances, so the first tick reports the starting time
    // itself.
    callback_(period_, virtualTime_);
    virtualTime_ += period_;
}

}  // namespace vlm::gl

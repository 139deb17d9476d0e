#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace vlm::gl {

// Stand-in for the display link: calls its output callback once per frame
// with the refresh period and the frame's time stamp (seconds). Running, the
// callback comes from the clock's own thread, as a display link's does; a
// test drives a stopped clock by hand with `tick`, on a virtual time line
// that starts where the running clock's would (the steady clock's now).
class FrameClock {
public:
    using Callback = std::function<void(double duration, double time)>;

    explicit FrameClock(Callback callback, double period = 1.0 / 60.0);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    void start();
    // Returns after the clock thread has finished its last callback.
    void stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    double period() const { return period_; }

    // One frame now on the calling thread, advancing the virtual time.
    void tick();

private:
    Callback callback_;
    double period_;
    double virtualTime_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace vlm::gl

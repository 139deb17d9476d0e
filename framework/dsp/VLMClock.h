#pragma once
// The clock behind the engine's wall-clock decisions (the bypass's settle
// time). Seconds, monotonic; only differences matter. Reading it is lock-free
// and may happen on the audio thread. Tests substitute a VLMFakeClock.

class VLMClock {
public:
    virtual ~VLMClock() = default;
    virtual double now() const noexcept = 0;
    // The process's steady clock.
    static const VLMClock& system() noexcept;
};

// A clock that moves only when told to.
class VLMFakeClock final : public VLMClock {
public:
    explicit VLMFakeClock(double seconds = 0) : seconds_(seconds) {}
    double now() const noexcept override { return seconds_; }
    void set(double seconds) noexcept { seconds_ = seconds; }
    void advance(double seconds) noexcept { seconds_ += seconds; }

private:
    double seconds_;
};

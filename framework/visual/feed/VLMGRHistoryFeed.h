#pragma once
#include "framework/visual/feed/QKGLSketchAbstract.h"

// What a product DSP writes into a gain-reduction history (VLMGRHistory reads
// it): the latest value in dB with the time it was stored. The product's
// sketch owns it apart from anything GL. Every word is a relaxed atomic, so
// neither side locks or waits; a torn value/time pair only moves the history's
// idle switch by one frame.
class VLMGRHistoryFeed {
public:
    VLMGRHistoryFeed() = default;
    VLMGRHistoryFeed(const VLMGRHistoryFeed&) = delete;
    VLMGRHistoryFeed& operator=(const VLMGRHistoryFeed&) = delete;

    // Audio thread: stores `value` (clamped to the range when `clamp` is set;
    // NaN then lands on the floor) and the current time of `clock`.
    void processAudio(float value, bool clamp) noexcept;

    // Any thread.
    float latestValue() const noexcept;
    void setLatestValue(float value) noexcept;
    double lastUpdate() const noexcept;
    // The range that a clamped value is held to; the history keeps it equal
    // to its scale, whose floor may move.
    VLMFloat32Range range() const noexcept;
    void setRange(VLMFloat32Range range) noexcept;

    // Seconds of a steady clock.
    static double steadySeconds() noexcept;
    // The clock both sides read; set before use, so a test can age the value.
    double (*clock)() noexcept = steadySeconds;

private:
    float latestValue_ = 0;
    double lastUpdate_ = 0;  // seconds of `clock`
    float rangeMin_ = 0;
    float rangeMax_ = 0;
};

#pragma once

// Pans or balances a two-channel buffer in place by a smoothed position from
// -1 (left) to +1 (right): constant power (cos/sin raised to `exponent`,
// optionally times `makeUpGain`) or a squared linear balance. The owner
// configures the fields and the position smoother after `init` and moves the
// position with `setDestWithMinPerc`. `init` allocates; `process` runs on the
// audio thread.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"

#include <memory>
#include <vector>

template <typename T>
class VLMPanner;

template <>
class VLMPanner<double> {
public:
    void init(unsigned maxFrames, double sampleRate);

    // Applies the pan to channels 0 (left) and 1 (right), n <= maxFrames frames:
    // advance, then apply.
    void process(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // Moves the position on by n frames and makes the block's gains: one per
    // sample while it moves, else leftGain and rightGain.
    void advance(unsigned n) noexcept;
    bool moving() const noexcept { return position->ramping; }
    // Multiplies channels 0 and 1 by the gains of the last advance.
    void apply(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // Left and right gains for position x.
    void gainsFor(double x, double& left, double& right) const noexcept;

    bool gainsValid = false;  // leftGain/rightGain match the resting position
    bool makeUpOn = false;
    double exponent = 1;
    double makeUpGain = 1;
    double leftGain = 1, rightGain = 1;
    unsigned law = 2;  // 0 balance, any other value constant power
    std::unique_ptr<VLMEasingFloat<double>> position;

private:
    std::vector<double> positions;
    std::unique_ptr<VLMAudioBuffer<double>> gains;  // per-sample left and right while moving
};

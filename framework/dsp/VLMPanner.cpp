/*
 * Turns a smoothed position into left and right gains and multiplies a buffer by them. init must
 * run first, as it creates the smoother. advance then prepares a block's gains and apply uses
 * them; both choose between per-sample and resting gains by the same ramping flag.
 */
#include "framework/dsp/VLMPanner.h"

#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void VLMPanner<double>::init(unsigned maxFrames, double sampleRate) {
    positions.assign(maxFrames, 0.0);
    gains = std::make_unique<VLMAudioBuffer<double>>(2);
    gains->alloc(maxFrames);
    position = std::make_unique<VLMEasingFloat<double>>(maxFrames, &sampleRate);
    position->keepsRestRamp = true;  // only read, and only while moving
    gainsValid = false;
}

void VLMPanner<double>::gainsFor(double x, double& left, double& right) const noexcept {
    // At x = 0.5 the balance gives left 0.25 and right 1, so only the side away from the position
    // is lowered.
    if (law == 0) {
        left = (1 - std::max(x, 0.0)) * (1 - std::max(x, 0.0));
        right = (1 + std::min(x, 0.0)) * (1 + std::min(x, 0.0));
        return;
    }
    const double theta = (x + 1) * std::numbers::pi / 4;
    const double scale = makeUpOn ? makeUpGain : 1.0;
    left = std::pow(std::cos(theta), exponent) * scale;
    right = std::pow(std::sin(theta), exponent) * scale;
}

void VLMPanner<double>::process(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    advance(n);
    apply(buffer, n);
}

void VLMPanner<double>::advance(unsigned n) noexcept {
    position->vRamp(n);
    if (!position->ramping) {
        // Resting gains are computed once; a change of law, exponent or make-up at rest takes
        // effect only after gainsValid is cleared.
        if (!gainsValid) {
            gainsFor(position->value, leftGain, rightGain);
            gainsValid = true;
        }
        return;
    }
    gainsValid = false;
    // Keeping x within -1 to 1 keeps theta within 0 to pi/2, where neither cosine nor sine is
    // negative and pow can take a fractional exponent.
    vlm::vdsp::clip(position->ramp, -1.0, 1.0, positions.data(), n);
    double* gl = gains->channels[0];
    double* gr = gains->channels[1];
    for (unsigned i = 0; i < n; ++i)
        gainsFor(positions[i], gl[i], gr[i]);
}

void VLMPanner<double>::apply(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    double* left = buffer->channels[0];
    double* right = buffer->channels[1];
    if (!position->ramping) {
        vlm::vdsp::scale(left, leftGain, left, n);
        vlm::vdsp::scale(right, rightGain, right, n);
        return;
    }
    vlm::vdsp::multiply(left, gains->channels[0], left, n);
    vlm::vdsp::multiply(right, gains->channels[1], right, n);
}

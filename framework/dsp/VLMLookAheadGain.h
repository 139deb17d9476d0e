#pragma once

// The parts of a look-ahead limiter's gain computer that its attack and
// release laws do not change: the window peaks of the detector, the
// gain-reduction target each peak asks for, and the smoothing coefficient of
// one step of the gain state towards its target. Nothing here allocates.

#include <cmath>

namespace VLMLookAheadGain {

// The level a limiter holds its peaks to: in dB, and the largest linear peak
// that is certainly below it (a billionth under, far more than a logarithm's
// rounding), whose target is 0 without taking its logarithm. Made once, off
// the audio thread.
struct Ceiling {
    explicit Ceiling(double db) noexcept;
    double db;
    double quiet;
};

// For each of n samples, the largest detector magnitude over the window of
// `window` samples that starts there (magnitudes holds n + window - 1 values,
// all >= 0) into peaks, and its target (dB, <= 0) into targets: ratio times
// the excess of the peak over the ceiling, or 0 at or below it. A target
// holds while its peak does, so the logarithm is taken once per new peak.
void windowTargets(const double* magnitudes, unsigned window, const Ceiling& ceiling, double ratio,
                   double* peaks, double* targets, unsigned n) noexcept;

// A gain curve in dB to linear gains, in place. A curve of nothing but 0 dB
// (a limiter at rest) becomes ones without an exponential each.
void toGain(double* curve, unsigned n) noexcept;

// The coefficient a of one step state <- state a + target (1 - a) for
// x = -(step) / (time constant) <= 0: the fourth-order series of e^x while it
// lies in [0, 1), and e^x itself where the series would reach 1 or more (x
// below about -2.785), where the state would otherwise run away.
inline double smoothingCoefficient(double x) noexcept {
    const double a = ((((x + 4) * x + 12) * x + 24) * x + 24) / 24;
    return a < 1.0 ? a : std::exp(x);
}

}  // namespace VLMLookAheadGain

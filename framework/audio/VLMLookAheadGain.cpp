#include "framework/audio/VLMLookAheadGain.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/VLMEasingFloat.h"
#include "platform/vdsp/vdsp.h"

namespace {

// 20 / ln 10: natural logarithm to dB.
constexpr double kDbPerNeper = 8.685889638065037;

}  // namespace

void VLMLookAheadGain::windowTargets(const double* magnitudes, unsigned window, double ceilingDb,
                                     double ratio, double* peaks, double* targets, unsigned n) noexcept {
    vlm::vdsp::slidingMaximum(magnitudes, window, peaks, n);
    // A peak at or below `quiet`, a billionth under the ceiling, is below it
    // in dB by far more than the logarithm's rounding, so its target is 0
    // without a logarithm.
    double quiet = std::exp(ceilingDb / kDbPerNeper) * (1 - 1e-9);
    if (!(kDbPerNeper * std::log(quiet) < ceilingDb))
        quiet = 0;
    double lastPeak = -1;
    double target = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (!(peaks[i] == lastPeak)) {
            lastPeak = peaks[i];
            if (lastPeak <= quiet) {
                target = 0.0;
            } else {
                const double peakDb = kDbPerNeper * std::log(lastPeak);
                target = peakDb > ceilingDb ? (ceilingDb - peakDb) * ratio : 0.0;
            }
        }
        targets[i] = target;
    }
}

void VLMLookAheadGain::toGain(double* g, unsigned n) noexcept {
    if (std::all_of(g, g + n, [](double x) { return x == 0.0; })) {
        vlm::vdsp::fill(1.0, g, n);
        return;
    }
    vlm::vdsp::scale(g, VLMEasingFloat<double>::kDecibelsToGainFactor, g, n);
    for (unsigned i = 0; i < n; ++i)
        g[i] = std::exp(g[i]);
}

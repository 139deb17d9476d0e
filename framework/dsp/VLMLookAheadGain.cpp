#include "framework/dsp/VLMLookAheadGain.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/VLMEasingFloat.h"
#include "platform/vdsp/vdsp.h"

namespace {

// 20 / ln 10: natural logarithm to dB.
constexpr double kDbPerNeper = 8.685889638065037;

}  // namespace

VLMLookAheadGain::Ceiling::Ceiling(double level) noexcept
    : db(level), quiet(std::exp(level / kDbPerNeper) * (1 - 1e-9)) {
    if (!(kDbPerNeper * std::log(quiet) < db))
        quiet = 0;
}

void VLMLookAheadGain::windowTargets(const double* magnitudes, unsigned window, const Ceiling& ceiling,
                                     double ratio, double* peaks, double* targets, unsigned n) noexcept {
    vlm::vdsp::slidingMaximum(magnitudes, window, peaks, n);
    double lastPeak = -1;
    double target = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (!(peaks[i] == lastPeak)) {
            lastPeak = peaks[i];
            if (lastPeak <= ceiling.quiet) {
                target = 0.0;
            } else {
                const double peakDb = kDbPerNeper * std::log(lastPeak);
                target = peakDb > ceiling.db ? (ceiling.db - peakDb) * ratio : 0.0;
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

/*
 * Turns detector magnitudes into a limiter's gain curve in stages, with each stage working over a
 * whole block. Window peaks come either from a sliding maximum that looks ahead within one buffer,
 * or from a running window that keeps its state between blocks. Each peak then becomes a reduction
 * in dB against the ceiling, and a finished dB curve is converted in place to linear gains. Only
 * the running window holds state; the other functions depend on their arguments alone.
 */
#include "framework/dsp/VLMLookAheadGain.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFastMath.h"
#include "platform/vdsp/vdsp.h"

namespace {

// 20 / ln 10: natural logarithm to dB.
constexpr double kDbPerNeper = 8.685889638065037;

}  // namespace

VLMLookAheadGain::Ceiling::Ceiling(double level) noexcept
    : db(level), quiet(std::exp(level / kDbPerNeper) * (1 - 1e-9)) {
    // For a level so low that the exponential lands among the subnormals, the tiny margin can
    // round away. Zero then leaves just silent peaks on the shortcut, which also keeps log(0) out
    // of peakTargets.
    if (!(kDbPerNeper * std::log(quiet) < db))
        quiet = 0;
}

void VLMLookAheadGain::windowTargets(const double* magnitudes, unsigned window, const Ceiling& ceiling,
                                     double ratio, double* peaks, double* targets, unsigned n) noexcept {
    vlm::vdsp::slidingMaximum(magnitudes, window, peaks, n);
    peakTargets(peaks, ceiling, ratio, targets, n);
}

void VLMLookAheadGain::peakTargets(const double* peaks, const Ceiling& ceiling, double ratio, double* targets,
                                   unsigned n) noexcept {
    // Peaks are >= 0, so -1 matches none and the first sample computes its target.
    double lastPeak = -1;
    double target = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (!(peaks[i] == lastPeak)) {
            lastPeak = peaks[i];
            if (lastPeak <= ceiling.quiet) {
                target = 0.0;
            } else {
                const double peakDb = kDbPerNeper * std::log(lastPeak);
                // With a ceiling of -1 dB and ratio 1, a peak of 2.0 (about 6.02 dB) gives about
                // -7.02 dB.
                target = peakDb > ceiling.db ? (ceiling.db - peakDb) * ratio : 0.0;
            }
        }
        targets[i] = target;
    }
}

VLMLookAheadGain::RunningWindow::RunningWindow(unsigned window)
    : window_(std::max(window, 1u)),
      values_(window_, 0.0),
      squares_(window_, 0.0),
      tailMax_(window_ + 1, 0.0),
      tailSum_(window_ + 1, 0.0) {}

// values_ and squares_ can keep old data: closeChunk reads them only after run has rewritten every
// entry.
void VLMLookAheadGain::RunningWindow::clear() noexcept {
    filled_ = 0;
    headMax_ = headSum_ = 0;
    std::fill(tailMax_.begin(), tailMax_.end(), 0.0);
    std::fill(tailSum_.begin(), tailSum_.end(), 0.0);
}

void VLMLookAheadGain::RunningWindow::process(const double* x, unsigned n, double* peaks,
                                              double* sums) noexcept {
    while (n > 0) {
        // Never 0, as a full chunk is closed at once. With window 4, filled_ 3 and n 6, the pieces
        // are 1, 4 and 1.
        const unsigned m = std::min(n, window_ - filled_);
        if (peaks && sums)
            run<true, true>(x, m, peaks, sums);
        else if (peaks)
            run<true, false>(x, m, peaks, sums);
        else if (sums)
            run<false, true>(x, m, peaks, sums);
        else
            run<false, false>(x, m, peaks, sums);
        x += m;
        n -= m;
        peaks = peaks ? peaks + m : nullptr;
        sums = sums ? sums + m : nullptr;
        if (filled_ == window_)
            closeChunk();
    }
}

// m values, all in the current chunk. The window ending at value k of the
// chunk is the chunk before from k + 1 on and this chunk up to k (at the
// chunk's last value, the tail entry past the end adds 0).
template <bool kPeaks, bool kSums>
void VLMLookAheadGain::RunningWindow::run(const double* x, unsigned m, double* peaks, double* sums) noexcept {
    double headMax = headMax_, headSum = headSum_;
    double* values = values_.data() + filled_;
    double* squares = squares_.data() + filled_;
    // With window 4, the value at k = 1 joins old entries 2 and 3 to new entries 0 and 1.
    const double* tailMax = tailMax_.data() + filled_ + 1;
    const double* tailSum = tailSum_.data() + filled_ + 1;
    for (unsigned i = 0; i < m; ++i) {
        const double v = x[i];
        const double sq = v * v;
        values[i] = v;
        squares[i] = sq;
        headMax = v > headMax ? v : headMax;
        headSum += sq;
        if constexpr (kPeaks)
            peaks[i] = headMax > tailMax[i] ? headMax : tailMax[i];
        if constexpr (kSums)
            sums[i] = tailSum[i] + headSum;
    }
    headMax_ = headMax;
    headSum_ = headSum;
    filled_ += m;
}

void VLMLookAheadGain::RunningWindow::closeChunk() noexcept {
    double s = 0, p = 0;
    for (unsigned k = window_; k-- > 0;) {
        p = values_[k] > p ? values_[k] : p;
        s = squares_[k] + s;
        tailMax_[k] = p;
        tailSum_[k] = s;
    }
    filled_ = 0;
    // Restarting the sum from zero each chunk, rather than subtracting old squares, keeps rounding
    // errors from building up.
    headMax_ = headSum_ = 0;
}

void VLMLookAheadGain::toGain(double* g, unsigned n, GainExp exp) noexcept {
    if (std::all_of(g, g + n, [](double x) { return x == 0.0; })) {
        vlm::vdsp::fill(1.0, g, n);
        return;
    }
    // The exponentials below need natural-log units: -6.02 dB becomes about -0.693, a gain of 0.5.
    vlm::vdsp::scale(g, VLMEasingFloat<double>::kDecibelsToGainFactor, g, n);
    if (exp == GainExp::inlined) {
        VLMFastExp(g, g, n);
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        g[i] = std::exp(g[i]);
}

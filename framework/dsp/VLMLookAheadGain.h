#pragma once

// The parts of a look-ahead limiter's gain computer that its attack and
// release laws do not change: the window peaks of the detector, the
// gain-reduction target each peak asks for, and the smoothing coefficient of
// one step of the gain state towards its target. Nothing here allocates.

#include <cmath>
#include <vector>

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

// The targets alone, for n window peaks (>= 0) found elsewhere.
void peakTargets(const double* peaks, const Ceiling& ceiling, double ratio, double* targets,
                 unsigned n) noexcept;

// The largest value and the sum of squares over the last `window` values of
// a stream of magnitudes (>= 0), carried from block to block, so that a block
// of n values costs about n steps whatever the window and however the stream
// is cut into blocks; before the first value the stream holds zeros. The
// stream is taken in chunks of `window` values: a window ends in one chunk
// and reaches back into the one before, so its maximum and sum are that of
// the tail of the chunk before (found right to left once the chunk is
// complete) and that of the head of the chunk it ends in (carried left to
// right). The sums are therefore the same numbers for any blocking. Made at
// set-up time; nothing after the constructor allocates.
class RunningWindow {
public:
    explicit RunningWindow(unsigned window);
    unsigned window() const noexcept { return window_; }
    // Back to a stream of zeros.
    void clear() noexcept;
    // Takes n values in; for each, the maximum into peaks[i] and the sum of
    // squares into sums[i] of the window that ends with it. Either output may
    // be null when it is not wanted.
    void process(const double* x, unsigned n, double* peaks, double* sums) noexcept;

private:
    template <bool kPeaks, bool kSums>
    void run(const double* x, unsigned m, double* peaks, double* sums) noexcept;
    void closeChunk() noexcept;

    unsigned window_;
    unsigned filled_ = 0;  // values of the current chunk so far
    double headMax_ = 0, headSum_ = 0;
    // The current chunk's values and squares, and the tail maxima and sums
    // of the chunk before (window + 1 entries, the last one 0).
    std::vector<double> values_, squares_, tailMax_, tailSum_;
};

// Where toGain takes its exponentials: the library's std::exp, or the inline
// VLMFastExp (within one unit in the last place of the exact value, so a gain
// may differ from the library's by one step of its last bit; several times
// faster over a curve).
enum class GainExp { library, inlined };

// A gain curve in dB to linear gains, in place. A curve of nothing but 0 dB
// (a limiter at rest) becomes ones without an exponential each.
void toGain(double* curve, unsigned n, GainExp exp = GainExp::library) noexcept;

// The coefficient a of one step state <- state a + target (1 - a) for
// x = -(step) / (time constant) <= 0: the fourth-order series of e^x
// (smoothingSeries, for loops that take it over many x at once) while it
// lies in [0, 1), and e^x itself where the series would reach 1 or more (x
// below about -2.785), where the state would otherwise run away.
inline double smoothingSeries(double x) noexcept { return ((((x + 4) * x + 12) * x + 24) * x + 24) / 24; }
inline double smoothingCoefficient(double x) noexcept {
    const double a = smoothingSeries(x);
    return a < 1.0 ? a : std::exp(x);
}

}  // namespace VLMLookAheadGain

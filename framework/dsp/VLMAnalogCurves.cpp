#include "framework/dsp/VLMAnalogCurves.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/vdsp/table_avx2.h"
#include "platform/vdsp/vdsp.h"

namespace {

// p = scale x + offset (rounded after the product and after the sum), held
// to [0, entriesRead] (NaN to 0), then read by linear interpolation:
// t[k] + f (t[k + 1] - t[k]). Held at either end, f is 0 and the entry is
// read as it is; the padding entry past the last one read keeps t[k + 1]
// inside the table.
inline double lookUpOne(const double* table, double last, double scale, double offset, double x) noexcept {
    double p = x * scale;
    p = p + offset;
    p = p > 0 ? (p < last ? p : last) : 0.0;
    const auto k = static_cast<int>(p);
    const double f = p - static_cast<double>(k);
    return table[k] + f * (table[k + 1] - table[k]);
}

void lookUpPlain(const double* table, double last, double scale, double offset, const double* in, double* out,
                 unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i)
        out[i] = lookUpOne(table, last, scale, offset, in[i]);
}

#if defined(__x86_64__)
// lookUpOne of four values in the AVX2 registers: the same operations in the
// same order (no fused multiply-adds). Taken in place by the loops below.
__attribute__((target("avx2"), always_inline)) inline __m256d lookUpFour(const double* table,
                                                                         const __m256d& scale,
                                                                         const __m256d& offset,
                                                                         const __m256d& top,
                                                                         const __m256d& x) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    __m256d p = _mm256_add_pd(_mm256_mul_pd(x, scale), offset);
    const __m256d above = _mm256_cmp_pd(p, zero, _CMP_GT_OQ);  // false for NaN
    p = _mm256_and_pd(_mm256_min_pd(p, top), above);
    const __m128i k = _mm256_cvttpd_epi32(p);
    const __m256d f = _mm256_sub_pd(p, _mm256_cvtepi32_pd(k));
    __m256d t0, t1;
    vlm::vdsp::neighbourEntries(table, k, t0, t1);
    return _mm256_add_pd(t0, _mm256_mul_pd(f, _mm256_sub_pd(t1, t0)));
}

__attribute__((target("avx2"))) void lookUpAVX2(const double* table, double last, double scale, double offset,
                                                const double* in, double* out, unsigned n) noexcept {
    const __m256d s = _mm256_set1_pd(scale), o = _mm256_set1_pd(offset), top = _mm256_set1_pd(last);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, lookUpFour(table, s, o, top, _mm256_loadu_pd(in + i)));
    lookUpPlain(table, last, scale, offset, in + i, out + i, n - i);
}
#endif

void lookUp(const double* table, unsigned entriesRead, double scale, double offset, const double* in,
            double* out, unsigned n) noexcept {
    const double last = static_cast<double>(entriesRead - 1);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return lookUpAVX2(table, last, scale, offset, in, out, n);
#endif
    lookUpPlain(table, last, scale, offset, in, out, n);
}

constexpr double kClipLast = VLMAnalogCurves::kClipEntriesRead - 1;
constexpr double kSaturationLast = VLMAnalogCurves::kSaturationEntriesRead - 1;

// How the clipped sum s of a split meets the program x: s g + x (1 - g) with
// g per sample or one g, or s alone.
enum class Mix { moving, resting, whole };

// The clip of the highs above a split, mixed: in the order of the passes it
// replaces (subtract, look up, add, crossfade). Without a split (kLows false)
// the whole signal is clipped (look up, crossfade) and `lows` is not read.
template <Mix kMix, bool kLows>
[[gnu::always_inline]] inline double clipSplitOne(double x, double lows, double g, double h) noexcept {
    const double highs = kLows ? x - lows : x;
    const double clipped = lookUpOne(VLMAnalogCurves::analogK2K4Table, kClipLast, VLMAnalogCurves::kClipScale,
                                     VLMAnalogCurves::kClipOffset, highs);
    const double shaped = kLows ? lows + clipped : clipped;
    return kMix == Mix::whole ? shaped : shaped * g + x * h;
}

// The clipSplit loops write their result to out and, when it is not null,
// to also.
template <Mix kMix, bool kLows>
void clipSplitPlain(const double* x, const double* lows, const double* g, double* out, double* also,
                    unsigned n) noexcept {
    if (n == 0)
        return;  // a moving g may then point past its ramp
    const double g0 = g[0], h0 = 1.0 - g[0];
    for (unsigned i = 0; i < n; ++i) {
        const double low = kLows ? lows[i] : 0.0;
        const double y = kMix == Mix::moving ? clipSplitOne<kMix, kLows>(x[i], low, g[i], 1.0 - g[i])
                                             : clipSplitOne<kMix, kLows>(x[i], low, g0, h0);
        out[i] = y;
        if (also)
            also[i] = y;
    }
}

// The residual of the saturation curve added to the program: x + Sat24(t) g.
template <bool kMoving>
void saturationAddPlain(const double* t, const double* g, double* x, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i)
        x[i] = lookUpOne(VLMAnalogCurves::analogSat24Table, kSaturationLast,
                         VLMAnalogCurves::kSaturationScale, VLMAnalogCurves::kSaturationOffset, t[i]) *
                   (kMoving ? g[i] : g[0]) +
               x[i];
}

#if defined(__x86_64__)
template <Mix kMix, bool kLows>
__attribute__((target("avx2"))) void clipSplitAVX2(const double* x, const double* lows, const double* g,
                                                   double* out, double* also, unsigned n) noexcept {
    const __m256d s = _mm256_set1_pd(VLMAnalogCurves::kClipScale),
                  o = _mm256_set1_pd(VLMAnalogCurves::kClipOffset), top = _mm256_set1_pd(kClipLast),
                  one = _mm256_set1_pd(1.0);
    const __m256d g0 = _mm256_set1_pd(g[0]), h0 = _mm256_set1_pd(1.0 - g[0]);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d xv = _mm256_loadu_pd(x + i);
        __m256d shaped;
        if constexpr (kLows) {
            const __m256d lv = _mm256_loadu_pd(lows + i);
            const __m256d highs = _mm256_sub_pd(xv, lv);
            shaped = _mm256_add_pd(lv, lookUpFour(VLMAnalogCurves::analogK2K4Table, s, o, top, highs));
        } else {
            shaped = lookUpFour(VLMAnalogCurves::analogK2K4Table, s, o, top, xv);
        }
        __m256d y = shaped;
        if constexpr (kMix != Mix::whole) {
            const __m256d gv = kMix == Mix::moving ? _mm256_loadu_pd(g + i) : g0;
            const __m256d hv = kMix == Mix::moving ? _mm256_sub_pd(one, gv) : h0;
            y = _mm256_add_pd(_mm256_mul_pd(shaped, gv), _mm256_mul_pd(xv, hv));
        }
        _mm256_storeu_pd(out + i, y);
        if (also)
            _mm256_storeu_pd(also + i, y);
    }
    clipSplitPlain<kMix, kLows>(x + i, kLows ? lows + i : nullptr, kMix == Mix::moving ? g + i : g, out + i,
                                also ? also + i : nullptr, n - i);
}

template <bool kMoving>
__attribute__((target("avx2"))) void saturationAddAVX2(const double* t, const double* g, double* x,
                                                       unsigned n) noexcept {
    const __m256d s = _mm256_set1_pd(VLMAnalogCurves::kSaturationScale),
                  o = _mm256_set1_pd(VLMAnalogCurves::kSaturationOffset),
                  top = _mm256_set1_pd(kSaturationLast);
    const __m256d g0 = _mm256_set1_pd(g[0]);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d r = lookUpFour(VLMAnalogCurves::analogSat24Table, s, o, top, _mm256_loadu_pd(t + i));
        const __m256d gv = kMoving ? _mm256_loadu_pd(g + i) : g0;
        _mm256_storeu_pd(x + i, _mm256_add_pd(_mm256_mul_pd(r, gv), _mm256_loadu_pd(x + i)));
    }
    saturationAddPlain<kMoving>(t + i, kMoving ? g + i : g, x + i, n - i);
}
#endif

template <Mix kMix, bool kLows>
void clipSplitWith(const double* x, const double* lows, const double* g, double* out, double* also,
                   unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return clipSplitAVX2<kMix, kLows>(x, lows, g, out, also, n);
#endif
    clipSplitPlain<kMix, kLows>(x, lows, g, out, also, n);
}

template <bool kMoving>
void saturationAdd(const double* t, const double* g, double* x, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return saturationAddAVX2<kMoving>(t, g, x, n);
#endif
    saturationAddPlain<kMoving>(t, g, x, n);
}

}  // namespace

void VLMAnalogCurves::clip(const double* in, double* out, unsigned n) noexcept {
    lookUp(analogK2K4Table, kClipEntriesRead, kClipScale, kClipOffset, in, out, n);
}

void VLMAnalogCurves::saturation(const double* in, double* out, unsigned n) noexcept {
    lookUp(analogSat24Table, kSaturationEntriesRead, kSaturationScale, kSaturationOffset, in, out, n);
}

namespace {

// The clip (of the highs above a split, or of the whole signal) mixed with
// the program by an amount, over samples start .. start + n - 1 of the
// amount's ramp; x, lows and out (and also, when not null, a second copy of
// out) point at the first of them.
template <bool kLows>
void clipSplitFrom(const double* x, const double* lows, const VLMEasingFloat<double>& amount, unsigned start,
                   double* out, double* also, unsigned n) noexcept {
    if (amount.isMoving())
        return clipSplitWith<Mix::moving, kLows>(x, lows, amount.ramp + start, out, also, n);
    // At rest at 0 the program passes, at 1 the clipped sum replaces it.
    const double g = amount.ramp[0];
    if (g == 0.0) {
        if (out != x)
            vlm::vdsp::copy(x, out, n);
        if (also)
            vlm::vdsp::copy(x, also, n);
    } else if (g == 1.0) {
        clipSplitWith<Mix::whole, kLows>(x, lows, amount.ramp, out, also, n);
    } else {
        clipSplitWith<Mix::resting, kLows>(x, lows, amount.ramp, out, also, n);
    }
}

}  // namespace

void VLMAnalogCurves::clipSplit(const double* x, const double* lows, const VLMEasingFloat<double>& amount,
                                double* out, unsigned n) noexcept {
    clipSplitFrom<true>(x, lows, amount, 0, out, nullptr, n);
}

void VLMAnalogCurves::clipMixed(const double* x, const VLMEasingFloat<double>& amount, double* out,
                                unsigned n) noexcept {
    clipSplitFrom<false>(x, nullptr, amount, 0, out, nullptr, n);
}

VLMAnalogSaturation::VLMAnalogSaturation(unsigned channels, unsigned maxFrames, double sampleRate)
    : residual_(std::max(channels, 1u)), maxFrames_(std::max(maxFrames, 1u)) {
    residual_.alloc(maxFrames_);
    // The low pass and the shelf as the two sections of one cascade, which
    // runs them sample by sample side by side.
    VLMBiquad<double> lowPass(1, 1, sampleRate, false), shelf(1, 1, sampleRate, false);
    lowPass.setCoefFromSpecs(2000, 0, 0, 1, VLMBiquadType::lowPass);
    shelf.setCoefFromSpecs(200, 12, 0.25, 0, VLMBiquadType::lowShelf);
    for (unsigned c = 0; c < std::max(channels, 1u); ++c) {
        lowShelf_.push_back(std::make_unique<VLMBiquad<double>>(2, maxFrames, sampleRate, false));
        unsigned section = 0;
        for (const VLMBiquad<double>* design : {&lowPass, &shelf}) {
            const double* k = design->pendingCoefficients();
            const double num[3] = {k[0], k[1], k[2]}, den[3] = {1, k[3], k[4]};
            lowShelf_.back()->setCoefFromNumDen(num, den, section++);
        }
        highPass_.push_back(std::make_unique<VLMBiquad<double>>(2, maxFrames, sampleRate, false));
        highPass_.back()->setCoefFromSpecs(6, 0, 0, 4, VLMBiquadType::highPass);
    }
}

void VLMAnalogSaturation::process(double* const* x, unsigned count, VLMEasingFloat<double>& amount,
                                  unsigned n) noexcept {
    count = std::min(count, channels());
    n = std::min(n, maxFrames_);
    if (count == 0 || n == 0)
        return;
    copyToResidual(x, count, n);
    processChannels(x, count, amount, nullptr, n);
}

void VLMAnalogSaturation::copyToResidual(double* const* x, unsigned count, unsigned n) noexcept {
    for (unsigned c = 0; c < count; ++c)
        vlm::vdsp::copy(x[c], residual_.channels[c], n);
}

void VLMAnalogSaturation::processChannels(double* const* x, unsigned count, VLMEasingFloat<double>& amount,
                                          const ClipSplit* front, unsigned n) noexcept {
    unsigned c = 0;
    for (; c + 2 <= count; c += 2)
        processInPieces(x, c, 2, amount, front, n);
    if (c < count)
        processInPieces(x, c, 1, amount, front, n);
}

void VLMAnalogSaturation::processAfterClipSplit(double* const* x, unsigned count,
                                                const std::vector<std::unique_ptr<VLMBiquad<double>>>& splits,
                                                const VLMEasingFloat<double>& clipAmount,
                                                VLMEasingFloat<double>& amount, unsigned n) noexcept {
    count = std::min({count, channels(), unsigned(splits.size())});
    n = std::min(n, maxFrames_);
    if (count == 0 || n == 0)
        return;
    // The lows are made in the residual buffer, which then takes the clipped
    // program.
    copyToResidual(x, count, n);
    double* const* t = residual_.channels;
    const bool resting = std::none_of(splits.begin(), splits.begin() + count,
                                      [](const auto& f) { return f->isPending() || f->isCrossfading(); });
    if (!resting) {
        // A design taking effect: the split over the whole block first.
        VLMBiquad<double>::processChannels(splits, t, count, n);
        for (unsigned c = 0; c < count; ++c)
            clipSplitFrom<true>(x[c], t[c], clipAmount, 0, x[c], nullptr, n);
        process(x, count, amount, n);
        return;
    }
    const ClipSplit front{&splits, &clipAmount};
    processChannels(x, count, amount, &front, n);
}

namespace {

// One stage's filters of channels first .. first + width - 1 (width 1 or 2)
// over n samples from start, a pair side by side.
void runStage(const std::vector<std::unique_ptr<VLMBiquad<double>>>& filters, double* const* x,
              unsigned first, unsigned width, unsigned start, unsigned n) noexcept {
    if (width == 2) {
        VLMBiquad<double>::processPair(*filters[first], x[first] + start, *filters[first + 1],
                                       x[first + 1] + start, n);
    } else {
        filters[first]->process(x[first] + start, n);
    }
}

}  // namespace

void VLMAnalogSaturation::processInPieces(double* const* x, unsigned first, unsigned width,
                                          VLMEasingFloat<double>& amount, const ClipSplit* front,
                                          unsigned n) noexcept {
    // Each filter is a long chain of dependent steps: the high pass of one
    // piece runs beside the low pass and shelf of the next (and a clip split
    // in front beside them on the piece after), so that each one's steps fill
    // the others' waits. Every filter still takes its samples in order, so the
    // output is what the stages give one after the other.
    constexpr unsigned kPiece = 64;
    double* const* t = residual_.channels;
    auto& ls = lowShelf_;
    auto& hp = highPass_;
    const unsigned a = first, b = first + width - 1;
    const bool moving = amount.isMoving();
    // The clip of a piece whose lows the split has left in the residual
    // buffer; the clipped program goes on in the residual buffer too.
    auto clipPiece = [&](unsigned start, unsigned m) {
        for (unsigned c = a; c <= b; ++c)
            clipSplitFrom<true>(x[c] + start, t[c] + start, *front->amount, start, x[c] + start, t[c] + start,
                                m);
    };
    if (front) {
        runStage(*front->splits, t, a, width, 0, std::min(kPiece, n));
        clipPiece(0, std::min(kPiece, n));
    }
    unsigned last = 0, lastLength = 0;  // the piece the high pass has still to take
    for (unsigned start = 0; start < n; start += kPiece) {
        const unsigned m = std::min(kPiece, n - start);
        // The piece the split takes now.
        const unsigned next = start + m, nextLength = front ? std::min(kPiece, n - next) : 0;
        bool split = nextLength == 0;
        if (lastLength == m && width == 2 && nextLength == m) {
            VLMBiquad<double>::processFourAndPair(*ls[a], t[a] + start, *ls[b], t[b] + start, *hp[a],
                                                  x[a] + last, *hp[b], x[b] + last, *(*front->splits)[a],
                                                  t[a] + next, *(*front->splits)[b], t[b] + next, m);
            split = true;
        } else if (lastLength == m && width == 2) {
            VLMBiquad<double>::processFour(*ls[a], t[a] + start, *ls[b], t[b] + start, *hp[a], x[a] + last,
                                           *hp[b], x[b] + last, m);
        } else if (lastLength == m) {
            VLMBiquad<double>::processPair(*ls[a], t[a] + start, *hp[a], x[a] + last, m);
        } else {
            if (lastLength > 0)
                runStage(hp, x, a, width, last, lastLength);
            runStage(ls, t, a, width, start, m);
        }
        if (!split)
            runStage(*front->splits, t, a, width, next, nextLength);
        if (nextLength > 0)
            clipPiece(next, nextLength);
        // The curve's residual times the amount, added to the program in one loop.
        for (unsigned c = a; c <= b; ++c) {
            if (moving) {
                saturationAdd<true>(t[c] + start, amount.ramp + start, x[c] + start, m);
            } else {
                saturationAdd<false>(t[c] + start, amount.ramp, x[c] + start, m);
            }
        }
        last = start;
        lastLength = m;
    }
    runStage(hp, x, a, width, last, lastLength);
}

void VLMAnalogSaturation::clear() noexcept {
    for (auto* filters : {&lowShelf_, &highPass_})
        for (auto& f : *filters)
            f->clear();
}

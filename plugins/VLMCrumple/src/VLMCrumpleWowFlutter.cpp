// Crumple Box's wow and flutter.
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "plugins/VLMCrumple/src/VLMCrumpleStages.h"
#include "platform/vdsp/vdsp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd = vlm::vdsp;
using namespace vlm::crumple;

namespace {
// The read position's fraction and the line's samples around it go through
// the same operations in every version below, in the same order, so the
// versions give the same results to the bit: the spline's fused multiply-adds
// are std::fma in the plain version. On x86-64 the AVX2 versions are chosen
// per call where the processor has them (the spline's where it has FMA too).

// p - floor(p). p is mostly in [0, 1) already, where the floor is 0 and p
// itself is the result: the floor (a library call in the plain build) is
// taken only outside.
inline double wrapPhase(double p) noexcept { return p >= 0.0 && p < 1.0 ? p : p - std::floor(p); }

// One oscillator's triangle-to-parabola shape at phase ph (0 .. 1): with
// t = min(ph, 1 - ph), 8 t^2 below t = 0.25 and 1 - 8 (0.5 - t)^2 above.
// Both are 0.5 + d (4 - 8 |d|) with d = t - 0.25 = 0.25 - |ph - 0.5|, which
// needs no choice of piece. The block takes the two oscillators' shapes
// weighted by their swings s and a gain g at once:
//   g (s_wow shape(w) + s_flutter shape(f))
//     = centre + d_w (wow4 + wowMinus8 |d_w|) + d_f (flutter4 + flutterMinus8 |d_f|)
// with centre = g (s_wow + s_flutter) / 2, wow4 = 4 g s_wow, wowMinus8 =
// -8 g s_wow, and likewise for flutter.
struct WowFlutterSwings {
    double centre, wow4, wowMinus8, flutter4, flutterMinus8;
    WowFlutterSwings(double wowSwing, double flutterSwing, double g) noexcept
        : centre(0.5 * g * (wowSwing + flutterSwing)),
          wow4(4 * g * wowSwing),
          wowMinus8(-8 * g * wowSwing),
          flutter4(4 * g * flutterSwing),
          flutterMinus8(-8 * g * flutterSwing) {}
};

inline double wfSwungAt(const WowFlutterSwings& s, double w, double f) noexcept {
    const double dw = 0.25 - std::fabs(w - 0.5);
    const double df = 0.25 - std::fabs(f - 0.5);
    return std::fma(dw, std::fma(s.wowMinus8, std::fabs(dw), s.wow4),
                    std::fma(df, std::fma(s.flutterMinus8, std::fabs(df), s.flutter4), s.centre));
}

// One block's wow and flutter. Both oscillators run at the rotation rate
// times their multipliers, so each one's phase at sample j is its phase
// before the block plus its step times advance[j], the running sum of the
// rate up to and including j (at a resting rate r, (j + 1) x r): no chain
// runs from one sample to the next.
// The line is read mod[c][j] samples further back, with
// mod = depth / max(rate, 0.001) x (wow swing x wow shape + flutter swing x
// flutter shape); the second channel's oscillators run `offset` ahead (null:
// one channel).
struct WowFlutterBlock {
    const double* advance;  // null while the rate rests at restingRate
    double restingRate;
    const double* rate;
    const double* depth;
    bool steady;  // depth and rate rest: their quotient is the same at every sample
    const double* offset;
    double wowStart, flutterStart;  // the phases before the block
    double wowStep, flutterStep;    // cycles per unit of advance
    WowFlutterSwings swings;        // with the quotient as g where steady, else with g = 1
    double* mod[2];
    unsigned n;
};

inline double wfPhaseAt(double start, double step, double advance) noexcept {
    return wrapPhase(std::fma(step, advance, start));
}

inline double wfAdvanceAt(const WowFlutterBlock& b, unsigned j) noexcept {
    return b.advance ? b.advance[j] : static_cast<double>(j + 1) * b.restingRate;
}

// depth / max(rate, 0.001) at sample j.
inline double wfGainAt(const WowFlutterBlock& b, unsigned j) noexcept {
    return b.depth[j] / std::max(b.rate[j], 0.001);
}

void wfModulation(const WowFlutterBlock& b, unsigned from = 0) noexcept {
    for (unsigned j = from; j < b.n; ++j) {
        const double advance = wfAdvanceAt(b, j);
        const double w = wfPhaseAt(b.wowStart, b.wowStep, advance);
        const double f = wfPhaseAt(b.flutterStart, b.flutterStep, advance);
        const double m0 = wfSwungAt(b.swings, w, f);
        b.mod[0][j] = b.steady ? m0 : wfGainAt(b, j) * m0;
        if (b.offset) {
            const double o = b.offset[j];
            const double m1 = wfSwungAt(b.swings, wrapPhase(w + o), wrapPhase(f + o));
            b.mod[1][j] = b.steady ? m1 : wfGainAt(b, j) * m1;
        }
    }
}

// The six-point spline through the line y at a position p (samples, relative
// to y[0]): y0 + u / 24 x (c1 + u (c2 + u (c3 + u (c4 + u c5)))) with u the
// fraction of p, the coefficients weighted sums of the six samples around it:
//   c1 = 16 (y1 - ym1) + 2 (ym2 - y2)
//   c2 = 16 (y1 + ym1) - 30 y0 - (ym2 + y2)
//   c3 = 66 y1 - 70 y0 - 33 y2 + 39 ym1 + 7 y3 - 9 ym2
//   c4 = 126 y0 - 124 y1 + 61 y2 - 64 ym1 - 12 y3 + 13 ym2
//   c5 = 50 (y1 - y0) + 25 (ym1 - y2) + 5 (y3 - ym2).
// They are worked out from shared parts, with few multiplications (the
// processor has fewer units for those than for additions): with d = y1 - ym1,
// e = ym2 - y2, f = ym2 + y2, r = c5 / 5 and h = 4 (y1 + ym1) - 6 y0,
// c1 = 16 d + 2 e, c2 = 4 h - (6 y0 + f), c3 = 7 r - (4 d + 2 e) and
// c4 = (f - h) - 12 r.
inline double wfSplineAt(const double* y, double p) noexcept {
    const double whole = std::floor(p);
    const double u = p - whole;
    const double* q = y + static_cast<std::ptrdiff_t>(whole);
    const double ym2 = q[-2], ym1 = q[-1], y0 = q[0], y1 = q[1], y2 = q[2], y3 = q[3];
    const double d = y1 - ym1, e = ym2 - y2, twoE = e + e, f = ym2 + y2, rise = y1 - y0;
    const double r = std::fma(5.0, (rise + rise) + (ym1 - y2), y3 - ym2);
    const double sixY0 = 6.0 * y0;
    const double h = std::fma(4.0, y1 + ym1, -sixY0);
    const double c1 = std::fma(16.0, d, twoE);
    const double c2 = std::fma(4.0, h, -(sixY0 + f));
    const double c3 = std::fma(7.0, r, -std::fma(4.0, d, twoE));
    const double c4 = std::fma(-12.0, r, f - h);
    const double c5 = 5.0 * r;
    const double poly = std::fma(u, std::fma(u, std::fma(u, std::fma(u, c5, c4), c3), c2), c1);
    return std::fma(u * 0.04166666666, poly, y0);
}

// wet[j] = the spline at -mod[j] behind y[j].
void wfSplineRead(const double* y, const double* mod, double* wet, unsigned n) noexcept {
    for (unsigned j = 0; j < n; ++j)
        wet[j] = wfSplineAt(y + j, -mod[j]);
}

// The oversampled line's 3-point quadratic: wet[j] at j - mod[j] samples from
// y[0] (the position counted from y[0], then split).
void wfQuadraticRead(const double* y, const double* mod, double* wet, unsigned n,
                     unsigned from = 0) noexcept {
    for (unsigned j = from; j < n; ++j) {
        const double q = -mod[j] + j;
        const double whole = std::floor(q);
        const double a = q - whole;
        const double* b = y + static_cast<std::ptrdiff_t>(whole);
        wet[j] = (b[-1] * (a * a - a) + 2 * b[0] * (1 - a * a) + b[1] * (a * a + a)) * 0.5;
    }
}

#if defined(__x86_64__)
#define VLM_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline
// p - floor(p): p itself inside [0, 1), as wrapPhase leaves it.
VLM_AVX2 __m256d wfWrapAVX2(__m256d p) noexcept { return _mm256_sub_pd(p, _mm256_floor_pd(p)); }
VLM_AVX2 __m256d wfAbsAVX2(__m256d x) noexcept { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
// wfSwungAt of four samples.
VLM_AVX2 __m256d wfSwungAVX2(const WowFlutterSwings& s, __m256d w, __m256d f) noexcept {
    const __m256d quarter = _mm256_set1_pd(0.25), half = _mm256_set1_pd(0.5);
    const __m256d dw = _mm256_sub_pd(quarter, wfAbsAVX2(_mm256_sub_pd(w, half)));
    const __m256d df = _mm256_sub_pd(quarter, wfAbsAVX2(_mm256_sub_pd(f, half)));
    const __m256d flutter = _mm256_fmadd_pd(
        df, _mm256_fmadd_pd(_mm256_set1_pd(s.flutterMinus8), wfAbsAVX2(df), _mm256_set1_pd(s.flutter4)),
        _mm256_set1_pd(s.centre));
    return _mm256_fmadd_pd(
        dw, _mm256_fmadd_pd(_mm256_set1_pd(s.wowMinus8), wfAbsAVX2(dw), _mm256_set1_pd(s.wow4)), flutter);
}
#undef VLM_AVX2

// wfModulation's operations, four samples at a time.
__attribute__((target("avx2,fma"))) void wfModulationAVX2(const WowFlutterBlock& b) noexcept {
    const __m256d wowStart = _mm256_set1_pd(b.wowStart), flutterStart = _mm256_set1_pd(b.flutterStart);
    const __m256d wowStep = _mm256_set1_pd(b.wowStep), flutterStep = _mm256_set1_pd(b.flutterStep);
    const __m256d least = _mm256_set1_pd(0.001), restingRate = _mm256_set1_pd(b.restingRate);
    __m256d count = _mm256_setr_pd(1, 2, 3, 4);  // j + 1, exact
    unsigned j = 0;
    for (; j + 4 <= b.n; j += 4, count = _mm256_add_pd(count, _mm256_set1_pd(4))) {
        const __m256d advance =
            b.advance ? _mm256_loadu_pd(b.advance + j) : _mm256_mul_pd(count, restingRate);
        const __m256d w = wfWrapAVX2(_mm256_fmadd_pd(wowStep, advance, wowStart));
        const __m256d f = wfWrapAVX2(_mm256_fmadd_pd(flutterStep, advance, flutterStart));
        __m256d m0 = wfSwungAVX2(b.swings, w, f);
        __m256d m1 = b.offset
                         ? wfSwungAVX2(b.swings, wfWrapAVX2(_mm256_add_pd(w, _mm256_loadu_pd(b.offset + j))),
                                       wfWrapAVX2(_mm256_add_pd(f, _mm256_loadu_pd(b.offset + j))))
                         : m0;
        if (!b.steady) {
            // max(least, rate) is rate unless least > rate, as std::max(rate, least)
            const __m256d g = _mm256_div_pd(_mm256_loadu_pd(b.depth + j),
                                            _mm256_max_pd(least, _mm256_loadu_pd(b.rate + j)));
            m0 = _mm256_mul_pd(g, m0);
            m1 = _mm256_mul_pd(g, m1);
        }
        _mm256_storeu_pd(b.mod[0] + j, m0);
        if (b.offset)
            _mm256_storeu_pd(b.mod[1] + j, m1);
    }
    _mm256_zeroupper();  // as before addHumAndHiss above
    wfModulation(b, j);
}
// wfSplineRead of `Lines` lines read at one modulation, four samples at a
// time: the positions' whole parts and fractions are worked out once for all
// of them.
template <unsigned Lines>
__attribute__((target("avx2,fma"))) void wfSplineReadAVX2(const double* const* lines, const double* mod,
                                                          double* const* wets, unsigned n) noexcept {
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d p = _mm256_xor_pd(_mm256_loadu_pd(mod + j), k4(-0.0));  // -mod, as negated
        const __m256d whole = _mm256_floor_pd(p);
        const __m256d u = sub(p, whole);
        const __m256d scaledU = mul(u, k4(0.04166666666));
        // The delay moves slowly: mostly the four positions share their
        // whole part and read four neighbouring samples.
        const double first = _mm256_cvtsd_f64(whole);
        const bool together = _mm256_movemask_pd(_mm256_cmp_pd(whole, k4(first), _CMP_EQ_OQ)) == 0xF;
        const __m128i index = together
                                  ? _mm_setzero_si128()
                                  : _mm_add_epi32(_mm256_cvttpd_epi32(whole),
                                                  _mm_setr_epi32(int(j), int(j + 1), int(j + 2), int(j + 3)));
        for (unsigned line = 0; line < Lines; ++line) {
            const double* y = lines[line];
            __m256d ym2, ym1, y0, y1, y2, y3;
            if (together) {
                const double* q = y + j + static_cast<std::ptrdiff_t>(first);
                ym2 = _mm256_loadu_pd(q - 2), ym1 = _mm256_loadu_pd(q - 1), y0 = _mm256_loadu_pd(q);
                y1 = _mm256_loadu_pd(q + 1), y2 = _mm256_loadu_pd(q + 2), y3 = _mm256_loadu_pd(q + 3);
            } else {
                ym2 = gather(y - 2, index), ym1 = gather(y - 1, index), y0 = gather(y, index);
                y1 = gather(y + 1, index), y2 = gather(y + 2, index), y3 = gather(y + 3, index);
            }
            const __m256d d = sub(y1, ym1), e = sub(ym2, y2), twoE = add(e, e), f = add(ym2, y2),
                          rise = sub(y1, y0);
            const __m256d r = _mm256_fmadd_pd(k4(5), add(add(rise, rise), sub(ym1, y2)), sub(y3, ym2));
            const __m256d sixY0 = mul(k4(6), y0);
            const __m256d h = _mm256_fmsub_pd(k4(4), add(y1, ym1), sixY0);
            const __m256d c1 = _mm256_fmadd_pd(k4(16), d, twoE);
            const __m256d c2 = _mm256_fmsub_pd(k4(4), h, add(sixY0, f));
            const __m256d c3 = _mm256_fmadd_pd(k4(7), r, _mm256_fnmsub_pd(k4(4), d, twoE));
            const __m256d c4 = _mm256_fnmadd_pd(k4(12), r, sub(f, h));
            const __m256d c5 = mul(k4(5), r);
            __m256d poly = _mm256_fmadd_pd(u, c5, c4);
            poly = _mm256_fmadd_pd(u, poly, c3);
            poly = _mm256_fmadd_pd(u, poly, c2);
            poly = _mm256_fmadd_pd(u, poly, c1);
            _mm256_storeu_pd(wets[line] + j, _mm256_fmadd_pd(scaledU, poly, y0));
        }
    }
    for (unsigned line = 0; line < Lines; ++line)
        for (unsigned k = j; k < n; ++k)
            wets[line][k] = wfSplineAt(lines[line] + k, -mod[k]);
}
#endif

#if defined(__x86_64__)
// wfQuadraticRead's operations, four samples at a time.
__attribute__((target("avx2"))) void wfQuadraticReadAVX2(const double* y, const double* mod, double* wet,
                                                         unsigned n) noexcept {
    const __m256d lanes = _mm256_setr_pd(0, 1, 2, 3);
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d js = add(k4(double(j)), lanes);
        const __m256d q = add(_mm256_xor_pd(_mm256_loadu_pd(mod + j), k4(-0.0)), js);
        const __m256d whole = _mm256_floor_pd(q);
        const __m256d a = sub(q, whole);
        // Mostly the four positions are neighbours, one sample apart.
        const double first = _mm256_cvtsd_f64(whole);
        __m256d bm1, b0, b1;
        if (_mm256_movemask_pd(_mm256_cmp_pd(sub(whole, js), k4(first - j), _CMP_EQ_OQ)) == 0xF) {
            const double* b = y + static_cast<std::ptrdiff_t>(first);
            bm1 = _mm256_loadu_pd(b - 1), b0 = _mm256_loadu_pd(b), b1 = _mm256_loadu_pd(b + 1);
        } else {
            const __m128i index = _mm256_cvttpd_epi32(whole);
            bm1 = gather(y - 1, index), b0 = gather(y, index), b1 = gather(y + 1, index);
        }
        const __m256d aa = mul(a, a);
        const __m256d sum =
            add(add(mul(bm1, sub(aa, a)), mul(mul(k4(2), b0), sub(k4(1), aa))), mul(b1, add(aa, a)));
        _mm256_storeu_pd(wet + j, mul(sum, k4(0.5)));
    }
    _mm256_zeroupper();  // as before addHumAndHiss above
    wfQuadraticRead(y, mod, wet, n, j);
}
#endif
}  // namespace

bool VLMCrumpleDSP::wfModulate(unsigned n) noexcept {
    const double* rate = wfRateEasing_->ramp;
    double* advance = nullptr;
    if (wfRateEasing_->isMoving()) {
        advance = scratchSlot(0);
        double sum = 0;
        for (unsigned j = 0; j < n; ++j) {
            sum += rate[j];
            advance[j] = sum;
        }
    }
    // At a phase offset resting at 0 the second channel's phases are the
    // first's (w + 0 is w), and so is its modulation.
    const bool shared = nOut_ < 2 || (wfPhaseEasing_->restsAt(0.0));
    const double wowStep = wowLfo_.rateMultiplier / sampleRate;
    const double flutterStep = flutterLfo_.rateMultiplier / sampleRate;
    auto swing = [this](const LFO& lfo) { return lfo.depthMs * sampleRate / (lfo.rateMultiplier * 1000.0); };
    const double wowSwing = swing(wowLfo_), flutterSwing = swing(flutterLfo_);
    WowFlutterBlock block{advance,
                          rate[0],
                          rate,
                          wfDepthEasing_->ramp,
                          !advance && !wfDepthEasing_->isMoving(),
                          shared ? nullptr : wfPhaseEasing_->ramp,
                          wowLfo_.phase,
                          flutterLfo_.phase,
                          wowStep,
                          flutterStep,
                          WowFlutterSwings(wowSwing, flutterSwing, 1.0),
                          {scratchSlot(1), scratchSlot(shared ? 1 : 2)},
                          n};
    if (block.steady)
        block.swings = WowFlutterSwings(wowSwing, flutterSwing, wfGainAt(block, 0));
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        wfModulationAVX2(block);
    else
#endif
        wfModulation(block);
    if (n > 0) {
        wowLfo_.phase = wfPhaseAt(wowLfo_.phase, wowStep, wfAdvanceAt(block, n - 1));
        flutterLfo_.phase = wfPhaseAt(flutterLfo_.phase, flutterStep, wfAdvanceAt(block, n - 1));
    }
    return shared;
}

void VLMCrumpleDSP::process_wf(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    wfDelayLine_->fillAndTap(buffer, n, true);
    bool any = false;
    for (std::int32_t i = 0; i < wfTriggerPids_->count; ++i)
        any = any || changed(wfTriggerPids_->pids[i]);
    if (any) {
        if (changed(kWowFlutterSpeed)) {
            const int speed = std::clamp(static_cast<int>(value(kWowFlutterSpeed)), 0, 2);
            wfRateEasing_->setDestWithMinPerc(kRotationRates[speed], kMinRampFraction);
        }
        if (changed(kWowFlutterAmount) || changed(kMasterMix))
            wfDepthEasing_->setDestWithMinPerc(value(kWowFlutterAmount) / 100.0 * value(kMasterMix) / 100.0,
                                               kMinRampFraction);
        if (changed(kWowFlutterPhase))
            wfPhaseEasing_->setDestWithMinPerc(value(kWowFlutterPhase) / 360.0, kMinRampFraction);
        if (changed(kWowFlutterMix))
            wfMixEasing_->setDestWithMinPerc(value(kWowFlutterMix) / 100.0, kMinRampFraction);
    }
    wfRateEasing_->vRamp(n);
    wfPhaseEasing_->vRamp(n);
    wfDepthEasing_->vRamp(n);
    wfMixEasing_->vRamp(n);

    const unsigned fixedDelay = oversampling >= 2 ? kWowFlutterDelayOversampled : kWowFlutterDelay;
    auto base = [&](unsigned c) {
        return wfDelayLine_->readPointers[c] + wfDelayLine_->tapIndex[c] - fixedDelay;
    };
    const bool depthIdleAtZero = !wfDepthEasing_->isMoving() && wfDepthEasing_->value == 0.0;
    const bool mixIdleAtZero = !wfMixEasing_->isMoving() && wfMixEasing_->value == 0.0;
    if (depthIdleAtZero || mixIdleAtZero) {
        for (unsigned c = 0; c < buffer->numChannels; ++c)
            vd::copy(base(c), buffer->channels[c], n);
        return;
    }

    const bool sharedModulation = wfModulate(n);
    const bool spline = oversampling < 2;
#if defined(__x86_64__)
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool fma = __builtin_cpu_supports("fma");
#endif
    // With the mix resting at 1 the crossfade would give the wet signal
    // itself: it is read into the block directly.
    const bool mixAtOne = wfMixEasing_->restsAt(1.0);
    const unsigned channels = buffer->numChannels;
    for (unsigned c = 0; c < channels;) {
        // Two channels that share the modulation go through the spline
        // together (their positions worked out once); their wet signals go to
        // slots 0 and 2 (the second modulation's, unused then).
        const unsigned count = sharedModulation && spline && c + 1 < channels ? 2 : 1;
        // Positions relative to B, the line's sample that the dry signal reads
        // at j = 0; a larger modulation reads further back.
        const double* y[2] = {base(c), base(std::min(c + 1, channels - 1))};
        const double* mod = scratchSlot(sharedModulation ? 1 : 1 + std::min(c, 1u));
        // (wfModulate has read the rate's running sum from slot 0 by now.)
        double* wet[2] = {mixAtOne ? buffer->channels[c] : scratchSlot(0),
                          mixAtOne && count == 2 ? buffer->channels[c + 1] : scratchSlot(2)};
        if (spline) {
#if defined(__x86_64__)
            if (avx2 && fma && count == 2)
                wfSplineReadAVX2<2>(y, mod, wet, n);
            else if (avx2 && fma)
                wfSplineReadAVX2<1>(y, mod, wet, n);
            else
#endif
                for (unsigned line = 0; line < count; ++line)
                    wfSplineRead(y[line], mod, wet[line], n);
        } else {
#if defined(__x86_64__)
            if (avx2)
                wfQuadraticReadAVX2(y[0], mod, wet[0], n);
            else
#endif
                wfQuadraticRead(y[0], mod, wet[0], n);
        }
        if (!mixAtOne) {
            for (unsigned line = 0; line < count; ++line) {
                double* x = buffer->channels[c + line];
                vd::copy(y[line], x, n);
                wfMixEasing_->vCrossfadeEqPwr(scratchSlot(1 + std::min(nOut_, 2u)), wet[line], x, x, n);
            }
        }
        c += count;
    }
}

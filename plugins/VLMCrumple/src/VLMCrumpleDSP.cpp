#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "framework/dsp/VLMBiquad.h"
#include "framework/dsp/VLMFastMath.h"
#include "framework/dsp/VLMRandom.h"
#include "platform/vdsp/vdsp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd = vlm::vdsp;

// The compressor's four-lane exps (VLMDoubleQuad) are always inlined into
// code built for AVX: no call passes a quad by value, so the compiler's note
// on such calls (whose convention differs with and without AVX) does not
// apply here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// Every smoother takes 0.25 of a full move at the least.
constexpr double kMinRampFraction = 0.25;
// The meters' and the gain-reduction history's ranges.
constexpr VLMFloat32Range kMeterRange = VLMCrumpleSketchFeed::kMeterRange;

// Hum: harmonics of the mains frequency and their levels (dB) before a common
// -16 dB.
constexpr int kHumHarmonics[] = {1, 3, 5, 7, 9, 15, 21};
constexpr double kHumLevelsDb[] = {-78.3, -81.0, -93.5, -94.8, -94.6, -95.4, -99.5};
constexpr double kHumCommonDb = -16.0;

// The hiss generator: state = state x 69069 + add, wrapping in 32 bits.
constexpr std::uint32_t kHissMultiplier = 69069u;
constexpr std::uint32_t kHissIncrement = static_cast<std::uint32_t>(-2147121210);

// The converter: emphasis shelf (0.2 at DC, 1.7999 at Nyquist) and the
// transfer curve's constants, in linear full-scale units.
constexpr double kEmphasisGain = 1.7999067265690318;
constexpr double kEmphasisA = 0.8888908052782899;
constexpr double kEmphasisB = 0.11110919472171012;
constexpr double kCrunchSlope = 0.960068541899088;
constexpr double kPositiveKnee = 0.00859848465084853;
constexpr double kPositiveFloor = 0.00836467013735038;
constexpr double kPositiveFloorSlope = 0.950787138155376;
constexpr double kNegativeKnee = 0.00670680953020802;
constexpr double kNegativeKneeSlope = 0.94274951757942;
constexpr double kNegativeFloorSlope = 0.955744302812075;
constexpr double kThreshSmoothDecibels = -47.708119810731986;
constexpr double kThreshSmoothRatio = 1.6788040181225603;  // 4.5 dB

// The V tables' level columns: column k stands for 3k - 66 dB (a column
// every 3 dB).
constexpr double kLevelColumnsPerDb = 1.0 / 3.0;

double decibelsToGain(double db) { return std::pow(10.0, db / 20.0); }
// 20 log10 x = (20 / ln 10) ln x.
constexpr double kDecibelsPerNeper = 8.685889638065035;

// The converter's knee on the negative side: from -47.7 dBFS (threshSmooth)
// to 4.5 dB above it. Made when the library loads, so the audio thread never
// meets a guarded first-use initialisation.
const double threshSmooth = decibelsToGain(kThreshSmoothDecibels);
const double threshSmoothThresh = threshSmooth * kThreshSmoothRatio;

// The curve's fixed lines, each through a point (c, c) at slope m, as
// x m + c (1 - m).
constexpr double kPositiveFloorOffset = kPositiveFloor * (kPositiveFloorSlope - 1);
constexpr double kNegativeKneeOffset = kNegativeKnee * (1 - kNegativeKneeSlope);
const double negativeFloorOffset = threshSmooth * (kNegativeFloorSlope - 1);

// The read position of a response table at frequency f.
constexpr double kResponseEntriesPerHz = 0.08533333333333333;

// The fused multiply-add's form in the compressor's body built for Lanes:
// the AVX2 build (quads) has the instruction.
template <class Lanes>
struct FusedFor {
    using Type = VLMFusedPortable;
};
#if defined(__x86_64__)
template <>
struct FusedFor<VLMDoubleQuad> {
    using Type = VLMFusedLanes;
};
#endif

// e^-s for the compressor's two smoothing steps side by side. The steps are
// mostly tiny: below 2^-8 (which holds every release step from 32 kHz up) a
// cubic, 1 - s + s^2 (1/2 - s/6), within 1.1e-11 (s^4 / 24) and so within
// 3e-9 of 1 - e^-s relative, its halves side by side and fused; else the
// short-chain exp.
template <class Fused>
[[gnu::always_inline]] inline VLMDoublePair expOfMinusStep(VLMDoublePair s) noexcept {
    const VLMInt64Pair tiny = (s >= 0.0) & (s < 0x1p-8);
    if (!VLMAllLanes(tiny))
        return VLMFastExpShortChain<Fused>(-s);
    const VLMDoublePair sixth = {-1.0 / 6, -1.0 / 6}, half = {0.5, 0.5};
    return Fused::apply(s * s, Fused::apply(s, sixth, half), 1.0 - s);
}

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

// The hiss generators' next states: state = state x 69069 + add, wrapping
// in 32 bits.
void hissStep(std::uint32_t* state, unsigned count) noexcept {
    for (unsigned i = 0; i < count; ++i)
        state[i] = state[i] * kHissMultiplier + kHissIncrement;
}

// One channel's hum and hiss added to x: the hiss from the 2n states, two
// sequences added for a triangular distribution: an even channel pairs
// neighbouring states, an odd one the first n with the last n in reverse, so
// that they are decorrelated. x[j] = (x[j] + hum[j] x gain[j]) + (a + b) x
// scale x gain[j], a and b read as signed 32-bit.
void addHumAndHiss(const std::uint32_t* state, unsigned n, bool odd, double scale, const double* gain,
                   const double* hum, double* x, unsigned from = 0) noexcept {
    for (unsigned j = from; j < n; ++j) {
        const std::uint32_t a = odd ? state[j] : state[2 * j];
        const std::uint32_t b = odd ? state[2 * n - 1 - j] : state[2 * j + 1];
        x[j] = (x[j] + hum[j] * gain[j]) + (static_cast<double>(static_cast<std::int32_t>(a)) +
                                            static_cast<double>(static_cast<std::int32_t>(b))) *
                                               scale * gain[j];
    }
}

// Whether every |x[j]| is below `end` (a NaN is not), four samples side by
// side; a block with a sample beyond mostly shows it early, so the answer is
// looked at every 64 samples.
[[gnu::always_inline]] inline bool allBelowLoop(const double* x, unsigned n, double end) noexcept {
    VLMInt64Quad below = ~VLMInt64Quad{};
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        VLMDoubleQuad v;
        std::memcpy(&v, x + j, sizeof v);
        below &= (v < end) & (v > -end);
        if (j % 64 == 60 && !VLMAllLanes(below))
            return false;
    }
    bool all = VLMAllLanes(below);
    for (; j < n; ++j)
        all = all && std::fabs(x[j]) < end;
    return all;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool allBelowAVX2(const double* x, unsigned n, double end) noexcept {
    return allBelowLoop(x, n, end);
}
#endif

bool allBelow(const double* x, unsigned n, double end) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return allBelowAVX2(x, n, end);
#endif
    return allBelowLoop(x, n, end);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void hissStepAVX2(std::uint32_t* state, unsigned count) noexcept {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kHissMultiplier));
    const __m256i increment = _mm256_set1_epi32(static_cast<int>(kHissIncrement));
    unsigned i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(state + i);
        _mm256_storeu_si256(
            p, _mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(p), multiplier), increment));
    }
    hissStep(state + i, count - i);
}

__attribute__((target("avx2"))) void addHumAndHissAVX2(const std::uint32_t* state, unsigned n, bool odd,
                                                       double scale, const double* gain, const double* hum,
                                                       double* x) noexcept {
    const __m256d s = _mm256_set1_pd(scale);
    const __m256i evensThenOdds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128i a, b;
        if (odd) {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j));
            b = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 2 * n - 4 - j)),
                                  0x1B);
        } else {
            const __m256i pairs = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 2 * j)), evensThenOdds);
            a = _mm256_castsi256_si128(pairs);
            b = _mm256_extracti128_si256(pairs, 1);
        }
        const __m256d sum = _mm256_add_pd(_mm256_cvtepi32_pd(a), _mm256_cvtepi32_pd(b));
        const __m256d g = _mm256_loadu_pd(gain + j);
        const __m256d hiss = _mm256_mul_pd(_mm256_mul_pd(sum, s), g);
        const __m256d withHum =
            _mm256_add_pd(_mm256_loadu_pd(x + j), _mm256_mul_pd(_mm256_loadu_pd(hum + j), g));
        _mm256_storeu_pd(x + j, _mm256_add_pd(withHum, hiss));
    }
    // The plain code after this must not meet dirty upper halves of the
    // vector registers (the compiler leaves them so before a tail call).
    _mm256_zeroupper();
    addHumAndHiss(state, n, odd, scale, gain, hum, x, j);
}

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

#define VLM_AVX2 __attribute__((target("avx2"), always_inline)) inline
VLM_AVX2 __m256d k4(double v) noexcept { return _mm256_set1_pd(v); }
VLM_AVX2 __m256d mul(__m256d a, __m256d b) noexcept { return _mm256_mul_pd(a, b); }
VLM_AVX2 __m256d add(__m256d a, __m256d b) noexcept { return _mm256_add_pd(a, b); }
VLM_AVX2 __m256d sub(__m256d a, __m256d b) noexcept { return _mm256_sub_pd(a, b); }
VLM_AVX2 __m256d gather(const double* base, __m128i index) noexcept {
    // (the masked form with every lane on: the plain one starts from an
    // undefined register, which the compiler warns about)
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, all, 8);
}
#undef VLM_AVX2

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

// The converter of two channels (a mono instance runs its one channel as
// both) in two passes over the block: the emphasis with the transfer curve,
// channel by channel, four samples at a time; then the de-emphasis, the
// normalising gain and the DC blocker, the two channels' recursions side by
// side. The emphasis, a first-order recursion w = x - a1 w1, y = b0 w + b1 w1
// (direct form II), runs its four samples side by side too: with p = -a1,
// w[i] = x[i] + p x[i-1] + p^2 x[i-2] + .. + p^(i+1) w[-1], added up in two
// steps of doubling reach. Every multiply-add is rounded once (std::fma, one
// instruction where the processor has it) and the versions take the same
// operations in the same order, so they give the same results. The passes
// read what they need of the pair into locals first (their stores could
// otherwise alias it).
struct ConverterPair {
    double emphasis[3], deemphasis[3];            // b0, b1, a1
    double dcBlock[5];                            // b0, b1, b2, a1, a2
    double emphasisState[2], deemphasisState[2];  // w1 of the channels, carried out
    double dcBlockState[2][2];                    // b0 w1, b0 w2 of the channels, carried out
    const double* in[2];
    double* out[2];      // the curve's output, then the converter's; out may be in
    unsigned channels;   // 1: in and out name one channel twice
    const double* k;     // the crunch ramp
    const double* gain;  // the normalising gain
    bool moving;         // else k[0] and gain[0] hold for the block
    unsigned n;
    double* kneeSamples;   // n values, for the AVX2 version's cubic knee
    unsigned* kneeGroups;  // n / 4 values
};

// The emphasis's pole p = -a1 and its powers p^2 .. p^4.
struct EmphasisPowers {
    double p, p2, p3, p4;
    explicit EmphasisPowers(double a1) noexcept : p(-a1), p2(p * p), p3(p2 * p), p4(p2 * p2) {}
};

// The curve's cubic knee on the negative side, from slope 1 at -ts to the
// floor slope at -tt, for -tt < x < -ts at crunch k.
inline double converterCubicKnee(double x, double k) noexcept {
    const double ts = threshSmooth;
    const double f = 3.2 * k + kNegativeFloorSlope;
    const double a3 = (0.13276709156377497 - f + 1) * 0.5;
    const double a2 = f + 1.91148860562415 - 3;
    const double a1 = (kNegativeFloorSlope - f) * 0.5;
    const double cc = (kDecibelsPerNeper * VLMFastLog(-x) - kThreshSmoothDecibels) * 0.2222222222222222;
    return (x + ts) * (((a3 * cc + a2) * cc + a1) * cc + 1) - ts;
}

// The transfer curve of one sample: x the emphasised sample, in the
// converter's input (its sign picks the side), k the crunch. Each side is x
// between two lines of slope below 1: the upper one (a knee) meets x at the
// side's knee and lies below it above there, the lower one (a floor) meets x
// at the side's floor and lies above it below there, and the upper line stays
// above the lower one wherever that one applies; so a side is x held between
// them, min(max(x, floor), knee). The negative side's floor is bent into the
// cubic knee between -tt and -ts.
inline double converterCurveAt(double in, double x, double k) noexcept {
    if (in < 0.0 && x > -threshSmoothThresh && x < -threshSmooth)
        return converterCubicKnee(x, k);
    if (in >= 0.0)
        return std::min(std::max(x, std::fma(x, kPositiveFloorSlope, kPositiveFloorOffset)),
                        std::fma(x - kPositiveKnee, kCrunchSlope - 0.95 * k, kPositiveKnee));
    return std::min(std::max(x, std::fma(x, kNegativeFloorSlope, negativeFloorOffset)),
                    std::fma(x, kNegativeKneeSlope, kNegativeKneeOffset));
}

// The emphasis and the curve of the samples from `from` to n of lane c, one
// at a time, from the emphasis's w1 s.
void converterEmphasisAndCurveFrom(const ConverterPair& p, unsigned c, unsigned from, double& s) noexcept {
    const double b0 = p.emphasis[0], b1 = p.emphasis[1], minusA1 = -p.emphasis[2];
    for (unsigned j = from; j < p.n; ++j) {
        const double in = p.in[c][j];
        const double w = std::fma(minusA1, s, in);
        const double x = std::fma(b0, w, b1 * s);
        s = w;
        p.out[c][j] = converterCurveAt(in, x, p.moving ? p.k[j] : p.k[0]);
    }
}

// The emphasis and the curve of lane c.
void converterEmphasisAndCurve(ConverterPair& p, unsigned c) noexcept {
    const double b0 = p.emphasis[0], b1 = p.emphasis[1];
    const EmphasisPowers e(p.emphasis[2]);
    const double* in = p.in[c];
    double* out = p.out[c];
    const double* k = p.k;
    const bool moving = p.moving;
    const unsigned n = p.n;
    double s = p.emphasisState[c];
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        const double* u = in + j;
        const double v[4] = {std::fma(e.p, 0.0, u[0]), std::fma(e.p, u[0], u[1]), std::fma(e.p, u[1], u[2]),
                             std::fma(e.p, u[2], u[3])};
        const double t[4] = {std::fma(e.p2, 0.0, v[0]), std::fma(e.p2, 0.0, v[1]), std::fma(e.p2, v[0], v[2]),
                             std::fma(e.p2, v[1], v[3])};
        const double w[4] = {std::fma(e.p, s, t[0]), std::fma(e.p2, s, t[1]), std::fma(e.p3, s, t[2]),
                             std::fma(e.p4, s, t[3])};
        const double before[4] = {s, w[0], w[1], w[2]};
        for (unsigned i = 0; i < 4; ++i)
            out[j + i] = converterCurveAt(u[i], std::fma(b0, w[i], b1 * before[i]), moving ? k[j + i] : k[0]);
        s = w[3];
    }
    converterEmphasisAndCurveFrom(p, c, j, s);
    p.emphasisState[c] = s;
}

// The de-emphasis (the emphasis's inverse, in the same form), the gain, and
// the DC blocker: w = x - a1 w1 - a2 w2, y = b0 w + b1 w1 + b2 w2. The DC
// blocker is a Butterworth high pass, both zeros at DC (b = b0 (1, -2, 1)):
// its b0 moves to its input, into the de-emphasis's b0 and b1 with the
// normalising gain, so that its states hold b0 w and its output is
// w - 2 w1 + w2. In place on out.
struct DeemphasisTerms {
    double c0, c1;  // the de-emphasis's b0 and b1 times the DC blocker's b0
    explicit DeemphasisTerms(const ConverterPair& p) noexcept
        : c0(p.deemphasis[0] * p.dcBlock[0]), c1(p.deemphasis[1] * p.dcBlock[0]) {}
};

void converterDeemphasis(ConverterPair& p) noexcept {
    const double minusDa1 = -p.deemphasis[2];
    const DeemphasisTerms terms(p);
    const double minusA1 = -p.dcBlock[3], minusA2 = -p.dcBlock[4];
    double d0 = p.deemphasisState[0], d1 = p.deemphasisState[1];
    double u0 = p.dcBlockState[0][0], v0 = p.dcBlockState[0][1];  // w1, w2 of channel 0
    double u1 = p.dcBlockState[1][0], v1 = p.dcBlockState[1][1];
    double* y0 = p.out[0];
    double* y1 = p.out[1];
    double g0 = terms.c0 * p.gain[0], g1 = terms.c1 * p.gain[0];
    const bool moving = p.moving;
    const unsigned n = p.n;
    for (unsigned j = 0; j < n; ++j) {
        if (moving) {
            g0 = terms.c0 * p.gain[j];
            g1 = terms.c1 * p.gain[j];
        }
        const double e0 = std::fma(minusDa1, d0, y0[j]);
        const double e1 = std::fma(minusDa1, d1, y1[j]);
        const double x0 = std::fma(g0, e0, g1 * d0);
        const double x1 = std::fma(g0, e1, g1 * d1);
        d0 = e0;
        d1 = e1;
        const double w0 = std::fma(minusA1, u0, std::fma(minusA2, v0, x0));
        const double w1 = std::fma(minusA1, u1, std::fma(minusA2, v1, x1));
        y0[j] = std::fma(-2.0, u0, w0 + v0);
        y1[j] = std::fma(-2.0, u1, w1 + v1);
        v0 = u0;
        u0 = w0;
        v1 = u1;
        u1 = w1;
    }
    p.deemphasisState[0] = d0;
    p.deemphasisState[1] = d1;
    p.dcBlockState[0][0] = u0;
    p.dcBlockState[0][1] = v0;
    p.dcBlockState[1][0] = u1;
    p.dcBlockState[1][1] = v1;
}

void runConverterPairPlain(ConverterPair& p) noexcept {
    for (unsigned c = 0; c < p.channels; ++c)
        converterEmphasisAndCurve(p, c);
    converterDeemphasis(p);
}

#if defined(__x86_64__)
// The curve of four samples (see converterCurveAt) but for its cubic knee:
// in the converter's input, x the emphasised samples, the crunch from the
// ramp k's sample j or restingK. (max(a, x) and min(b, a) as std::max(x, a)
// and std::min(a, b) pick them.)
__attribute__((target("avx2,fma"), always_inline)) inline __m256d converterCurveFour(
    __m256d in, __m256d x, const double* k, bool moving, double restingK, unsigned j) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d positiveKnee = k4(kPositiveKnee);
    const __m256d slope = moving ? sub(k4(kCrunchSlope), mul(k4(0.95), _mm256_loadu_pd(k + j)))
                                 : k4(kCrunchSlope - 0.95 * restingK);
    const __m256d positive = _mm256_min_pd(
        _mm256_fmadd_pd(sub(x, positiveKnee), slope, positiveKnee),
        _mm256_max_pd(_mm256_fmadd_pd(x, k4(kPositiveFloorSlope), k4(kPositiveFloorOffset)), x));
    const __m256d negative =
        _mm256_min_pd(_mm256_fmadd_pd(x, k4(kNegativeKneeSlope), k4(kNegativeKneeOffset)),
                      _mm256_max_pd(_mm256_fmadd_pd(x, k4(kNegativeFloorSlope), k4(negativeFloorOffset)), x));
    return _mm256_blendv_pd(negative, positive, _mm256_cmp_pd(in, zero, _CMP_GE_OQ));
}

// The lanes of four samples (in the converter's input, x emphasised) that
// take the cubic knee instead of converterCurveFour's value: in < 0 and
// -tt < x < -ts.
__attribute__((target("avx2"), always_inline)) inline int converterKneeLanes(__m256d in, __m256d x) noexcept {
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(in, _mm256_setzero_pd(), _CMP_LT_OQ),
                      _mm256_and_pd(_mm256_cmp_pd(x, k4(-threshSmoothThresh), _CMP_GT_OQ),
                                    _mm256_cmp_pd(x, k4(-threshSmooth), _CMP_LT_OQ))));
}

// converterCubicKnee of four emphasised samples x at crunch kv, where the
// lanes in `lanes` need it (the others take the log of 1).
__attribute__((target("avx2"), always_inline)) inline __m256d converterCubicKneeFour(__m256d x, __m256d kv,
                                                                                     __m256d lanes) noexcept {
    const __m256d ts = k4(threshSmooth);
    const __m256d f = add(mul(k4(3.2), kv), k4(kNegativeFloorSlope));
    const __m256d a3 = mul(add(sub(k4(0.13276709156377497), f), k4(1)), k4(0.5));
    const __m256d a2 = sub(add(f, k4(1.91148860562415)), k4(3));
    const __m256d a1 = mul(sub(k4(kNegativeFloorSlope), f), k4(0.5));
    const __m256d level = VLMFastLog(_mm256_blendv_pd(k4(1), _mm256_xor_pd(x, k4(-0.0)), lanes));
    const __m256d cc =
        mul(sub(mul(k4(kDecibelsPerNeper), level), k4(kThreshSmoothDecibels)), k4(0.2222222222222222));
    const __m256d poly = add(mul(add(mul(add(mul(a3, cc), a2), cc), a1), cc), k4(1));
    return sub(mul(add(x, ts), poly), ts);
}

// converterEmphasisAndCurve with the four samples in the lanes of one
// register. The groups that meet the cubic knee (a few, and at random in a
// quiet passage) are noted and take it after the others, so that the loop
// over the block never branches on it.
__attribute__((target("avx2,fma"))) void converterEmphasisAndCurveAVX2(ConverterPair& p,
                                                                       unsigned c) noexcept {
    const __m256d b0 = k4(p.emphasis[0]), b1 = k4(p.emphasis[1]);
    const EmphasisPowers e(p.emphasis[2]);
    const __m256d pole = k4(e.p), pole2 = k4(e.p2), powers = _mm256_setr_pd(e.p, e.p2, e.p3, e.p4);
    const __m256d zero = _mm256_setzero_pd();
    const double* in = p.in[c];
    double* out = p.out[c];
    const double* k = p.k;
    const bool moving = p.moving;
    const double restingK = k[0];  // (read once: the stores to out could alias it)
    const unsigned n = p.n;
    __m256d s = k4(p.emphasisState[c]);  // w1 in every lane
    double* kneeSamples = p.kneeSamples;
    unsigned* kneeGroups = p.kneeGroups;
    unsigned knees = 0;
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d u = _mm256_loadu_pd(in + j);
        // (0, u0, u1, u2), then (0, 0, v0, v1).
        const __m256d v =
            _mm256_fmadd_pd(pole, _mm256_blend_pd(_mm256_permute4x64_pd(u, 0x90), zero, 0x1), u);
        const __m256d t = _mm256_fmadd_pd(pole2, _mm256_permute2f128_pd(v, v, 0x08), v);
        const __m256d w = _mm256_fmadd_pd(powers, s, t);
        // (w1, w0, w1, w2): each sample's w1.
        const __m256d before = _mm256_blend_pd(_mm256_permute4x64_pd(w, 0x90), s, 0x1);
        const __m256d x = _mm256_fmadd_pd(b0, w, mul(b1, before));
        s = _mm256_permute4x64_pd(w, 0xFF);
        _mm256_storeu_pd(out + j, converterCurveFour(u, x, k, moving, restingK, j));
        // Written at the next free place, kept there only where a lane needs the knee.
        const int lanes = converterKneeLanes(u, x);
        _mm256_storeu_pd(kneeSamples + 4 * knees, x);
        kneeGroups[knees] = 16 * j + static_cast<unsigned>(lanes);
        knees += lanes != 0;
    }
    const __m256i laneBits = _mm256_setr_epi64x(1, 2, 4, 8);
    for (unsigned g = 0; g < knees; ++g) {
        const unsigned first = kneeGroups[g] / 16;
        const __m256d lanes = _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(kneeGroups[g] % 16), laneBits), laneBits));
        const __m256d kv = moving ? _mm256_loadu_pd(k + first) : k4(restingK);
        const __m256d knee = converterCubicKneeFour(_mm256_loadu_pd(kneeSamples + 4 * g), kv, lanes);
        _mm256_storeu_pd(out + first, _mm256_blendv_pd(_mm256_loadu_pd(out + first), knee, lanes));
    }
    double last = _mm256_cvtsd_f64(s);
    _mm256_zeroupper();  // as before addHumAndHiss above
    converterEmphasisAndCurveFrom(p, c, j, last);
    p.emphasisState[c] = last;
}

// converterDeemphasis with the two channels in the lanes of one register.
__attribute__((target("avx2,fma"))) void converterDeemphasisAVX2(ConverterPair& p) noexcept {
    const DeemphasisTerms terms(p);
    const __m128d minusDa1 = _mm_set1_pd(-p.deemphasis[2]);
    const __m128d minusTwo = _mm_set1_pd(-2.0);
    const __m128d minusA1 = _mm_set1_pd(-p.dcBlock[3]), minusA2 = _mm_set1_pd(-p.dcBlock[4]);
    __m128d d = _mm_loadu_pd(p.deemphasisState);
    __m128d u = _mm_setr_pd(p.dcBlockState[0][0], p.dcBlockState[1][0]);  // w1
    __m128d v = _mm_setr_pd(p.dcBlockState[0][1], p.dcBlockState[1][1]);  // w2
    double* y0 = p.out[0];
    double* y1 = p.out[1];
    __m128d g0 = _mm_set1_pd(terms.c0 * p.gain[0]), g1 = _mm_set1_pd(terms.c1 * p.gain[0]);
    const bool moving = p.moving;
    const unsigned n = p.n;
    for (unsigned j = 0; j < n; ++j) {
        if (moving) {
            g0 = _mm_set1_pd(terms.c0 * p.gain[j]);
            g1 = _mm_set1_pd(terms.c1 * p.gain[j]);
        }
        const __m128d e = _mm_fmadd_pd(minusDa1, d, _mm_loadh_pd(_mm_load_sd(y0 + j), y1 + j));
        const __m128d x = _mm_fmadd_pd(g0, e, _mm_mul_pd(g1, d));
        d = e;
        const __m128d w = _mm_fmadd_pd(minusA1, u, _mm_fmadd_pd(minusA2, v, x));
        const __m128d y = _mm_fmadd_pd(minusTwo, u, _mm_add_pd(w, v));
        _mm_storel_pd(y0 + j, y);
        _mm_storeh_pd(y1 + j, y);
        v = u;
        u = w;
    }
    _mm_storeu_pd(p.deemphasisState, d);
    _mm_storel_pd(&p.dcBlockState[0][0], u);
    _mm_storeh_pd(&p.dcBlockState[1][0], u);
    _mm_storel_pd(&p.dcBlockState[0][1], v);
    _mm_storeh_pd(&p.dcBlockState[1][1], v);
}

void runConverterPairAVX2(ConverterPair& p) noexcept {
    for (unsigned c = 0; c < p.channels; ++c)
        converterEmphasisAndCurveAVX2(p, c);
    converterDeemphasisAVX2(p);
}
#endif
}  // namespace

VLMCrumpleDSP::VLMCrumpleDSP() = default;
VLMCrumpleDSP::~VLMCrumpleDSP() = default;

unsigned VLMCrumpleDSP::lookaheadForRate(double sr) {
    return static_cast<unsigned>(std::lround(24.0 * sr / 88200.0));
}

unsigned VLMCrumpleDSP::grAverageLengthForRate(double sr) {
    // At least one sample: the compressor averages over this history and
    // reads its last value (below 552 Hz it would round to none).
    return static_cast<unsigned>(std::max(1L, std::lround(80.0 * sr / 88200.0)));
}

unsigned VLMCrumpleDSP::eqFftSizeForRate(double sr) {
    if (sr <= 48000.0)
        return 512;
    if (sr <= 96000.0)
        return 1024;
    return 2048;
}

unsigned VLMCrumpleDSP::humLengthForRate(double sr) {
    return std::max(1u, static_cast<unsigned>(std::lround(sr / 60.0)));
}

double VLMCrumpleDSP::noiseGainFor(float noiseGainDb, float lofiAmountPercent) {
    if (noiseGainDb == -96.0f)
        return kNoiseFloorGain;
    return decibelsToGain(static_cast<double>(noiseGainDb) + 0.12 * static_cast<double>(lofiAmountPercent) -
                          12.0);
}

double VLMCrumpleDSP::softClip(double s) {
    double out = 0;
    vd::lookupLinearScaled(softClipTable, kSoftClipEntries, &s, kSoftClipEntriesPerUnit, kSoftClipCentre,
                           &out, 1);
    return out;
}

std::unique_ptr<VLMCrumpleDSP::Smoother> VLMCrumpleDSP::makeSmoother(double rampMs, double span, int function,
                                                                     Smoother* source) const {
    auto s = std::make_unique<Smoother>(maxFrames, &sampleRate);
    s->range = span;
    s->setRampTime(std::max(1000.0 / sampleRate, rampMs));
    s->jumpNext = true;
    s->keepsRestRamp = true;  // the stages only read the ramps
    if (function != 0) {
        s->functionKinds[0] = function;
        s->functionSources[0] = source;
        s->functionCount = 1;
    }
    return s;
}

std::unique_ptr<VLMAudioBuffer<double>> VLMCrumpleDSP::makeBuffer(unsigned channels) const {
    auto b = std::make_unique<VLMAudioBuffer<double>>(channels);
    b->alloc(std::max(maxFrames, 1u));
    return b;
}

void VLMCrumpleDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                         unsigned factor) {
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    ready_ = allocate();
    if (!ready_) {
        latency = 0;
        return;
    }
    // The wow/flutter line's fixed delay plus the compressor's look-ahead; an
    // oversampled instance pads it to a whole number of host samples.
    if (oversampling >= 2) {
        latency =
            oversampling * ((lookahead_ + kWowFlutterDelayOversampled + oversampling - 1) / oversampling);
        latencyPad_ = latency - (lookahead_ + kWowFlutterDelayOversampled);
        latencyPadLine_ = std::make_unique<VLMCircularBuffer<double>>(nOut_, latencyPad_ + maxFrames, true);
        if (!latencyPadLine_->init()) {
            ready_ = false;
            latency = 0;
        }
    } else {
        latency = lookahead_ + kWowFlutterDelay;
        latencyPad_ = 0;
    }
}

bool VLMCrumpleDSP::allocate() {
    const double sr = sampleRate;
    const unsigned frames = std::max(maxFrames, 1u);
    nOut_ = std::max(numOutputs, 1u);

    mainBuffer_ = makeBuffer(nOut_);
    mixEasing_ = makeSmoother(150, 1);
    scratchFrames_ = frames;
    scratch_.assign((nOut_ + 2) * std::size_t{frames}, 0.0);
    floatScratch_.assign(std::max(nOut_, 2u) * std::size_t{frames}, 0.0f);
    grMeterValues_.assign(nOut_, 0.0f);
    grMeterValue_ = 0;
    inputGainEasing_ = makeSmoother(150, 12, Smoother::kDecibelsToGain);
    outputGainEasing_ = makeSmoother(150, 12, Smoother::kDecibelsToGain);
    refGainEasing_ = makeSmoother(150, 12, Smoother::kDecibelsToGain);

    wowLfo_ = {0, 13.8, 1};
    flutterLfo_ = {0, 2.14, 18};
    const auto wfWindow = static_cast<unsigned>(std::ceil(2 * wowLfo_.depthMs * sr / 1000.0) + frames +
                                                std::ceil(2 * flutterLfo_.depthMs * sr / 18000.0) + 4);
    wfDelayLine_ = std::make_unique<VLMCircularBuffer<double>>(nOut_, wfWindow, true);
    if (!wfDelayLine_->init())
        return false;
    wfRateEasing_ = makeSmoother(1000, 1);
    wfPhaseEasing_ = makeSmoother(1000, 1);
    wfDepthEasing_ = makeSmoother(1000, 1);
    wfMixEasing_ = makeSmoother(150, 1);
    wfTriggerPids_ =
        std::make_unique<VLMParameterList>(5, int(kWowFlutterPhase), int(kWowFlutterSpeed),
                                           int(kWowFlutterAmount), int(kWowFlutterMix), int(kMasterMix));

    eqFftSize_ = eqFftSizeForRate(sr);
    eqBinCount_ = eqFftSize_ / 2;
    eq_ = std::make_unique<VLMFAMEQ<float>>();
    // Partitions of 256 taps: the 512-tap FIR of the base rates needs no far
    // part, and a 512-frame block runs two transforms each way per channel.
    // The FIRs are designed here (eqDesigns_), not by the equaliser.
    eq_->init(frames, sr, nOut_, eqFftSize_, false, 256, VLMFAMEQDesigns::kByOwner);
    eqAirCurve_.assign(eqBinCount_, 0.0);
    eqBinFreqs_.assign(eqBinCount_, 0.0);
    eqBinPositions_.assign(eqBinCount_, 0.0);
    for (unsigned k = 0; k < eqBinCount_; ++k) {
        eqBinFreqs_[k] = k * sr / eqFftSize_;
        eqBinPositions_[k] = eqBinFreqs_[k] * kResponseEntriesPerHz;
    }
    eqBuffer_ = std::make_unique<VLMAudioBuffer<float>>(nOut_);
    for (unsigned c = 0; c < nOut_; ++c)
        eqBuffer_->channels[c] = floatScratchSlot(c);
    readResponse(airRespTable, kAirEntries, eqAirCurve_.data());
    vd::scalarAdd(eqAirCurve_.data(), 1.32, eqAirCurve_.data(), eqBinCount_);
    eqLongCurve_.assign(eqBinCount_, 0.0);
    eqDesignScratch_.assign(eqFftSize_, 0.0);
    eqFirDesigner_ = std::make_unique<VLMFR2FIR<double>>(&sampleRate, eqFftSize_, false);
    // The first design, from the initial values, is made here; the first
    // block takes it up at once and asks for another only when the host has
    // set other values. The equaliser reads a design's partitions until the
    // crossfade after it has ended, so the one it replaces stays as it is.
    eqDesigns_.init(
        VLMDesignRetention::kCurrentAndPrevious,
        [this](EqDesign& d) {
            d.curve.assign(eqBinCount_, 0.0);
            eq_->prepareDesign(d.fir);
        },
        [this](const EqRequest& r, EqDesign& d) { designEq(r, d); }, eqRequest(),
        eqDesigns_.latencyFor(sampleRate));
    eq_->loadDesign(eqDesigns_.current().fir);

    // The hiss is seeded from the process-wide lock-free generator (never the
    // C library's rand(), which locks and shares one sequence with the host).
    hissScale_ = std::sqrt(sr / 44100.0) * decibelsToGain(-90.0) / 2147483647.0;
    noiseGainEasing_ = makeSmoother(150, 1, Smoother::kMultiplyBySource, mixEasing_.get());
    hissState_.assign(2 * static_cast<std::size_t>(frames), 0u);
    for (std::size_t i = 1; i < hissState_.size(); ++i)
        hissState_[i] = static_cast<std::uint32_t>(VLMRandom::next());
    humLength_ = humLengthForRate(sr);
    humTable_.assign(humLength_ + static_cast<std::size_t>(frames), 0.0);
    humPosition_ = 0;
    noise_buildHum();

    lofiAmountEasing_ = makeSmoother(150, 1, Smoother::kMultiplyBySource, mixEasing_.get());
    lofiTypeEasing_ = makeSmoother(150, 1);
    holdFactorHigh_ = std::max(1u, static_cast<unsigned>(sr / 22050.0));
    holdFactorLow_ = std::max(1u, static_cast<unsigned>(sr / 11025.0));
    for (auto [filter, taps] :
         {std::pair{&boxFilterHigh_, holdFactorHigh_}, std::pair{&boxFilterLow_, holdFactorLow_}}) {
        *filter = std::make_unique<VLMFIRFilter<float>>(nOut_, frames, taps);
        const std::vector<float> average(taps, 1.0f / static_cast<float>(taps));
        (*filter)->coefficients.set(average.data());
    }

    crunchEasing_ = makeSmoother(150, 0.33);
    emphasisState_.assign(nOut_, 0.0);
    deemphasisState_.assign(nOut_, 0.0);
    dcBlockState_.assign(2 * static_cast<std::size_t>(nOut_), 0.0);
    kneeGroups_.assign(frames / 4 + 1, 0);
    designConverterFilters();

    compLinked_ = false;
    lookahead_ = lookaheadForRate(sr);
    grAverageLength_ = grAverageLengthForRate(sr);
    const unsigned chunk = std::min(frames, kCompChunk);
    detectorBuffer_ = std::make_unique<VLMAudioBuffer<double>>(1);
    detectorBuffer_->alloc(lookahead_ + chunk);
    compDelayLine_ = std::make_unique<VLMCircularBuffer<double>>(nOut_, lookahead_ + frames, true);
    if (!compDelayLine_->init())
        return false;
    grHistory_ = std::make_unique<VLMAudioBuffer<double>>(nOut_);
    grHistory_->alloc(grAverageLength_ + std::max(chunk, 1u));
    cachedAmount_ = -1;
    attackEasing_ = makeSmoother(150, 4);
    releaseEasing_ = makeSmoother(150, 4);
    // The time constants stay within their parameters' range, however a move
    // between them curves and whatever the host sends: the recursion takes
    // their logarithms.
    for (const auto& [smoother, pid] : {std::pair{attackEasing_.get(), kCompAttackTimeConstant},
                                        std::pair{releaseEasing_.get(), kCompReleaseTimeConstant}}) {
        const VLMCoercionRule& rule = VLMCrumpleDescription::kCoercion[pid];
        smoother->clipLow = smoother->clipHigh = true;
        smoother->low = rule.minValue;
        smoother->high = rule.maxValue;
    }
    amountEasing_ = makeSmoother(300, 20);
    makeupCurve_.assign(chunk, 0.0);
    levels_.assign(chunk, 0.0);
    compEntries_.assign(chunk, CompEntry{});
    compEntryOf_.assign(chunk, 0);
    timeUnit_ = 1000.0 / (640.0 * sr);
    latencyPadLine_.reset();
    return true;
}

void VLMCrumpleDSP::designConverterFilters() noexcept {
    const double p = std::exp(-2.0 * std::numbers::pi * 22050.0 / sampleRate);
    const double b0 = kEmphasisGain * (0.5 * kEmphasisA * (1 + p) + kEmphasisB);
    const double b1 = kEmphasisGain * (-0.5 * kEmphasisA * (1 + p) - kEmphasisB * p);
    emphasis_.b0 = b0;
    emphasis_.b1 = b1;
    emphasis_.a1 = -p;
    deemphasis_.b0 = 1 / b0;
    deemphasis_.b1 = -p / b0;
    deemphasis_.a1 = b1 / b0;
    VLMDesignBiquadSections(VLMBiquadDesignKind::butterworthHighPass, sampleRate, 16, 0, 0, 2, 1, dcBlock_);
}

void VLMCrumpleDSP::noise_buildHum() {
    double levels[std::size(kHumHarmonics)];
    for (std::size_t h = 0; h < std::size(kHumHarmonics); ++h)
        levels[h] = decibelsToGain(kHumLevelsDb[h]) * decibelsToGain(kHumCommonDb);
    // The fundamental f0 = rate / length has one period in the table, so
    // harmonic h at sample k is sin(2 pi h k / length): one period of a sine,
    // read h steps at a time.
    std::vector<double> sine(humLength_);
    for (unsigned m = 0; m < humLength_; ++m)
        sine[m] = std::sin(2.0 * std::numbers::pi * m / humLength_);
    for (unsigned k = 0; k < humLength_; ++k) {
        double sum = 0;
        for (std::size_t h = 0; h < std::size(kHumHarmonics); ++h)
            sum += levels[h] * sine[(static_cast<std::size_t>(kHumHarmonics[h]) * k) % humLength_];
        humTable_[k] = sum;
    }
    // The periods go on past the end, so that a block reads its hum in one run.
    for (std::size_t k = humLength_; k < humTable_.size(); ++k)
        humTable_[k] = humTable_[k - humLength_];
}

void VLMCrumpleDSP::cleanup() {
    latencyPadLine_.reset();
    levels_ = {};
    compEntries_ = {};
    compEntryOf_ = {};
    makeupCurve_ = {};
    amountEasing_.reset();
    releaseEasing_.reset();
    attackEasing_.reset();
    grHistory_.reset();
    compDelayLine_.reset();
    detectorBuffer_.reset();
    kneeGroups_ = {};
    dcBlockState_ = {};
    deemphasisState_ = {};
    emphasisState_ = {};
    crunchEasing_.reset();
    boxFilterLow_.reset();
    boxFilterHigh_.reset();
    lofiTypeEasing_.reset();
    lofiAmountEasing_.reset();
    hissState_ = {};
    noiseGainEasing_.reset();
    humTable_ = {};
    eqBuffer_.reset();
    eqDesigns_.cleanup();  // waits for a design in flight
    eqFirDesigner_.reset();
    eqDesignScratch_ = {};
    eqLongCurve_ = {};
    eqBinPositions_ = {};
    eqBinFreqs_ = {};
    eqAirCurve_ = {};
    eq_.reset();
    wfTriggerPids_.reset();
    wfMixEasing_.reset();
    wfDepthEasing_.reset();
    wfPhaseEasing_.reset();
    wfRateEasing_.reset();
    wfDelayLine_.reset();
    refGainEasing_.reset();
    outputGainEasing_.reset();
    inputGainEasing_.reset();
    grMeterValues_ = {};
    floatScratch_ = {};
    scratch_ = {};
    mixEasing_.reset();
    mainBuffer_.reset();
    ready_ = false;
    VLMAbstractDSP::cleanup();
}

// Signal history only: the smoothers, the oscillators' phases, the hum
// position, the hiss states and the curves run on.
void VLMCrumpleDSP::reset() {
    if (!ready_)
        return;
    wfDelayLine_->clear();
    eq_->moveNewFirIntoPlace(false);
    eq_->reset();
    boxFilterHigh_->clearHistory();
    boxFilterLow_->clearHistory();
    vd::clear(emphasisState_.data(), emphasisState_.size());
    vd::clear(deemphasisState_.data(), deemphasisState_.size());
    vd::clear(dcBlockState_.data(), dcBlockState_.size());
    compDelayLine_->clear();
    for (unsigned c = 0; c < grHistory_->numChannels; ++c)
        vd::clear(grHistory_->channels[c], grAverageLength_);
}

void VLMCrumpleDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                            VLMAudioBuffer<float>*, unsigned frames, const VLMProcessContext& context,
                            bool) noexcept {
    if (!ready_) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    VLMAudioBuffer<double>* main = mainBuffer_.get();
    const unsigned n = frames;
    main->fill(input, n);

    if (changed(kMasterMix))
        mixEasing_->setDestWithMinPerc(value(kMasterMix) / 100.0, kMinRampFraction);
    if (changed(kInputGain))
        inputGainEasing_->setDestWithMinPerc(value(kInputGain), kMinRampFraction);
    if (changed(kOutputGain))
        outputGainEasing_->setDestWithMinPerc(value(kOutputGain), kMinRampFraction);
    if (changed(kDigitalRefLevel))
        refGainEasing_->setDestWithMinPerc(-18.0 - value(kDigitalRefLevel), kMinRampFraction);
    mixEasing_->vRamp(n);

    inputGainEasing_->vRamp(n);
    inputGainEasing_->vMult(main, n);
    if (VLMCrumpleSketchFeed* feed = sketch())
        feed->inputFeed.processAudio(main, n, kMeterRange, 0);

    refGainEasing_->vRamp(n);
    refGainEasing_->vMult(main, n);
    process_noiseA(main, n);
    process_dac(main, n);
    process_comp(main, n);
    process_softClip(main, n);
    process_lofiDownsample(main, n);

    eqBuffer_->fill(main, n);
    calcEqCurve(n, context.offline);
    eq_->performFir(eqBuffer_.get(), n);
    main->fill(eqBuffer_.get(), n);

    process_wf(main, n);
    outputGainEasing_->vRamp(n);
    outputGainEasing_->vMult(main, n);
    // Back from the reference level.
    const bool refMoving = refGainEasing_->isMoving();
    for (unsigned c = 0; c < nOut_; ++c) {
        double* x = main->channels[c];
        if (refMoving) {
            for (unsigned i = 0; i < n; ++i)
                x[i] /= refGainEasing_->ramp[i];
        } else if (refGainEasing_->ramp[0] != 1.0) {  // (a reference level at -18 dBFS needs no shift)
            vd::scale(x, 1.0 / refGainEasing_->ramp[0], x, n);
        }
    }
    if (VLMCrumpleSketchFeed* feed = sketch())
        feed->outputFeed.processAudio(main, n, kMeterRange, 0);

    if (latencyPadLine_) {
        latencyPadLine_->fillAndTap(main, n, true);
        for (unsigned c = 0; c < nOut_; ++c)
            vd::copy(latencyPadLine_->readPointers[c] + latencyPadLine_->tapIndex[c] - latencyPad_,
                     main->channels[c], n);
    }
    output->fill(main, n);
}

// ---------------------------------------------------------------- noise

void VLMCrumpleDSP::process_noiseA(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    const double* hum = humTable_.data() + humPosition_;
    humPosition_ = static_cast<unsigned>((humPosition_ + std::size_t{n}) % humLength_);

    if (changed(kLoFiAmount) || changed(kLoFiNoiseGain) || changed(kDigitalRefLevel))
        noiseGainEasing_->setDestWithMinPerc(noiseGainFor(value(kLoFiNoiseGain), value(kLoFiAmount)),
                                             kMinRampFraction);
    noiseGainEasing_->vRamp(n);
    const double* gain = noiseGainEasing_->ramp;
    // At the reference level, so the noise leaves the chain at its own level
    // (a reference gain resting at 1 leaves the ramp as it is).
    if (refGainEasing_->isMoving() || refGainEasing_->ramp[0] != 1.0) {
        double* shifted = scratchSlot(0);
        vd::copy(gain, shifted, n);
        refGainEasing_->vMult(shifted, n);
        gain = shifted;
    }

    std::uint32_t* state = hissState_.data();
#if defined(__x86_64__)
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        hissStepAVX2(state, 2 * n);
    else
#endif
        hissStep(state, 2 * n);
    for (unsigned c = 0; c < buffer->numChannels; ++c) {
#if defined(__x86_64__)
        if (avx2)
            addHumAndHissAVX2(state, n, c % 2 != 0, hissScale_, gain, hum, buffer->channels[c]);
        else
#endif
            addHumAndHiss(state, n, c % 2 != 0, hissScale_, gain, hum, buffer->channels[c]);
    }
}

// ---------------------------------------------------------------- converter

void VLMCrumpleDSP::process_dac(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (changed(kLoFiCrunch))
        crunchEasing_->setDestWithMinPerc(value(kLoFiCrunch) / 100.0 * 0.5 + 0.0165, kMinRampFraction);
    crunchEasing_->vRamp(n);
    const double* k = crunchEasing_->ramp;
    // The normalising gain (slot 0), one value while the crunch rests.
    const bool crunchMoving = crunchEasing_->isMoving();
    double* gain = scratchSlot(0);
    for (unsigned j = 0; j < (crunchMoving ? n : 1u); ++j)
        gain[j] = crunchGain(k[j]);

    // With Master Mix resting at 1 the crossfade would give the converter's
    // output itself: it is written over the block in place; else channel c
    // goes to slot 1 + c.
    const bool mixAtOne = !mixEasing_->isMoving() && mixEasing_->ramp[0] == 1.0;
    const unsigned channels = buffer->numChannels;
    auto crunched = [&](unsigned c) { return mixAtOne ? buffer->channels[c] : scratchSlot(1 + c); };
    // Two channels side by side; a last odd channel runs as both.
    for (unsigned c = 0; c < channels; c += 2) {
        const unsigned d = std::min(c + 1, channels - 1);
        runConverterPair(buffer->channels[c], buffer->channels[d], crunched(c), crunched(d), c, d, k, gain,
                         crunchMoving, n);
    }
    for (double* w1 : {emphasisState_.data(), deemphasisState_.data()})
        for (unsigned c = 0; c < channels; ++c)
            if (std::fpclassify(w1[c]) == FP_SUBNORMAL)
                w1[c] = 0;
    // The DC blocker's states end as 0 below 2^-1021 (subnormal or nearly so).
    for (double& w : dcBlockState_)
        if (std::fabs(w) < 0x1p-1021)
            w = 0;
    if (!mixAtOne)
        for (unsigned c = 0; c < channels; ++c)
            mixEasing_->vCrossfade(crunched(c), buffer->channels[c], buffer->channels[c], n);
}

void VLMCrumpleDSP::runConverterPair(const double* in0, const double* in1, double* out0, double* out1,
                                     unsigned c0, unsigned c1, const double* k, const double* gain,
                                     bool moving, unsigned n) noexcept {
    ConverterPair pair{{emphasis_.b0, emphasis_.b1, emphasis_.a1},
                       {deemphasis_.b0, deemphasis_.b1, deemphasis_.a1},
                       {dcBlock_[0], dcBlock_[1], dcBlock_[2], dcBlock_[3], dcBlock_[4]},
                       {emphasisState_[c0], emphasisState_[c1]},
                       {deemphasisState_[c0], deemphasisState_[c1]},
                       {{dcBlockState_[2 * c0], dcBlockState_[2 * c0 + 1]},
                        {dcBlockState_[2 * c1], dcBlockState_[2 * c1 + 1]}},
                       {in0, in1},
                       {out0, out1},
                       c1 != c0 ? 2u : 1u,
                       k,
                       gain,
                       moving,
                       n,
                       scratchSlot(nOut_ + 1),
                       kneeGroups_.data()};
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        runConverterPairAVX2(pair);
    else
#endif
        runConverterPairPlain(pair);
    // (A mono instance's lane 1 repeats lane 0, or keeps its emphasis as it was.)
    for (unsigned lane = 0; lane < pair.channels; ++lane) {
        const unsigned c = lane == 0 ? c0 : c1;
        emphasisState_[c] = pair.emphasisState[lane];
        deemphasisState_[c] = pair.deemphasisState[lane];
        dcBlockState_[2 * c] = pair.dcBlockState[lane][0];
        dcBlockState_[2 * c + 1] = pair.dcBlockState[lane][1];
    }
}

// ---------------------------------------------------------------- compressor

VLMCrumpleDSP::CompRows::CompRows(double amount, double invG) noexcept : invG(invG) {
    const double a = std::clamp(amount, 0.0, double(kAmountRows - 1));
    r0 = static_cast<int>(a);
    r1 = std::min(r0 + 1, kAmountRows - 1);
    f = a - r0;
}

VLMCrumpleDSP::LevelColumn VLMCrumpleDSP::CompRows::column(int k) const noexcept {
    const int k1 = std::min(k + 1, kLevelColumns - 1);
    const auto blend = [&](const double* table) {
        const double* row0 = table + r0 * kLevelColumns;
        const double* row1 = table + r1 * kLevelColumns;
        return VLMDoublePair{(1 - f) * row0[k] + f * row1[k], (1 - f) * row0[k1] + f * row1[k1]};
    };
    const VLMDoublePair u0 = blend(compV0Table);
    const VLMDoublePair u1 = blend(compV1Table);
    return LevelColumn{u0 + u1, u1 - u0, u1 * invG, blend(compV2Table)};
}

VLMDoublePair VLMCrumpleDSP::CompRows::target(int c) const noexcept {
    const double* row0 = compGrTargetTable + r0 * kOverColumns;
    const double* row1 = compGrTargetTable + r1 * kOverColumns;
    const int c1 = std::min(c + 1, kOverColumns - 1);
    const double at = (1 - f) * row0[c] + f * row1[c];
    const double next = (1 - f) * row0[c1] + f * row1[c1];
    return VLMDoublePair{at, next - at};
}

void VLMCrumpleDSP::blendRows(double amount) noexcept {
    cachedAmount_ = amount;
    const CompRows rows(amount, 1.0 / grAverageLength_);
    for (int k = 0; k < kLevelColumns; ++k)
        blended_.levelColumns[k] = rows.column(k);
    for (int c = 0; c < kOverColumns; ++c)
        blended_.targets[c] = rows.target(c);
}

void VLMCrumpleDSP::process_comp(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (changed(kCompressionAmount))
        amountEasing_->setDestWithMinPerc(value(kCompressionAmount) / 5.0, kMinRampFraction);
    if (changed(kCompAttackTimeConstant))
        attackEasing_->setDestWithMinPerc(value(kCompAttackTimeConstant), kMinRampFraction);
    if (changed(kCompReleaseTimeConstant))
        releaseEasing_->setDestWithMinPerc(value(kCompReleaseTimeConstant), kMinRampFraction);
    if (changed(kCompStereoLink))
        compLinked_ = numInputs == 1 ? numOutputs == 2 : value(kCompStereoLink) != 0.0f;
    amountEasing_->vRamp(n);
    attackEasing_->vRamp(n);
    releaseEasing_->vRamp(n);

    compDelayLine_->fillAndTap(buffer, n, true);

    const unsigned channels = buffer->numChannels;
    const unsigned gainChannels = compLinked_ ? 1 : channels;
    std::fill(grMeterValues_.begin(), grMeterValues_.begin() + gainChannels, 0.0f);
    // The block in parts of at most kCompChunk frames, which the per-frame
    // buffers below hold.
    for (unsigned start = 0; start < n; start += kCompChunk) {
        const unsigned m = std::min(kCompChunk, n - start);
        const double* amount = amountEasing_->ramp + start;
        double* thresh = scratchSlot(0);
        // The table lookups clamp the amount rows to 0..20 by themselves.
        double* makeup = makeupCurve_.data();  // dB
        if (amountEasing_->isMoving()) {
            vd::lookupLinear(compThreshTable, kAmountRows, amount, thresh, m);
            vd::lookupLinear(compMakeupTable, kAmountRows, amount, makeup, m);
        } else {
            // A resting amount has one threshold and one makeup gain
            // (compForCh then reads thresh[0] and makeup[0] only).
            vd::lookupLinear(compThreshTable, kAmountRows, amount, thresh, 1);
            vd::lookupLinear(compMakeupTable, kAmountRows, amount, makeup, 1);
        }
        if (compLinked_) {
            // Every channel takes the first channel's gain.
            compForCh(buffer, start, m, 0, channels);
        } else {
            for (unsigned c = 0; c < channels; ++c)
                compForCh(buffer, start, m, c, 1);
        }
    }
    if (compLinked_) {
        // The other channels take over only the history the running mean
        // reads when the link is released.
        for (unsigned c = 1; c < channels; ++c)
            vd::copy(grHistory_->channels[0], grHistory_->channels[c], grAverageLength_);
        grMeterValue_ = grMeterValues_[0];
    } else {
        float sum = 0;
        for (unsigned c = 0; c < channels; ++c)
            sum += grMeterValues_[c];
        grMeterValue_ = sum / static_cast<float>(channels);
    }
    if (VLMCrumpleSketchFeed* feed = sketch())
        feed->grFeed.processAudio(grMeterValue_, true);
}

void VLMCrumpleDSP::compForCh(VLMAudioBuffer<double>* buffer, unsigned start, unsigned n, unsigned c,
                              unsigned channels) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        compForChAVX2(buffer, start, n, c, channels);
    else
#endif
        compForChBody<VLMDoublePair>(buffer, start, n, c, channels);
}

#if defined(__x86_64__)
// The same operations in the same order, in the shorter AVX encodings, the
// fused multiply-adds (std::fma in the plain build) as single instructions:
// the same results to the bit.
__attribute__((target("avx2,fma"))) void VLMCrumpleDSP::compForChAVX2(VLMAudioBuffer<double>* buffer,
                                                                      unsigned start, unsigned n, unsigned c,
                                                                      unsigned channels) noexcept {
    compForChBody<VLMDoubleQuad>(buffer, start, n, c, channels);
}
#endif

namespace {
// The changes' lanes packed to the front (as eight 32-bit lanes, two for
// each double) and each lane's count of changes up to and including it, by
// the mask of changed lanes among four.
constexpr auto kPackChanges = [] {
    std::array<std::array<int, 8>, 16> pack{};
    for (unsigned mask = 0; mask < 16; ++mask) {
        unsigned to = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (mask >> lane & 1) {
                pack[mask][2 * to] = 2 * lane;
                pack[mask][2 * to + 1] = 2 * lane + 1;
                ++to;
            }
    }
    return pack;
}();
constexpr auto kChangesUpTo = [] {
    std::array<std::array<int, 4>, 16> upTo{};
    for (unsigned mask = 0; mask < 16; ++mask)
        for (int lane = 0, sum = 0; lane < 4; ++lane)
            upTo[mask][lane] = sum += mask >> lane & 1;
    return upTo;
}();
}  // namespace

template <class Lanes>
void VLMCrumpleDSP::lookaheadPeaks(double* x, unsigned window, unsigned n) noexcept {
    // Each pass doubles the span whose maximum x[j] holds (x[j] and x[j +
    // span] side by side, forward, so that x[j + span] is still the previous
    // pass's); a last pass joins two overlapping spans into the window.
    constexpr unsigned kLanes = VLMLanesOf<Lanes>::kCount;
    auto pass = [&](unsigned shift, unsigned length) __attribute__((always_inline)) {
        unsigned j = 0;
        for (; j + kLanes <= length; j += kLanes) {
            Lanes a, b;
            std::memcpy(&a, x + j, sizeof a);
            std::memcpy(&b, x + j + shift, sizeof b);
            a = a < b ? b : a;
            std::memcpy(x + j, &a, sizeof a);
        }
        for (; j < length; ++j)
            x[j] = x[j] < x[j + shift] ? x[j + shift] : x[j];
    };
    unsigned span = 1;
    for (; 2 * span <= window; span *= 2)
        pass(span, n + window - 2 * span);
    if (span < window)
        pass(window - span, n);
}

namespace {
// peakChanges from sample j on, `count` changes before it.
unsigned peakChangesFrom(const double* e, unsigned j, unsigned n, double* changes, unsigned* entryOf,
                         unsigned count) noexcept {
    double held = e[j - 1];
    for (; j < n; ++j) {
        changes[count] = e[j];
        count += e[j] != held;
        held = e[j];
        entryOf[j] = count - 1;
    }
    return count;
}

#if defined(__x86_64__)
// Four samples at a time: the mask of those whose peak differs from the one
// before (NaN differs from everything, as with !=), their peaks packed and
// stored at `count` (a store of four, whose lanes past the changes the next
// store overwrites or nothing reads; count is at most j, so the store stays
// within the n values), and each sample's index from the count of changes
// up to it.
__attribute__((target("avx2"))) unsigned peakChangesAVX2(const double* e, unsigned n, double* changes,
                                                         unsigned* entryOf, unsigned count) noexcept {
    unsigned j = 1;
    for (; j + 4 <= n; j += 4) {
        const __m256d now = _mm256_loadu_pd(e + j);
        const __m256d before = _mm256_loadu_pd(e + j - 1);
        const int mask = _mm256_movemask_pd(_mm256_cmp_pd(now, before, _CMP_NEQ_UQ));
        const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPackChanges[mask].data()));
        _mm256_storeu_pd(changes + count,
                         _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(now), order)));
        const __m128i upTo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kChangesUpTo[mask].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entryOf + j),
                         _mm_add_epi32(upTo, _mm_set1_epi32(static_cast<int>(count) - 1)));
        count += static_cast<unsigned>(kChangesUpTo[mask][3]);
    }
    return peakChangesFrom(e, j, n, changes, entryOf, count);
}
#endif
}  // namespace

unsigned VLMCrumpleDSP::peakChanges(const double* e, unsigned n, double* changes,
                                    unsigned* entryOf) noexcept {
    if (n == 0)
        return 0;
    changes[0] = e[0];
    entryOf[0] = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return peakChangesAVX2(e, n, changes, entryOf, 1);
#endif
    return peakChangesFrom(e, 1, n, changes, entryOf, 1);
}

// One entry of the compressor's recursion from a look-ahead peak's natural
// logarithm, the threshold (dB), the amount's rows (CompRows while it moves,
// else blendRows') and ln(timeUnit / time constant) of attack and release:
// the gain-reduction target, the weights of the two level columns around the
// level, the columns' values and the parts of the smoothing steps' exponents
// that do not wait for the recursion. Levels at or below the threshold
// (NaN among them) aim at no reduction.
template <class Rows>
void VLMCrumpleDSP::compPrepare(CompEntry& entry, double logLevel, double thresh, const Rows& rows,
                                double attackLog, double releaseLog) noexcept {
    const double level = logLevel * kDecibelsPerNeper;
    const double over = level > thresh ? level - thresh : 0.0;
    const double col = std::min(over, double(kOverColumns - 1));
    const int c0 = static_cast<int>(col);
    const VLMDoublePair target = rows.target(c0);
    const double t = target[0] + (col - c0) * target[1];
    const double lc = (kLevelColumns - 1) -
                      std::clamp((-over - thresh) * kLevelColumnsPerDb, 0.0, double(kLevelColumns - 1));
    const int k0 = static_cast<int>(lc);
    const double w1 = lc - k0;
    const auto& column = rows.column(k0);
    entry.weight = VLMDoublePair{1.0 - w1, w1};
    entry.perSum = column.perSum;
    entry.attackPart = attackLog - column.sum * t;
    entry.releasePart = releaseLog + column.difference * t;
    entry.spread = column.spread;
    entry.target = t;
}

void VLMCrumpleDSP::compPrepareResting(CompEntry* entries, const double* logLevels, unsigned count,
                                       double thresh, double attackLog, double releaseLog) const noexcept {
    unsigned k = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        k = compPrepareRestingAVX2(entries, logLevels, count, thresh, attackLog, releaseLog);
#endif
    for (; k < count; ++k)
        compPrepare(entries[k], logLevels[k], thresh, blended_, attackLog, releaseLog);
}

#if defined(__x86_64__)
// compPrepare's operations on four levels side by side up to the table
// look-ups (the truncations to columns as roundings toward zero, the
// clamps as minima and maxima, which give the same values), then each
// entry's pairs: the same results to the bit.
__attribute__((target("avx2"))) unsigned VLMCrumpleDSP::compPrepareRestingAVX2(
    CompEntry* entries, const double* logLevels, unsigned count, double thresh, double attackLog,
    double releaseLog) const noexcept {
    const __m256d threshold = _mm256_set1_pd(thresh);
    // The pairs stored side by side below are neighbours in their structs.
    static_assert(offsetof(CompEntry, perSum) == offsetof(CompEntry, weight) + sizeof(VLMDoublePair) &&
                  offsetof(CompEntry, releasePart) ==
                      offsetof(CompEntry, attackPart) + sizeof(VLMDoublePair) &&
                  offsetof(LevelColumn, difference) == offsetof(LevelColumn, sum) + sizeof(VLMDoublePair));
    const __m256d parts = _mm256_setr_pd(attackLog, attackLog, releaseLog, releaseLog);
    const __m256d attackSign = _mm256_setr_pd(-0.0, -0.0, 0.0, 0.0);
    unsigned k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d level =
            _mm256_mul_pd(_mm256_loadu_pd(logLevels + k), _mm256_set1_pd(kDecibelsPerNeper));
        // Levels at or below the threshold (NaN among them) are 0 above it.
        const __m256d over =
            _mm256_and_pd(_mm256_cmp_pd(level, threshold, _CMP_GT_OQ), _mm256_sub_pd(level, threshold));
        const __m256d col = _mm256_min_pd(over, _mm256_set1_pd(kOverColumns - 1));
        const __m128i c0 = _mm256_cvttpd_epi32(col);
        const __m256d colFraction = _mm256_sub_pd(col, _mm256_round_pd(col, _MM_FROUND_TO_ZERO));
        const __m256d fromTop =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_xor_pd(over, _mm256_set1_pd(-0.0)), threshold),
                          _mm256_set1_pd(kLevelColumnsPerDb));
        const __m256d lc = _mm256_sub_pd(
            _mm256_set1_pd(kLevelColumns - 1),
            _mm256_min_pd(_mm256_max_pd(fromTop, _mm256_setzero_pd()), _mm256_set1_pd(kLevelColumns - 1)));
        const __m128i k0 = _mm256_cvttpd_epi32(lc);
        const __m256d w1 = _mm256_sub_pd(lc, _mm256_round_pd(lc, _MM_FROUND_TO_ZERO));
        alignas(32) double fractionOf[4];
        alignas(32) double w1Of[4];
        alignas(16) int overColumnOf[4];
        alignas(16) int levelColumnOf[4];
        _mm256_store_pd(fractionOf, colFraction);
        _mm256_store_pd(w1Of, w1);
        _mm_store_si128(reinterpret_cast<__m128i*>(overColumnOf), c0);
        _mm_store_si128(reinterpret_cast<__m128i*>(levelColumnOf), k0);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            CompEntry& entry = entries[k + i];
            const VLMDoublePair target = blended_.targets[overColumnOf[i]];
            const double t = target[0] + fractionOf[i] * target[1];
            const LevelColumn& column = blended_.levelColumns[levelColumnOf[i]];
            // weight and perSum, then attackPart and releasePart, side by
            // side (a - x is a + -x to the bit).
            const __m128d weight = _mm_set_pd(w1Of[i], 1.0 - w1Of[i]);
            _mm256_storeu_pd(&entry.weight[0], _mm256_set_m128d(_mm_load_pd(&column.perSum[0]), weight));
            const __m256d products = _mm256_mul_pd(_mm256_loadu_pd(&column.sum[0]), _mm256_set1_pd(t));
            _mm256_storeu_pd(&entry.attackPart[0], _mm256_add_pd(parts, _mm256_xor_pd(products, attackSign)));
            entry.spread = column.spread;
            entry.target = t;
        }
    }
    return k;
}
#endif

template <class Lanes>
void VLMCrumpleDSP::compForChBody(VLMAudioBuffer<double>* buffer, unsigned start, unsigned n, unsigned c,
                                  unsigned channels) noexcept {
    using Fused = typename FusedFor<Lanes>::Type;
    using Int = typename VLMLanesOf<Lanes>::Int;
    constexpr unsigned kLanes = VLMLanesOf<Lanes>::kCount;
    const unsigned L = lookahead_;
    const unsigned G = grAverageLength_;
    // The delay line's signal of the channels that take this gain, L samples
    // ahead of the output, and the output.
    const auto delayed = [&](unsigned k) __attribute__((always_inline)) {
        return compDelayLine_->readPointers[c + k] + compDelayLine_->tapIndex[c + k] - L + start;
    };
    const auto out = [&](unsigned k) __attribute__((always_inline)) {
        return buffer->channels[c + k] + start;
    };
    // The channels two at a time (the pointers held while a loop runs);
    // a single channel is both of a pair.
    const auto lastOfPair = [channels](unsigned first) { return std::min(first + 1, channels - 1); };
    // The detector: the largest magnitude among those channels (clearing
    // the sign bit is the magnitude; the comparison keeps the earlier
    // channel's value on a tie as std::max does).
    double* detector = detectorBuffer_->channels[0];
    for (unsigned first = 0; first < channels; first += 2) {
        const double* x0 = delayed(first);
        const double* x1 = delayed(lastOfPair(first));
        const auto peakAt = [&](unsigned j) __attribute__((always_inline)) {
            Lanes a, b;
            std::memcpy(&a, x0 + j, sizeof a);
            std::memcpy(&b, x1 + j, sizeof b);
            a = (Lanes)((Int)a & INT64_MAX);
            b = (Lanes)((Int)b & INT64_MAX);
            Lanes peak = a < b ? b : a;
            if (first > 0) {
                Lanes before;
                std::memcpy(&before, detector + j, sizeof before);
                peak = before < peak ? peak : before;
            }
            return peak;
        };
        unsigned j = 0;
        for (; j + kLanes <= n + L; j += kLanes) {
            const Lanes peak = peakAt(j);
            std::memcpy(detector + j, &peak, sizeof peak);
        }
        for (; j < n + L; ++j) {
            const double peak = std::max(std::fabs(x0[j]), std::fabs(x1[j]));
            detector[j] = first > 0 ? std::max(detector[j], peak) : peak;
        }
    }
    // Look-ahead peak: the maximum of the detector over j .. j + L, in its
    // place.
    const double* e = detector;
    lookaheadPeaks<Lanes>(detector, L + 1, n);
    // The peaks where the peak changes go to `changes` and each sample's
    // index there to compEntryOf_ (an index that moves on only where the peak
    // changes, so no branch); their logarithms are taken there, once while
    // the peak holds. The first sample's peak counts as a change.
    double* changes = levels_.data();
    unsigned* entryOf = compEntryOf_.data();
    const unsigned count = peakChanges(e, n, changes, entryOf);
    VLMFastLog(changes, changes, count);

    const double* amount = amountEasing_->ramp + start;
    const double* attack = attackEasing_->ramp + start;
    const double* release = releaseEasing_->ramp + start;
    const double* thresh = scratchSlot(0);
    double* history = grHistory_->channels[c] + G;  // this block's first sample
    double prev = history[-1];
    double total = 0;
    for (unsigned m = 1; m <= G; ++m)
        total += history[-static_cast<int>(m)];
    // The smoothing step of a sample is exp(-timeUnit / D) with D the time
    // constant, D = attack e^z (z from the level column and the distance to
    // the target) or D = max(0.015, release e^z). timeUnit / D is taken as
    // e^(ln(timeUnit / attack) - z) and likewise for release, at the floor
    // where it reaches timeUnit / 0.015. With d = t - sum / G,
    // z = u0 t + u1 d (attack) or u0 t - u1 d (release) splits into a part
    // of t alone and u1 / G times the running sum. The running sum is the
    // previous value plus the rest (the G - 1 values before it), so that the
    // chain from one sample to the next is a product and a sum on the
    // previous value, the exp, e^-step and the weighted sum; the attack or
    // release case is a mask, not a branch, and the two level columns run in
    // the lanes of a pair.
    const double invG = 1.0 / G;
    const auto both = [](double v) { return VLMDoublePair{v, v}; };
    // The exponent of the release's step at its floor.
    const VLMDoublePair floorArgument = both(std::log(timeUnit_ / 0.015));
    const VLMDoublePair zero = {};
    const bool amountMoving = amountEasing_->isMoving();
    const bool timesMoving = attackEasing_->isMoving() || releaseEasing_->isMoving();
    // A resting amount blends its rows once.
    if (!amountMoving) {
        const double a = std::clamp(amount[0], 0.0, double(kAmountRows - 1));
        if (a != cachedAmount_)
            blendRows(a);
    }
    CompEntry* entries = compEntries_.data();
    if (!amountMoving && !timesMoving) {
        // An entry for each peak.
        const double attackLog = std::log(timeUnit_ / attack[0]);
        const double releaseLog = std::log(timeUnit_ / release[0]);
        compPrepareResting(entries, changes, count, thresh[0], attackLog, releaseLog);
    } else {
        // An entry for each sample.
        for (unsigned j = 0; j < n; ++j) {
            const double attackLog = VLMFastLog(timeUnit_ / attack[j]);
            const double releaseLog = VLMFastLog(timeUnit_ / release[j]);
            const double level = changes[entryOf[j]];
            if (amountMoving)
                compPrepare(entries[j], level, thresh[j], CompRows(amount[j], invG), attackLog, releaseLog);
            else
                compPrepare(entries[j], level, thresh[0], blended_, attackLog, releaseLog);
            entryOf[j] = j;
        }
    }

    double rest = total - prev;
    double deepest = 0;
    // A sample's value is sum over the columns of w (T + (p - T) e^-s), with
    // p the previous value, T = max(0, t + k d) (k the spread; three quarters
    // of it in release) and s the step: e^(a + b sum) in attack, in release
    // e^(a - b sum) or the floor's step, whichever is less (b = u1 / G, sum
    // the running sum, rest + p). The case is attack while sum <= G t
    // (d >= 0). T is a straight line in p. e^-s is worked out two samples
    // early around a guess of the running sum (`guessSum`: the rest then
    // known, and the last value known in place of the two not yet known):
    // with S the step and D = e^-S there and x = b (sum - guessSum),
    //   e^-s = D e^(-S (e^x - 1)) = D (1 - S x + S (S - 1) x^2 / 2
    //          + S (3 S - S^2 - 1) x^3 / 6) + O(x^4),
    // a cubic in x whose coefficients do not wait for p. Its remainder,
    // D (S^4 - 6 S^3 + 7 S^2 - S) x^4 / 24 and beyond, stays below 1e-13
    // while |x| < 2^-10 (e^-S times that polynomial stays below 1.2). So
    // the chain from one sample to the next is a fused multiply-add each for
    // x and T, the cubic and the weighted sum. Where x is larger, the case is
    // not the guess's or the step is near the floor (which it might cross),
    // e^-s is taken whole at the sum itself.
    const VLMDoublePair floorStep = VLMFastExpShortChain<Fused>(floorArgument);
    // The release's exponent is kept below its floor's plus 1/16 (above it
    // the step is at the floor) and the attack's at most 6.5, a step of 665
    // (e^-665 is as good as 0 beside the values here), so that the exp stays
    // in its range and the step's powers in the coefficients stay finite.
    const VLMDoublePair releaseCap = floorArgument + 0x1p-4;
    const VLMDoublePair attackCap = both(6.5);
    // Steps this near the floor might cross it within the cubic's reach.
    const VLMDoublePair nearFloorBelow = floorStep * (1.0 - 0x1p-9);
    const VLMDoublePair nearFloorAbove = floorStep * (1.0 + 0x1p-9);
    const double attackLimit = G;  // a sample attacks while sum <= G t
    // x per unit of the sum where the step is so near the floor: no x is
    // within the cubic's reach.
    const VLMDoublePair unreachable = both(std::numeric_limits<double>::quiet_NaN());
    struct Early {
        VLMDoublePair q0, q1, q2, q3;  // e^-s = q0 + q1 x + q2 x^2 + q3 x^3
        VLMDoublePair b;               // x per unit of the sum: 0 at the floor
        double guessSum;
        bool attacking;  // the guess's case
    };
    auto early = [&](const CompEntry& entry, double guessSum) __attribute__((always_inline)) {
        const bool attacking = guessSum <= attackLimit * entry.target;
        const VLMDoublePair sum = both(guessSum);
        const VLMDoublePair attackArgument = Fused::apply(entry.perSum, sum, entry.attackPart);
        const VLMDoublePair releaseArgument = Fused::apply(-entry.perSum, sum, entry.releasePart);
        const VLMDoublePair argument = attacking
                                           ? (attackArgument < attackCap ? attackArgument : attackCap)
                                           : (releaseArgument < releaseCap ? releaseArgument : releaseCap);
        const VLMDoublePair e = VLMFastExpShortChain<Fused>(argument);
        const VLMInt64Pair floored = attacking ? VLMInt64Pair{} : e >= floorStep;
        const VLMDoublePair S = floored ? floorStep : e;
        const VLMDoublePair D = expOfMinusStep<Fused>(S);
        const VLMDoublePair DS = D * S;
        const VLMInt64Pair nearFloor =
            attacking ? VLMInt64Pair{} : (e >= nearFloorBelow) & (e < nearFloorAbove);
        const VLMDoublePair b = floored ? zero : (attacking ? entry.perSum : -entry.perSum);
        return Early{D,
                     -DS,
                     0.5 * DS * (S - 1.0),
                     DS * Fused::apply(S, 3.0 - S, both(-1.0)) * (1.0 / 6),
                     nearFloor ? unreachable : b,
                     guessSum,
                     attacking};
    };
    // The guesses of the first two samples' sums: the values not yet known
    // are taken as the previous one.
    Early next = n > 0 ? early(entries[entryOf[0]], rest + prev) : Early{};
    Early afterNext =
        n > 1 ? early(entries[entryOf[1]], rest + prev - history[-static_cast<int>(G)] + prev) : Early{};
    for (unsigned j = 0; j < n; ++j) {
        const CompEntry& entry = entries[entryOf[j]];
        const Early now = next;
        next = afterNext;
        const double t = entry.target;
        const double sum = rest + prev;
        const bool attacking = sum <= attackLimit * t;
        // T's line, a + b p, in this sample's case.
        const VLMDoublePair k = attacking ? entry.spread : 0.75 * entry.spread;
        const VLMDoublePair slope = k * -invG;
        const VLMDoublePair base = Fused::apply(slope, both(rest), t * (1.0 + k));
        const VLMDoublePair xBase = now.b * (rest - now.guessSum);

        // From here on every value waits for the previous sample's.
        const VLMDoublePair previous = both(prev);
        const VLMDoublePair x = Fused::apply(now.b, previous, xBase);
        VLMDoublePair decay;
        if (attacking == now.attacking && VLMAllLanes((x < 0x1p-10) & (x > -0x1p-10))) {
            decay = Fused::apply(x * x, Fused::apply(now.q3, x, now.q2), Fused::apply(now.q1, x, now.q0));
        } else {
            decay = early(entry, sum).q0;
        }
        const VLMDoublePair raw = Fused::apply(slope, previous, base);
        const VLMDoublePair T = raw > 0.0 ? raw : zero;
        const VLMDoublePair weighted = Fused::apply(entry.weight * (previous - T), decay, entry.weight * T);
        const double out = weighted[0] + weighted[1];
        // The G - 1 values before the next sample's previous one.
        rest = sum - history[static_cast<int>(j) - static_cast<int>(G)];
        // The sample after next: its sum is the next sample's rest, this
        // sample's and the next sample's values (both taken as the previous
        // one here) less the value that leaves the running sum then.
        afterNext = early(entries[entryOf[std::min(j + 2, n - 1)]],
                          rest + prev - history[static_cast<int>(j) + 1 - static_cast<int>(G)] + prev);
        history[j] = out;
        prev = out;
        deepest = std::min(deepest, -out);
    }

    // The gain, made up and raised to the Master Mix power in its exponent:
    // e^((makeup - out) k mix) with k the decibels' factor, as many samples
    // at a time as Lanes holds, times the delayed signal of each channel
    // that takes it.
    const double* makeup = makeupCurve_.data();  // dB; one value while the amount rests
    const double* mix = mixEasing_->ramp + start;
    const bool mixMoving = mixEasing_->isMoving();
    const double restingMixFactor = Smoother::kDecibelsToGainFactor * mixEasing_->value;
    auto scaledAt = [&](unsigned j) __attribute__((always_inline)) {
        const double exponent = -history[j] + makeup[amountMoving ? j : 0];
        return mixMoving ? (exponent * mix[j]) * Smoother::kDecibelsToGainFactor
                         : exponent * restingMixFactor;
    };
    // The same for the Lanes samples from j on, side by side.
    auto scaledFrom = [&](unsigned j) __attribute__((always_inline)) {
        const auto at = [](const double* p) __attribute__((always_inline)) {
            Lanes v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        Lanes exponent = -at(history + j);
        exponent = amountMoving ? exponent + at(makeup + j) : exponent + makeup[0];
        return mixMoving ? (exponent * at(mix + j)) * Smoother::kDecibelsToGainFactor
                         : exponent * restingMixFactor;
    };
    for (unsigned first = 0; first < channels; first += 2) {
        const bool pair = first + 1 < channels;
        const double* x0 = delayed(first);
        const double* x1 = delayed(lastOfPair(first));
        double* y0 = out(first);
        double* y1 = out(lastOfPair(first));
        unsigned j = 0;
        for (; j + kLanes <= n; j += kLanes) {
            const Lanes g = VLMFastExpShortChain<Fused>(scaledFrom(j));
            Lanes x;
            std::memcpy(&x, x0 + j, sizeof x);
            x *= g;
            std::memcpy(y0 + j, &x, sizeof x);
            if (pair) {
                std::memcpy(&x, x1 + j, sizeof x);
                x *= g;
                std::memcpy(y1 + j, &x, sizeof x);
            }
        }
        for (; j < n; ++j) {
            const double g = VLMFastExpShortChain<Fused>(both(scaledAt(j)))[0];
            y0[j] = x0[j] * g;
            y1[j] = x1[j] * g;
        }
    }
    grMeterValues_[c] = std::min(grMeterValues_[c], static_cast<float>(mixEasing_->value * deepest));
    // The last G values open the next block.
    std::memmove(history - G, history + static_cast<int>(n) - static_cast<int>(G), G * sizeof(double));
}

// ---------------------------------------------------------------- soft clip

void VLMCrumpleDSP::process_softClip(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    double* clipped = scratchSlot(0);
    // With Master Mix resting at 1 the crossfade would give the clipped
    // signal itself: the table is read into the block directly.
    const bool mixAtOne = !mixEasing_->isMoving() && mixEasing_->ramp[0] == 1.0;
    for (unsigned c = 0; c < buffer->numChannels; ++c) {
        double* x = buffer->channels[c];
        // A block inside the table's identity (most of a quiet passage) stays
        // as it is, clipped or crossfaded.
        if (allBelow(x, n, kSoftClipIdentityEnd))
            continue;
        vd::lookupLinearScaled(softClipTable, kSoftClipEntries, x, kSoftClipEntriesPerUnit, kSoftClipCentre,
                               mixAtOne ? x : clipped, n);
        if (!mixAtOne)
            mixEasing_->vCrossfade(clipped, x, x, n);
    }
}

// ---------------------------------------------------------------- lo-fi

void VLMCrumpleDSP::holdGroups(float* x, unsigned n, unsigned factor) const noexcept {
    const unsigned groups = n / factor;
    for (unsigned g = 0; g < groups; ++g)
        std::fill(x + g * factor + 1, x + (g + 1) * factor, x[g * factor]);
}

void VLMCrumpleDSP::process_lofiDownsample(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (changed(kLoFiAmount))
        lofiAmountEasing_->setDestWithMinPerc(value(kLoFiAmount) / 100.0, kMinRampFraction);
    if (changed(kLoFiType))
        lofiTypeEasing_->setDestWithMinPerc(value(kLoFiType) * 0.5, kMinRampFraction);
    lofiAmountEasing_->vRamp(n);
    lofiTypeEasing_->vRamp(n);
    const double* amount = lofiAmountEasing_->ramp;
    const double* type = lofiTypeEasing_->ramp;
    const bool typeMoving = lofiTypeEasing_->isMoving();
    float* fine = floatScratchSlot(0);
    float* coarse = floatScratchSlot(1);
    if (!typeMoving && type[0] == 0.0) {
        // No wet share: the blend would give back x itself. The box filters
        // still take in the end of the block (a filter of `taps` taps holds
        // its last `taps` inputs, at most holdFactorLow_), so they hold the
        // right history when the type moves away from 0.
        const unsigned kept = std::min(n, holdFactorLow_);
        for (unsigned c = 0; c < buffer->numChannels; ++c) {
            vd::convert(buffer->channels[c] + (n - kept), fine, kept);
            boxFilterHigh_->fillBuffers(fine, c, kept);
            boxFilterLow_->fillBuffers(fine, c, kept);
        }
        return;
    }
    double* fineWeight = scratchSlot(0);
    double* wet = scratchSlot(1);
    for (unsigned j = 0; j < n; ++j) {
        fineWeight[j] = std::clamp(2.0 - 2.0 * amount[j], 0.0, 1.0);
        wet[j] = std::clamp(2.0 * amount[j], 0.0, 1.0) * (typeMoving ? type[j] : type[0]);
    }
    for (unsigned c = 0; c < buffer->numChannels; ++c) {
        double* x = buffer->channels[c];
        vd::convert(x, fine, n);
        vd::copy(fine, coarse, n);
        boxFilterHigh_->convolve(fine, fine, c, n);
        holdGroups(fine, n, holdFactorHigh_);
        boxFilterLow_->convolve(coarse, coarse, c, n);
        holdGroups(coarse, n, holdFactorLow_);
        for (unsigned j = 0; j < n; ++j) {
            const double mixed = fineWeight[j] * fine[j] + (1.0 - fineWeight[j]) * coarse[j];
            x[j] = wet[j] * mixed + (1.0 - wet[j]) * x[j];
        }
    }
}

void VLMCrumpleDSP::readResponse(const double* table, int entries, double* out) const noexcept {
    vd::lookupLinear(table, static_cast<std::size_t>(entries), eqBinPositions_.data(), out, eqBinCount_);
}

VLMCrumpleDSP::EqRequest VLMCrumpleDSP::eqRequest() const noexcept {
    return {value(kLoFiAmount), value(kMasterMix)};
}

void VLMCrumpleDSP::calcEqCurve(unsigned n, bool offline) noexcept {
    eqDesigns_.beginBlock(n, offline);
    if (changed(kLoFiAmount) || changed(kMasterMix))
        eqDesigns_.request(eqRequest());
    // Taken up once the equaliser's running crossfade has ended; flat after
    // flat changes nothing.
    if (!eq_->acceptsDesign())
        return;
    if (const EqDesign* fresh = eqDesigns_.adopt())
        if (!(fresh->fir.flat && eq_->newFir().flat))
            eq_->loadDesign(fresh->fir);
}

void VLMCrumpleDSP::designEq(const EqRequest& request, EqDesign& design) noexcept {
    double* curve = design.curve.data();
    const double a = request.loFiAmount / 100.0;
    if (a == 0) {
        vd::clear(curve, eqBinCount_);
    } else if (a <= 0.5) {
        readResponse(longRespTable, kLongEntries, curve);
        vd::scale(curve, 2.0 * a, curve, eqBinCount_);
    } else {
        const double w = (a - 0.5) * 2.0;
        readResponse(lofiRespTable, kLofiEntries, curve);
        readResponse(longRespTable, kLongEntries, eqLongCurve_.data());
        for (unsigned k = 0; k < eqBinCount_; ++k)
            curve[k] = w * curve[k] + (1.0 - w) * eqLongCurve_[k];
    }
    vd::add(curve, eqAirCurve_.data(), curve, eqBinCount_);
    vd::scale(curve, request.masterMix / 100.0, curve, eqBinCount_);
    eq_->design(*eqFirDesigner_, curve, eqDesignScratch_.data(), design.fir);
}

// ---------------------------------------------------------------- wow and flutter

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
    const bool shared = nOut_ < 2 || (!wfPhaseEasing_->isMoving() && wfPhaseEasing_->ramp[0] == 0.0);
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
    const bool mixAtOne = !wfMixEasing_->isMoving() && wfMixEasing_->ramp[0] == 1.0;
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

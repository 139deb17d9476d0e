// Crumple Box's converter crunch: emphasis, transfer curve, de-emphasis and DC
// blocker.
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/VLMBiquad.h"
#include "plugins/VLMCrumple/src/VLMCrumpleStages.h"
#include "platform/vdsp/vdsp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd = vlm::vdsp;
using namespace vlm::crumple;

namespace {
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
    const bool mixAtOne = mixEasing_->restsAt(1.0);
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

#include "plugins/VLMPulse/src/VLMPulseDSP.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/vdsp/table_avx2.h"
#include "platform/vdsp/vdsp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd = vlm::vdsp;

namespace {

constexpr double kDecibelsToGain = 0.11512925464970228;  // ln(10) / 20
constexpr double kGainSpan = 15.848931924611136;         // +24 dB
constexpr float kLogHalf = -0.693147180559945f;          // ln 0.5
constexpr float kTwoPi = 6.2831855f;

// x minus x truncated toward zero, for the phases (at least 0 and far below
// 2^31): the truncation through a 32-bit integer gives std::trunc's value
// there, and a vector unit converts both ways in one step.
inline float fractional(float x) noexcept { return x - static_cast<float>(static_cast<std::int32_t>(x)); }

// cos(angle) for a float angle in [-3 pi / 2, 5 pi / 2] in double precision,
// good to about 4e-15: the angle less the nearest multiple k of pi (pi in
// two parts, so the difference is exact to double precision) on the even
// series of cos up to its 18th power, negated for odd k. Plain arithmetic
// with no branch, so loops over it vectorise.
__attribute__((always_inline)) inline double cosOfSmall(float angle) noexcept {
    constexpr double kInversePi = 0.31830988618379067;
    constexpr double kPiHigh = 3.141592653589793;
    constexpr double kPiLow = 1.2246467991473532e-16;
    constexpr double kRoundingShift = 0x1.8p52;
    const double y = angle;
    const double k = (y * kInversePi + kRoundingShift) - kRoundingShift;
    const double z = (y - k * kPiHigh) - k * kPiLow;
    const double z2 = z * z;
    double c = -1.0 / 6402373705728000.0;  // -1 / 18!
    c = c * z2 + 1.0 / 20922789888000.0;
    c = c * z2 - 1.0 / 87178291200.0;
    c = c * z2 + 1.0 / 479001600.0;
    c = c * z2 - 1.0 / 3628800.0;
    c = c * z2 + 1.0 / 40320.0;
    c = c * z2 - 1.0 / 720.0;
    c = c * z2 + 1.0 / 24.0;
    c = c * z2 - 0.5;
    c = c * z2 + 1.0;
    const double odd = k - 2.0 * ((k * 0.5 + kRoundingShift) - kRoundingShift);
    return odd != 0.0 ? -c : c;
}

// The C library's cosf returns the nearest float to the cosine wherever that
// lies more than 0.08 of a float spacing from halfway between two floats
// (its error is below 0.57 ulp; the product's tests check that the two agree over
// the whole range). The double series above is far closer than that, so
// rounding it gives the library's value except near a halfway point or a
// zero of the cosine, where the library itself is asked (about one value in
// six).
__attribute__((always_inline)) inline void roundedCosines(const float* x, float* __restrict out,
                                                          float* __restrict unsure, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i) {
        const double c = cosOfSmall(kTwoPi * x[i]);
        const float rounded = static_cast<float>(c);
        // The spacing of floats on c's side of the rounded value: its ulp,
        // or half of it below a power of two.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(rounded);
        const double ulp = static_cast<double>(std::bit_cast<float>(bits & 0x7f800000u)) * 0x1p-23;
        const double magnitude = std::abs(c);
        const double gap =
            (bits & 0x7fffffu) == 0 && magnitude < std::abs(static_cast<double>(rounded)) ? 0.5 * ulp : ulp;
        const bool near = !(magnitude >= 0x1p-10) || std::abs(c - static_cast<double>(rounded)) > 0.42 * gap;
        out[i] = rounded;
        unsure[i] = near ? 1.0f : 0.0f;
    }
}

// The places among n flags (0 or 1) that are set, at the front of `flags`
// as floats (exact below 2^24), without a branch per flag (one that would go
// either way at random); a place never overtakes the flag it is written over.
inline unsigned gatherFlagged(float* flags, unsigned n) noexcept {
    unsigned count = 0;
    for (unsigned i = 0; i < n; ++i) {
        const bool ask = flags[i] != 0.0f;
        flags[count] = static_cast<float>(i);
        count += ask ? 1u : 0u;
    }
    return count;
}

#if defined(__x86_64__)
// The order of four places that puts those a 4-bit mask selects first.
alignas(16) constexpr std::int32_t kSelectedFirst[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};

// roundedCosines for AVX2 with fused multiply-adds, four values at a time,
// chosen per call from the processor's features. The double cosine is as
// close as the plain one (the reduction closer), and a float rounded from
// it is only kept where the library gives that float too, so the values are
// the same. The places of the unsure values go straight to the front of
// `unsure`, in order (floats, exact below 2^24); returns their count.
__attribute__((target("avx2,fma"))) unsigned roundedCosinesAVX2(const float* x, float* __restrict out,
                                                                float* __restrict unsure,
                                                                unsigned n) noexcept {
    const __m128 twoPi = _mm_set1_ps(kTwoPi);
    const __m256d inversePi = _mm256_set1_pd(0.31830988618379067);
    const __m256d piHigh = _mm256_set1_pd(3.141592653589793);
    const __m256d piLow = _mm256_set1_pd(1.2246467991473532e-16);
    const __m256d shift = _mm256_set1_pd(0x1.8p52);
    const __m256d magnitudeBits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m128i exponentBits = _mm_set1_epi32(0x7f800000);
    const __m128i mantissaBits = _mm_set1_epi32(0x7fffff);
    const __m128 lanes = _mm_setr_ps(0, 1, 2, 3);
    constexpr double kSeries[] = {-1.0 / 6402373705728000.0,
                                  1.0 / 20922789888000.0,
                                  -1.0 / 87178291200.0,
                                  1.0 / 479001600.0,
                                  -1.0 / 3628800.0,
                                  1.0 / 40320.0,
                                  -1.0 / 720.0,
                                  1.0 / 24.0,
                                  -0.5,
                                  1.0};
    unsigned count = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d y = _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(x + i), twoPi));
        // k, the nearest multiple of pi, sits in the low bits of kShifted:
        // its lowest bit is k's parity, which gives the sign.
        const __m256d kShifted = _mm256_fmadd_pd(y, inversePi, shift);
        const __m256d k = _mm256_sub_pd(kShifted, shift);
        const __m256d z = _mm256_fnmadd_pd(k, piLow, _mm256_fnmadd_pd(k, piHigh, y));
        const __m256d z2 = _mm256_mul_pd(z, z);
        __m256d c = _mm256_set1_pd(kSeries[0]);
        for (unsigned t = 1; t < std::size(kSeries); ++t)
            c = _mm256_fmadd_pd(c, z2, _mm256_set1_pd(kSeries[t]));
        c = _mm256_xor_pd(c, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(kShifted), 63)));
        const __m128 rounded = _mm256_cvtpd_ps(c);
        _mm_storeu_ps(out + i, rounded);
        // The spacing of floats on c's side of the rounded value: its ulp,
        // or half of it below a power of two.
        const __m128i bits = _mm_castps_si128(rounded);
        const __m256d ulp = _mm256_mul_pd(
            _mm256_cvtps_pd(_mm_castsi128_ps(_mm_and_si128(bits, exponentBits))), _mm256_set1_pd(0x1p-23));
        const __m256d r = _mm256_cvtps_pd(rounded);
        const __m256d magnitude = _mm256_and_pd(c, magnitudeBits);
        const __m256d powerOfTwo = _mm256_castsi256_pd(
            _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(bits, mantissaBits), _mm_setzero_si128())));
        const __m256d below =
            _mm256_and_pd(powerOfTwo, _mm256_cmp_pd(magnitude, _mm256_and_pd(r, magnitudeBits), _CMP_LT_OQ));
        const __m256d gap = _mm256_blendv_pd(ulp, _mm256_mul_pd(ulp, _mm256_set1_pd(0.5)), below);
        const __m256d near =
            _mm256_or_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-10), _CMP_NGE_UQ),
                         _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(c, r), magnitudeBits),
                                       _mm256_mul_pd(gap, _mm256_set1_pd(0.42)), _CMP_GT_OQ));
        const int mask = _mm256_movemask_pd(near);
        const __m128 places = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lanes);
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSelectedFirst[mask]));
        // count <= i: the four written places lie within those done.
        _mm_storeu_ps(unsure + count, _mm_permutevar_ps(places, order));
        count += static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(mask)));
    }
    if (i < n) {
        float flags[4];
        roundedCosines(x + i, out + i, flags, n - i);
        for (unsigned k = 0; i + k < n; ++k) {
            unsure[count] = static_cast<float>(i + k);
            count += flags[k] != 0.0f ? 1u : 0u;
        }
    }
    return count;
}
#endif

// Decibels to a linear gain, rounded to single precision.
inline float decibelsToGain(float dB) noexcept { return std::exp(static_cast<float>(dB * kDecibelsToGain)); }

// The destination rule of setDestWithMinPerc with a minimum move of `samples`
// samples instead of a fraction of the full-range time.
void setDestWithMinSamples(VLMEasingFloat<float>& s, double destination, double samples) noexcept {
    const double fullRange = s.maxStep > 0 ? s.range / s.maxStep : 0.0;
    s.setDestWithMinPerc(destination, fullRange > 0 ? samples / fullRange : 0.0);
}

}  // namespace

void VLMPulseDSP::cosinesOfPhases(const float* x, float* __restrict out, float* __restrict unsure,
                                  unsigned n) noexcept {
    // Runs of at most 2^24 values, so that their places are exact as floats.
    constexpr unsigned kRun = 1u << 24;
    for (unsigned first = 0; first < n; first += kRun) {
        const unsigned length = std::min(n - first, kRun);
        float* places = unsure + first;
#if defined(__x86_64__)
        unsigned count;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            count = roundedCosinesAVX2(x + first, out + first, places, length);
        } else {
            roundedCosines(x + first, out + first, places, length);
            count = gatherFlagged(places, length);
        }
#else
        roundedCosines(x + first, out + first, places, length);
        const unsigned count = gatherFlagged(places, length);
#endif
        // The values the library is asked for.
        for (unsigned k = 0; k < count; ++k) {
            const unsigned i = first + static_cast<unsigned>(places[k]);
            out[i] = std::cos(kTwoPi * x[i]);
        }
    }
}

VLMPulseDSP::~VLMPulseDSP() = default;

int VLMPulseDSP::index(int pid, int last) const noexcept {
    const float v = value(pid);
    if (!(v > 0.0f))
        return 0;
    if (v >= static_cast<float>(last))
        return last;
    return static_cast<int>(v);
}

std::unique_ptr<VLMPulseDSP::Smoother> VLMPulseDSP::makeSmoother(double rampMs, double span) const {
    auto s = std::make_unique<Smoother>(maxFrames, &sampleRate);
    s->range = span;
    s->setRampTime(rampMs);
    s->jumpNext = true;  // the first destination after init is taken at once
    return s;
}

void VLMPulseDSP::init(unsigned maxFrames_, double sampleRate_, unsigned numInputs_, unsigned numOutputs_,
                       unsigned numSidechains_, unsigned oversampling_) {
    VLMAbstractDSP::init(maxFrames_, sampleRate_, numInputs_, numOutputs_, numSidechains_, oversampling_);
    latency = 0;
    // The product runs mono or stereo; the channel arrays are sized for that.
    mChannels = std::clamp(numOutputs, 1u, 2u);
    const unsigned c = mChannels;
    const unsigned n = maxFrames;
    auto buffer = [n](unsigned channels) {
        auto b = std::make_unique<VLMAudioBuffer<float>>(channels);
        b->alloc(n);
        return b;
    };
    mWorkBuffer = buffer(c);
    mNoise = std::make_unique<VLMNoise<float>>(n, VLMNoise_Triangular);
    mNoise->gain = 0.001f;
    // Seeds from a sequence of the instance's own: the same input and settings
    // render the same output every time, whatever else runs in the host.
    mNoise->useOwnSequence(kNoiseSeed);
    mNoiseBuffer = buffer(1);
    mNoiseLevel = makeSmoother(150, kGainSpan);
    mNoiseShelf = std::make_unique<VLMBiquad<float>>(1, n, sampleRate, false);
    mNoiseShelf->setCoefFromSpecs(2400, -24, 0.5, 0, VLMBiquadType::highShelf);
    mInputTrim = makeSmoother(150, kGainSpan);
    mOutputTrim = makeSmoother(150, kGainSpan);

    mPhaseAccumulator = 0;
    mPhaseLanes = buffer(2 * c);
    mGainLanes = buffer(2 * c);
    mLfoScratch = buffer(3);
    mSymmetry = makeSmoother(150, 1);
    mBiasExponent = makeSmoother(150, 100);
    mBiasExponent->clipLow = mBiasExponent->clipHigh = true;
    mBiasExponent->low = 0.1;
    mBiasExponent->high = 100;
    mRate = makeSmoother(100, 1);
    mWave = makeSmoother(150, 1);
    mStereoPhase = makeSmoother(150, 1);
    mDepth = makeSmoother(150, 1);
    mPhaseOffset = makeSmoother(150, 1);
    mNoteLength = 1.0;
    mRateMultiplier = 1.0;
    mSwing = 0;
    mSwingBreak = 1.0;
    mSwingSecondScale = mSwingFirstScale = 1.0f;
    mRateMode = 1;
    mLfoLowpass = std::make_unique<VLMBiquadM<float>>(2 * c, 1, n, sampleRate, true);
    mBandBuffer = buffer(c);
    mBandSplit = std::make_unique<VLMBiquadM<float>>(c, 2, n, sampleRate, false);
    mBandSplit->setCoefFromSpecs(350, 0, 0, 1, VLMBiquadType::lowPass);
    mVolumeComp = makeSmoother(150, 1);
    mVolumeCompGain.assign(n, 0.0f);
    mTypeFade = makeSmoother(50, 1);
    mTypeFadeState = 2;
    mActiveType = mPendingType = 0;
    mDepthGated = false;
    mLfoLowpassPending = false;

    mTubeAmount = std::make_unique<VLMEasingFloat<double>>(n, &sampleRate);
    mTubeAmount->range = 1;
    mTubeAmount->setRampTime(150);
    mTubeAmount->jumpNext = true;
    mTubeScratch = std::make_unique<VLMAudioBuffer<double>>(3 * c);
    mTubeScratch->alloc(n);
    mTubeShelves = std::make_unique<VLMBiquadM<double>>(c, 2, n, sampleRate, false);
    {
        // Each shelf's own design, taken over section by section as it stands.
        VLMBiquad<double> low(1, 1, sampleRate, false), high(1, 1, sampleRate, false);
        low.setCoefFromSpecs(175, -12, 0.5, 0, VLMBiquadType::lowShelf);
        high.setCoefFromSpecs(4000, -15, 0.5, 0, VLMBiquadType::highShelf);
        const VLMBiquad<double>* designs[2] = {&low, &high};
        for (unsigned section = 0; section < 2; ++section) {
            const double* k = designs[section]->pendingCoefficients();
            const double num[3] = {k[0], k[1], k[2]}, den[3] = {1.0, k[3], k[4]};
            for (unsigned channel = 0; channel < c; ++channel)
                (*mTubeShelves)[channel].setCoefFromNumDen(num, den, section);
        }
    }
    mTubeHighpass = std::make_unique<VLMBiquadM<double>>(c, 1, n, sampleRate, false);
    mTubeHighpass->setCoefFromSpecs(30, 0, 0, 2, VLMBiquadType::highPass);
    results = true;
}

void VLMPulseDSP::cleanup() {
    mTubeHighpass.reset();
    mTubeShelves.reset();
    mTubeScratch.reset();
    mTubeAmount.reset();
    mTypeFade.reset();
    mVolumeCompGain = {};
    mVolumeComp.reset();
    mBandSplit.reset();
    mBandBuffer.reset();
    mLfoLowpass.reset();
    for (auto* s : {&mSymmetry, &mBiasExponent, &mRate, &mWave, &mStereoPhase, &mDepth, &mPhaseOffset})
        s->reset();
    mLfoScratch.reset();
    mGainLanes.reset();
    mPhaseLanes.reset();
    mOutputTrim.reset();
    mInputTrim.reset();
    mNoiseShelf.reset();
    mNoiseLevel.reset();
    mNoiseBuffer.reset();
    mNoise.reset();
    mWorkBuffer.reset();
    mChannels = 0;
    results = false;
    VLMAbstractDSP::cleanup();
}

void VLMPulseDSP::reset() {
    VLMAbstractDSP::reset();
    if (!mWorkBuffer)
        return;
    mNoiseShelf->clear();
    mLfoLowpass->clear();
    mBandSplit->clear();
    mTubeShelves->clear();
    mTubeHighpass->clear();
}

void VLMPulseDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext&, bool) noexcept {
    if (frames == 0 || !mWorkBuffer)
        return;
    VLMAudioBuffer<float>* work = mWorkBuffer.get();
    work->fill(input, frames);
    if (changed(kInputTrim))
        mInputTrim->setDestWithMinPerc(decibelsToGain(value(kInputTrim)), 0.25);
    if (changed(kOutputTrim))
        mOutputTrim->setDestWithMinPerc(decibelsToGain(value(kOutputTrim)), 0.25);
    mInputTrim->vRamp(frames);
    mInputTrim->vMult(work, frames);
    process_noisePre(work, frames);
    process_trem(work, frames);
    process_tube(work, frames);
    process_noisePost(work, frames);
    mOutputTrim->vRamp(frames);
    mOutputTrim->vMult(work, frames);
    output->fill(work, frames);
}

// ---------------------------------------------------------------- noise

void VLMPulseDSP::noiseBlock(unsigned frames) noexcept {
    mNoise->processInternal(mNoiseBuffer.get(), frames, false);
    mNoiseShelf->process(mNoiseBuffer->channels[0], frames);
    mNoiseLevel->vMult(mNoiseBuffer->channels[0], frames);
}

void VLMPulseDSP::process_noisePre(VLMAudioBuffer<float>* buf, unsigned frames) noexcept {
    if (frames == 0)
        return;
    if (changed(kTubeNoiseGain) || changed(kTubeColor)) {
        const double color = std::min(value(kTubeColor) * 0.01, 1.0);
        const float dB = value(kTubeNoiseGain);
        const float gain = dB == -96.0f ? kNoiseOffLevel : decibelsToGain(dB);
        mNoiseLevel->setDestWithMinPerc(color * gain, 0.25);
    }
    mNoiseLevel->vRamp(frames);
    noiseBlock(frames);
    for (unsigned c = 0; c < buf->numChannels; ++c)
        vd::add(buf->channels[c], mNoiseBuffer->channels[0], buf->channels[c], frames);
}

void VLMPulseDSP::process_noisePost(VLMAudioBuffer<float>* buf, unsigned frames) noexcept {
    if (frames == 0)
        return;
    for (unsigned c = 0; c < buf->numChannels; ++c) {
        noiseBlock(frames);
        vd::add(buf->channels[c], mNoiseBuffer->channels[0], buf->channels[c], frames);
    }
}

// ---------------------------------------------------------------- tube

namespace {

// The lows and highs the shelves took out (residual - drive) are shaped 18 dB
// lower and restored, so they stay nearly linear while the mids drive the
// curve. The curve is taken relative to its value at 0: the offset it has
// there is no signal, and left in it would step the high-pass after it at the
// first block and sound as a click.
inline double tubeShapeAt(double drive, double residual) noexcept {
    constexpr double kLevel = VLMPulseDSP::kTubeResidualLevel;
    const double low = (residual - drive) * kLevel;
    const double shaped = VLMPulseDSP::tubeCurve(drive) - VLMPulseTubeTable::kTubeOffsetAtZero;
    const double restored =
        (VLMPulseDSP::tubeCurve(low) - VLMPulseTubeTable::kTubeOffsetAtZero) * (1.0 / kLevel);
    return shaped + restored;
}

#if defined(__x86_64__)
// tubeCurve for four values: the entry pairs at the index clamped into the
// table (each pair one 16-byte read, cheaper than gathers), the ends chosen
// after; the same operations on the same values, so the same results.
__attribute__((target("avx2"))) inline __m256d tubeCurveAVX2(__m256d v) noexcept {
    const double* table = VLMPulseTubeTable::tubeTable;
    constexpr int kLast = VLMPulseTubeTable::kEntries - 1;
    const __m256d x = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(VLMPulseTubeTable::kScale)),
                                    _mm256_set1_pd(VLMPulseTubeTable::kOffset));
    const __m256d last = _mm256_set1_pd(kLast);
    const __m256d above0 = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);  // false for NaN
    const __m256d belowLast = _mm256_cmp_pd(x, last, _CMP_LT_OQ);
    const __m256d inside = _mm256_and_pd(x, _mm256_and_pd(above0, belowLast));
    const __m128i k = _mm256_cvttpd_epi32(inside);
    const __m256d f = _mm256_sub_pd(inside, _mm256_cvtepi32_pd(k));
    __m256d low, high;
    vlm::vdsp::neighbourEntries(table, k, low, high);
    const __m256d between = _mm256_add_pd(low, _mm256_mul_pd(f, _mm256_sub_pd(high, low)));
    const __m256d end = _mm256_blendv_pd(_mm256_set1_pd(table[kLast]), between, belowLast);
    return _mm256_blendv_pd(_mm256_set1_pd(table[0]), end, above0);
}

__attribute__((target("avx2"))) void tubeShapeAVX2(double* drive, const double* residual,
                                                   unsigned n) noexcept {
    const __m256d level = _mm256_set1_pd(VLMPulseDSP::kTubeResidualLevel);
    const __m256d inverseLevel = _mm256_set1_pd(1.0 / VLMPulseDSP::kTubeResidualLevel);
    const __m256d offset = _mm256_set1_pd(VLMPulseTubeTable::kTubeOffsetAtZero);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d d = _mm256_loadu_pd(drive + i);
        const __m256d low = _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(residual + i), d), level);
        const __m256d shaped = _mm256_sub_pd(tubeCurveAVX2(d), offset);
        const __m256d restored = _mm256_mul_pd(_mm256_sub_pd(tubeCurveAVX2(low), offset), inverseLevel);
        _mm256_storeu_pd(drive + i, _mm256_add_pd(shaped, restored));
    }
    for (; i < n; ++i)
        drive[i] = tubeShapeAt(drive[i], residual[i]);
}
#endif

}  // namespace

void VLMPulseDSP::tubeShape(double* drive, const double* residual, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        tubeShapeAVX2(drive, residual, n);
        return;
    }
#endif
    for (unsigned i = 0; i < n; ++i)
        drive[i] = tubeShapeAt(drive[i], residual[i]);
}

void VLMPulseDSP::process_tube(VLMAudioBuffer<float>* buf, unsigned frames) noexcept {
    if (frames == 0)
        return;
    if (changed(kTubeColor)) {
        const double a = value(kTubeColor) * 0.005;
        mTubeAmount->setDestWithMinPerc(a * a, 0.25);
    }
    mTubeAmount->vRamp(frames);
    const double* amount = mTubeAmount->ramp;
    // Both channels stage by stage, so that the filters' recurrences run in
    // pairs; each loop does in one pass what the stages before did in several,
    // with the same operations in the same order.
    const unsigned channels = std::min(buf->numChannels, 2u);
    double* drive[2];
    double* residual[2];
    double* dry[2];
    for (unsigned c = 0; c < channels; ++c) {
        drive[c] = mTubeScratch->channels[3 * c];
        residual[c] = mTubeScratch->channels[3 * c + 1];
        dry[c] = mTubeScratch->channels[3 * c + 2];
        const float* in = buf->channels[c];
        double* __restrict d = drive[c];
        double* __restrict r = residual[c];
        double* __restrict y = dry[c];
        for (unsigned i = 0; i < frames; ++i) {
            const double x = in[i];
            d[i] = r[i] = 2.0 * amount[i] * x;
            y[i] = x * (1.0 - amount[i]);
        }
    }
    if (channels == 2)
        VLMBiquad<double>::processPair((*mTubeShelves)[0], drive[0], (*mTubeShelves)[1], drive[1], frames);
    else
        (*mTubeShelves)[0].process(drive[0], frames);
    for (unsigned c = 0; c < channels; ++c)
        tubeShape(drive[c], residual[c], frames);
    if (channels == 2)
        VLMBiquad<double>::processPair((*mTubeHighpass)[0], drive[0], (*mTubeHighpass)[1], drive[1], frames);
    else
        (*mTubeHighpass)[0].process(drive[0], frames);
    for (unsigned c = 0; c < channels; ++c) {
        const double* __restrict d = drive[c];
        const double* __restrict y = dry[c];
        float* __restrict out = buf->channels[c];
        for (unsigned i = 0; i < frames; ++i)
            out[i] = static_cast<float>(y[i] + d[i] * kTubeOutputScale);
    }
}

// ---------------------------------------------------------------- tremolo

void VLMPulseDSP::process_trem(VLMAudioBuffer<float>* buf, unsigned frames) noexcept {
    if (frames == 0)
        return;
    const unsigned n = buf->numChannels;
    float** lanes = mPhaseLanes->channels;
    trem_advancePhasor(lanes[0], frames);
    trem_swing(lanes[0], frames);
    if (VLMPulseSketchFeed* feed = sketch())
        feed->setPhase(lanes[0][0]);
    trem_biasAndSymmetry(lanes[0], frames);
    trem_phase(lanes, n, frames);
    trem_symmetry(lanes, n, frames);
    trem_shapeAndDepth(n, frames);
    trem_depthGate(frames);
    if (changed(kTremType)) {
        mPendingType = index(kTremType, 8);
        if (mTypeFadeState != 1) {
            mTypeFadeState = 1;
            mTypeFade->setDestWithMinPerc(0.0, 0.25);
        }
    }
    trem_preVolComp(frames);
    trem_typeChange(frames);
    trem_type(buf, mActiveType, frames);
    mTypeFade->vMult(buf, frames);
}

void VLMPulseDSP::trem_advancePhasor(float* phase, unsigned frames) noexcept {
    if (frames == 0)
        return;
    if (changed(kRateMode))
        mRateMode = index(kRateMode, 1);
    const bool hz = mRateMode == 1;
    const double multiplier = kRateMultipliers[index(kRateMultiplier, 7)];
    if (hz) {
        if (changed(kRate) || changed(kRateMultiplier) || changed(kRateMode)) {
            const double target = value(kRate) * multiplier;
            mRate->range = std::max(std::abs(mRate->value - target), 20.0);
            mRate->setRampTime(150);
            mRate->setDestWithMinPerc(target, 0.25);
        }
    } else if (changed(kNote) || changed(kTempo) || changed(kRateMode) || changed(kRateMultiplier)) {
        mNoteLength = kNoteLengths[index(kNote, 15)];
        mRateMultiplier = multiplier;
        const double rate = value(kTempo) / (mNoteLength * 240.0) * mRateMultiplier;
        Smoother& r = *mRate;
        r.value = r.destination = r.previousValue = rate;
        r.ramping = false;
        r.rampLength = r.rampPosition = 0;
        mLfoLowpassPending = true;
    }
    mRate->vRamp(frames);
    // The per-sample increments, in the second scratch lane.
    float* increment = mLfoScratch->channels[0];
    vd::scale(mRate->ramp, static_cast<float>(1.0 / sampleRate), increment, frames);
    float start;
    if (isPlaying && !hz && value(kTempoSync) != 0.0f) {
        // Host lock: a two-cycle pair starts at every multiple of
        // 8 x note length / multiplier quarter notes.
        const double d = mRateMultiplier * 0.5 * beatPosition / (mNoteLength * 4.0);
        start = static_cast<float>(increment[0] + 2.0 * (d - std::floor(d)));
    } else {
        start = mPhaseAccumulator + increment[0];
    }
    float sum = start;
    phase[0] = start;
    for (unsigned i = 1; i < frames; ++i) {
        sum += increment[i];
        phase[i] = sum;
    }
    for (unsigned i = 0; i < frames; ++i)
        phase[i] = 2.0f * fractional(phase[i] * 0.5f);
    mPhaseAccumulator = phase[frames - 1];
}

void VLMPulseDSP::trem_swing(float* phase, unsigned frames) noexcept {
    if (changed(kSwing)) {
        mSwing = std::clamp(static_cast<float>(value(kSwing) * 0.01), -0.999f, 0.999f);
        mSwingBreak = 1.0 + mSwing;
        mSwingSecondScale = static_cast<float>(1.0 / (1.0 - mSwing));
        mSwingFirstScale = static_cast<float>(1.0 / (1.0 + mSwing));
    }
    // The first cycle of every pair lasts 1 + s cycle lengths, the second 1 - s.
    for (unsigned i = 0; i < frames; ++i) {
        const float x = phase[i];
        phase[i] = x >= mSwingBreak ? static_cast<float>((x - mSwingBreak) * mSwingSecondScale)
                                    : x * mSwingFirstScale;
    }
}

void VLMPulseDSP::trem_biasAndSymmetry(float* phase, unsigned frames) noexcept {
    if (frames == 0)
        return;
    if (changed(kSymmetry)) {
        const double oneSample = 1.0 / sampleRate;
        mSymmetry->setDestWithMinPerc(std::clamp(value(kSymmetry) * 0.01, oneSample, 1.0 - oneSample), 0.25);
    }
    mSymmetry->vRamp(frames);
    if (changed(kBias)) {
        const double a = 2.0 - 0.02 * value(kBias);
        const double exponent = a < 1.0 ? 1.0 / std::pow(10.0, 1.0 - a) : std::pow(10.0, 2.0 * a - 2.0);
        mBiasExponent->setDestWithMinPerc(exponent, 0.25);
    }
    mBiasExponent->vRamp(frames);
    // Puts the point where the shaped triangle is 0.5 on its rising edge at
    // phasor zero, so the square switches on at the start of every cycle.
    const float* s = mSymmetry->ramp;
    const float* e = mBiasExponent->ramp;
    if (!mBiasExponent->ramping) {
        const float half = std::exp(kLogHalf / e[0]);  // one exponent for the block
        for (unsigned i = 0; i < frames; ++i)
            phase[i] += s[i] * half;
        return;
    }
    for (unsigned i = 0; i < frames; ++i)
        phase[i] += s[i] * std::exp(kLogHalf / e[i]);
}

void VLMPulseDSP::trem_phase(float** lanes, unsigned n, unsigned frames) noexcept {
    if (frames == 0)
        return;
    if (changed(kStereoPhase))
        setDestWithMinSamples(*mStereoPhase, 1.0 - value(kStereoPhase) / 360.0, frames + 1.0);
    if (changed(kPhaseOffset))
        setDestWithMinSamples(*mPhaseOffset, 1.0 - value(kPhaseOffset) / 360.0, frames + 1.0);
    mStereoPhase->vRamp(frames);
    mPhaseOffset->vRamp(frames);
    if (n == 0)
        return;
    vd::add(lanes[0], mPhaseOffset->ramp, lanes[0], frames);
    if (n == 2)
        vd::add(lanes[0], mStereoPhase->ramp, lanes[1], frames);
    for (unsigned k = 0; k < n; ++k)
        vd::scalarAdd(lanes[k], 0.5f, lanes[n + k], frames);
    for (unsigned lane = 0; lane < 2 * n; ++lane)
        for (unsigned i = 0; i < frames; ++i)
            lanes[lane][i] = fractional(lanes[lane][i]);
}

void VLMPulseDSP::trem_symmetry(float** lanes, unsigned n, unsigned frames) noexcept {
    if (frames == 0)
        return;
    const float* s = mSymmetry->ramp;
    if (!mSymmetry->ramping) {
        // One Symmetry for the block: the same maps, worked out once.
        const float rise = 1.0f / (2.0f * s[0]);
        const float fall = 1.0f / (2.0f - 2.0f * s[0]);
        const float shift = 0.5f - s[0] / (2.0f - 2.0f * s[0]);
        const float peak = s[0];
        for (unsigned lane = 0; lane < 2 * n; ++lane) {
            float* x = lanes[lane];
            for (unsigned i = 0; i < frames; ++i)
                x[i] = x[i] <= peak ? x[i] * rise : x[i] * fall + shift;
        }
        return;
    }
    float* rise = mLfoScratch->channels[0];
    float* fall = mLfoScratch->channels[1];
    float* shift = mLfoScratch->channels[2];
    for (unsigned i = 0; i < frames; ++i) {
        rise[i] = 1.0f / (2.0f * s[i]);
        fall[i] = 1.0f / (2.0f - 2.0f * s[i]);
        shift[i] = 0.5f - s[i] / (2.0f - 2.0f * s[i]);
    }
    // [0, s] onto [0, 0.5] and [s, 1) onto [0.5, 1): the peak at the fraction s.
    for (unsigned lane = 0; lane < 2 * n; ++lane) {
        float* x = lanes[lane];
        for (unsigned i = 0; i < frames; ++i)
            x[i] = x[i] <= s[i] ? x[i] * rise[i] : x[i] * fall[i] + shift[i];
    }
}

void VLMPulseDSP::trem_updateLpFilt() noexcept {
    const auto remaining = [this](const Smoother& s) {
        return s.ramping ? (s.rampLength - s.rampPosition) / sampleRate : 0.0;
    };
    const double ms = std::max(1000.0 * std::max(remaining(*mRate), remaining(*mWave)), 100.0);
    const double cutoff = 4.0 * std::max(mRate->value, 20.0);
    for (unsigned lane = 0; lane < mLfoLowpass->numChannels(); ++lane)
        (*mLfoLowpass)[lane].setCrossfadeTime(ms);
    mLfoLowpass->setCoefFromSpecs(cutoff, 0, 0, 2, VLMBiquadType::lowPass);
    mLfoLowpassPending = false;
}

void VLMPulseDSP::trem_shapeAndDepth(unsigned n, unsigned frames) noexcept {
    if (frames == 0)
        return;
    if (changed(kWave)) {
        mWave->setDestWithMinPerc(static_cast<float>(value(kWave) * 0.01), 0.25);
        mLfoLowpassPending = true;
        trem_updateLpFilt();
    } else if (mLfoLowpassPending || mWave->ramping || mRate->ramping) {
        trem_updateLpFilt();
    }
    mWave->vRamp(frames);
    const float* w = mWave->ramp;
    const float* e = mBiasExponent->ramp;
    // At rest at Bias 50 % the exponent is exactly 1 and the powers drop out
    // (x to the power 1 is x, bit for bit).
    const bool linear = !mBiasExponent->ramping && e[0] == 1.0f;
    float* cosines = mLfoScratch->channels[0];
    float* unsure = mLfoScratch->channels[1];
    for (unsigned lane = 0; lane < 2 * n; ++lane) {
        const float* x = mPhaseLanes->channels[lane];
        float* gain = mGainLanes->channels[lane];
        if (linear && !mWave->ramping) {
            shapeAtRest(x, w[0], gain, frames);
            continue;
        }
        cosinesOfPhases(x, cosines, unsure, frames);
        for (unsigned i = 0; i < frames; ++i) {
            const float tri = std::max(2.0f * std::abs(x[i] - std::rint(x[i])), 0.0f);
            const float c = 0.5f - 0.5f * cosines[i];
            const float t = linear ? tri : std::pow(tri, e[i]);
            const float sine = linear ? c : std::pow(c, e[i]);
            const float square = std::rint(t);
            gain[i] = t * std::clamp(1.0f - 2.0f * w[i], 0.0f, 1.0f) +
                      sine * 2.0f * std::abs(w[i] - std::rint(w[i])) +
                      square * std::clamp(2.0f * w[i] - 1.0f, 0.0f, 1.0f);
        }
    }
    // The lanes' smoothing recurrences side by side.
    mLfoLowpass->process(mGainLanes->channels, 2 * n, frames);
}

void VLMPulseDSP::shapeAtRest(const float* x, float wave, float* gain, unsigned frames) noexcept {
    // The same sum as the general shape with one Wave for the block; a shape
    // whose weight is 0 adds +0 there (every shape is finite and at least 0),
    // so leaving it out changes no bit.
    const float triWeight = std::clamp(1.0f - 2.0f * wave, 0.0f, 1.0f);
    const float sineWeight = std::abs(wave - std::rint(wave));
    const float squareWeight = std::clamp(2.0f * wave - 1.0f, 0.0f, 1.0f);
    if (sineWeight == 0.0f) {
        for (unsigned i = 0; i < frames; ++i) {
            const float tri = std::max(2.0f * std::abs(x[i] - std::rint(x[i])), 0.0f);
            gain[i] = tri * triWeight + std::rint(tri) * squareWeight;
        }
        return;
    }
    float* cosines = mLfoScratch->channels[0];
    cosinesOfPhases(x, cosines, mLfoScratch->channels[1], frames);
    if (triWeight == 0.0f && squareWeight == 0.0f) {
        for (unsigned i = 0; i < frames; ++i)
            gain[i] = (0.5f - 0.5f * cosines[i]) * 2.0f * sineWeight;
        return;
    }
    for (unsigned i = 0; i < frames; ++i) {
        const float tri = std::max(2.0f * std::abs(x[i] - std::rint(x[i])), 0.0f);
        const float sine = 0.5f - 0.5f * cosines[i];
        gain[i] = tri * triWeight + sine * 2.0f * sineWeight + std::rint(tri) * squareWeight;
    }
}

void VLMPulseDSP::trem_depthGate(unsigned frames) noexcept {
    // A stopped LFO (0 Hz) fades the tremolo out; a restarted one back in.
    const bool stopped = mRate->value == 0.0;
    if (changed(kDepth) || stopped != mDepthGated) {
        const double d =
            stopped ? 0.0 : static_cast<double>(std::sqrt(static_cast<float>(value(kDepth) * 0.01)));
        mDepth->setDestWithMinPerc(d, 0.25);
        mDepthGated = stopped;
    }
    mDepth->vRamp(frames);
}

void VLMPulseDSP::trem_preVolComp(unsigned frames) noexcept {
    if (changed(kVolumeComp))
        mVolumeComp->setDestWithMinPerc(value(kVolumeComp) != 0.0f ? 1.0 : 0.0, 0.25);
    mVolumeComp->vRamp(frames);
}

void VLMPulseDSP::designBandSplit(int type) noexcept {
    switch (type) {
    case 2:
        mBandSplit->setCoefFromSpecs(350, 0, 0, 3, VLMBiquadType::lowPass);
        break;
    case 3:
        mBandSplit->setCoefFromSpecs(350, 0, 0, 1, VLMBiquadType::lowPass);
        break;
    case 4:
        mBandSplit->setCoefFromSpecs(1600, 0, 0, 1, VLMBiquadType::lowPass);
        break;
    case 5:
        mBandSplit->setCoefFromSpecs(6000, 0, 0, 1, VLMBiquadType::lowPass);
        break;
    default:
        mBandSplit->setCoefFromSpecs(350, 0, 0, 1, VLMBiquadType::lowPass);
        break;
    }
    mBandSplit->clear();
}

void VLMPulseDSP::trem_typeChange(unsigned frames) noexcept {
    mTypeFade->vRamp(frames);
    if (mTypeFadeState == 2 && mTypeFade->value == 1.0) {
        mTypeFadeState = 0;
    } else if (mTypeFadeState == 1 && mTypeFade->value == 0.0) {
        // The block in which the fade-out ends already runs the new type.
        mActiveType = mPendingType;
        designBandSplit(mActiveType);
        mTypeFadeState = 2;
        mTypeFade->setDestWithMinPerc(1.0, 0.25);
    }
}

void VLMPulseDSP::trem_volComp(float* samples, unsigned frames) noexcept {
    vd::multiply(samples, mVolumeCompGain.data(), samples, frames);
}

void VLMPulseDSP::trem_type(VLMAudioBuffer<float>* buf, int type, unsigned frames) noexcept {
    if (frames == 0 || type < 0 || type > 8)
        return;
    const unsigned n = buf->numChannels;
    if (type >= 6 && n != 2)
        return;
    // Lane gains with depth: 1 - d (1 - gain), from 1 - d to 1.
    const float* d = mDepth->ramp;
    for (unsigned lane = 0; lane < 2 * n; ++lane) {
        float* g = mGainLanes->channels[lane];
        for (unsigned i = 0; i < frames; ++i)
            g[i] = 1.0f + d[i] * (g[i] - 1.0f);
    }
    // Make-up gain: 1 + v (1 / sqrt(1 - d / 2) - 1).
    const float* v = mVolumeComp->ramp;
    for (unsigned i = 0; i < frames; ++i)
        mVolumeCompGain[i] = 1.0f + v[i] * (1.0f / std::sqrt(1.0f + d[i] * -0.5f) - 1.0f);
    float** g = mGainLanes->channels;
    float** x = buf->channels;
    float** band = mBandBuffer->channels;
    switch (type) {
    case 0:
        for (unsigned c = 0; c < n; ++c) {
            vd::multiply(x[c], g[c], x[c], frames);
            trem_volComp(x[c], frames);
        }
        break;
    case 1:
    case 2:
        // Low band on the lane half a cycle later: low and high swell in turn.
        for (unsigned c = 0; c < n; ++c) {
            vd::copy(x[c], band[c], frames);
            (*mBandSplit)[c].process(x[c], frames);
            vd::subtract(band[c], x[c], band[c], frames);
            vd::multiply(x[c], g[n + c], x[c], frames);
            vd::multiplyAdd(band[c], g[c], x[c], x[c], frames);
            trem_volComp(x[c], frames);
        }
        break;
    case 3:
        for (unsigned c = 0; c < n; ++c) {
            vd::copy(x[c], band[c], frames);
            (*mBandSplit)[c].process(x[c], frames);
            vd::subtract(band[c], x[c], band[c], frames);
            vd::multiply(x[c], g[c], x[c], frames);
            trem_volComp(x[c], frames);
            vd::add(x[c], band[c], x[c], frames);
        }
        break;
    case 4:
    case 5:
        for (unsigned c = 0; c < n; ++c) {
            vd::copy(x[c], band[c], frames);
            (*mBandSplit)[c].process(band[c], frames);  // band: the low part, kept
            vd::subtract(x[c], band[c], x[c], frames);
            vd::multiply(x[c], g[c], x[c], frames);
            trem_volComp(x[c], frames);
            vd::add(x[c], band[c], x[c], frames);
        }
        break;
    default: {
        // Mid in both channels of the block, side as S and -S in the band buffer.
        for (unsigned i = 0; i < frames; ++i) {
            const float l = x[0][i], r = x[1][i];
            x[0][i] = x[1][i] = (l + r) * 0.5f;
            band[0][i] = (l - r) * 0.5f;
            band[1][i] = -band[0][i];
        }
        if (type == 6) {
            vd::multiply(x[0], g[0], x[0], frames);
            vd::multiplyAdd(band[0], g[2], x[0], x[0], frames);
            vd::multiply(x[1], g[1], x[1], frames);
            vd::multiplyAdd(band[1], g[3], x[1], x[1], frames);
            trem_volComp(x[0], frames);
            trem_volComp(x[1], frames);
        } else if (type == 7) {
            for (unsigned c = 0; c < 2; ++c) {
                vd::multiply(x[c], g[c], x[c], frames);
                trem_volComp(x[c], frames);
                vd::add(x[c], band[c], x[c], frames);
            }
        } else {
            for (unsigned c = 0; c < 2; ++c) {
                vd::multiply(band[c], g[c], band[c], frames);
                trem_volComp(band[c], frames);
                vd::add(x[c], band[c], x[c], frames);
            }
        }
        break;
    }
    }
}

#include "plugins/VLMGrain/src/VLMGrainDSP.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {

// The target's rise above the corner: 40.31747359663593 (about 32.1 dB) at the top.
constexpr double kTopRise = 39.31747359663593;
constexpr double kShelfCorner = 230.0;
constexpr double kDbPerNeper = 8.685889638065037;

// Sum of a[i] * b[i] in sixteen interleaved partial sums (four groups of
// four lanes), so the feedback of a sample is not one long chain of
// dependent additions and the compiler can use the vector unit (GCC and
// Clang vector types). On x86-64 a second version for AVX2 is chosen at load
// time where the processor has it (no fused multiply-adds: the products and
// sums round as in the default version).
// Four doubles read from any 8-byte aligned address.
using Quad = double __attribute__((vector_size(32), aligned(8), may_alias));

#if defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
double
feedbackSum(const double* a, const double* b, unsigned n) noexcept {
    Quad s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    unsigned i = 0;
    for (; i + 16 <= n; i += 16) {
        const Quad* x = reinterpret_cast<const Quad*>(a + i);
        const Quad* y = reinterpret_cast<const Quad*>(b + i);
        s0 += x[0] * y[0];
        s1 += x[1] * y[1];
        s2 += x[2] * y[2];
        s3 += x[3] * y[3];
    }
    const Quad s = (s0 + s1) + (s2 + s3);
    double sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

}  // namespace

VLMGrainDSP::VLMGrainDSP() = default;
VLMGrainDSP::~VLMGrainDSP() = default;

VLMGrainDSP::Design VLMGrainDSP::designFor(double sr) noexcept {
    const unsigned rf = sr <= 48000 ? 1 : sr <= 96000 ? 2 : 4;
    return {300 * rf, 2048 * rf,
            sr < 48000   ? 17100.0
            : sr < 88200 ? 18400.0
                         : 20000.0,
            sr < 88200 ? 10.31370849898476 : 4.656854249492379};
}

double VLMGrainDSP::shapingStrength(int noiseShaping, int wordLength) noexcept {
    switch (noiseShaping) {
    case 0:
        return wordLength > 20 ? 0.5 : 0.75;
    case 2:
        return 0.5;
    case 3:
        return 0.75;
    case 4:
        return 1.1;
    default:
        return 0.0;
    }
}

double VLMGrainDSP::targetDb(double f, const Design& d) noexcept {
    const double t = 1 + kTopRise / (1 + std::pow(d.cornerHz / std::max(f, 0.1), 40.0)) +
                     d.lowWeight / std::sqrt(1 + std::pow(f / kShelfCorner, 5.2));
    return std::log(t) * kDbPerNeper;
}

double VLMGrainDSP::besselI0(double x) noexcept {
    const long double half = static_cast<long double>(x) / 2;
    long double term = 1, sum = 1;
    for (int m = 1; m <= 32; ++m) {
        term *= half / m;  // (x/2)^m / m!
        sum += term * term;
    }
    return static_cast<double>(sum);
}

// ---------------------------------------------------------------------------
// Set-up

void VLMGrainDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                       unsigned factor) {
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    try {
        mReady = allocate();
    } catch (const std::bad_alloc&) {
        mReady = false;
    }
    if (!mReady) {
        release();
        results = false;
    }
}

bool VLMGrainDSP::allocate() {
    release();
    mChannels = std::max(numInputs, 1u);
    const unsigned frames = std::max(maxFrames, 1u);
    mDesign = designFor(sampleRate);
    const unsigned L = mDesign.filterLength;
    const unsigned N = mDesign.designLength;

    mDecimationBuffer = std::make_unique<VLMAudioBuffer<double>>(mChannels);
    mDecimationBuffer->alloc(frames);
    mDitherBuffer = std::make_unique<VLMAudioBuffer<double>>(mChannels);
    mDitherBuffer->alloc(frames);
    // Seeded once here from the project's generator; per block it re-seeds
    // one slot per channel, without allocating or locking.
    mDitherNoise = std::make_unique<VLMNoise<double>>(frames, VLMNoise_Triangular);
    mLastError.assign(mChannels, 0.0);
    mErrorHistory.assign(mChannels, ErrorHistory{});
    for (ErrorHistory& h : mErrorHistory)
        h.values.assign(2 * static_cast<std::size_t>(L), 0.0);

    mKaiserHalf.assign(L, 0.0);
    const double i0Beta = besselI0(5.0);
    for (unsigned n = 0; n < L; ++n) {
        const double r = static_cast<double>(n + 1) / L;
        mKaiserHalf[n] = besselI0(5.0 * std::sqrt(std::max(0.0, 1 - r * r))) / i0Beta;
    }
    // The filter of every strength, designed here: a block that changes Bit
    // Depth or Noise Shaping only takes the one it needs.
    mShapingTaps.assign(L, 0.0);
    mDesigns.assign(std::size(kStrengths) * L, 0.0);
    VLMFR2FIR<double> designer(&sampleRate, N, false);
    std::vector<double> binFreqs(N / 2), targetCurve(N / 2), taps(N);
    for (unsigned k = 0; k < N / 2; ++k) {
        binFreqs[k] = k * sampleRate / N;
        targetCurve[k] = targetDb(binFreqs[k], mDesign);
    }
    for (std::size_t s = 0; s < std::size(kStrengths); ++s) {
        designFilter(designer, targetCurve.data(), kStrengths[s], taps.data());
        std::copy(taps.begin(), taps.begin() + L, mDesigns.begin() + static_cast<std::ptrdiff_t>(s * L));
    }

    mDecimating = false;
    mQuantScale = mQuantStep = 1;
    mSilentSeconds = 0;
    mFirstLoudFrame = 0;
    mBlanking = TrackedFlag{};
    mBlanking.set(true);
    return true;
}

void VLMGrainDSP::release() noexcept {
    mErrorHistory = {};
    mDesigns = {};
    mShapingTaps = {};
    mKaiserHalf = {};
    mLastError = {};
    mDitherBuffer.reset();
    mDitherNoise.reset();
    mDecimationBuffer.reset();
}

void VLMGrainDSP::cleanup() {
    release();
    mReady = false;
    VLMAbstractDSP::cleanup();
}

std::vector<double> VLMGrainDSP::shapingCoefficients() const {
    // The stored taps hold -g(L-1) .. -g0, reversed and negated.
    const unsigned L = mDesign.filterLength;
    std::vector<double> g(L, 0.0);
    if (mShapingTaps.size() < L)
        return g;  // not initialised
    for (unsigned k = 0; k < L; ++k)
        g[k] = -mShapingTaps[L - 1 - k];
    return g;
}

// ---------------------------------------------------------------------------
// Blocks

void VLMGrainDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext&, bool) noexcept {
    if (!mReady) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    if (changed(kBitDepth))
        mDecimating = index(kBitDepth) != kPassThru;
    VLMGrainSketchFeed* feed = sketch();
    if (!mDecimating) {
        output->fill(input, frames);
        if (feed) {
            feed->setBlankingIndicator(1.0f);
            feed->processBitScopeAudio(output, frames);
        }
        return;
    }
    mDecimationBuffer->fill(input, frames);
    process_decimation(mDecimationBuffer.get(), frames);
    output->fill(mDecimationBuffer.get(), frames);
    if (feed)
        feed->processBitScopeAudio(output, frames);
}

void VLMGrainDSP::process_decimation(VLMAudioBuffer<double>* buffer, unsigned frames) noexcept {
    VLMNoise<double>& noise = *mDitherNoise;
    const int bitDepth = index(kBitDepth);
    const int ditherAmount = index(kDitherAmount);
    if (changed(kBitDepth)) {
        const int B = kWordLength[bitDepth];
        noise.scale = std::ldexp(1.0, -(B - 1)) * kNoiseScalePerStep;
        noise.muted = noise.gain == 0 || noise.scale == 0;
        mQuantScale = std::ldexp(1.0, B - 1);
        mQuantStep = 1 / mQuantScale;
    }
    if (changed(kDitherAmount) || changed(kBitDepth)) {
        if (bitDepth == k32Bit || bitDepth == kPassThru) {
            noise.gain = 0;
            noise.muted = true;
        } else {
            noise.gain = ditherAmount < 4 ? kDitherAmounts[ditherAmount] : 1.0;
            noise.muted = ditherAmount == kNoDither || noise.scale == 0;
        }
    }
    blankingAnalysis(buffer, frames);
    if (changed(kNoiseShaping) || changed(kBitDepth))
        calcFilter();
    noise.processInternal(mDitherBuffer.get(), frames, false);

    const bool autoBlanking = index(kAutoBlanking) != 0;
    if (!(autoBlanking && mBlanking.value)) {
        const bool shaping =
            index(kNoiseShaping) != kNoShaping && ditherAmount != kNoDither && bitDepth != k32Bit;
        quantise(buffer, frames, shaping);
    }
    if (autoBlanking) {
        if (mBlanking.value) {
            buffer->clear();
            std::fill(mLastError.begin(), mLastError.end(), 0.0);
        } else if (mBlanking.changed) {
            const unsigned n = std::min(mFirstLoudFrame, frames);
            for (unsigned c = 0; c < buffer->numChannels; ++c)
                vd::clear(buffer->channels[c], n);
        }
    }
    if (VLMGrainSketchFeed* feed = sketch()) {
        const bool noDither =
            (autoBlanking && mBlanking.value) || ditherAmount == kNoDither || bitDepth == k32Bit;
        feed->setBlankingIndicator(noDither ? 1.0f : 0.0f);
    }
}

void VLMGrainDSP::quantise(VLMAudioBuffer<double>* buffer, unsigned frames, bool shaping) noexcept {
    const unsigned L = mDesign.filterLength;
    const double* taps = mShapingTaps.data();
    const double scale = mQuantScale;
    const double step = mQuantStep;
    for (unsigned c = 0; c < buffer->numChannels; ++c) {
        double* x = buffer->channels[c];
        const double* d = mDitherBuffer->channels[c];
        ErrorHistory& h = mErrorHistory[c];
        double* history = h.values.data();
        double e = mLastError[c];
        for (unsigned i = 0; i < frames; ++i) {
            double o = 0;
            if (shaping) {
                history[h.position] = e;
                history[h.position + L] = e;
                h.position = h.position + 1 == L ? 0 : h.position + 1;
                // The L - 1 most recent errors, oldest first; the newest is e.
                o = feedbackSum(history + h.position + 1, taps, L - 1);
            }
            const double v = x[i] - o;
            const double y = std::round((v + d[i]) * scale) * step;
            e = y - v;
            // A non-finite input sample passes as it is, but its error would
            // feed every later sample of the channel: it counts as none.
            if (!std::isfinite(e))
                e = 0;
            x[i] = y;
        }
        mLastError[c] = e;
    }
}

void VLMGrainDSP::blankingAnalysis(const VLMAudioBuffer<double>* buffer, unsigned frames) noexcept {
    bool loud = false;
    double peakSum = 0;
    for (unsigned c = 0; c < buffer->numChannels && !loud; ++c) {
        peakSum += vd::maxMagnitude(buffer->channels[c], frames);
        loud = peakSum > blankingThresh;
    }
    if (mBlanking.value) {
        if (!loud) {
            mSilentSeconds = 0;
            mBlanking.set(true);
            return;
        }
        mFirstLoudFrame = 0;
        mSilentSeconds = 0;
        mBlanking.set(false);
        for (unsigned i = 0; i < frames; ++i) {
            bool found = false;
            for (unsigned c = 0; c < buffer->numChannels && !found; ++c)
                found = std::fabs(buffer->channels[c][i]) > blankingThresh;
            if (found) {
                mFirstLoudFrame = i;
                break;
            }
        }
        return;
    }
    if (loud) {
        mSilentSeconds = 0;
        mBlanking.set(false);
        return;
    }
    mSilentSeconds += frames / sampleRate;
    mBlanking.set(mSilentSeconds >= kBlankingSeconds);
}

void VLMGrainDSP::designFilter(VLMFR2FIR<double>& designer, const double* targetCurve, double strength,
                               double* taps) const noexcept {
    const unsigned N = designer.length();
    const unsigned half = N / 2;
    const unsigned L = mDesign.filterLength;
    double* spectrum = designer.spectrum.data();
    double mean = 0;
    for (unsigned k = 0; k < half; ++k) {
        spectrum[k] = targetCurve[k] * strength;
        mean += spectrum[k];
    }
    mean /= half;
    for (unsigned k = 0; k < half; ++k)
        spectrum[k] = std::clamp(spectrum[k] - mean, -300.0, 300.0);

    designer.calc(taps, true);
    const double first = taps[0];
    for (unsigned k = 1; k < N; ++k)
        taps[k] /= first;
    taps[0] = 1;
    vd::multiply(taps, mKaiserHalf.data(), taps, L);
    vd::clear(taps + L, N - L);
    vd::negate(taps, taps, L);
    std::reverse(taps, taps + L);
}

void VLMGrainDSP::calcFilter() noexcept {
    const double strength = shapingStrength(index(kNoiseShaping), kWordLength[index(kBitDepth)]);
    std::size_t s = 0;
    while (s + 1 < std::size(kStrengths) && kStrengths[s] != strength)
        ++s;
    const unsigned L = mDesign.filterLength;
    const double* design = mDesigns.data() + s * L;
    std::copy(design, design + L, mShapingTaps.begin());
}

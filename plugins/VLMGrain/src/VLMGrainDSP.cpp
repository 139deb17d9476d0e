/*
 * Reduces audio to a chosen word length with dither, feeds the quantising errors back through a
 * shaping filter and blanks the output after lasting silence. The set-up allocates the buffers and
 * designs one filter per strength, so a block that changes a setting just selects a design. A
 * block is first analysed for silence, then takes over changed settings in a fixed order (scale,
 * dither, filter), and is then quantised. The newest errors meet near taps directly, while older
 * ones arrive as sums made by FFT once per segment. Channels run in pairs that share one segment
 * position.
 */
#include "plugins/VLMGrain/src/VLMGrainDSP.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "platform/vdsp/vdsp.h"
#include "plugins/VLMGrain/src/VLMGrainFeedback.h"

namespace vd = vlm::vdsp;
using vlm::grain::farSums;
using vlm::grain::kHeldErrors;
using vlm::grain::kNearTaps;
using vlm::grain::kPoints;
using vlm::grain::kTwiddleCount;
using vlm::grain::NearTaps;
using vlm::grain::Pair;
using vlm::grain::pairAt;
using vlm::grain::PairRun;
using vlm::grain::quantiseRun;
using vlm::grain::segmentSpectrum;
using vlm::grain::transformSplit;
using vlm::grain::twiddleOffset;

namespace {

// The target's rise above the corner: 40.31747359663593 (about 32.1 dB) at the top.
constexpr double kTopRise = 39.31747359663593;
// Here the low-frequency term has fallen to 1 / sqrt(2) of its weight.
constexpr double kShelfCorner = 230.0;
// This is 20 / ln(10), which turns a natural logarithm of an amplitude into decibels.
constexpr double kDbPerNeper = 8.685889638065037;

}  // namespace

VLMGrainDSP::VLMGrainDSP() = default;
VLMGrainDSP::~VLMGrainDSP() = default;

VLMGrainDSP::Design VLMGrainDSP::designFor(double sr) noexcept {
    // The lengths grow with the rate so that the filter spans about the same time: 300 taps at
    // 48000 and 1200 at 192000 both last 6.25 ms.
    const unsigned rf = sr <= 48000 ? 1 : sr <= 96000 ? 2 : 4;
    return {300 * rf, 2048 * rf,
            sr < 48000   ? 17100.0
            : sr < 88200 ? 18400.0
                         : 20000.0,
            sr < 88200 ? 10.31370849898476 : 4.656854249492379};
}

// Setting 0 picks by word length: 0.75 up to 20 bits and 0.5 above. Numbers without a case give 0,
// a flat curve. A value returned here must also stand in kStrengths, because calcFilter looks it
// up by exact comparison.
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

// Sums the power series of the Bessel function, whose terms are the squares of (x/2)^m / m!. For
// the window's arguments, 0 to 5, 32 terms go far beyond double precision.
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
    // The base class goes first, since allocate reads the channel count, block size and sample
    // rate.
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    try {
        mReady = allocate();
    } catch (const std::bad_alloc&) {
        // Running out of memory doesn't leave init as an exception: the partly built state is
        // dropped below, and process then outputs silence.
        mReady = false;
    }
    if (!mReady) {
        release();
        results = false;
    }
}

// Builds all state for the current rate and channel count, starting from an empty object so that
// init may be called again. It throws std::bad_alloc on failure, which init catches.
bool VLMGrainDSP::allocate() {
    release();
    // At least one channel and one frame are assumed, so a count of zero doesn't lead to empty
    // buffers.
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
    // The size is rounded up to whole pairs (3 channels get 4 slots), because quantise reads and
    // writes both slots of a pair even when the second channel is absent.
    mLastError.assign(2 * ((mChannels + 1) / 2), 0.0);
    // The feedback's L - 1 taps: kSegment near ones, the rest in partitions
    // of kSegment.
    static_assert(kSegment == kNearTaps && kSegment == 32 && kHeldErrors == 4);
    // Rounds up: 300 taps leave 299 for the feedback, so 10 partitions, one near and 9 far.
    mPartitions = (L - 1 + kSegment - 1) / kSegment;
    const unsigned farCount = mPartitions - 1;
    static_assert(kSegmentFFT == kPoints);
    constexpr unsigned spectrumSize = 2 * kSegmentFFT;
    const unsigned pairs = (mChannels + 1) / 2;
    mErrorFeedback.clear();
    mErrorFeedback.resize(pairs);
    for (ErrorFeedback& f : mErrorFeedback) {
        // Two values per frame, one for each channel of the pair: some extra history, the previous
        // segment and the one being filled.
        f.recent.assign(2 * (kHistoryExtra + 2 * kSegment), 0.0);
        f.far = lineAligned(2 * kSegment);
        // Room for two copies of the ring of spectra, so that the newest farCount of them can be
        // read in one stretch without wrapping.
        f.spectra = lineAligned(2 * static_cast<std::size_t>(farCount) * spectrumSize);
    }
    // With an odd channel count, the last pair reads its second input and dither from mSilence and
    // writes its second output to mDiscard.
    mSilence.assign(frames, 0.0);
    mDiscard.assign(frames, 0.0);
    mSegmentPosition = 0;
    mTwiddles = lineAligned(kTwiddleCount);
    // Each stage h stores h cosines followed by h sines of -pi * j / h, at the place twiddleOffset
    // gives.
    for (unsigned h = 4; h < kPoints; h *= 2)
        for (unsigned j = 0; j < h; ++j) {
            const double angle = -std::numbers::pi * j / h;
            mTwiddles->data()[twiddleOffset(h) + j] = std::cos(angle);
            mTwiddles->data()[twiddleOffset(h) + h + j] = std::sin(angle);
        }
    mNearTaps.assign(kHeldErrors + 2 * kSegment, 0.0);
    mStrengthIndex = 0;

    mKaiserHalf.assign(L, 0.0);
    // The window is the falling half of a Kaiser window with beta 5. At the last tap r is 1, so
    // the weight is 1 / I0(5), about 0.037. The max guards the root against a tiny negative value.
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
    // Bins lie sampleRate / N apart, 23.4375 Hz at 48 kHz. The curve is worked out once and scaled
    // for each strength below.
    for (unsigned k = 0; k < N / 2; ++k) {
        binFreqs[k] = k * sampleRate / N;
        targetCurve[k] = targetDb(binFreqs[k], mDesign);
    }
    // Far partition j (1 .. partitions - 1) holds taps h'(jB) .. h'(jB + B - 1),
    // zero past h'(L - 2), and B zeros: its spectrum, scaled so that the
    // inverse transform's gain cancels.
    mFarSpectra = lineAligned(std::size(kStrengths) * farCount * spectrumSize);
    const double spectrumScale = 1.0 / kSegmentFFT;
    for (std::size_t s = 0; s < std::size(kStrengths); ++s) {
        designFilter(designer, targetCurve.data(), kStrengths[s], taps.data());
        std::copy(taps.begin(), taps.begin() + L, mDesigns.begin() + static_cast<std::ptrdiff_t>(s * L));
        // With L = 300 the last partition covers m = 288 .. 319, but the taps end at m = 298, so
        // its final 21 entries are 0.
        for (unsigned j = 1; j < mPartitions; ++j) {
            double* spectrum = mFarSpectra->data() + (s * farCount + (j - 1)) * spectrumSize;
            for (unsigned k = 0; k < kSegment; ++k) {
                // h'(m) = -g(m + 1) is stored at taps[L - 2 - m].
                const unsigned m = j * kSegment + k;
                spectrum[k] = m <= L - 2 ? taps[L - 2 - m] : 0.0;
            }
            transformSplit(spectrum, spectrum + kSegmentFFT, mTwiddles->data());
            vd::scale(spectrum, spectrumScale, spectrum, spectrumSize);
        }
    }

    mDecimating = false;
    mQuantScale = mQuantStep = 1;
    mSilentSeconds = 0;
    mFirstLoudFrame = 0;
    mBlanking = TrackedFlag{};
    // Processing starts out blanked, so the output stays silent until the first loud block, if
    // blanking is on.
    mBlanking.set(true);
    return true;
}

// Drops whatever allocate has built, wholly or in part, so it can follow a failed allocation or an
// earlier release. It leaves mReady to its callers.
void VLMGrainDSP::release() noexcept {
    mErrorFeedback = std::vector<ErrorFeedback>();
    mSilence = {};
    mDiscard = {};
    mFarSpectra.reset();
    mTwiddles.reset();
    mNearTaps = {};
    mPartitions = 0;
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
    // Without allocated taps the result is filterLength zeros, so the caller can rely on the
    // length.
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
    // The output is cleared because it would otherwise keep whatever the buffer held before.
    if (!mReady) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    if (changed(kBitDepth))
        mDecimating = index(kBitDepth) != kPassThru;
    VLMGrainSketchFeed* feed = sketch();
    // Pass-through copies the input and returns before the blanking analysis, so the silence time
    // and the blanking flag stand still meanwhile.
    if (!mDecimating) {
        output->fill(input, frames);
        if (feed) {
            feed->setBlankingIndicator(1.0f);
            feed->processBitScopeAudio(output, frames);
        }
        return;
    }
    // The blanking reads the input as it came (the same values as their
    // conversion to double, in half the memory).
    blankingAnalysis(input, frames);
    mDecimationBuffer->fill(input, frames);
    process_decimation(mDecimationBuffer.get(), frames);
    output->fill(mDecimationBuffer.get(), frames);
    if (feed)
        feed->processBitScopeAudio(output, frames);
}

// Applies changed settings, makes the dither, quantises in place and then blanks. It relies on
// blankingAnalysis having run for the same block, since it reads the blanking flag and the first
// loud frame.
void VLMGrainDSP::process_decimation(VLMAudioBuffer<double>* buffer, unsigned frames) noexcept {
    VLMNoise<double>& noise = *mDitherNoise;
    const int bitDepth = index(kBitDepth);
    const int ditherAmount = index(kDitherAmount);
    if (changed(kBitDepth)) {
        const int B = kWordLength[bitDepth];
        noise.scale = std::ldexp(1.0, -(B - 1)) * kNoiseScalePerStep;
        noise.muted = noise.gain == 0 || noise.scale == 0;
        // For 16 bits the scale is 2^15 = 32768 steps per unit of signal.
        const double scale = std::ldexp(1.0, B - 1);
        // Stored errors are counted in steps, so a new step size needs them converted, by 256 from
        // 16 to 24 bits. This has to come before mQuantScale takes its new value.
        rescaleErrors(scale / mQuantScale);
        mQuantScale = scale;
        mQuantStep = 1 / mQuantScale;
    }
    // Comes after the scale is set, because muted depends on noise.scale. The word length matters
    // here too: 32 bits and pass-through take no dither.
    if (changed(kDitherAmount) || changed(kBitDepth)) {
        if (bitDepth == k32Bit || bitDepth == kPassThru) {
            noise.gain = 0;
            noise.muted = true;
        } else {
            noise.gain = ditherAmount < 4 ? kDitherAmounts[ditherAmount] : 1.0;
            noise.muted = ditherAmount == kNoDither || noise.scale == 0;
        }
    }
    // A new bit depth also needs the filter chosen again, since the strength of setting 0 depends
    // on the word length.
    if (changed(kNoiseShaping) || changed(kBitDepth))
        calcFilter();
    noise.processInternal(mDitherBuffer.get(), frames, false);

    const bool autoBlanking = index(kAutoBlanking) != 0;
    // A blanked block skips the quantiser, as its buffer is cleared below anyway. The dither above
    // is still made.
    if (!(autoBlanking && mBlanking.value)) {
        // Shaping needs dither: without it, or at 32 bits, the samples are quantised with no
        // feedback.
        const bool shaping =
            index(kNoiseShaping) != kNoShaping && ditherAmount != kNoDither && bitDepth != k32Bit;
        quantise(buffer, frames, shaping);
    }
    if (autoBlanking) {
        if (mBlanking.value) {
            buffer->clear();
            // With the last errors at zero, nothing of them carries over when sound returns.
            std::fill(mLastError.begin(), mLastError.end(), 0.0);
        } else if (mBlanking.changed) {
            // In the block where blanking ends, the frames ahead of the first loud one are still
            // silenced, so the sound starts exactly there.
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

// Works in place, one pair of channels at a time. The near taps, the scale and the segment
// position are the same for all pairs.
void VLMGrainDSP::quantise(VLMAudioBuffer<double>* buffer, unsigned frames, bool shaping) noexcept {
    const NearTaps taps{mNearTaps.data() + kHeldErrors,
                        {mNearTaps[0], mNearTaps[1], mNearTaps[2], mNearTaps[3]}};
    // Channels in pairs; every pair's history is at the same place of its segment.
    for (unsigned first = 0; first < buffer->numChannels; first += 2) {
        const bool two = first + 1 < buffer->numChannels;
        double* a = buffer->channels[first];
        double* b = two ? buffer->channels[first + 1] : mDiscard.data();
        PairRun run{a,
                    two ? b : mSilence.data(),
                    mDitherBuffer->channels[first],
                    two ? mDitherBuffer->channels[first + 1] : mSilence.data(),
                    a,
                    b,
                    nullptr,
                    nullptr,
                    Pair{mLastError[first], mLastError[first + 1]},
                    {}};
        if (!shaping) {
            // Without shaping the run covers the whole block and is given no error history.
            quantiseRun(run, frames, taps, mQuantScale, mQuantStep);
        } else {
            // Runs that end where a segment does.
            ErrorFeedback& f = mErrorFeedback[first / 2];
            // Each pair works on its own copy of the position. The member moves on after the last
            // pair, otherwise the second pair would start at the wrong place.
            unsigned position = mSegmentPosition;
            for (unsigned i = 0; i < frames;) {
                // From position 20 a block of 512 splits into 12 frames, 15 full segments and 20
                // more, which ends at position 20 again.
                const unsigned n = std::min(frames - i, kSegment - position);
                // Points behind the extra history and the whole previous segment, so that the near
                // taps can look back from the first frame of a segment.
                run.recent = f.recent.data() + 2 * (kHistoryExtra + kSegment + position);
                run.far = f.far->data() + 2 * position;
                // Takes the three pairs just before the run out of the history, newest first.
                for (unsigned h = 0; h + 1 < kHeldErrors; ++h)
                    run.held[h] = pairAt(run.recent - 2 * (1 + h));
                quantiseRun(run, n, taps, mQuantScale, mQuantStep);
                run.xa += n;
                run.xb += two ? n : 0;
                run.da += n;
                run.db += two ? n : 0;
                run.ya += n;
                run.yb += two ? n : 0;
                i += n;
                position += n;
                if (position == kSegment) {
                    // The segment must be closed before the next run, which reads the far sums
                    // made there.
                    closeSegment(f);
                    position = 0;
                }
            }
        }
        mLastError[first] = run.e[0];
        mLastError[first + 1] = run.e[1];
    }
    // Every pair ran the same frames from the same place of the segment.
    if (shaping)
        mSegmentPosition = (mSegmentPosition + frames) % kSegment;
}

// Converts all stored errors to a new step size. The far sums and the spectra are linear in the
// errors, so the same factor serves them and no transform has to be repeated.
void VLMGrainDSP::rescaleErrors(double factor) noexcept {
    if (factor == 1)
        return;
    for (ErrorFeedback& f : mErrorFeedback) {
        vd::scale(f.recent.data(), factor, f.recent.data(), f.recent.size());
        vd::scale(f.far->data(), factor, f.far->data(), f.far->size());
        vd::scale(f.spectra->data(), factor, f.spectra->data(), f.spectra->size());
    }
    vd::scale(mLastError.data(), factor, mLastError.data(), mLastError.size());
}

// Computes what the older errors add to each frame of one segment, from the stored spectra and the
// filter selected by mStrengthIndex. closeSegment calls it for the segment to come, calcFilter for
// the one under way.
void VLMGrainDSP::sumFarTaps(ErrorFeedback& f) noexcept {
    const unsigned farCount = mPartitions - 1;
    if (farCount == 0)
        return;
    constexpr unsigned spectrumSize = 2 * kSegmentFFT;
    const double* partitions = mFarSpectra->data() + mStrengthIndex * farCount * spectrumSize;
    // Partition j meets the spectrum of the segment pair that ended j
    // segments ago (the newest for j = 1).
    const double* newest = f.spectra->data() + static_cast<std::size_t>(f.newest + farCount) * spectrumSize;
    farSums(newest, partitions, farCount, mTwiddles->data(), f.far->data());
}

// Runs when a segment is full: it stores the spectrum of the last two segments, renews the far
// sums and makes room in the history.
void VLMGrainDSP::closeSegment(ErrorFeedback& f) noexcept {
    const unsigned farCount = mPartitions - 1;
    if (farCount > 0) {
        f.newest = f.newest + 1 == farCount ? 0 : f.newest + 1;
        constexpr std::size_t spectrumSize = 2 * kSegmentFFT;
        double* re = f.spectra->data() + (f.newest + farCount) * spectrumSize;
        double* im = re + kSegmentFFT;
        segmentSpectrum(f.recent.data() + 2 * kHistoryExtra, re, im, mTwiddles->data());
        // The lower copy must match the upper one, or a later read across the ring's end would
        // meet an old spectrum.
        std::copy(re, re + spectrumSize, re - farCount * spectrumSize);
        sumFarTaps(f);
    }
    // The segment just filled becomes the previous one. This has to follow segmentSpectrum, which
    // still needs both segments in their old places. Copying towards the front is fine even where
    // the ranges overlap.
    std::copy(f.recent.end() - 2 * (kHistoryExtra + kSegment), f.recent.end(), f.recent.begin());
}

// Decides whether the block counts as silent. Blanking ends at once with a loud block but begins
// only after kBlankingSeconds of silence. The measure is the sum of the channels' peaks, and the
// loop stops as soon as it passes the threshold.
void VLMGrainDSP::blankingAnalysis(const VLMAudioBuffer<float>* buffer, unsigned frames) noexcept {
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
        // This stays 0 if the summed peaks are loud but no single sample passes the threshold, as
        // with two channels that each peak at 0.6 of it. Nothing is then cut from the start.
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
    // Silence adds up by block length, 512 frames at 48 kHz being about 10.7 ms, so the switch
    // happens at a block's edge.
    mSilentSeconds += frames / sampleRate;
    mBlanking.set(mSilentSeconds >= kBlankingSeconds);
}

// Turns the dB curve, scaled by the strength, into L windowed taps, stored negated and in reverse
// order so that -g0 comes last. The array needs room for all N taps, because the designer fills it
// before the tail is cleared.
void VLMGrainDSP::designFilter(VLMFR2FIR<double>& designer, const double* targetCurve, double strength,
                               double* taps) const noexcept {
    const unsigned N = designer.length();
    const unsigned half = N / 2;
    const unsigned L = mDesign.filterLength;
    double* spectrum = designer.spectrum.data();
    double mean = 0;
    for (unsigned k = 0; k < half; ++k) {
        // Removing the mean below makes the curve average 0 dB, so a rise in one place is matched
        // by a dip in another. At strength 0 the curve is flat.
        spectrum[k] = targetCurve[k] * strength;
        mean += spectrum[k];
    }
    mean /= half;
    for (unsigned k = 0; k < half; ++k)
        spectrum[k] = std::clamp(spectrum[k] - mean, -300.0, 300.0);

    designer.calc(taps, true);
    // The first tap is kept aside, as the others are divided by it. It is then set to exactly 1,
    // free of rounding.
    const double first = taps[0];
    for (unsigned k = 1; k < N; ++k)
        taps[k] /= first;
    taps[0] = 1;
    vd::multiply(taps, mKaiserHalf.data(), taps, L);
    vd::clear(taps + L, N - L);
    vd::negate(taps, taps, L);
    std::reverse(taps, taps + L);
}

// Selects the ready design for the current settings, lays out its near taps and renews the far
// sums, without designing anything.
void VLMGrainDSP::calcFilter() noexcept {
    const double strength = shapingStrength(index(kNoiseShaping), kWordLength[index(kBitDepth)]);
    std::size_t s = 0;
    // The search stops at the last entry if nothing matches, so the index stays valid.
    while (s + 1 < std::size(kStrengths) && kStrengths[s] != strength)
        ++s;
    const unsigned L = mDesign.filterLength;
    const double* design = mDesigns.data() + s * L;
    std::copy(design, design + L, mShapingTaps.begin());
    // h'(m) = -g(m + 1) is stored at taps[L - 2 - m]: h'(0) .. h'(3) for the
    // newest errors, then h'(35) .. h'(4) on the history (h'(35) .. h'(32)
    // belong to the far taps: zero here).
    for (unsigned m = 0; m < kHeldErrors; ++m)
        mNearTaps[m] = design[L - 2 - m];
    // Tap 4 + 31 - m falls as m rises: m = 0 is tap 35 and gives 0, m = 4 is tap 31, the oldest
    // near one, and m = 31 is tap 4. Each is stored twice, once for each channel of a pair.
    for (unsigned m = 0; m < kSegment; ++m) {
        const unsigned tap = kSegment + kHeldErrors - 1 - m;
        mNearTaps[kHeldErrors + 2 * m] = mNearTaps[kHeldErrors + 2 * m + 1] =
            tap < kSegment ? design[L - 2 - tap] : 0.0;
    }
    // The far sums of the segments under way change with the filter.
    mStrengthIndex = s;
    for (ErrorFeedback& f : mErrorFeedback)
        sumFarTaps(f);
}

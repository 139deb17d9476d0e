/*
 * Gives a float signal the colour, saturation, noise and speed wobble of tape, working in double
 * on chunks of at most mChunkSize frames. Each chunk goes through the input gain, the tape stage,
 * the two modulated delay lines, the hiss and hum, and the output gain. The order matters because
 * stages share buffers: the hiss is made from the noise that the tape stage drew. Parameter
 * changes become smoother destinations, which are rendered to one ramp per chunk. Until init has
 * succeeded, process writes silence.
 */
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

#include "framework/dsp/VLMRandom.h"
#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace vd = vlm::vdsp;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDbToGain = 0.11512925464970228;  // ln(10) / 20
double dbToGain(double db) { return std::exp(db * kDbToGain); }

// Largest modulation the lines must hold: depth 1 (flutter 2), multiplier 256,
// slowest rate 0.1 Hz (as float, as the Speed range stores it).
constexpr double kWowDepthFactor = -0.028383356479855015;      // 1 - 2^(0.484538 / 12)
constexpr double kFlutterDepthFactor = -0.004823150369352325;  // 1 - 2^(0.0832993 / 12)
constexpr double kSlowestRate = 0.10000000149011612;
constexpr double kSlowestFlutterRate = 1.8000000268220901;  // 0.1 Hz x 18, as float

// Fractions of a whole note, longest first. The straight, dotted and triplet lengths alternate, so
// 0.25 is a quarter note, 0.375 a dotted quarter and 0.1667 a quarter triplet.
constexpr float kNoteLengths[16] = {1.0f,    0.75f,     0.6666667f,   0.5f,    0.375f,   0.33333334f,
                                    0.25f,   0.1875f,   0.16666667f,  0.125f,  0.09375f, 0.083333336f,
                                    0.0625f, 0.046875f, 0.041666668f, 0.03125f};

float noteLength(int index) { return index >= 0 && index < 16 ? kNoteLengths[index] : 0.0f; }
// Powers of two from 1 at index 0 to 256 at index 8. Any other index gives 0, which leaves the
// lines unmodulated.
double amountMultiplier(int index) { return index >= 0 && index <= 8 ? double(1 << index) : 0.0; }

// Per-format offsets of the noise levels (dB); index 3 serves any other format.
constexpr double kHissOffset[4] = {-1.5, -1.5, 6.5, -1.5};
constexpr double kModNoiseOffset[4] = {24, 18, 23.5, 24};
// Sends every mode outside 0..2 to row 3, so the offset tables are never indexed out of range.
int formatRow(int mode) { return mode >= 0 && mode <= 2 ? mode : 3; }

constexpr double kHissMix = 0.0010000000000000002;  // -60 dB

constexpr unsigned kColourPartition = 512;

constexpr double kShortWowSeconds = 0.5;

// Truncates toward zero, so the result lies in 0..1 for x >= 0 alone; a negative x would keep its
// sign. The phases stay non-negative, and the beat position, which need not, is wrapped with floor
// instead.
double frac(double x) { return x - std::trunc(x); }

}  // namespace

VLMDriftDSP::VLMDriftDSP() = default;
VLMDriftDSP::~VLMDriftDSP() = default;

// The smallest power of two that covers 10 ms: 441 frames at 44.1 kHz give 512, 960 at 96 kHz give
// 1024. Every ramp and work buffer is sized by this value, so no stage may be handed more frames
// than this at once.
int VLMDriftDSP::chunkSizeForRate(double sampleRate) {
    const auto tenMs = static_cast<unsigned>(std::lround(0.01 * sampleRate));
    int size = 1;
    while (static_cast<unsigned>(size) < tenMs)
        size <<= 1;
    return size;
}

// The length doubles with the rate, so the bins stay equally fine: 48000 / 8192 and 96000 / 16384
// are both about 5.86 Hz. The limits are inclusive, and 88.2 kHz already takes 16384.
int VLMDriftDSP::firLengthForRate(double sampleRate) {
    if (sampleRate <= 48000)
        return 8192;
    if (sampleRate <= 96000)
        return 16384;
    return 32768;
}

// The longest delay that wfModulate can ask of the wow line. At 48 kHz it is 0.02838 * 24000 * 256
// / 0.1, about 1.74 million frames or 36 seconds. It is also the upper clamp of the delay times,
// so it must cover the formula there.
int VLMDriftDSP::wowMaxDelayForRate(double sampleRate) {
    return static_cast<int>(std::ceil(std::abs(kWowDepthFactor * sampleRate * 0.5) * 256 / kSlowestRate));
}

// The same bound for flutter. Its depth reaches 2, hence 512 in place of 256, but its rate is 18
// times higher, so about 0.69 seconds are enough.
int VLMDriftDSP::flutterMaxDelayForRate(double sampleRate) {
    return static_cast<int>(
        std::ceil(std::abs(kFlutterDepthFactor * sampleRate * 0.5) * 512 / kSlowestFlutterRate));
}

VLMDriftDSP::NoiseLevels VLMDriftDSP::noiseLevelsFor(bool analogOn, float noiseGainDb, int mode,
                                                     float colorPercent, double sampleRate) {
    // The bottom of the noise range is true silence, not -96 dB, and so is the noise with the
    // analogue stage off.
    if (!analogOn || noiseGainDb <= -96.0f)
        return {0.0, 0.0};
    // White noise spreads its power up to half the sample rate. Scaling the amplitude by the root
    // of the rate keeps its density in the audible band the same: at 48 kHz the factor is 0.707.
    const double r = std::sqrt(sampleRate / 96000.0);
    const int row = formatRow(mode);
    const double g = noiseGainDb;
    double hiss = dbToGain(kHissOffset[row] + g) * r;
    // A noise gain above 0 dB raises the hiss but not the modulation noise, which stops at its 0
    // dB level.
    const double modulation = dbToGain(kModNoiseOffset[row] + std::min(g, 0.0)) * r;
    const double c = colorPercent * 0.01;
    // Colour above 100 % lifts the hiss by up to 6 dB at 200 %. At 150 % it is 3 dB.
    if (c > 1)
        hiss *= dbToGain(6 * (c - 1));
    return {hiss, modulation};
}

// Reads the curve at x, with 1024 table steps per unit and x = 0 at index 2048. Beyond +-2 it
// continues in a straight line along the slope of the last two entries, so a loud signal meets no
// corner or flat top that the table itself does not have.
double VLMDriftDSP::saturationResidual(const double* table, double x) {
    if (x > 2)
        return table[kSaturationPoints - 1] +
               (table[kSaturationPoints - 1] - table[kSaturationPoints - 2]) * 1024 * (x - 2);
    if (x < -2)
        return table[0] + (table[1] - table[0]) * 1024 * (x + 2);
    const double position = 1024 * x + 2048;
    const auto k = static_cast<int>(position);
    // x = 2 falls on the last index, where table[k + 1] would lie outside the table.
    if (k >= kSaturationPoints - 1)
        return table[kSaturationPoints - 1];
    return table[k] + (position - k) * (table[k + 1] - table[k]);
}

// The integral of a triangle wave over one cycle, scaled to 0..1 and made of parabolas. It is
// symmetric about the middle of the cycle: 0 at phase 0, 0.125 at 0.125, 0.5 at 0.25 and 1 at 0.5.
// The phase must already be wrapped to 0..1.
double VLMDriftDSP::triIntegral(double x) {
    const double t = std::min(x, 1 - x);
    const double v = std::min(t, 0.5 - t);
    return t < 0.25 ? 8 * v * v : 1 - 8 * v * v;
}

// ---------------------------------------------------------------------------
// Set-up

std::unique_ptr<VLMDriftDSP::Smoother> VLMDriftDSP::makeSmoother(double rampMs, double span,
                                                                 unsigned frames) {
    // The smoother keeps the address of the sample rate, so it must not outlive this object.
    auto s = std::make_unique<Smoother>(frames, &sampleRate);
    setRampTime(*s, rampMs, span);
    s->jumpNext = true;       // the first destination after init is taken at once
    s->keepsRestRamp = true;  // the stages only read the ramps (but the drive's, see below)
    return s;
}

// span is the distance for which rampMs is meant. The fixed ramps pass the parameter's whole
// range, whereas setRandomRamp passes the length of the move at hand.
void VLMDriftDSP::setRampTime(Smoother& s, double rampMs, double span) const {
    s.range = span;
    s.setRampTime(rampMs);
}

// Holds one chunk per channel. mChunkSize must be set before the first call, which is why allocate
// computes it early.
std::unique_ptr<VLMAudioBuffer<double>> VLMDriftDSP::makeBuffer(unsigned channels) const {
    auto b = std::make_unique<VLMAudioBuffer<double>>(channels);
    b->alloc(mChunkSize);
    return b;
}

void VLMDriftDSP::init(unsigned maxFrames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                       unsigned factor) {
    // The base class stores the rate, channel counts and oversampling that allocate reads, so it
    // has to run first.
    VLMAbstractDSP::init(maxFrames, sr, numIn, numOut, numSidechains, factor);
    mSampleRateF = static_cast<float>(sr);
    try {
        mReady = allocate();
    } catch (const std::exception&) {
        // Out of memory, or (short of it) no thread for the design queue.
        mReady = false;
    }
    // allocate may stop halfway. Everything it built is dropped, the reported latency goes to 0,
    // and process then finds mReady false and touches none of the missing parts.
    if (!mReady) {
        release();
        latency = 0;
        results = false;
    }
}

// Builds all the state for the current rate and channel count. It reports failure by returning
// false or by throwing, and leaves the clean-up to init in both cases.
bool VLMDriftDSP::allocate() {
    const double sr = sampleRate;
    const unsigned channels = std::max(numOutputs, 1u);
    const unsigned factor = oversampling;
    mChunkSize = chunkSizeForRate(sr);
    const unsigned L = static_cast<unsigned>(mChunkSize);

    mWorkBuffer = makeBuffer(channels);
    // In mono the stereo-phase smoother is never made, so each use of mStereoPhase stands behind a
    // test of this flag.
    mStereo = numOutputs > 1;
    // Depth in semitones, then the rate as a multiple of Speed: flutter runs 18 times as fast as
    // wow and is far shallower.
    mWowSpecs = {0.484538, 1.0};
    mFlutterSpecs = {0.0832993, 18.0};
    mWowPhase = mWowPhaseNext = mFlutterPhase = mFlutterPhaseNext = 0;

    // Modulated lines: 8-point spline at the base rate, the 6-point spline for
    // twice-oversampled input behind its pre-filter in the HQ instance. They
    // store float (the wow line holds 36 s at the slowest, deepest setting):
    // what they hold reaches the float output within about one float rounding,
    // and half the memory is most of the instance's.
    const auto type = factor < 2 ? VLMInterpolator_8p5o : VLMInterpolator_6p5o_2x;
    mWowMaxDelay = wowMaxDelayForRate(sr);
    mFlutterMaxDelay = flutterMaxDelayForRate(sr);
    mWowDelay = std::make_unique<VLMInterpolatedDelay<float>>();
    mFlutterDelay = std::make_unique<VLMInterpolatedDelay<float>>();
    if (!mWowDelay->init(type, channels, L, mWowMaxDelay, sr, factor))
        return false;
    // The wow line reaches its 36 s only at the slowest, deepest settings
    // (the defaults read a few milliseconds back): it holds half a second
    // until a read goes further, so the rest of its memory stays untouched.
    mWowDelay->holdShort(static_cast<int>(std::ceil(kShortWowSeconds * sr)));
    if (!mFlutterDelay->init(type, channels, L, mFlutterMaxDelay, sr, factor))
        return false;
    // The flutter line (under a second) is held whole: its pages come in
    // here, not one every 4 KB of audio on the audio thread.
    mFlutterDelay->bringIn();

    // Each line reads one interpolation half-width late.
    mWetLatency = int(mWowDelay->lead + mFlutterDelay->lead);
    // Rounds the latency up to a multiple of the oversampling factor, so that it is a whole number
    // of frames at the base rate. A wet latency of 7 at factor 2 gets a pad of 1. Without
    // oversampling no pad is needed.
    mLatencyPad =
        factor >= 2 ? int(factor) * ((mWetLatency + int(factor) - 1) / int(factor)) - mWetLatency : 0;
    const int totalLatency = mWetLatency + mLatencyPad;
    mDryDelay = std::make_unique<VLMDelay<double>>();
    if (!mDryDelay->init(channels, L, totalLatency))
        return false;
    mDryDelay->bringIn();

    // Speed is smoothed as a logarithm, so a glide covers equal pitch ratios in equal times. The
    // lower end is 0.1 as a float, the same value the parameter itself holds at its minimum.
    mSpeedLogRange = std::log(20.0) - std::log(double(0.1f));
    mSpeed = makeSmoother(1000, mSpeedLogRange, L);
    mSpeed->clipLow = mSpeed->clipHigh = true;
    mSpeed->low = std::log(double(0.1f));
    mSpeed->high = std::log(20.0);
    // Turns the finished ramp back from logarithms, so everyone who reads mSpeed->ramp finds Hz,
    // while its destinations must be given as logarithms.
    mSpeed->functionKinds[mSpeed->functionCount++] = Smoother::kExponential;
    // For quantities that must not leave their range even if the ramp's curve overshoots. The
    // flutter depth needs an upper limit of 2, because its share of the amount goes up to twice.
    auto clipped = [&](double rampMs, double high) {
        auto s = makeSmoother(rampMs, 1, L);
        s->clipLow = s->clipHigh = true;
        s->low = 0;
        s->high = high;
        return s;
    };
    if (mStereo)
        mStereoPhase = clipped(500, 1);
    mPhaseOffset = clipped(500, 1);
    mWowDepth = clipped(500, 1);
    mFlutterDepth = clipped(500, 2);
    mWetDry = makeSmoother(150, 1, L);
    mMultiplier = makeSmoother(1000, 256, L);
    mShape = clipped(1000, 1);
    mSyncFade = makeSmoother(75, 1, L);

    mWetBuffer = makeBuffer(channels);
    mWetBufferNext = makeBuffer(channels);
    mDelayTimes = makeBuffer(channels);
    mPhaseBuffer = makeBuffer(channels);
    mCosineBuffer = makeBuffer(channels);
    mTriangleBuffer = makeBuffer(channels);
    mScratch = makeBuffer(2);
    // The first argument must equal the number of ids after it. wfUpdateParameters returns early
    // unless one of these has changed or a random period has ended, so a parameter it reads but
    // that is missing here could go unnoticed.
    mParameterList = std::make_unique<VLMParameterList>(13, kStereoPhase, kSpeed, kAmount, kWetDry,
                                                        kAmountMultiplier, kFlutterAmount, kShape, kRateMode,
                                                        kBPM, kNote, kTempoSync, kPhaseOffset, kRandomMode);
    mSyncFadePending = mSyncFading = false;
    // Starts in the free-running mode. The 2 Hz at the end agrees with the other entries: a
    // quarter note at 120 BPM is 120 / (0.25 * 240).
    mSyncCurrent = mSyncNext = mSyncPending = lfoSyncParams{0, 120, 1, 0.25f, 2};
    mAnalogMode = mPendingAnalogMode = 0;
    mModeFade = std::make_unique<VLMFadeInFadeOut>(1, maxFrames, &sampleRate);

    const int F = firLengthForRate(sr);
    mTapeEQ = std::make_unique<VLMFAMEQ<float>>();
    // Partitions of 512 taps: the chunks at 44.1 and 48 kHz are 512 frames
    // (whole multiples of it above), a quarter of the convolution work of
    // 128-tap partitions; longer ones would make the sample-by-sample head
    // that small host blocks run longer still.
    mTapeEQ->init(L, sr, channels, F, false, kColourPartition, VLMFAMEQDesigns::kByOwner);
    // Half the FIR length: one point per bin from 0 Hz up to just below half the sample rate.
    mCurvePoints = F / 2;
    mCurveFrequencies.assign(mCurvePoints, 0.0);
    for (int k = 0; k < mCurvePoints; ++k)
        mCurveFrequencies[k] = k * sr / F;
    mCurve.assign(mCurvePoints, 0.0);
    mCurvePositions.assign(mCurvePoints, 0.0);
    mDesignScratch.assign(F, 0.0);
    mFirDesigner = std::make_unique<VLMFR2FIR<double>>(&sampleRate, F, false);
    // Colour designs (up to 32768 taps) are made on the background queue and
    // taken up at a fixed block, the first one here: the first block runs with
    // it and designs nothing.
    // The EQ reads a design's partitions until the crossfade after it has
    // ended, so the one it replaces stays as it is (kCurrentAndPrevious).
    mColourDesigns.init(
        VLMDesignRetention::kCurrentAndPrevious, [this](ColourDesign& d) { mTapeEQ->prepareDesign(d); },
        [this](const ColourRequest& r, ColourDesign& d) { designColour(r, d); }, colourRequest(),
        mColourDesigns.latencyFor(sr));
    mTapeEQ->loadDesign(mColourDesigns.current());

    const double span = 15.848931924611136;
    mDrive = makeSmoother(150, span, L);
    mDrive->keepsRestRamp = false;  // its ramp becomes the make-up gain in place
    mSaturationLevel = makeSmoother(150, span, L);
    // One lookup position per frame of a chunk, reused for each channel in turn.
    mSatLookup.assign(L, 0.0);
    mSatBuffer = makeBuffer(channels);
    mFloatBuffer = std::make_unique<VLMAudioBuffer<float>>(channels);
    mFloatBuffer->alloc(L);
    // Four sections: two shelves, an all-pass and a plain gain, which vibeSetFilterForType fills
    // in.
    mSatPreFilter = std::make_unique<VLMBiquadM<double>>(channels, 4, L, sr, true);
    mSatHighpass = std::make_unique<VLMBiquadM<double>>(channels, 1, L, sr, false);
    // Keeps a constant offset in the output of the saturation curve from reaching the mix.
    mSatHighpass->setCoefFromSpecs(10, 0, 0, 2, VLMBiquadType::highPass);
    mNoiseBuffer = makeBuffer(channels);
    mNoise = std::make_unique<VLMNoise<double>>(L, VLMNoise_Triangular);
    mHissFilter = std::make_unique<VLMBiquadM<double>>(channels, 3, L, sr, true);
    mModNoiseLevel = makeSmoother(150, span, L);
    mHissLevel = makeSmoother(150, span, L);
    tapeHissBuildHum();
    mModSignal = makeBuffer(channels);
    mModNoise = makeBuffer(channels);
    mModSignalFilter = std::make_unique<VLMBiquadM<double>>(channels, 1, L, sr, true);
    mModNoiseFilter = std::make_unique<VLMBiquadM<double>>(channels, 1, L, sr, true);
    // A single-section filter that processes no audio. designSection uses it to compute
    // coefficients and copies them into the section wanted.
    mDesigner = std::make_unique<VLMBiquad<double>>(1, 1, sr, false);
    mInputGain = makeSmoother(150, 24, L);
    mInputGain->functionKinds[mInputGain->functionCount++] = Smoother::kDecibelsToGain;
    mOutputGain = makeSmoother(150, 24, L);
    mOutputGain->functionKinds[mOutputGain->functionCount++] = Smoother::kDecibelsToGain;

    latency = static_cast<unsigned>(totalLatency);
    return true;
}

// Tabulates one cycle of hum with its third and fifth harmonics. The length is a whole number of
// samples and the frequency is adapted to it, so the table joins its own start without a step: 735
// samples at 44.1 kHz give exactly 60 Hz, while 22.05 kHz takes 368 samples and 59.92 Hz.
void VLMDriftDSP::tapeHissBuildHum() {
    constexpr double a1 = 0.2298793709264015, a3 = 0.02264644307593059, a5 = 0.013867558288718891;
    const double sr = sampleRate;
    mHumPosition = 0;
    // At least one sample, since the next line divides by the length.
    mHumLength = std::max(1, static_cast<int>(std::lround(sr / 60)));
    const double f = sr / mHumLength;
    const double f1 = float(f), f3 = float(3 * f), f5 = float(5 * f);
    mHumTable.assign(mHumLength, 0.0);
    for (int i = 0; i < mHumLength; ++i) {
        const double t = i * 2 * kPi / sr;
        mHumTable[i] = a1 * std::sin(f1 * t) + a3 * std::sin(f3 * t) + a5 * std::sin(f5 * t);
    }
}

// Also runs after a failed allocate, when some of these are still null or empty, which reset and
// an empty assignment both accept.
void VLMDriftDSP::release() {
    mWorkBuffer.reset();
    mParameterList.reset();
    mSpeed.reset();
    mStereoPhase.reset();
    mPhaseOffset.reset();
    mWowDepth.reset();
    mFlutterDepth.reset();
    mWetDry.reset();
    mMultiplier.reset();
    mShape.reset();
    mSyncFade.reset();
    mWetBuffer.reset();
    mWetBufferNext.reset();
    mDelayTimes.reset();
    mDryDelay.reset();
    mWowDelay.reset();
    mFlutterDelay.reset();
    mPhaseBuffer.reset();
    mCosineBuffer.reset();
    mTriangleBuffer.reset();
    mScratch.reset();
    mModeFade.reset();
    mColourDesigns.cleanup();  // waits for a design in flight, which uses the scratch below
    mFirDesigner.reset();
    mDesignScratch = {};
    mCurveFrequencies = {};
    mCurve = {};
    mCurvePositions = {};
    mTapeEQ.reset();
    mDrive.reset();
    mSaturationLevel.reset();
    mSatLookup = {};
    mFloatBuffer.reset();
    mSatBuffer.reset();
    mSatPreFilter.reset();
    mSatHighpass.reset();
    mNoiseBuffer.reset();
    mModNoiseLevel.reset();
    mHissLevel.reset();
    mNoise.reset();
    mHissFilter.reset();
    mHumTable = {};
    mModSignal.reset();
    mModNoise.reset();
    mModSignalFilter.reset();
    mModNoiseFilter.reset();
    mDesigner.reset();
    mInputGain.reset();
    mOutputGain.reset();
}

// With mReady cleared, a later process call writes silence and a later reset does nothing, until
// init succeeds again.
void VLMDriftDSP::cleanup() {
    release();
    mReady = false;
    VLMAbstractDSP::cleanup();
}

// Drops every trace of earlier audio (delay lines, the EQ's convolution
// tails, filter memories) so that nothing of it replays after a host reset.
// Settings stay as they were: smoothers, LFO phases, the tape format in use,
// the random clock and the hum position.
void VLMDriftDSP::reset() {
    // Without a successful init the pointers below are null.
    if (!mReady)
        return;
    mWowDelay->clear();
    mFlutterDelay->clear();
    mDryDelay->clear();
    mTapeEQ->reset();
    for (VLMBiquadM<double>* bank : {mSatPreFilter.get(), mSatHighpass.get(), mHissFilter.get(),
                                     mModSignalFilter.get(), mModNoiseFilter.get()})
        bank->clear();
}

// ---------------------------------------------------------------------------
// Block and chunk loop

void VLMDriftDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext& context, bool) noexcept {
    if (!mReady) {
        // The output is cleared because the host may pass a buffer with old contents.
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    mOffline = context.offline;
    // The random settings are read once per block, ahead of the chunks that use them: percentages
    // become fractions, and the speed in Hz becomes a period in samples, so 0.5 Hz at 48 kHz is
    // 96000.
    if (changed(kRandomAmount))
        mRandomAmount = value(kRandomAmount) * 0.01f;
    if (changed(kRandomSmoothing))
        mRandomSmoothing = value(kRandomSmoothing) * 0.01f;
    if (changed(kRandomMode))
        setRandomTargets(static_cast<int>(value(kRandomMode)));
    if (changed(kRandomSpeed))
        mRandomPeriod = mSampleRateF / value(kRandomSpeed);

    VLMAudioBuffer<double>* work = mWorkBuffer.get();
    const unsigned L = static_cast<unsigned>(mChunkSize);
    // A host block may be longer than the work buffers, so it is cut into chunks; the last one
    // takes what is left.
    for (unsigned pos = 0; pos < frames; pos += L) {
        const unsigned n = std::min(L, frames - pos);
        // The position in beats of the chunk's first sample. At 120 BPM and 48 kHz, frame 512 is
        // 0.0213 beats into the block. While the transport stands still the position does not
        // move.
        mBeatPosition = beatPosition + (isPlaying ? pos / sampleRate * tempo / 60.0 : 0.0);
        work->fillFromTap(input, n, pos);
        process_inputGain(work, n);
        process_vibe(work, n);
        process_wf(work, n);
        process_tapeNoise(work, n);
        // The output gain's destination was set in process_inputGain, together with the input
        // gain's.
        mOutputGain->vRamp(n);
        mOutputGain->vMult(work, n);
        if (VLMDriftSketchFeed* feed = sketch())
            feed->outputFeed.processAudio(work, n, VLMDriftSketchFeed::kGainRange, 0);
        output->fillAtTap(work, n, pos);
        // Comes last, because the wow and flutter update of this chunk must still see the counter
        // that marks the end of a period.
        advanceRandomClock(n);
    }
    if (VLMDriftSketchFeed* feed = sketch())
        writeRandomPositions(*feed);
}

// Where the random modulation stands, from the first value of the last
// chunk's ramp of each smoother it drives: slot 0 the driven parameter (Amount
// in the Amount + Speed mode), slot 1 Speed in the modes that drive it, else
// the same as slot 0.
void VLMDriftDSP::writeRandomPositions(VLMDriftSketchFeed& feed) const noexcept {
    // The speed ramp is in Hz, and this maps 0.1..20 Hz back to 0..1.
    const auto speed = [this] { return (static_cast<float>(mSpeed->ramp[0]) - 0.1f) / 19.9f; };
    float first = 0, second = 0;
    switch (static_cast<int>(value(kRandomMode))) {
    case 1:
        first = second = speed();
        break;
    case 2:
        first = second = static_cast<float>(mWowDepth->ramp[0]);
        break;
    case 3:
        first = second = static_cast<float>(mShape->ramp[0]);
        break;
    case 4:
        // The phase smoothers hold one minus the phase, so the knob's position is recovered by
        // subtracting again. In mono there is no such smoother, and the position is 0.
        first = second = mStereo ? static_cast<float>(1 - mStereoPhase->ramp[0]) : 0.0f;
        break;
    case 5:
        first = second = static_cast<float>(1 - mPhaseOffset->ramp[0]);
        break;
    case 6:
        first = static_cast<float>(mWowDepth->ramp[0]);
        second = speed();
        break;
    default:
        break;
    }
    feed.setRandomPosition(0, first);
    feed.setRandomPosition(1, second);
}

// Takes up changes of both gains but applies the input gain alone. The input meter is fed after
// the gain.
void VLMDriftDSP::process_inputGain(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (changed(kInputGain))
        mInputGain->setDestWithMinPerc(value(kInputGain), 0.25);
    if (changed(kOutputGain))
        mOutputGain->setDestWithMinPerc(value(kOutputGain), 0.25);
    mInputGain->vRamp(n);
    mInputGain->vMult(buffer, n);
    if (VLMDriftSketchFeed* feed = sketch())
        feed->inputFeed.processAudio(buffer, n, VLMDriftSketchFeed::kGainRange, 0);
}

// ---------------------------------------------------------------------------
// Wow and flutter

bool VLMDriftDSP::drawDue(int pid, bool periodEnded) const noexcept {
    // Says whether pid gets a random value now. A knob moved during the period marks its parameter
    // as drawn, so the draw at the end of that period does not overwrite the position just set.
    // The mark goes when the clock wraps.
    return periodEnded && mRandomOn && mRandomTarget[pid] && !mRandomDrawn[pid];
}

float VLMDriftDSP::randomOffset() const noexcept {
    // One draw of the process-wide generator, in [-0.5, 0.5) x the amount.
    const float unit = static_cast<float>(VLMRandom::next()) * 4.656612873077393e-10f;  // 2^-31
    // Centres the draw on zero: an amount of 0.5 gives offsets from -0.25 to just under 0.25.
    return (unit - 0.5f) * mRandomAmount;
}

// A move that takes the chosen share of the random period whatever its size.
void VLMDriftDSP::setRandomRamp(Smoother& s, double destination) const {
    // A period of 96000 samples at 48 kHz with a smoothing of 0.5 gives 1000 ms, half of the two
    // seconds.
    const float ms = mRandomPeriod / mSampleRateF * mRandomSmoothing * 1000.0f;
    setRampTime(s, ms, std::abs(destination - s.value));
    s.setDestWithMinPerc(destination, 0.25);
}

// Modes 1 to 5 drive one parameter each and mode 6 drives Amount and Speed together. Any other
// mode clears all targets. Amount stands for the flutter depth too, which follows it.
void VLMDriftDSP::setRandomTargets(int mode) noexcept {
    mRandomOn = mode >= 1 && mode <= 6;
    mRandomTarget.fill(false);
    switch (mode) {
    case 1:
        mRandomTarget[kSpeed] = true;
        break;
    case 2:
        mRandomTarget[kAmount] = true;
        break;
    case 3:
        mRandomTarget[kShape] = true;
        break;
    case 4:
        mRandomTarget[kStereoPhase] = true;
        break;
    case 5:
        mRandomTarget[kPhaseOffset] = true;
        break;
    case 6:
        mRandomTarget[kAmount] = mRandomTarget[kSpeed] = true;
        break;
    default:
        break;
    }
}

// The wrap happens in the chunk that saw the period end, after its draws, and keeps the remainder
// so that the clock does not drift. With a period of 1000 and chunks of 512 the counter goes 0,
// 512, 1024; the third chunk draws, and the next one starts at 24 + 512 = 536.
void VLMDriftDSP::advanceRandomClock(unsigned n) noexcept {
    if (static_cast<float>(mRandomCounter) >= mRandomPeriod) {
        const auto period = static_cast<uint64_t>(mRandomPeriod);
        // A period below one sample truncates to 0, which must not reach the modulo.
        mRandomCounter = period > 0 ? mRandomCounter % period : 0;
        mRandomDrawn.fill(false);
    }
    mRandomCounter += n;
}

// Turns changed settings and due random draws into smoother destinations and pending sync
// settings. In most chunks nothing has changed and it returns early.
void VLMDriftDSP::wfUpdateParameters() noexcept {
    const bool periodEnded = static_cast<float>(mRandomCounter) >= mRandomPeriod;
    bool listed = periodEnded;
    for (int i = 0; i < mParameterList->count && !listed; ++i)
        listed = changed(mParameterList->pids[i]);
    if (!listed)
        return;
    const bool modeChanged = changed(kRandomMode);

    // The new rate source is not used at once but noted as pending, because the oscillator would
    // jump. process_wf starts a crossfade to it.
    if (changed(kRateMode)) {
        mSyncPending.rateMode = std::trunc(value(kRateMode));
        mSyncFadePending = true;
    }

    // Each target: a random draw at a period end, the knob with the period's
    // ramp while the random mode drives it, or the knob with the normal ramp.
    // `knob` is the normalised knob position, `toDestination` maps a position
    // in 0..1 (clamped above) to the smoother's destination.
    auto target = [&](int pid, bool knobChanged, double knob, double knobDestination, auto toDestination,
                      auto&& apply, auto&& restoreRamp) {
        if (drawDue(pid, periodEnded)) {
            // The draw is an offset around the knob, held to 0..1: a knob at 0.9 with an offset of
            // 0.3 lands on 1.
            const double x = std::max(knob + double(randomOffset()), 0.0);
            apply(toDestination(x < 1 ? x : 1.0), true);
        } else if (knobChanged || modeChanged) {
            // The knob stays in charge between draws. The mark keeps the draw at the end of this
            // period from replacing its value.
            if (mRandomOn && mRandomTarget[pid]) {
                apply(knobDestination, true);
                mRandomDrawn[pid] = true;
            } else {
                // Comes before apply, since an earlier random move may have left its own ramp time
                // in the smoother.
                restoreRamp();
                apply(knobDestination, false);
            }
        }
    };

    const double speed = value(kSpeed);
    // The position is linear in Hz, so a random offset is too, but the destination is a logarithm
    // because the smoother works on logarithms. A position of 0.5 is 10.05 Hz.
    target(
        kSpeed, changed(kSpeed), (speed - 0.1) / 19.9, std::log(speed),
        [](double x) { return std::log(x < 1 ? x * 19.9 + 0.1 : 20.0); },
        [&](double d, bool random) {
            if (random)
                setRandomRamp(*mSpeed, d);
            else
                mSpeed->setDestWithMinPerc(d, 0.25);
        },
        [&] { setRampTime(*mSpeed, 1000, mSpeedLogRange); });

    if (changed(kNote) || changed(kBPM)) {
        const float length = noteLength(static_cast<int>(value(kNote)));
        mSyncPending.noteLength = length;
        mSyncPending.bpm = value(kBPM);
        // Cycles per second of one note: 240 is 60 seconds times the 4 quarter notes of a whole
        // note. A quarter at 120 BPM gives 2 Hz. The result is held to the range of the Speed
        // knob, which the delay lines are sized for.
        const double r = double(value(kBPM)) / (double(length) * 240.0);
        mSyncPending.noteRate = r <= 0.1 ? 0.1f : r >= 20 ? 20.0f : float(r);
        // A new note or tempo is audible only where the note rate is in use, now or in the
        // oscillator being faded to. Otherwise the pending values simply wait.
        if (mSyncCurrent.rateMode == 1 || mSyncNext.rateMode == 1)
            mSyncFadePending = true;
    }
    if (changed(kTempoSync)) {
        // Switching the sync off needs no crossfade: the oscillator runs on from the phase it has.
        // Switching it on makes the phase jump to the song position, so that goes through a fade.
        if (value(kTempoSync) == 0) {
            mSyncPending.tempoSync = mSyncNext.tempoSync = mSyncCurrent.tempoSync = 0;
        } else {
            mSyncPending.tempoSync = 1;
            if (mSyncCurrent.rateMode == 1 || mSyncNext.rateMode == 1)
                mSyncFadePending = true;
        }
    }
    if (changed(kAmountMultiplier))
        mMultiplier->setDestWithMinPerc(amountMultiplier(static_cast<int>(value(kAmountMultiplier))), 0.25);

    // The flutter depth is a share of the amount, from 0 to 2: a flutter setting of 50 % gives the
    // same depth as wow. One random draw of the amount moves both, so their ratio holds.
    const float flutterShare = value(kFlutterAmount) * 0.01f * 2.0f;
    const double amount = value(kAmount) * 0.01;
    target(
        kAmount, changed(kAmount) || changed(kFlutterAmount), value(kAmount) / 100.0, amount,
        [](double x) { return x; },
        [&](double a, bool random) {
            if (random) {
                setRandomRamp(*mWowDepth, a);
                setRandomRamp(*mFlutterDepth, flutterShare * a);
            } else {
                mWowDepth->setDestWithMinPerc(a, 0.25);
                mFlutterDepth->setDestWithMinPerc(flutterShare * a, 0.25);
            }
        },
        [&] {
            setRampTime(*mWowDepth, 500, 1);
            setRampTime(*mFlutterDepth, 500, 1);
        });

    auto plain = [this](Smoother& s) {
        return [&s, this](double d, bool random) {
            if (random)
                setRandomRamp(s, d);
            else
                s.setDestWithMinPerc(d, 0.25);
        };
    };
    auto restore = [this](Smoother& s, double rampMs) {
        return [&s, rampMs, this] { setRampTime(s, rampMs, 1); };
    };

    target(
        kShape, changed(kShape), value(kShape) / 100.0, value(kShape) * 0.01, [](double x) { return x; },
        plain(*mShape), restore(*mShape, 1000));
    // The destination is one minus the phase, so adding it and dropping the whole cycles shifts
    // the oscillator back: 90 degrees become 0.75. It also keeps the sum non-negative, as frac
    // needs.
    if (mStereo)
        target(
            kStereoPhase, changed(kStereoPhase), value(kStereoPhase) / 360.0, 1 - value(kStereoPhase) / 360.0,
            [](double x) { return 1 - x; }, plain(*mStereoPhase), restore(*mStereoPhase, 500));
    target(
        kPhaseOffset, changed(kPhaseOffset), value(kPhaseOffset) / 360.0, 1 - value(kPhaseOffset) / 360.0,
        [](double x) { return 1 - x; }, plain(*mPhaseOffset), restore(*mPhaseOffset, 500));

    if (changed(kWetDry))
        mWetDry->setDestWithMinPerc(value(kWetDry) * 0.01, 0.25);
}

// Wow and flutter run in series and their result is mixed with an equally delayed dry signal. On
// return the buffer holds the mix.
void VLMDriftDSP::process_wf(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    wfUpdateParameters();

    // A change that comes during a fade waits until that fade has ended, and the next one then
    // takes the latest pending settings. The new oscillator starts from the present phase of the
    // old one, so they part gradually unless the new one is locked to the song.
    if (mSyncFadePending && !mSyncFading) {
        mSyncFadePending = false;
        mSyncFading = true;
        mSyncFade->value = mSyncFade->destination = mSyncFade->previousValue = 0;
        mSyncFade->ramping = false;
        mSyncFade->setDestWithMinPerc(1, 0.25);
        mWowPhaseNext = mWowPhase;
        mFlutterPhaseNext = mFlutterPhase;
        mSyncNext = mSyncPending;
    }

    // Each ramp is rendered once per chunk, before anything reads it. The wow line, the flutter
    // line and both sides of a sync fade then use the same ramps.
    mMultiplier->vRamp(n);
    mSpeed->vRamp(n);
    if (mStereo)
        mStereoPhase->vRamp(n);
    mPhaseOffset->vRamp(n);
    mWowDepth->vRamp(n);
    mFlutterDepth->vRamp(n);
    mWetDry->vRamp(n);
    mShape->vRamp(n);

    // Dry path, aligned with the wet path at zero modulation.
    const unsigned channels = buffer->numChannels;
    // The dry line takes the input before the buffer is overwritten below.
    mDryDelay->fill(buffer, n);
    auto readDry = [&](int delay) {
        for (unsigned c = 0; c < channels; ++c)
            vd::copy(mDryDelay->at(int(c), static_cast<long>(mDryDelay->blockStart(n)) - delay),
                     buffer->channels[c], n);
    };
    // Delays the wet path's input by the pad. The wow line has to be filled between this read and
    // the next, which replaces the buffer with the dry signal for the mix.
    if (mLatencyPad != 0)
        readDry(mLatencyPad);
    mWowDelay->fill(buffer, n);
    readDry(mLatencyPad + mWetLatency);

    // Rendered here and not in readWetPath, because both lines must fade along the same ramp.
    if (mSyncFading)
        mSyncFade->vRamp(n);
    readWetPath(*mWowDelay, mWowSpecs, mWowPhase, mWowPhaseNext, *mWowDepth, mWowDelayRange, n);
    // Flutter reads what wow has just produced. The second call then overwrites mWetBuffer with
    // the finished wet signal.
    mFlutterDelay->fill(mWetBuffer.get(), n);
    readWetPath(*mFlutterDelay, mFlutterSpecs, mFlutterPhase, mFlutterPhaseNext, *mFlutterDepth,
                mFlutterDelayRange, n);
    // The new oscillator takes over after both lines have used this chunk's ramp, which ends at 1.
    // Earlier, the flutter line would miss the end of the fade.
    if (mSyncFading && mSyncFade->value == 1.0) {
        mSyncFading = false;
        mSyncCurrent = mSyncNext;
        mWowPhase = mWowPhaseNext;
        mFlutterPhase = mFlutterPhaseNext;
    }

    for (unsigned c = 0; c < channels; ++c)
        mWetDry->vCrossfadeEqPwr(mScratch->channels[0], mWetBuffer->channels[c], buffer->channels[c],
                                 buffer->channels[c], n);
    if (VLMDriftSketchFeed* feed = sketch())
        feed->setWowPhase(static_cast<float>(mWowPhase));
}

// One modulated line into mWetBuffer: the current oscillator's read, and
// while a sync fade runs, the faded-to oscillator's read mixed in by its ramp.
void VLMDriftDSP::readWetPath(VLMInterpolatedDelay<float>& line, const lfoSpecs& specs, double& phase,
                              double& phaseNext, Smoother& depth, double* range, unsigned n) noexcept {
    // A line holding a short window widens it before a read goes beyond it.
    if (wfModulate(specs, phase, mSyncCurrent, depth, n) > double(line.heldDelay()))
        line.growToLongest();
    // Has to follow its wfModulate call directly: the delay times live in a shared buffer, which
    // the next call overwrites.
    readModulatedLine(line, *mWetBuffer, n);
    if (mSyncFading) {
        if (wfModulate(specs, phaseNext, mSyncNext, depth, n) > double(line.heldDelay()))
            line.growToLongest();
        readModulatedLine(line, *mWetBufferNext, n);
        for (unsigned c = 0; c < mWetBuffer->numChannels; ++c)
            mSyncFade->vCrossfade(mWetBufferNext->channels[c], mWetBuffer->channels[c],
                                  mWetBuffer->channels[c], n);
    }
    // During a fade this is the range of the oscillator faded to, because that one was computed
    // last.
    range[0] = mDelayExtent[0];
    range[1] = mDelayExtent[1];
}

void VLMDriftDSP::readModulatedLine(VLMInterpolatedDelay<float>& line, VLMAudioBuffer<double>& out,
                                    unsigned n) noexcept {
    const double start = line.blockStart(n);
    unsigned c = 0;
    // Two channels at the same delay times (no stereo phase) are read together.
    for (; c + 2 <= out.numChannels; c += 2) {
        const double* delays = mDelayTimes->channels[c];
        // Compares the bytes, so the shared read is taken for exactly equal delay times and not
        // for nearly equal ones.
        if (std::memcmp(delays, mDelayTimes->channels[c + 1], n * sizeof(double)) == 0) {
            line.processDelaysForPair(int(c), int(c + 1), start, delays, out.channels[c], out.channels[c + 1],
                                      n);
        } else {
            line.processDelaysForCh(int(c), start, delays, out.channels[c], n);
            line.processDelaysForCh(int(c + 1), start, mDelayTimes->channels[c + 1], out.channels[c + 1], n);
        }
    }
    for (; c < out.numChannels; ++c)
        line.processDelaysForCh(int(c), start, mDelayTimes->channels[c], out.channels[c], n);
}

// Fills mPhaseBuffer with one wrapped phase per frame and channel, and moves the oscillator's
// phase to the chunk's last frame.
void VLMDriftDSP::updatePhasor(const lfoSpecs& specs, double& phase, const lfoSyncParams& sync,
                               unsigned n) noexcept {
    const double m = specs.rateMultiplier;
    double* ph = mPhaseBuffer->channels[0];
    // Increments in cycles per sample.
    if (sync.rateMode == 0) {
        vd::scale(mSpeed->ramp, m / sampleRate, ph, n);
    } else {
        vd::fill(m / sampleRate * sync.noteRate, ph, n);
    }
    double p0;
    // Locked to the song: the phase comes from the beat position and not from the previous chunk,
    // so a jump of the transport is followed at once. With a quarter note the wow makes one cycle
    // per beat, and beat 2.25 gives a phase of 0.25. floor also wraps a negative position into
    // 0..1.
    if (sync.rateMode != 0 && sync.tempoSync != 0 && isPlaying) {
        const double x = m * mBeatPosition / (double(sync.noteLength) * 4);
        p0 = x - std::floor(x);
    } else {
        p0 = phase + ph[0];
    }
    double running = p0;
    ph[0] = p0;
    // Sums the increments in place. Slot 0 already holds the starting phase, so its own increment
    // must not be added again.
    for (unsigned i = 1; i < n; ++i) {
        running += ph[i];
        ph[i] = running;
    }
    for (unsigned i = 0; i < n; ++i)
        ph[i] = frac(ph[i]);
    // Saved before the offsets are added; otherwise they would build up from chunk to chunk.
    phase = ph[n - 1];

    auto addOffset = [n](const Smoother& s, const double* from, double* to) {
        if (s.ramping) {
            for (unsigned i = 0; i < n; ++i)
                to[i] = frac(from[i] + s.ramp[i]);
        } else if (s.value != std::trunc(s.value)) {
            for (unsigned i = 0; i < n; ++i)
                to[i] = frac(from[i] + s.value);
        } else if (to != from) {
            vd::copy(from, to, n);
        }
    };
    // The general offset moves all channels. The stereo offset comes on top of it for the second
    // channel, and further channels follow the first.
    addOffset(*mPhaseOffset, ph, ph);
    const unsigned channels = mPhaseBuffer->numChannels;
    if (mStereo)
        addOffset(*mStereoPhase, ph, mPhaseBuffer->channels[1]);
    for (unsigned c = mStereo ? 2 : 1; c < channels; ++c)
        vd::copy(ph, mPhaseBuffer->channels[c], n);
}

void VLMDriftDSP::makeTriIntegral(const double* phase, double* out, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i)
        out[i] = triIntegral(phase[i]);
}

// Computes a chunk of delay times into mDelayTimes and returns the longest of them, so the caller
// can widen the line before it reads.
double VLMDriftDSP::wfModulate(const lfoSpecs& specs, double& phase, const lfoSyncParams& sync,
                               Smoother& depth, unsigned n) noexcept {
    updatePhasor(specs, phase, sync, n);
    // The swing in samples that gives the wanted pitch deviation at a rate of 1 Hz. Wow at depth 1
    // and 48 kHz gives 681 samples, 14 ms. The pitch change depends on how fast the delay moves,
    // so the loop below divides by the rate: at half the rate the swing must be twice as wide.
    const double scale =
        std::abs((1 - std::exp2(specs.depthSemitones / 12)) * sampleRate * 0.5) / specs.rateMultiplier;
    const double* s = mShape->ramp;
    // The line is recognised by the address of its specs, so a copy of mFlutterSpecs would get the
    // wow line's limit.
    const double maxDelay = &specs == &mFlutterSpecs ? mFlutterMaxDelay : mWowMaxDelay;
    // The shapes' weights; rint rounds to nearest even as nearbyint does (the
    // rounding mode is never changed here) and expands inline.
    const auto integralWeight = [](double v) { return std::clamp(1 - 2 * v, 0.0, 1.0); };
    // The three weights sum to 1 over the Shape range: 0 is the pure integral, 0.5 the pure cosine
    // and 1 the pure triangle. At 0.25 the integral and the cosine count half each.
    const auto cosineWeight = [](double v) { return 2 * std::abs(std::rint(v) - v); };
    const auto triangleWeight = [](double v) { return std::clamp(2 * v - 1, 0.0, 1.0); };
    // A shape whose weight is 0 all through the chunk adds exactly +0 to every
    // delay time (its weight times a finite value), so it is not computed:
    // the integral's weight is 0 from Shape 0.5 up, the cosine's at 0 and 1,
    // the triangle's up to 0.5. A Shape at rest holds one value all through.
    bool integralUsed = false, cosineUsed = false, triangleUsed = false;
    for (unsigned i = 0; i < (mShape->ramping ? n : 1u); ++i) {
        integralUsed |= s[i] < 0.5;
        cosineUsed |= s[i] != std::rint(s[i]);
        triangleUsed |= s[i] > 0.5;
    }
    // A channel whose phases equal the first channel's (no stereo phase, or
    // more than two outputs) gets the first channel's delay times as they are.
    const unsigned channels = mDelayTimes->numChannels;
    std::array<bool, 8> copied{};
    // Must be done before the loop over the channels, which may overwrite the first channel's
    // phases. The flags cover eight channels, and any beyond that are computed in full.
    for (unsigned c = 1; c < channels && c < copied.size(); ++c) {
        const double* first = mPhaseBuffer->channels[0];
        copied[c] = std::memcmp(first, mPhaseBuffer->channels[c], n * sizeof(double)) == 0;
    }
    double longest = 0;
    for (unsigned c = 0; c < channels; ++c) {
        double* out = mDelayTimes->channels[c];
        if (c < copied.size() && copied[c]) {
            vd::copy(mDelayTimes->channels[0], out, n);
            continue;
        }
        double* x = mPhaseBuffer->channels[c];
        const double* tri = mTriangleBuffer->channels[c];
        const double* cosine = mCosineBuffer->channels[c];
        if (triangleUsed) {
            double* t = mTriangleBuffer->channels[c];
            for (unsigned i = 0; i < n; ++i)
                t[i] = 2 * std::abs(std::rint(x[i]) - x[i]);
        }
        if (cosineUsed) {
            double* k = mCosineBuffer->channels[c];
            for (unsigned i = 0; i < n; ++i)
                k[i] = 0.5 - 0.5 * std::cos(2 * kPi * x[i]);
        }
        // Overwrites the phases in place, so it has to follow the triangle and the cosine, which
        // read them.
        if (integralUsed)
            makeTriIntegral(x, x, n);
        // The cubic of a re-targeted smoother may overshoot its destination;
        // the line is never read outside the span that init sized it for.
        const double* d = depth.ramp;
        const double* m = mMultiplier->ramp;
        const auto delays = [&](auto weights, auto rate) {
            for (unsigned i = 0; i < n; ++i) {
                const auto [a, b, t] = weights(i);
                // The buffer of a skipped shape still holds values from before. Its weight of 0
                // takes them out of the sum.
                const double y = a * x[i] + b * cosine[i] + t * tri[i];
                out[i] = std::clamp(y * d[i] * scale * m[i] / rate(i), 0.0, maxDelay);
            }
        };
        const auto perSample = [&](unsigned i) {
            return std::array<double, 3>{integralWeight(s[i]), cosineWeight(s[i]), triangleWeight(s[i])};
        };
        // For a Shape at rest the weights are worked out once, and the loop below is built with
        // constants instead of a calculation per frame.
        const std::array<double, 3> atRest{integralWeight(s[0]), cosineWeight(s[0]), triangleWeight(s[0])};
        const auto constant = [&](unsigned) { return atRest; };
        const double noteRate = sync.noteRate;
        const double* speed = mSpeed->ramp;
        const auto note = [noteRate](unsigned) { return noteRate; };
        const auto atSpeed = [speed](unsigned i) { return speed[i]; };
        if (mShape->ramping)
            sync.rateMode != 0 ? delays(perSample, note) : delays(perSample, atSpeed);
        else
            sync.rateMode != 0 ? delays(constant, note) : delays(constant, atSpeed);

        // The chunk's extent: channel 0's range for the sketch and tests, the
        // longest delay of all for the line's window.
        double low = out[0], high = out[0];
        for (unsigned i = 1; i < n; ++i) {
            low = out[i] < low ? out[i] : low;
            high = out[i] > high ? out[i] : high;
        }
        if (c == 0) {
            mDelayExtent[0] = low;
            mDelayExtent[1] = high;
        }
        longest = std::max(longest, high);
    }
    return longest;
}

// ---------------------------------------------------------------------------
// Tape colour

const double* VLMDriftDSP::responseTableFor(int mode) const noexcept {
    switch (mode) {
    case 1:
        return rv_75ips_fr;
    case 2:
        return p424_norm_l_fr;
    default:
        return rv_15ips_fr;
    }
}

const double* VLMDriftDSP::saturationTableFor(int mode) const noexcept {
    switch (mode) {
    case 1:
        return rv_75ips_sat;
    case 2:
        return p424_norm_l_sat;
    default:
        return rv_15ips_sat;
    }
}

namespace {
// Colour scaling of the measured curve: 100 % is the measurement, above that
// the curve steepens faster so that 200 % gives 2.70346... times the table.
double colorCurveScale(double c) { return c <= 1 ? c : c * 1.7034609349399998 - 0.7034609349399998; }
}  // namespace

// Copies the three settings, so the design on the background queue works from one consistent set
// and does not read parameters that may be changing.
VLMDriftDSP::ColourRequest VLMDriftDSP::colourRequest() const noexcept {
    return {value(kAnalogOnOff), value(kAnalogColor), value(kAnalogMode)};
}

// Runs on the design queue, so everything it writes to is kept from the audio thread. The finished
// partitions go into the design passed in.
void VLMDriftDSP::designColour(const ColourRequest& r, ColourDesign& design) noexcept {
    if (r.analogOn != 0) {
        const double scale = colorCurveScale(r.colour * 0.01);
        const double* table = responseTableFor(static_cast<int>(r.mode));
        // Converts Hz to table positions, with entries 5.86 Hz apart. At 48 kHz and 8192 taps, bin
        // 100 is 585.94 Hz and falls on position 100.
        vd::scale(mCurveFrequencies.data(), 0.17066666666666666, mCurvePositions.data(), mCurvePoints);
        vd::lookupLinear(table, kResponseEntries, mCurvePositions.data(), mCurve.data(), mCurvePoints);
        vd::scale(mCurve.data(), scale, mCurve.data(), mCurvePoints);
    } else {
        // Off is designed as a curve of zeros and not as a bypass, so the EQ crossfades to it like
        // any other setting and stays in the path.
        vd::clear(mCurve.data(), mCurvePoints);
    }
    mTapeEQ->design(*mFirDesigner, mCurve.data(), mDesignScratch.data(), design);
}

// A change of the curve's settings asks for a design; the design due at this
// chunk is taken up by the EQ once its running crossfade has ended, and the EQ
// crossfades to it.
void VLMDriftDSP::vibeUpdateCurve(unsigned n) noexcept {
    // Called for every chunk, changed or not, since the time at which a design is due is counted
    // in frames.
    mColourDesigns.beginBlock(n, mOffline);
    if (changed(kAnalogColor) || changed(kAnalogOnOff) || changed(kAnalogMode))
        mColourDesigns.request(colourRequest());
    // A design that is due stays where it is until a later chunk finds the crossfade finished.
    if (!mTapeEQ->acceptsDesign())
        return;
    if (const ColourDesign* fresh = mColourDesigns.adopt())
        mTapeEQ->loadDesign(*fresh);
}

// Sets the drive into the saturation curve and the level of what the curve adds.
void VLMDriftDSP::vibeUpdateGains() noexcept {
    if (value(kAnalogOnOff) == 0) {
        mDrive->setDestWithMinPerc(1, 0.25);
        mSaturationLevel->setDestWithMinPerc(0, 0.25);
        return;
    }
    const double c = value(kAnalogColor) * 0.01;
    const double s = value(kAnalogSaturation) * 0.01;
    // Above 100 % the colour curve grows, and this many dB are taken off the drive and given back
    // to the saturation level. It is 0 at 100 % and about 2.84 dB at 200 %.
    const double e = c >= 1 ? (colorCurveScale(c) - 1) * 1.6645330220413117 : 0.0;
    // Up to 100 % the setting fades the saturation in at a fixed drive. Beyond that the level
    // stays and the drive rises, by 7.5 dB at 150 %. Both branches agree at 100 %, so the control
    // has no step there.
    if (s < 1) {
        mDrive->setDestWithMinPerc(dbToGain(-e), 0.25);
        mSaturationLevel->setDestWithMinPerc(s * dbToGain(e), 0.25);
    } else {
        const float overdrive = 15.0f * (float(s) - 1.0f);
        mDrive->setDestWithMinPerc(dbToGain(overdrive - e), 0.25);
        mSaturationLevel->setDestWithMinPerc(dbToGain(e), 0.25);
    }
}

// Holds back a change of tape format until the fade says the switch is due. The filters and
// mAnalogMode, which selects the saturation table, change at that same moment. A second change
// before then just replaces the pending one.
void VLMDriftDSP::process_vibeFade(VLMAudioBuffer<double>*, unsigned n) noexcept {
    VLMFadeInFadeOut& fade = *mModeFade;
    if (changed(kAnalogMode)) {
        mPendingAnalogMode = static_cast<int>(value(kAnalogMode));
        fade.requestSwitch(0);
    }
    if (fade.takeDueSwitch(0)) {
        mAnalogMode = mPendingAnalogMode;
        vibeSetFilterForType(mAnalogMode);
        setNoiseFilterForType(mAnalogMode);
    }
    fade.advance(n);
}

// The fade comes first, as it decides the format that the rest of the chunk uses. The modulation
// noise is added between the EQ and the drive, and is therefore saturated along with the signal.
void VLMDriftDSP::process_vibe(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    process_vibeFade(buffer, n);
    vibeUpdateCurve(n);
    if (changed(kAnalogSaturation) || changed(kAnalogColor) || changed(kAnalogOnOff))
        vibeUpdateGains();

    mFloatBuffer->fill(buffer, n);
    mTapeEQ->performFir(mFloatBuffer.get(), n);
    buffer->fill(mFloatBuffer.get(), n);

    process_tapeNoiseMod(buffer, n);

    mDrive->vRamp(n);
    mDrive->vMult(buffer, n);
    mSaturationLevel->vRamp(n);
    // A copy of the driven signal, from which the curve makes the part to be added. The driven
    // signal itself stays in buffer.
    mSatBuffer->fill(buffer, n);
    const unsigned channels = buffer->numChannels;
    mSatPreFilter->process(mSatBuffer->channels, channels, n);

    // The drive's ramp becomes D^0.8, the make-up of the driven signal (one
    // power for a drive at rest: its ramp holds one value).
    double* makeup = mDrive->ramp;
    if (mDrive->ramping) {
        for (unsigned i = 0; i < n; ++i)
            makeup[i] = std::pow(makeup[i], 0.8);
    } else {
        vd::fill(std::pow(makeup[0], 0.8), makeup, n);
    }

    const double* table = saturationTableFor(mAnalogMode);
    // Fades the input of the curve and not its output, so the direct signal is untouched while the
    // format changes.
    mModeFade->apply(mSatBuffer.get(), n);
    // With the level resting at 0 nothing would be added, so the lookup and the high-pass are
    // skipped.
    const bool saturating = mSaturationLevel->ramping || mSaturationLevel->value != 0;
    if (saturating) {
        for (unsigned c = 0; c < channels; ++c) {
            double* sat = mSatBuffer->channels[c];
            double* positions = mSatLookup.data();
            for (unsigned i = 0; i < n; ++i)
                positions[i] = 1024 * sat[i] + 2048;
            // Runs in place: the positions go in and the curve's values come out in the same
            // array. The samples in sat stay as they were for the range check that follows.
            vd::lookupLinear(table, kSaturationPoints, positions, positions, n);
            // Beyond +-2 the curve continues along its end slopes.
            for (unsigned i = 0; i < n; ++i)
                if (sat[i] > 2 || sat[i] < -2)
                    positions[i] = saturationResidual(table, sat[i]);
            vd::copy(positions, sat, n);
        }
        mSatHighpass->process(mSatBuffer->channels, channels, n);
    }
    for (unsigned c = 0; c < channels; ++c) {
        double* sat = mSatBuffer->channels[c];
        double* out = buffer->channels[c];
        if (saturating) {
            vd::multiply(sat, mSaturationLevel->ramp, sat, n);
            vd::add(out, sat, out, n);
        } else {
            // The drive meter reads this buffer below, so it must hold silence and not the driven
            // signal.
            vd::clear(sat, n);
        }
        // Both parts are divided by D^0.8, so most of the drive's gain is taken back: a drive of 4
        // is divided by 3.03 and leaves 1.32. The added part is scaled too, for the meter that
        // reads it.
        for (unsigned i = 0; i < n; ++i) {
            out[i] /= makeup[i];
            sat[i] /= makeup[i];
        }
    }
    if (VLMDriftSketchFeed* feed = sketch())
        feed->driveFeed.processAudio(mSatBuffer.get(), n, VLMDriftSketchFeed::kDriveRange, 0);
}

// Lets the scratch filter work out one shelf and copies it into a section of the target. The five
// coefficients are the numerator followed by the last two of the denominator, whose first is 1.
void VLMDriftDSP::designSection(VLMBiquad<double>& filter, unsigned section, double frequency, double gainDb,
                                double third, VLMBiquadType type) noexcept {
    mDesigner->setCoefFromSpecs(frequency, gainDb, third, 0, type);
    const double* c = mDesigner->pendingCoefficients();
    const double num[3] = {c[0], c[1], c[2]};
    const double den[3] = {1, c[3], c[4]};
    filter.setCoefFromNumDen(num, den, section);
}

// Channel 0 is designed once, and the others take its pending coefficients, so all channels change
// alike.
void VLMDriftDSP::copyFirstToOthers(VLMBiquadM<double>& bank) noexcept {
    for (unsigned c = 1; c < bank.numChannels(); ++c)
        bank[c].takePendingFrom(bank[0]);
}

void VLMDriftDSP::vibeSetFilterForType(int mode) noexcept {
    struct Design {
        double lowF, lowGain, lowSlope, highF, highGain, highSlope, allpassOmega, gain;
    };
    static constexpr Design kDesigns[3] = {
        {45, 7.5, 0.5, 8000, 3.5, 0.5, 209.0730685865673, 0.8912509381337456},
        {65, 10, 0.5, 1000, 5, 0.5, 214.64855736807604, 0.5956621435290105},
        {54, 12, 1, 1250, 1, 1, 358.4152577558866, 0.81752303794365},
    };
    // Modes other than 1 and 2 use row 0, in step with the response and saturation tables.
    const Design& d = kDesigns[mode == 1 || mode == 2 ? mode : 0];
    VLMBiquad<double>& first = (*mSatPreFilter)[0];
    first.resetCoef();
    designSection(first, 0, d.lowF, d.lowGain, d.lowSlope, VLMBiquadType::lowShelf);
    designSection(first, 1, d.highF, d.highGain, d.highSlope, VLMBiquadType::highShelf);
    // A first-order all-pass: the numerator and denominator mirror each other, so every frequency
    // keeps its level and just the phase turns, from inverted at 0 Hz to unchanged at half the
    // sample rate.
    const double K = 2 * sampleRate / d.allpassOmega;
    const double apNum[3] = {(K - 1) / (K + 1), -1, 0};
    const double apDen[3] = {1, (1 - K) / (K + 1), 0};
    first.setCoefFromNumDen(apNum, apDen, 2);
    const double gainNum[3] = {d.gain, 0, 0};
    const double unitDen[3] = {1, 0, 0};
    // A section with a lone first coefficient is a plain gain, which saves a separate pass over
    // the audio.
    first.setCoefFromNumDen(gainNum, unitDen, 3);
    copyFirstToOthers(*mSatPreFilter);
}

// ---------------------------------------------------------------------------
// Tape noise and hum

void VLMDriftDSP::setNoiseFilterForType(int mode) noexcept {
    // Unlike the saturation filters, which fall back to row 0, an unknown mode keeps the noise
    // filters as they are.
    if (mode < 0 || mode > 2)
        return;
    struct Design {
        double modF, modGain, modSlope;
        double bandF, bandQ;
        double hiss[3][3];  // frequency, gain, slope of the three shelves
    };
    static constexpr Design kDesigns[3] = {
        {1000, -29, 0.2, 32, 2, {{220, 17, 0.70710678}, {8000, 4.5, 0.5}, {28000, -12, 0.70710678}}},
        {1000, -36, 0.5, 75, 1.8, {{330, 22, 0.43}, {8000, 3, 0.5}, {28000, -12, 0.70710678}}},
        {2400, -42.5, 0.9, 40, 0.5, {{370, 18.25, 0.6}, {19500, 8.25, 2}, {30000, -13, 1}}},
    };
    const Design& d = kDesigns[mode];
    mModSignalFilter->setCoefFromSpecs(d.modF, d.modGain, d.modSlope, 0, VLMBiquadType::lowShelf);

    // Band-pass of 0 dB peak, with no upper limit on the frequency.
    const double w0 = 2 * kPi * d.bandF / sampleRate;
    const double alpha = std::sin(w0) / (2 * d.bandQ);
    const double num[3] = {alpha, 0, -alpha};
    const double den[3] = {1 + alpha, -2 * std::cos(w0), 1 - alpha};
    VLMBiquad<double>& band = (*mModNoiseFilter)[0];
    band.resetCoef();
    band.setCoefFromNumDen(num, den, 0);
    copyFirstToOthers(*mModNoiseFilter);

    VLMBiquad<double>& hiss = (*mHissFilter)[0];
    hiss.resetCoef();
    designSection(hiss, 0, d.hiss[0][0], d.hiss[0][1], d.hiss[0][2], VLMBiquadType::lowShelf);
    designSection(hiss, 1, d.hiss[1][0], d.hiss[1][1], d.hiss[1][2], VLMBiquadType::highShelf);
    designSection(hiss, 2, d.hiss[2][0], d.hiss[2][1], d.hiss[2][2], VLMBiquadType::highShelf);
    copyFirstToOthers(*mHissFilter);
}

// Even samples first, then odd ones: the noise factor's spectrum is folded
// down before the band-pass picks its low-frequency part. An odd chunk has one
// even sample more than odd ones; every sample is used once.
void VLMDriftDSP::foldEvensFirst(const double* from, double* to, unsigned n) noexcept {
    // The larger half goes to the even samples: for n = 5 the order is 0, 2, 4, 1, 3.
    const unsigned evens = n - n / 2;
    for (unsigned i = 0; i < evens; ++i)
        to[i] = from[2 * i];
    for (unsigned i = 0; i < n / 2; ++i)
        to[evens + i] = from[2 * i + 1];
}

// Makes noise that follows the signal: the product of the filtered signal and a slow noise is
// added to the buffer, so it falls silent when the signal does.
void VLMDriftDSP::process_tapeNoiseMod(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (changed(kAnalogColor) || changed(kAnalogNoiseGain) || changed(kAnalogOnOff) || changed(kAnalogMode)) {
        const NoiseLevels levels =
            noiseLevelsFor(value(kAnalogOnOff) != 0, value(kAnalogNoiseGain),
                           static_cast<int>(value(kAnalogMode)), value(kAnalogColor), sampleRate);
        mHissLevel->setDestWithMinPerc(levels.hiss, 0.25);
        mModNoiseLevel->setDestWithMinPerc(levels.modulation, 0.25);
    }
    const unsigned channels = buffer->numChannels;
    mModSignal->fill(buffer, n);
    // The chunk's single draw of noise. The folding writes to another buffer, because
    // process_tapeNoise turns this one into hiss later in the same chunk.
    mNoise->processInternal(mNoiseBuffer.get(), n, false);
    for (unsigned c = 0; c < channels; ++c)
        foldEvensFirst(mNoiseBuffer->channels[c], mModNoise->channels[c], n);
    // Just a faster route for two channels: each channel still goes through its own two filters.
    if (channels == 2) {
        // Both one-section filters of both channels side by side.
        VLMBiquad<double>::processFour(
            (*mModSignalFilter)[0], mModSignal->channels[0], (*mModSignalFilter)[1], mModSignal->channels[1],
            (*mModNoiseFilter)[0], mModNoise->channels[0], (*mModNoiseFilter)[1], mModNoise->channels[1], n);
    } else {
        mModSignalFilter->process(mModSignal->channels, channels, n);
        mModNoiseFilter->process(mModNoise->channels, channels, n);
    }
    mModNoiseLevel->vRamp(n);
    mModNoiseLevel->vMult(mModNoise.get(), n);
    for (unsigned c = 0; c < channels; ++c)
        vd::multiplyAdd(mModSignal->channels[c], mModNoise->channels[c], buffer->channels[c],
                        buffer->channels[c], n);
}

// Filters the noise that process_tapeNoiseMod left in mNoiseBuffer, so it must run after that and
// once per chunk. The hum joins after the filter, and the hiss level then scales both.
void VLMDriftDSP::process_tapeNoise(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    const unsigned channels = buffer->numChannels;
    mHissFilter->process(mNoiseBuffer->channels, channels, n);
    // One cycle of hum, read on from where the last chunk stopped.
    if (mHumPosition >= mHumLength)
        mHumPosition = 0;
    unsigned done = 0;
    while (done < n) {
        // Copies up to the end of the table or of the chunk, whichever comes first. With 800
        // entries and 512 frames, a second chunk adds 288 from position 512 and then 224 from the
        // start.
        const unsigned piece = std::min<unsigned>(n - done, mHumLength - mHumPosition);
        for (unsigned c = 0; c < channels; ++c)
            vd::add(mNoiseBuffer->channels[c] + done, mHumTable.data() + mHumPosition,
                    mNoiseBuffer->channels[c] + done, piece);
        done += piece;
        mHumPosition += piece;
        if (done < n)
            mHumPosition = 0;
    }
    mHissLevel->vRamp(n);
    mHissLevel->vMult(mNoiseBuffer.get(), n);
    for (unsigned c = 0; c < channels; ++c)
        vd::scaleAdd(mNoiseBuffer->channels[c], kHissMix, buffer->channels[c], buffer->channels[c], n);
}

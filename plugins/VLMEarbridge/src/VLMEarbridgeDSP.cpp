/*
 * Turns a stereo block into loudspeaker-like headphone sound. Each block is widened to double and
 * then runs in place through crossfeed, a float FIR equaliser, monitor switches, balance, soft
 * start and output gain, before it is narrowed into the output. Parameters are polled once per
 * block through `changed`, and most of them move ramps so that a new setting glides in. `init` has
 * to succeed before `process` gives anything but silence, since `mReady` guards the buffers that
 * `allocate` makes. Equaliser designs are requested by one block and may be taken up by a later
 * one, so their working buffers belong to the designer's callback and not to the audio path.
 */
#include "plugins/VLMEarbridge/src/VLMEarbridgeDSP.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDown3dB = 0.7079457843841379;    // 10^(-3/20)
constexpr double kGainPerAmount = 0.00941;         // Amount 100 -> g 0.941
// At Amount 100, g is 0.941, so the sum of direct and cross signal is scaled by 1 - 0.205672 *
// 0.941 = 0.806.
constexpr double kCompensation = 0.205672;         // level compensation per unit of g
constexpr double kDbPerNeper = 8.685889638065037;  // 20 / ln 10
// Exponent of frequency over corner in `designEQ`; 2 gives the magnitude of a first-order
// low-pass.
constexpr double kEqPower = 2.0;
constexpr double kMinPerc = 0.25;
constexpr float kCrossShelfFrequency = 800.0f;
constexpr float kCrossShelfGain = -18.0f;
constexpr float kDirectShelfFrequency = 500.0f;

// Zero, denormals and the smallest normal numbers (exponent field 0 or 1)
// become 0, so a decaying recursive state never runs into denormals.
void flushTiny(double& x) noexcept {
    // The mask drops the sign bit, so negative values are caught as well. Infinity and NaN have
    // exponent field 0x7FF and stay as they are.
    if (((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF) <= 1)
        x = 0.0;
}

std::unique_ptr<VLMAudioBuffer<double>> makeBuffer(unsigned frames) {
    auto buffer = std::make_unique<VLMAudioBuffer<double>>(2);
    buffer->alloc(frames);
    return buffer;
}

// A smoother of span `range` whose full-scale move takes `ms`.
std::unique_ptr<VLMEasingFloat<double>> makeSmoother(unsigned frames, const double* rate, double range,
                                                     double ms, bool firstJump) {
    auto s = std::make_unique<VLMEasingFloat<double>>(frames, rate);
    s->range = range;
    s->setRampTime(ms);
    s->jumpNext = firstJump;
    s->keepsRestRamp = true;  // the stages only read the ramps
    return s;
}

void applyMonitor(const VLMEarbridgeDSP::Monitor& state, VLMAudioBuffer<double>* buffer,
                  unsigned n) noexcept {
    // The order matters: flip comes first, so polarity inverts whatever is on the right by then,
    // and mono sums last. With L 0.6 and R 0.2, polarity and mono give (0.6 - 0.2) / 2 = 0.2 on
    // both sides; with flip added they give -0.2.
    double* l = buffer->channels[0];
    double* r = buffer->channels[1];
    if (state.flip)
        std::swap_ranges(l, l + n, r);
    if (state.polarity)
        vd::negate(r, r, n);
    if (state.mono) {
        vd::add(l, r, l, n);
        vd::scale(l, 0.5, l, n);
        vd::copy(l, r, n);
    }
}

}  // namespace

void VLMEarbridgeShelf::design(float f, float g, double sampleRate) noexcept {
    // The general crossfeed path calls this for each sample, so unchanged settings must cost no
    // `exp`. The sample rate is not compared: a new rate needs a fresh object, which `allocate`
    // provides.
    if (designed && f == frequency && g == gain)
        return;
    designed = true;
    frequency = f;
    gain = g;
    const double w = 2.0 * kPi * f;
    const double K = 3.0 * sampleRate;
    // The filter adds t times (input - low-passed input). A gain of 0 gives t = 0 and leaves the
    // signal unchanged; a negative gain gives a negative t, which cuts the highs.
    t = std::exp(g / kAmp) - 1.0;
    // b and m add up to 1, so the low-pass has unity gain at DC and the shelf leaves the lowest
    // frequencies alone. For 800 Hz at 48 kHz, b is about 0.0675 and m about 0.9325.
    b = 2.0 * w / (K + w);
    m = (K - w) / (K + w);
}

void VLMEarbridgeAllpass::design(double v, double sampleRate) noexcept {
    // The corner is compared as a float, so ramp steps too small to change the float keep the old
    // coefficient. As with the shelf, the sample rate is not part of the comparison.
    if (static_cast<float>(v) == corner)
        return;
    corner = static_cast<float>(v);
    const double t = v * kPi / sampleRate;
    // A corner of 20 Hz at 48 kHz gives t = 0.00131 and a = 0.9974. The coefficient reaches 1 as
    // the corner goes to 0.
    a = (1.0 - t) / (1.0 + t);
}

VLMEarbridgeDSP::~VLMEarbridgeDSP() = default;

unsigned VLMEarbridgeDSP::maxDelayForRate(double sampleRate) {
    // Rounded up to whole samples, because the result is the delay ramp's upper limit and also the
    // extra length of the delay line. Those two must agree.
    return static_cast<unsigned>(std::ceil(sampleRate * kHeadSeconds * kQuarterTurnDelay));
}

// Doubling the length with the rate keeps the curve's bin spacing alike: 48000 / 1024, 96000 /
// 2048 and 192000 / 4096 are each 46.875 Hz. Above 192 kHz the length stays at 4096 and the bins
// grow wider.
unsigned VLMEarbridgeDSP::firLengthForRate(double sampleRate) {
    if (sampleRate <= 48000)
        return 1024;
    if (sampleRate <= 96000)
        return 2048;
    return 4096;
}

void VLMEarbridgeDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut,
                           unsigned numSidechains, unsigned factor) {
    // The base class goes first because `allocate` reads `maxFrames` and `sampleRate` as members
    // instead of taking the arguments.
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    latency = 0;
    try {
        mReady = allocate();
    } catch (const std::bad_alloc&) {
        mReady = false;
    }
    // Both ways to fail, an exception or a false return from `allocate`, end here. Whatever was
    // already built is freed, and `process` then writes silence.
    if (!mReady) {
        release();
        results = false;
    }
}

bool VLMEarbridgeDSP::allocate() {
    const unsigned frames = maxFrames;
    const double* rate = &sampleRate;
    mMaxDelay = maxDelayForRate(sampleRate);
    mFirLength = static_cast<std::uint16_t>(firLengthForRate(sampleRate));
    mBins = mFirLength / 2u;

    mMainBuf = makeBuffer(frames);
    mMonitorBuf = makeBuffer(frames);
    mBalanceGains = makeBuffer(frames);
    mCrossBuf = makeBuffer(frames);
    mReadPos = makeBuffer(frames);
    // Two channels like the equaliser, whatever layout the host asks for.
    mEQBuf = std::make_unique<VLMAudioBuffer<float>>(2);
    mEQBuf->alloc(frames);

    mMonitorFade = makeSmoother(frames, rate, 1.0, 150.0, true);
    mBalance = makeSmoother(frames, rate, 1.0, 250.0, true);
    mAllpassFreq = makeSmoother(frames, rate, 20.0, 250.0, true);
    mDelay = makeSmoother(frames, rate, mMaxDelay, 250.0, true);
    // The read positions must stay inside the delay window, whatever the
    // smoother's curve does on the way.
    mDelay->clipLow = mDelay->clipHigh = true;
    mDelay->low = 0.0;
    mDelay->high = mMaxDelay;
    mGain = makeSmoother(frames, rate, 1.0, 250.0, true);
    mSoftStart = makeSmoother(frames, rate, 1.0, 150.0, false);
    // Rests at full level, so nothing fades until the transport starts; `process` then restarts it
    // from 0 itself.
    mSoftStart->value = mSoftStart->destination = mSoftStart->previousValue = 1.0;
    mOutGain = makeSmoother(frames, rate, 12.0, 150.0, true);
    // Destinations are set in dB and the ramp comes out as a linear factor, which is what `vMult`
    // needs.
    mOutGain->functionKinds[0] = VLMEasingFloat<double>::kDecibelsToGain;
    mOutGain->functionCount = 1;
    mMonitorPids = std::make_unique<VLMParameterList>(3, kMono, kPolarity, kFlipLR);

    // The first frame of a full block may look back by the whole maximum delay, hence the block
    // length plus `mMaxDelay`.
    mDelayLine = std::make_unique<VLMCircularBuffer<double>>(2, frames + mMaxDelay, true);
    if (!mDelayLine->init())
        return false;

    mEQ = std::make_unique<VLMFAMEQ<float>>();
    mEQ->init(frames, sampleRate, 2, mFirLength, false);
    mDesigner = std::make_unique<VLMFR2FIR<double>>(&sampleRate, mFirLength, false);
    mDesignScratch.assign(mFirLength, 0.0);
    mBinFreqs.assign(mBins, 0.0);
    mTrebleCurve.assign(mBins, 0.0);
    mBassCurve.assign(mBins, 0.0);
    mEQCurve.assign(mBins, 0.0);
    // At 48 kHz the 512 bins run from 0 Hz to 23953.125 Hz in steps of 46.875 Hz; the Nyquist
    // frequency itself has no bin.
    for (unsigned i = 0; i < mBins; ++i)
        mBinFreqs[i] = i * sampleRate / mFirLength;
    // The equaliser reads a design's partitions until the crossfade after it
    // has ended, so the one it replaces stays as it is (kCurrentAndPrevious).
    mEQDesigner.init(
        VLMDesignRetention::kCurrentAndPrevious, [this](EQDesign& d) { mEQ->prepareDesign(d); },
        [this](const EQSettings& s, EQDesign& d) { designEQ(s, d); }, eqSettings(),
        mEQDesigner.latencyFor(sampleRate));
    // The designer's callbacks use `mEQ`, `mDesigner`, the bin table and the curves, so those are
    // built before it is initialised. Its first design can only be loaded after that.
    mEQ->loadDesign(mEQDesigner.current());

    // Fresh filters also forget their cached settings. Without this, a second `init` at another
    // sample rate would keep coefficients made for the old one, since `design` compares only
    // frequency and gain.
    mCrossShelf = {};
    mDirectShelf = {};
    mAllpass = {};
    mNewMonitor = mCurMonitor = mFadeMonitor = {};
    mMonitorPending = mMonitorFading = false;
    mWasPlaying = false;
    mSoftStartOn = false;
    return true;
}

void VLMEarbridgeDSP::release() noexcept {
    // Has to come first: a design still running in the background uses the designer, the curves
    // and the equaliser freed below.
    mEQDesigner.cleanup();  // waits for a design in flight
    mDesigner.reset();
    // Swapping with an empty vector gives the memory back, which `clear()` would not do.
    std::vector<double>().swap(mDesignScratch);
    for (auto* b : {&mMainBuf, &mMonitorBuf, &mBalanceGains, &mCrossBuf, &mReadPos})
        b->reset();
    mEQBuf.reset();
    for (auto* s : {&mMonitorFade, &mBalance, &mAllpassFreq, &mDelay, &mGain, &mSoftStart, &mOutGain})
        s->reset();
    mMonitorPids.reset();
    mDelayLine.reset();
    mEQ.reset();
    for (auto* v : {&mBinFreqs, &mTrebleCurve, &mBassCurve, &mEQCurve})
        std::vector<double>().swap(*v);
    mReady = false;
}

void VLMEarbridgeDSP::cleanup() {
    release();
    VLMAbstractDSP::cleanup();
}

void VLMEarbridgeDSP::reset() {
    // Without a successful `init` the delay line and the equaliser are null.
    if (!mReady)
        return;
    mDelayLine->clear();
    mEQ->moveNewFirIntoPlace(false);
}

void VLMEarbridgeDSP::restartTowardsOne(VLMEasingFloat<double>& s) noexcept {
    // Overwrites a ramp in any state, so a restart in the middle of a fade begins at 0 again and
    // not at the value reached so far.
    s.value = s.destination = s.previousValue = 0.0;
    s.ramping = false;
    s.rampLength = s.rampPosition = 0.0;
    s.setDestWithMinPerc(1.0, kMinPerc);
}

void VLMEarbridgeDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                              VLMAudioBuffer<float>*, unsigned n, const VLMProcessContext& context,
                              bool) noexcept {
    // The output is cleared over its own channel count, as the buffers used below do not exist in
    // this state.
    if (!mReady) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], n);
        return;
    }
    VLMAudioBuffer<double>* main = mMainBuf.get();
    main->fill(input, n);
    process_crossfeed(main, n);
    eqCalcCurve(n, context.offline);
    // A flat equaliser at rest passes the signal as it is. A block of no
    // frames leaves the equaliser's first-block state alone.
    if (n > 0 && !mEQ->passesThrough()) {
        // The equaliser works in float, so the signal is narrowed and widened again here. A flat
        // equaliser at rest skips this and keeps double precision up to the output.
        mEQBuf->fill(main, n);
        mEQ->performFir(mEQBuf.get(), n);
        main->fill(mEQBuf.get(), n);
    }
    // Balance follows the monitor switches, so it acts on the sides as they are heard after a
    // flip.
    process_monitoring(main, n);
    process_stereoBalance(main, n);

    // Soft start: a fade-in whenever the host transport starts playing.
    if (changed(kSoftStartTime)) {
        const double ms = value(kSoftStartTime);
        mSoftStart->range = 1.0;
        // A time of 0 ms is raised to one sample (about 0.021 ms at 48 kHz) to keep the ramp time
        // above zero; `mSoftStartOn` is what then turns the fade off.
        mSoftStart->setRampTime(std::max(ms, 1000.0 / sampleRate));
        mSoftStartOn = ms > 0.0;
    }
    if (isPlaying) {
        if (!mWasPlaying) {
            mWasPlaying = true;
            restartTowardsOne(*mSoftStart);
        }
    } else {
        // Stopping only arms the next start. A fade already under way runs on to full level.
        mWasPlaying = false;
    }
    if (mSoftStart->ramping && mSoftStartOn) {
        mSoftStart->vRamp(n);
        mSoftStart->vMult(main, n);
    }

    if (changed(kOutputGain) || changed(kDim) || changed(kDimLevel)) {
        // Dim is added in dB and shares the output gain's ramp, so switching it glides too: an
        // output gain of -3 with a dim level of -20 heads for -23 dB.
        const double dB = value(kOutputGain) + (value(kDim) != 0.0f ? value(kDimLevel) : 0.0f);
        mOutGain->setDestWithMinPerc(dB, kMinPerc);
    }
    mOutGain->vRamp(n);
    mOutGain->vMult(main, n);

    output->fill(main, n);
    if (VLMEarbridgeSketchFeed* feed = sketch())
        feed->feedOutput(output, n);
}

void VLMEarbridgeDSP::process_crossfeed(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    // The input goes into the delay line before anything else, because the channels are
    // overwritten in place below while the cross signal still needs the original samples.
    mDelayLine->fillAndTap(buffer, n, true);

    if (changed(kAmount))
        mGain->setDestWithMinPerc(value(kAmount) * kGainPerAmount, kMinPerc);
    const int realism = static_cast<int>(value(kCrossfeedRealism));
    if (changed(kAngle) || changed(kCrossfeedRealism)) {
        const double angle = value(kAngle);
        // The corner peaks halfway through the scale: an Angle of 60 gives 20 * sin(pi / 2) = 20
        // Hz, 30 gives 14.1 Hz, and 120 comes back to 0.
        mAllpassFreq->setDestWithMinPerc(20.0 * std::sin(angle / 120.0 * kPi), kMinPerc);
        const double theta = angle / 360.0 * kPi;  // half the loudspeaker angle
        // The extra path round a head to the far ear grows with theta + sin(theta). At an Angle of
        // 60, theta is 0.524 and the sum 1.024, which is then multiplied by the head's time in
        // samples. The standard mode has no delay.
        const double d = realism == kStandard ? 0.0 : (theta + std::sin(theta)) * sampleRate * kHeadSeconds;
        // Rounding the target lets the delay come to rest on a whole sample, which the fast path
        // below requires.
        mDelay->setDestWithMinPerc(std::round(d), kMinPerc);
    }
    mGain->vRamp(n);
    mAllpassFreq->vRamp(n);
    mDelay->vRamp(n);
    const double* g = mGain->ramp;
    const double* v = mAllpassFreq->ramp;
    const double* delay = mDelay->ramp;
    const bool allpass = realism == kMostRealistic;
    mCrossShelf.design(kCrossShelfFrequency, kCrossShelfGain, sampleRate);
    if (allpass)
        mAllpass.design(v[0], sampleRate);
    // The direct signal's shelf gain follows the crossfeed: Amount 100 gives 3 * 0.941 = 2.82,
    // Amount 0 leaves it neutral. The steady path relies on this design from the block's first
    // ramp value.
    mDirectShelf.design(kDirectShelfFrequency, static_cast<float>(3.0 * g[0]), sampleRate);
    double* l = buffer->channels[0];
    double* r = buffer->channels[1];

    // At rest the delay is a whole number of samples and the gain and the
    // all-pass corner hold still: one pass does it all, with the products
    // and sums of the general path below in its order.
    const bool restingDelay = !mDelay->ramping && delay[0] == std::floor(delay[0]);
    const bool gainMoves = mGain->isMoving();
    // A moving all-pass corner matters only in the mode that uses the all-pass; in the other modes
    // it does not hold back the fast path.
    if (restingDelay && !gainMoves && !(allpass && mAllpassFreq->isMoving())) {
        // The pointers go back from the block's first frame in the delay line by the delay. The
        // right channel's history is passed first because it feeds the left output.
        const auto back = static_cast<std::size_t>(delay[0]);
        const double* fromL = mDelayLine->readPointers[0] + mDelayLine->tapIndex[0] - back;
        const double* fromR = mDelayLine->readPointers[1] + mDelayLine->tapIndex[1] - back;
        if (allpass)
            runSteadyCrossfeed<true>(fromR, fromL, l, r, g[0], n);
        else
            runSteadyCrossfeed<false>(fromR, fromL, l, r, g[0], n);
        flushFilterStates();
        return;
    }

    // Each channel receives the other one, read at its delayed positions by
    // linear interpolation; a whole-number position reads one sample only, so
    // the newest sample at delay 0 never reaches past the window.
    double* crossOf[2] = {mCrossBuf->channels[1], mCrossBuf->channels[0]};
    // c is the source channel, and `crossOf` sends it to the opposite side.
    for (unsigned c = 0; c < 2; ++c) {
        // Reached with a resting delay when only the gain or the all-pass corner moves; a plain
        // copy replaces the interpolation.
        if (restingDelay) {
            vd::copy(
                mDelayLine->readPointers[c] + mDelayLine->tapIndex[c] - static_cast<std::size_t>(delay[0]),
                crossOf[c], n);
            continue;
        }
        double* pos = mReadPos->channels[c];
        const double tap = mDelayLine->tapIndex[c];
        // With the tap at 100 and a delay of 3.25, frame 0 reads position 96.75, which becomes
        // w[96] + 0.75 * (w[97] - w[96]).
        for (unsigned i = 0; i < n; ++i)
            pos[i] = tap + i - delay[i];
        const double* w = mDelayLine->readPointers[c];
        double* out = crossOf[c];
        for (unsigned i = 0; i < n; ++i) {
            const double p = pos[i];
            const double k = std::floor(p);
            const double f = p - k;
            const auto at = static_cast<std::size_t>(k);
            out[i] = f > 0.0 ? w[at] + f * (w[at + 1] - w[at]) : w[at];
        }
    }
    for (unsigned c = 0; c < 2; ++c) {
        // Gain first, then -3 dB, as in `runSteadyCrossfeed`. Another order could round
        // differently, and the two paths would no longer agree exactly.
        vd::multiply(mCrossBuf->channels[c], g, mCrossBuf->channels[c], n);
        vd::scale(mCrossBuf->channels[c], kDown3dB, mCrossBuf->channels[c], n);
    }

    double* crossL = mCrossBuf->channels[0];
    double* crossR = mCrossBuf->channels[1];
    // Sample by sample, because the coefficients follow the ramps while each filter carries its
    // state forward. Where a ramp stands still, `design` returns early.
    for (unsigned i = 0; i < n; ++i) {
        if (allpass) {
            mAllpass.design(v[i], sampleRate);
            crossL[i] = mAllpass.run(0, crossL[i]);
            crossR[i] = mAllpass.run(1, crossR[i]);
        }
        crossL[i] = mCrossShelf.run(0, crossL[i]);
        crossR[i] = mCrossShelf.run(1, crossR[i]);
        mDirectShelf.design(kDirectShelfFrequency, static_cast<float>(3.0 * g[i]), sampleRate);
        l[i] = mDirectShelf.run(0, l[i]);
        r[i] = mDirectShelf.run(1, r[i]);
    }
    flushFilterStates();

    vd::add(l, crossL, l, n);
    vd::add(r, crossR, r, n);
    // Level compensation.
    for (unsigned i = 0; i < n; ++i) {
        const double compensation = 1.0 - kCompensation * g[i];
        l[i] = l[i] * compensation;
        r[i] = r[i] * compensation;
    }
}

void VLMEarbridgeDSP::flushFilterStates() noexcept {
    for (int c = 0; c < 2; ++c) {
        // Once per block is enough to stop a decaying tail. The all-pass's `x1` is left out since
        // it holds a past input and does not feed back on itself.
        flushTiny(mCrossShelf.state[c]);
        flushTiny(mDirectShelf.state[c]);
        flushTiny(mAllpass.y1[c]);
    }
}

// The general path's steps for one sample at a time, with the filters'
// states in locals: the cross signal (the other channel's delayed input)
// times the gain and -3 dB, its all-pass and shelf; the direct shelf; their
// sum times the level compensation.
template <bool Allpass>
void VLMEarbridgeDSP::runSteadyCrossfeed(const double* __restrict fromR, const double* __restrict fromL,
                                         double* __restrict l, double* __restrict r, double gain,
                                         unsigned n) noexcept {
    const double compensation = 1.0 - kCompensation * gain;
    const double a = mAllpass.a;
    double apX1L = mAllpass.x1[0], apX1R = mAllpass.x1[1], apY1L = mAllpass.y1[0], apY1R = mAllpass.y1[1];
    const double cm = mCrossShelf.m, cb = mCrossShelf.b, ct = mCrossShelf.t;
    double csL = mCrossShelf.state[0], csR = mCrossShelf.state[1];
    const double dm = mDirectShelf.m, db = mDirectShelf.b, dt = mDirectShelf.t;
    double dsL = mDirectShelf.state[0], dsR = mDirectShelf.state[1];
    for (unsigned i = 0; i < n; ++i) {
        // The cross signal comes from the delay line and never from `l` or `r`, so writing those
        // in place cannot disturb it; the `__restrict` pointers depend on that.
        double xL = fromR[i] * gain * kDown3dB;
        double xR = fromL[i] * gain * kDown3dB;
        if constexpr (Allpass) {
            const double yL = a * xL - apX1L + a * apY1L;
            const double yR = a * xR - apX1R + a * apY1R;
            apX1L = xL, apX1R = xR, apY1L = yL, apY1R = yR;
            xL = yL, xR = yR;
        }
        // The state is updated before it is used, so the shelf subtracts a low-pass that already
        // contains the current sample.
        csL = cm * csL + cb * xL;
        csR = cm * csR + cb * xR;
        const double crossL = xL + ct * (xL - csL);
        const double crossR = xR + ct * (xR - csR);
        const double inL = l[i], inR = r[i];
        dsL = dm * dsL + db * inL;
        dsR = dm * dsR + db * inR;
        l[i] = (inL + dt * (inL - dsL) + crossL) * compensation;
        r[i] = (inR + dt * (inR - dsR) + crossR) * compensation;
    }
    // The states go back to the members so that the next block can take either path without a
    // jump. Without the all-pass, its history stays untouched.
    if constexpr (Allpass) {
        mAllpass.x1[0] = apX1L, mAllpass.x1[1] = apX1R, mAllpass.y1[0] = apY1L, mAllpass.y1[1] = apY1R;
    }
    mCrossShelf.state[0] = csL, mCrossShelf.state[1] = csR;
    mDirectShelf.state[0] = dsL, mDirectShelf.state[1] = dsR;
}

VLMEarbridgeDSP::EQSettings VLMEarbridgeDSP::eqSettings() const noexcept {
    // The braces fill `EQSettings` by position, so this order must match its field order.
    return {value(kBassGain), value(kBassFreq), value(kTrebleGain), value(kTrebleFreq)};
}

void VLMEarbridgeDSP::eqCalcCurve(unsigned n, bool offline) noexcept {
    // Runs before any request and also in blocks without a change, as a design asked for earlier
    // may become due in this one.
    mEQDesigner.beginBlock(n, offline);
    if (changed(kTrebleGain) || changed(kTrebleFreq) || changed(kBassGain) || changed(kBassFreq))
        mEQDesigner.request(eqSettings());
    // Once the equaliser's running crossfade has ended.
    if (!mEQ->acceptsDesign())
        return;
    // Null when there is no new design to take up. A design finished during a crossfade waits in
    // the designer, because the return above comes before this call.
    if (const EQDesign* fresh = mEQDesigner.adopt())
        loadEQ(*fresh);
}

void VLMEarbridgeDSP::loadEQ(const EQDesign& design) noexcept {
    // Going from flat to flat would start a crossfade between two identical responses and keep the
    // equaliser from passing the signal straight through.
    if (!(design.flat && mEQ->newFir().flat))
        mEQ->loadDesign(design);
}

// May run on the background queue, so it works from the settings handed to it and not from live
// parameters. The curves and the scratch buffer are shared by successive designs, and the audio
// path must not touch them.
void VLMEarbridgeDSP::designEQ(const EQSettings& settings, EQDesign& design) noexcept {
    auto shelfCurve = [this](double gain, double corner, bool treble, std::vector<double>& curve) {
        // The curve is built from the gain's magnitude and the sign is put back afterwards, so a
        // cut mirrors a boost exactly. A gain of 0 gives A = 0 and a curve of zeros.
        const double A = std::exp(std::fabs(gain) / VLMEarbridgeShelf::kAmp) - 1.0;
        const double sign = gain < 0 ? -1.0 : 1.0;
        for (unsigned i = 0; i < mBins; ++i) {
            // At 0 Hz this is 1, so the bass shelf has its full gain there and the treble shelf
            // none. At the corner it is 0.707: with A = 1 the bass curve reads 4.65 dB and the
            // treble curve, using 0.293, 2.23 dB.
            const double lowPass = 1.0 / std::sqrt(std::pow(mBinFreqs[i] / corner, kEqPower) + 1.0);
            curve[i] = sign * std::log(1.0 + (treble ? 1.0 - lowPass : lowPass) * A) * kDbPerNeper;
        }
    };
    shelfCurve(settings.trebleGain, settings.trebleFreq, true, mTrebleCurve);
    shelfCurve(settings.bassGain, settings.bassFreq, false, mBassCurve);
    // Adding the two curves in dB is the same as running the two shelves one after the other.
    vd::add(mTrebleCurve.data(), mBassCurve.data(), mEQCurve.data(), mBins);
    mEQ->design(*mDesigner, mEQCurve.data(), mDesignScratch.data(), design);
}

void VLMEarbridgeDSP::process_monitoring(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    bool any = false;
    for (int i = 0; i < mMonitorPids->count; ++i)
        any = any || changed(mMonitorPids->pids[i]);
    if (any) {
        // Changes made during a fade overwrite each other here, so the next fade goes straight to
        // the latest switches.
        mNewMonitor = {value(kFlipLR) != 0.0f, value(kPolarity) != 0.0f, value(kMono) != 0.0f};
        mMonitorPending = true;
    }
    if (!mMonitorFading) {
        if (!mMonitorPending) {
            applyMonitor(mCurMonitor, buffer, n);
            return;
        }
        mMonitorPending = false;
        mMonitorFading = true;
        mFadeMonitor = mNewMonitor;
        // Jumps only on the smoother's first destination after `init`; every
        // later change is crossfaded.
        restartTowardsOne(*mMonitorFade);
    }
    // The copy has to be taken before the current switches are applied, because they alter
    // `buffer` in place and the new ones need the same untouched input.
    mMonitorBuf->fill(buffer, n);
    applyMonitor(mCurMonitor, buffer, n);
    applyMonitor(mFadeMonitor, mMonitorBuf.get(), n);
    mMonitorFade->vRamp(n);
    for (unsigned c = 0; c < 2; ++c)
        mMonitorFade->vCrossfade(mMonitorBuf->channels[c], buffer->channels[c], buffer->channels[c], n);
    if (!mMonitorFade->ramping) {
        mMonitorFading = false;
        // The target becomes the current state only when the ramp is done. A change still pending
        // starts its own fade from here in the next block.
        mCurMonitor = mFadeMonitor;
    }
}

void VLMEarbridgeDSP::process_stereoBalance(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    VLMEasingFloat<double>& s = *mBalance;
    if (changed(kLRBalance)) {
        // The ramp lasts at least one sample more than this block; a first
        // destination is taken at once, an equal one stops the ramp.
        const double shortest = (n + 1.5) * s.maxStep / s.range;
        s.setDestWithMinPerc(value(kLRBalance) * 0.01, shortest);
    }
    double* l = buffer->channels[0];
    double* r = buffer->channels[1];
    if (s.ramping) {
        s.vRamp(n);
        double* gl = mBalanceGains->channels[0];
        double* gr = mBalanceGains->channels[1];
        for (unsigned i = 0; i < n; ++i) {
            // Only the side turned away from is lowered, by a squared factor: a balance of 0.5
            // gives 0.25 on the left and 1 on the right, and -0.5 the reverse.
            const double left = 1.0 - std::max(s.ramp[i], 0.0);
            const double right = 1.0 + std::min(s.ramp[i], 0.0);
            gl[i] = left * left;
            gr[i] = right * right;
        }
        vd::multiply(l, gl, l, n);
        vd::multiply(r, gr, r, n);
        return;
    }
    // The resting gains must use the same formula as the ramp, or the level would jump when it
    // ends. At exactly 0 neither channel is touched.
    const double a = s.value;
    if (a > 0)
        vd::scale(l, (1.0 - a) * (1.0 - a), l, n);
    else if (a < 0)
        vd::scale(r, (1.0 + a) * (1.0 + a), r, n);
}

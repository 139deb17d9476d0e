#include "plugins/VLMSmear/src/VLMSmearDSP.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <new>
#include <numbers>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {

constexpr double kMinPerc = 0.25;
constexpr double kFadeMs = 150.0;
// The filter's floor when Master Mix scales its depth: -96 dB.
constexpr float kFilterFloor = 1.5849e-5f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInverseTwoPi = 0.15915494f;

std::unique_ptr<VLMAudioBuffer<float>> makeBuffer(unsigned channels, unsigned frames) {
    auto buffer = std::make_unique<VLMAudioBuffer<float>>(channels);
    buffer->alloc(frames);
    return buffer;
}

// A smoother of span `range` whose full-scale move takes 150 ms; its first
// destination is taken at once.
std::unique_ptr<VLMEasingFloat<float>> makeSmoother(unsigned frames, const double* rate, double range) {
    auto s = std::make_unique<VLMEasingFloat<float>>(frames, rate);
    s->range = range;
    s->setRampTime(kFadeMs);
    s->jumpNext = true;
    s->keepsRestRamp = true;  // its ramp is only read
    return s;
}

// 2 pi times the fraction of x / 2 pi, keeping the sign of x.
float wrapPhase(float x) noexcept {
    const float turns = x * kInverseTwoPi;
    return kTwoPi * (turns - std::trunc(turns));
}

}  // namespace

unsigned VLMSmearDSP::fftSizeForRate(double sampleRate) noexcept {
    if (sampleRate <= 48000)
        return 1024;
    if (sampleRate <= 96000)
        return 2048;
    return 4096;
}

VLMSmearDSP::~VLMSmearDSP() = default;

void VLMSmearDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                       unsigned factor) {
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    mFFTSize = fftSizeForRate(sampleRate);
    mNumBins = mFFTSize / 2;
    latency = 3 * mFFTSize / 4;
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

bool VLMSmearDSP::allocate() {
    const unsigned frames = std::max(maxFrames, 1u);
    const double* rate = &sampleRate;
    const unsigned bins = mNumBins;
    mChannels = std::max(numInputs, 1u);
    const unsigned C = mChannels;

    mWorkBuffer = makeBuffer(C, frames);
    mSTFT = std::make_unique<VLMSTFT>(C, mFFTSize);
    if (numInputs == 2) {
        mStereoPair = makeBuffer(2, frames);
        mStereoFade = makeSmoother(frames, rate, 1.0);
        mSideGain = makeSmoother(frames, rate, 1.0);
    }
    mStereoMode = kStereo;
    mOnOff = std::make_unique<VLMOnOff<float>>(std::max(numOutputs, 1u), frames, latency, rate);
    mLossGain = makeSmoother(frames, rate, 12.0);
    mLossGain->functionKinds[0] = VLMEasingFloat<float>::kDecibelsToGain;
    mLossGain->functionCount = 1;

    // The input queue holds N/2 zero frames ahead of the signal: with the
    // transform's own N/4 the signal comes out 3N/4 late, and a block of up
    // to maxFrames always finds enough resynthesised frames.
    const unsigned capacity = mFFTSize + frames + bins;
    mInputFifo = std::make_unique<VLMCircularBuffer<float>>(C, capacity, false);
    mOutputFifo = std::make_unique<VLMCircularBuffer<float>>(C, capacity, false);
    if (!mInputFifo->init() || !mOutputFifo->init())
        return false;
    mInputFifo->fillWithZeros(bins);
    // The first two spectra see only those zeros and nothing of a fresh
    // instance's memories: their N/2 output frames are silence, queued here.
    mOutputFifo->fillWithZeros(bins);
    mLeadSpectra = 2;
    mBlockBuffer = makeBuffer(C, mSTFT->spectrumStep());
    mSpectrumWork = 0;
    mRow = 0;
    mFilterCurveStale = true;
    mOutputView = std::make_unique<VLMAudioBuffer<float>>(C);

    mMagnitudes.clear();
    mPhases.clear();
    mSmoothedMagnitudes.clear();
    mMagnitudeRows.clear();
    mPhaseRows.clear();
    for (unsigned c = 0; c < C; ++c) {
        mMagnitudes.push_back(makeBuffer(2, bins));
        mPhases.push_back(makeBuffer(2, bins));
        mSmoothedMagnitudes.push_back(makeBuffer(2, bins));
        mMagnitudeRows.push_back(mMagnitudes.back().get());
        mPhaseRows.push_back(mPhases.back().get());
    }
    mKeepMask = makeBuffer(C, bins);
    mJitter = makeBuffer(C, bins);
    mLastMagnitudes = makeBuffer(C, bins);
    mLastPhases = makeBuffer(C, bins);
    mPhaseAdvance = makeBuffer(C, bins);
    mRankOrder.assign(bins, 0.0f);
    mScratch.assign(bins, 0.0f);
    mFilterCurve.assign(bins, 1.0f);
    mFilterCurveFlat = true;
    mBinFrequencies.assign(bins, 0.0f);
    mLogFrequency.assign(bins, 0.0f);
    mPerceptualWeighting.assign(bins, 0.0f);
    mPacketState.assign(C, -1);
    mLost.assign(C, 0);
    mAnalysed.assign(C, 0);
    mPassed.assign(C, 0);
    mMaskOnes.assign(C, 0);
    mKeepCount = static_cast<int>(bins);
    mGateThreshold = 0;
    mGateOn = false;
    mRandom.seed(kRandomSeed);

    // A curve that rises towards 1 kHz, stays near 1 up to about 10 kHz and
    // falls above: the ranking of Weighting "Perceptual".
    for (unsigned k = 0; k < bins; ++k) {
        const double f = std::max(k * sampleRate / mFFTSize, 1.0);
        mBinFrequencies[k] = static_cast<float>(f);
        mLogFrequency[k] = static_cast<float>(std::log(f));
        const auto low = static_cast<float>(std::pow(1000.0 / mBinFrequencies[k], 1.5) + 1.0);
        const auto high = static_cast<float>(std::pow(mBinFrequencies[k] / 10000.0, 1.5) + 1.0);
        mPerceptualWeighting[k] = 1.0f / std::sqrt(low) * (1.0f / std::sqrt(high));
    }

    // Bands of the grid: band i ends at the bin of 125 Hz x 160^((i + 1) / 99)
    // (20 kHz for band 98, 21.05 kHz for band 99) and covers at least one bin.
    // Edges beyond the spectrum (below about 42.1 kHz the top bands reach past
    // N/2) are held at N/2, where a band has no bins and shows dark.
    mBandStart.assign(kBandCount, 0);
    mBandEnd.assign(kBandCount, 0);
    const float logRatio = std::log(160.0f);
    const float logBase = std::log(125.0f);
    unsigned previous = 0;
    for (int i = 0; i < kBandCount; ++i) {
        const double f = std::exp((i + 1.0) / (kBandCount - 1) * logRatio + logBase);
        const auto edge = static_cast<unsigned>(static_cast<float>(bins * f) / (sampleRate * 0.5));
        const unsigned width = edge > previous ? edge - previous : 1u;
        mBandStart[i] = std::min(previous, bins);
        mBandEnd[i] = std::min(previous + width, bins);
        previous = edge;
    }
    return true;
}

void VLMSmearDSP::release() noexcept {
    for (auto* b : {&mWorkBuffer, &mStereoPair, &mBlockBuffer, &mOutputView, &mKeepMask, &mJitter,
                    &mLastMagnitudes, &mLastPhases, &mPhaseAdvance})
        b->reset();
    mSTFT.reset();
    for (auto* s : {&mStereoFade, &mSideGain, &mLossGain})
        s->reset();
    mOnOff.reset();
    mInputFifo.reset();
    mOutputFifo.reset();
    mMagnitudeRows.clear();
    mPhaseRows.clear();
    mMagnitudes.clear();
    mPhases.clear();
    mSmoothedMagnitudes.clear();
    for (auto* v :
         {&mRankOrder, &mScratch, &mBinFrequencies, &mLogFrequency, &mFilterCurve, &mPerceptualWeighting})
        std::vector<float>().swap(*v);
    std::vector<unsigned>().swap(mBandStart);
    std::vector<unsigned>().swap(mBandEnd);
    std::vector<int>().swap(mPacketState);
    std::vector<std::uint8_t>().swap(mLost);
    mReady = false;
}

void VLMSmearDSP::cleanup() {
    release();
    VLMAbstractDSP::cleanup();
}

void VLMSmearDSP::reset() {
    // Nothing to forget before the first block.
    if (!mReady || (mLeadSpectra == 2 && mSpectrumWork == 0))
        return;
    mInputFifo->clear();
    mInputFifo->fillWithZeros(mNumBins);
    mOutputFifo->clear();
    mSTFT->reset();
    mSpectrumWork = 0;
    mRow = 0;
    // The memories carry on, so the first spectra are not silent for sure.
    mLeadSpectra = 0;
}

double VLMSmearDSP::amount() const noexcept { return value(kMasterMix) * (value(kLossAmount) * 0.01) * 0.01; }

// ---------------------------------------------------------------- block

void VLMSmearDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext&, bool) noexcept {
    if (!mReady) {
        for (std::uint32_t c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    VLMAudioBuffer<float>* work = mWorkBuffer.get();
    mOnOff->preProcessFill(input, frames);
    work->fill(input, frames);

    if (changed(kMasterMix))
        mOnOff->setDest(value(kMasterMix) != 0.0f ? 1.0 : 0.0);
    if (changed(kLossGain) || changed(kMasterMix))
        mLossGain->setDestWithMinPerc(static_cast<float>(value(kLossGain) * value(kMasterMix)) * 0.01,
                                      kMinPerc);
    // A new mode starts with a kept spectrum; the next one draws a run. Phase
    // Jitter starts its smear afresh.
    if (changed(kLossMode)) {
        std::fill(mPacketState.begin(), mPacketState.end(), -1);
        for (auto& smoothed : mSmoothedMagnitudes)
            smoothed->clear();
    }

    if (work->numChannels == 2) {
        process_stereoEncode(work, frames);
        process_smearline(work, frames);
        process_stereoDecode(work, frames);
    } else {
        process_smearline(work, frames);
    }

    mLossGain->vRamp(frames);
    mLossGain->vMult(work, frames);
    if (VLMSmearSketchFeed* feed = sketch())
        feed->meterFeed.processAudio(work, frames, VLMSmearSketchFeed::kMeterRange, 0);

    output->fill(work, frames);
    mOnOff->process(output, frames, latency);
}

void VLMSmearDSP::process_stereoEncode(VLMAudioBuffer<float>* buffer, unsigned frames) noexcept {
    if (buffer->numChannels != 2 || !mStereoPair)
        return;
    if (changed(kStereoMode)) {
        mStereoMode = static_cast<int>(value(kStereoMode));
        mStereoFade->setDestWithMinPerc(mStereoMode != kStereo ? 1.0 : 0.0, kMinPerc);
        mSideGain->setDestWithMinPerc(mStereoMode == kMono ? 0.0 : 1.0, kMinPerc);
    }
    mStereoFade->vRamp(frames);
    mSideGain->vRamp(frames);
    if (!mStereoFade->ramping && mStereoMode == kStereo)
        return;

    float* l = buffer->channels[0];
    float* r = buffer->channels[1];
    float* mid = mStereoPair->channels[0];
    float* side = mStereoPair->channels[1];
    vd::add(l, r, mid, frames);
    vd::scale(mid, 0.5f, mid, frames);
    vd::subtract(l, r, side, frames);
    vd::scale(side, 0.5f, side, frames);
    mSideGain->vMult(side, frames);
    mStereoFade->vCrossfade(mid, l, l, frames);
    mStereoFade->vCrossfade(side, r, r, frames);
}

void VLMSmearDSP::process_stereoDecode(VLMAudioBuffer<float>* buffer, unsigned frames) noexcept {
    if (buffer->numChannels != 2 || !mStereoPair)
        return;
    if (!mStereoFade->ramping && mStereoMode == kStereo)
        return;
    float* m = buffer->channels[0];
    float* s = buffer->channels[1];
    float* left = mStereoPair->channels[0];
    float* right = mStereoPair->channels[1];
    vd::add(m, s, left, frames);
    vd::subtract(m, s, right, frames);
    mStereoFade->vCrossfade(left, m, m, frames);
    mStereoFade->vCrossfade(right, s, s, frames);
}

// ---------------------------------------------------------------- the loss engine

void VLMSmearDSP::updateKeepCount() noexcept {
    const double a = amount();
    const double bins = mNumBins;
    if (lossMode() == kInverse)
        mKeepCount = static_cast<int>(bins + 1 - std::trunc(std::exp2(std::log2(bins + 1) * a)));
    else
        mKeepCount = static_cast<int>(std::trunc(std::exp2(std::log2(bins) * (1.0 - a))));
    mKeepCount = std::clamp(mKeepCount, 0, static_cast<int>(mNumBins));
}

// Low and high cut of order n = slope / 6 on every bin's magnitude:
// 1 / sqrt(1 + (f / high)^2n) and 1 / sqrt(1 + (low / f)^2n), the powers as
// exponentials of the bins' stored logarithms, so a change costs two
// exponentials per bin even at 192 kHz in the shortest blocks.
void VLMSmearDSP::updateFilterCurve() noexcept {
    const float order2 = 2.0f * (value(kFilterSlope) / 6.0f);
    const float lowCut = value(kLowCutFreq);
    const float highCut = value(kHighCutFreq);
    const bool high = highCut < 20000.0f;
    const bool low = lowCut > 20.0f;
    const float logHigh = std::log(highCut);
    const float logLow = std::log(lowCut);
    const bool invert = static_cast<int>(value(kFilterMode)) == 1;
    // Master Mix scales the filter's depth in dB: C^(mix / 100) from -96 dB up.
    const float mix = value(kMasterMix);
    const auto depth = static_cast<float>(mix * 0.01);
    bool flat = true;
    for (unsigned k = 0; k < mNumBins; ++k) {
        const float lf = mLogFrequency[k];
        const float hc = high ? 1.0f / std::sqrt(1.0f + std::exp(order2 * (lf - logHigh))) : 1.0f;
        const float lc = low ? 1.0f / std::sqrt(1.0f + std::exp(order2 * (logLow - lf))) : 1.0f;
        float curve = lc * hc;
        if (invert)
            curve = 1.0f - curve;
        if (mix != 100.0f)
            curve = std::exp(depth * std::log(std::clamp(curve, kFilterFloor, 1.0f)));
        mFilterCurve[k] = curve;
        flat = flat && curve == 1.0f;
    }
    mFilterCurveFlat = flat;
}

void VLMSmearDSP::updateGate() noexcept {
    const float threshold = value(kGateThreshold);
    mGateThreshold = static_cast<float>(std::exp(threshold * (std::numbers::ln10 / 20.0)));
    mGateOn = threshold > -96.0f;
}

void VLMSmearDSP::process_smearline(VLMAudioBuffer<float>* buffer, unsigned frames) noexcept {
    mInputFifo->fillAndTap(buffer, frames, false);

    if (changed(kLossAmount) || changed(kMasterMix) || changed(kLossMode))
        updateKeepCount();
    if (changed(kLowCutFreq) || changed(kHighCutFreq) || changed(kFilterSlope) || changed(kMasterMix) ||
        changed(kFilterMode))
        mFilterCurveStale = true;
    if (changed(kGateThreshold))
        updateGate();

    // The spectra come N/4 frames apart. A spectrum's input is complete once
    // the queue holds N/4 frames, and its N/4 output frames are due N/4 frames
    // later (the queue started N/2 ahead, the transform adds N/4): its work
    // (the analysis of each channel, the filter curve when its parameters
    // changed, the loss in each channel, the resynthesis of each channel) is
    // spread over the blocks in between, a share of it at every frame that
    // comes in, so that no short block carries a whole hop. Long blocks run
    // every spectrum that is complete. The two silent spectra after init have
    // no output to deliver: they share the first N/4 frames.
    const unsigned step = mSTFT->spectrumStep();
    const unsigned units = 3 * mChannels + 1;
    while (mInputFifo->mAvailFrames >= step) {
        std::uint64_t waited = mInputFifo->mAvailFrames - step;
        unsigned span = step;
        if (mLeadSpectra > 0) {
            // Frames received since init, less where this spectrum's share starts.
            const unsigned lead = 2 - mLeadSpectra;
            span = step / 2;
            const std::uint64_t received = mInputFifo->mAvailFrames + lead * step - 2 * step;
            if (received < lead * span)
                break;
            waited = received - lead * span;
        }
        const auto due =
            static_cast<unsigned>(std::min<std::uint64_t>(units, (units * (waited + 1) + span) / (span + 1)));
        if (mSpectrumWork >= due)
            break;
        runSpectrumWork(mSpectrumWork++);
        if (mSpectrumWork == units) {
            if (mLeadSpectra > 0)
                --mLeadSpectra;
            else
                mOutputFifo->fillAndTap(mBlockBuffer.get(), step, false);
            mInputFifo->consume(step);
            mSpectrumWork = 0;
            mRow ^= 1u;
        }
    }

    // The queue always holds enough (it starts N/2 frames ahead); silence
    // stands in should it ever not.
    if (mOutputFifo->mAvailFrames < frames) {
        for (unsigned c = 0; c < buffer->numChannels; ++c)
            vd::clear(buffer->channels[c], frames);
        return;
    }
    for (unsigned c = 0; c < mChannels; ++c)
        mOutputView->channels[c] = mOutputFifo->readPointers[c];
    buffer->fill(mOutputView.get(), frames);
    mOutputFifo->consume(frames);
}

void VLMSmearDSP::runSpectrumWork(unsigned unit) noexcept {
    const unsigned row = mRow;
    const unsigned C = mChannels;
    if (unit < C) {
        // A spectrum that will pass unchanged needs no analysis; should the
        // settings change before its loss, the loss analyses it then.
        mSTFT->takeInput(unit, mInputFifo->readPointers[unit]);
        mAnalysed[unit] = !(passesUnchanged(unit) && !mFilterCurveStale);
        if (mAnalysed[unit])
            mSTFT->analyse(unit, mMagnitudes[unit]->channels[row], mPhases[unit]->channels[row]);
    } else if (unit == C) {
        if (mFilterCurveStale)
            updateFilterCurve();
        mFilterCurveStale = false;
    } else if (unit <= 2 * C) {
        // The channels in order (they draw on one generator), then the grid.
        processSpectrum(unit - C - 1, row);
        if (unit == 2 * C)
            if (VLMSmearSketchFeed* feed = sketch())
                processMetering(*feed);
    } else {
        const unsigned c = unit - 2 * C - 1;
        if (mPassed[c])
            mSTFT->passSpectrum(c, true, mBlockBuffer->channels[c]);
        else
            mSTFT->inverseSpectrum(c, mMagnitudes[c]->channels[row], mPhases[c]->channels[row], true,
                                   mBlockBuffer->channels[c]);
    }
}

bool VLMSmearDSP::passesUnchanged(unsigned c) const noexcept {
    const int mode = lossMode();
    if ((mode != kStandard && mode != kInverse) || mKeepCount != static_cast<int>(mNumBins) || mGateOn ||
        !mFilterCurveFlat)
        return false;
    // A mask of all ones stays so while every bin is kept, whatever Loss
    // Speed (1 (1 - s) + s is 1 in floats), and Auto Gain finds nothing
    // thinned to raise.
    return mMaskOnes[c] != 0;
}

void VLMSmearDSP::processSpectrum(unsigned c, unsigned j) noexcept {
    const unsigned bins = mNumBins;
    float* magnitudes = mMagnitudes[c]->channels[j];
    float* phases = mPhases[c]->channels[j];
    float* mask = mKeepMask->channels[c];
    mLost[c] = 0;
    mPassed[c] = passesUnchanged(c);
    if (mPassed[c])
        return;
    if (!mAnalysed[c])
        mSTFT->analyse(c, magnitudes, phases);
    if (!mFilterCurveFlat)
        vd::multiply(magnitudes, mFilterCurve.data(), magnitudes, bins);

    const int mode = lossMode();
    switch (mode) {
    case kStandard:
    case kInverse:
        processStandardOrInverse(c, j);
        break;
    case kPhaseJitter:
        processPhase(c, j);
        break;
    case kPacketLoss:
        std::fill(mask, mask + bins, 1.0f);
        processPacketLoss(c, j);
        break;
    case kPacketRepeat:
        std::fill(mask, mask + bins, 1.0f);
        processPacketRepeat(c, j);
        break;
    case kStandardPacketLoss:
        processPacketLoss(c, j);
        processStandardOrInverse(c, j);
        break;
    case kStandardPacketRepeat:
        processPacketRepeat(c, j);
        processStandardOrInverse(c, j);
        break;
    default:
        break;
    }

    if (mGateOn && mGateThreshold > *std::max_element(magnitudes, magnitudes + bins)) {
        vd::clear(magnitudes, bins);
        mLost[c] = 1;
    }

    if (mode != kPhaseJitter) {
        vd::multiply(magnitudes, mask, magnitudes, bins);
    } else {
        // Phase Jitter: the marked bins take the random phase; what remains
        // of the mask is what the band grid shows.
        const float* jitter = mJitter->channels[c];
        for (unsigned k = 0; k < bins; ++k) {
            const float m = mask[k];
            phases[k] = (1.0f - m) * phases[k] + static_cast<float>(m * (2.0 * std::numbers::pi) * jitter[k]);
            mask[k] = 1.0f - m * jitter[k];
        }
    }
    // Exactly 1.0f in every bin, compared by its bits so the loop vectorises.
    const auto* bits = reinterpret_cast<const std::uint32_t*>(mask);
    std::uint32_t differs = 0;
    for (unsigned k = 0; k < bins; ++k)
        differs |= bits[k] ^ 0x3F800000u;
    mMaskOnes[c] = differs == 0;
}

void VLMSmearDSP::rankBins(const float* magnitudes, bool weakest) noexcept {
    const unsigned bins = mNumBins;
    float* rank = mScratch.data();
    const auto keep = static_cast<unsigned>(std::clamp(mKeepCount, 0, static_cast<int>(bins)));
    if (keep == bins || keep == 0) {
        vd::fill(keep == bins ? 1.0f : 0.0f, rank, bins);
        return;
    }
    if (static_cast<int>(value(kWeighting)) == 0)
        vd::multiply(magnitudes, mPerceptualWeighting.data(), rank, bins);
    else
        vd::copy(magnitudes, rank, bins);
    // The weakest rank highest when they are the ones to keep; a NaN has no
    // place in an order and ranks last either way.
    if (weakest)
        vd::negate(rank, rank, bins);
    for (unsigned k = 0; k < bins; ++k)
        if (std::isnan(rank[k]))
            rank[k] = -INFINITY;
    // The K-th highest rank is the threshold; of the bins that rank equal to
    // it the lowest ones fill the K places.
    vd::copy(rank, mRankOrder.data(), bins);
    std::nth_element(mRankOrder.begin(), mRankOrder.begin() + (keep - 1), mRankOrder.end(),
                     std::greater<float>());
    const float threshold = mRankOrder[keep - 1];
    unsigned ties = keep;
    for (unsigned k = 0; k < bins; ++k)
        ties -= rank[k] > threshold;
    for (unsigned k = 0; k < bins; ++k) {
        const float r = rank[k];
        const bool kept = r > threshold || (r == threshold && ties > 0);
        if (r == threshold && kept)
            --ties;
        rank[k] = kept ? 1.0f : 0.0f;
    }
}

void VLMSmearDSP::processStandardOrInverse(unsigned c, unsigned j) noexcept {
    const unsigned bins = mNumBins;
    float* magnitudes = mMagnitudes[c]->channels[j];
    float* mask = mKeepMask->channels[c];
    const bool inverse = lossMode() == kInverse;
    rankBins(magnitudes, inverse);
    const float* target = mScratch.data();

    // The mask follows the target at once at Loss Speed 100, by 2.5 % of the
    // distance per spectrum at 0.
    const auto s = static_cast<float>(std::pow(0.025, 1.0 - value(kLossSpeed) / 100.0));
    for (unsigned k = 0; k < bins; ++k)
        mask[k] = mask[k] * (1.0f - s) + target[k] * s;

    // Auto gain: a thinned spectrum is raised towards 1 by a power below 1.
    // A mask without survivors (or Auto Gain Off) gives no usable power.
    const float g = inverse ? value(kAutoGain) : value(kAutoGain) * 0.5f;
    if (g == 0.0f)
        return;  // the power below would be 1 (or NaN): nothing to raise
    const float e = -g * 0.01f;
    const float mean = vd::sum(mask, bins) / static_cast<float>(bins);
    const float x = -std::log(mean) / std::log(static_cast<float>(bins));
    const float p = 1.0f + e * x;
    if (p > 0.0f && p < 1.0f)
        for (unsigned k = 0; k < bins; ++k)
            magnitudes[k] = std::pow(magnitudes[k], p);
}

void VLMSmearDSP::processPhase(unsigned c, unsigned j) noexcept {
    const unsigned bins = mNumBins;
    float* magnitudes = mMagnitudes[c]->channels[j];
    float* smoothed = mSmoothedMagnitudes[c]->channels[j];
    float* mask = mKeepMask->channels[c];
    float* jitter = mJitter->channels[c];

    // A per-bin one-pole smear over time, one memory per row.
    const auto d =
        static_cast<float>(std::pow(0.025, static_cast<float>(amount()) * (1.0 - value(kLossSpeed) / 100.0)));
    for (unsigned k = 0; k < bins; ++k)
        smoothed[k] = smoothed[k] * (1.0f - d) + magnitudes[k] * d;
    vd::copy(smoothed, magnitudes, bins);

    // Every bin outside the K strongest is marked for jitter.
    rankBins(magnitudes, false);
    for (unsigned k = 0; k < bins; ++k)
        mask[k] = 1.0f - mScratch[k];
    for (unsigned k = 0; k < bins; ++k) {
        const float u1 = draw();
        const float u2 = draw();
        jitter[k] = (u1 + u2) * 0.5f;
    }
}

void VLMSmearDSP::drawRun(unsigned c) noexcept {
    const auto p = static_cast<float>(amount());
    const float power = std::exp2(value(kLossSpeed) * 0.01f * std::log2(0.025f));
    const int longest = static_cast<int>(50.0f * power + 1.0f);
    const float u = draw();
    const int b = mRandom.next();
    const int run = b % longest < 2 ? 1 : mRandom.next() % longest;
    mPacketState[c] = p > u ? run : -run;
}

void VLMSmearDSP::processPacketLoss(unsigned c, unsigned j) noexcept {
    if (mPacketState[c] == 0)
        drawRun(c);
    int& state = mPacketState[c];
    if (state > 0) {
        --state;
        vd::clear(mMagnitudes[c]->channels[j], mNumBins);
        mLost[c] = 1;
    } else if (state < 0) {
        ++state;
        mLost[c] = 0;
    }
}

void VLMSmearDSP::processPacketRepeat(unsigned c, unsigned j) noexcept {
    const unsigned bins = mNumBins;
    float* magnitudes = mMagnitudes[c]->channels[j];
    float* phases = mPhases[c]->channels[j];
    float* lastMagnitudes = mLastMagnitudes->channels[c];
    float* lastPhases = mLastPhases->channels[c];
    float* advance = mPhaseAdvance->channels[c];
    if (mPacketState[c] == 0)
        drawRun(c);
    int& state = mPacketState[c];
    if (state < 1) {
        for (unsigned k = 0; k < bins; ++k)
            advance[k] = wrapPhase(phases[k] - lastPhases[k]);
        if (state < 0)
            ++state;
        mLost[c] = 0;
    } else {
        // The last spectrum again, every bin's phase running on at its last
        // measured speed.
        --state;
        vd::copy(lastMagnitudes, magnitudes, bins);
        for (unsigned k = 0; k < bins; ++k)
            phases[k] = wrapPhase(lastPhases[k] + advance[k]);
        mLost[c] = 1;
    }
    vd::copy(magnitudes, lastMagnitudes, bins);
    vd::copy(phases, lastPhases, bins);
}

void VLMSmearDSP::processMetering(VLMSmearSketchFeed& feed) noexcept {
    const unsigned bins = mNumBins;
    const unsigned chans = static_cast<int>(value(kStereoMode)) == kMono ? 1u : mChannels;
    float* mean = mScratch.data();
    vd::copy(mKeepMask->channels[0], mean, bins);
    for (unsigned c = 1; c < chans; ++c)
        vd::add(mean, mKeepMask->channels[c], mean, bins);
    vd::scale(mean, 1.0f / static_cast<float>(chans), mean, bins);
    if (!mFilterCurveFlat)
        vd::multiply(mean, mFilterCurve.data(), mean, bins);

    float level[kBandCount];
    float top = -INFINITY;
    for (int i = 0; i < kBandCount; ++i) {
        const unsigned start = mBandStart[i];
        const unsigned end = mBandEnd[i];
        float sum = 0;
        for (unsigned k = start; k < end; ++k)
            sum += mean[k];
        const float v = end > start ? sum / static_cast<float>(end - start) : 0.0f;
        level[i] = 20.0f * std::log10(v + 1e-6f);
        top = std::max(top, level[i]);
    }
    // The strongest band shows 1, a band 45 dB below it 0.
    const float shift = top > -96.0f ? -top : 96.0f;
    for (int i = 0; i < kBandCount; ++i) {
        const float v = std::clamp((level[i] + shift + 45.0f) / 45.0f, 0.0f, 1.0f);
        feed.setBand(i, v * v);
    }
    int lost = 0;
    for (unsigned c = 0; c < chans; ++c)
        lost += mLost[c] != 0;
    feed.setLossIndicator(std::pow(0.875f, static_cast<float>(lost)));
}

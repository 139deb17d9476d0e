#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/dsp/VLMFastMath.h"
#include "framework/dsp/VLMRandom.h"
#include "plugins/VLMCrumple/src/VLMCrumpleStages.h"
#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;
using namespace vlm::crumple;

// The block's order and what every stage shares; the stages themselves are in
// VLMCrumpleNoise.cpp, VLMCrumpleConverter.cpp, VLMCrumpleCompressor.cpp,
// VLMCrumpleEqualiser.cpp and VLMCrumpleWowFlutter.cpp.

namespace {
// The meters' and the gain-reduction history's ranges.
constexpr VLMFloat32Range kMeterRange = VLMCrumpleSketchFeed::kMeterRange;

// The read position of a response table at frequency f.
constexpr double kResponseEntriesPerHz = 0.08533333333333333;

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
}  // namespace

VLMCrumpleDSP::VLMCrumpleDSP() = default;
VLMCrumpleDSP::~VLMCrumpleDSP() = default;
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
    compEntryOf_.assign(chunk + 2, 0);
    timeUnit_ = 1000.0 / (640.0 * sr);
    latencyPadLine_.reset();
    return true;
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

// ---------------------------------------------------------------- soft clip

void VLMCrumpleDSP::process_softClip(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    double* clipped = scratchSlot(0);
    // With Master Mix resting at 1 the crossfade would give the clipped
    // signal itself: the table is read into the block directly.
    const bool mixAtOne = mixEasing_->restsAt(1.0);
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

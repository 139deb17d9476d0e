#include "plugins/VLMSlant/src/VLMSlantDSP.h"

#include <algorithm>
#include <cmath>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {
// A listen complement sits where the cut's complementary filter of twice the
// order crosses it, with a fixed dip in place of the resonance peak.
constexpr double kListenNumerator = 0.13906096677249;
constexpr double kListenSlope = 0.998233483438105;
constexpr double kListenOffset = 0.134115406456421;
constexpr double kListenDipDb = -5.0451676535;
constexpr double kListenDipQSlope = 0.529306906113095;
constexpr double kListenDipQOffset = 0.150584305521429;

std::unique_ptr<VLMEasingFloat<double>> makeFader(unsigned frames, const double* rate, double ms) {
    auto fader = std::make_unique<VLMEasingFloat<double>>(frames, rate);
    fader->range = 1.0;
    fader->setRampTime(ms);
    fader->jumpNext = true;
    fader->keepsRestRamp = true;  // the stages only read the ramp
    return fader;
}

void clear(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    for (std::uint32_t c = 0; c < buffer->numChannels; ++c)
        vd::clear(buffer->channels[c], n);
}

// Request and switch point of a listen switch at the start of its cut stage:
// true when the cut switches now (its output is silent).
bool listenSwitchPoint(VLMSwitchFade& fade, bool listenChanged) noexcept {
    if (listenChanged)
        fade.requestSwitch();
    return fade.takeDueSwitch();
}

// The fully faded-out cut: off and no longer moving.
bool isOff(const VLMEasingFloat<double>& engage) noexcept { return engage.value == 0.0 && !engage.ramping; }
}  // namespace

VLMSlantDSP::~VLMSlantDSP() = default;

void VLMSlantDSP::init(unsigned maxFrames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                       unsigned factor) {
    VLMAbstractDSP::init(maxFrames, sr, numIn, numOut, numSidechains, factor);
    const unsigned frames = this->maxFrames;
    const unsigned channels = std::max(numInputs, 1u);
    floatBuffer = std::make_unique<VLMAudioBuffer<float>>(channels);
    floatBuffer->alloc(frames);
    for (auto* buffer : {&workBuffer, &preCutBuffer, &scratchBuffer}) {
        *buffer = std::make_unique<VLMAudioBuffer<double>>(channels);
        (*buffer)->alloc(frames);
    }
    tiltEQ = std::make_unique<VLMTiltEQ<float>>(frames, channels, sampleRate,
                                                isOversampled ? kHQFirLength : kFirLength);
    tiltWatchList = std::make_unique<VLMParameterList>(
        8, int(kTiltGain), int(kTiltRangeLow), int(kTiltRangeHigh), int(kFilterRangeLow),
        int(kFilterRangeHigh), int(kFilterSlopeLow), int(kFilterSlopeHigh), int(kTiltLoudnessMode));
    gridCount = unsigned(tiltEQ->frequencies().size());
    for (std::vector<double>* v : {&cutResponse, &highCutResponse, &designCurve, &designWork})
        v->assign(gridCount, 0.0);
    designScratch.assign(2 * gridCount, 0.0);
    firDesigner = std::make_unique<VLMFR2FIR<double>>(&sampleRate, 2 * gridCount, false);
    // The equaliser reads a design's partitions until the crossfade after it
    // has ended, so the one it replaces stays as it is (kCurrentAndPrevious).
    tiltDesigner.init(
        VLMDesignRetention::kCurrentAndPrevious, [this](TiltDesign& d) { tiltEQ->eq().prepareDesign(d); },
        [this](const TiltRequest& r, TiltDesign& d) { designTilt(r, d); }, tiltRequest(),
        tiltDesigner.latencyFor(sampleRate));
    tiltEQ->loadDesign(tiltDesigner.current());
    highCutFilter = std::make_unique<VLMBiquadS<double>>(kCutSections, channels, frames, sampleRate);
    lowCutFilter = std::make_unique<VLMBiquadS<double>>(kCutSections, channels, frames, sampleRate);
    highResonance = std::make_unique<VLMBiquadS<double>>(1, channels, frames, sampleRate);
    lowResonance = std::make_unique<VLMBiquadS<double>>(1, channels, frames, sampleRate);
    highEngage = makeFader(frames, &sampleRate, kEngageMs);
    lowEngage = makeFader(frames, &sampleRate, kEngageMs);
    // Silent with a switch due: the first block applies the listen values
    // and opens at full level without a fade.
    highListenSwitch = std::make_unique<VLMSwitchFade>(1, frames, &sampleRate);
    lowListenSwitch = std::make_unique<VLMSwitchFade>(1, frames, &sampleRate);
    highListen = highListenPending = lowListen = lowListenPending = 0;
    outputGain = std::make_unique<VLMEasingFloat<float>>(frames, &sampleRate);
    outputGain->range = 1.0;
    outputGain->setRampTime(kOutputGainMs);
    outputGain->jumpNext = true;
    outputGain->keepsRestRamp = true;
    latency = 0;
}

void VLMSlantDSP::cleanup() {
    tiltDesigner.cleanup();  // waits for a design in flight
    outputGain.reset();
    lowListenSwitch.reset();
    highListenSwitch.reset();
    lowEngage.reset();
    highEngage.reset();
    lowResonance.reset();
    highResonance.reset();
    lowCutFilter.reset();
    highCutFilter.reset();
    tiltWatchList.reset();
    firDesigner.reset();
    for (std::vector<double>* v : {&highCutResponse, &cutResponse, &designCurve, &designWork, &designScratch})
        *v = {};
    gridCount = 0;
    tiltEQ.reset();
    scratchBuffer.reset();
    preCutBuffer.reset();
    workBuffer.reset();
    floatBuffer.reset();
    VLMAbstractDSP::cleanup();
}

void VLMSlantDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned n, const VLMProcessContext& context, bool) noexcept {
    VLMSlantSketchFeed* feed = sketch();
    VLMLevelMeterFeed* meter = feed ? feed->meter() : nullptr;
    constexpr VLMFloat32Range range = VLMSlantSketchFeed::kMeterRange;

    floatBuffer->fill(input, n);
    if (meter)
        meter->processAudio(floatBuffer.get(), n, range, VLMSlantSketchFeed::kInputBar);

    const bool tiltChanged = std::any_of(tiltWatchList->pids, tiltWatchList->pids + tiltWatchList->count,
                                         [this](int pid) { return params[pid].changed; });
    tiltDesigner.beginBlock(n, context.offline);
    if (tiltChanged)
        tiltDesigner.request(tiltRequest());
    if (tiltEQ->eq().acceptsDesign())
        if (const TiltDesign* fresh = tiltDesigner.adopt())
            tiltEQ->loadDesign(*fresh);
    tiltEQ->process(floatBuffer.get(), n);

    workBuffer->fill(floatBuffer.get(), n);
    // The block before the cuts is read only while both listens are on; each
    // applied listen value can only become its parameter's value this block.
    const bool bothListensPossible = (highListen == 1.0f || value(kFilterListenHigh) == 1.0f) &&
                                     (lowListen == 1.0f || value(kFilterListenLow) == 1.0f);
    if (bothListensPossible)
        preCutBuffer->fill(workBuffer.get(), n);
    process_highCut(workBuffer.get(), n);
    process_lowCut(workBuffer.get(), n);
    floatBuffer->fill(workBuffer.get(), n);

    // 10^(dB / 20): the product in double, the exponential of its float. The
    // bottom of the range, -96 dB, is 10^-4.8, not silence.
    if (changed(kOutputGain))
        outputGain->setDestWithMinPerc(
            std::exp(static_cast<float>(double(value(kOutputGain)) *
                                        VLMEasingFloat<double>::kDecibelsToGainFactor)),
            0.25);
    outputGain->vRamp(n);
    outputGain->vMult(floatBuffer.get(), n);

    if (meter)
        meter->processAudio(floatBuffer.get(), n, range, VLMSlantSketchFeed::kOutputBar);
    output->fill(floatBuffer.get(), n);
}

void VLMSlantDSP::setCut(bool high) noexcept {
    const float f = value(high ? kFilterRangeHigh : kFilterRangeLow);
    const double order = double(value(high ? kFilterSlopeHigh : kFilterSlopeLow)) / 6;
    const float listen = high ? highListen : lowListen;
    VLMBiquadS<double>& cut = high ? *highCutFilter : *lowCutFilter;
    VLMBiquadS<double>& resonance = high ? *highResonance : *lowResonance;
    VLMEasingFloat<double>& engage = high ? *highEngage : *lowEngage;
    if (listen != 1.0f) {
        cut.setFromSpecs(f, 0, 0, order, high ? VLMBiquadSType::lowPass : VLMBiquadSType::highPass);
        resonance.setFromSpecs(f, value(high ? kFilterResonanceHigh : kFilterResonanceLow),
                               1 + 2 / std::max(order, 2.0), 2, VLMBiquadSType::peaking);
    } else {
        // The complement: the other kind of twice the order, beyond the cut.
        const double up = kListenNumerator + order, down = kListenSlope * order - kListenOffset;
        const double shifted = f * (high ? up / down : down / up);
        cut.setFromSpecs(shifted, 0, 0, 2 * order, high ? VLMBiquadSType::highPass : VLMBiquadSType::lowPass);
        resonance.setFromSpecs(shifted, kListenDipDb, kListenDipQSlope * order - kListenDipQOffset, 2,
                               VLMBiquadSType::peaking);
    }
    const bool on = high ? f < kHighCutOff : f > kLowCutOff;
    // Turned on from fully off: no stale ringing from before.
    if (on && engage.value == 0.0 && engage.destination != 1.0) {
        cut.clear();
        resonance.clear();
    }
    engage.setDestWithMinPerc(on ? 1.0 : 0.0, 0.25);
}

void VLMSlantDSP::process_highCut(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    VLMSwitchFade& fade = *highListenSwitch;
    const bool switchNow = listenSwitchPoint(fade, changed(kFilterListenHigh));
    highListenPending = value(kFilterListenHigh);
    if (switchNow) {
        highListen = highListenPending;
        highCutFilter->clear();
    }
    if (switchNow || changed(kFilterSlopeHigh) || changed(kFilterRangeHigh) || changed(kFilterResonanceHigh))
        setCut(true);
    fade.advance(n);

    if (isOff(*highEngage)) {
        if (highListen == 1.0f)
            clear(buffer, n);
        fade.apply(buffer, n);
        return;
    }
    highEngage->vRamp(n);
    // Fully on: the crossfade would copy the filtered block over the dry one
    // (or the cleared one when listening), so the block is filtered in place.
    if (highEngage->restsAt(1.0)) {
        highCutFilter->processAfter(*highResonance, buffer, n);
        fade.apply(buffer, n);
        return;
    }
    scratchBuffer->fill(buffer, n);
    highCutFilter->processAfter(*highResonance, scratchBuffer.get(), n);
    fade.apply(scratchBuffer.get(), n);
    if (highListen == 1.0f)
        clear(buffer, n);
    for (std::uint32_t c = 0; c < buffer->numChannels; ++c)
        highEngage->vCrossfade(scratchBuffer->channels[c], buffer->channels[c], buffer->channels[c], n);
}

void VLMSlantDSP::process_lowCut(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    VLMSwitchFade& fade = *lowListenSwitch;
    const bool switchNow = listenSwitchPoint(fade, changed(kFilterListenLow));
    lowListenPending = value(kFilterListenLow);
    if (switchNow) {
        lowListen = lowListenPending;
        lowCutFilter->clear();
    }
    if (switchNow || changed(kFilterSlopeLow) || changed(kFilterRangeLow) || changed(kFilterResonanceLow))
        setCut(false);
    fade.advance(n);

    if (isOff(*lowEngage)) {
        // Listening to the low band alone: nothing is removed, nothing heard.
        if (lowListen == 1.0f && highListen != 1.0f)
            clear(buffer, n);
    } else if (lowListen == 1.0f && highListen == 1.0f) {
        // Both bands removed: the low one comes from the block before the
        // high cut and adds to the high band.
        VLMAudioBuffer<double>* preCut = preCutBuffer.get();
        scratchBuffer->fill(preCut, n);
        lowCutFilter->processAfter(*lowResonance, scratchBuffer.get(), n);
        clear(preCut, n);
        lowEngage->vRamp(n);
        for (std::uint32_t c = 0; c < buffer->numChannels; ++c) {
            lowEngage->vCrossfade(scratchBuffer->channels[c], preCut->channels[c], preCut->channels[c], n);
            vd::add(buffer->channels[c], scratchBuffer->channels[c], buffer->channels[c], n);
        }
    } else {
        lowEngage->vRamp(n);
        if (lowEngage->restsAt(1.0)) {
            lowCutFilter->processAfter(*lowResonance, buffer, n);
        } else {
            scratchBuffer->fill(buffer, n);
            lowCutFilter->processAfter(*lowResonance, scratchBuffer.get(), n);
            if (lowListen == 1.0f)
                clear(buffer, n);
            for (std::uint32_t c = 0; c < buffer->numChannels; ++c)
                lowEngage->vCrossfade(scratchBuffer->channels[c], buffer->channels[c], buffer->channels[c],
                                      n);
        }
    }
    fade.apply(buffer, n);
    highListenSwitch->apply(buffer, n);
}

VLMSlantDSP::TiltRequest VLMSlantDSP::tiltRequest() const noexcept {
    // The mode is the loudness mode's whole number when it is 0 to 3, else Norm.
    const auto mode = static_cast<unsigned>(static_cast<int>(value(kTiltLoudnessMode)));
    return {value(kTiltGain),           value(kTiltRangeLow),   value(kTiltRangeHigh),
            int(mode <= 3 ? mode : 1u), value(kFilterRangeLow), value(kFilterSlopeLow),
            value(kFilterRangeHigh),    value(kFilterSlopeHigh)};
}

void VLMSlantDSP::designTilt(const TiltRequest& r, TiltDesign& design) noexcept {
    tiltEQ_calcFilterResp(r, tiltEQ->frequencies().data(), cutResponse.data(), highCutResponse.data(),
                          gridCount);
    tiltEQ->designCurve(r.gain, r.rangeLow, r.rangeHigh, static_cast<VLMTiltEQ_LoudnessMode>(r.mode),
                        cutResponse.data(), designWork.data(), designCurve.data());
    tiltEQ->eq().design(*firDesigner, designCurve.data(), designScratch.data(), design);
}

void VLMSlantDSP::tiltEQ_calcFilterResp(const TiltRequest& r, const double* freqs, double* response,
                                        double* highScratch, unsigned count) noexcept {
    const float high = r.highCut, low = r.lowCut;
    if (high >= kHighCutOff) {
        std::fill(highScratch, highScratch + count, 1.0);
    } else {
        const double twoN = 2 * (double(r.highSlope) / 6);
        for (unsigned k = 0; k < count; ++k)
            highScratch[k] = 1 / std::sqrt(1 + std::pow(freqs[k] / high, twoN));
    }
    if (low <= kLowCutOff) {
        std::fill(response, response + count, 1.0);
    } else {
        // At 0 Hz the ratio is infinite and the magnitude 0.
        const double twoN = 2 * (double(r.lowSlope) / 6);
        for (unsigned k = 0; k < count; ++k)
            response[k] = 1 / std::sqrt(1 + std::pow(low / freqs[k], twoN));
    }
    for (unsigned k = 0; k < count; ++k)
        response[k] *= highScratch[k];
}

#include "plugins/VLMShade/src/VLMShadeDSP.h"

#include <algorithm>
#include <cmath>

#include "plugins/VLMShade/src/VLMShadeTables.h"

namespace {

constexpr double kDbPerNeper = 8.685889638065037;      // 20 / ln 10
constexpr double kNepersPerSixDb = 8.656170245333781;  // exp(|G| / this) = 2^(|G| / 6)
constexpr float kDbToGain = 0.11512925464970228f;      // ln 10 / 20
constexpr double kAirLift = 1.32;                      // dB per unit of a positive air amount
constexpr double kAirKnee = 9.0;                       // dB: above it the air curve bends towards 12 dB

}  // namespace

VLMShadeDSP::~VLMShadeDSP() { cleanup(); }

unsigned VLMShadeDSP::firLengthFor(double rate, bool oversampled) noexcept {
    const unsigned r = rate <= 48000.0 ? 1u : rate <= 96000.0 ? 2u : 4u;
    return r * kNormalFirLength * (oversampled ? 2u : 1u);
}

void VLMShadeDSP::init(unsigned maxFrames_, double rate, unsigned inputs, unsigned outputs,
                       unsigned sidechains, unsigned factor) {
    m_designs.cleanup();  // waits for a design in flight
    VLMAbstractDSP::init(maxFrames_, rate, inputs, outputs, sidechains, factor);
    m_channels = std::max(inputs, 1u);

    m_gains.clear();
    for (unsigned c = 0; c < m_channels; ++c) {
        auto gain = std::make_unique<VLMEasingFloat<float>>(maxFrames, &sampleRate);
        gain->setRampTime(kRampMs);
        gain->jumpNext = true;
        m_gains.push_back(std::move(gain));
    }
    m_eqBuffer = std::make_unique<VLMAudioBuffer<double>>(m_channels);
    m_eqBuffer->alloc(maxFrames);
    m_msSwitch.reset();
    if (inputs == 2)
        m_msSwitch = std::make_unique<VLMMidSide<float>>(maxFrames, &sampleRate);

    m_firLength = firLengthFor(sampleRate, isOversampled);
    m_curveLength = m_firLength / 2;
    m_minPhaseEQ.init(maxFrames, sampleRate, m_channels, m_firLength, false);
    if (isOversampled)
        m_linearPhaseEQ.init(maxFrames, sampleRate, m_channels, m_firLength, true);

    for (auto* curve : {&m_airCurve, &m_trebleCurve, &m_bassCurve, &m_freqs, &m_totalCurve, &m_minPhaseCurve})
        curve->assign(m_curveLength, 0.0);
    m_minPhaseEQ.getFreqs(m_freqs.data());
    m_designScratch.assign(m_firLength, 0.0);
    m_minPhaseDesigner = std::make_unique<VLMFR2FIR<double>>(&sampleRate, m_firLength, false);
    m_linearPhaseDesigner.reset();
    if (isOversampled) {
        m_linearPhaseDesigner = std::make_unique<VLMFR2FIR<double>>(&sampleRate, m_firLength, true);
        latency = m_curveLength;
    }
    // The EQs read a design's partitions until the crossfade after it has
    // ended, so the one it replaces stays as it is (kCurrentAndPrevious).
    m_designs.init(
        VLMDesignRetention::kCurrentAndPrevious,
        [this](CurveDesign& d) {
            m_minPhaseEQ.prepareDesign(d.minPhase);
            if (isOversampled)
                m_linearPhaseEQ.prepareDesign(d.linearPhase);
        },
        [this](const CurveRequest& r, CurveDesign& d) { designCurves(r, d); }, curveRequest(),
        m_designs.latencyFor(sampleRate));
    m_minPhaseEQ.loadDesign(m_designs.current().minPhase);
    if (isOversampled)
        m_linearPhaseEQ.loadDesign(m_designs.current().linearPhase);

    m_cutBuffer = std::make_unique<VLMAudioBuffer<float>>(m_channels);
    m_cutBuffer->alloc(maxFrames);
    const auto onOffRamp = [this] {
        auto ramp = std::make_unique<VLMEasingFloat<float>>(maxFrames, &sampleRate);
        ramp->setRampTime(kRampMs);
        ramp->jumpNext = true;
        return ramp;
    };
    m_highCut = std::make_unique<VLMVSButterworth<float>>(m_channels, kMaxCutOrder, maxFrames, sampleRate,
                                                          true, false);
    m_highCutOnOff = onOffRamp();
    m_lowCut = std::make_unique<VLMVSButterworth<float>>(m_channels, kMaxCutOrder, maxFrames, sampleRate,
                                                         true, true);
    m_lowCutOnOff = onOffRamp();
    m_channelView = std::make_unique<VLMAudioBuffer<float>>(1);
    m_channelOnOff.clear();
    for (unsigned c = 0; c < m_channels; ++c)
        m_channelOnOff.push_back(std::make_unique<VLMOnOff<float>>(1, maxFrames, latency, &sampleRate));
}

void VLMShadeDSP::cleanup() {
    m_designs.cleanup();  // waits for a design in flight
    m_linearPhaseDesigner.reset();
    m_minPhaseDesigner.reset();
    m_designScratch = {};
    m_channelOnOff.clear();
    m_channelView.reset();
    m_lowCutOnOff.reset();
    m_lowCut.reset();
    m_highCutOnOff.reset();
    m_highCut.reset();
    m_cutBuffer.reset();
    for (auto* curve :
         {&m_airCurve, &m_trebleCurve, &m_bassCurve, &m_freqs, &m_totalCurve, &m_minPhaseCurve}) {
        curve->clear();
        curve->shrink_to_fit();
    }
    m_linearPhaseEQ = VLMFAMEQ<double>();
    m_minPhaseEQ = VLMFAMEQ<double>();
    m_msSwitch.reset();
    m_eqBuffer.reset();
    m_gains.clear();
    VLMAbstractDSP::cleanup();
}

void VLMShadeDSP::reset() {
    if (m_eqBuffer == nullptr)
        return;
    m_minPhaseEQ.moveNewFirIntoPlace(false);
    m_minPhaseEQ.reset();
    if (isOversampled) {
        m_linearPhaseEQ.moveNewFirIntoPlace(false);
        m_linearPhaseEQ.reset();
    }
    m_highCut->clear();
    m_lowCut->clear();
    if (latency > 0)
        for (auto& onOff : m_channelOnOff)
            onOff->dryDelay->clear();
}

// One shelf on the curve grid, in dB. With k = 2^(3 S / 100) and
// a = 2^(|G| / 6), x = (f / fc)^k: the treble's linear gain is
// 1 + (a - 1)(1 - 1 / sqrt(1 + x)) (0 dB at 0 Hz), the bass's
// 1 + (a - 1) / sqrt(1 + x) (the full gain at 0 Hz); a cut is the boost
// negated.
void VLMShadeDSP::calcShelf(double* curve, double fc, double g, double slope, bool treble) const noexcept {
    const double k = std::exp2(3.0 * slope / 100.0);
    const double a = std::exp(std::abs(g) / kNepersPerSixDb);
    const double sign = g < 0 ? -1.0 : 1.0;
    for (unsigned i = 0; i < m_curveLength; ++i) {
        const double x = std::pow(m_freqs[i] / fc, k);
        const double shape = 1.0 / std::sqrt(1.0 + x);
        const double linear = 1.0 + (a - 1.0) * (treble ? 1.0 - shape : shape);
        curve[i] = sign * std::log(linear) * kDbPerNeper;
    }
}

// The air table read at the grid's frequencies and scaled by
// e = (-Air / 100)(Mix / 100); a positive e also lifts the whole curve by
// 1.32 e dB, and values above 9 dB bend softly towards 12 dB.
void VLMShadeDSP::calcAir(double air, double mix) noexcept {
    static constexpr double scale = 1.0 / VLMShadeTables::kAirResponseSpacingHz;
    static constexpr double zero = 0.0;
    constexpr unsigned last = VLMShadeTables::kAirResponseCount - 1;
    const double e = (-air / 100.0) * (mix / 100.0);
    for (unsigned i = 0; i < m_curveLength; ++i) {
        const double p = m_freqs[i] * scale + zero;
        double v;
        if (p < 0) {
            v = VLMShadeTables::airResponse[0];
        } else if (p >= last) {
            v = VLMShadeTables::airResponse[last];
        } else {
            const unsigned k = unsigned(p);
            const double t = p - k;
            v = VLMShadeTables::airResponse[k] +
                t * (VLMShadeTables::airResponse[k + 1] - VLMShadeTables::airResponse[k]);
        }
        v *= e;
        if (e > 0)
            v += kAirLift * e;
        if (v > kAirKnee)
            v = kAirKnee + 3.0 * (v - kAirKnee) / ((v - kAirKnee) + 3.0);
        m_airCurve[i] = v;
    }
}

VLMShadeDSP::CurveRequest VLMShadeDSP::curveRequest() const noexcept {
    // The linear-phase share splits the curve in the HQ instance only.
    return {value(kTrebleFreq), value(kTrebleGain), value(kTrebleSlope),
            value(kBassFreq),   value(kBassGain),   value(kBassSlope),
            value(kMasterAir),  value(kMasterMix),  isOversampled ? value(kLinearPhase) : 0.0f};
}

void VLMShadeDSP::designCurves(const CurveRequest& r, CurveDesign& design) noexcept {
    calcShelf(m_trebleCurve.data(), r.trebleFreq, r.trebleGain, r.trebleSlope, true);
    calcShelf(m_bassCurve.data(), r.bassFreq, r.bassGain, r.bassSlope, false);
    calcAir(r.air, r.mix);
    const double mix = r.mix / 100.0;
    for (unsigned i = 0; i < m_curveLength; ++i)
        m_totalCurve[i] = (m_bassCurve[i] + m_trebleCurve[i]) * mix + m_airCurve[i];
    if (!isOversampled) {
        m_minPhaseEQ.design(*m_minPhaseDesigner, m_totalCurve.data(), m_designScratch.data(),
                            design.minPhase);
        return;
    }
    // Two FIRs in series: their dB curves add up to the whole curve.
    const double linearShare = r.linearPhase / 100.0;
    for (unsigned i = 0; i < m_curveLength; ++i) {
        m_minPhaseCurve[i] = m_totalCurve[i] * (1.0 - linearShare);
        m_totalCurve[i] *= linearShare;
    }
    m_minPhaseEQ.design(*m_minPhaseDesigner, m_minPhaseCurve.data(), m_designScratch.data(), design.minPhase);
    m_linearPhaseEQ.design(*m_linearPhaseDesigner, m_totalCurve.data(), m_designScratch.data(),
                           design.linearPhase);
}

// A change of the curve's settings asks for a design; the design due at this
// block is taken up by both EQs together once their crossfades have ended,
// and they crossfade to it.
void VLMShadeDSP::updateCurves(unsigned frames, bool offline) noexcept {
    m_designs.beginBlock(frames, offline);
    m_designs.request(curveRequest());
    if (!m_minPhaseEQ.acceptsDesign() || (isOversampled && !m_linearPhaseEQ.acceptsDesign()))
        return;
    if (const CurveDesign* fresh = m_designs.adopt()) {
        m_minPhaseEQ.loadDesign(fresh->minPhase);
        if (isOversampled)
            m_linearPhaseEQ.loadDesign(fresh->linearPhase);
    }
}

// The leading taps of each FIR once per design: the minimum-phase FIR from
// the centre of the plot to the right, the linear-phase FIR's 27 centre taps.
void VLMShadeDSP::copyTapsToSketch(VLMShadeSketchFeed& sketch) const noexcept {
    constexpr int length = VLMShadeSketchFeed::m_irLength, centre = VLMShadeSketchFeed::kCentre;
    sketch.m_isOversampled.store(isOversampled, std::memory_order_relaxed);
    if (const std::uint64_t stamp = m_minPhaseEQ.designStamp();
        stamp != sketch.m_firStamps[0].load(std::memory_order_relaxed)) {
        const double* taps = m_minPhaseEQ.newFir().data();
        const unsigned count = std::min(unsigned(centre), m_firLength);
        for (unsigned i = 0; i < count; ++i)
            sketch.m_firTaps[0][centre + i].store(float(taps[i]), std::memory_order_relaxed);
        sketch.m_firStamps[0].store(stamp, std::memory_order_relaxed);
    }
    if (!isOversampled)
        return;
    if (const std::uint64_t stamp = m_linearPhaseEQ.designStamp();
        stamp != sketch.m_firStamps[1].load(std::memory_order_relaxed)) {
        const double* taps = m_linearPhaseEQ.newFir().data();
        const unsigned first = m_firLength / 2 > unsigned(centre) ? m_firLength / 2 - centre : 0u;
        const unsigned end = std::min(first + length, m_firLength);
        for (unsigned i = first; i < end; ++i)
            sketch.m_firTaps[1][i - first].store(float(taps[i]), std::memory_order_relaxed);
        sketch.m_firStamps[1].store(stamp, std::memory_order_relaxed);
    }
}

// Processing mode, listen and output gain: which channels take the processed
// signal, what the others are scaled by, and whether the block runs in
// mid/side. A mode outside 1..4 is Stereo.
void VLMShadeDSP::route() noexcept {
    const float g = std::exp(value(kMasterGain) * kDbToGain);
    const float u = value(kProcessingModeListen) == 1.0f ? 0.0f : 1.0f;
    const int mode = int(value(kProcessingMode));
    const bool oneChannel = mode >= 1 && mode <= 4;
    const unsigned processed = mode == 2 || mode == 4 ? 1u : 0u;
    for (unsigned c = 0; c < m_channels; ++c) {
        const bool on = !oneChannel || c == processed;
        m_channelOnOff[c]->setDest(on ? 1.0 : 0.0);
        m_gains[c]->setDestWithMinPerc(on ? g : u, 0.25);
    }
    if (m_msSwitch)
        m_msSwitch->setMidSide(mode == 3 || mode == 4);
}

// A cut after the FIR stage: the filtered block blended with the unfiltered
// one by its on/off ramp (1 = filtered); not run while the ramp rests at 0. A
// cut switched on from fully off starts from silence.
void VLMShadeDSP::runCut(VLMVSButterworth<float>& filter, VLMEasingFloat<float>& onOff, Pid on, Pid freq,
                         Pid slope, VLMAudioBuffer<float>* block, unsigned frames) noexcept {
    if (changed(freq) || changed(slope))
        filter.setFromSpecs(value(freq), value(slope) / 6.0);
    if (changed(on)) {
        onOff.setDestWithMinPerc(value(on), 0.25);
        if (onOff.value == 0.0 && onOff.destination == 1.0)
            filter.clear();
    }
    if (onOff.value == 0.0 && !onOff.ramping)
        return;
    onOff.vRamp(frames);
    m_cutBuffer->fill(block, frames);
    filter.process(m_cutBuffer.get(), frames);
    for (unsigned c = 0; c < m_channels; ++c)
        onOff.vCrossfade(m_cutBuffer->channels[c], block->channels[c], block->channels[c], frames);
}

void VLMShadeDSP::process(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext& context, bool) noexcept {
    updateCurves(frames, context.offline);
    VLMShadeSketchFeed* feed = sketch();
    if (feed != nullptr)
        copyTapsToSketch(*feed);
    if (changed(kMasterGain) || changed(kProcessingMode) || changed(kProcessingModeListen))
        route();

    // Mid/side encoding (two inputs); the decoding below uses the same ramp.
    bool midSide = false;
    if (m_msSwitch) {
        m_msSwitch->process(in, frames);
        midSide = in->numChannels == 2 && (m_msSwitch->fade->ramping || m_msSwitch->msMode);
    }
    for (unsigned c = 0; c < m_channels; ++c) {
        m_channelView->channels[0] = in->channels[c];
        m_channelOnOff[c]->preProcessFill(m_channelView.get(), frames);
    }

    // The FIR stage in double precision.
    const bool passes = m_minPhaseEQ.passesThrough() && (!isOversampled || m_linearPhaseEQ.passesThrough());
    if (!passes) {
        m_eqBuffer->fill(in, frames);
        m_minPhaseEQ.performFir(m_eqBuffer.get(), frames);
        if (isOversampled)
            m_linearPhaseEQ.performFir(m_eqBuffer.get(), frames);
        in->fill(m_eqBuffer.get(), frames);
    }

    runCut(*m_highCut, *m_highCutOnOff, kHighCutOnOff, kHighCutFreq, kHighCutSlope, in, frames);
    runCut(*m_lowCut, *m_lowCutOnOff, kLowCutOnOff, kLowCutFreq, kLowCutSlope, in, frames);

    for (unsigned c = 0; c < m_channels; ++c) {
        m_channelView->channels[0] = in->channels[c];
        m_channelOnOff[c]->process(m_channelView.get(), frames, latency);
        m_gains[c]->vRamp(frames);
        m_gains[c]->vMult(in->channels[c], frames);
    }

    if (midSide) {
        float* mid = in->channels[0];
        float* side = in->channels[1];
        float* left = m_msSwitch->msBuffer->channels[0];
        float* right = m_msSwitch->msBuffer->channels[1];
        for (unsigned i = 0; i < frames; ++i) {
            left[i] = mid[i] + side[i];
            right[i] = mid[i] - side[i];
        }
        m_msSwitch->fade->vFadeInFadeOut(m_msSwitch->scratch, left, mid, mid, frames);
        m_msSwitch->fade->vFadeInFadeOut(m_msSwitch->scratch, right, side, side, frames);
    }

    if (feed != nullptr)
        feed->m_outputMeter.processAudio(in, frames, VLMShadeSketchFeed::kMeterRange, 0);
    out->fill(in, frames);
}

#include "plugins/VLMSumdiff/src/VLMSumdiffDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/VLMTiltEQ.h"
#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {
// 10^(dB/20), the product formed in double and the exponential taken in
// single precision, as the family's gains are computed.
double gainOfDecibels(float db) noexcept {
    return static_cast<double>(std::exp(
        static_cast<float>(static_cast<double>(db) * VLMEasingFloat<double>::kDecibelsToGainFactor)));
}

// 20 log10(x) as the curves are converted.
constexpr double kNaturalLogToDecibels = 8.685889638065037;

// +6 dB and +3 dB as amplitude factors.
constexpr double kSixDecibels = 3.9810717055349727;
constexpr double kThreeDecibels = 1.9952623149688797;

// Stereo Width Mode values.
enum WidthMode : int { kWidth = 0, kNatural = 1, kShufflerA = 2, kShufflerB = 3, kShufflerC = 4, kBlend = 5 };

std::unique_ptr<VLMEasingFloat<double>> makeEasing(unsigned frames, const double* rate, double ms) {
    auto easing = std::make_unique<VLMEasingFloat<double>>(frames, rate);
    easing->range = 1.0;
    easing->setRampTime(ms);
    easing->jumpNext = true;
    easing->keepsRestRamp = true;  // the stages only read the ramps
    return easing;
}

void initPanner(VLMPanner<double>& panner, unsigned frames, double rate) {
    panner.init(frames, rate);
    // Constant power with cos(pi/4)^e exactly -3 dB, made up by +3 dB, so
    // the centre leaves both channels at unity.
    panner.law = 1;
    panner.makeUpOn = true;
    panner.exponent = 0.9965784284662088;
    panner.makeUpGain = 1.4125375446227544;
    panner.position->range = 1.0;
    panner.position->setRampTime(VLMSumdiffDSP::kRampMs);
    panner.position->jumpNext = true;
}

void setPan(VLMPanner<double>& panner, double position) noexcept {
    panner.position->setDestWithMinPerc(position, 0.25);
    panner.gainsValid = false;
}

// Sample loops that do in one pass what several vector steps of a stage do,
// each element through the same operations in the same order, so the results
// are the same to the bit. Where the processor has AVX2 they run in its
// registers (chosen per call).
struct PanGains {
    double midLeft, midRight, sideLeft, sideRight;
};

// The pan stage with both positions at rest: the mid as the pair (M, M) and
// the side as (S, -S), each scaled by its panner's gains, summed into left
// and right and encoded again.
[[gnu::always_inline]] inline void panAtRestLoop(double* __restrict mid, double* __restrict side, PanGains g,
                                                 unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i) {
        const double m = mid[i], s = side[i];
        const double left = s * g.sideLeft + m * g.midLeft;
        const double right = -s * g.sideRight + m * g.midRight;
        mid[i] = (left + right) * 0.5;
        side[i] = (left - right) * 0.5;
    }
}

// Each sample rounded to the nearest float, as a single-precision stage
// that passes its input would leave it.
[[gnu::always_inline]] inline void roundToFloatLoop(double* x, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i)
        x[i] = static_cast<double>(static_cast<float>(x[i]));
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void panAtRestAVX2(double* mid, double* side, PanGains g,
                                                   unsigned n) noexcept {
    panAtRestLoop(mid, side, g, n);
}
__attribute__((target("avx2"))) void roundToFloatAVX2(double* x, unsigned n) noexcept {
    roundToFloatLoop(x, n);
}
#endif

void panAtRest(double* mid, double* side, PanGains g, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return panAtRestAVX2(mid, side, g, n);
#endif
    panAtRestLoop(mid, side, g, n);
}

void roundToFloat(double* x, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return roundToFloatAVX2(x, n);
#endif
    roundToFloatLoop(x, n);
}
}  // namespace

unsigned VLMSumdiffDSP::firLengthForRate(double rate) noexcept {
    if (rate <= 48000.0)
        return 1024;
    if (rate <= 96000.0)
        return 2048;
    return 4096;
}

double VLMSumdiffDSP::widthWeight(double f) noexcept {
    // About -3 dB at 3 kHz, falling as (f / 3000)^0.6 below, never under -108 dB.
    return std::max(std::sqrt(1.0 / (std::pow(3000.0 / std::max(f, 1.0), 1.2) + 1.0)),
                    3.9810717055349725e-06);
}

double VLMSumdiffDSP::midWidthFactor(double g, int mode) noexcept {
    return mode == kBlend && g > 1.0 ? 2.0 - g : 1.0;
}

double VLMSumdiffDSP::sideWidthFactor(double g, int mode) noexcept {
    switch (mode) {
    case kWidth:
        return g <= 1.0 ? std::sin(g * std::numbers::pi / 2) : std::pow(kSixDecibels, (g - 1.0) / 2);
    case kNatural:
        if (g <= 1.0) {
            const double s = std::sin(g * std::numbers::pi / 2);
            return s < 0.5 ? 2.0 * s : 1.0;
        }
        return std::pow(kThreeDecibels, (g - 1.0) / 2);
    case kBlend:
        return g < 1.0 ? g : 1.0;
    default:
        return 1.0;  // the shufflers shape the side in frequency only
    }
}

void VLMSumdiffDSP::widthCurves(double g, int mode, const double* freqs, const double* weighting,
                                unsigned bins, double* midDb, double* sideDb) noexcept {
    std::fill(midDb, midDb + bins, 0.0);
    std::fill(sideDb, sideDb + bins, 0.0);
    if (mode == kNatural) {
        if (g <= 1.0) {
            // Narrowing takes the side's lows first (the weighting keeps the
            // highs), then the whole side, and lifts the mid as the side falls.
            const double s = std::sin(g * std::numbers::pi / 2);
            const double k = s < 0.5 ? 1.0 : 2.0 - 2.0 * s;
            const double q = s < 0.5 ? 2.0 * s : 1.0;
            for (unsigned i = 0; i < bins; ++i) {
                const double side = k * weighting[i] + (1.0 - k);
                sideDb[i] = std::log(side) * kNaturalLogToDecibels;
                midDb[i] = std::log(std::pow(kThreeDecibels - q * side, 0.25)) * kNaturalLogToDecibels;
            }
        } else {
            // Widening raises the side most at the highs and lowers the mid by
            // the fourth root of the side's power gain.
            for (unsigned i = 0; i < bins; ++i) {
                const double power = 0.9976311574844399 * (1.0 + (g - 1.0) * weighting[i]);
                sideDb[i] = std::log(std::sqrt(power)) * kNaturalLogToDecibels;
                midDb[i] = std::log(std::pow(power, -0.25)) * kNaturalLogToDecibels;
            }
        }
    } else if (mode >= kShufflerA && mode <= kShufflerC) {
        // A first-order shelf on the side below the corner: up to 2^(7.5/6)
        // at 0 % or 200 %, raised above 100 % and lowered below.
        static constexpr double kCorners[] = {320.0, 640.0, 1250.0};
        const double corner = kCorners[mode - kShufflerA];
        const double d = g - 1.0;
        const double a = (d < 0 ? -1.0 : (d > 0 ? 1.0 : 0.0)) * std::sqrt(std::fabs(d)) * 7.5;
        const double e = std::exp(std::fabs(a) / 8.656170245333781);
        for (unsigned i = 0; i < bins; ++i) {
            const double r = freqs[i] / corner;
            const double db = std::log((e - 1.0) / std::sqrt(r * r + 1.0) + 1.0) * kNaturalLogToDecibels;
            sideDb[i] = a < 0 ? -db : db;
        }
    }
}

VLMSumdiffDSP::~VLMSumdiffDSP() = default;

void VLMSumdiffDSP::init(unsigned maxFrames, double sr, unsigned numIn, unsigned numOut,
                         unsigned numSidechains, unsigned factor) {
    VLMAbstractDSP::init(maxFrames, sr, numIn, numOut, numSidechains, factor);
    const unsigned frames = std::max(this->maxFrames, 1u);
    const double* rate = &sampleRate;

    processBuffer_ = std::make_unique<VLMAudioBuffer<double>>(2);
    processBuffer_->alloc(frames);
    decodeScratch_ = std::make_unique<double[]>(frames);
    inputEncoder_ = std::make_unique<VLMMidSide<double>>(frames, rate);
    flipEasing_ = makeEasing(frames, rate, kRampMs);
    midPanner_ = std::make_unique<VLMPanner<double>>();
    sidePanner_ = std::make_unique<VLMPanner<double>>();
    initPanner(*midPanner_, frames, sampleRate);
    initPanner(*sidePanner_, frames, sampleRate);
    panPair_ = std::make_unique<VLMAudioBuffer<double>>(2);
    panPair_->alloc(frames);

    // Every design buffer is made here, and the first designs.
    firLength_ = firLengthForRate(sampleRate);
    const unsigned bins = firLength_ / 2;
    for (auto* set : {&tiltEQ_, &widthEQ_})
        for (auto& eq : *set) {
            eq = std::make_unique<VLMFAMEQ<float>>();
            eq->init(frames, sampleRate, 1, firLength_, false);
        }
    tiltBinFreqs_.assign(bins, 0.0);
    tiltEQ_[0]->getFreqs(tiltBinFreqs_.data());
    loudnessWeighting_.resize(bins);
    widthWeighting_.resize(bins);
    for (unsigned i = 0; i < bins; ++i) {
        loudnessWeighting_[i] = VLMTiltEQ<float>::loudnessWeight(tiltBinFreqs_[i]);
        widthWeighting_[i] = widthWeight(tiltBinFreqs_[i]);
    }
    for (DesignScratch* scratch : {&tiltScratch_[0], &tiltScratch_[1], &widthScratch_}) {
        scratch->weighted.assign(bins, 0.0);
        scratch->fir.assign(firLength_, 0.0);
        scratch->designer = std::make_unique<VLMFR2FIR<double>>(&sampleRate, firLength_, false);
    }
    const std::int64_t adoptionLatency =
        VLMBackgroundDesigner<TiltRequest, CurveDesign>::latencyFor(sampleRate);
    for (int i : {0, 1}) {
        // An equaliser reads a design's partitions until the crossfade after
        // it has ended, so the one it replaces stays as it is.
        tiltDesigns_[i].init(
            VLMDesignRetention::kCurrentAndPrevious,
            [this, i](CurveDesign& d) {
                d.curve[0].assign(firLength_ / 2, 0.0);
                tiltEQ_[i]->prepareDesign(d.fir[0]);
            },
            [this, i](const TiltRequest& r, CurveDesign& d) { designTilt(r, tiltScratch_[i], d); },
            tiltRequest(i == 0), adoptionLatency);
        load(*tiltEQ_[i], tiltDesigns_[i].current(), 0);
    }
    widthDesigns_.init(
        VLMDesignRetention::kCurrentAndPrevious,
        [this](CurveDesign& d) {
            for (int i : {0, 1}) {
                d.curve[i].assign(firLength_ / 2, 0.0);
                widthEQ_[i]->prepareDesign(d.fir[i]);
            }
        },
        [this](const WidthRequest& r, CurveDesign& d) { designWidth(r, widthScratch_, d); }, widthRequest(),
        adoptionLatency);
    for (int i : {0, 1})
        load(*widthEQ_[i], widthDesigns_.current(), i);
    floatBuffer_ = std::make_unique<VLMAudioBuffer<float>>(1);
    floatBuffer_->alloc(frames);

    midGainTriggers_ = std::make_unique<VLMParameterList>(6, kMidGain, kMidMute, kStereoWidth, kSideSolo,
                                                          kMonoBelowListen, kStereoWidthMode);
    sideGainTriggers_ =
        std::make_unique<VLMParameterList>(8, kSideGain, kSideMute, kStereoWidth, kStereoWidthMode, kMidSolo,
                                           kMonoBelowFreq, kMonoBelowListen, kMonoBelowStrength);
    for (auto& gain : gainEasing_)
        gain = makeEasing(frames, rate, kRampMs);
    for (auto& filter : monoBelowFilter_)
        filter = std::make_unique<VLMBiquadS<double>>(1, 1, frames, sampleRate);
    for (int c : {0, 1}) {
        monoBelowScratch_[c] = std::make_unique<VLMAudioBuffer<double>>(1);
        monoBelowScratch_[c]->alloc(frames);
        monoBelowInPlace_[c] = std::make_unique<VLMAudioBuffer<double>>(1);
        monoBelowInPlace_[c]->channels[0] = processBuffer_->channels[c];
    }
    monoBelowEasing_ = makeEasing(frames, rate, kRampMs);

    // Silent with a switch due: the first block switches and opens at once.
    listenFade_ = std::make_unique<VLMFadeInFadeOut>(1, frames, rate);
    outputFade_ = std::make_unique<VLMFadeInFadeOut>(1, frames, rate);
    listenRequested_ = listenApplied_ = 0;
    outputMSRequested_ = outputMSApplied_ = false;

    soloScratch_ = std::make_unique<double[]>(frames);
    soloEasing_ = makeEasing(frames, rate, kRampMs);
    latency = 0;
}

void VLMSumdiffDSP::reset() {
    if (!processBuffer_)
        return;
    for (int i : {0, 1}) {
        for (auto* eq : {widthEQ_[i].get(), tiltEQ_[i].get()})
            if (eq->isNewFirReady())
                eq->moveNewFirIntoPlace(false);
        monoBelowFilter_[i]->clear();
    }
}

void VLMSumdiffDSP::cleanup() {
    soloEasing_.reset();
    soloScratch_.reset();
    outputFade_.reset();
    listenFade_.reset();
    monoBelowEasing_.reset();
    for (auto* set : {&monoBelowScratch_, &monoBelowInPlace_})
        for (auto& buffer : *set)
            buffer.reset();
    for (auto& filter : monoBelowFilter_)
        filter.reset();
    for (auto& gain : gainEasing_)
        gain.reset();
    sideGainTriggers_.reset();
    midGainTriggers_.reset();
    // The designers wait for a design in flight before its scratch goes.
    widthDesigns_.cleanup();
    for (auto& designs : tiltDesigns_)
        designs.cleanup();
    for (DesignScratch* scratch : {&tiltScratch_[0], &tiltScratch_[1], &widthScratch_})
        *scratch = {};
    floatBuffer_.reset();
    for (auto& eq : widthEQ_)
        eq.reset();
    for (auto& eq : tiltEQ_)
        eq.reset();
    for (auto* v : {&tiltBinFreqs_, &loudnessWeighting_, &widthWeighting_})
        std::vector<double>().swap(*v);
    panPair_.reset();
    sidePanner_.reset();
    midPanner_.reset();
    flipEasing_.reset();
    inputEncoder_.reset();
    decodeScratch_.reset();
    processBuffer_.reset();
    VLMAbstractDSP::cleanup();
}

bool VLMSumdiffDSP::anyChanged(const VLMParameterList& list) const noexcept {
    for (int i = 0; i < list.count; ++i)
        if (params[list.pids[i]].changed)
            return true;
    return false;
}

void VLMSumdiffDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                            VLMAudioBuffer<float>*, unsigned frames, const VLMProcessContext& context,
                            bool) noexcept {
    VLMAudioBuffer<double>* work = processBuffer_.get();
    constexpr VLMFloat32Range range = VLMSumdiffSketchFeed::kMeterRange;

    updateDesigns(frames, context.offline);
    work->fill(input, frames);
    process_encode(work, frames);
    VLMSumdiffSketchFeed* feed = frames > 0 ? sketch() : nullptr;
    if (feed) {
        feed->midFeed.processAudio(work->channels[0], frames, range, VLMSumdiffSketchFeed::kInputLevel);
        feed->sideFeed.processAudio(work->channels[1], frames, range, VLMSumdiffSketchFeed::kInputLevel);
    }
    process_gains(work, frames);
    process_flip(work, frames);
    process_pan(work, frames);
    process_tiltEQ(work, frames);
    process_stereoWidth(work, frames);
    process_monoBelow(work, frames);
    // The viz ref is read afresh at each use: the editor may let go mid-block.
    feed = frames > 0 ? sketch() : nullptr;
    if (feed) {
        feed->midFeed.processAudio(work->channels[0], frames, range, VLMSumdiffSketchFeed::kOutputLevel);
        feed->sideFeed.processAudio(work->channels[1], frames, range, VLMSumdiffSketchFeed::kOutputLevel);
    }
    process_decode(work, frames);
    process_solo(work, frames);
    output->fill(work, frames);
    // The goniometer shows the output as it leaves, left/right or not.
    feed = frames > 0 ? sketch() : nullptr;
    if (feed)
        feed->goniometerFeed.processAudio(output, frames, false);
}

void VLMSumdiffDSP::process_encode(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    // L | R input encodes; a change crossfades through silence (the first
    // destination after init is taken at once).
    if (changed(kInputMode))
        inputEncoder_->setMidSide(value(kInputMode) == 0.0f);
    inputEncoder_->process(work, frames);
}

void VLMSumdiffDSP::process_gains(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    const double g = value(kStereoWidth) / 100.0;
    const int mode = static_cast<int>(value(kStereoWidthMode));
    if (anyChanged(*midGainTriggers_)) {
        const bool silent = value(kMidMute) == 1.0f || value(kSideSolo) == 1.0f ||
                            value(kMonoBelowListen) == 1.0f || value(kMidGain) == -96.0f;
        const double gain = silent ? 0.0 : gainOfDecibels(value(kMidGain)) * midWidthFactor(g, mode);
        gainEasing_[0]->setDestWithMinPerc(gain, 0.25);
    }
    if (anyChanged(*sideGainTriggers_)) {
        // Mono below at 24 kHz without listening leaves no side at all.
        const bool silent = value(kSideMute) == 1.0f || value(kMidSolo) == 1.0f ||
                            value(kSideGain) == -96.0f ||
                            (value(kMonoBelowFreq) >= 23999.99f && value(kMonoBelowListen) == 0.0f);
        double gain = silent ? 0.0 : gainOfDecibels(value(kSideGain)) * sideWidthFactor(g, mode);
        if (value(kMonoBelowListen) == 1.0f)
            gain *= value(kMonoBelowStrength) / 100.0;
        gainEasing_[1]->setDestWithMinPerc(gain, 0.25);
    }
    for (int c : {0, 1}) {
        gainEasing_[c]->vRamp(frames);
        gainEasing_[c]->vMult(work->channels[c], frames);
    }
}

void VLMSumdiffDSP::process_flip(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    // The side's sign: switching passes through a silent side halfway.
    if (changed(kFlipLR))
        flipEasing_->setDestWithMinPerc(value(kFlipLR) == 1.0f ? -1.0 : 1.0, 0.25);
    flipEasing_->vRamp(frames);
    flipEasing_->vMult(work->channels[1], frames);
}

void VLMSumdiffDSP::process_pan(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    // A soloed channel is heard from the centre.
    if (changed(kMidPan) || changed(kMidSolo))
        setPan(*midPanner_, value(kMidSolo) == 1.0f ? 0.0 : value(kMidPan) / 100.0);
    if (changed(kSidePan) || changed(kSideSolo))
        setPan(*sidePanner_, value(kSideSolo) == 1.0f ? 0.0 : value(kSidePan) / 100.0);
    double* mid = work->channels[0];
    double* side = work->channels[1];
    midPanner_->advance(frames);
    sidePanner_->advance(frames);
    if (!midPanner_->moving() && !sidePanner_->moving()) {
        panAtRest(
            mid, side,
            {midPanner_->leftGain, midPanner_->rightGain, sidePanner_->leftGain, sidePanner_->rightGain},
            frames);
        return;
    }
    double* pairLeft = panPair_->channels[0];
    double* pairRight = panPair_->channels[1];
    // The mid as the pair (M, M), the side as (S, -S); each panned, then
    // summed into left and right and encoded again.
    vd::copy(mid, pairLeft, frames);
    vd::copy(mid, pairRight, frames);
    vd::copy(side, mid, frames);
    vd::negate(side, side, frames);
    midPanner_->apply(panPair_.get(), frames);
    sidePanner_->apply(work, frames);
    vd::add(mid, pairLeft, mid, frames);
    vd::add(side, pairRight, side, frames);
    vd::add(mid, side, pairLeft, frames);
    vd::subtract(mid, side, pairRight, frames);
    vd::scale(pairLeft, 0.5, mid, frames);
    vd::scale(pairRight, 0.5, side, frames);
}

VLMSumdiffDSP::TiltRequest VLMSumdiffDSP::tiltRequest(bool mid) const noexcept {
    return {value(mid ? kMidTiltGain : kSideTiltGain), value(mid ? kMidTiltRangeLow : kSideTiltRangeLow),
            value(mid ? kMidTiltRangeHigh : kSideTiltRangeHigh),
            static_cast<int>(value(mid ? kMidTiltLoudnessMode : kSideTiltLoudnessMode))};
}

VLMSumdiffDSP::WidthRequest VLMSumdiffDSP::widthRequest() const noexcept {
    return {value(kStereoWidth), static_cast<int>(value(kStereoWidthMode))};
}

void VLMSumdiffDSP::designTilt(const TiltRequest& request, DesignScratch& scratch,
                               CurveDesign& design) const noexcept {
    std::vector<double>& curve = design.curve[0];
    if (request.gain == 0.0f) {  // flat in every loudness mode
        std::fill(curve.begin(), curve.end(), 0.0);
        design.fir[0].flat = true;
        return;
    }
    // The displayed curves (the sketch) come from the same design.
    const auto loudness = request.mode >= 0 && request.mode <= 3
                              ? static_cast<VLMTiltEQ_LoudnessMode>(request.mode)
                              : VLMTiltEQ_LoudnessMode::none;
    const int bins = static_cast<int>(curve.size());
    const double offset = VLMTiltEQ<float>::calcRespForParams(
        tiltBinFreqs_.data(), request.gain, request.low, request.high, loudness, loudnessWeighting_.data(),
        nullptr, scratch.weighted.data(), curve.data(), bins);
    // The DC bin stays at the bass level: 0 dB before the loudness offset.
    curve[0] = 0.0;
    for (double& db : curve)
        db += offset;
    tiltEQ_[0]->design(*scratch.designer, curve.data(), scratch.fir.data(), design.fir[0]);
}

void VLMSumdiffDSP::designWidth(const WidthRequest& request, DesignScratch& scratch,
                                CurveDesign& design) const noexcept {
    // Width and Blend shape nothing, nor a shuffler at 100 %.
    if (request.mode == kWidth || request.mode == kBlend ||
        (request.mode != kNatural && request.width == 100.0f)) {
        for (int i : {0, 1}) {
            std::fill(design.curve[i].begin(), design.curve[i].end(), 0.0);
            design.fir[i].flat = true;
        }
        return;
    }
    const unsigned bins = static_cast<unsigned>(design.curve[0].size());
    widthCurves(request.width / 100.0, request.mode, tiltBinFreqs_.data(), widthWeighting_.data(), bins,
                design.curve[0].data(), design.curve[1].data());
    for (int i : {0, 1})
        widthEQ_[i]->design(*scratch.designer, design.curve[i].data(), scratch.fir.data(), design.fir[i]);
}

void VLMSumdiffDSP::load(VLMFAMEQ<float>& eq, const CurveDesign& design, int which) noexcept {
    if (!(design.fir[which].flat && eq.newFir().flat))
        eq.loadDesign(design.fir[which]);
}

void VLMSumdiffDSP::updateDesigns(unsigned frames, bool offline) noexcept {
    for (int i : {0, 1}) {
        tiltDesigns_[i].beginBlock(frames, offline);
        const bool mid = i == 0;
        if (changed(mid ? kMidTiltGain : kSideTiltGain) ||
            changed(mid ? kMidTiltRangeLow : kSideTiltRangeLow) ||
            changed(mid ? kMidTiltRangeHigh : kSideTiltRangeHigh) ||
            changed(mid ? kMidTiltLoudnessMode : kSideTiltLoudnessMode))
            tiltDesigns_[i].request(tiltRequest(mid));
        // A redesign waits while its equaliser crossfades.
        if (tiltEQ_[i]->acceptsDesign())
            if (const CurveDesign* fresh = tiltDesigns_[i].adopt())
                load(*tiltEQ_[i], *fresh, 0);
    }
    widthDesigns_.beginBlock(frames, offline);
    if (changed(kStereoWidth) || changed(kStereoWidthMode))
        widthDesigns_.request(widthRequest());
    if (widthEQ_[0]->acceptsDesign() && widthEQ_[1]->acceptsDesign())
        if (const CurveDesign* fresh = widthDesigns_.adopt())
            for (int i : {0, 1})
                load(*widthEQ_[i], *fresh, i);
}

std::uint64_t VLMSumdiffDSP::lateDesignAdoptions() const noexcept {
    return tiltDesigns_[0].lateAdoptions() + tiltDesigns_[1].lateAdoptions() + widthDesigns_.lateAdoptions();
}

void VLMSumdiffDSP::filterChannel(VLMFAMEQ<float>& eq, double* samples, unsigned frames) noexcept {
    // An equaliser that passes its input leaves only the rounding to single
    // precision.
    if (eq.passesThrough()) {
        roundToFloat(samples, frames);
        return;
    }
    float* staged = floatBuffer_->channels[0];
    vd::convert(samples, staged, frames);
    eq.performFir(floatBuffer_.get(), frames);
    vd::convert(staged, samples, frames);
}

void VLMSumdiffDSP::process_tiltEQ(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    for (int c : {0, 1})
        filterChannel(*tiltEQ_[c], work->channels[c], frames);
}

void VLMSumdiffDSP::process_stereoWidth(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    // The tilt stage leaves every sample a float, so a width equaliser that
    // passes its input has nothing left to do.
    for (int c : {0, 1})
        if (!widthEQ_[c]->passesThrough())
            filterChannel(*widthEQ_[c], work->channels[c], frames);
}

void VLMSumdiffDSP::process_monoBelow(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    VLMFadeInFadeOut& fade = *listenFade_;
    const double strength = value(kMonoBelowStrength) / 100.0;
    const double freq = value(kMonoBelowFreq);
    if (changed(kMonoBelowListen)) {
        // A switch already due takes the newest value without another fade.
        fade.requestSwitch();
        listenRequested_ = value(kMonoBelowListen);
    }
    const bool due = fade.switchDue();
    if (changed(kMonoBelowStrength) || changed(kMonoBelowFreq) || changed(kMonoBelowBassMakeup) || due) {
        if (due) {
            fade.takeDueSwitch();
            listenApplied_ = listenRequested_;
            for (auto& filter : monoBelowFilter_)
                filter->clear();
        }
        // The mid's shelf half an octave above makes up the bass taken from
        // the side: up to +6 dB at 200 % makeup and full strength.
        monoBelowFilter_[0]->setFromSpecs(1.414213562373095 * freq,
                                          value(kMonoBelowBassMakeup) * strength * 0.005 * 6.020599913279624,
                                          0.5, 0, VLMBiquadSType::lowShelf);
        if (listenApplied_ == 0.0f)
            monoBelowFilter_[1]->setFromSpecs(freq, 0, 0, strength, VLMBiquadSType::highPass);
        else
            monoBelowFilter_[1]->setFromSpecs(0.7586232012059443 * freq, 0, 0.35, 0,
                                              VLMBiquadSType::lowPassQ);
        const double active = freq <= 4.0 ? 0.0 : 1.0;
        // Switched on from fully off: the filters start from rest.
        if (monoBelowEasing_->value == 0.0 && active == 1.0)
            for (auto& filter : monoBelowFilter_)
                filter->clear();
        monoBelowEasing_->setDestWithMinPerc(active, 0.25);
    }
    fade.advance(frames);
    VLMEasingFloat<double>& easing = *monoBelowEasing_;
    if (easing.value != 0.0 || easing.ramping) {
        easing.vRamp(frames);
        if (easing.restsAt(1.0)) {
            // Fully active at rest: the crossfade would copy the filtered
            // channels over the block's, so they are filtered in place.
            VLMBiquadS<double>::processTwo(*monoBelowFilter_[0], monoBelowInPlace_[0].get(),
                                           *monoBelowFilter_[1], monoBelowInPlace_[1].get(), frames);
        } else {
            for (int c : {0, 1})
                vd::copy(work->channels[c], monoBelowScratch_[c]->channels[0], frames);
            // The mid's shelf and the side's high pass side by side.
            VLMBiquadS<double>::processTwo(*monoBelowFilter_[0], monoBelowScratch_[0].get(),
                                           *monoBelowFilter_[1], monoBelowScratch_[1].get(), frames);
            for (int c : {0, 1}) {
                double* channel = work->channels[c];
                if (listenApplied_ == 1.0f)
                    vd::clear(channel, frames);
                easing.vCrossfade(monoBelowScratch_[c]->channels[0], channel, channel, frames);
            }
        }
    } else if (listenApplied_ == 1.0f) {
        vd::clear(work->channels[0], frames);
        vd::clear(work->channels[1], frames);
    }
    fade.apply(work, frames);
}

void VLMSumdiffDSP::process_decode(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    VLMFadeInFadeOut& fade = *outputFade_;
    if (changed(kOutputMode)) {
        outputMSRequested_ = value(kOutputMode) == 1.0f;
        // Going back to the mode in force during a fade-out does not stop it:
        // the output still dips and returns in that mode.
        if (outputMSRequested_ != outputMSApplied_)
            fade.requestSwitch();
    }
    // The decode changes only while the output is silent.
    if (fade.takeDueSwitch())
        outputMSApplied_ = outputMSRequested_;
    fade.advance(frames);
    fade.apply(work, frames);
    if (outputMSApplied_)
        return;
    vd::sumAndDifference(work->channels[0], work->channels[1], 1.0, frames);  // left = M + S, right = M - S
}

void VLMSumdiffDSP::process_solo(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    if (changed(kSideSolo) || changed(kMonoBelowListen))
        soloEasing_->setDestWithMinPerc(
            value(kSideSolo) == 1.0f || value(kMonoBelowListen) == 1.0f ? 1.0 : 0.0, 0.25);
    soloEasing_->vRamp(frames);
    // At rest off the fades would copy both channels onto themselves.
    if (soloEasing_->restsAt(0.0))
        return;
    double* first = soloScratch_.get();
    vd::copy(work->channels[0], first, frames);
    // At rest on: channel 0 on both outputs; a switch dips through silence.
    soloEasing_->vFadeInFadeOut(decodeScratch_.get(), first, work->channels[0], work->channels[0], frames);
    soloEasing_->vFadeInFadeOut(decodeScratch_.get(), first, work->channels[1], work->channels[1], frames);
}

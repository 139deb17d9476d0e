#include "plugins/VLMSumgrid/src/VLMSumgridDSP.h"

#include <cmath>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {
// 10^(dB/20), the product formed in double and the exponential taken in
// single precision, as the gains have always been computed.
double gainOfDecibels(float db) noexcept {
    return static_cast<double>(std::exp(
        static_cast<float>(static_cast<double>(db) * VLMEasingFloat<double>::kDecibelsToGainFactor)));
}
}  // namespace

VLMSumgridDSP::~VLMSumgridDSP() = default;

void VLMSumgridDSP::init(unsigned maxFrames, double sr, unsigned numIn, unsigned numOut,
                         unsigned numSidechains, unsigned factor) {
    VLMAbstractDSP::init(maxFrames, sr, numIn, numOut, numSidechains, factor);
    const unsigned frames = this->maxFrames;
    workBuffer_ = std::make_unique<VLMAudioBuffer<double>>(2);
    workBuffer_->alloc(frames);
    decodeBuffer_ = std::make_unique<double[]>(std::max(frames, 1u));
    // The matrix starts in L | R with its crossfade at 0; its first
    // destination is taken at once.
    matrix_ = std::make_unique<VLMMidSide<double>>(frames, &sampleRate);
    for (auto* gain : {&midGain_, &sideGain_}) {
        *gain = std::make_unique<VLMEasingFloat<double>>(frames, &sampleRate);
        (*gain)->range = 1.0;
        (*gain)->setRampTime(kGainRampMs);
        (*gain)->jumpNext = true;
    }
    // Silent with a switch due: the first block picks the decode mode and
    // opens at full gain without a fade.
    outputFade_ = std::make_unique<VLMFadeInFadeOut>(1, frames, &sampleRate);
    wantMSOutput_ = false;
    msOutput_ = false;
    latency = 0;
}

void VLMSumgridDSP::cleanup() {
    outputFade_.reset();
    sideGain_.reset();
    midGain_.reset();
    matrix_.reset();
    decodeBuffer_.reset();
    workBuffer_.reset();
    VLMAbstractDSP::cleanup();
}

void VLMSumgridDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                            VLMAudioBuffer<float>*, unsigned frames, const VLMProcessContext&,
                            bool) noexcept {
    VLMAudioBuffer<double>* work = workBuffer_.get();
    VLMSumgridSketchFeed* feed = frames > 0 ? sketch() : nullptr;
    constexpr VLMFloat32Range range = VLMSumgridSketchFeed::kMeterRange;

    work->fill(input, frames);
    process_encode(work, frames);
    if (feed) {
        feed->midFeed.processAudio(work->channels[0], frames, range, VLMSumgridSketchFeed::kBeforeGains);
        feed->sideFeed.processAudio(work->channels[1], frames, range, VLMSumgridSketchFeed::kBeforeGains);
    }
    process_gains(work, frames);
    if (feed) {
        feed->midFeed.processAudio(work->channels[0], frames, range, VLMSumgridSketchFeed::kAfterGains);
        feed->sideFeed.processAudio(work->channels[1], frames, range, VLMSumgridSketchFeed::kAfterGains);
    }
    process_decode(work, frames);
    output->fill(work, frames);
    if (feed)
        feed->goniometerFeed.processAudio(output, frames, value(kOutputMode) != 0.0f);
}

void VLMSumgridDSP::process_encode(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    // Input Mode L | R encodes; the matrix crossfades through silence on a
    // change (its first destination after init is taken at once).
    if (changed(kInputMode))
        matrix_->setMidSide(value(kInputMode) == 0.0f);
    matrix_->process(work, frames);
}

void VLMSumgridDSP::process_gains(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    if (changed(kMidGain) || changed(kMidOnOff)) {
        const double gain = value(kMidOnOff) != 0.0f ? gainOfDecibels(value(kMidGain)) : 0.0;
        midGain_->setDestWithMinPerc(gain, 0.25);
    }
    if (changed(kSideGain) || changed(kSideOnOff) || changed(kFlipLR)) {
        double gain = 0.0;
        if (value(kSideOnOff) != 0.0f) {
            gain = gainOfDecibels(value(kSideGain));
            // R | L: a negated side swaps left and right after the decode.
            if (value(kFlipLR) != 0.0f)
                gain = -gain;
        }
        sideGain_->setDestWithMinPerc(gain, 0.25);
    }
    midGain_->vRamp(frames);
    midGain_->vMult(work->channels[0], frames);
    sideGain_->vRamp(frames);
    sideGain_->vMult(work->channels[1], frames);
}

void VLMSumgridDSP::process_decode(VLMAudioBuffer<double>* work, unsigned frames) noexcept {
    VLMFadeInFadeOut& fade = *outputFade_;
    if (changed(kOutputMode)) {
        wantMSOutput_ = value(kOutputMode) == 1.0f;
        // Going back to the mode in force during a fade-out does not stop
        // it: the output still dips and returns in that mode.
        if (wantMSOutput_ != msOutput_)
            fade.requestSwitch();
    }
    // The decode changes only while the output is silent, so no block
    // mixes two decodes.
    if (fade.takeDueSwitch())
        msOutput_ = wantMSOutput_;
    fade.advance(frames);
    fade.apply(work, frames);
    if (msOutput_)
        return;
    double* mid = work->channels[0];
    double* side = work->channels[1];
    double* sum = decodeBuffer_.get();
    vd::add(mid, side, sum, frames);
    vd::subtract(mid, side, side, frames);
    vd::copy(sum, mid, frames);
}

#include "framework/dsp/VLMAnalogCurves.h"

#include <algorithm>

#include "platform/vdsp/vdsp.h"

namespace {

void lookUp(const double* table, unsigned entriesRead, double scale, double offset, const double* in,
            double* out, unsigned n) noexcept {
    vlm::vdsp::scale(in, scale, out, n);
    vlm::vdsp::scalarAdd(out, offset, out, n);
    vlm::vdsp::lookupLinear(table, entriesRead, out, out, n);
}

}  // namespace

void VLMAnalogCurves::clip(const double* in, double* out, unsigned n) noexcept {
    lookUp(analogK2K4Table, kClipEntriesRead, kClipScale, kClipOffset, in, out, n);
}

void VLMAnalogCurves::saturation(const double* in, double* out, unsigned n) noexcept {
    lookUp(analogSat24Table, kSaturationEntriesRead, kSaturationScale, kSaturationOffset, in, out, n);
}

VLMAnalogSaturation::VLMAnalogSaturation(unsigned channels, unsigned maxFrames, double sampleRate)
    : residual_(std::max(channels, 1u)), maxFrames_(std::max(maxFrames, 1u)) {
    residual_.alloc(maxFrames_);
    for (unsigned c = 0; c < std::max(channels, 1u); ++c) {
        lowPass_.push_back(std::make_unique<VLMBiquad<double>>(1, maxFrames, sampleRate, false));
        lowPass_.back()->setCoefFromSpecs(2000, 0, 0, 1, VLMBiquadType::lowPass);
        shelf_.push_back(std::make_unique<VLMBiquad<double>>(1, maxFrames, sampleRate, true));
        shelf_.back()->setCoefFromSpecs(200, 12, 0.25, 0, VLMBiquadType::lowShelf);
        highPass_.push_back(std::make_unique<VLMBiquad<double>>(2, maxFrames, sampleRate, false));
        highPass_.back()->setCoefFromSpecs(6, 0, 0, 4, VLMBiquadType::highPass);
    }
}

void VLMAnalogSaturation::process(double* const* x, unsigned count, VLMEasingFloat<double>& amount,
                                  unsigned n) noexcept {
    count = std::min(count, channels());
    n = std::min(n, maxFrames_);
    if (count == 0 || n == 0)
        return;
    double* const* t = residual_.channels;
    for (unsigned c = 0; c < count; ++c)
        vlm::vdsp::copy(x[c], t[c], n);
    VLMBiquad<double>::processChannels(lowPass_, t, count, n);
    VLMBiquad<double>::processChannels(shelf_, t, count, n);
    for (unsigned c = 0; c < count; ++c) {
        VLMAnalogCurves::saturation(t[c], t[c], n);
        amount.vMult(t[c], n);
        vlm::vdsp::add(t[c], x[c], x[c], n);
    }
    VLMBiquad<double>::processChannels(highPass_, x, count, n);
}

void VLMAnalogSaturation::clear() noexcept {
    for (auto* filters : {&lowPass_, &shelf_, &highPass_})
        for (auto& f : *filters)
            f->clear();
}

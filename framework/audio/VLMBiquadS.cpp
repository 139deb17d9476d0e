/*
 * Filters audio through two cascades of second-order sections at neighbouring whole orders and
 * mixes their outputs, so the order can move continuously. In the double filter, setFromSpecs
 * hands new targets to the smoothers; process turns their ramps into coefficients at intervals and
 * runs both cascades sample by sample. The float Butterworth filter leaves the sections to two
 * VLMBiquadM sets, designs them at once and glides only the mixing weight. In both, A holds the
 * even order, B the odd one, and the weight is A's share.
 */
#include "framework/audio/VLMBiquadS.h"

#include <algorithm>
#include <cmath>

namespace {

// The step limit is the full range spread over the ramp: range 18 in 500 ms at 48 kHz gives 18 *
// 1000 / 500 / 48000 = 0.00075 per sample. A ramp lasts at least one sample period, which also
// keeps the divisor above zero.
void configureSmoother(VLMEasingFloat<double>& smoother, double rampMs, double range, double sampleRate) {
    smoother.rampTime = std::max(rampMs, 1000.0 / sampleRate);
    smoother.range = range;
    smoother.maxStep = range * 1000.0 / smoother.rampTime / sampleRate;
    smoother.jumpNext = true;
}

// For smoothers whose targets are logarithms: the ramp comes out as plain values, and equal steps
// become equal ratios.
void chainExponential(VLMEasingFloat<double>& smoother) {
    smoother.functionKinds[0] = VLMEasingFloat<double>::kExponential;
    smoother.functionCount = 1;
}

}  // namespace

VLMBiquadS<double>::VLMBiquadS(unsigned sections_, unsigned channels_, unsigned maxFrames_,
                               double sampleRate_)
    : sections(std::max(sections_, 1u)),
      channels(std::max(channels_, 1u)),
      maxFrames(maxFrames_),
      sampleRate(sampleRate_),
      weights(maxFrames_, 1.0),
      scratch(channels),
      frequencySmoother(maxFrames_, &sampleRate),
      gainSmoother(maxFrames_, &sampleRate),
      thirdSmoother(maxFrames_, &sampleRate),
      orderSmoother(maxFrames_, &sampleRate) {
    scratch.alloc(maxFrames);
    // Frequency over two decades of ln f, gain and Q over 18 units, order over ln 17.
    configureSmoother(frequencySmoother, 500, std::log(100.0), sampleRate);
    configureSmoother(gainSmoother, 500, 18, sampleRate);
    configureSmoother(thirdSmoother, 500, 18, sampleRate);
    configureSmoother(orderSmoother, 1000, std::log(17.0), sampleRate);
    chainExponential(frequencySmoother);
    chainExponential(orderSmoother);
    for (biquadStruct* cascade : {&A, &B}) {
        cascade->coefficients.assign(5 * sections, 0.0);
        cascade->coefficients[0] = 1;
        // Two past inputs per section, plus one pair for the outputs of the last section.
        cascade->state.assign(channels, std::vector<double>(2 * sections + 2, 0.0));
    }
}

// The order smoother is left out and keeps its own 1000 ms.
void VLMBiquadS<double>::setGlideTime(double ms) noexcept {
    for (auto* smoother : {&frequencySmoother, &gainSmoother, &thirdSmoother}) {
        // configureSmoother raises jumpNext, so the old value is put back afterwards.
        const bool jump = smoother->jumpNext;
        configureSmoother(*smoother, ms, smoother->range, sampleRate);
        smoother->jumpNext = jump;
    }
}

void VLMBiquadS<double>::setFromSpecs(double f, double g, double third, double order,
                                      VLMBiquadSType type_) noexcept {
    // Repeating the current specs must not restart the glides; hasSpecs lets the first call
    // through whatever the initial targets are.
    if (hasSpecs && f == targetFrequency && g == targetGain && third == targetThird && order == targetOrder &&
        type_ == type)
        return;
    hasSpecs = true;
    targetFrequency = f;
    targetGain = g;
    targetThird = third;
    targetOrder = order;
    type = type_;
    // Every glide starts from rest. Carried into a new move, the speed of a
    // short one is scaled by the new one's length, and the cubic overshoots
    // far past both ends (a cutoff of a fraction of a hertz, a negative
    // order): the cascade would blow up.
    for (auto* smoother : {&frequencySmoother, &gainSmoother, &thirdSmoother, &orderSmoother})
        smoother->previousValue = smoother->value;
    // The floor of 1 keeps the logarithm finite for a frequency of zero or below.
    frequencySmoother.setDestWithMinPerc(std::log(std::max(f, 1.0)), 0.25);
    gainSmoother.setDestWithMinPerc(g, 0.25);
    thirdSmoother.setDestWithMinPerc(third, 0.25);
    // Adding 1 gives order 0 a finite logarithm, ln 1 = 0; process subtracts it again.
    orderSmoother.setDestWithMinPerc(std::log(order + 1), 0.25);
    // Also needed when only the type changed: no smoother moves then, yet the coefficients must be
    // redesigned.
    smoothing = true;
}

double VLMBiquadS<double>::calcAllCoefForSpecs(double f, double g, double q, double order) noexcept {
    // k is the lower of the two orders, capped so that k + 1 still fits the sections. With 4
    // sections, order 2.3 gives k = 2, A at 2, B at 3 and weight 0.7; order 8 gives k = 7, A at 8,
    // B at 7 and weight 1.
    const double k = order / 2 >= sections ? 2.0 * sections - 1 : std::trunc(order);
    const double fraction = std::min(order - k, 1.0);
    // Keeping even orders in A means only one cascade changes order at each whole number, and it
    // does so while its share is near zero. Rising through 3, A goes from 2 to 4 at weight 0 while
    // B stays at 3.
    if (long(k) % 2 != 0) {
        calcCoefForSpecs(A, f, g, q, k + 1);
        calcCoefForSpecs(B, f, g, q, k);
        weight = fraction;
    } else {
        calcCoefForSpecs(A, f, g, q, k);
        calcCoefForSpecs(B, f, g, q, k + 1);
        weight = 1 - fraction;
    }
    return weight;
}

void VLMBiquadS<double>::calcCoefForSpecs(biquadStruct& cascade, double f, double g, double q,
                                          double order) noexcept {
    const auto kind = static_cast<unsigned>(type);
    // The stored specs act as a cache key, so a cascade whose inputs did not change keeps its
    // coefficients.
    if (f == cascade.frequency && g == cascade.gain && order == cascade.order && q == cascade.third &&
        kind == cascade.type)
        return;
    // The output histories belong to the old order's sections and are zeroed. The first pair holds
    // past input samples, which are valid for any order, and stays.
    if (order != cascade.order)
        for (auto& state : cascade.state)
            std::fill(state.begin() + 2, state.end(), 0.0);
    std::fill(cascade.coefficients.begin(), cascade.coefficients.end(), 0.0);
    for (unsigned s = 0; s < sections; ++s)
        cascade.coefficients[5 * s] = 1;
    cascade.frequency = f;
    cascade.gain = g;
    cascade.third = q;
    cascade.order = order;
    cascade.type = kind;
    cascade.sectionsInUse = 1;

    VLMBiquadDesignKind design;
    switch (type) {
    case VLMBiquadSType::lowPass:
        design = VLMBiquadDesignKind::butterworthLowPass;
        break;
    case VLMBiquadSType::highPass:
        design = VLMBiquadDesignKind::butterworthHighPass;
        break;
    case VLMBiquadSType::peaking:
        design = VLMBiquadDesignKind::peaking;
        break;
    case VLMBiquadSType::lowShelf:
        design = VLMBiquadDesignKind::lowShelf;
        break;
    case VLMBiquadSType::highShelf:
        design = VLMBiquadDesignKind::highShelf;
        break;
    case VLMBiquadSType::lowPassQ:
        design = VLMBiquadDesignKind::lowPassQ;
        break;
    default:
        return;  // other values keep the identity section
    }
    // Only the design sees the limited frequency; the cache key keeps the requested one, so the
    // comparison above still matches.
    const double limited = VLMLimitBiquadFrequency(f, sampleRate);
    const unsigned written = VLMDesignBiquadSections(design, sampleRate, limited, g, q, order, sections,
                                                     cascade.coefficients.data());
    const bool butterworth = design == VLMBiquadDesignKind::butterworthLowPass ||
                             design == VLMBiquadDesignKind::butterworthHighPass;
    cascade.sectionsInUse = butterworth ? written : 1;
}

// Direct form I, one sample: each section's output history is the next
// section's input history.
void VLMBiquadS<double>::runSample(biquadStruct& cascade, unsigned channel, double& sample) noexcept {
    double* pairs = cascade.state[channel].data();
    const double* c = cascade.coefficients.data();
    double v = sample;
    for (unsigned s = 0; s < cascade.sectionsInUse; ++s, c += 5) {
        double* in = pairs + 2 * s;
        const double* out = in + 2;
        // Index 1 of a pair is the newest sample, index 0 the one before. The output pair must be
        // read here, before the next pass shifts it as its own input.
        const double y = c[0] * v + c[1] * in[1] + c[2] * in[0] - c[3] * out[1] - c[4] * out[0];
        in[0] = in[1];
        in[1] = v;
        v = y;
    }
    // No later section shifts the last output pair, so it is done here. With no sections in use
    // this is the input pair, and the sample passes unchanged.
    double* last = pairs + 2 * cascade.sectionsInUse;
    last[0] = last[1];
    last[1] = v;
    sample = v;
}

// Coefficients, glides and the update counter stay as they are.
void VLMBiquadS<double>::clear() noexcept {
    for (biquadStruct* cascade : {&A, &B})
        for (auto& state : cascade->state)
            std::fill(state.begin(), state.end(), 0.0);
}

void VLMBiquadS<double>::process(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    // A filters the buffer in place, so B needs its own copy of the input first.
    scratch.fill(buffer, n);
    frequencySmoother.vRamp(n);
    gainSmoother.vRamp(n);
    thirdSmoother.vRamp(n);
    orderSmoother.vRamp(n);
    const double* fr = frequencySmoother.ramp;
    const double* gr = gainSmoother.ramp;
    const double* qr = thirdSmoother.ramp;
    const double* orr = orderSmoother.ramp;
    const unsigned interval = std::max(updateInterval, 1u);
    for (unsigned i = 0; i < n; ++i) {
        if (smoothing && counter == 0)
            calcAllCoefForSpecs(fr[i], gr[i], qr[i], orr[i] - 1);
        // The counter carries over between blocks, so update spacing does not depend on block
        // length: with interval 32 and blocks of 48, updates fall on frames 0 and 32, then on
        // frame 16 of the next block.
        counter = (counter + 1) % interval;
        weights[i] = weight;
        for (unsigned c = 0; c < channels; ++c) {
            runSample(A, c, buffer->channels[c][i]);
            runSample(B, c, scratch.channels[c][i]);
        }
    }
    for (unsigned c = 0; c < channels; ++c) {
        double* a = buffer->channels[c];
        const double* b = scratch.channels[c];
        for (unsigned i = 0; i < n; ++i)
            a[i] = weights[i] * a[i] + (1 - weights[i]) * b[i];
    }
    // Checked after the loop, so updates in the block where the last glide ends still run.
    if (!frequencySmoother.ramping && !gainSmoother.ramping && !thirdSmoother.ramping &&
        !orderSmoother.ramping)
        smoothing = false;
}

VLMVSButterworth<float>::VLMVSButterworth(unsigned channels, unsigned maxOrder_, unsigned maxFrames,
                                          double sampleRate, bool pliable, bool highPass)
    : cascadesA(channels, (maxOrder_ + 1) / 2, maxFrames, sampleRate, pliable),
      cascadesB(channels, (maxOrder_ + 1) / 2, maxFrames, sampleRate, pliable),
      signalA(channels),
      signalB(channels),
      weight(maxFrames, &sampleRate),
      maxOrder(int(std::max(maxOrder_, 1u))),
      kind(highPass ? VLMBiquadType::highPass : VLMBiquadType::lowPass) {
    signalA.alloc(maxFrames);
    signalB.alloc(maxFrames);
    // The same 150 ms as a pliable cascade's own crossfade.
    weight.rampTime = std::max(150.0, 1000.0 / sampleRate);
    weight.range = 1;
    weight.maxStep = 1000.0 / weight.rampTime / sampleRate;
    weight.jumpNext = true;
}

void VLMVSButterworth<float>::setFromSpecs(double f, double order) noexcept {
    // Same split as calcAllCoefForSpecs, with maxOrder as the cap: order 0.4 gives k = 0, A as a
    // pass-through, B at order 1 and w = 0.6.
    const int k = order >= maxOrder ? maxOrder - 1 : int(std::trunc(std::max(order, 0.0)));
    const double fraction = std::min(order - k, 1.0);
    double w;
    if (k % 2 != 0) {
        cascadesA.setCoefFromSpecs(f, 0, 0, k + 1, kind);
        cascadesB.setCoefFromSpecs(f, 0, 0, k, kind);
        w = fraction;
    } else {
        cascadesA.setCoefFromSpecs(f, 0, 0, k, kind);
        cascadesB.setCoefFromSpecs(f, 0, 0, k + 1, kind);
        w = 1 - fraction;
    }
    weight.setDestWithMinPerc(w, 0.25);
}

void VLMVSButterworth<float>::clear() noexcept {
    cascadesA.clear();
    cascadesB.clear();
}

void VLMVSButterworth<float>::process(VLMAudioBuffer<float>* buffer, unsigned n) noexcept {
    // Advanced once per block, before the channel loop, so all channels share one ramp.
    weight.vRamp(n);
    signalA.fill(buffer, n);
    signalB.fill(buffer, n);
    for (unsigned c = 0; c < cascadesA.numChannels(); ++c) {
        // Designs left pending by setFromSpecs take effect in these calls.
        cascadesA[c].process(signalA.channels[c], n);
        cascadesB[c].process(signalB.channels[c], n);
        weight.vCrossfade(signalA.channels[c], signalB.channels[c], signalA.channels[c], n);
    }
    buffer->fill(&signalA, n);
}

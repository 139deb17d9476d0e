#include "framework/dsp/VLMBiquadS.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

void configureSmoother(VLMEasingFloat<double>& smoother, double rampMs, double range, double sampleRate) {
    smoother.rampTime = std::max(rampMs, 1000.0 / sampleRate);
    smoother.range = range;
    smoother.maxStep = range * 1000.0 / smoother.rampTime / sampleRate;
    smoother.jumpNext = true;
}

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
        cascade->state.assign(channels, std::vector<double>(2 * sections + 2, 0.0));
    }
}

void VLMBiquadS<double>::setGlideTime(double ms) noexcept {
    for (auto* smoother : {&frequencySmoother, &gainSmoother, &thirdSmoother}) {
        const bool jump = smoother->jumpNext;
        configureSmoother(*smoother, ms, smoother->range, sampleRate);
        smoother->jumpNext = jump;
    }
}

void VLMBiquadS<double>::setFromSpecs(double f, double g, double third, double order,
                                      VLMBiquadSType type_) noexcept {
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
    frequencySmoother.setDestWithMinPerc(std::log(std::max(f, 1.0)), 0.25);
    gainSmoother.setDestWithMinPerc(g, 0.25);
    thirdSmoother.setDestWithMinPerc(third, 0.25);
    orderSmoother.setDestWithMinPerc(std::log(order + 1), 0.25);
    smoothing = true;
}

double VLMBiquadS<double>::calcAllCoefForSpecs(double f, double g, double q, double order) noexcept {
    const double k = order / 2 >= sections ? 2.0 * sections - 1 : std::trunc(order);
    const double fraction = std::min(order - k, 1.0);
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
    if (f == cascade.frequency && g == cascade.gain && order == cascade.order && q == cascade.third &&
        kind == cascade.type)
        return;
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
    const double limited = VLMLimitBiquadFrequency(f, sampleRate);
    const unsigned written = VLMDesignBiquadSections(design, sampleRate, limited, g, q, order, sections,
                                                     cascade.coefficients.data());
    const bool butterworth = design == VLMBiquadDesignKind::butterworthLowPass ||
                             design == VLMBiquadDesignKind::butterworthHighPass;
    cascade.sectionsInUse = butterworth ? written : 1;
}

namespace {

// Two channels through the same coefficients, one per lane.
using LanePair = double __attribute__((vector_size(16)));

template <unsigned kLanes>
struct Lanes;

template <>
struct Lanes<1> {
    using V = double;
    static V load(double* const* x, unsigned i) noexcept { return x[0][i]; }
    static void store(double* const* x, unsigned i, V v) noexcept { x[0][i] = v; }
    static V get(double* const* state, unsigned k) noexcept { return state[0][k]; }
    static void put(double* const* state, unsigned k, V v) noexcept { state[0][k] = v; }
};

template <>
struct Lanes<2> {
    using V = LanePair;
    static V load(double* const* x, unsigned i) noexcept { return V{x[0][i], x[1][i]}; }
    static void store(double* const* x, unsigned i, V v) noexcept {
        x[0][i] = v[0];
        x[1][i] = v[1];
    }
    static V get(double* const* state, unsigned k) noexcept { return V{state[0][k], state[1][k]}; }
    static void put(double* const* state, unsigned k, V v) noexcept {
        state[0][k] = v[0];
        state[1][k] = v[1];
    }
};

// One cascade of one or two channels over a run of samples with fixed
// coefficients, section by section (each section's recurrence kept in
// registers). Direct form I: each section's output history is the next
// section's input history.
template <unsigned kLanes>
class SectionRun {
    using L = Lanes<kLanes>;
    using V = typename L::V;

public:
    SectionRun(const double* coefficients, unsigned count, double* const* io, double* const* state) noexcept
        : coefficients_(coefficients), count_(count), io_(io), state_(state) {
        x1_ = L::get(state, 1);
        x2_ = L::get(state, 0);
    }
    unsigned count() const noexcept { return count_; }
    // Section s over [start, end): s counts up from 0, one call per section.
    void begin(unsigned s) noexcept {
        s_ = s;
        const double* c = coefficients_ + 5 * s;
        b0_ = c[0];
        b1_ = c[1];
        b2_ = c[2];
        a1_ = c[3];
        a2_ = c[4];
        y1_ = L::get(state_, 2 * s + 3);
        y2_ = L::get(state_, 2 * s + 2);
        // The next section starts from this one's outputs before this run.
        nextX1_ = y1_;
        nextX2_ = y2_;
    }
    void step(unsigned i) noexcept {
        const V v = L::load(io_, i);
        const V y = b0_ * v + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = v;
        y2_ = y1_;
        y1_ = y;
        L::store(io_, i, y);
    }
    void end() noexcept {
        // A later section's input history is this one's output history.
        if (s_ == 0) {
            L::put(state_, 0, x2_);
            L::put(state_, 1, x1_);
        }
        L::put(state_, 2 * s_ + 2, y2_);
        L::put(state_, 2 * s_ + 3, y1_);
        x1_ = nextX1_;
        x2_ = nextX2_;
    }
    // No section: the input history still follows the signal.
    void passThrough(unsigned start, unsigned end) noexcept {
        for (unsigned i = start; i < end; ++i) {
            x2_ = x1_;
            x1_ = L::load(io_, i);
        }
        L::put(state_, 0, x2_);
        L::put(state_, 1, x1_);
    }

private:
    const double* coefficients_;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    unsigned count_;
    double* const* io_;
    double* const* state_;
    unsigned s_ = 0;
    V x1_, x2_, y1_ = V{}, y2_ = V{}, nextX1_ = V{}, nextX2_ = V{};
};

// Cascades A and B (each on its own copy of the channels) over [start, end):
// the sections they share run in the same loop, as their recurrences are
// independent.
template <unsigned kLanes>
void runCascades(SectionRun<kLanes>& a, SectionRun<kLanes>& b, unsigned start, unsigned end) noexcept {
    const unsigned both = std::min(a.count(), b.count());
    for (unsigned s = 0; s < both; ++s) {
        a.begin(s);
        b.begin(s);
        for (unsigned i = start; i < end; ++i) {
            a.step(i);
            b.step(i);
        }
        a.end();
        b.end();
    }
    for (SectionRun<kLanes>* run : {&a, &b}) {
        if (run->count() == 0)
            run->passThrough(start, end);
        for (unsigned s = both; s < run->count(); ++s) {
            run->begin(s);
            for (unsigned i = start; i < end; ++i)
                run->step(i);
            run->end();
        }
    }
}

}  // namespace

void VLMBiquadS<double>::runSegment(VLMAudioBuffer<double>& a, VLMAudioBuffer<double>& b, unsigned start,
                                    unsigned end) noexcept {
    unsigned c = 0;
    for (; c + 2 <= channels; c += 2) {
        double* ioA[2] = {a.channels[c], a.channels[c + 1]};
        double* ioB[2] = {b.channels[c], b.channels[c + 1]};
        double* stateA[2] = {A.state[c].data(), A.state[c + 1].data()};
        double* stateB[2] = {B.state[c].data(), B.state[c + 1].data()};
        SectionRun<2> runA(A.coefficients.data(), A.sectionsInUse, ioA, stateA);
        SectionRun<2> runB(B.coefficients.data(), B.sectionsInUse, ioB, stateB);
        runCascades(runA, runB, start, end);
    }
    if (c < channels) {
        double* ioA[1] = {a.channels[c]};
        double* ioB[1] = {b.channels[c]};
        double* stateA[1] = {A.state[c].data()};
        double* stateB[1] = {B.state[c].data()};
        SectionRun<1> runA(A.coefficients.data(), A.sectionsInUse, ioA, stateA);
        SectionRun<1> runB(B.coefficients.data(), B.sectionsInUse, ioB, stateB);
        runCascades(runA, runB, start, end);
    }
}

void VLMBiquadS<double>::clear() noexcept {
    for (biquadStruct* cascade : {&A, &B})
        for (auto& state : cascade->state)
            std::fill(state.begin(), state.end(), 0.0);
}

void VLMBiquadS<double>::process(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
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
    // Runs of samples between recalculations (the whole block once the
    // settings rest).
    for (unsigned i = 0; i < n;) {
        if (smoothing && counter == 0)
            calcAllCoefForSpecs(fr[i], gr[i], qr[i], orr[i] - 1);
        const unsigned length = smoothing ? std::min(n - i, interval - counter) : n - i;
        counter = unsigned((counter + std::uint64_t(length)) % interval);
        std::fill(weights.begin() + i, weights.begin() + i + length, weight);
        runSegment(*buffer, scratch, i, i + length);
        i += length;
    }
    for (unsigned c = 0; c < channels; ++c) {
        double* a = buffer->channels[c];
        const double* b = scratch.channels[c];
        for (unsigned i = 0; i < n; ++i)
            a[i] = weights[i] * a[i] + (1 - weights[i]) * b[i];
    }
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
    weight.rampTime = std::max(150.0, 1000.0 / sampleRate);
    weight.range = 1;
    weight.maxStep = 1000.0 / weight.rampTime / sampleRate;
    weight.jumpNext = true;
}

void VLMVSButterworth<float>::setFromSpecs(double f, double order) noexcept {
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
    weight.vRamp(n);
    signalA.fill(buffer, n);
    signalB.fill(buffer, n);
    for (unsigned c = 0; c < cascadesA.numChannels(); ++c) {
        cascadesA[c].process(signalA.channels[c], n);
        cascadesB[c].process(signalB.channels[c], n);
        weight.vCrossfade(signalA.channels[c], signalB.channels[c], signalA.channels[c], n);
    }
    buffer->fill(&signalA, n);
}

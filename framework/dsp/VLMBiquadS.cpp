#include "framework/dsp/VLMBiquadS.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Sections run sample by sample in one pass: every section's recursion waits
// only on its own previous sample, so the processor overlaps the sections'
// chains.
constexpr unsigned kSectionsPerPass = 8;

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
      frequencySmoother(maxFrames_, &sampleRate),
      gainSmoother(maxFrames_, &sampleRate),
      thirdSmoother(maxFrames_, &sampleRate),
      orderSmoother(maxFrames_, &sampleRate) {
    // Cascades longer than one pass carry four lanes a frame between passes.
    if (sections > kSectionsPerPass)
        lanes.assign(4 * std::size_t(maxFrames), 0.0);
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

// Four lanes of doubles: cascade A on channels c and c + 1, then cascade B on
// the same two channels (or, for two one-channel filters side by side, each
// filter's A, then each one's B). Where the processor has AVX2 a lane set is one
// register; elsewhere the compiler splits it into pairs. No fused
// multiply-adds either way (-ffp-contract=off), so both round alike.
using Quad = double __attribute__((vector_size(32)));
using QuadMask = long long __attribute__((vector_size(32)));
using Pair = double __attribute__((vector_size(16)));

// One pass of sections [first, first + kSectionsPerPass) of both cascades
// over one channel pair, or a lone channel in lanes 0 and 2.
struct Pass {
    double* io[2];                  // channel c, and c + 1 or null
    double* state[4];               // per lane its channel's state, null for an unused lane
    const double* coefficients[4];  // per lane its cascade's
    unsigned count[4];              // per lane its cascade's sections in use
    unsigned first;
    double* lanes;     // four values a frame between passes (more than one pass only)
    double weight[2];  // of A, per channel
    // A single-section filter the channels run through first, in the same
    // sample loop (a first pass only), or null.
    const Pass* front;
};

// Direct form I, each section's output history the next one's input history:
// h1[s], h2[s] hold the newer and the older value before section s. A lane
// whose cascade has fewer sections passes its signal through the rest, and
// keeps their state as it was.
// kFull: every lane runs every section (no lane passes its signal through).
template <unsigned S, bool kFull = false>
struct Sections {
    static constexpr unsigned kRows = S > 0 ? S : 1;
    Quad b0[kRows], b1[kRows], b2[kRows], a1[kRows], a2[kRows];
    QuadMask on[kRows];
    Quad h1[S + 1], h2[S + 1];

    [[gnu::always_inline]] inline void load(const Pass& p) noexcept {
        for (unsigned s = 0; s < S; ++s) {
            const unsigned g = p.first + s;
            for (unsigned lane = 0; lane < 4; ++lane) {
                const bool present = g < p.count[lane];
                const double* c = p.coefficients[lane] + 5 * g;
                b0[s][lane] = present ? c[0] : 0.0;
                b1[s][lane] = present ? c[1] : 0.0;
                b2[s][lane] = present ? c[2] : 0.0;
                a1[s][lane] = present ? c[3] : 0.0;
                a2[s][lane] = present ? c[4] : 0.0;
                on[s][lane] = present ? -1 : 0;
            }
        }
        for (unsigned s = 0; s <= S; ++s) {
            const unsigned g = p.first + s;  // the history before section g
            for (unsigned lane = 0; lane < 4; ++lane) {
                const double* st = p.state[lane];
                const bool known = st != nullptr && (g == 0 || g - 1 < p.count[lane]);
                h2[s][lane] = known ? st[2 * g] : 0.0;
                h1[s][lane] = known ? st[2 * g + 1] : 0.0;
            }
        }
    }

    // v through the sections, in place.
    [[gnu::always_inline]] inline void step(Quad& v) noexcept {
#pragma GCC unroll 8
        for (unsigned s = 0; s < S; ++s) {
            const Quad y = b0[s] * v + b1[s] * h1[s] + b2[s] * h2[s] - a1[s] * h1[s + 1] - a2[s] * h2[s + 1];
            h2[s] = h1[s];
            h1[s] = v;
            if constexpr (kFull)
                v = y;
            else
                v = on[s] ? y : v;
        }
        h2[S] = h1[S];
        h1[S] = v;
    }

    // The history after the last section of a pass before the last is the
    // next pass's input history, which that pass reads as it was and keeps.
    [[gnu::always_inline]] inline void store(const Pass& p, bool last) noexcept {
        const unsigned slots = last ? S + 1 : S;
        for (unsigned lane = 0; lane < 4; ++lane) {
            double* st = p.state[lane];
            if (st == nullptr)
                continue;
            for (unsigned s = 0; s < slots; ++s) {
                const unsigned g = p.first + s;
                if (g == 0 || g - 1 < p.count[lane]) {
                    st[2 * g] = h2[s][lane];
                    st[2 * g + 1] = h1[s][lane];
                }
            }
        }
    }
};

// A and B mixed by the weight of A, w a + (1 - w) b: lanes 0 and 1 against
// lanes 2 and 3, with `weights` {w0, w1, 1 - w0, 1 - w1}.
[[gnu::always_inline]] inline Pair mixed(const Quad& v, const Quad& weights) noexcept {
    const Quad m = weights * v;
    return Pair{m[0], m[1]} + Pair{m[2], m[3]};
}

// kFromLanes: the input is the previous pass's lanes, not the channels;
// kToChannels: this last pass mixes A and B into the channels; kFront: the
// channels run through the pass's front filter (its A and B mixed) first;
// kFull: every lane of both runs every section.
template <unsigned S, bool kPair, bool kFromLanes, bool kToChannels, bool kFront = false, bool kFull = false>
[[gnu::always_inline]] inline void runPassOf(const Pass& p, unsigned start, unsigned end) noexcept {
    static_assert(!(kFront && kFromLanes));
    Sections<S, kFull> sections;
    sections.load(p);
    Sections<kFront ? 1 : 0, kFull> front;
    if constexpr (kFront)
        front.load(*p.front);
    const double w0 = p.weight[0], w1 = p.weight[1];
    const double f0 = kFront ? p.front->weight[0] : 1.0, f1 = kFront ? p.front->weight[1] : 1.0;
    const Quad w{w0, w1, 1 - w0, 1 - w1}, frontWeight{f0, f1, 1 - f0, 1 - f1};
    // Two samples an iteration: the histories trade registers instead of moving.
#pragma GCC unroll 2
    for (unsigned i = start; i < end; ++i) {
        Quad v;
        if constexpr (kFromLanes) {
            const double* l = p.lanes + 4 * std::size_t(i);
            v = Quad{l[0], l[1], l[2], l[3]};
        } else {
            const double x0 = p.io[0][i];
            const double x1 = kPair ? p.io[1][i] : 0.0;
            v = Quad{x0, x1, x0, x1};
        }
        if constexpr (kFront) {
            front.step(v);
            const Pair x = mixed(v, frontWeight);
            // A lone channel's second lane stays 0, as read from no channel.
            v = Quad{x[0], kPair ? x[1] : 0.0, x[0], kPair ? x[1] : 0.0};
        }
        sections.step(v);
        if constexpr (kToChannels) {
            const Pair out = mixed(v, w);
            p.io[0][i] = out[0];
            if (kPair)
                p.io[1][i] = out[1];
        } else {
            double* l = p.lanes + 4 * std::size_t(i);
            for (unsigned lane = 0; lane < 4; ++lane)
                l[lane] = v[lane];
        }
    }
    sections.store(p, kToChannels);
    if constexpr (kFront)
        front.store(*p.front, true);
}

template <bool kPair, bool kFromLanes, bool kFront, bool kFull = false>
[[gnu::always_inline]] inline void runLastPass(const Pass& p, unsigned start, unsigned end,
                                               unsigned sections) noexcept {
    switch (sections) {
    case 0:
        return runPassOf<0, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 1:
        return runPassOf<1, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 2:
        return runPassOf<2, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 3:
        return runPassOf<3, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 4:
        return runPassOf<4, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 5:
        return runPassOf<5, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 6:
        return runPassOf<6, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    case 7:
        return runPassOf<7, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    default:
        return runPassOf<8, kPair, kFromLanes, true, kFront, kFull>(p, start, end);
    }
}

// A pass before the last has a full set of sections. A front filter runs in
// a cascade's only pass.
template <bool kPair>
[[gnu::always_inline]] inline void runPassBody(const Pass& p, unsigned start, unsigned end, bool fromLanes,
                                               bool toChannels) noexcept {
    if (!toChannels) {
        if (fromLanes)
            return runPassOf<kSectionsPerPass, kPair, true, false>(p, start, end);
        return runPassOf<kSectionsPerPass, kPair, false, false>(p, start, end);
    }
    const unsigned most = std::max({p.count[0], p.count[1], p.count[2], p.count[3]});
    const unsigned sections = most > p.first ? std::min(most - p.first, kSectionsPerPass) : 0;
    if (fromLanes)
        return runLastPass<kPair, true, false>(p, start, end, sections);
    if (p.front != nullptr) {
        // Cascades A and B as long as the pass, and the front's one section
        // in both: no lane passes its signal through.
        const Pass& f = *p.front;
        const bool full = p.first == 0 &&
                          std::min({p.count[0], p.count[1], p.count[2], p.count[3]}) >= sections &&
                          std::min({f.count[0], f.count[1], f.count[2], f.count[3]}) >= 1;
        if (full)
            return runLastPass<kPair, false, true, true>(p, start, end, sections);
        return runLastPass<kPair, false, true>(p, start, end, sections);
    }
    return runLastPass<kPair, false, false>(p, start, end, sections);
}

void runPassPlain(const Pass& p, unsigned start, unsigned end, bool fromLanes, bool toChannels) noexcept {
    if (p.io[1] != nullptr)
        runPassBody<true>(p, start, end, fromLanes, toChannels);
    else
        runPassBody<false>(p, start, end, fromLanes, toChannels);
}

// The same operations in the same order where the processor has AVX2, chosen
// per call (a load-time resolver would run before a sanitizer's runtime).
#if defined(__x86_64__)
__attribute__((target("avx2"))) void runPassAVX2(const Pass& p, unsigned start, unsigned end, bool fromLanes,
                                                 bool toChannels) noexcept {
    if (p.io[1] != nullptr)
        runPassBody<true>(p, start, end, fromLanes, toChannels);
    else
        runPassBody<false>(p, start, end, fromLanes, toChannels);
}
#endif

void runPass(const Pass& p, unsigned start, unsigned end, bool fromLanes, bool toChannels) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return runPassAVX2(p, start, end, fromLanes, toChannels);
#endif
    runPassPlain(p, start, end, fromLanes, toChannels);
}

}  // namespace

namespace {

// The pass over channel c (and c + 1 where there is one) of a filter's
// cascades A and B, its first.
Pass channelPass(VLMAudioBuffer<double>& io, unsigned c, unsigned channels,
                 VLMBiquadS<double>::biquadStruct& A, VLMBiquadS<double>::biquadStruct& B, double weight,
                 double* lanes) noexcept {
    const bool pair = c + 1 < channels;
    Pass p{};
    p.io[0] = io.channels[c];
    p.io[1] = pair ? io.channels[c + 1] : nullptr;
    p.state[0] = A.state[c].data();
    p.state[1] = pair ? A.state[c + 1].data() : nullptr;
    p.state[2] = B.state[c].data();
    p.state[3] = pair ? B.state[c + 1].data() : nullptr;
    p.coefficients[0] = p.coefficients[1] = A.coefficients.data();
    p.coefficients[2] = p.coefficients[3] = B.coefficients.data();
    p.count[0] = p.count[1] = A.sectionsInUse;
    p.count[2] = p.count[3] = B.sectionsInUse;
    p.lanes = lanes;
    p.weight[0] = p.weight[1] = weight;
    return p;
}

}  // namespace

void VLMBiquadS<double>::runSegment(VLMAudioBuffer<double>& io, unsigned start, unsigned end,
                                    VLMBiquadS* front) noexcept {
    const unsigned most = std::max({A.sectionsInUse, B.sectionsInUse, 1u});
    const unsigned passes = (most + kSectionsPerPass - 1) / kSectionsPerPass;
    for (unsigned c = 0; c < channels; c += 2) {
        Pass p = channelPass(io, c, channels, A, B, weight, lanes.data());
        Pass f;
        if (front != nullptr) {
            f = channelPass(io, c, channels, front->A, front->B, front->weight, nullptr);
            p.front = &f;
        }
        for (unsigned k = 0; k < passes; ++k) {
            p.first = k * kSectionsPerPass;
            runPass(p, start, end, k > 0, k + 1 == passes);
        }
    }
}

void VLMBiquadS<double>::clear() noexcept {
    for (biquadStruct* cascade : {&A, &B})
        for (auto& state : cascade->state)
            std::fill(state.begin(), state.end(), 0.0);
}

void VLMBiquadS<double>::process(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    // At rest the ramps are not read: they are made only while smoothing.
    if (smoothing) {
        frequencySmoother.vRamp(n);
        gainSmoother.vRamp(n);
        thirdSmoother.vRamp(n);
        orderSmoother.vRamp(n);
    }
    const double* fr = frequencySmoother.ramp;
    const double* gr = gainSmoother.ramp;
    const double* qr = thirdSmoother.ramp;
    const double* orr = orderSmoother.ramp;
    const unsigned interval = std::max(updateInterval, 1u);
    // Runs of samples between recalculations (the whole block once the
    // settings rest), each mixing A and B by the weight of its design.
    for (unsigned i = 0; i < n;) {
        if (smoothing && counter == 0)
            calcAllCoefForSpecs(fr[i], gr[i], qr[i], orr[i] - 1);
        const unsigned length = smoothing ? std::min(n - i, interval - counter) : n - i;
        counter = unsigned((counter + std::uint64_t(length)) % interval);
        runSegment(*buffer, i, i + length, nullptr);
        i += length;
    }
    if (!frequencySmoother.ramping && !gainSmoother.ramping && !thirdSmoother.ramping &&
        !orderSmoother.ramping)
        smoothing = false;
}

void VLMBiquadS<double>::processAfter(VLMBiquadS& front, VLMAudioBuffer<double>* buffer,
                                      unsigned n) noexcept {
    const unsigned most = std::max({A.sectionsInUse, B.sectionsInUse, 1u});
    if (smoothing || front.smoothing || front.sections != 1 || front.channels != channels ||
        most > kSectionsPerPass) {
        front.process(buffer, n);
        process(buffer, n);
        return;
    }
    // At rest each would run the block as one segment.
    for (VLMBiquadS* f : {&front, this})
        f->counter = unsigned((f->counter + std::uint64_t(n)) % std::max(f->updateInterval, 1u));
    runSegment(*buffer, 0, n, &front);
}

void VLMBiquadS<double>::processTwo(VLMBiquadS& a, VLMAudioBuffer<double>* x, VLMBiquadS& b,
                                    VLMAudioBuffer<double>* y, unsigned n) noexcept {
    auto most = [](const VLMBiquadS& f) { return std::max({f.A.sectionsInUse, f.B.sectionsInUse, 1u}); };
    if (a.smoothing || b.smoothing || a.channels != 1 || b.channels != 1 || most(a) > kSectionsPerPass ||
        most(b) > kSectionsPerPass) {
        a.process(x, n);
        b.process(y, n);
        return;
    }
    // At rest each would run the block as one segment. Lanes 0 and 2 hold
    // a's cascades A and B on x, lanes 1 and 3 b's on y.
    for (VLMBiquadS* f : {&a, &b})
        f->counter = unsigned((f->counter + std::uint64_t(n)) % std::max(f->updateInterval, 1u));
    Pass p{};
    p.io[0] = x->channels[0];
    p.io[1] = y->channels[0];
    int lane = 0;
    for (biquadStruct* cascade : {&a.A, &b.A, &a.B, &b.B}) {
        p.state[lane] = cascade->state[0].data();
        p.coefficients[lane] = cascade->coefficients.data();
        p.count[lane] = cascade->sectionsInUse;
        ++lane;
    }
    p.weight[0] = a.weight;
    p.weight[1] = b.weight;
    runPass(p, 0, n, false, true);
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
    // The cascades' recursions are independent: two channels' A and B side
    // by side, then a last channel's pair.
    const unsigned channels = cascadesA.numChannels();
    unsigned c = 0;
    for (; c + 2 <= channels; c += 2)
        VLMBiquad<double>::processFour(cascadesA[c], signalA.channels[c], cascadesA[c + 1],
                                       signalA.channels[c + 1], cascadesB[c], signalB.channels[c],
                                       cascadesB[c + 1], signalB.channels[c + 1], n);
    if (c < channels)
        VLMBiquad<double>::processPair(cascadesA[c], signalA.channels[c], cascadesB[c], signalB.channels[c],
                                       n);
    for (c = 0; c < channels; ++c)
        weight.vCrossfade(signalA.channels[c], signalB.channels[c], signalA.channels[c], n);
    buffer->fill(&signalA, n);
}
